// __half and __nv_bfloat16 against oracles that share no code with them: the compiler's own
// _Float16 (its conversions and, through exact wider arithmetic, correctly rounded operations)
// for half, and a nearest-neighbour search in double or __float128 for both formats and every
// rounding mode.
#include <cuda_bf16.h>
#include <cuda_fp16.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

std::uint32_t float_bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
float bits_float(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// The value of bits b of a format with E exponent and M mantissa bits, computed from the
// definition.
template <int E, int M>
long double value_of(std::uint16_t b) {
    const int bias = (1 << (E - 1)) - 1;
    const int field = (b >> M) & ((1 << E) - 1), mant = b & ((1 << M) - 1);
    long double v = field == 0
                        ? std::ldexp(static_cast<long double>(mant), 1 - bias - M)
                        : std::ldexp(static_cast<long double>(mant + (1 << M)), field - bias - M);
    if (field == (1 << E) - 1) v = mant ? NAN : INFINITY;
    return (b >> (E + M)) & 1 ? -v : v;
}

enum class mode { nearest, zero, up, down };

// Whether bits r are the rounding of x in `m`: no finite value of the format lies strictly between
// x and r on the side the mode allows, and a tie goes to the even neighbour.
template <int E, int M, typename Wide>
bool is_rounding(Wide x, std::uint16_t r, mode m) {
    const std::uint16_t inf = static_cast<std::uint16_t>(((1 << E) - 1) << M);
    Wide best_below = -INFINITY, best_above = INFINITY;
    std::uint16_t below = 0;
    for (std::uint32_t b = 0; b < 0x10000; ++b) {
        if ((b & 0x7FFF) > inf) continue; // NaNs
        const Wide v = static_cast<Wide>(value_of<E, M>(static_cast<std::uint16_t>(b)));
        if (v <= x && v > best_below) best_below = v, below = static_cast<std::uint16_t>(b);
        if (v >= x && v < best_above) best_above = v;
    }
    const Wide got = static_cast<Wide>(value_of<E, M>(r));
    if (best_below == x) return got == x;
    const std::uint16_t largest = static_cast<std::uint16_t>(inf - 1);
    switch (m) {
    case mode::zero:
        return got == (x > 0 ? best_below : best_above) ||
               (std::isinf(static_cast<double>(got)) == false && (r & 0x7FFF) == largest &&
                std::isinf(static_cast<double>(x > 0 ? best_below : best_above)));
    case mode::up:
        return got == best_above;
    case mode::down:
        return got == best_below;
    case mode::nearest: {
        // Past the largest finite value the infinity stands where the next binade would begin.
        const Wide edge = static_cast<Wide>(std::ldexp(1.0L, 1 << (E - 1)));
        const Wide lo = std::isinf(static_cast<double>(best_below)) ? -edge : best_below;
        const Wide hi = std::isinf(static_cast<double>(best_above)) ? edge : best_above;
        const Wide dl = x - lo, da = hi - x;
        if (dl < da) return got == best_below;
        if (da < dl) return got == best_above;
        return got == ((below & 1) == 0 ? best_below : best_above);
    }
    }
    return false;
}

TEST(NarrowFloat, HalfConvertsAsTheCompilersFloat16) {
#if !defined(__FLT16_MAX__)
    GTEST_SKIP() << "the compiler has no _Float16";
#else
    for (std::uint32_t b = 0; b < 0x10000; ++b) {
        const __half h = __ushort_as_half(static_cast<unsigned short>(b));
        _Float16 o;
        std::memcpy(&o, &b, 2);
        const float f = __half2float(h);
        if (std::isnan(static_cast<float>(o))) {
            ASSERT_TRUE(std::isnan(f)) << std::hex << b;
            ASSERT_EQ(__half_as_ushort(__float2half(f)), 0x7FFF) << "the canonical NaN";
            continue;
        }
        ASSERT_EQ(float_bits(f), float_bits(static_cast<float>(o))) << std::hex << b;
        ASSERT_EQ(__half_as_ushort(__float2half(f)), b) << "round trip of " << std::hex << b;
    }
    // Floats across the whole range, every ulp near the format's boundaries.
    for (std::uint64_t b = 0; b < 0x100000000ULL; b += 4099) {
        const float f = bits_float(static_cast<std::uint32_t>(b));
        if (std::isnan(f)) continue;
        const _Float16 o = static_cast<_Float16>(f);
        std::uint16_t want;
        std::memcpy(&want, &o, 2);
        ASSERT_EQ(__half_as_ushort(__float2half_rn(f)), want) << f;
    }
    for (const float edge : {65504.0f, 65519.99f, 65520.0f, 6.1035156e-05f, 5.9604645e-08f,
                             2.9802322e-08f, 2.9802326e-08f, 1.0f + 1.0f / 2048}) {
        for (int k = -64; k <= 64; ++k) {
            const float f = bits_float(float_bits(edge) + static_cast<std::uint32_t>(k));
            const _Float16 o = static_cast<_Float16>(f);
            std::uint16_t want;
            std::memcpy(&want, &o, 2);
            ASSERT_EQ(__half_as_ushort(__float2half(f)), want) << f;
            ASSERT_EQ(__half_as_ushort(__float2half(-f)), want ^ 0x8000) << -f;
            const double d = static_cast<double>(f) * (1 + 1e-12);
            const _Float16 od = static_cast<_Float16>(d);
            std::memcpy(&want, &od, 2);
            ASSERT_EQ(__half_as_ushort(__double2half(d)), want) << d << ": directly, not via float";
        }
    }
#endif
}

TEST(NarrowFloat, DirectedConversionsRoundInTheirMode) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> any;
    for (int i = 0; i < 300; ++i) {
        // Values in and around both formats' ranges, subnormals included.
        float f = bits_float(any(rng));
        if (std::isnan(f)) continue;
        if (i % 3 == 0) f = std::ldexp(f - std::trunc(f), static_cast<int>(any(rng) % 50) - 30);
        const long double x = f;
        SCOPED_TRACE(f);
        EXPECT_TRUE((is_rounding<5, 10>(x, __half_as_ushort(__float2half_rn(f)), mode::nearest)));
        EXPECT_TRUE((is_rounding<5, 10>(x, __half_as_ushort(__float2half_rz(f)), mode::zero)));
        EXPECT_TRUE((is_rounding<5, 10>(x, __half_as_ushort(__float2half_ru(f)), mode::up)));
        EXPECT_TRUE((is_rounding<5, 10>(x, __half_as_ushort(__float2half_rd(f)), mode::down)));
        EXPECT_TRUE(
            (is_rounding<8, 7>(x, __bfloat16_as_ushort(__float2bfloat16_rn(f)), mode::nearest)));
        EXPECT_TRUE(
            (is_rounding<8, 7>(x, __bfloat16_as_ushort(__float2bfloat16_rz(f)), mode::zero)));
        EXPECT_TRUE((is_rounding<8, 7>(x, __bfloat16_as_ushort(__float2bfloat16_ru(f)), mode::up)));
        EXPECT_TRUE(
            (is_rounding<8, 7>(x, __bfloat16_as_ushort(__float2bfloat16_rd(f)), mode::down)));
    }
}

TEST(NarrowFloat, ArithmeticIsCorrectlyRounded) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<unsigned> any(0, 0xFFFF);
    for (int i = 0; i < 200; ++i) {
        const auto pick = [&] {
            unsigned b;
            do
                b = any(rng);
            while ((b & 0x7C00) == 0x7C00); // finite halves
            return __ushort_as_half(static_cast<unsigned short>(b));
        };
        const __half a = pick(), b = pick(), c = pick();
        const __float128 qa = value_of<5, 10>(__half_as_ushort(a)),
                         qb = value_of<5, 10>(__half_as_ushort(b)),
                         qc = value_of<5, 10>(__half_as_ushort(c));
        SCOPED_TRACE(static_cast<double>(qa));
        SCOPED_TRACE(static_cast<double>(qb));
        EXPECT_TRUE((is_rounding<5, 10, __float128>(qa + qb, __half_as_ushort(__hadd(a, b)),
                                                    mode::nearest)));
        EXPECT_TRUE(
            (is_rounding<5, 10, __float128>(qa - qb, __half_as_ushort(a - b), mode::nearest)));
        EXPECT_TRUE((is_rounding<5, 10, __float128>(qa * qb, __half_as_ushort(__hmul(a, b)),
                                                    mode::nearest)));
        EXPECT_TRUE((is_rounding<5, 10, __float128>(qa * qb + qc, __half_as_ushort(__hfma(a, b, c)),
                                                    mode::nearest)))
            << "fused: one rounding of the exact a*b+c";
        if (qb != 0) {
            // The quotient to 113 bits is far closer than any tie could be.
            EXPECT_TRUE(
                (is_rounding<5, 10, __float128>(qa / qb, __half_as_ushort(a / b), mode::nearest)));
        }
    }
    // A product exactly between two halves and an addend far below it: one rounding of the
    // exact sum goes up, a rounding of the product first would tie to even.
    const __half tiny = __ushort_as_half(0x0001); // 2^-24
    // The exact tie: 3 * 683 = 2049, a midpoint at scale 2048 (ulp 2): fma(3, 683, tiny) must
    // round up to 2050, where rounding 2049 first would give 2048.
    const __half three = __float2half(3.0f), n683 = __float2half(683.0f);
    EXPECT_EQ(__half2float(__hfma(three, n683, tiny)), 2050.0f);
    EXPECT_EQ(__half2float(__hfma(three, n683, __float2half(0.0f))), 2048.0f) << "ties to even";
    EXPECT_EQ(__half2float(__hfma(three, n683, -tiny)), 2048.0f);
    // bfloat16's range puts the addend past double's reach: 14 * 37 = 518 lies between 516 and
    // 520, and only the sign of an addend of 2^-133 (lost to double) decides the rounding.
    const __nv_bfloat16 b14 = __float2bfloat16(14.0f), b37 = __float2bfloat16(37.0f);
    const __nv_bfloat16 least = __ushort_as_bfloat16(0x0001);
    EXPECT_EQ(__bfloat162float(__hfma(b14, b37, least)), 520.0f);
    EXPECT_EQ(__bfloat162float(__hfma(b14, b37, -least)), 516.0f);
    EXPECT_EQ(__bfloat162float(__hfma(b14, b37, __float2bfloat16(0.0f))), 520.0f) << "to even";
}

TEST(NarrowFloat, PairsComparisonsAndSpecialValues) {
    const __half2 p = __floats2half2_rn(1.5f, -2.0f),
                  q = __halves2half2(__float2half(2.0f), __float2half(0.25f));
    const float2 r = __half22float2(__hfma2(p, q, p));
    EXPECT_EQ(r.x, 4.5f);
    EXPECT_EQ(r.y, -2.5f);
    EXPECT_EQ(__low2float(__lowhigh2highlow(p)), -2.0f);
    const __half nan = CUDART_NAN_FP16, one = CUDART_ONE_FP16;
    EXPECT_TRUE(__hisnan(nan));
    EXPECT_FALSE(__heq(nan, nan));
    EXPECT_TRUE(__hneu(nan, one));
    EXPECT_FALSE(__hne(nan, one)) << "ordered";
    EXPECT_TRUE(nan != nan);
    EXPECT_EQ(__hisinf(CUDART_INF_FP16), 1);
    EXPECT_EQ(__hisinf(-CUDART_INF_FP16), -1);
    EXPECT_EQ(__half2float(__hmax(nan, one)), 1.0f);
    EXPECT_EQ(__half2float(CUDART_MAX_NORMAL_FP16), 65504.0f);
    EXPECT_EQ(__half2float(__float2half(70000.0f)), INFINITY);
    EXPECT_EQ(__half2float(__float2half_rz(70000.0f)), 65504.0f);
    EXPECT_EQ(__bfloat162float(CUDART_MAX_NORMAL_BF16), 3.3895313892515355e38f);
    EXPECT_EQ(__bfloat162float(__float2bfloat16(1.00390625f)), 1.0f) << "ties to even";
    EXPECT_EQ(__bfloat162float(__float2bfloat16(1.01171875f)), 1.015625f);
    EXPECT_EQ(__half2int_rz(__float2half(-2.75f)), -2);
    EXPECT_EQ(__half2int_rn(__float2half(2.5f)), 2);
    __half acc = 0.0f;
    for (int i = 0; i < 3000; ++i)
        acc += __float2half(1.0f);
    EXPECT_EQ(__half2float(acc), 2048.0f) << "half's spacing at 2048 is 2: adding 1 stalls";
    EXPECT_EQ(sizeof(__half), 2u);
    EXPECT_EQ(alignof(__half2), 4u);
    EXPECT_EQ(sizeof(__nv_bfloat162), 4u);
}

} // namespace
