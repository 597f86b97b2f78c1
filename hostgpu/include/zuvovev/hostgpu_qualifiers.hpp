/// @file
/// CUDA's execution-space qualifiers on the CPU, and nothing else: the one header of the stand-in
/// that value types need, so that a vector or a scalar helper compiles for host and device without
/// the runtime.
#pragma once

#if defined(__CUDACC__)
#error "hostgpu_qualifiers.hpp is the CPU stand-in; nvcc builds use the real CUDA runtime"
#endif

/// Execution-space qualifiers mean nothing on the CPU: every function is an ordinary function,
/// and these expand to nothing (`__forceinline__` to an always-inline inline).
/// @{
#define __host__
#define __device__
#define __global__
#define __constant__
#define __forceinline__ inline __attribute__((always_inline))
/// `__managed__` variables are ordinary globals, which host and kernel code share here anyway;
/// `__grid_constant__` parameters are ordinary by-value parameters.
#define __managed__
#define __grid_constant__
/// @}

/// `__align__(n)` as CUDA's headers define it for GCC: the type or variable is aligned to n bytes.
#define __align__(n) __attribute__((aligned(n)))
