// Atomics from many GPU threads at once: blocks run in parallel on the CPU's cores, so a lost
// update or a torn compare-and-swap shows as a wrong final value or a repeated old value.
#include "zuvovev/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "device/atomics_kernels.hpp"

using zuvovev_tests::atomic_op;
using zuvovev_tests::run_atomic;

namespace {

// Enough threads and blocks that every CPU thread works on the one location at once.
constexpr int blocks = 64, threads = 256, n = blocks * threads;

template <typename T>
std::vector<T> operands(std::uint32_t seed, T lo, T hi) {
    std::mt19937_64 g(seed);
    // Unsigned arithmetic: the span of a signed range wraps correctly, a full 64-bit span is 0.
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
    std::vector<T> v(n);
    for (auto& x : v)
        x = static_cast<T>(static_cast<std::uint64_t>(lo) + (span == 0 ? g() : g() % span));
    return v;
}

// The value after every operand was applied in any order (the operation is commutative and
// associative), and the old values each thread saw, as a sequential run would give them up to
// order: a permutation check is made for the ops whose sequence of olds is determined.
template <typename T, typename F>
void expect_fold(atomic_op op, T initial, const std::vector<T>& v, F f, const char* what,
                 int grid = blocks) {
    SCOPED_TRACE(what);
    const auto out = run_atomic(op, initial, v, grid, static_cast<int>(v.size()) / grid);
    ASSERT_EQ(out.olds.size(), v.size());
    T expected = initial;
    for (T x : v)
        expected = f(expected, x);
    EXPECT_EQ(out.final, expected);
}

TEST(Atomics, CommutativeOperationsLoseNoUpdate) {
    const auto vi = operands<int>(1, -100000, 100000);
    expect_fold(atomic_op::add, 7, vi, std::plus<int>(), "atomicAdd int");
    // A block-scoped atomic is atomic among its block's threads only, so its test is one block
    // (a GPU gives no promise across blocks).
    const std::vector<int> one_block(vi.begin(), vi.begin() + 1024);
    expect_fold(atomic_op::add_block, 7, one_block, std::plus<int>(), "atomicAdd_block int", 1);
    expect_fold(atomic_op::add_system, 7, vi, std::plus<int>(), "atomicAdd_system int");
    expect_fold(atomic_op::sub, 7, vi, std::minus<int>(), "atomicSub int");
    expect_fold(
        atomic_op::min, 0, vi, [](int a, int b) { return std::min(a, b); }, "atomicMin int");
    expect_fold(
        atomic_op::max, 0, vi, [](int a, int b) { return std::max(a, b); }, "atomicMax int");
    expect_fold(atomic_op::and_, -1, vi, std::bit_and<int>(), "atomicAnd int");
    expect_fold(atomic_op::or_, 0, vi, std::bit_or<int>(), "atomicOr int");
    expect_fold(atomic_op::xor_, 0x5a5a, vi, std::bit_xor<int>(), "atomicXor int");

    const auto vu = operands<unsigned>(2, 0, 0xFFFFFFFFu);
    expect_fold(atomic_op::add, 3u, vu, std::plus<unsigned>(), "atomicAdd unsigned (wraps)");
    expect_fold(atomic_op::sub, 3u, vu, std::minus<unsigned>(), "atomicSub unsigned (wraps)");
    expect_fold(
        atomic_op::min, 0xFFFFFFFFu, vu, [](unsigned a, unsigned b) { return std::min(a, b); },
        "atomicMin unsigned");
    expect_fold(
        atomic_op::max, 0u, vu, [](unsigned a, unsigned b) { return std::max(a, b); },
        "atomicMax unsigned");
    expect_fold(atomic_op::xor_, 0u, vu, std::bit_xor<unsigned>(), "atomicXor unsigned");

    using ull = unsigned long long;
    const auto vl = operands<ull>(3, 0, ~0ULL);
    expect_fold(atomic_op::add, ull{1}, vl, std::plus<ull>(), "atomicAdd unsigned long long");
    expect_fold(atomic_op::add_system, ull{1}, vl, std::plus<ull>(), "atomicAdd_system ull");
    expect_fold(
        atomic_op::min, ~0ULL, vl, [](ull a, ull b) { return std::min(a, b); }, "atomicMin ull");
    expect_fold(
        atomic_op::max, ull{0}, vl, [](ull a, ull b) { return std::max(a, b); }, "atomicMax ull");
    expect_fold(atomic_op::and_, ~0ULL, vl, std::bit_and<ull>(), "atomicAnd ull");
    expect_fold(atomic_op::or_, ull{0}, vl, std::bit_or<ull>(), "atomicOr ull");
    expect_fold(atomic_op::xor_, ull{0}, vl, std::bit_xor<ull>(), "atomicXor ull");

    const auto vs = operands<long long>(4, -(1LL << 60), 1LL << 60);
    expect_fold(
        atomic_op::min, 0LL, vs, [](long long a, long long b) { return std::min(a, b); },
        "atomicMin long long");
    expect_fold(
        atomic_op::max, 0LL, vs, [](long long a, long long b) { return std::max(a, b); },
        "atomicMax long long");

    // Whole numbers (float) and dyadic fractions (double) whose sums are exact in any order.
    std::vector<float> vf(n);
    std::vector<double> vd(n);
    for (int i = 0; i < n; ++i) {
        vf[i] = static_cast<float>(i % 61 - 30);
        vd[i] = (i % 1001 - 500) * 0.125;
    }
    expect_fold(atomic_op::add, 0.5f, vf, std::plus<float>(), "atomicAdd float");
    const std::vector<float> one_block_f(vf.begin(), vf.begin() + 1024);
    expect_fold(atomic_op::add_block, 0.5f, one_block_f, std::plus<float>(),
                "atomicAdd_block float", 1);
    expect_fold(atomic_op::add, 0.25, vd, std::plus<double>(), "atomicAdd double");
    expect_fold(atomic_op::add_system, 0.25, vd, std::plus<double>(), "atomicAdd_system double");
}

// A GPU's float atomicAdd flushes subnormal operands and results to zero; the double one keeps
// them.
TEST(Atomics, FloatAddFlushesSubnormalsToZero) {
    const float tiny = 1e-40f; // subnormal
    EXPECT_EQ(run_atomic(atomic_op::add, 0.0f, std::vector<float>{tiny}, 1, 1).final, 0.0f);
    EXPECT_EQ(run_atomic(atomic_op::add, tiny, std::vector<float>{1.0f}, 1, 1).final, 1.0f);
    const auto cancel = run_atomic(atomic_op::add, 1.5e-38f, std::vector<float>{-1.4e-38f}, 1, 1);
    EXPECT_EQ(cancel.final, 0.0f) << "a subnormal sum is stored as zero";
    EXPECT_EQ(run_atomic(atomic_op::add, 0.0, std::vector<double>{1e-310}, 1, 1).final, 1e-310);
}

// Each old value a fetch-and-add returns is the sum of a distinct prefix: with operands 1 every
// old value 0..n-1 appears exactly once.
TEST(Atomics, OldValuesAreDistinctUnderContention) {
    struct Case {
        atomic_op op;
        const char* what;
    };
    for (const Case c :
         {Case{atomic_op::add, "atomicAdd"}, Case{atomic_op::cas_increment, "atomicCAS loop"},
          Case{atomic_op::cas_system_increment, "atomicCAS_system loop"}}) {
        SCOPED_TRACE(c.what);
        const auto out = run_atomic(c.op, 0u, std::vector<unsigned>(n, 1u), blocks, threads);
        ASSERT_EQ(out.olds.size(), std::size_t{n});
        EXPECT_EQ(out.final, unsigned{n});
        auto olds = out.olds;
        std::sort(olds.begin(), olds.end());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(olds[i], unsigned(i));
    }
    const auto out = run_atomic(atomic_op::cas_increment, 5ULL,
                                std::vector<unsigned long long>(n, 0), blocks, threads);
    EXPECT_EQ(out.final, 5ULL + n);
}

// An exchange hands every value on exactly once: the old values and the final value together
// are the initial value and all operands.
TEST(Atomics, ExchangeHandsEveryValueOnOnce) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = i + 1;
    const auto out = run_atomic(atomic_op::exch, 0, v, blocks, threads);
    ASSERT_EQ(out.olds.size(), v.size());
    auto seen = out.olds;
    seen.push_back(out.final);
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i <= n; ++i)
        ASSERT_EQ(seen[i], i);

    std::vector<float> vf(n);
    for (int i = 0; i < n; ++i)
        vf[i] = static_cast<float>(i) + 0.5f;
    const auto outf = run_atomic(atomic_op::exch, -1.0f, vf, blocks, threads);
    ASSERT_EQ(outf.olds.size(), vf.size());
    auto seenf = outf.olds;
    seenf.push_back(outf.final);
    std::sort(seenf.begin(), seenf.end());
    EXPECT_EQ(seenf[0], -1.0f);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(seenf[i + 1], static_cast<float>(i) + 0.5f);
}

// atomicInc(p, m) counts 0, 1, ..., m, 0, ...; atomicDec(p, m) counts down and restarts at m
// from 0 or from any value above m.
TEST(Atomics, IncrementAndDecrementWrapAsCudaSpecifies) {
    struct Case {
        atomic_op op;
        unsigned initial, bound, want_final;
    };
    const Case singles[] = {
        {atomic_op::inc, 0, 5, 1},
        {atomic_op::inc, 4, 5, 5},
        {atomic_op::inc, 5, 5, 0},
        {atomic_op::inc, 9, 5, 0},
        {atomic_op::inc, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {atomic_op::inc, 7, 0, 0},
        {atomic_op::dec, 3, 5, 2},
        {atomic_op::dec, 0, 5, 5},
        {atomic_op::dec, 5, 5, 4},
        {atomic_op::dec, 6, 5, 5},
        {atomic_op::dec, 10, 5, 5}, // above the bound: restarts at it, not at 10 - 1
        {atomic_op::dec, 0, 0, 0},
        {atomic_op::dec, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu},
    };
    for (const Case& c : singles) {
        const auto out = run_atomic(c.op, c.initial, std::vector<unsigned>{c.bound}, 1, 1);
        ASSERT_EQ(out.olds.size(), 1u);
        EXPECT_EQ(out.olds[0], c.initial) << c.initial << " bound " << c.bound;
        EXPECT_EQ(out.final, c.want_final) << c.initial << " bound " << c.bound;
    }
    // Contended: n increments modulo 1000 from 0, and n decrements from 0 with bound 999.
    const auto inc =
        run_atomic(atomic_op::inc, 0u, std::vector<unsigned>(n, 999u), blocks, threads);
    EXPECT_EQ(inc.final, unsigned(n % 1000));
    std::map<unsigned, int> counts;
    for (unsigned o : inc.olds)
        ++counts[o];
    EXPECT_EQ(counts.size(), 1000u);
    for (const auto& [value, count] : counts)
        EXPECT_EQ(count, n / 1000 + (value < unsigned(n % 1000) ? 1 : 0)) << value;
    const auto dec =
        run_atomic(atomic_op::dec, 0u, std::vector<unsigned>(n, 999u), blocks, threads);
    EXPECT_EQ(dec.final, unsigned((1000 - n % 1000) % 1000));
}

// The 16-bit compare-and-swap changes its own half of a word and never the other half.
TEST(Atomics, SixteenBitCompareAndSwapLeavesItsNeighbourAlone) {
    const int per = 100; // 64 x 100 = 6400 increments, below 2^16
    for (int half : {0, 1}) {
        const auto h = zuvovev_tests::run_cas16_increment(0xAAAA, 0x1234, half, 64, per);
        ASSERT_EQ(h.size(), 2u);
        EXPECT_EQ(h[half], static_cast<unsigned short>((half == 0 ? 0xAAAA : 0x1234) + 64 * per));
        EXPECT_EQ(h[1 - half], half == 0 ? 0x1234 : 0xAAAA);
    }
    // Wrapping past 0xFFFF stays inside the half.
    const auto w = zuvovev_tests::run_cas16_increment(0xFFF0, 0x0000, 0, 1, 32);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], 0x0010);
    EXPECT_EQ(w[1], 0x0000);
}

// Writes before a fence are seen by whichever thread observes a later atomic.
TEST(Atomics, FencedWritesAreSeenByTheLastArrival) {
    EXPECT_EQ(zuvovev_tests::run_fence_publication(32, 128), 0);
}

} // namespace
