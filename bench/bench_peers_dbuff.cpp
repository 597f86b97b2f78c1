// The buffer operations on 25,000,000 floats next to their counterparts elsewhere: Thrust's
// algorithms on its OpenMP backend, cuRAND's host generator, and the floors that no operation on
// the same 100 MB can beat (a parallel memset, a parallel vectorised read). Each runs at 1, 2 and
// all CPU threads: the host backend's thread count for ours, OpenMP's for Thrust and the floors.
// cuRAND's host generator runs on one thread whatever is asked.
//
// This file is compiled twice. The peer side (ZUVOVEV_BENCH_PEER_SIDE) holds the other
// libraries' calls behind plain functions: Thrust and cuRAND include the CUDA toolkit's runtime
// header whenever it is on the include path, and its declarations collide with those of the host
// backend's stand-in, so the two never meet in one translation unit. The other side holds ours
// and the benchmarks. Run through bench/compare, which interleaves the repetitions and prints each
// pair as a ratio.
#include <cstddef>

namespace zuvovev_bench_peers {
// Thrust on its device system (OpenMP), on a buffer of host memory.
void thrust_fill(float* d, long long n, float value);
float thrust_reduce(const float* d, long long n);
void thrust_minmax_element(const float* d, long long n, float* lo, float* hi);
// One cuRAND host generator for the run (seed 15); false when it cannot be made or fails.
bool curand_uniform(float* d, std::size_t n);
bool curand_normal(float* d, std::size_t n);
// The floors, on t OpenMP threads, each on its own equal slice.
void floor_memset(float* d, long long n, int t, int byte);
float floor_read(const float* d, long long n, int t);
void set_openmp_threads(int t);
} // namespace zuvovev_bench_peers

#if ZUVOVEV_BENCH_PEER_SIDE

#if ZUVOVEV_BENCH_THRUST
#include <thrust/execution_policy.h>
#include <thrust/extrema.h>
#include <thrust/fill.h>
#include <thrust/reduce.h>
#endif
#if ZUVOVEV_BENCH_CURAND
#include <curand.h>
#endif
#if ZUVOVEV_BENCH_OPENMP
#include <omp.h>

#include <cstring>
#endif

namespace zuvovev_bench_peers {

#if ZUVOVEV_BENCH_THRUST
void thrust_fill(float* d, long long n, float value) {
    thrust::fill(thrust::device, d, d + n, value);
}

float thrust_reduce(const float* d, long long n) {
    return thrust::reduce(thrust::device, d, d + n, 0.0f);
}

void thrust_minmax_element(const float* d, long long n, float* lo, float* hi) {
    const auto r = thrust::minmax_element(thrust::device, d, d + n);
    *lo = *r.first;
    *hi = *r.second;
}
#endif

#if ZUVOVEV_BENCH_CURAND
namespace {
curandGenerator_t generator() {
    static curandGenerator_t g = [] {
        curandGenerator_t h = nullptr;
        if (curandCreateGeneratorHost(&h, CURAND_RNG_PSEUDO_DEFAULT) != CURAND_STATUS_SUCCESS)
            return static_cast<curandGenerator_t>(nullptr);
        curandSetPseudoRandomGeneratorSeed(h, 15);
        return h;
    }();
    return g;
}
} // namespace

bool curand_uniform(float* d, std::size_t n) {
    const curandGenerator_t g = generator();
    return g != nullptr && curandGenerateUniform(g, d, n) == CURAND_STATUS_SUCCESS;
}

bool curand_normal(float* d, std::size_t n) {
    const curandGenerator_t g = generator();
    return g != nullptr && curandGenerateNormal(g, d, n, 0.0f, 1.0f) == CURAND_STATUS_SUCCESS;
}
#endif

#if ZUVOVEV_BENCH_OPENMP
namespace {
// Slice k of t equal slices of [0, n), the last one taking the remainder.
void slice(long long n, int k, int t, long long& first, long long& last) {
    const long long per = n / t;
    first = per * k;
    last = k + 1 == t ? n : first + per;
}

// Sixteen independent accumulators, so the loop is bounded by loads, not by an add chain.
float read_slice(const float* p, long long count) {
    float acc[16] = {};
    long long i = 0;
    for (; i + 16 <= count; i += 16)
        for (int k = 0; k < 16; ++k)
            acc[k] += p[i + k];
    for (; i < count; ++i)
        acc[0] += p[i];
    float s = 0;
    for (float a : acc)
        s += a;
    return s;
}
} // namespace

void floor_memset(float* d, long long n, int t, int byte) {
#pragma omp parallel num_threads(t)
    {
        long long first, last;
        slice(n, omp_get_thread_num(), omp_get_num_threads(), first, last);
        std::memset(d + first, byte, static_cast<std::size_t>(last - first) * sizeof(float));
    }
}

float floor_read(const float* d, long long n, int t) {
    float total = 0;
#pragma omp parallel num_threads(t) reduction(+ : total)
    {
        long long first, last;
        slice(n, omp_get_thread_num(), omp_get_num_threads(), first, last);
        total += read_slice(d + first, last - first);
    }
    return total;
}

void set_openmp_threads(int t) { omp_set_num_threads(t); }
#endif

} // namespace zuvovev_bench_peers

#else // ours and the benchmarks

#include "zuvovev/hostgpu.hpp"
#include "zuvovev/vorcuarray_dops.hpp"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace zv = zuvovev;
namespace peer = zuvovev_bench_peers;

namespace {

constexpr int n = 25000000;
constexpr long long bytes = 4LL * n;

// Two device buffers for the whole run: one that the fills overwrite, one of uniform numbers
// that the reductions read, so that no benchmark depends on which one ran before it.
float* device_floats() {
    float* p = nullptr;
    if (cudaMalloc(&p, static_cast<std::size_t>(n) * sizeof(float)) != cudaSuccess) return nullptr;
    return p;
}

float* fill_buffer() {
    static float* d = [] {
        float* p = device_floats();
        if (p != nullptr) zv::dbuff_setall(p, n, 0.0f, zv::vorcu_defnblocks, zv::vorcu_defnthreads);
        return p;
    }();
    return d;
}

float* read_buffer() {
    static float* d = [] {
        float* p = device_floats();
        int seed = 15;
        if (p != nullptr)
            zv::dbuff_rand_dpr32(p, n, &seed, zv::vorcu_defnblocks, zv::vorcu_defnthreads);
        return p;
    }();
    return d;
}

// The CPUs this process may run on (taskset, a container's cpuset), not the machine's.
int all_threads() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? static_cast<int>(hw) : 1;
}

// The same thread count for the host backend and for OpenMP, whichever side runs next. A pool
// restarted with new workers is left a moment before the next launch, so that thread start-up
// is not part of the first repetition.
int use_threads(const benchmark::State& state) {
    const int t = static_cast<int>(state.range(0));
    if (zv::hostgpu::thread_count() != t) {
        zv::hostgpu::set_thread_count(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
#if ZUVOVEV_BENCH_OPENMP
    peer::set_openmp_threads(t);
#endif
    return t;
}

bool ready(benchmark::State& state, const float* d) {
    if (d != nullptr) return true;
    state.SkipWithError("no device buffer");
    return false;
}

// Every run ends with a pause outside the timed loop, so that the next one, whichever it is,
// starts with the CPUs free: OpenMP's idle threads and the pool's spin for a while after their
// last job, and on two pinned cores that spinning took half of the next run's CPU time
// (the two-thread fill measured twice as slow after a Thrust run as after one of its own).
void finish(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// ---- ours ---------------------------------------------------------------------------------

void BM_dbuff_setall(benchmark::State& state) {
    use_threads(state);
    float* d = fill_buffer();
    if (!ready(state, d)) return;
    for (auto _ : state)
        zv::dbuff_setall(d, n, 0.5f, zv::vorcu_defnblocks, zv::vorcu_defnthreads);
    finish(state);
}

void BM_dbuff_sum(benchmark::State& state) {
    use_threads(state);
    float* d = read_buffer();
    if (!ready(state, d)) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(zv::dbuff_sum(d, n));
    finish(state);
}

void BM_dbuff_minmax(benchmark::State& state) {
    use_threads(state);
    float* d = read_buffer();
    if (!ready(state, d)) return;
    float lo = 0, hi = 0;
    for (auto _ : state) {
        zv::dbuff_minmax(d, n, &lo, &hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    finish(state);
}

template <void (*Fill)(float*, int, int*, int, int)>
void BM_fill32(benchmark::State& state) {
    use_threads(state);
    float* d = fill_buffer();
    if (!ready(state, d)) return;
    int seed = 15;
    for (auto _ : state)
        Fill(d, n, &seed, zv::vorcu_defnblocks, zv::vorcu_defnthreads);
    finish(state);
}

void BM_dbuff_rand_dpr64(benchmark::State& state) {
    use_threads(state);
    float* d = fill_buffer();
    if (!ready(state, d)) return;
    long seed = 15;
    for (auto _ : state)
        zv::dbuff_rand_dpr64(d, n, &seed, zv::vorcu_defnblocks, zv::vorcu_defnthreads);
    finish(state);
}

// ---- Thrust, on the same buffers ----------------------------------------------------------

#if ZUVOVEV_BENCH_THRUST
void BM_thrust_fill(benchmark::State& state) {
    use_threads(state);
    float* d = fill_buffer();
    if (!ready(state, d)) return;
    for (auto _ : state) {
        peer::thrust_fill(d, n, 0.5f);
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_thrust_reduce(benchmark::State& state) {
    use_threads(state);
    float* d = read_buffer();
    if (!ready(state, d)) return;
    // Different orders of addition, so the sums agree only closely; a gross difference would
    // mean that the two do not read the same elements.
    const float ours = zv::dbuff_sum(d, n), theirs = peer::thrust_reduce(d, n);
    if (!(std::fabs(ours - theirs) <= 1e-3f * std::fabs(theirs))) {
        state.SkipWithError("thrust::reduce and dbuff_sum disagree");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(peer::thrust_reduce(d, n));
    finish(state);
}

void BM_thrust_minmax_element(benchmark::State& state) {
    use_threads(state);
    float* d = read_buffer();
    if (!ready(state, d)) return;
    float lo = 0, hi = 0, tlo = 0, thi = 0;
    zv::dbuff_minmax(d, n, &lo, &hi);
    peer::thrust_minmax_element(d, n, &tlo, &thi);
    if (tlo != lo || thi != hi) {
        state.SkipWithError("thrust::minmax_element and dbuff_minmax disagree");
        return;
    }
    for (auto _ : state) {
        peer::thrust_minmax_element(d, n, &tlo, &thi);
        benchmark::DoNotOptimize(tlo);
        benchmark::DoNotOptimize(thi);
    }
    finish(state);
}
#endif

// ---- the floors ---------------------------------------------------------------------------

#if ZUVOVEV_BENCH_OPENMP
// Zeros, and a byte that is not zero: some machines store zeros at up to twice the rate of
// anything else, and every value but a one-byte pattern is stored at the second rate.
template <int Byte>
void BM_floor_memset(benchmark::State& state) {
    const int t = use_threads(state);
    float* d = fill_buffer();
    if (!ready(state, d)) return;
    for (auto _ : state) {
        peer::floor_memset(d, n, t, Byte);
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_floor_read(benchmark::State& state) {
    const int t = use_threads(state);
    float* d = read_buffer();
    if (!ready(state, d)) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(peer::floor_read(d, n, t));
    finish(state);
}
#endif

// ---- cuRAND's host generator --------------------------------------------------------------

#if ZUVOVEV_BENCH_CURAND
template <bool Normal>
void BM_curand(benchmark::State& state) {
    float* d = fill_buffer();
    if (!ready(state, d)) return;
    for (auto _ : state) {
        const bool ok = Normal ? peer::curand_normal(d, n) : peer::curand_uniform(d, n);
        if (!ok) {
            state.SkipWithError("cuRAND's host generator failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    finish(state);
}
#endif

// ---- registration -------------------------------------------------------------------------

// 1, 2 and all CPUs of the affinity mask, or the comma-separated counts in ZUVOVEV_BENCH_THREADS
// (on a shared machine, all but one core shows what a busy neighbour costs a static split).
std::vector<int> thread_counts() {
    std::vector<int> t;
    if (const char* env = std::getenv("ZUVOVEV_BENCH_THREADS")) {
        for (const char* p = env; *p != '\0';) {
            char* end = nullptr;
            const long v = std::strtol(p, &end, 10);
            if (end == p) break;
            if (v >= 1 && v <= 1024) t.push_back(static_cast<int>(v));
            p = *end == ',' ? end + 1 : end;
        }
    }
    if (t.empty()) t = {1, 2, all_threads()};
    std::sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end()), t.end());
    return t;
}

void add(const char* name, void (*fn)(benchmark::State&)) {
    auto* b = benchmark::RegisterBenchmark(name, fn);
    b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int t : thread_counts())
        b->Arg(t);
}

const bool registered = [] {
    add("dbuff_setall", BM_dbuff_setall);
    add("dbuff_sum", BM_dbuff_sum);
    add("dbuff_minmax", BM_dbuff_minmax);
    add("dbuff_rand_dpr32", BM_fill32<zv::dbuff_rand_dpr32>);
    add("dbuff_rand_dpr32n", BM_fill32<zv::dbuff_rand_dpr32n>);
    add("dbuff_rand_dpr64", BM_dbuff_rand_dpr64);
#if ZUVOVEV_BENCH_THRUST
    add("thrust_fill", BM_thrust_fill);
    add("thrust_reduce", BM_thrust_reduce);
    add("thrust_minmax_element", BM_thrust_minmax_element);
#endif
#if ZUVOVEV_BENCH_OPENMP
    add("floor_memset", BM_floor_memset<0>);
    add("floor_memset_nonzero", BM_floor_memset<0x3f>);
    add("floor_read", BM_floor_read);
#endif
#if ZUVOVEV_BENCH_CURAND
    benchmark::RegisterBenchmark("curand_uniform", BM_curand<false>)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("curand_normal", BM_curand<true>)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#endif
    return true;
}();

} // namespace

#endif
