// What a launch costs before any work: an empty kernel on one block of one thread, launched and
// waited for as the library's operations do, with and without a device pointer to check.
#include "zuvovev/runtime.hpp"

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

} // namespace

BENCHMARK(BM_launch_empty_1x1)->Name("launch_empty_1x1")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_launch_empty_1x1_pointer)
    ->Name("launch_empty_1x1_pointer")
    ->Unit(benchmark::kMicrosecond);
