# The benchmarks side by side with other libraries: the buffer operations against Thrust's OpenMP
# backend and cuRAND's host generator, the value types against GLM, Eigen and std::complex, and
# the cost of an empty launch. They measure the host backend (the CPU stand-in); each peer is
# built only when it is found, and bench/compare prints every pair as a ratio.
if(NOT ZUVOVEV_BACKEND_RESOLVED STREQUAL "host")
  message(STATUS "zuvovev bench: side-by-side benchmarks are for the host backend; "
                 "none under the ${ZUVOVEV_BACKEND_RESOLVED} backend")
  return()
endif()

if(NOT TARGET benchmark::benchmark_main)
  find_package(benchmark REQUIRED)
endif()

set(_zv_bench_dir ${CMAKE_CURRENT_LIST_DIR})
# The CUDA toolkit is only a source of headers and of libcurand here: no nvcc, no GPU.
set(_zv_cuda_hints $ENV{CUDA_PATH} $ENV{CUDA_HOME} /usr/local/cuda)

# OpenMP runs Thrust's device system and the parallel floors (memset, a plain read).
find_package(OpenMP COMPONENTS CXX)

# An empty 1 x 1 kernel: what a launch costs before any work.
add_executable(bench_launch ${_zv_bench_dir}/bench_launch.cpp)
target_link_libraries(bench_launch PRIVATE zuvovev zuvovev_flags benchmark::benchmark_main)

# The directed-rounding intrinsics against the plain operations and the mode-switching form.
add_executable(bench_rounding ${_zv_bench_dir}/bench_rounding.cpp)
target_link_libraries(bench_rounding PRIVATE zuvovev zuvovev_flags benchmark::benchmark_main)

# Ordinary CUDA kernels (shared memory, barriers) against the OpenMP loops for the same work.
if(OpenMP_CXX_FOUND)
  add_executable(bench_kernels ${_zv_bench_dir}/bench_kernels.cpp)
  target_link_libraries(bench_kernels PRIVATE zuvovev zuvovev_flags OpenMP::OpenMP_CXX
                                              benchmark::benchmark_main)
else()
  message(STATUS "zuvovev bench: bench_kernels skipped (no OpenMP for its peers)")
endif()

# ---- buffer operations against Thrust and cuRAND -----------------------------------------------

# Two compilations of one source (see its head): the peers' calls, and ours with the benchmarks.
add_library(bench_peers_dbuff_peers OBJECT ${_zv_bench_dir}/bench_peers_dbuff.cpp)
target_compile_definitions(bench_peers_dbuff_peers PRIVATE ZUVOVEV_BENCH_PEER_SIDE=1)
target_link_libraries(bench_peers_dbuff_peers PRIVATE zuvovev_flags)
add_executable(bench_peers_dbuff ${_zv_bench_dir}/bench_peers_dbuff.cpp
                                 $<TARGET_OBJECTS:bench_peers_dbuff_peers>)
target_link_libraries(bench_peers_dbuff PRIVATE zuvovev zuvovev_flags benchmark::benchmark_main)
set(_zv_peer_defs)

if(OpenMP_CXX_FOUND)
  target_link_libraries(bench_peers_dbuff_peers PRIVATE OpenMP::OpenMP_CXX)
  target_link_libraries(bench_peers_dbuff PRIVATE OpenMP::OpenMP_CXX)
  list(APPEND _zv_peer_defs ZUVOVEV_BENCH_OPENMP=1)
  # The toolkit's CCCL tree first: from CUDA 13 on, Thrust lives there.
  find_path(ZUVOVEV_THRUST_INCLUDE thrust/version.h
            HINTS ${_zv_cuda_hints} PATH_SUFFIXES include/cccl include NO_DEFAULT_PATH)
  if(ZUVOVEV_THRUST_INCLUDE)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_INCLUDES ${ZUVOVEV_THRUST_INCLUDE})
    set(CMAKE_REQUIRED_FLAGS ${OpenMP_CXX_FLAGS})
    set(CMAKE_REQUIRED_DEFINITIONS -DTHRUST_DEVICE_SYSTEM=THRUST_DEVICE_SYSTEM_OMP
                                   -DTHRUST_HOST_SYSTEM=THRUST_HOST_SYSTEM_CPP)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles([[
      #include <thrust/execution_policy.h>
      #include <thrust/reduce.h>
      int main() { float a[2] = {1, 2}; return thrust::reduce(thrust::device, a, a + 2) == 3 ? 0 : 1; }
    ]] ZUVOVEV_THRUST_OMP_WORKS)
    unset(CMAKE_REQUIRED_INCLUDES)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_DEFINITIONS)
    unset(CMAKE_REQUIRED_QUIET)
  endif()
  if(ZUVOVEV_THRUST_INCLUDE AND ZUVOVEV_THRUST_OMP_WORKS)
    # Thrust's algorithms on the OpenMP backend, compiled by the host compiler like the rest.
    target_include_directories(bench_peers_dbuff_peers SYSTEM PRIVATE ${ZUVOVEV_THRUST_INCLUDE})
    target_compile_definitions(bench_peers_dbuff_peers PRIVATE
      THRUST_DEVICE_SYSTEM=THRUST_DEVICE_SYSTEM_OMP THRUST_HOST_SYSTEM=THRUST_HOST_SYSTEM_CPP)
    list(APPEND _zv_peer_defs ZUVOVEV_BENCH_THRUST=1)
    message(STATUS "zuvovev bench: Thrust from ${ZUVOVEV_THRUST_INCLUDE} (OpenMP backend)")
  elseif(ZUVOVEV_THRUST_INCLUDE)
    message(STATUS "zuvovev bench: Thrust in ${ZUVOVEV_THRUST_INCLUDE} does not build on the "
                   "OpenMP backend with this compiler; the Thrust peers are skipped")
  else()
    message(STATUS "zuvovev bench: Thrust not found (no thrust/version.h under ${_zv_cuda_hints}); "
                   "the Thrust peers are skipped")
  endif()
else()
  message(STATUS "zuvovev bench: no OpenMP for the host compiler; the Thrust peers and the "
                 "parallel floors are skipped")
endif()

find_path(ZUVOVEV_CURAND_INCLUDE curand.h HINTS ${_zv_cuda_hints} PATH_SUFFIXES include
          NO_DEFAULT_PATH)
find_library(ZUVOVEV_CURAND_LIBRARY curand HINTS ${_zv_cuda_hints}
             PATH_SUFFIXES lib64 lib targets/x86_64-linux/lib NO_DEFAULT_PATH)
if(ZUVOVEV_CURAND_INCLUDE AND ZUVOVEV_CURAND_LIBRARY)
  # The host generator runs on the CPU: no GPU, no CUDA runtime calls.
  target_include_directories(bench_peers_dbuff_peers SYSTEM PRIVATE ${ZUVOVEV_CURAND_INCLUDE})
  target_link_libraries(bench_peers_dbuff PRIVATE ${ZUVOVEV_CURAND_LIBRARY})
  get_filename_component(_zv_curand_dir ${ZUVOVEV_CURAND_LIBRARY} DIRECTORY)
  set_target_properties(bench_peers_dbuff PROPERTIES BUILD_RPATH ${_zv_curand_dir})
  list(APPEND _zv_peer_defs ZUVOVEV_BENCH_CURAND=1)
  message(STATUS "zuvovev bench: cuRAND host generator from ${ZUVOVEV_CURAND_LIBRARY}")
else()
  message(STATUS "zuvovev bench: cuRAND not found (curand.h and libcurand under "
                 "${_zv_cuda_hints}); the cuRAND peers are skipped")
endif()
# Both sides know which peers there are.
target_compile_definitions(bench_peers_dbuff_peers PRIVATE ${_zv_peer_defs})
target_compile_definitions(bench_peers_dbuff PRIVATE ${_zv_peer_defs})

# ---- value types against GLM, Eigen and std::complex -------------------------------------------

# One binary, one set of flags (the library's own: no contraction into FMA) for every library.
add_executable(bench_values ${_zv_bench_dir}/bench_values.cpp)
target_link_libraries(bench_values PRIVATE zuvovev zuvovev_flags benchmark::benchmark_main)

find_path(ZUVOVEV_GLM_INCLUDE glm/glm.hpp)
if(ZUVOVEV_GLM_INCLUDE)
  target_include_directories(bench_values SYSTEM PRIVATE ${ZUVOVEV_GLM_INCLUDE})
  target_compile_definitions(bench_values PRIVATE ZUVOVEV_BENCH_GLM=1)
  message(STATUS "zuvovev bench: GLM from ${ZUVOVEV_GLM_INCLUDE}")
else()
  message(STATUS "zuvovev bench: GLM not found (glm/glm.hpp; Debian libglm-dev); "
                 "the GLM peers are skipped")
endif()

find_path(ZUVOVEV_EIGEN_INCLUDE Eigen/Core PATH_SUFFIXES eigen3)
if(ZUVOVEV_EIGEN_INCLUDE)
  target_include_directories(bench_values SYSTEM PRIVATE ${ZUVOVEV_EIGEN_INCLUDE})
  target_compile_definitions(bench_values PRIVATE ZUVOVEV_BENCH_EIGEN=1)
  message(STATUS "zuvovev bench: Eigen from ${ZUVOVEV_EIGEN_INCLUDE}")
else()
  message(STATUS "zuvovev bench: Eigen not found (Eigen/Core; Debian libeigen3-dev); "
                 "the Eigen peers are skipped")
endif()
