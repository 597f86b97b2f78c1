// Half-precision arithmetic as mixed-precision code writes it: __half buffers, fused
// multiply-adds on __half and __half2, converted back to float; checked against the exact result
// rounded once (a*b+c of halves is exact in double).
#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include <cstdio>
#include <vector>

__global__ void haxpy(int n, __half a, const __half* x, __half* y) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) y[i] = __hfma(a, x[i], y[i]);
}

__global__ void haxpy2(int n2, __half2 a, const __half2* x, __half2* y) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n2) y[i] = __hfma2(a, x[i], y[i]);
}

int main() {
    const int n = 4096;
    std::vector<__half> hx(n), hy(n);
    for (int i = 0; i < n; ++i) {
        hx[i] = __float2half(static_cast<float>(i % 113) * 0.37f - 20.0f);
        hy[i] = __float2half(static_cast<float>(i % 71) * 1.3f);
    }
    const float a = 1.7f;
    __half *x, *y, *y2;
    cudaMalloc(&x, n * sizeof(__half));
    cudaMalloc(&y, n * sizeof(__half));
    cudaMalloc(&y2, n * sizeof(__half));
    cudaMemcpy(x, hx.data(), n * sizeof(__half), cudaMemcpyHostToDevice);
    cudaMemcpy(y, hy.data(), n * sizeof(__half), cudaMemcpyHostToDevice);
    cudaMemcpy(y2, hy.data(), n * sizeof(__half), cudaMemcpyHostToDevice);
    haxpy<<<(n + 255) / 256, 256>>>(n, __float2half(a), x, y);
    haxpy2<<<(n / 2 + 255) / 256, 256>>>(n / 2, __float2half2_rn(a), reinterpret_cast<const __half2*>(x),
                                          reinterpret_cast<__half2*>(y2));
    std::vector<__half> out(n), out2(n);
    cudaMemcpy(out.data(), y, n * sizeof(__half), cudaMemcpyDeviceToHost);
    cudaMemcpy(out2.data(), y2, n * sizeof(__half), cudaMemcpyDeviceToHost);
    int wrong = 0;
    const double ah = __half2float(__float2half(a));
    for (int i = 0; i < n; ++i) {
        const double exact = ah * __half2float(hx[i]) + __half2float(hy[i]);
        const float want = __half2float(__double2half(exact));
        wrong += __half2float(out[i]) != want || __half2float(out2[i]) != want;
    }
    cudaFree(x);
    cudaFree(y);
    cudaFree(y2);
    std::printf("half_axpy: %s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
