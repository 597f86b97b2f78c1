// Wall time of each buffer operation, and of the shaped-array writer, on 25,000,000 floats (the
// size of the random fills' timing test). Real time, since the host stand-in spreads a kernel
// over every core.
#include "zuvovev/vorcuarray_dops.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace zv = zuvovev;

namespace {

constexpr int n = 25000000;

// One device buffer for the whole run, filled with uniform numbers so that the reductions read
// ordinary data.
float* buffer() {
    static float* d = [] {
        float* p = nullptr;
        if (cudaMalloc(&p, static_cast<std::size_t>(n) * sizeof(float)) != cudaSuccess) return p;
        int seed = 15;
        zv::dbuff_rand_dpr32(p, n, &seed, zv::vorcu_defnblocks, zv::vorcu_defnthreads);
        return p;
    }();
    return d;
}

void BM_dbuff_setall(benchmark::State& state) {
    float* d = buffer();
    for (auto _ : state)
        zv::dbuff_setall(d, n, 0.5f, zv::vorcu_defnblocks, zv::vorcu_defnthreads);
    // Back to random numbers for the reductions that follow.
    int seed = 15;
    zv::dbuff_rand_dpr32(d, n, &seed, zv::vorcu_defnblocks, zv::vorcu_defnthreads);
    state.SetBytesProcessed(state.iterations() * 4LL * n);
}

void BM_dbuff_sum(benchmark::State& state) {
    float* d = buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(zv::dbuff_sum(d, n));
    state.SetBytesProcessed(state.iterations() * 4LL * n);
}

void BM_dbuff_minmax(benchmark::State& state) {
    float* d = buffer();
    float lo = 0, hi = 0;
    for (auto _ : state) {
        zv::dbuff_minmax(d, n, &lo, &hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    state.SetBytesProcessed(state.iterations() * 4LL * n);
}

template <void (*Fill)(float*, int, int*, int, int)>
void BM_fill32(benchmark::State& state) {
    float* d = buffer();
    int seed = 15;
    for (auto _ : state)
        Fill(d, n, &seed, zv::vorcu_defnblocks, zv::vorcu_defnthreads);
    state.SetBytesProcessed(state.iterations() * 4LL * n);
}

void BM_dbuff_rand_dpr64(benchmark::State& state) {
    float* d = buffer();
    long seed = 15;
    for (auto _ : state)
        zv::dbuff_rand_dpr64(d, n, &seed, zv::vorcu_defnblocks, zv::vorcu_defnthreads);
    state.SetBytesProcessed(state.iterations() * 4LL * n);
}

// One 5000 x 5000 record, rewritten at the start of a temporary file each time: the call and the
// copy into the page cache, not the disk.
void BM_fwrite_ndarray(benchmark::State& state) {
    zv::cuarray<float> data;
    data.resize(n);
    zv::cuarray<int> shape;
    shape.resize(2);
    shape.values[0] = shape.values[1] = 5000;
    FILE* f = std::tmpfile();
    if (f == nullptr) {
        state.SkipWithError("cannot make a temporary file");
        return;
    }
    for (auto _ : state) {
        std::rewind(f);
        if (zv::fwrite_ndarray(f, &shape, &data) != zv::fwrite_ndarray_ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    std::fclose(f);
    state.SetBytesProcessed(state.iterations() * 4LL * n);
}

} // namespace

BENCHMARK(BM_dbuff_setall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dbuff_sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dbuff_minmax)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fill32<zv::dbuff_rand_dpr32>)
    ->Name("BM_dbuff_rand_dpr32")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_fill32<zv::dbuff_rand_dpr32n>)
    ->Name("BM_dbuff_rand_dpr32n")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_dbuff_rand_dpr64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fwrite_ndarray)->Unit(benchmark::kMillisecond)->UseRealTime();
