// Launches its own kernel through zuvovev::launch and checks what it computed.
#include <cuda_runtime.h> // the runtime of the package's backend: the toolkit's, or the host stand-in
#include <zuvovev/zuvovev.hpp>

#include <cstdio>
#include <vector>

__global__ void squares_and_angles(double* out, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) out[i] = zuvovev::mod(static_cast<double>(i) * i, 7.0) + zuvovev::arg(0.0, -1.0);
}

int main() {
    const int n = 1000;
    double* d = nullptr;
    if (cudaMalloc(&d, n * sizeof(double)) != cudaSuccess) {
        std::puts("consumer: cudaMalloc failed");
        return 1;
    }
    zuvovev::launch(squares_and_angles, (n + 127) / 128, 128, d, n);
    if (zuvovev::cuda_errortrap("consumer: launch")) return 1;
    std::vector<double> h(n);
    cudaMemcpy(h.data(), d, n * sizeof(double), cudaMemcpyDeviceToHost);
    cudaFree(d);
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        const double expected = static_cast<double>((1LL * i * i) % 7) + zuvovev::arg(0.0, -1.0);
        wrong += h[i] != expected;
    }
    std::printf("consumer: %s backend, %d of %d values wrong\n", ZUVOVEV_BACKEND_NAME, wrong, n);
    return wrong == 0 ? 0 : 1;
}
