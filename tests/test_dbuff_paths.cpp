// Every way the stand-in runs a buffer operation gives the bits of the plain per-thread
// grid-stride loop: the fill written in contiguous slices (streaming ones too), the random fills
// made row by row from jumps of the generator with thread seeds made in parallel chains, the
// reductions in prefetched lane runs; at 1, 3 and all CPU threads and at odd shapes.
#include "zuvovev/vorcu_random.hpp"
#include "zuvovev/vorcuarray_dops.hpp"
#include "zuvovev/hostgpu.hpp"
#include "support/device_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace zv = zuvovev;

namespace {

const int cpu_threads[] = {1, 3, 0}; // 0: the default, every CPU

struct Shape {
    int blocks, threads;
};

template <typename T>
std::vector<T> host_copy(const T* d, std::size_t n) {
    std::vector<T> v(n);
    EXPECT_EQ(cudaMemcpy(v.data(), d, n * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
    return v;
}

template <typename T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

class DbuffPaths : public zuvovev_tests::leak_checked {
  protected:
    void TearDown() override {
        zv::hostgpu::set_thread_count(0);
        zuvovev_tests::leak_checked::TearDown();
    }
};

// ---- the random fills ---------------------------------------------------------------------

// The thread seeds as first defined: one after another, seed k = t = step(t + k + 1).
template <typename Seed>
std::vector<Seed> serial_seeds(Seed t, long long count) {
    std::vector<Seed> seeds(static_cast<std::size_t>(count));
    for (long long k = 0; k < count; ++k) {
        using U = std::make_unsigned_t<Seed>;
        t = static_cast<Seed>(static_cast<U>(t) + static_cast<U>(k) + 1u);
        if constexpr (std::is_same_v<Seed, int>)
            zv::dpr32_nextseed(&t);
        else
            zv::dpr64_nextseed(&t);
        seeds[static_cast<std::size_t>(k)] = t;
    }
    return seeds;
}

// The kernel as a GPU runs it, thread by thread: thread k draws its elements k, k + C, ... from
// its seed in order.
template <typename Seed, typename Draw>
std::vector<float> per_thread_fill(const std::vector<Seed>& seeds, int n, Draw draw) {
    std::vector<float> out(static_cast<std::size_t>(n));
    const long long c = static_cast<long long>(seeds.size());
    for (long long k = 0; k < c; ++k) {
        Seed s = seeds[static_cast<std::size_t>(k)];
        for (long long i = k; i < n; i += c)
            out[static_cast<std::size_t>(i)] = draw(&s);
    }
    return out;
}

// Seeds at and around the edges of the 32-bit and 29-bit ranges; shapes from one thread to the
// timing test's grid, thread counts on both sides of the parallel seed chains' threshold (64)
// and not multiples of their count; n below the thread count, one row, many rows and a partial
// last row.
TEST_F(DbuffPaths, RandomFillsEqualThePerThreadStreams) {
    const int starts[] = {15, 0, 1, -1, INT_MAX, INT_MIN, 536870911, 536870912, 123456789};
    const Shape shapes[] = {{1, 1}, {1, 37}, {3, 7}, {1, 1023}, {2, 512}, {17, 241}, {256, 512}};
    for (int cpus : cpu_threads) {
        zv::hostgpu::set_thread_count(cpus);
        for (const Shape& sh : shapes) {
            const long long c = 1LL * sh.blocks * sh.threads;
            const int sizes[] = {1, static_cast<int>(c), static_cast<int>(3 * c + 5)};
            for (int start : starts)
                for (int n : sizes) {
                    if (c >= 100000 && n != 3 * c + 5) continue; // keep the big grid to one case
                    const auto seeds32 = serial_seeds<int>(start, c);
                    const auto seeds64 = serial_seeds<long>(start, c);
                    float* d = nullptr;
                    ASSERT_EQ(cudaMalloc(&d, static_cast<std::size_t>(n) * sizeof(float)),
                              cudaSuccess);
                    int seed = start;
                    zv::dbuff_rand_dpr32(d, n, &seed, sh.blocks, sh.threads);
                    EXPECT_EQ(seed, seeds32.back()) << "start " << start << " grid " << c;
                    EXPECT_TRUE(
                        same_bits(host_copy(d, n), per_thread_fill(seeds32, n, zv::dpr32_randf)))
                        << "uniform, start " << start << " grid " << c << " n " << n << " cpus "
                        << cpus;
                    seed = start;
                    zv::dbuff_rand_dpr32n(d, n, &seed, sh.blocks, sh.threads);
                    EXPECT_EQ(seed, seeds32.back());
                    EXPECT_TRUE(
                        same_bits(host_copy(d, n), per_thread_fill(seeds32, n, zv::dpr32_randnf)))
                        << "normal, start " << start << " grid " << c << " n " << n << " cpus "
                        << cpus;
                    long seed64 = start;
                    zv::dbuff_rand_dpr64(d, n, &seed64, sh.blocks, sh.threads);
                    EXPECT_EQ(seed64, seeds64.back());
                    EXPECT_TRUE(
                        same_bits(host_copy(d, n), per_thread_fill(seeds64, n, zv::dpr64_randf)))
                        << "64-bit, start " << start << " grid " << c << " n " << n << " cpus "
                        << cpus;
                    cudaFree(d);
                }
        }
    }
}

// The caller's seed after a call is the last thread's seed, so grids of every size from 1 to
// 1100 threads, and a few large ones, read the whole chain of thread seeds exactly.
TEST_F(DbuffPaths, ThreadSeedChainsEqualTheSerialChain) {
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, sizeof(float)), cudaSuccess);
    for (int start : {15, -1, INT_MIN, 536870911}) {
        const auto chain = serial_seeds<int>(start, 1024 * 1023);
        for (int c = 1; c <= 1100; ++c) {
            const int blocks = c <= 1024 ? 1 : 2, threads = c <= 1024 ? c : c / 2;
            if (1LL * blocks * threads != c) continue;
            int seed = start;
            zv::dbuff_rand_dpr32(d, 1, &seed, blocks, threads);
            ASSERT_EQ(seed, chain[static_cast<std::size_t>(c - 1)])
                << "start " << start << " " << c;
        }
        for (const Shape& sh : {Shape{256, 512}, Shape{1024, 1023}, Shape{999, 131}}) {
            int seed = start;
            zv::dbuff_rand_dpr32n(d, 1, &seed, sh.blocks, sh.threads);
            EXPECT_EQ(seed, chain[static_cast<std::size_t>(sh.blocks * sh.threads - 1)])
                << "start " << start << " grid " << sh.blocks << "x" << sh.threads;
        }
    }
    cudaFree(d);
}

// The 64-bit seeds the same way, from callers' seeds across the whole 64-bit range (the chains
// start after the first seed, which is made as one step from any value): the caller's seed after
// a call on grids of 1 to 300 threads, and every seed of larger grids through each thread's first
// draw.
TEST_F(DbuffPaths, ThreadSeedChains64EqualTheSerialChain) {
    const long starts[] = {15, -1, LONG_MIN, LONG_MAX, 4294967294L, 4294967295L, 123456789012L};
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, sizeof(float) * 256 * 512), cudaSuccess);
    for (long start : starts) {
        const auto chain = serial_seeds<long>(start, 256 * 512);
        for (int c = 1; c <= 300; ++c) {
            long seed = start;
            zv::dbuff_rand_dpr64(d, 1, &seed, 1, c);
            ASSERT_EQ(seed, chain[static_cast<std::size_t>(c - 1)])
                << "start " << start << " " << c;
        }
        for (const Shape& sh : {Shape{3, 37}, Shape{17, 241}, Shape{256, 512}}) {
            const int c = sh.blocks * sh.threads;
            long seed = start;
            zv::dbuff_rand_dpr64(d, c, &seed, sh.blocks, sh.threads);
            EXPECT_EQ(seed, chain[static_cast<std::size_t>(c - 1)]);
            const std::vector<long> seeds(chain.begin(), chain.begin() + c);
            EXPECT_TRUE(same_bits(host_copy(d, c), per_thread_fill(seeds, c, zv::dpr64_randf)))
                << "start " << start << " grid " << sh.blocks << "x" << sh.threads;
        }
    }
    cudaFree(d);
}

// ---- fill and reductions ------------------------------------------------------------------

template <typename T>
T* device_of(const std::vector<T>& v) {
    T* d = nullptr;
    EXPECT_EQ(cudaMalloc(&d, v.size() * sizeof(T)), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(d, v.data(), v.size() * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
    return d;
}

template <typename T>
void check_setall(int first, int n, int blocks, int threads, std::vector<T> fills, int cpus) {
    const std::size_t total = static_cast<std::size_t>(first) + n + 3;
    const T mark = static_cast<T>(-2);
    T* d = device_of(std::vector<T>(total, mark));
    for (T value : fills) {
        zv::dbuff_setall(d + first, n, value, blocks, threads);
        const auto r = host_copy(d, total);
        for (std::size_t i = 0; i < total; ++i) {
            const bool inside =
                i >= static_cast<std::size_t>(first) && i < static_cast<std::size_t>(first) + n;
            const T want = inside ? value : mark;
            ASSERT_EQ(std::memcmp(&r[i], &want, sizeof(T)), 0)
                << "element " << i << " of first " << first << " n " << n << " cpus " << cpus;
        }
    }
    cudaFree(d);
}

// Slices of every size and alignment, streaming ones included (8 MiB and more per CPU thread),
// values of one repeated byte (a memset) and others: every element of [first, first + n) is the
// value, nothing around it is touched.
TEST_F(DbuffPaths, SetallSlicesCoverExactlyTheRange) {
    struct Case {
        int first, n, blocks, threads;
    };
    const Case cases[] = {{0, 1, 1, 1},           {1, 7, 3, 5},
                          {3, 1000, 2, 3},        {1, 2100001, 7, 33},
                          {2, 3000000, 256, 512}, {0, 2097152, 1, 1},
                          {3, 2097155, 1, 1024},  {1, 5000000, 1000, 1000}};
    for (int cpus : cpu_threads) {
        zv::hostgpu::set_thread_count(cpus);
        for (const Case& c : cases) {
            check_setall<double>(c.first, c.n, c.blocks, c.threads, {0.25, 0.0}, cpus);
            // -0.0f is not one repeated byte: it takes the pattern path.
            check_setall<float>(c.first, c.n, c.blocks, c.threads, {3.0f, 0.0f, -0.0f}, cpus);
            check_setall<int>(c.first, c.n, c.blocks, c.threads, {-1, 7}, cpus);
        }
    }
}

// The reductions' partials against the per-thread loop, through the wrappers, at every thread
// count: values of many magnitudes so that another order of additions shows. Buffers that start
// a few elements into their allocation move every lane's input against the runner's lane states
// (which it places by the input's address).
TEST_F(DbuffPaths, ReductionsEqualThePerThreadLoop) {
    struct Case {
        int n, first;
    };
    const Case cases[] = {{101, 0},  {5003, 0},   {262147, 0},    {2621441, 0}, {6553607, 0},
                          {5003, 1}, {262147, 3}, {262147, 1000}, {2621441, 5}};
    for (int cpus : cpu_threads) {
        zv::hostgpu::set_thread_count(cpus);
        for (const Case& c : cases) {
            const int n = c.n;
            std::vector<float> all(static_cast<std::size_t>(c.first + n));
            unsigned x = static_cast<unsigned>(n);
            for (float& e : all) {
                x = x * 1664525u + 1013904223u;
                e = std::ldexp(static_cast<float>(x >> 8) - 8388608.0f,
                               static_cast<int>(x % 41) - 40);
            }
            const float* v = all.data() + c.first;
            float* const base = device_of(all);
            float* const d = base + c.first;
            const int sum_threads =
                10 * std::min(512, static_cast<int>(std::sqrt(static_cast<float>(n / 10))));
            float want = 0.0f;
            for (int t = 0; t < sum_threads; ++t) {
                float s = 0.0f;
                for (long long i = t; i < n; i += sum_threads)
                    s += v[i];
                want += s;
            }
            const float got = zv::dbuff_sum(d, n);
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                << "n " << n << " first " << c.first << " cpus " << cpus;
            const int mm_threads =
                25 * std::min(512, static_cast<int>(std::sqrt(static_cast<float>(n / 25))));
            float lo = 0, hi = 0, want_lo = 0, want_hi = 0;
            for (int t = 0; t < mm_threads; ++t) {
                float mx = v[t], mn = mx;
                for (long long i = t + mm_threads; i < n; i += mm_threads) {
                    const float e = v[i];
                    mx = e > mx ? e : mx;
                    mn = e < mn ? e : mn;
                }
                if (t == 0 || mx > want_hi) want_hi = mx;
                if (t == 0 || mn < want_lo) want_lo = mn;
            }
            zv::dbuff_minmax(d, n, &lo, &hi);
            EXPECT_EQ(lo, want_lo) << "n " << n << " first " << c.first << " cpus " << cpus;
            EXPECT_EQ(hi, want_hi) << "n " << n << " first " << c.first << " cpus " << cpus;
            cudaFree(base);
        }
    }
}

} // namespace
