// CUDA code as a user writes it, including the toolkit's header names: on the host backend they
// must give the stand-in, also when a CUDA toolkit's include directory follows ours on the
// include path (this target adds one when the toolkit is installed).
#include <cuda_runtime.h>
#include <cuda_runtime_api.h>
#include <device_launch_parameters.h>

#include <gtest/gtest.h>

#include "zuvovev/runtime.hpp"

// The stand-in marks itself (and models CUDA 12.0, with the toolkit's include guards defined for
// helper headers that test them).
#if !defined(ZUVOVEV_HOSTGPU_RUNTIME) || CUDART_VERSION != 12000 || !defined(__CUDA_RUNTIME_H__)
#error "<cuda_runtime.h> resolved to the CUDA toolkit's header, not the host stand-in"
#endif

namespace {

__global__ void count_odd(const int* v, int n, unsigned* odd) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n && (v[i] & 1)) atomicAdd(odd, 1u);
}

TEST(CudaRuntimeHeader, ResolvesToTheStandIn) {
    // A stand-in-only control is declared by what <cuda_runtime.h> brought in.
    EXPECT_GE(zuvovev::hostgpu::thread_count(), 1);
    const int n = 1000;
    int* v = nullptr;
    unsigned* odd = nullptr;
    ASSERT_EQ(cudaMalloc(&v, n * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&odd, sizeof(unsigned)), cudaSuccess);
    int h[n];
    for (int i = 0; i < n; ++i)
        h[i] = i * 3;
    cudaMemcpy(v, h, sizeof h, cudaMemcpyHostToDevice);
    cudaMemset(odd, 0, sizeof(unsigned));
    zuvovev::launch(count_odd, 4, 256, v, n, odd);
    unsigned got = 0;
    cudaMemcpy(&got, odd, sizeof got, cudaMemcpyDeviceToHost);
    EXPECT_EQ(got, 500u);
    cudaFree(v);
    cudaFree(odd);
}

} // namespace
