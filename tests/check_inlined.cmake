# Compiles a user kernel to PTX and fails if the PTX calls any function of ours: the library's
# device code is meant to inline into the user's kernel, not to cost a cross-module call. Calls
# into the CUDA math library's own slow paths (__internal_*) are the platform's, not ours.
execute_process(
  COMMAND ${NVCC} -ptx -std=c++17 -arch=compute_${ARCH} -I${INCLUDE} -I${GENERATED} ${SOURCE} -o ${OUT}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nvcc -ptx failed: ${err}")
endif()
file(READ ${OUT} ptx)
string(REGEX MATCHALL "[ \t]call(\\.uni)?[ \t]+(\\([^)]*\\),)?[ \t\r\n]*[A-Za-z_$][A-Za-z0-9_$]*" calls "${ptx}")
set(ours "")
foreach(c IN LISTS calls)
  string(REGEX MATCH "[A-Za-z_$][A-Za-z0-9_$]*$" callee "${c}")
  if(NOT callee MATCHES "^__internal_")
    list(APPEND ours ${callee})
  endif()
endforeach()
list(LENGTH calls total)
if(ours)
  string(REPLACE ";" ", " ours "${ours}")
  message(FATAL_ERROR "the user kernel's PTX calls: ${ours}")
endif()
message(STATUS "user kernel PTX: no calls into zuvovev (${total} into the CUDA math library's slow paths)")
