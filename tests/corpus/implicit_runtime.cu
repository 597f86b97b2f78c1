// No #include of the runtime at all: nvcc includes <cuda_runtime.h> in every .cu file itself, and
// programs rely on it.
#include <cstdio>

__global__ void iota(int* out, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) out[i] = i;
}

int main() {
    const int n = 300;
    int* d = nullptr;
    if (cudaMalloc(&d, n * sizeof(int)) != cudaSuccess) return 1;
    iota<<<(n + 63) / 64, 64>>>(d, n);
    int h[300];
    cudaMemcpy(h, d, sizeof h, cudaMemcpyDeviceToHost);
    cudaFree(d);
    int wrong = 0;
    for (int i = 0; i < n; ++i)
        wrong += h[i] != i;
    std::printf("implicit_runtime: %s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
