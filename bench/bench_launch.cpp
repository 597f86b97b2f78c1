// What a launch costs before any work: an empty kernel on one block of one thread, launched and
// waited for as the library's operations do, with and without a device pointer to check; and a
// small buffer operation, whose cost is mostly handing its grid to the CPU threads and back.
#include "zuvovev/runtime.hpp"
#include "zuvovev/vorcuarray_dops.hpp"

#include <benchmark/benchmark.h>

namespace {

__global__ void empty_kernel() {}
__global__ void empty_kernel_ptr(float*) {}

void BM_launch_empty_1x1(benchmark::State& state) {
    for (auto _ : state) {
        zuvovev::launch(empty_kernel, 1, 1);
        cudaDeviceSynchronize();
        benchmark::DoNotOptimize(cudaGetLastError());
    }
}

// A pointer argument is looked up among the live allocations before the kernel may run.
void BM_launch_empty_1x1_pointer(benchmark::State& state) {
    float* d = nullptr;
    if (cudaMalloc(&d, 1024 * sizeof(float)) != cudaSuccess) {
        state.SkipWithError("no device buffer");
        return;
    }
    for (auto _ : state) {
        zuvovev::launch(empty_kernel_ptr, 1, 1, d);
        cudaDeviceSynchronize();
        benchmark::DoNotOptimize(cudaGetLastError());
    }
    cudaFree(d);
}

// 65,536 floats (256 KiB, in the caches) on the default grid of 256 x 512 threads: the work is a
// few microseconds, so what shows is waking the CPU threads and waiting for them.
void BM_launch_setall_65536(benchmark::State& state) {
    constexpr int n = 65536;
    float* d = nullptr;
    if (cudaMalloc(&d, n * sizeof(float)) != cudaSuccess) {
        state.SkipWithError("no device buffer");
        return;
    }
    for (auto _ : state) {
        zuvovev::dbuff_setall(d, n, 0.5f, zuvovev::vorcu_defnblocks, zuvovev::vorcu_defnthreads);
        benchmark::ClobberMemory();
    }
    cudaFree(d);
}

} // namespace

BENCHMARK(BM_launch_empty_1x1)->Name("launch_empty_1x1")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_launch_empty_1x1_pointer)
    ->Name("launch_empty_1x1_pointer")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_launch_setall_65536)
    ->Name("launch_setall_65536")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
