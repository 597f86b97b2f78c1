// The buffer operations on a GPU, as memory bandwidth: each operation's bytes moved per second
// against the card's peak (memory clock x bus width), with the median of repeated timed calls.
// Built under the cuda backend; run on a machine with a GPU:
//
//   bench_device_dbuff [n]          (default n = 25000000 floats)
//
// The wrappers' times include their host frame (scratch allocation, the copy of the partials,
// the host's combination); the kernels' times are the launch alone, timed with events. Every
// launch and event is checked: a kernel that did not run would otherwise time as an absurd
// bandwidth (a card without an image for this build, a sticky fault).
#include <zuvovev/zuvovev.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zv = zuvovev;

namespace {

constexpr int repetitions = 21;

void check(cudaError_t e, const char* what) {
    if (e != cudaSuccess) {
        std::printf("%s: %s (%s)\n", what, cudaGetErrorString(e), cudaGetErrorName(e));
        std::exit(1);
    }
}

// A kernel this build carries no image for fails here, before anything is timed.
template <typename K>
void check_image(K* kernel, const char* name) {
    cudaFuncAttributes attr{};
    check(cudaFuncGetAttributes(&attr, kernel), name);
}

template <typename F>
float median_ms(const char* what, F&& f) {
    cudaEvent_t a, b;
    check(cudaEventCreate(&a), what);
    check(cudaEventCreate(&b), what);
    f(); // warm-up: first-touch, module load
    check(cudaGetLastError(), what);
    check(cudaDeviceSynchronize(), what);
    std::vector<float> ms;
    for (int r = 0; r < repetitions; ++r) {
        check(cudaEventRecord(a), what);
        f();
        check(cudaGetLastError(), what);
        check(cudaEventRecord(b), what);
        check(cudaEventSynchronize(b), what);
        float t = 0;
        check(cudaEventElapsedTime(&t, a, b), what);
        ms.push_back(t);
    }
    check(cudaEventDestroy(a), what);
    check(cudaEventDestroy(b), what);
    std::nth_element(ms.begin(), ms.begin() + repetitions / 2, ms.end());
    return ms[repetitions / 2];
}

int threads_for(int q) {
    int b = static_cast<int>(::sqrtf(static_cast<float>(q)));
    return b > 512 ? 512 : (b < 1 ? 1 : b);
}

void row(const char* what, double bytes, float ms, double peak) {
    if (!(ms > 0)) {
        std::printf("%s: timed %g ms, so it did not run\n", what, ms);
        std::exit(1);
    }
    const double gbs = bytes / (ms * 1e-3) / 1e9;
    std::printf("%-34s %10.3f ms %9.1f GB/s %6.1f %% of peak\n", what, ms, gbs, 100.0 * gbs / peak);
}

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 25000000;
    int device = 0, clock_khz = 0, bus_bits = 0, sms = 0;
    cudaDeviceProp prop{};
    if (cudaGetDevice(&device) != cudaSuccess ||
        cudaGetDeviceProperties(&prop, device) != cudaSuccess) {
        std::printf("no GPU: %s\n", cudaGetErrorString(cudaGetLastError()));
        return 1;
    }
    cudaDeviceGetAttribute(&clock_khz, cudaDevAttrMemoryClockRate, device);
    cudaDeviceGetAttribute(&bus_bits, cudaDevAttrGlobalMemoryBusWidth, device);
    cudaDeviceGetAttribute(&sms, cudaDevAttrMultiProcessorCount, device);
    // Double data rate: two transfers per memory clock.
    const double peak = 2.0 * clock_khz * 1e3 * (bus_bits / 8.0) / 1e9;
    std::printf("%s: %d SMs, %d-bit bus at %.0f MHz, peak %.0f GB/s; n = %d floats (%.0f MB)\n",
                prop.name, sms, bus_bits, clock_khz / 1e3, peak, n, n * 4.0 / 1e6);

    float* d = nullptr;
    int* seeds = nullptr;
    float* partial = nullptr;
    float* partial2 = nullptr;
    if (cudaMalloc(&d, static_cast<std::size_t>(n) * sizeof(float)) != cudaSuccess ||
        cudaMalloc(&seeds, 256 * 512 * sizeof(int)) != cudaSuccess ||
        cudaMalloc(&partial, 12800 * sizeof(float)) != cudaSuccess ||
        cudaMalloc(&partial2, 12800 * sizeof(float)) != cudaSuccess) {
        std::printf("cannot allocate: %s\n", cudaGetErrorString(cudaGetLastError()));
        return 1;
    }
    int seed = 15;
    check_image(zv::dbuff_setall_kf<float>, "dbuff_setall_kf");
    check_image(zv::dbuff_sum_kf<float>, "dbuff_sum_kf");
    check_image(zv::dbuff_minmax_kf<float>, "dbuff_minmax_kf");
    check_image(zv::dbuff_rand_dpr32_kf, "dbuff_rand_dpr32_kf");
    check_image(zv::dbuff_rand_dpr32n_kf, "dbuff_rand_dpr32n_kf");
    zv::dbuff_rand_dpr32(d, n, &seed, 256, 512);
    const double bytes = 4.0 * n;
    const int sum_threads = n > 100 ? threads_for(n / 10) : 1;
    const int mm_threads = n > 25 ? threads_for(n / 25) : 1;

    check(cudaDeviceSynchronize(), "filling the buffer");
    std::printf("\nkernels (launch alone):\n");
    row("dbuff_setall_kf 256 x 512", bytes,
        median_ms("dbuff_setall_kf 256 x 512",
                  [&] { zv::launch(zv::dbuff_setall_kf<float>, 256, 512, d, n, 0.5f); }),
        peak);
    // The fills rewrite the buffer the reductions read; refill it with numbers before them.
    zv::dbuff_rand_dpr32(d, n, &seed, 256, 512);
    row("dbuff_sum_kf 10 x b", bytes,
        median_ms("dbuff_sum_kf 10 x b",
                  [&] { zv::launch(zv::dbuff_sum_kf<float>, 10, sum_threads, d, n, partial); }),
        peak);
    row("dbuff_minmax_kf 25 x b", bytes,
        median_ms("dbuff_minmax_kf 25 x b",
                  [&] {
                      zv::launch(zv::dbuff_minmax_kf<float>, 25, mm_threads, d, n, partial,
                                 partial2);
                  }),
        peak);
    cudaMemset(seeds, 0, 256 * 512 * sizeof(int));
    row("dbuff_rand_dpr32_kf 256 x 512", bytes,
        median_ms("dbuff_rand_dpr32_kf 256 x 512",
                  [&] { zv::launch(zv::dbuff_rand_dpr32_kf, 256, 512, d, n, seeds); }),
        peak);
    row("dbuff_rand_dpr32n_kf 256 x 512", bytes,
        median_ms("dbuff_rand_dpr32n_kf 256 x 512",
                  [&] { zv::launch(zv::dbuff_rand_dpr32n_kf, 256, 512, d, n, seeds); }),
        peak);

    std::printf("\nwrappers (host frame included):\n");
    zv::dbuff_rand_dpr32(d, n, &seed, 256, 512);
    float sink = 0;
    row("dbuff_sum", bytes, median_ms("dbuff_sum", [&] { sink += zv::dbuff_sum(d, n); }), peak);
    float lo = 0, hi = 0;
    row("dbuff_minmax", bytes, median_ms("dbuff_minmax", [&] { zv::dbuff_minmax(d, n, &lo, &hi); }),
        peak);
    row("dbuff_setall 256 x 512", bytes,
        median_ms("dbuff_setall 256 x 512", [&] { zv::dbuff_setall(d, n, 0.5f, 256, 512); }), peak);
    row("dbuff_rand_dpr32 256 x 512", bytes,
        median_ms("dbuff_rand_dpr32 256 x 512",
                  [&] { zv::dbuff_rand_dpr32(d, n, &seed, 256, 512); }),
        peak);
    row("dbuff_rand_dpr32n 256 x 512", bytes,
        median_ms("dbuff_rand_dpr32n 256 x 512",
                  [&] { zv::dbuff_rand_dpr32n(d, n, &seed, 256, 512); }),
        peak);
    std::printf("(checksums %g %g %g)\n", sink, lo, hi);
    cudaFree(d);
    cudaFree(seeds);
    cudaFree(partial);
    cudaFree(partial2);
    return 0;
}
