// Launches its own kernels through zuvovev::launch and checks what they computed: a scalar kernel,
// and per-thread random streams a fixed number of steps apart, seeded in the kernel, against the
// same draws made one by one on the host; plus compile-time vector algebra and a sized cuarray.
#include <cuda_runtime.h> // the runtime of the package's backend: the toolkit's, or the host stand-in
#include <zuvovev/zuvovev.hpp>

#include <cstdio>
#include <vector>

__global__ void squares_and_angles(double* out, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) out[i] = zuvovev::mod(static_cast<double>(i) * i, 7.0) + zuvovev::arg(0.0, -1.0);
}

// Each thread draws `per_thread` numbers from its own stream, per_thread steps from the next.
constexpr int per_thread = 64;
__global__ void stream_sums(float* out, int threads, int seed) {
    const int t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= threads) return;
    int s = zuvovev::dpr32_stream_seed(seed, per_thread, static_cast<unsigned long long>(t));
    float sum = 0;
    for (int k = 0; k < per_thread; ++k)
        sum += zuvovev::dpr32_randf(&s);
    out[t] = sum;
}

constexpr zuvovev::cuvect3 axis(0, 0, 2);
static_assert(zuvovev::cuvect3_dot(axis, axis) == 4, "constant vector algebra");
static_assert(zuvovev::cuvect3_cross(axis, zuvovev::cuvect3(1, 0, 0)) == zuvovev::cuvect3(0, 2, 0),
              "constant vector algebra");

int streams_agree() {
    const int threads = 300;
    zuvovev::cuarray<float> host_sums(threads); // zeroed, as std::vector
    float* d = nullptr;
    if (cudaMalloc(&d, threads * sizeof(float)) != cudaSuccess) return 1;
    zuvovev::launch(stream_sums, 3, 128, d, threads, 15);
    if (zuvovev::cuda_errortrap("consumer: stream launch")) return 1;
    cudaMemcpy(host_sums.data(), d, threads * sizeof(float), cudaMemcpyDeviceToHost);
    cudaFree(d);
    // One serial stream from the same seed: thread t's numbers are draws t*64 .. t*64 + 63.
    int s = 15, wrong = 0;
    for (int t = 0; t < threads; ++t) {
        float sum = 0;
        for (int k = 0; k < per_thread; ++k)
            sum += zuvovev::dpr32_randf(&s);
        wrong += host_sums[t] != sum;
    }
    std::printf("consumer: %d of %d random streams differ from the serial draws\n", wrong,
                threads);
    return wrong;
}

int main() {
    if (streams_agree() != 0) return 1;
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
