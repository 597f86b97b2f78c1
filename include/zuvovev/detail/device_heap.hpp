// The device heap, for code that allocates in device code on either backend: the GPU's malloc
// and free under nvcc, the stand-in's per-GPU heap (with its cudaLimitMallocHeapSize limit) on
// the host backend. Null when the heap is exhausted, as on a GPU.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "zuvovev/runtime.hpp"

namespace zuvovev::detail {

__host__ __device__ inline void* device_heap_alloc(std::size_t bytes) {
#if defined(__CUDA_ARCH__)
    return ::malloc(bytes);
#elif ZUVOVEV_BACKEND_CUDA
    (void)bytes; // host code of the cuda backend never runs as device code
    return nullptr;
#else
    return hostgpu::detail::device_heap_alloc(bytes);
#endif
}

__host__ __device__ inline void device_heap_free(void* p) {
#if defined(__CUDA_ARCH__)
    ::free(p);
#elif ZUVOVEV_BACKEND_CUDA
    (void)p;
#else
    hostgpu::detail::device_heap_free(p);
#endif
}

} // namespace zuvovev::detail
