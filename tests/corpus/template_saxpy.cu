// A templated SAXPY as samples write it: the error-checking macro of a helper header keyed on
// the runtime's own guard, template arguments deduced by the launch, a default argument, a
// kernel overloaded on its element type, and a literal 0 for an unused pointer.
#include <cuda_runtime.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef __CUDA_RUNTIME_H__
#define CHECK(call)                                                                                \
    do {                                                                                           \
        cudaError_t err_ = (call);                                                                 \
        if (err_ != cudaSuccess) {                                                                 \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, cudaGetErrorString(err_));    \
            std::exit(1);                                                                          \
        }                                                                                          \
    } while (0)
#endif

template <typename T>
__global__ void saxpy(int n, T a, const T* x, T* y, int* touched, int stride = 1) {
    const int i = (blockIdx.x * blockDim.x + threadIdx.x) * stride;
    if (i < n) y[i] = a * x[i] + y[i];
    if (touched != 0 && i == 0) *touched = 1;
}

__global__ void scale(float* v, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) v[i] *= 2.0f;
}
__global__ void scale(double* v, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) v[i] *= 3.0;
}

int main() {
    const int n = 1000;
    std::vector<float> hx(n), hy(n);
    for (int i = 0; i < n; ++i) {
        hx[i] = static_cast<float>(i);
        hy[i] = 1.0f;
    }
    float *x, *y;
    double* d;
    CHECK(cudaMalloc(&x, n * sizeof(float)));
    CHECK(cudaMalloc(&y, n * sizeof(float)));
    CHECK(cudaMalloc(&d, n * sizeof(double)));
    CHECK(cudaMemcpy(x, hx.data(), n * sizeof(float), cudaMemcpyHostToDevice));
    CHECK(cudaMemcpy(y, hy.data(), n * sizeof(float), cudaMemcpyHostToDevice));
    CHECK(cudaMemset(d, 0, n * sizeof(double)));
    const int threads = 128, blocks = (n + threads - 1) / threads;
    saxpy<<<blocks, threads>>>(n, 2.0f, x, y, 0); // T deduced, stride defaulted
    CHECK(cudaGetLastError());
    scale<<<blocks, threads>>>(y, n);  // the float overload
    scale<<<dim3(blocks), dim3(threads), 0, 0>>>(d, n); // the double overload
    CHECK(cudaGetLastError());
    CHECK(cudaDeviceSynchronize());
    std::vector<float> out(n);
    CHECK(cudaMemcpy(out.data(), y, n * sizeof(float), cudaMemcpyDeviceToHost));
    int wrong = 0;
    for (int i = 0; i < n; ++i)
        wrong += out[i] != 2.0f * (2.0f * hx[i] + 1.0f);
    CHECK(cudaFree(x));
    CHECK(cudaFree(y));
    CHECK(cudaFree(d));
    std::printf("template_saxpy: %s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
