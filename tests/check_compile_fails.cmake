# Compiles SOURCE twice with the host compiler: with -DZUVOVEV_ELEMENT=float it must compile (the
# include paths and the file are sound), as it stands it must fail with a message matching
# EXPECT (a compile-time refusal, not a link-time one).
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(includes)
foreach(dir IN LISTS dirs)
  list(APPEND includes "-I${dir}")
endforeach()
execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${flags} ${includes}
                        -DZUVOVEV_ELEMENT=float ${SOURCE}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the control build of ${SOURCE} failed:\n${err}")
endif()
execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${flags} ${includes} ${SOURCE}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiled, but must not")
endif()
if(NOT err MATCHES "${EXPECT}")
  message(FATAL_ERROR "${SOURCE} failed without the expected message '${EXPECT}':\n${err}")
endif()
message(STATUS "refused at compile time, as expected")
