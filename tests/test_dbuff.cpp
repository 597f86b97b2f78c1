// Buffer fill, sum and min/max: the guard, the launch shapes (through the order of additions and
// the NaN rule), every element type, refused launches, the range check before any launch, and
// injected allocation failures.
#include "zuvovev/vorcuarray_dops.hpp"
#if !ZUVOVEV_BACKEND_CUDA
#include "zuvovev/hostgpu.hpp"
#endif

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/mman.h>

#include "support/device_test.hpp"

namespace zv = zuvovev;

namespace {

using zuvovev_tests::stdout_of;

std::string message(const char* op, cudaError_t e) {
    return std::string("vorcu::") + op + " error: " + cudaGetErrorString(e) + "\n";
}

std::uint32_t bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

template <typename T>
T* device_copy(const std::vector<T>& v) {
    T* d = nullptr;
    EXPECT_EQ(cudaMalloc(&d, v.size() * sizeof(T)), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(d, v.data(), v.size() * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
    return d;
}

template <typename T>
std::vector<T> host_copy(const T* d, std::size_t n) {
    std::vector<T> v(n);
    EXPECT_EQ(cudaMemcpy(v.data(), d, n * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
    return v;
}

// Values of many magnitudes and both signs, so that a different order of additions almost surely
// gives a different float sum.
std::vector<float> mixed_values(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 20);
    std::vector<float> v(n);
    for (float& x : v)
        x = std::ldexp(mantissa(gen), exponent(gen));
    return v;
}

template <typename T>
bool same_bits(T a, T b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Values that make the order of operations visible: floating-point values of many magnitudes,
// integers spread over the whole range so that sums wrap many times.
template <typename T>
std::vector<T> values(int n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::vector<T> v(static_cast<std::size_t>(n));
    if constexpr (std::is_floating_point_v<T>) {
        std::uniform_real_distribution<T> mantissa(-1, 1);
        std::uniform_int_distribution<int> exponent(-30, 30);
        for (T& x : v)
            x = std::ldexp(mantissa(gen), exponent(gen));
    } else {
        std::uniform_int_distribution<T> any(std::numeric_limits<T>::min(),
                                             std::numeric_limits<T>::max());
        for (T& x : v)
            x = any(gen);
    }
    return v;
}

int isqrt(int q) {
    int r = 0;
    while (1LL * (r + 1) * (r + 1) <= q)
        ++r;
    return r;
}

// Thread counts the reductions must use: one thread for small n, else `blocks` blocks of
// floor(sqrt(n / blocks)) threads, between 1 and 512.
int reduction_threads(int n, int blocks, int small) {
    if (n <= small) return 1;
    int b = isqrt(n / blocks);
    b = b > 512 ? 512 : (b < 1 ? 1 : b);
    return blocks * b;
}

// Addition as the reference does it: floating point as is, integers modulo 2^bits.
template <typename T>
T add(T a, T b) {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
    } else {
        return a + b;
    }
}

// Strided per-thread sums, then the partials in slot order, all in T.
template <typename T>
T reference_sum(const std::vector<T>& v, int total) {
    const long long n = static_cast<long long>(v.size());
    T result = T(0);
    for (int t = 0; t < total; ++t) {
        T s = T(0);
        for (long long i = t; i < n; i += total)
            s = add(s, v[i]);
        result = add(result, s);
    }
    return result;
}

// Per-thread running min/max with strict comparisons from the thread's first element, then the
// partials from slot 0 with the same rule.
template <typename T>
void reference_minmax(const std::vector<T>& v, int total, T& lo, T& hi) {
    const long long n = static_cast<long long>(v.size());
    for (int t = 0; t < total && t < n; ++t) {
        T mx = v[t], mn = v[t];
        for (long long i = t + total; i < n; i += total) {
            if (v[i] > mx) mx = v[i];
            if (v[i] < mn) mn = v[i];
        }
        if (t == 0 || mx > hi) hi = mx;
        if (t == 0 || mn < lo) lo = mn;
    }
}

class Dbuff : public zuvovev_tests::leak_checked {};

#if !ZUVOVEV_BACKEND_CUDA // uses the stand-in's controls
// With a pending error and an armed allocation failure, a call that makes no runtime call leaves
// both in place.
TEST_F(Dbuff, NullBufferOrEmptyCountMakesNoRuntimeCall) {
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 16 * sizeof(float)), cudaSuccess);
    struct Case {
        float* buffer;
        int n;
    };
    const Case cases[] = {{nullptr, 10}, {nullptr, 0}, {d, 0}, {d, -3}, {d, -2147483647 - 1}};
    for (const Case& c : cases) {
        ASSERT_NE(cudaSetDevice(7), cudaSuccess); // leaves an invalid-device error pending
        zv::hostgpu::fail_allocation_after(0);
        float sum = -1.0f, lo = -1.0f, hi = -1.0f, hi_only = -1.0f;
        const std::string out = stdout_of([&] {
            zv::dbuff_setall(c.buffer, c.n, 5.0f, 1, 1);
            sum = zv::dbuff_sum(c.buffer, c.n);
            zv::dbuff_minmax(c.buffer, c.n, &lo, &hi);
            zv::dbuff_minmax(c.buffer, c.n, static_cast<float*>(nullptr), &hi_only);
            zv::dbuff_minmax(c.buffer, c.n, static_cast<float*>(nullptr),
                             static_cast<float*>(nullptr));
        });
        EXPECT_EQ(out, "") << "n=" << c.n;
        EXPECT_EQ(sum, 0.0f);
        EXPECT_EQ(lo, 0.0f);
        EXPECT_EQ(hi, 0.0f);
        EXPECT_EQ(hi_only, 0.0f);
        EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice) << "the pending error was fetched";
        float* probe = nullptr;
        EXPECT_EQ(cudaMalloc(&probe, 4), cudaErrorMemoryAllocation) << "an allocation was made";
        EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    }
    cudaFree(d);
}
#endif

TEST_F(Dbuff, SetallCoversTheBufferForAnyShape) {
    struct Case {
        int n, blocks, threads;
    };
    const Case cases[] = {{1, 1, 1},         {1000, 1, 1},      {1000, 3, 7},
                          {100003, 10, 313}, {70000, 256, 512}, {5, 1, 1024}};
    for (const Case& c : cases) {
        std::vector<float> v(c.n + 1, -1.0f);
        float* d = device_copy(v);
        const std::string out =
            stdout_of([&] { zv::dbuff_setall(d, c.n, 3.5f, c.blocks, c.threads); });
        EXPECT_EQ(out, "");
        const auto r = host_copy(d, c.n + 1);
        for (int i = 0; i < c.n; ++i)
            ASSERT_EQ(r[i], 3.5f) << "element " << i << " of " << c.n;
        EXPECT_EQ(r[c.n], -1.0f) << "wrote past n";
        cudaFree(d);
    }
}

TEST_F(Dbuff, SetallReportsARefusedShapeOnceAndWritesNothing) {
    const int shapes[][2] = {{0, 512}, {256, 0}, {1, 1025}, {-1, 4}, {4, -1}};
    std::vector<float> v(100, 1.0f);
    float* d = device_copy(v);
    for (const auto& s : shapes) {
        const std::string out = stdout_of([&] { zv::dbuff_setall(d, 100, 9.0f, s[0], s[1]); });
        EXPECT_EQ(out, message("dbuff_setall", cudaErrorInvalidConfiguration))
            << s[0] << " x " << s[1];
        EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "reported, so no longer pending";
        for (float x : host_copy(d, 100))
            ASSERT_EQ(x, 1.0f);
    }
    cudaFree(d);
}

// Host memory, freed device memory and an address inside no allocation are refused by the device
// and reported by each operation's message; host memory is not written.
TEST_F(Dbuff, ForeignBufferIsReportedNotWritten) {
    std::vector<float> host(300, 4.0f);
    float* freed = nullptr;
    ASSERT_EQ(cudaMalloc(&freed, 300 * sizeof(float)), cudaSuccess);
    cudaFree(freed);
    for (float* p : {host.data(), freed}) {
        const std::string setall = stdout_of([&] { zv::dbuff_setall(p, 300, 0.0f, 2, 64); });
        EXPECT_EQ(setall, message("dbuff_setall", cudaErrorIllegalAddress));
        const std::string sum = stdout_of([&] { zv::dbuff_sum(p, 300); });
        EXPECT_EQ(sum, message("dbuff_sum", cudaErrorIllegalAddress));
        float lo = 0, hi = 0;
        const std::string mm = stdout_of([&] { zv::dbuff_minmax(p, 300, &lo, &hi); });
        EXPECT_EQ(mm, message("dbuff_minmax", cudaErrorIllegalAddress));
    }
    for (float x : host)
        ASSERT_EQ(x, 4.0f);
}

// The partial sums' shape fixes the order of additions: the result must equal, bit for bit, a
// strided sum over exactly that many threads, at and around each point where the shape changes.
TEST_F(Dbuff, SumAddsInTheOrderOfItsLaunchShape) {
    const int sizes[] = {1,   2,   100,  101,     109,     110,     159,
                         160, 999, 1000, 2621439, 2621440, 2621441, 3000017};
    for (int n : sizes) {
        const auto v = mixed_values(n, static_cast<unsigned>(n));
        float* d = device_copy(v);
        const int total = reduction_threads(n, 10, 100);
        const float expected = reference_sum(v, total);
        float first = 0, second = 0;
        const std::string out = stdout_of([&] {
            first = zv::dbuff_sum(d, n);
            second = zv::dbuff_sum(d, n);
        });
        EXPECT_EQ(out, "");
        EXPECT_EQ(bits(first), bits(expected)) << "n=" << n << " threads " << total;
        EXPECT_EQ(bits(second), bits(first)) << "n=" << n;
        if (n == 3000017) {
            // The data must tell shapes apart, or the comparison above proves nothing.
            EXPECT_NE(bits(reference_sum(v, total - 10)), bits(expected));
            EXPECT_NE(bits(reference_sum(v, total / 2)), bits(expected));
        }
        cudaFree(d);
    }
}

TEST_F(Dbuff, SumOfOnesAroundTheSmallInputLimit) {
    for (int n : {1, 99, 100, 101, 102, 5000}) {
        float* d = device_copy(std::vector<float>(n, 1.0f));
        EXPECT_EQ(zv::dbuff_sum(d, n), static_cast<float>(n));
        cudaFree(d);
    }
}

// The kernel run thread by thread (as a GPU runs it) and the wrapper's launch give the same
// partial sums.
TEST_F(Dbuff, SumKernelPerThreadMatchesTheWrapper) {
    const int n = 250007, total = reduction_threads(n, 10, 100);
    const auto v = mixed_values(n, 11);
    float* d = device_copy(v);
    float* partial = nullptr;
    ASSERT_EQ(cudaMalloc(&partial, total * sizeof(float)), cudaSuccess);
    zv::launch(zv::dbuff_sum_kf<float>, 10, total / 10, d, n, partial);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const auto p = host_copy(partial, total);
    float combined = 0.0f;
    for (float x : p)
        combined += x;
    EXPECT_EQ(bits(combined), bits(zv::dbuff_sum(d, n)));
    cudaFree(partial);
    cudaFree(d);
}

TEST_F(Dbuff, MinmaxSmallCases) {
    const float nan = std::nanf("");
    struct Case {
        std::vector<float> v;
        float lo, hi;
    };
    const Case cases[] = {
        {{3.0f, -1.0f, 7.0f}, -1.0f, 7.0f},
        {{5.0f}, 5.0f, 5.0f},
        {{2.0f, nan, -4.0f, 9.0f}, -4.0f, 9.0f}, // one thread: a later NaN is skipped
        {{-0.0f, 0.0f}, -0.0f, -0.0f},           // strict: equal values do not replace
    };
    for (const Case& c : cases) {
        float* d = device_copy(c.v);
        float lo = 1e9f, hi = -1e9f;
        zv::dbuff_minmax(d, static_cast<int>(c.v.size()), &lo, &hi);
        EXPECT_EQ(bits(lo), bits(c.lo));
        EXPECT_EQ(bits(hi), bits(c.hi));
        cudaFree(d);
    }
    // NaN at element 0 (thread 0's first element) sticks, for every shape.
    for (int n : {3, 26, 100000}) {
        auto v = mixed_values(n, 3);
        v[0] = nan;
        float* d = device_copy(v);
        float lo = 0, hi = 0;
        zv::dbuff_minmax(d, n, &lo, &hi);
        EXPECT_TRUE(std::isnan(lo) && std::isnan(hi)) << n;
        cudaFree(d);
    }
    // Either output may be null.
    float* d = device_copy(std::vector<float>{3.0f, -1.0f, 7.0f});
    float hi = 0, lo = 0;
    zv::dbuff_minmax(d, 3, static_cast<float*>(nullptr), &hi);
    zv::dbuff_minmax(d, 3, &lo, static_cast<float*>(nullptr));
    EXPECT_EQ(hi, 7.0f);
    EXPECT_EQ(lo, -1.0f);
    cudaFree(d);
}

// A NaN at index k below the thread count makes thread k's partials NaN, which the host's strict
// comparisons skip: thread k's later elements drop out. Placing the extremes on thread k's and
// thread 0's second elements pins the thread count exactly.
TEST_F(Dbuff, MinmaxNanHidesItsThreadAtEachShape) {
    const int sizes[] = {25, 26, 49, 50, 2500, 65000, 6553599, 6553600, 6553601};
    for (int n : sizes) {
        auto v = mixed_values(n, static_cast<unsigned>(n) + 1);
        const int total = reduction_threads(n, 25, 25);
        const int k = total - 1;
        if (k > 0) v[k] = std::nanf("");
        if (k > 0 && k + total < n) v[k + total] = 1e9f; // hidden behind the NaN
        if (total < n) v[total] = -1e9f;                 // thread 0's second element
        float lo_ref = 0, hi_ref = 0;
        reference_minmax(v, total, lo_ref, hi_ref);
        float* d = device_copy(v);
        float lo = 0, hi = 0;
        zv::dbuff_minmax(d, n, &lo, &hi);
        EXPECT_EQ(bits(lo), bits(lo_ref)) << "n=" << n << " threads " << total;
        EXPECT_EQ(bits(hi), bits(hi_ref)) << "n=" << n << " threads " << total;
        if (k > 0 && k + total < n) {
            EXPECT_LT(hi, 1e9f) << n;
        }
        if (total < n) {
            EXPECT_EQ(lo, -1e9f) << n;
        }
        cudaFree(d);
    }
}

TEST_F(Dbuff, MinmaxKernelSkipsThreadsWithoutElements) {
    const int n = 5;
    float* d = device_copy(std::vector<float>{1, 2, 3, 4, 5});
    float* mx = device_copy(std::vector<float>(8, -7.0f));
    float* mn = device_copy(std::vector<float>(8, -7.0f));
    zv::launch(zv::dbuff_minmax_kf<float>, 2, 4, d, n, mx, mn);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(host_copy(mx, 8), (std::vector<float>{1, 2, 3, 4, 5, -7, -7, -7}));
    EXPECT_EQ(host_copy(mn, 8), (std::vector<float>{1, 2, 3, 4, 5, -7, -7, -7}));
    cudaFree(mx);
    cudaFree(mn);
    cudaFree(d);
}

#if !ZUVOVEV_BACKEND_CUDA // uses the stand-in's controls
// Every device allocation of the reductions failing in turn: the operation's message, a neutral
// result, no crash, nothing left allocated.
TEST_F(Dbuff, FailedScratchIsReportedAndReleased) {
    const int n = 100000;
    const auto v = mixed_values(n, 9);
    float* d = device_copy(v);
    const std::size_t live = zv::hostgpu::live_allocations();
    {
        zv::hostgpu::fail_allocation_after(0);
        float sum = -1;
        const std::string out = stdout_of([&] { sum = zv::dbuff_sum(d, n); });
        EXPECT_EQ(out, message("dbuff_sum", cudaErrorMemoryAllocation));
        EXPECT_EQ(sum, 0.0f);
        EXPECT_EQ(zv::hostgpu::live_allocations(), live);
    }
    for (int k = 0; k < 2; ++k) {
        zv::hostgpu::fail_allocation_after(k);
        float lo = -1, hi = -1;
        const std::string out = stdout_of([&] { zv::dbuff_minmax(d, n, &lo, &hi); });
        EXPECT_EQ(out, message("dbuff_minmax", cudaErrorMemoryAllocation)) << "allocation " << k;
        EXPECT_EQ(lo, 0.0f);
        EXPECT_EQ(hi, 0.0f);
        EXPECT_EQ(zv::hostgpu::live_allocations(), live);
    }
    // Disarmed, both work again.
    zv::hostgpu::fail_allocation_after(-1);
    EXPECT_EQ(bits(zv::dbuff_sum(d, n)), bits(reference_sum(v, reduction_threads(n, 10, 100))));
    cudaFree(d);
}

// The largest count: with 32-bit indices the last stride step of the threads near the end would
// overflow. The buffer is 8 GiB of untouched memory, which reads as zeros without being backed
// (huge zero pages where the kernel has them), so this costs address space, not memory.
TEST_F(Dbuff, SumAtTheLargestCount) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an 8 GiB buffer under a sanitizer's shadow memory";
#else
    const int n = 2147483647;
    float* d = nullptr;
    // 8 GiB is affordable only untouched: the sum reads the zero pages the OS maps for a fresh
    // allocation, so the checking mode's fill (which would commit all of it) stays off here.
    const bool checking = zuvovev::hostgpu::checking();
    zuvovev::hostgpu::set_checking(false);
    const cudaError_t allocated = cudaMalloc(&d, static_cast<std::size_t>(n) * sizeof(float));
    zuvovev::hostgpu::set_checking(checking);
    if (allocated != cudaSuccess) {
        cudaGetLastError();
        GTEST_SKIP() << "no 8 GiB of address space";
    }
    const std::uintptr_t huge = std::uintptr_t(1) << 21;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(d) + huge - 1) & ~(huge - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(d + n)) & ~(huge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    const float planted[3] = {2.0f, 3.0f, 4.0f};
    cudaMemcpy(d, &planted[0], sizeof(float), cudaMemcpyHostToDevice);
    cudaMemcpy(d + (n - 2), &planted[1], 2 * sizeof(float), cudaMemcpyHostToDevice);
    float sum = 0;
    const std::string out = stdout_of([&] { sum = zv::dbuff_sum(d, n); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(sum, 9.0f);
    cudaFree(d);
#endif
}
#endif

// A pending error from before the call is reported by the operation (the runtime's last error is
// all it can see), but the result is still computed and delivered.
TEST_F(Dbuff, EarlierPendingErrorIsReportedOnceResultStillDelivered) {
    float* d = device_copy(std::vector<float>(1000, 0.5f));
    ASSERT_NE(cudaSetDevice(3), cudaSuccess);
    float sum = 0;
    const std::string out = stdout_of([&] { sum = zv::dbuff_sum(d, 1000); });
    EXPECT_EQ(out, message("dbuff_sum", cudaErrorInvalidDevice));
    EXPECT_EQ(sum, 500.0f);
    cudaFree(d);
}

// Sizes on both sides of each shape change of the two reductions.
const int sizes[] = {1, 25, 26, 100, 101, 1000, 65537, 2621441};

template <typename T>
void check_type(const char* name) {
    for (int n : sizes) {
        const auto v = values<T>(n, static_cast<unsigned>(n) * 7 + sizeof(T));
        T* d = device_copy(v);
        const int sum_threads = reduction_threads(n, 10, 100);
        const int minmax_threads = reduction_threads(n, 25, 25);
        T sum = T(1), lo = T(1), hi = T(1);
        const std::string out = stdout_of([&] {
            sum = zv::dbuff_sum(d, n);
            zv::dbuff_minmax(d, n, &lo, &hi);
        });
        EXPECT_EQ(out, "") << name << " n=" << n;
        EXPECT_TRUE(same_bits(sum, reference_sum(v, sum_threads))) << name << " n=" << n;
        T rlo = T(0), rhi = T(0);
        reference_minmax(v, minmax_threads, rlo, rhi);
        EXPECT_TRUE(same_bits(lo, rlo)) << name << " n=" << n;
        EXPECT_TRUE(same_bits(hi, rhi)) << name << " n=" << n;
        if (n == 2621441) {
            // The data must tell the orders apart, or the comparison proves nothing; integer sums
            // wrap and are exact, so there only the floating-point ones can show it.
            if constexpr (std::is_floating_point_v<T>) {
                EXPECT_FALSE(same_bits(sum, reference_sum(v, sum_threads - 10))) << name;
            }
        }
        const T fill = static_cast<T>(std::is_signed_v<T> ? -3 : 3);
        zv::dbuff_setall(d, n - 1, fill, 7, 96);
        const auto after = host_copy(d, static_cast<std::size_t>(n));
        for (int i = 0; i + 1 < n; ++i)
            ASSERT_TRUE(same_bits(after[i], fill)) << name << " element " << i;
        EXPECT_TRUE(same_bits(after[n - 1], v[n - 1])) << name << " wrote past n - 1";
        cudaFree(d);
    }
}

TEST_F(Dbuff, EveryElementTypeFollowsTheFixedOrder) {
    check_type<float>("float");
    check_type<double>("double");
    check_type<int>("int");
    check_type<unsigned>("unsigned");
    check_type<long long>("long long");
    check_type<unsigned long long>("unsigned long long");
}

// Signed sums wrap as two's complement: no undefined behaviour (UBSan would stop here), the same
// residue as the unsigned sum.
TEST_F(Dbuff, SignedSumsWrapAround) {
    const std::vector<int> ints(300, INT_MAX);
    int* di = device_copy(ints);
    EXPECT_EQ(zv::dbuff_sum(di, 300), static_cast<int>(300u * static_cast<unsigned>(INT_MAX)));
    cudaFree(di);
    const std::vector<long long> longs = {LLONG_MAX, 1, LLONG_MAX, 2};
    long long* dl = device_copy(longs);
    EXPECT_EQ(zv::dbuff_sum(dl, 4), LLONG_MIN + LLONG_MAX + 2);
    cudaFree(dl);
    const std::vector<unsigned> us(1000, 0x80000001u);
    unsigned* du = device_copy(us);
    EXPECT_EQ(zv::dbuff_sum(du, 1000), 1000u * 0x80000001u);
    cudaFree(du);
}

// ---- range check --------------------------------------------------------------------------

enum class op { setall, sum, minmax, rand32, rand32n, rand64 };
const op all_ops[] = {op::setall, op::sum, op::minmax, op::rand32, op::rand32n, op::rand64};

const char* name_of(op o) {
    switch (o) {
    case op::setall:
        return "dbuff_setall";
    case op::sum:
        return "dbuff_sum";
    case op::minmax:
        return "dbuff_minmax";
    case op::rand64:
        return "dbuff_rand_dpr64";
    default:
        return "dbuff_rand_dpr32"; // both 32-bit fills print this name
    }
}

struct outcome {
    float sum = -1, lo = -1, hi = -1;
    int seed32 = 15;
    long seed64 = 15;
};

outcome call(op o, float* d, int n) {
    outcome r;
    switch (o) {
    case op::setall:
        zv::dbuff_setall(d, n, 8.0f, 3, 32);
        break;
    case op::sum:
        r.sum = zv::dbuff_sum(d, n);
        break;
    case op::minmax:
        zv::dbuff_minmax(d, n, &r.lo, &r.hi);
        break;
    case op::rand32:
        zv::dbuff_rand_dpr32(d, n, &r.seed32, 3, 32);
        break;
    case op::rand32n:
        zv::dbuff_rand_dpr32n(d, n, &r.seed32, 3, 32);
        break;
    case op::rand64:
        zv::dbuff_rand_dpr64(d, n, &r.seed64, 3, 32);
        break;
    }
    return r;
}

#if !ZUVOVEV_BACKEND_CUDA // uses the stand-in's controls
// A range that leaves its allocation, one that starts in none, another GPU's memory: the
// operation's message with the illegal-address text, nothing written (also not inside the
// allocation), nothing allocated, the neutral result, the seed advanced as a launch would
// leave it, and no error left pending.
TEST_F(Dbuff, RangeOutsideTheCurrentGpuIsRefusedBeforeAnyLaunch) {
    zv::hostgpu::set_device_count(2);
    const int size = 60;
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, size * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    float* other = nullptr;
    ASSERT_EQ(cudaMalloc(&other, 1000 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    std::vector<float> host(1000, 4.0f);
    struct Case {
        const char* what;
        float* buffer;
        int n;
    };
    const Case cases[] = {
        {"one element past the end", d, size + 1},    {"four elements past the end", d, size + 4},
        {"65536 elements on 60", d, 65536},           {"INT_MAX elements on 60", d, INT_MAX},
        {"from the middle past the end", d + 30, 31}, {"one past the end", d + size, 1},
        {"host memory", host.data(), 1000},           {"another GPU's memory", other, 1000},
    };
    const std::vector<float> marks(size, -2.0f);
    for (op o : all_ops)
        for (const Case& c : cases) {
            ASSERT_EQ(cudaMemcpy(d, marks.data(), size * sizeof(float), cudaMemcpyHostToDevice),
                      cudaSuccess);
            const std::size_t live = zv::hostgpu::live_allocations();
            outcome r;
            const std::string out = stdout_of([&] { r = call(o, c.buffer, c.n); });
            EXPECT_EQ(out, message(name_of(o), cudaErrorIllegalAddress))
                << name_of(o) << ": " << c.what;
            EXPECT_EQ(cudaGetLastError(), cudaSuccess) << name_of(o) << ": " << c.what;
            EXPECT_EQ(zv::hostgpu::live_allocations(), live);
            EXPECT_EQ(host_copy(d, size), marks) << name_of(o) << ": " << c.what;
            for (float x : host)
                ASSERT_EQ(x, 4.0f) << name_of(o) << ": " << c.what;
            if (o == op::sum) {
                EXPECT_EQ(r.sum, 0.0f);
            }
            if (o == op::minmax) {
                EXPECT_EQ(r.lo, 0.0f);
                EXPECT_EQ(r.hi, 0.0f);
            }
            // The seed advances as a call that launches advances it, so a retry draws new
            // streams.
            outcome launched;
            stdout_of([&] { launched = call(o, d, size); });
            EXPECT_EQ(r.seed32, launched.seed32) << name_of(o) << ": " << c.what;
            EXPECT_EQ(r.seed64, launched.seed64) << name_of(o) << ": " << c.what;
            if (o == op::rand32 || o == op::rand32n) {
                EXPECT_NE(r.seed32, 15) << c.what;
            }
            if (o == op::rand64) {
                EXPECT_NE(r.seed64, 15) << c.what;
            }
        }
    // The whole allocation, and its tail, are accepted.
    for (op o : all_ops) {
        const std::string whole = stdout_of([&] { call(o, d, size); });
        EXPECT_EQ(whole, "") << name_of(o);
        const std::string tail = stdout_of([&] { call(o, d + size - 1, 1); });
        EXPECT_EQ(tail, "") << name_of(o);
    }
    cudaFree(d);
    cudaFree(other);
}
#endif

} // namespace
