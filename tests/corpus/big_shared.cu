// More than the default 48 KiB of dynamic shared memory, after raising the kernel's limit as
// CUDA requires; without the raise the launch is refused.
#include <cuda_runtime.h>

#include <cstdio>

__global__ void stage(const float* in, float* out, int n) {
    extern __shared__ float buffer[];
    for (int i = threadIdx.x; i < n; i += blockDim.x)
        buffer[i] = in[i] * 2.0f;
    __syncthreads();
    for (int i = threadIdx.x; i < n; i += blockDim.x)
        out[i] = buffer[n - 1 - i];
}

int main() {
    const int n = 15 * 1024; // 60 KiB of floats
    const size_t bytes = n * sizeof(float);
    float *in = nullptr, *out = nullptr;
    cudaMalloc(&in, bytes);
    cudaMalloc(&out, bytes);
    float* h = new float[n];
    for (int i = 0; i < n; ++i)
        h[i] = static_cast<float>(i);
    cudaMemcpy(in, h, bytes, cudaMemcpyHostToDevice);
    stage<<<1, 256, bytes>>>(in, out, n);
    const cudaError_t refused = cudaGetLastError();
    cudaFuncSetAttribute(stage, cudaFuncAttributeMaxDynamicSharedMemorySize, static_cast<int>(bytes));
    stage<<<1, 256, bytes>>>(in, out, n);
    const cudaError_t ran = cudaGetLastError();
    cudaMemcpy(h, out, bytes, cudaMemcpyDeviceToHost);
    int wrong = 0;
    for (int i = 0; i < n; ++i)
        wrong += h[i] != 2.0f * static_cast<float>(n - 1 - i);
    delete[] h;
    cudaFree(in);
    cudaFree(out);
    const bool ok = refused == cudaErrorInvalidValue && ran == cudaSuccess && wrong == 0;
    std::printf("big_shared: %s\n", ok ? "PASSED" : "FAILED");
    return ok ? 0 : 1;
}
