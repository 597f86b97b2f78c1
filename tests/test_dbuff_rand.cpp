// Random fills: the thread seeds made from the caller's seed, the caller's seed after the call,
// the buffer against a stream-by-stream reference, null seeds, shapes that cannot be launched and
// failed allocations.
#include "zuvovev/vorcuarray_dops.hpp"
#include "zuvovev/vorcu_random.hpp"
#if !ZUVOVEV_BACKEND_CUDA
#include "zuvovev/hostgpu.hpp"
#endif

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/device_compare.hpp"
#include "support/device_test.hpp"

namespace zv = zuvovev;

namespace {

using zuvovev_tests::stdout_of;

std::string message(const char* op, cudaError_t e) {
    return std::string("vorcu::") + op + " error: " + cudaGetErrorString(e) + "\n";
}

std::vector<float> host_copy(const float* d, std::size_t n) {
    std::vector<float> v(n);
    EXPECT_EQ(cudaMemcpy(v.data(), d, n * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    return v;
}

float* device_filled(std::size_t n, float value) {
    float* d = nullptr;
    EXPECT_EQ(cudaMalloc(&d, n * sizeof(float)), cudaSuccess);
    const std::vector<float> v(n, value);
    cudaMemcpy(d, v.data(), n * sizeof(float), cudaMemcpyHostToDevice);
    return d;
}

// Exact residues of the two seed steps, independent of the library's wrap-around arithmetic.
int step32(int s) {
    const std::int64_t m = 536870912;
    return static_cast<int>(((25137LL * s + 1) % m + m) % m);
}
// The 64-bit product wraps before the residue, as a 64-bit machine multiplies.
long step64(long s) {
    const std::int64_t m = 4294967295LL;
    const std::int64_t p =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(s) * 1201633ULL + 1);
    return static_cast<long>((p % m + m) % m);
}

// Thread seeds: t = step(t + k + 1) for k = 0 .. count - 1, the addition wrapping in the seed's
// width.
std::vector<int> thread_seeds32(int start, int count) {
    std::vector<int> seeds(count);
    std::int64_t t = start;
    for (int k = 0; k < count; ++k) {
        t = static_cast<std::int32_t>(static_cast<std::uint32_t>(t + k + 1));
        t = step32(static_cast<int>(t));
        seeds[k] = static_cast<int>(t);
    }
    return seeds;
}
std::vector<long> thread_seeds64(long start, int count) {
    std::vector<long> seeds(count);
    long t = start;
    for (int k = 0; k < count; ++k) {
        t = step64(static_cast<long>(static_cast<std::uint64_t>(t) + k + 1));
        seeds[k] = t;
    }
    return seeds;
}

// The buffer a fill must produce: thread k draws its elements k, k + C, ... from its own seed.
template <typename Seed, typename Draw>
std::vector<float> reference_fill(std::vector<Seed> seeds, int n, Draw draw) {
    const int count = static_cast<int>(seeds.size());
    std::vector<float> out(n);
    for (int k = 0; k < count; ++k)
        for (long long i = k; i < n; i += count)
            out[i] = draw(&seeds[k]);
    return out;
}

// A normal fill against its reference: on a GPU each draw takes logf and cosf from CUDA's libm
// (1 and 2 ulp there, about 1 each in glibc; draws stay below 8 in size), so element by element
// within 6 ulp; bit for bit on the host backend. Reports the first element that differs.
::testing::AssertionResult normal_fill_agrees(const std::vector<float>& got,
                                              const std::vector<float>& want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto r = zuvovev_tests::device_agrees(got[i], want[i], {0, 6}, 8.0f);
        if (!r) return ::testing::AssertionFailure() << "element " << i << ": " << r.message();
    }
    return ::testing::AssertionSuccess();
}

class DbuffRand : public zuvovev_tests::leak_checked {};

TEST_F(DbuffRand, SeedsFromFifteenOnTheDefaultGrid) {
    const int count = 256 * 512;
    const auto seeds = thread_seeds32(15, count);
    ASSERT_EQ(seeds[0], 402193);
    ASSERT_EQ(seeds[1], 446299300);
    ASSERT_EQ(seeds[2], 171002360);
    ASSERT_EQ(seeds[3], 297902397);
    ASSERT_EQ(seeds.back(), 18022415);

    const int n = count * 2 + 5;
    float* d = device_filled(n, -1.0f);
    int seed = 15;
    const std::string out = stdout_of([&] { zv::dbuff_rand_dpr32(d, n, &seed, 256, 512); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(seed, 18022415);
    const auto got = host_copy(d, n);
    EXPECT_EQ(got[0], 446249024.0f * 0x1p-29f);
    EXPECT_EQ(got, reference_fill(seeds, n, zv::dpr32_randf));

    zv::dbuff_rand_dpr32(d, n, &seed, 256, 512);
    EXPECT_EQ(seed, 36044815);
    EXPECT_EQ(host_copy(d, n), reference_fill(thread_seeds32(18022415, count), n, zv::dpr32_randf));
    cudaFree(d);
}

// Both 32-bit fills on several grids, against the reference stream by stream; n below, at and
// above the thread count.
TEST_F(DbuffRand, BufferMatchesEveryThreadsStream) {
    struct Case {
        int n, blocks, threads, seed;
    };
    const Case cases[] = {{1, 1, 1, 15},           {1000, 1, 1, -7},
                          {100, 3, 5, 2147483647}, {15, 3, 5, 0},
                          {7, 3, 5, 42},           {100003, 10, 313, 99},
                          {300000, 256, 512, 15},  {5000, 2, 1024, -2147483647 - 1}};
    for (const Case& c : cases) {
        const int count = c.blocks * c.threads;
        const auto seeds = thread_seeds32(c.seed, count);
        float* d = device_filled(c.n + 1, -1.0f);
        int uniform_seed = c.seed, normal_seed = c.seed;
        zv::dbuff_rand_dpr32(d, c.n, &uniform_seed, c.blocks, c.threads);
        auto got = host_copy(d, c.n + 1);
        EXPECT_EQ(got[c.n], -1.0f) << "wrote past n";
        got.pop_back();
        EXPECT_EQ(got, reference_fill(seeds, c.n, zv::dpr32_randf)) << c.n << " " << c.blocks;
        zv::dbuff_rand_dpr32n(d, c.n, &normal_seed, c.blocks, c.threads);
        got = host_copy(d, c.n);
        EXPECT_TRUE(normal_fill_agrees(got, reference_fill(seeds, c.n, zv::dpr32_randnf)))
            << c.n << " " << c.blocks;
        // The seed advances by the whole grid, also when most threads have nothing to write.
        EXPECT_EQ(uniform_seed, seeds.back());
        EXPECT_EQ(normal_seed, seeds.back());
        cudaFree(d);
    }
}

// Thread 0's seed is step(s + 1) for every grid, so element 0 does not depend on the shape.
TEST_F(DbuffRand, ElementZeroIsTheSameForEveryShape) {
    float* d = device_filled(1000, 0.0f);
    for (const auto& s : {std::pair<int, int>{1, 1}, {7, 3}, {256, 512}, {1, 1024}}) {
        int seed = 15;
        zv::dbuff_rand_dpr32(d, 1000, &seed, s.first, s.second);
        EXPECT_EQ(host_copy(d, 1)[0], 446249024.0f * 0x1p-29f);
    }
    cudaFree(d);
}

TEST_F(DbuffRand, NullSeedStartsFromOneAndWritesNothing) {
    const int n = 5000;
    float* a = device_filled(n, 0.0f);
    float* b = device_filled(n, 0.0f);
    const auto seeds = thread_seeds32(1, 4 * 64);
    ASSERT_EQ(seeds[0], 50275);
    zv::dbuff_rand_dpr32(a, n, nullptr, 4, 64);
    zv::dbuff_rand_dpr32(b, n, nullptr, 4, 64);
    const auto first = host_copy(a, n);
    EXPECT_EQ(first, reference_fill(seeds, n, zv::dpr32_randf));
    EXPECT_EQ(host_copy(b, n), first);
    zv::dbuff_rand_dpr32n(a, n, nullptr, 4, 64);
    EXPECT_TRUE(normal_fill_agrees(host_copy(a, n), reference_fill(seeds, n, zv::dpr32_randnf)));
    cudaFree(a);
    cudaFree(b);
}

TEST_F(DbuffRand, SixtyFourBitFill) {
    struct Case {
        int n, blocks, threads;
        long seed;
    };
    const Case cases[] = {{1000, 1, 1, 133},
                          {100003, 10, 313, 4294967294L},
                          {50, 8, 32, -1},
                          {300000, 256, 512, LONG_MAX}};
    for (const Case& c : cases) {
        const auto seeds = thread_seeds64(c.seed, c.blocks * c.threads);
        float* d = device_filled(c.n, -1.0f);
        long seed = c.seed;
        const std::string out =
            stdout_of([&] { zv::dbuff_rand_dpr64(d, c.n, &seed, c.blocks, c.threads); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(seed, seeds.back());
        EXPECT_EQ(host_copy(d, c.n), reference_fill(seeds, c.n, zv::dpr64_randf)) << c.n;
        cudaFree(d);
    }
    // A null seed starts from 0: thread 0's seed is step(1) = 1201634.
    const auto seeds = thread_seeds64(0, 64);
    ASSERT_EQ(seeds[0], 1201634);
    float* d = device_filled(640, 0.0f);
    zv::dbuff_rand_dpr64(d, 640, nullptr, 2, 32);
    EXPECT_EQ(host_copy(d, 640), reference_fill(seeds, 640, zv::dpr64_randf));
    cudaFree(d);
}

#if !ZUVOVEV_BACKEND_CUDA // uses the stand-in's controls
// The guard makes no runtime call and leaves the seed as it was.
TEST_F(DbuffRand, NullBufferOrEmptyCountDoesNothing) {
    float* d = device_filled(8, 2.0f);
    for (float* p : {static_cast<float*>(nullptr), d}) {
        for (int n : {0, -1}) {
            if (p == nullptr && n == 0) continue;
            ASSERT_NE(cudaSetDevice(4), cudaSuccess); // pending error
            zv::hostgpu::fail_allocation_after(0);
            int seed = 15;
            long seed64 = 15;
            const std::string out = stdout_of([&] {
                zv::dbuff_rand_dpr32(p, n, &seed, 256, 512);
                zv::dbuff_rand_dpr32n(p, n, &seed, 256, 512);
                zv::dbuff_rand_dpr64(p, n, &seed64, 256, 512);
            });
            EXPECT_EQ(out, "");
            EXPECT_EQ(seed, 15);
            EXPECT_EQ(seed64, 15);
            EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
            float* probe = nullptr;
            EXPECT_EQ(cudaMalloc(&probe, 4), cudaErrorMemoryAllocation);
            EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
        }
    }
    int seed = 15;
    zv::dbuff_rand_dpr32(nullptr, 100, &seed, 1, 1);
    EXPECT_EQ(seed, 15);
    EXPECT_EQ(host_copy(d, 8), std::vector<float>(8, 2.0f));
    cudaFree(d);
}

// A thread count that is not positive or does not fit an int: our own message, no allocation,
// no launch, the seed untouched.
TEST_F(DbuffRand, GridWithoutAnIntThreadCountIsRefused) {
    const int shapes[][2] = {{0, 512}, {256, 0},       {-1, 512},      {512, -1},
                             {0, 0},   {65536, 65536}, {46341, 46341}, {INT_MAX, 2}};
    float* d = device_filled(100, 3.0f);
    for (const auto& s : shapes) {
        char expected[200];
        std::snprintf(expected, sizeof expected,
                      "%d blocks of %d threads is not a thread count from 1 to 2147483647; "
                      "nothing was launched\n",
                      s[0], s[1]);
        for (int fill = 0; fill < 3; ++fill) {
            zv::hostgpu::fail_allocation_after(0);
            int seed = 15;
            long seed64 = 15;
            const std::string out = stdout_of([&] {
                if (fill == 0) zv::dbuff_rand_dpr32(d, 100, &seed, s[0], s[1]);
                if (fill == 1) zv::dbuff_rand_dpr32n(d, 100, &seed, s[0], s[1]);
                if (fill == 2) zv::dbuff_rand_dpr64(d, 100, &seed64, s[0], s[1]);
            });
            const std::string op =
                fill == 2 ? "vorcu::dbuff_rand_dpr64" : "vorcu::dbuff_rand_dpr32";
            EXPECT_EQ(out, op + " error: " + expected) << s[0] << " x " << s[1];
            EXPECT_EQ(seed, 15);
            EXPECT_EQ(seed64, 15);
            float* probe = nullptr;
            EXPECT_EQ(cudaMalloc(&probe, 4), cudaErrorMemoryAllocation) << "an allocation was made";
            EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
        }
    }
    EXPECT_EQ(host_copy(d, 100), std::vector<float>(100, 3.0f));
    cudaFree(d);
}
#endif

// A thread count that fits but a shape the device refuses (two negative factors, a block beyond
// 1024 threads): the seeds are made and the caller's seed advances before the launch fails.
TEST_F(DbuffRand, RefusedLaunchAdvancesTheSeedAndIsReportedOnce) {
    const int shapes[][2] = {{-2, -3}, {1, 2048}};
    float* d = device_filled(100, 3.0f);
    for (const auto& s : shapes) {
        const int count = s[0] * s[1];
        int seed = 15;
        const std::string out =
            stdout_of([&] { zv::dbuff_rand_dpr32n(d, 100, &seed, s[0], s[1]); });
        EXPECT_EQ(out, message("dbuff_rand_dpr32", cudaErrorInvalidConfiguration));
        EXPECT_EQ(seed, thread_seeds32(15, count).back());
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    }
    EXPECT_EQ(host_copy(d, 100), std::vector<float>(100, 3.0f));
    cudaFree(d);
}

TEST_F(DbuffRand, ForeignBufferIsReportedNotWritten) {
    std::vector<float> host(200, 5.0f);
    int seed = 15;
    long seed64 = 15;
    const std::string out = stdout_of([&] {
        zv::dbuff_rand_dpr32(host.data(), 200, &seed, 2, 8);
        zv::dbuff_rand_dpr64(host.data(), 200, &seed64, 2, 8);
    });
    EXPECT_EQ(out, message("dbuff_rand_dpr32", cudaErrorIllegalAddress) +
                       message("dbuff_rand_dpr64", cudaErrorIllegalAddress));
    EXPECT_EQ(host, std::vector<float>(200, 5.0f));
}

#if !ZUVOVEV_BACKEND_CUDA // uses the stand-in's controls
// The device seed array failing: the runtime's message, nothing launched, the seed untouched and
// nothing left allocated.
TEST_F(DbuffRand, FailedSeedArrayIsReportedAndReleased) {
    float* d = device_filled(1000, 3.0f);
    const std::size_t live = zv::hostgpu::live_allocations();
    for (int fill = 0; fill < 3; ++fill) {
        zv::hostgpu::fail_allocation_after(0);
        int seed = 15;
        long seed64 = 15;
        const std::string out = stdout_of([&] {
            if (fill == 0) zv::dbuff_rand_dpr32(d, 1000, &seed, 4, 32);
            if (fill == 1) zv::dbuff_rand_dpr32n(d, 1000, &seed, 4, 32);
            if (fill == 2) zv::dbuff_rand_dpr64(d, 1000, &seed64, 4, 32);
        });
        EXPECT_EQ(out, message(fill == 2 ? "dbuff_rand_dpr64" : "dbuff_rand_dpr32",
                               cudaErrorMemoryAllocation));
        EXPECT_EQ(seed, 15);
        EXPECT_EQ(seed64, 15);
        EXPECT_EQ(zv::hostgpu::live_allocations(), live);
    }
    EXPECT_EQ(host_copy(d, 1000), std::vector<float>(1000, 3.0f));
    cudaFree(d);
}
#endif

// The kernel run thread by thread (as a GPU runs it) fills the buffer as the wrapper does.
TEST_F(DbuffRand, KernelPerThreadMatchesTheWrapper) {
    const int n = 70001, blocks = 13, threads = 97;
    const auto seeds = thread_seeds32(77, blocks * threads);
    int* dseeds = nullptr;
    ASSERT_EQ(cudaMalloc(&dseeds, seeds.size() * sizeof(int)), cudaSuccess);
    cudaMemcpy(dseeds, seeds.data(), seeds.size() * sizeof(int), cudaMemcpyHostToDevice);
    float* d = device_filled(n, 0.0f);
    zv::launch(zv::dbuff_rand_dpr32n_kf, blocks, threads, d, n, dseeds);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_TRUE(normal_fill_agrees(host_copy(d, n), reference_fill(seeds, n, zv::dpr32_randnf)));
    std::vector<int> after(seeds.size());
    cudaMemcpy(after.data(), dseeds, after.size() * sizeof(int), cudaMemcpyDeviceToHost);
    EXPECT_EQ(after, seeds) << "the kernel must not write the seed array";
    cudaFree(dseeds);
    cudaFree(d);
}

// The seed kernel the cuda backend's fills use makes the host's seeds: every count around its
// grid's 32768 threads and block of 256 (one seed a thread, several, a partial last stride), from
// seeds across each width's range, returning the last seed as the caller's new one.
template <typename Seed, typename Reference>
void expect_device_seeds_match(const std::vector<Seed>& starts, Reference reference) {
    const int counts[] = {1, 2, 255, 256, 257, 32767, 32768, 32769, 100003, 131072};
    Seed* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 131073 * sizeof(Seed)), cudaSuccess);
    for (const Seed start : starts)
        for (const int count : counts) {
            const std::vector<Seed> want = reference(start, count);
            const std::vector<Seed> sentinel(count + 1, Seed(-5));
            cudaMemcpy(d, sentinel.data(), sentinel.size() * sizeof(Seed), cudaMemcpyHostToDevice);
            EXPECT_EQ(zv::detail::device_seeds(start, d, count), want.back())
                << start << " " << count;
            std::vector<Seed> got(count + 1);
            cudaMemcpy(got.data(), d, got.size() * sizeof(Seed), cudaMemcpyDeviceToHost);
            EXPECT_EQ(got[count], Seed(-5)) << "wrote past count " << count;
            got.pop_back();
            EXPECT_EQ(got, want) << start << " " << count;
        }
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    cudaFree(d);
}

TEST_F(DbuffRand, DeviceSeedsAreTheHostsSeeds) {
    expect_device_seeds_match<int>({15, 0, -1, INT_MIN, INT_MAX, 536870911}, thread_seeds32);
    expect_device_seeds_match<long>(
        {15, 0, LONG_MIN, LONG_MAX, 4294967294L, 4294967295L, 123456789012L}, thread_seeds64);
}

} // namespace
