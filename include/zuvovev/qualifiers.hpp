/// @file
/// CUDA's execution-space qualifiers (`__host__`, `__device__`, `__constant__`, ...) for the active
/// backend, without the runtime: the layer below the value types, which need nothing else to be
/// built for host and device from one definition.
///
/// nvcc defines them itself; a host compiler on the cuda backend gets them from the toolkit's
/// `<cuda_runtime_api.h>` (a C header); the host backend from the stand-in's qualifiers alone.
#pragma once

#include "zuvovev/config.hpp"

#if ZUVOVEV_BACKEND_CUDA
#if !defined(__CUDACC__)
#include <cuda_runtime_api.h>
#endif
#else
#if defined(__CUDACC__)
#error "this zuvovev was built for the host backend; build it with ZUVOVEV_BACKEND=cuda to use nvcc"
#endif
#include "zuvovev/hostgpu_qualifiers.hpp"
#endif
