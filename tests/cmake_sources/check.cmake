# Configures the project beside this file for BACKEND (host or cuda) and checks its output:
#   cmake -DBACKEND=host -DZUVOVEV_CMAKE_DIR=<zuvovev>/cmake -DWORK=<dir> -P check.cmake
#   (cuda: also -DCUDA_COMPILER=<nvcc> -DCUDA_ARCHITECTURES=<arch>; the project is then also
#   configured without architectures, where the targets take the package's)
function(configure_check build text_var)
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${build} -DBACKEND=${BACKEND}
            -DZUVOVEV_CMAKE_DIR=${ZUVOVEV_CMAKE_DIR} ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring failed:\n${out}\n${err}")
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${out} ${err}")
  set(${text_var} "${text}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
set(CUDA_ARGS)
if(BACKEND STREQUAL "cuda")
  set(CUDA_ARGS -DCMAKE_CUDA_COMPILER=${CUDA_COMPILER} -DCMAKE_CUDA_ARCHITECTURES=${CUDA_ARCHITECTURES})
  configure_check(${WORK}/cmake_sources_cuda_default default_text -DCMAKE_CUDA_COMPILER=${CUDA_COMPILER})
endif()
configure_check(${WORK}/cmake_sources_${BACKEND} text ${CUDA_ARGS})

# Functions, not macros: a macro would parse the regular expressions' escapes a second time.
function(expect regex why)
  if(NOT text MATCHES "${regex}")
    set_property(GLOBAL APPEND PROPERTY failures "${why} (no match for: ${regex})")
  endif()
endfunction()
function(refuse regex why)
  if(text MATCHES "${regex}")
    set_property(GLOBAL APPEND PROPERTY failures "${why} (matched: ${regex})")
  endif()
endfunction()

expect("target forgotten has \\.cu sources not set up for the ${BACKEND} backend \\([^)]*forgotten\\.cu, [^)]*unrelated\\.cu\\); add zuvovev_cuda_sources\\(TARGET forgotten\\)"
       "an unmarked target is named with its files")
refuse("target (marked|marked_static|unrelated) has" "marked or unrelated targets are quiet")
if(BACKEND STREQUAL "host")
  expect("target grown has \\.cu sources [^(]*\\([^)]*late\\.cu\\)" "a source added later is found")
  refuse("target grown has \\.cu sources [^(]*\\([^)]*grown\\.cu" "the marked source is not")
  expect("check marked: language=CXX separable=sep-NOTFOUND resolve=res-NOTFOUND" "host: C++")
  expect("check marked_static: language=CXX separable=sep-NOTFOUND" "a library too")
  expect("check forgotten: language= separable" "nothing marks what was not asked")
else()
  refuse("target grown has" "cuda: a .cu source builds once CUDA is enabled")
  expect("check marked: language=(CUDA|NOTFOUND)? separable=ON resolve=ON" "executable: device link")
  expect("check marked_static: language=(CUDA|NOTFOUND)? separable=ON resolve=res-NOTFOUND"
         "static library: relocatable only")
  expect("check marked: architectures=${CUDA_ARCHITECTURES}( |$)" "the project's architectures are kept")
  expect("check chosen: architectures=86-real" "a target's own architectures are kept")
  set(text "${default_text}")
  expect("check marked: architectures=75-real;80( |$)" "no architectures chosen: the package's")
  expect("check chosen: architectures=86-real" "a target's own architectures are kept")
endif()

get_property(failures GLOBAL PROPERTY failures)
if(failures)
  list(JOIN failures "\n  " lines)
  message(FATAL_ERROR "zuvovev_cuda_sources:\n  ${lines}\n--- output:\n${out}\n${err}")
endif()
