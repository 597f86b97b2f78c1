// CUDA code that uses what the host backend refuses. Built once per feature (FEATURE=n): each
// must fail to compile with a message naming the feature and the backend; the control build
// (ZUVOVEV_ELEMENT defined) uses none of them and must compile.
#if defined(ZUVOVEV_ELEMENT)
#undef FEATURE
#define FEATURE 0
#endif
#include <cuda.h> // for its types, which compile; a driver call does not
#include <cooperative_groups.h>
#include <cuda_runtime.h>

__global__ void kernel(cudaTextureObject_t tex, float* out, int* flag) {
#if FEATURE == 1
    out[0] = tex1Dfetch<float>(tex, 0);
#elif FEATURE == 2
    out[0] = tex2D<float>(tex, 0.5f, 0.5f);
#elif FEATURE == 3
    surf2Dwrite(out[0], tex, 0, 0);
#elif FEATURE == 4
    asm("mov.u32 %0, %%laneid;" : "=r"(*flag));
#elif FEATURE == 5
    void* buffer = cudaGetParameterBuffer(64, 64);
    (void)buffer;
#elif FEATURE == 12
    cooperative_groups::tiled_partition(cooperative_groups::this_thread_block(), 8);
#elif FEATURE == 13
    cooperative_groups::labeled_partition(cooperative_groups::this_thread_block(), *flag);
#else
    (void)tex;
    out[0] = static_cast<float>(*flag);
#endif
}

int host_side() {
#if FEATURE == 6
    cudaResourceDesc resource;
    (void)resource;
#elif FEATURE == 7
    cudaArray_t array = nullptr;
    return cudaMallocArray(&array, nullptr, 16, 16);
#elif FEATURE == 8
    return cudaCreateTextureObject(nullptr, nullptr, nullptr, nullptr);
#elif FEATURE == 11
    return cuInit(0);
#endif
    const CUresult ok = CUDA_SUCCESS;
    (void)ok;
    return 0;
}

#if FEATURE == 9
#include <cub/cub.cuh>
#elif FEATURE == 14
#include <cuda/barrier>
#elif FEATURE == 15
#include <cuda_pipeline.h>
#elif FEATURE == 10
#include <cub/block/block_reduce.cuh>
#endif
