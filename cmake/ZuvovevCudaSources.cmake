# zuvovev_cuda_sources(): makes a program's .cu sources build for the backend zuvovev was built
# for. Shared by zuvovev's own build and its installed package; whoever includes this file first
# sets the global property ZUVOVEV_BACKEND (host or cuda).
#
#   zuvovev_cuda_sources(TARGET app [TARGET lib ...])
#       Marks every .cu source of each target, and sets what the backend needs to link it:
#       host backend: the .cu files are compiled as C++, through zuvovev-nvcc (the target's
#       CXX_COMPILER_LAUNCHER, ahead of any launcher it had), which translates what only nvcc
#       reads (kernel<<<...>>>(args), extern __shared__) so that sources written for nvcc build
#       unchanged; set(ZUVOVEV_TRANSLATE_CUDA OFF) before the call compiles them as they are;
#       cuda backend: relocatable device code (CUDA_SEPARABLE_COMPILATION) and, for executables
#       and shared or module libraries, the device link (CUDA_RESOLVE_DEVICE_SYMBOLS), without
#       which the link fails with undefined __cudaRegisterLinkedBinary_ symbols; and, when the
#       project chose no architectures (neither CMAKE_CUDA_ARCHITECTURES, CUDAARCHS nor the
#       target's CUDA_ARCHITECTURES), the architectures zuvovev itself was built for, so that the
#       program loads on every GPU generation the library does instead of nvcc's single default.
#   zuvovev_cuda_sources(a.cu b.cu ...)
#       Marks the files alone, in the calling directory (host backend: compiled as C++).
#
# At the end of the top-level directory, every target that links zuvovev and still has a .cu
# source that would not build or link (host backend: not marked as C++; cuda backend: the CUDA
# language not enabled, or no relocatable device code) gets a warning that names the call to add.
include_guard(GLOBAL)

function(zuvovev_cuda_sources)
  get_property(backend GLOBAL PROPERTY ZUVOVEV_BACKEND)
  if(NOT ARGN)
    return()
  endif()
  list(GET ARGN 0 first)
  if(NOT first STREQUAL "TARGET")
    if(backend STREQUAL "host")
      set_source_files_properties(${ARGN} PROPERTIES LANGUAGE CXX)
    endif()
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "TARGET")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zuvovev_cuda_sources: give targets (TARGET app ...) or files, not "
                        "both; unexpected: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(target IN LISTS arg_TARGET)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "zuvovev_cuda_sources: ${target} is not a target (call it after "
                          "add_executable or add_library)")
    endif()
    _zuvovev_cu_sources(${target} sources)
    if(backend STREQUAL "host")
      if(sources)
        set_source_files_properties(${sources} TARGET_DIRECTORY ${target}
                                    PROPERTIES LANGUAGE CXX)
        get_property(translator GLOBAL PROPERTY ZUVOVEV_TRANSLATOR)
        if(translator AND (NOT DEFINED ZUVOVEV_TRANSLATE_CUDA OR ZUVOVEV_TRANSLATE_CUDA))
          get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
          if(NOT launcher MATCHES "zuvovev-nvcc")
            set(chain "${translator}" --launch)
            if(launcher)
              list(APPEND chain ${launcher})
            endif()
            set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${chain}")
          endif()
        endif()
      endif()
    else()
      get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
      if(NOT "CUDA" IN_LIST languages)
        message(FATAL_ERROR "zuvovev_cuda_sources(TARGET ${target}): zuvovev is built for the "
                            "cuda backend, so the CUDA language must be enabled first: "
                            "project(... LANGUAGES CXX CUDA) or enable_language(CUDA)")
      endif()
      get_target_property(type ${target} TYPE)
      set_target_properties(${target} PROPERTIES CUDA_SEPARABLE_COMPILATION ON)
      _zuvovev_default_target_architectures(${target})
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        set_target_properties(${target} PROPERTIES CUDA_RESOLVE_DEVICE_SYMBOLS ON)
      endif()
    endif()
    set_property(TARGET ${target} PROPERTY ZUVOVEV_CUDA_SOURCES_MARKED ON)
  endforeach()
endfunction()

# CMake gives every target nvcc's default architecture unless the project says otherwise; that
# default (one SASS, 7.5 for nvcc 13) loads on one generation only. A choice of the project's own
# shows as a CMAKE_CUDA_ARCHITECTURES that is not the cache entry CMake made itself (a -D or a
# plain variable), as CUDAARCHS, or as a target property that differs from the variable.
function(_zuvovev_default_target_architectures target)
  get_property(archs GLOBAL PROPERTY ZUVOVEV_CUDA_ARCHITECTURES)
  if(NOT archs OR NOT "$ENV{CUDAARCHS}" STREQUAL "")
    return()
  endif()
  get_property(help CACHE CMAKE_CUDA_ARCHITECTURES PROPERTY HELPSTRING)
  get_property(cached CACHE CMAKE_CUDA_ARCHITECTURES PROPERTY VALUE)
  get_target_property(current ${target} CUDA_ARCHITECTURES)
  if(NOT help STREQUAL "CUDA architectures" OR NOT "${CMAKE_CUDA_ARCHITECTURES}" STREQUAL "${cached}"
     OR NOT "${current}" STREQUAL "${cached}" OR "${current}" STREQUAL "${archs}")
    return()
  endif()
  set_target_properties(${target} PROPERTIES CUDA_ARCHITECTURES "${archs}")
  get_property(told GLOBAL PROPERTY ZUVOVEV_CUDA_ARCHITECTURES_TOLD)
  if(NOT told)
    set_property(GLOBAL PROPERTY ZUVOVEV_CUDA_ARCHITECTURES_TOLD ON)
    message(STATUS "zuvovev: CUDA architectures ${archs} for targets given to "
                   "zuvovev_cuda_sources (the package's; set CMAKE_CUDA_ARCHITECTURES to choose)")
  endif()
endfunction()

# The .cu sources of `target`, as absolute paths (a relative one is relative to the directory
# that made the target, which need not be the caller's).
function(_zuvovev_cu_sources target out)
  get_target_property(all ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(cu)
  foreach(src IN LISTS all)
    if(src MATCHES "\\.cu$" AND NOT src MATCHES "^\\$<")
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE)
      list(APPEND cu ${src})
    endif()
  endforeach()
  set(${out} ${cu} PARENT_SCOPE)
endfunction()

# True when `target` links zuvovev (directly, by any of its names).
function(_zuvovev_links_zuvovev target out)
  set(found FALSE)
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libs ${target} ${prop})
    if(libs AND (libs MATCHES "(^|;)(zuvovev::zuvovev|zuvovev)(;|$)"))
      set(found TRUE)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_zuvovev_check_directory dir)
  get_property(backend GLOBAL PROPERTY ZUVOVEV_BACKEND)
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    _zuvovev_links_zuvovev(${target} links)
    if(NOT links)
      continue()
    endif()
    _zuvovev_cu_sources(${target} sources)
    # cuda backend: without relocatable device code the library's device code is never linked
    # into the program (undefined __cudaRegisterLinkedBinary_ symbols).
    get_target_property(separable ${target} CUDA_SEPARABLE_COMPILATION)
    set(unmarked)
    foreach(src IN LISTS sources)
      if(backend STREQUAL "host")
        get_source_file_property(lang ${src} TARGET_DIRECTORY ${target} LANGUAGE)
        if(NOT lang STREQUAL "CXX")
          list(APPEND unmarked ${src})
        endif()
      elseif(NOT "CUDA" IN_LIST languages OR NOT separable)
        list(APPEND unmarked ${src})
      endif()
    endforeach()
    if(unmarked)
      list(JOIN unmarked ", " names)
      message(WARNING "zuvovev: target ${target} has .cu sources not set up for the ${backend} "
                      "backend (${names}); add zuvovev_cuda_sources(TARGET ${target}) after "
                      "the target is defined")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _zuvovev_check_directory(${sub})
  endforeach()
endfunction()

function(_zuvovev_check_unmarked)
  _zuvovev_check_directory(${CMAKE_SOURCE_DIR})
endfunction()

get_property(_zv_check_deferred GLOBAL PROPERTY ZUVOVEV_CHECK_DEFERRED)
if(NOT _zv_check_deferred)
  set_property(GLOBAL PROPERTY ZUVOVEV_CHECK_DEFERRED ON)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _zuvovev_check_unmarked)
endif()
unset(_zv_check_deferred)

# Opting out of the host backend's -ffp-contract=off usage requirement of zuvovev::zuvovev: the
# target property, initialised from the variable of the same name for targets made after it.
define_property(TARGET PROPERTY ZUVOVEV_ALLOW_FP_CONTRACT
  BRIEF_DOCS "ON: this target does not get zuvovev's -ffp-contract=off (host backend)"
  INITIALIZE_FROM_VARIABLE ZUVOVEV_ALLOW_FP_CONTRACT)

# Host backend: ON builds the target with the sanitizer checks for what a GPU defines and C++
# leaves undefined (float-cast-overflow, shift, alignment); see zuvovev's CMakeLists.
define_property(TARGET PROPERTY ZUVOVEV_UB_CHECKS
  BRIEF_DOCS "ON: this target's code is built with UBSan's float-cast-overflow, shift and alignment checks (host backend)"
  INITIALIZE_FROM_VARIABLE ZUVOVEV_UB_CHECKS)
