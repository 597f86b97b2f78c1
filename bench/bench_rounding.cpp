// The directed-rounding intrinsics (__fadd_rd, __dmul_ru, ...) on the host backend against the
// plain operation over the same operands, and against the operation with the FPU's rounding mode
// switched around it (what they cost before they used error-free transformations). Each runs a
// chain of 4096 independent operations per iteration, so the figures are throughput per
// operation; bench/compare pairs `directed` with `plain` by name.
#include "zuvovev/runtime.hpp"

#include <benchmark/benchmark.h>

#include <cfenv>
#include <random>
#include <type_traits>
#include <vector>

namespace {

// Operand vectors, result vectors, loop bounds and item counts all take this one length, so the
// unchecked indexing below stays in range as long as they change together.
constexpr int n = 4096;

// The generator is seeded explicitly, so the same seed and type give the same operands in each
// run, and the plain, directed and switched variants of an operation work on identical data.
template <typename T>
std::vector<T> operands(unsigned seed) {
    std::mt19937_64 g(seed);
    // Positive operands of similar size keep the arithmetic ordinary: no divisor is zero, and
    // quotients stay between about 0.5 / 4 = 0.125 and 4 / 0.5 = 8, far from overflow and
    // subnormals.
    std::uniform_real_distribution<T> d(T(0.5), T(4));
    std::vector<T> v(n);
    for (T& x : v)
        x = d(g);
    return v;
}

// The operation arrives as its own lambda type rather than a function pointer, so the compiler can
// inline it into the timed loop.
template <typename T, typename Op>
void run(benchmark::State& state, Op op) {
    const auto a = operands<T>(1), b = operands<T>(2);
    std::vector<T> out(n);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            out[i] = op(a[i], b[i]);
        // Letting the pointer escape and then clobbering memory makes the stores count as
        // observed; without the pair, the compiler could drop the loop, since nothing reads the
        // results.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

namespace d = zuvovev::hostgpu::detail;

// The expression is pasted into a lambda whose parameters are x and y, so it must use those names.
// Only the switched variant receives the mode, and nothing checks that it matches the direction
// built into the intrinsic: rd goes with FE_DOWNWARD, ru with FE_UPWARD, rz with FE_TOWARDZERO.
#define ZV_ROUNDING_BENCH(name, T, plain_expr, directed_fn, op_struct, mode)                       \
    void BM_plain_##name(benchmark::State& s) {                                                    \
        run<T>(s, [](T x, T y) { return plain_expr; });                                            \
    }                                                                                              \
    void BM_directed_##name(benchmark::State& s) {                                                 \
        run<T>(s, [](T x, T y) { return directed_fn(x, y); });                                     \
    }                                                                                              \
    void BM_switched_##name(benchmark::State& s) {                                                 \
        run<T>(s, [](T x, T y) { return d::rounded_call<T>(mode, d::op_struct{}, x, y); });        \
    }                                                                                              \
    BENCHMARK(BM_plain_##name);                                                                    \
    BENCHMARK(BM_directed_##name);                                                                 \
    BENCHMARK(BM_switched_##name);

ZV_ROUNDING_BENCH(fadd_rd, float, x + y, __fadd_rd, add_op, FE_DOWNWARD)
ZV_ROUNDING_BENCH(fmul_ru, float, x* y, __fmul_ru, mul_op, FE_UPWARD)
ZV_ROUNDING_BENCH(fdiv_rz, float, x / y, __fdiv_rz, div_op, FE_TOWARDZERO)
ZV_ROUNDING_BENCH(dadd_ru, double, x + y, __dadd_ru, add_op, FE_UPWARD)
ZV_ROUNDING_BENCH(dmul_rd, double, x* y, __dmul_rd, mul_op, FE_DOWNWARD)
ZV_ROUNDING_BENCH(ddiv_ru, double, x / y, __ddiv_ru, div_op, FE_UPWARD)
#undef ZV_ROUNDING_BENCH

// Conversions, one operand each (the second stream is unused).
template <typename From, typename To, typename Op>
void run_convert(benchmark::State& state, Op op) {
    const auto a = operands<double>(3);
    std::vector<From> in(n);
    // Integer sources are scaled up so that converting them has something to round: 0.5 becomes
    // 166,666,666,666, in a range where neighbouring floats are 16,384 apart. The largest, about
    // 1.33e12, still fits a long long. Floating sources are only divided by 3.
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<From>(a[i] * (std::is_integral<From>::value ? 1e12 : 1.0) / 3);
    std::vector<To> out(n);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            out[i] = op(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Here the mode must agree with the suffix of the conversion intrinsic, and the switched variant
// selects its operation by the target type alone.
#define ZV_CONVERT_BENCH(name, From, To, directed_fn, mode)                                        \
    void BM_plain_##name(benchmark::State& s) {                                                    \
        run_convert<From, To>(s, [](From x) { return static_cast<To>(x); });                       \
    }                                                                                              \
    void BM_directed_##name(benchmark::State& s) {                                                 \
        run_convert<From, To>(s, [](From x) { return directed_fn(x); });                           \
    }                                                                                              \
    void BM_switched_##name(benchmark::State& s) {                                                 \
        run_convert<From, To>(                                                                     \
            s, [](From x) { return d::rounded_call<To>(mode, d::convert_op<To>{}, x); });          \
    }                                                                                              \
    BENCHMARK(BM_plain_##name);                                                                    \
    BENCHMARK(BM_directed_##name);                                                                 \
    BENCHMARK(BM_switched_##name);

ZV_CONVERT_BENCH(double2float_ru, double, float, __double2float_ru, FE_UPWARD)
ZV_CONVERT_BENCH(ll2float_rd, long long, float, __ll2float_rd, FE_DOWNWARD)
#undef ZV_CONVERT_BENCH

} // namespace
