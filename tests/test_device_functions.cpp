// The intrinsics and CUDA's math additions on the host backend: integer intrinsics against
// plain bit-by-bit references, directed rounding against error-free transformations, the
// inverse error functions against high-precision values.
#include "zuvovev/hostgpu.hpp"
#include "zuvovev/runtime.hpp"

#include <gtest/gtest.h>

#include <type_traits>

#include <cfenv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Random 32/64-bit patterns, with the edges every bit intrinsic must get right.
std::vector<std::uint64_t> patterns() {
    // Zero reaches the no-bit-set results, the lone top bits reach the far end of each width, and
    // 0x00800000 is the sign bit of a 24-bit factor. Tests that cut a pattern to 32 bits see
    // 0x8000000000000000 as zero.
    std::vector<std::uint64_t> v = {0,
                                    1,
                                    2,
                                    0x80000000u,
                                    0xFFFFFFFFu,
                                    0x7FFFFFFFu,
                                    0x8000000000000000ULL,
                                    ~0ULL,
                                    0x00FFFFFFu,
                                    0x00800000u,
                                    0xFF800000u,
                                    0x0123456789ABCDEFULL};
    // The fixed seed makes each run draw the same patterns, so a failing one comes back on the
    // next run.
    std::mt19937_64 g(42);
    // The shift by 0 to 63 spreads the highest set bit over the whole word. Unshifted draws would
    // nearly always have it in the top few positions, and long runs of leading zeros would go
    // untested.
    for (int i = 0; i < 5000; ++i)
        v.push_back(g() >> (g() % 64));
    return v;
}

// The loop ends once the remaining bits are zero, so 0 gives 0. A 32-bit argument is widened with
// zeros, which add nothing to the count.
int ref_popc(std::uint64_t x) {
    int n = 0;
    for (; x != 0; x >>= 1)
        n += static_cast<int>(x & 1);
    return n;
}
// Counts down from bit bits - 1 to the first set bit. With 32 bits, 1 gives 31 and 0 gives 32,
// because the loop then runs off the low end. The width must be passed, since a 32-bit value
// arrives here widened to 64.
int ref_clz(std::uint64_t x, int bits) {
    int n = 0;
    for (int b = bits - 1; b >= 0 && !((x >> b) & 1); --b)
        ++n;
    return n;
}
// Positions are 1-based so that 0 can mean that no bit is set: 1 gives 1, 0x80000000 gives 32 and
// 0 gives 0.
int ref_ffs(std::uint64_t x, int bits) {
    for (int b = 0; b < bits; ++b)
        if ((x >> b) & 1) return b + 1;
    return 0;
}
// Bit b moves to bit bits - 1 - b, so 1 becomes 0x80000000 at 32 bits. The 1ULL matters because at
// 64 bits the shift reaches 63.
std::uint64_t ref_brev(std::uint64_t x, int bits) {
    std::uint64_t r = 0;
    for (int b = 0; b < bits; ++b)
        if ((x >> b) & 1) r |= 1ULL << (bits - 1 - b);
    return r;
}

TEST(DeviceFunctions, BitIntrinsicsMatchBitByBitReferences) {
    for (const std::uint64_t p : patterns()) {
        // The low half of each pattern drives the 32-bit intrinsics and the whole pattern the
        // 64-bit ones. The casts to signed types below keep the bits, so patterns with the top bit
        // set arrive as negative numbers.
        const auto u = static_cast<unsigned>(p);
        SCOPED_TRACE(p);
        ASSERT_EQ(__popc(u), ref_popc(u));
        ASSERT_EQ(__popcll(p), ref_popc(p));
        ASSERT_EQ(__clz(static_cast<int>(u)), ref_clz(u, 32));
        ASSERT_EQ(__clzll(static_cast<long long>(p)), ref_clz(p, 64));
        ASSERT_EQ(__ffs(static_cast<int>(u)), ref_ffs(u, 32));
        ASSERT_EQ(__ffsll(static_cast<long long>(p)), ref_ffs(p, 64));
        ASSERT_EQ(__brev(u), ref_brev(u, 32));
        ASSERT_EQ(__brevll(p), ref_brev(p, 64));
    }
}

TEST(DeviceFunctions, ArithmeticIntrinsicsMatchWideReferences) {
    const auto v = patterns();
    // Neighbouring patterns form the operand pairs, so the loop stops one short of the end to keep
    // v[i + 1] in range.
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        // The shift happens in 64 bits before the cut, so b holds bits 3 to 34 of the next pattern
        // rather than its low 32 bits.
        const auto a = static_cast<unsigned>(v[i]), b = static_cast<unsigned>(v[i + 1] >> 3);
        const int sa = static_cast<int>(a), sb = static_cast<int>(b);
        SCOPED_TRACE(testing::Message() << a << " " << b);
        // 24-bit factors, sign-extended for __mul24; the low 32 bits of the product.
        const long long a24 =
            (a & 0x800000u) ? static_cast<long long>(a & 0xFFFFFFu) - 0x1000000 : (a & 0xFFFFFFu);
        // The top 8 bits of the operand are masked off and bit 23 is taken as the sign. For
        // example, 0xFFFFFF becomes 0xFFFFFF - 0x1000000 = -1, and 0x800000 becomes -8388608.
        const long long b24 =
            (b & 0x800000u) ? static_cast<long long>(b & 0xFFFFFFu) - 0x1000000 : (b & 0xFFFFFFu);
        ASSERT_EQ(static_cast<unsigned>(__mul24(sa, sb)),
                  static_cast<unsigned>(static_cast<unsigned long long>(a24 * b24)));
        ASSERT_EQ(__umul24(a, b), static_cast<unsigned>(1ULL * (a & 0xFFFFFFu) * (b & 0xFFFFFFu)));
        // The product is formed in 64 bits, where even INT_MIN * INT_MIN = 2^62 fits, and the
        // shift then leaves its high half.
        ASSERT_EQ(__mulhi(sa, sb), static_cast<int>((static_cast<long long>(sa) * sb) >> 32));
        ASSERT_EQ(__umulhi(a, b), static_cast<unsigned>((1ULL * a * b) >> 32));
        // Subtracting the smaller from the larger keeps the unsigned difference from wrapping. The
        // final addition may wrap modulo 2^32.
        ASSERT_EQ(__usad(a, b, 7u), (a > b ? a - b : b - a) + 7u);
        // The difference is taken in 64 bits because two ints can lie up to 2^32 - 1 apart, which
        // overflows int but still fits the unsigned result.
        const long long d = static_cast<long long>(sa) - sb;
        ASSERT_EQ(__sad(sa, sb, 3u), static_cast<unsigned>(d < 0 ? -d : d) + 3u);
        // The 64-bit high halves from four 32-bit partial products.
        const std::uint64_t x = v[i], y = v[i + 1];
        const std::uint64_t xl = x & 0xFFFFFFFFu, xh = x >> 32, yl = y & 0xFFFFFFFFu, yh = y >> 32;
        // mid adds up column 32 to 63 of the product, and its own upper half is the carry into the
        // high word. It is a sum of three values below 2^32, so it can't overflow. With x = y = ~0
        // it is 0xFFFFFFFE + 1 + 1 = 2^32, a carry of 1, and hi comes out as 2^64 - 2.
        const std::uint64_t mid =
            (xl * yl >> 32) + (xh * yl & 0xFFFFFFFFu) + (xl * yh & 0xFFFFFFFFu);
        const std::uint64_t hi = xh * yh + (xh * yl >> 32) + (xl * yh >> 32) + (mid >> 32);
        ASSERT_EQ(__umul64hi(x, y), hi);
        // Signed: subtract the other factor for each negative one (mod 2^64).
        const std::uint64_t shi =
            hi - (static_cast<long long>(x) < 0 ? y : 0) - (static_cast<long long>(y) < 0 ? x : 0);
        // For x = -1 and y = 1 the unsigned high half is 0. Subtracting y for the negative x gives
        // ~0, which is the high half of -1.
        ASSERT_EQ(static_cast<std::uint64_t>(
                      __mul64hi(static_cast<long long>(x), static_cast<long long>(y))),
                  shi);
    }
    // __byte_perm: selector nibbles pick bytes of y:x.
    struct Perm {
        // x supplies bytes 0 to 3 and y bytes 4 to 7. The lowest selector nibble in s fills the
        // lowest byte of want.
        unsigned x, y, s, want;
    };
    // In 0x5140 the nibbles from the low end are 0, 4, 1 and 5, picking 0x00, 0x44, 0x11 and 0x55,
    // hence 0x55114400. A nibble with its top bit set yields the sign of the byte it names,
    // repeated eight times: in 0x9191 the 9s turn byte 1, 0x81, into 0xFF. Selector bits above the
    // low 16 have no effect, as the 0xFFFF3210 row shows.
    const Perm perms[] = {{0x33221100u, 0x77665544u, 0x3210u, 0x33221100u},
                          {0x33221100u, 0x77665544u, 0x7654u, 0x77665544u},
                          {0x33221100u, 0x77665544u, 0x0123u, 0x00112233u},
                          {0x33221100u, 0x77665544u, 0x5140u, 0x55114400u},
                          {0x33221100u, 0x77665544u, 0xFFFF3210u, 0x33221100u},
                          {0x33228100u, 0x77665544u, 0x9191u, 0xFF81FF81u},
                          {0x33228100u, 0xF7665544u, 0x7F08u, 0xF7FF0000u},
                          {0xAABBCCDDu, 0x11223344u, 0x1111u, 0xCCCCCCCCu}};
    for (const Perm& p : perms)
        EXPECT_EQ(__byte_perm(p.x, p.y, p.s), p.want) << std::hex << p.s;
    // Bit casts and the halves of a double.
    EXPECT_EQ(__float_as_int(1.0f), 0x3F800000);
    // Compared as bits because -0.0f == 0.0f holds, so a floating comparison would miss a lost
    // sign.
    EXPECT_EQ(__float_as_uint(-0.0f), 0x80000000u);
    EXPECT_EQ(__int_as_float(0x40490FDB), 3.14159274f);
    EXPECT_EQ(__uint_as_float(0x7F800000u), std::numeric_limits<float>::infinity());
    EXPECT_EQ(__double_as_longlong(1.0), 0x3FF0000000000000LL);
    EXPECT_EQ(__longlong_as_double(0x4000000000000000LL), 2.0);
    EXPECT_EQ(__double2hiint(-2.0), static_cast<int>(0xC0000000u));
    // The two halves differ, so returning the wrong one is noticed. The low half has its top bit
    // set and so must come back as a negative int.
    EXPECT_EQ(__double2loint(__longlong_as_double(0x12345678DEADBEEFLL)),
              static_cast<int>(0xDEADBEEFu));
    // 0x3FF00000 alone is the high half of 1.0. A low half of 1 adds one unit in the last place,
    // which also shows that the arguments aren't swapped.
    EXPECT_EQ(__hiloint2double(0x3FF00000, 1), std::nextafter(1.0, 2.0));
}

// The exact error of each operation (error-free transformations), so the reference for the
// directed modes needs no rounding-mode change of its own.
template <typename T>
struct exact_error {
    // s must be x + y rounded to nearest, without overflow. yy is the part of y that reached s and
    // xx the part of x, so what is left of both is the exact error. For x = 1 and y = 2^-30 in
    // float, s = 1, yy = 0 and xx = 1, and the result is 2^-30. A compiler allowed to reassociate
    // would reduce this to zero.
    static T add(T x, T y, T s) { // TwoSum
        const T yy = s - x, xx = s - yy;
        return (x - xx) + (y - yy);
    }
    // fma rounds once, after the subtraction, so the result is the exact product error as long as
    // it doesn't underflow.
    static T mul(T x, T y, T p) { return std::fma(x, y, -p); }
    // The fma gives the remainder x - q * y. Dividing by y corrects its sign for a negative
    // divisor, where a positive remainder means that q is too high.
    static T div(T x, T y, T q) { return std::fma(-q, y, x) / y; } // sign of (x/y - q)
    // s is not negative, so x - s * s has the same sign as sqrt(x) - s. Only the sign is used by
    // directed(), not the size.
    static T sqrt(T x, T s) { return std::fma(-s, s, x); }         // sign of (sqrt x - s)
};

// The value rounded in `mode` from its nearest rounding r and the sign of (exact - r).
template <typename T>
T directed(T r, T err, int mode) {
    // An exact result is the same in each mode, so no step may be taken.
    if (err == 0) return r;
    const T inf = std::numeric_limits<T>::infinity();
    switch (mode) {
    // r is the nearest rounding, so the exact value lies between r and one of its neighbours and a
    // single step is enough. For 1 + 2^-30 in float, r is 1 and err is positive: upward gives the
    // next float after 1, and downward gives 1.
    case FE_UPWARD:
        return err > 0 ? std::nextafter(r, inf) : r;
    case FE_DOWNWARD:
        return err < 0 ? std::nextafter(r, -inf) : r;
    case FE_TOWARDZERO:
        // Toward zero, a step is due only when r is larger in magnitude than the exact value: err
        // below zero for a positive r, above zero for a negative one.
        if (r > 0) return err < 0 ? std::nextafter(r, T(0)) : r;
        return err > 0 ? std::nextafter(r, T(0)) : r;
    default:
        return r;
    }
}

template <typename T>
T draw(std::mt19937_64& g) {
    // Magnitudes within a factor 2^20 of each other, so products and quotients stay normal and
    // sums keep their error exact.
    std::uniform_real_distribution<T> m(1, 2);
    // The exponent runs from -20 to 19, so magnitudes start at 2^-20 and stay below about 2^20.
    // Products and quotients therefore remain near 2^40 at most, far inside float's range, and the
    // error formulas in exact_error hold.
    const int e = static_cast<int>(g() % 40) - 20;
    return std::ldexp(m(g), e) * ((g() & 1) ? T(1) : T(-1));
}

// Any bit pattern: subnormals, zeros of both signs, infinities, NaNs and every exponent.
template <typename T>
T any_value(std::mt19937_64& g) {
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    // The draw is uniform over bit patterns, not over values, so each exponent is equally likely.
    // About one float in 256 is an infinity or NaN, and as many are subnormal or zero.
    const U bits = static_cast<U>(g());
    T v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Comparing bytes tells -0 from +0, which == would not. NaNs are matched as a class, since their
// sign and payload may differ between two ways of computing them.
template <typename T>
bool same_bits_or_nan(T a, T b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The directed intrinsics, which no longer switch the rounding mode, against the operation run
// with the mode switched, bit for bit (the sign of zero included) over every kind of operand:
// operands drawn from all bit patterns and from nearby exponents, so that results also land on
// zero, in the subnormal range and at overflow.
TEST(DeviceFunctions, DirectedRoundingMatchesTheSwitchedModeOnEveryOperand) {
    namespace d = zuvovev::hostgpu::detail;
    std::mt19937_64 g(11);
    int checked = 0;
    // Runs the four operations in the three directed modes for one operand pair. The operand type
    // selects the float or double intrinsics, so x and y must have the same type.
    const auto check = [&](auto x, auto y) {
        using T = decltype(x);
        // The mode travels as a type, so it can be read as a compile-time constant inside the
        // lambda. The four functions must belong to that same mode.
        const auto all = [&](auto mode_tag, auto fadd, auto fmul, auto fdiv, auto fsqrt) {
            constexpr int mode = decltype(mode_tag)::value;
            EXPECT_TRUE(same_bits_or_nan(fadd(x, y), d::rounded_call<T>(mode, d::add_op{}, x, y)))
                << mode << " add " << x << " " << y;
            EXPECT_TRUE(same_bits_or_nan(fmul(x, y), d::rounded_call<T>(mode, d::mul_op{}, x, y)))
                << mode << " mul " << x << " " << y;
            EXPECT_TRUE(same_bits_or_nan(fdiv(x, y), d::rounded_call<T>(mode, d::div_op{}, x, y)))
                << mode << " div " << x << " " << y;
            // Only x is used here. A negative x has no real root, and such cases pass through the
            // NaN rule of same_bits_or_nan.
            EXPECT_TRUE(same_bits_or_nan(fsqrt(x), d::rounded_call<T>(mode, d::sqrt_op{}, x)))
                << mode << " sqrt " << x;
        };
        using rz = std::integral_constant<int, FE_TOWARDZERO>;
        using ru = std::integral_constant<int, FE_UPWARD>;
        using rd = std::integral_constant<int, FE_DOWNWARD>;
        // The branch must be chosen at compile time. If the float intrinsics were also
        // instantiated for double operands, same_bits_or_nan would receive a float and a double
        // and fail to deduce its type.
        if constexpr (sizeof(T) == 4) {
            all(rz{}, __fadd_rz, __fmul_rz, __fdiv_rz, __fsqrt_rz);
            all(ru{}, __fadd_ru, __fmul_ru, __fdiv_ru, __fsqrt_ru);
            all(rd{}, __fadd_rd, __fmul_rd, __fdiv_rd, __fsqrt_rd);
        } else {
            all(rz{}, __dadd_rz, __dmul_rz, __ddiv_rz, __dsqrt_rz);
            all(ru{}, __dadd_ru, __dmul_ru, __ddiv_ru, __dsqrt_ru);
            all(rd{}, __dadd_rd, __dmul_rd, __ddiv_rd, __dsqrt_rd);
        }
        ++checked;
    };
    // The expectations sit in lambdas and don't end the test, so the loop checks HasFailure
    // itself. Otherwise one wrong intrinsic could print thousands of messages.
    for (int k = 0; k < 20000 && !HasFailure(); ++k) {
        check(any_value<float>(g), any_value<float>(g));
        check(any_value<double>(g), any_value<double>(g));
        // Nearby operands: cancellation to zero and to the subnormal range, products and
        // quotients near both ends of the range.
        const float f = any_value<float>(g);
        // The second operand is f's neighbour toward zero with the sign flipped, so the sum is a
        // single step of f. For small f that step is subnormal.
        check(f, -std::nextafter(f, 0.0f));
        const int fe = std::isfinite(f) && f != 0 ? std::ilogb(f) : 0; // ilogb(0) is INT_MIN
        // The second operand's exponent is about -fe, give or take 30, so the quotient's exponent
        // lies near 2 * fe. With fe = 60 the quotients run from about 2^90 to 2^150, on both sides
        // of float's overflow at 2^128, while the products stay near 1.
        check(f, std::ldexp(1.5f, -fe + static_cast<int>(g() % 60) - 30));
        const double v = any_value<double>(g);
        check(v, -std::nextafter(v, 0.0));
        const int ve = std::isfinite(v) && v != 0 ? std::ilogb(v) : 0;
        check(v, std::ldexp(1.5, -ve + static_cast<int>(g() % 120) - 60));
        // The sum of a finite v and -v is an exact zero whose sign depends on the mode: -0 when
        // rounding downward, +0 otherwise.
        check(v, -v);
    }
    // Each iteration makes seven calls to check, 140000 for a full run. A loop cut short by a
    // failure or by an edit shows up here.
    EXPECT_GT(checked, 100000);
    // The reference side switches the rounding mode. If it were not restored, later
    // nearest-rounding arithmetic in this process would change.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

// The directed conversions to floating point against the conversion run with the mode switched,
// bit for bit: integers of every width from all bit patterns and from the edges of each
// format's exact range, and doubles from all bit patterns and near float's range and precision.
TEST(DeviceFunctions, DirectedConversionsMatchTheSwitchedMode) {
    namespace d = zuvovev::hostgpu::detail;
    std::mt19937_64 g(13);
    const auto same = [](auto a, auto b) { return same_bits_or_nan(a, b); };
    // The branch depends on the exact argument type, so callers cast to int, unsigned, long long
    // or unsigned long long. A plain long would fall into the last branch and be checked against
    // the unsigned intrinsics. The 32-bit types have no double checks because a double holds each
    // of their values exactly.
    const auto integers = [&](auto x) {
        using I = decltype(x);
        using F = float;
        const auto to_float = [&](int mode) {
            return d::rounded_call<F>(mode, d::convert_op<F>{}, x);
        };
        const auto to_double = [&](int mode) {
            return d::rounded_call<double>(mode, d::convert_op<double>{}, x);
        };
        if constexpr (std::is_same<I, int>::value) {
            EXPECT_TRUE(same(__int2float_rz(x), to_float(FE_TOWARDZERO))) << x;
            EXPECT_TRUE(same(__int2float_ru(x), to_float(FE_UPWARD))) << x;
            EXPECT_TRUE(same(__int2float_rd(x), to_float(FE_DOWNWARD))) << x;
        } else if constexpr (std::is_same<I, unsigned>::value) {
            EXPECT_TRUE(same(__uint2float_rz(x), to_float(FE_TOWARDZERO))) << x;
            EXPECT_TRUE(same(__uint2float_ru(x), to_float(FE_UPWARD))) << x;
            EXPECT_TRUE(same(__uint2float_rd(x), to_float(FE_DOWNWARD))) << x;
        } else if constexpr (std::is_same<I, long long>::value) {
            EXPECT_TRUE(same(__ll2float_rz(x), to_float(FE_TOWARDZERO))) << x;
            EXPECT_TRUE(same(__ll2float_ru(x), to_float(FE_UPWARD))) << x;
            EXPECT_TRUE(same(__ll2float_rd(x), to_float(FE_DOWNWARD))) << x;
            EXPECT_TRUE(same(__ll2double_rz(x), to_double(FE_TOWARDZERO))) << x;
            EXPECT_TRUE(same(__ll2double_ru(x), to_double(FE_UPWARD))) << x;
            EXPECT_TRUE(same(__ll2double_rd(x), to_double(FE_DOWNWARD))) << x;
        } else {
            EXPECT_TRUE(same(__ull2float_rz(x), to_float(FE_TOWARDZERO))) << x;
            EXPECT_TRUE(same(__ull2float_ru(x), to_float(FE_UPWARD))) << x;
            EXPECT_TRUE(same(__ull2float_rd(x), to_float(FE_DOWNWARD))) << x;
            EXPECT_TRUE(same(__ull2double_rz(x), to_double(FE_TOWARDZERO))) << x;
            EXPECT_TRUE(same(__ull2double_ru(x), to_double(FE_UPWARD))) << x;
            EXPECT_TRUE(same(__ull2double_rd(x), to_double(FE_DOWNWARD))) << x;
        }
    };
    // Compares narrowing from double to float in the three directed modes. Both sides get the same
    // double, so overflow, underflow and the sign of zero are compared as well.
    const auto narrowing = [&](double x) {
        const auto to_float = [&](int mode) {
            return d::rounded_call<float>(mode, d::convert_op<float>{}, x);
        };
        EXPECT_TRUE(same(__double2float_rz(x), to_float(FE_TOWARDZERO))) << x;
        EXPECT_TRUE(same(__double2float_ru(x), to_float(FE_UPWARD))) << x;
        EXPECT_TRUE(same(__double2float_rd(x), to_float(FE_DOWNWARD))) << x;
    };
    for (int k = 0; k < 20000 && !HasFailure(); ++k) {
        const std::uint64_t b = g();
        // Any bits, and values near 2^24, 2^53 and the top of each type, where rounding starts.
        const int shift = static_cast<int>(g() % 64);
        integers(static_cast<int>(b));
        integers(static_cast<unsigned>(b >> shift % 32));
        integers(static_cast<long long>(b));
        // The shift is done while b is still unsigned, so zeros come in from the top and
        // magnitudes of many different bit lengths appear.
        integers(static_cast<long long>(b >> shift));
        integers(static_cast<unsigned long long>(b));
        integers(static_cast<unsigned long long>(b >> shift));
        // The low byte of b moves the value up to 255 above 2^53, and its top bit picks the sign.
        // Doubles are 2 apart there, so odd offsets such as 2^53 + 1 have to be rounded.
        integers(static_cast<long long>((1ULL << 53) + (b & 0xff)) * (b >> 63 ? -1 : 1));
        narrowing(any_value<double>(g));
        // Near float's largest finite value, its subnormals and a float's last place.
        const double f = static_cast<double>(any_value<float>(g));
        // The factor is off from 1 by at most 500 * 2^-40, about 2^-31. That is far less than a
        // float step, so the double lies right beside the float f, or on it when b % 1000 is 500.
        narrowing(f * (1.0 + std::ldexp(static_cast<double>(b % 1000) - 500, -40)));
        // A float step above 1 is 2^-23, or 128 units of 2^-30. An offset of 128 is thus an exact
        // float in the normal range, and 192 falls halfway between two. The scale runs from 2^-160
        // to 2^139, past both ends of float's range.
        narrowing(std::ldexp(1.0 + std::ldexp(static_cast<double>(b % 4096), -30),
                             static_cast<int>(g() % 300) - 160));
    }
    for (long long x : {0LL, 1LL, -1LL, (1LL << 24) + 1, -(1LL << 24) - 1, LLONG_MAX, LLONG_MIN})
        integers(x);
    integers(~0ULL);
    narrowing(3.4028235677973366e38); // above float's largest, below the overflow threshold
    narrowing(-3.4028235677973366e38);
    // Far outside float's range, the modes part company: toward zero and downward stop at the
    // largest finite float, while upward gives infinity.
    narrowing(1e300);
    // Smaller than float's least subnormal: downward must give that subnormal with a minus sign,
    // while upward and toward zero give -0.
    narrowing(-1e-300);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(DeviceFunctions, DirectedRoundingIsCorrectlyRounded) {
    std::mt19937_64 g(7);
    // The rows below are filled by position, and many of the pointers share a type. Swapping two
    // of them would still compile and would test the wrong operation, so the field order and the
    // row order must change together.
    struct Mode {
        int mode;
        float (*fadd)(float, float);
        float (*fmul)(float, float);
        float (*fdiv)(float, float);
        float (*fsqrt)(float);
        double (*dadd)(double, double);
        double (*dmul)(double, double);
        double (*ddiv)(double, double);
        double (*dsqrt)(double);
        float (*fsub)(float, float);
        double (*dsub)(double, double);
    };
    const Mode modes[] = {
        {FE_TONEAREST, __fadd_rn, __fmul_rn, __fdiv_rn, __fsqrt_rn, __dadd_rn, __dmul_rn, __ddiv_rn,
         __dsqrt_rn, __fsub_rn, __dsub_rn},
        {FE_TOWARDZERO, __fadd_rz, __fmul_rz, __fdiv_rz, __fsqrt_rz, __dadd_rz, __dmul_rz,
         __ddiv_rz, __dsqrt_rz, __fsub_rz, __dsub_rz},
        {FE_UPWARD, __fadd_ru, __fmul_ru, __fdiv_ru, __fsqrt_ru, __dadd_ru, __dmul_ru, __ddiv_ru,
         __dsqrt_ru, __fsub_ru, __dsub_ru},
        {FE_DOWNWARD, __fadd_rd, __fmul_rd, __fdiv_rd, __fsqrt_rd, __dadd_rd, __dmul_rd, __ddiv_rd,
         __dsqrt_rd, __fsub_rd, __dsub_rd},
    };
    int inexact = 0;
    for (int k = 0; k < 20000; ++k) {
        const float x = draw<float>(g), y = draw<float>(g);
        const double a = draw<double>(g), b = draw<double>(g);
        // These nearest results are the starting points for directed(), so they have to be
        // computed in the default rounding mode.
        const float fs = x + y, fp = x * y, fq = x / y, fr = std::sqrt(std::fabs(x));
        const double ds = a + b, dp = a * b, dq = a / b, dr = std::sqrt(std::fabs(a));
        inexact += exact_error<float>::mul(x, y, fp) != 0;
        for (const Mode& m : modes) {
            SCOPED_TRACE(testing::Message()
                         << m.mode << " " << x << " " << y << " " << a << " " << b);
            ASSERT_EQ(m.fadd(x, y), directed(fs, exact_error<float>::add(x, y, fs), m.mode));
            // x - (-y) is x + y, so subtraction can share the sum and its error with addition.
            ASSERT_EQ(m.fsub(x, -y), directed(fs, exact_error<float>::add(x, y, fs), m.mode));
            ASSERT_EQ(m.fmul(x, y), directed(fp, exact_error<float>::mul(x, y, fp), m.mode));
            ASSERT_EQ(m.fdiv(x, y), directed(fq, exact_error<float>::div(x, y, fq), m.mode));
            ASSERT_EQ(m.fsqrt(std::fabs(x)),
                      directed(fr, exact_error<float>::sqrt(std::fabs(x), fr), m.mode));
            ASSERT_EQ(m.dadd(a, b), directed(ds, exact_error<double>::add(a, b, ds), m.mode));
            ASSERT_EQ(m.dsub(a, -b), directed(ds, exact_error<double>::add(a, b, ds), m.mode));
            ASSERT_EQ(m.dmul(a, b), directed(dp, exact_error<double>::mul(a, b, dp), m.mode));
            ASSERT_EQ(m.ddiv(a, b), directed(dq, exact_error<double>::div(a, b, dq), m.mode));
            ASSERT_EQ(m.dsqrt(std::fabs(a)),
                      directed(dr, exact_error<double>::sqrt(std::fabs(a), dr), m.mode));
        }
    }
    EXPECT_GT(inexact, 10000); // the cases exercise rounding, not exact results
    // Reciprocals and fused multiply-adds at points whose exact result is known.
    for (const float x : {3.0f, 7.0f, -10.0f, 0.1f}) {
        const float q = 1.0f / x;
        const float e = exact_error<float>::div(1.0f, x, q);
        EXPECT_EQ(__frcp_rn(x), q);
        EXPECT_EQ(__frcp_rz(x), directed(q, e, FE_TOWARDZERO)) << x;
        EXPECT_EQ(__frcp_ru(x), directed(q, e, FE_UPWARD)) << x;
        EXPECT_EQ(__frcp_rd(x), directed(q, e, FE_DOWNWARD)) << x;
        // None of the four values has an exact reciprocal, so rounding up and rounding down must
        // differ. An intrinsic that ignored its mode would fail here.
        EXPECT_NE(__frcp_ru(x), __frcp_rd(x)) << x;
        const double qd = 1.0 / x, ed = exact_error<double>::div(1.0, x, qd);
        EXPECT_EQ(__drcp_rz(x), directed(qd, ed, FE_TOWARDZERO)) << x;
        EXPECT_EQ(__drcp_ru(x), directed(qd, ed, FE_UPWARD)) << x;
        EXPECT_EQ(__drcp_rd(x), directed(qd, ed, FE_DOWNWARD)) << x;
        EXPECT_EQ(__drcp_rn(x), qd) << x;
    }
    // 2^-30 is below half a float step at 1, so nearest rounding drops it and only a mode pointing
    // its way moves the result. The product 1 * 1 is exact, which leaves the addend as the only
    // source of rounding.
    const float tiny = std::ldexp(1.0f, -30);
    EXPECT_EQ(__fmaf_rn(1.0f, 1.0f, tiny), 1.0f);
    EXPECT_EQ(__fmaf_ru(1.0f, 1.0f, tiny), std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(__fmaf_rz(-1.0f, 1.0f, -tiny), -1.0f);
    EXPECT_EQ(__fmaf_rd(-1.0f, 1.0f, -tiny), std::nextafter(-1.0f, -2.0f));
    EXPECT_EQ(__fma_ru(1.0, 1.0, std::ldexp(1.0, -80)), std::nextafter(1.0, 2.0));
    EXPECT_EQ(__fma_rd(1.0, 1.0, std::ldexp(1.0, -80)), 1.0);
    // Overflow: toward zero and away from the infinity's direction stop at the largest finite.
    const float big = std::numeric_limits<float>::max();
    EXPECT_EQ(__fadd_rz(big, big), big);
    EXPECT_EQ(__fadd_rd(big, big), big);
    EXPECT_EQ(__fadd_ru(big, big), std::numeric_limits<float>::infinity());
    // The exact product lies below -big, and upward means toward positive infinity, so the result
    // stops at -big instead of overflowing.
    EXPECT_EQ(__fmul_ru(-big, 2.0f), -big);
    // The caller's rounding mode is left as it was.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(DeviceFunctions, ConversionsRoundInTheirModeAndSaturate) {
    struct FloatToInt {
        float x;
        int rn, rz, ru, rd;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ties go to the even integer under rn, so 2.5 gives 2 but 3.5 gives 4. Values out of range
    // clamp to the nearest int limit and NaN gives 0. 2147483648 is one more than INT_MAX and
    // clamps, while -2147483648 is INT_MIN itself and fits.
    const FloatToInt cases[] = {
        {2.5f, 2, 2, 3, 2},
        {3.5f, 4, 3, 4, 3},
        {-2.5f, -2, -2, -2, -3},
        {-0.4f, 0, 0, 0, -1},
        {1e10f, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {-1e10f, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        {2147483648.0f, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {-2147483648.0f, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        {nan, 0, 0, 0, 0},
    };
    for (const FloatToInt& c : cases) {
        EXPECT_EQ(__float2int_rn(c.x), c.rn) << c.x;
        EXPECT_EQ(__float2int_rz(c.x), c.rz) << c.x;
        EXPECT_EQ(__float2int_ru(c.x), c.ru) << c.x;
        EXPECT_EQ(__float2int_rd(c.x), c.rd) << c.x;
        // Each float widens to double without change, so the same expected values apply.
        EXPECT_EQ(__double2int_rn(c.x), c.rn) << c.x;
        EXPECT_EQ(__double2int_rd(c.x), c.rd) << c.x;
    }
    EXPECT_EQ(__float2uint_rn(-1.0f), 0u);
    EXPECT_EQ(__float2uint_ru(4294967296.0f), 0xFFFFFFFFu);
    // 4294967040 is 2^32 - 256, the largest float below 2^32, and must pass through without
    // clamping.
    EXPECT_EQ(__float2uint_rz(4294967040.0f), 4294967040u);
    EXPECT_EQ(__double2uint_rd(4294967295.9), 0xFFFFFFFFu);
    EXPECT_EQ(__float2ll_rn(-1e30f), LLONG_MIN);
    EXPECT_EQ(__double2ll_rz(-1.9), -1);
    EXPECT_EQ(__double2ll_ru(9.3e18), LLONG_MAX);
    EXPECT_EQ(__double2ll_rn(9007199254740993.0), 9007199254740992LL);
    EXPECT_EQ(__float2ull_rd(1e30f), ULLONG_MAX);
    EXPECT_EQ(__double2ull_rn(nan), 0u);
    EXPECT_EQ(__double2ull_ru(0.1), 1u);
    // Integer to floating point: 2^24 + 1 is not a float.
    EXPECT_EQ(__int2float_rn(16777217), 16777216.0f);
    EXPECT_EQ(__int2float_rz(16777217), 16777216.0f);
    // Floats are 2 apart above 2^24, so 2^24 + 1 lies midway between 16777216 and 16777218.
    // Nearest takes the even 16777216, and upward takes the other.
    EXPECT_EQ(__int2float_ru(16777217), 16777218.0f);
    EXPECT_EQ(__int2float_rd(-16777217), -16777218.0f);
    EXPECT_EQ(__uint2float_rd(0xFFFFFFFFu), 4294967040.0f);
    EXPECT_EQ(__uint2float_rn(0xFFFFFFFFu), 4294967296.0f);
    EXPECT_EQ(__ll2float_rz(-(1LL << 40) - 1), -1099511627776.0f);
    EXPECT_EQ(__ull2float_ru((1ULL << 40) + 1), std::nextafter(1099511627776.0f, 2e12f));
    EXPECT_EQ(__ll2double_ru((1LL << 53) + 1), 9007199254740994.0);
    EXPECT_EQ(__ll2double_rd((1LL << 53) + 1), 9007199254740992.0);
    // Doubles just below 2^64 are 2048 apart, so toward zero gives 2^64 - 2048.
    EXPECT_EQ(__ull2double_rz(~0ULL), 18446744073709549568.0);
    EXPECT_EQ(__double2float_rz(1.0 + std::ldexp(1.0, -30)), 1.0f);
    EXPECT_EQ(__double2float_ru(1.0 + std::ldexp(1.0, -30)), std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(__double2float_rd(-1.0 - std::ldexp(1.0, -30)), std::nextafter(-1.0f, -2.0f));
    EXPECT_EQ(__double2float_rn(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(__double2float_rz(1e300), std::numeric_limits<float>::max());
    EXPECT_EQ(__int2double_rn(-7), -7.0);
    EXPECT_EQ(__uint2double_rn(0xFFFFFFFFu), 4294967295.0);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

// Distance in units in the last place.
long long ulps(double a, double b) {
    long long ia, ib;
    std::memcpy(&ia, &a, 8);
    std::memcpy(&ib, &b, 8);
    // A negative double's bits grow with its magnitude, so they are mirrored to make integer order
    // follow numeric order. -0 maps to 0 and the smallest negative subnormal to -1, so distances
    // across zero come out right. The two zeros are at distance 0, and a sign of zero has to be
    // checked separately.
    if (ia < 0) ia = LLONG_MIN - ia;
    if (ib < 0) ib = LLONG_MIN - ib;
    return ia > ib ? ia - ib : ib - ia;
}

TEST(DeviceFunctions, InverseErrorFunctionsMatchHighPrecisionValues) {
    // Values from a 60-digit evaluation of the exact inverses at these double arguments.
    struct Case {
        double arg, want;
    };
    const Case erfinv_cases[] = {
        {0.5, 0.4769362762044699},       {0.9, 1.1630871536766743},
        {0.999, 2.3267537655135246},     {1e-10, 8.862269254527581e-11},
        {-0.25, -0.2253120550121781},    {0.9999999999, 4.572824958544925},
        {1e-300, 8.86226925452758e-301}, {0.75, 0.8134198475976185},
        {-0.999999, -3.458910737275499},
    };
    for (const Case& c : erfinv_cases) {
        EXPECT_LE(ulps(erfinv(c.arg), c.want), 4) << c.arg << " gives " << erfinv(c.arg);
        // The float version must equal the double version at the same float argument, rounded
        // once. Casting can move the argument to an edge: 0.9999999999 becomes 1.0f and 1e-300
        // becomes 0.
        EXPECT_EQ(erfinvf(static_cast<float>(c.arg)),
                  static_cast<float>(erfinv(static_cast<float>(c.arg))));
    }
    // Arguments such as 1e-300 show why this can't be computed as erfinv(1 - z): 1 - 1e-300 rounds
    // to 1, whose inverse is infinite. The last case is the smallest positive double.
    const Case erfcinv_cases[] = {
        {1e-10, 4.572824967389486},   {1e-300, 26.209469960516124}, {1.5, -0.4769362762044699},
        {0.001, 2.3267537655135246},  {1e-20, 6.601580622355143},   {0.3, 0.7328690779592169},
        {1.999, -2.3267537655135464}, {5e-324, 27.21329321081295},
    };
    for (const Case& c : erfcinv_cases)
        EXPECT_LE(ulps(erfcinv(c.arg), c.want), 4) << c.arg << " gives " << erfcinv(c.arg);
    const Case normcdfinv_cases[] = {
        {0.975, 1.9599639845400538}, {1e-10, -6.361340902404057}, {0.999, 3.090232306167813}};
    for (const Case& c : normcdfinv_cases)
        EXPECT_LE(ulps(normcdfinv(c.arg), c.want), 4) << c.arg << " gives " << normcdfinv(c.arg);
    EXPECT_LE(ulps(normcdf(1.5), 0.9331927987311419), 2);
    EXPECT_LE(ulps(normcdf(-10.0), 7.619853024160527e-24), 4);
    EXPECT_EQ(normcdff(0.0f), 0.5f);
    EXPECT_NEAR(normcdfinvf(0.975f), 1.959964f, 1e-6f);

    // The round trip over the whole interval, and the edges of the domain.
    for (double y = -0.999; y < 1; y += 0.0137)
        ASSERT_LE(ulps(std::erf(erfinv(y)), y), 8) << y;
    // Multiplying by 1.37 spaces the points evenly on a logarithmic scale, so the small arguments
    // of the tail are sampled as densely as those near 1.
    for (double z = 1e-6; z < 2; z *= 1.37)
        ASSERT_LE(ulps(std::erfc(erfcinv(z)), z), 8) << z;
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(erfinv(1.0), inf);
    EXPECT_EQ(erfinv(-1.0), -inf);
    EXPECT_TRUE(std::isnan(erfinv(1.0000001)));
    EXPECT_TRUE(std::isnan(erfinv(std::nan(""))));
    // erfinv is odd, so a negative zero has to keep its sign.
    EXPECT_TRUE(std::signbit(erfinv(-0.0)));
    EXPECT_EQ(erfcinv(0.0), inf);
    EXPECT_EQ(erfcinv(2.0), -inf);
    EXPECT_EQ(erfcinv(1.0), 0.0);
    EXPECT_TRUE(std::isnan(erfcinv(-0.5)));
    EXPECT_TRUE(std::isnan(erfcinvf(2.5f)));
    EXPECT_EQ(normcdfinv(0.0), -inf);
    EXPECT_EQ(normcdfinv(1.0), inf);
}

TEST(DeviceFunctions, MathAdditionsGiveTheirKnownValues) {
    // sinpi and cospi are exact at whole and half-integral arguments.
    struct Pi {
        double x, sin, cos;
    };
    // 1e17 is above 2^53, where each double is an even integer, so its sine is 0 and its cosine 1.
    // The -3.0 row expects a negative zero for the sine.
    const Pi pis[] = {
        {0.0, 0.0, 1.0},   {0.5, 1.0, 0.0},   {1.0, 0.0, -1.0}, {1.5, -1.0, 0.0},
        {2.0, 0.0, 1.0},   {-0.5, -1.0, 0.0}, {1e17, 0.0, 1.0}, {0.25, M_SQRT1_2, M_SQRT1_2},
        {-3.0, -0.0, -1.0}};
    for (const Pi& p : pis) {
        EXPECT_LE(ulps(sinpi(p.x), p.sin), 1) << p.x;
        EXPECT_LE(ulps(cospi(p.x), p.cos), 1) << p.x;
        // ulps treats both zeros as equal, so the sign of a zero result needs this check of its
        // own.
        EXPECT_EQ(std::signbit(sinpi(p.x)), std::signbit(p.sin)) << p.x;
        EXPECT_EQ(sinpif(static_cast<float>(p.x)), static_cast<float>(p.sin)) << p.x;
        EXPECT_EQ(cospif(static_cast<float>(p.x)), static_cast<float>(p.cos)) << p.x;
    }
    EXPECT_LE(ulps(sinpi(1.0 / 3), std::sqrt(3.0) / 2), 2);
    // Near 1 the argument is reduced exactly (1 - x), so no cancellation error appears.
    const double e = std::ldexp(1.0, -30);
    EXPECT_LE(ulps(sinpi(1 - e), std::sin(M_PI * e)), 2);
    EXPECT_LE(ulps(cospi(0.5 - e), std::sin(M_PI * e)), 2);
    EXPECT_TRUE(std::isnan(sinpi(std::numeric_limits<double>::infinity())));
    double s, c;
    sincospi(0.5, &s, &c);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(c, 0.0);
    sincos(0.5, &s, &c);
    EXPECT_EQ(s, std::sin(0.5));
    EXPECT_EQ(c, std::cos(0.5));
    float sf, cf;
    sincosf(0.5f, &sf, &cf);
    EXPECT_EQ(sf, std::sin(0.5f));
    EXPECT_LE(ulps(exp10(3.0), 1000.0), 1);
    // Both floats are widened to double, where neighbouring normal floats are 2^29 units apart. A
    // bound of 1 therefore demands the same float.
    EXPECT_LE(ulps(exp10f(-2.0f), 0.01f), 1);
    EXPECT_EQ(rsqrt(4.0), 0.5);
    EXPECT_EQ(rsqrtf(0.25f), 2.0f);
    EXPECT_EQ(rsqrtf(0.0f), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(rsqrt(-1.0)));
    // Lengths that would overflow if squared.
    EXPECT_LE(ulps(norm3d(1e300, 1e300, 1e300), std::sqrt(3.0) * 1e300), 2);
    EXPECT_EQ(norm3d(2.0, 3.0, 6.0), 7.0);
    EXPECT_EQ(norm3df(2.0f, 3.0f, 6.0f), 7.0f);
    EXPECT_EQ(rnorm3d(0.0, 0.0, 4.0), 0.25);
    EXPECT_EQ(rnorm3df(0.0f, 0.0f, 0.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ(rhypot(3.0, 4.0), 0.2);
    // The square of 3e30 exceeds float's largest value, so the length can't be formed from plain
    // float squares.
    EXPECT_EQ(rhypotf(3e30f, 4e30f), 1.0f / 5e30f);
    // An infinite component decides the length even beside a NaN. The next check shows that a NaN
    // without an infinity does give NaN.
    EXPECT_EQ(norm3d(std::numeric_limits<double>::quiet_NaN(), 1.0,
                     -std::numeric_limits<double>::infinity()),
              std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(norm3d(std::numeric_limits<double>::quiet_NaN(), 1.0, 2.0)));
    EXPECT_EQ(norm3d(0.0, -0.0, 0.0), 0.0);
    // The squares of these subnormal values underflow to zero, so the components must be scaled
    // before squaring to get the 3-4-5 result.
    EXPECT_LE(ulps(norm3d(3e-310, 4e-310, 0.0), 5e-310), 1);
    EXPECT_EQ(norm4d(1.0, 1.0, 1.0, 1.0), 2.0);
    EXPECT_EQ(rcbrt(8.0), 0.5);
    // The fast intrinsics compute the accurate functions here.
    EXPECT_EQ(__expf(1.0f), std::exp(1.0f));
    EXPECT_EQ(__logf(2.0f), std::log(2.0f));
    EXPECT_EQ(__sinf(1.0f), std::sin(1.0f));
    EXPECT_EQ(__cosf(1.0f), std::cos(1.0f));
    EXPECT_EQ(__powf(2.0f, 10.0f), 1024.0f);
    EXPECT_EQ(__fdividef(1.0f, 3.0f), 1.0f / 3.0f);
    // Its documented range: for 2^126 < |y| < 2^128 the reciprocal flushes to zero.
    EXPECT_EQ(__fdividef(1.0f, 0x1p126f), 0x1p-126f) << "2^126 itself divides";
    EXPECT_EQ(__fdividef(1.0f, 0x1p127f), 0.0f);
    EXPECT_TRUE(std::signbit(__fdividef(3.0f, -0x1.8p126f)));
    EXPECT_EQ(__fdividef(3.0f, -0x1.8p126f), 0.0f);
    // With the reciprocal flushed to zero, the quotient becomes infinity times zero, which is NaN.
    EXPECT_TRUE(std::isnan(__fdividef(std::numeric_limits<float>::infinity(), 0x1p127f)));
    EXPECT_EQ(__fdividef(5.0f, std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(__saturatef(-0.5f), 0.0f);
    EXPECT_EQ(__saturatef(0.25f), 0.25f);
    EXPECT_EQ(__saturatef(7.0f), 1.0f);
    EXPECT_EQ(__saturatef(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    const float v[] = {1.5f, 2.5f};
    EXPECT_EQ(__ldg(v + 1), 2.5f);
}

TEST(DeviceFunctions, GlobalMinMaxFollowCudaOverloads) {
    EXPECT_EQ(min(3, -4), -4);
    EXPECT_EQ(max(3, -4), 3);
    // A signed and an unsigned argument compare as unsigned, as in CUDA.
    EXPECT_EQ(min(3u, -1), 3u);
    EXPECT_EQ(max(-1, 3u), 0xFFFFFFFFu);
    EXPECT_EQ(min(5LL, -(1LL << 40)), -(1LL << 40));
    // As a signed number 1ULL << 63 would be negative and lose to 2, so this holds only if the
    // comparison stays unsigned.
    EXPECT_EQ(max(1ULL << 63, 2ULL), 1ULL << 63);
    // Floating values: NaN loses.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(min(nan, 2.0f), 2.0f);
    EXPECT_EQ(max(1.0f, nan), 1.0f);
    EXPECT_EQ(min(1.0f, 0.5), 0.5);
    EXPECT_EQ(max(0.25, 3.0f), 3.0);
}

// A function that the compiler must keep out of line, and a launch-bounds declaration that the
// host compiler accepts: CUDA code that uses them compiles unchanged.
__noinline__ int kept_out_of_line(int x) { return x + 1; }
// The test calls this kernel directly, as an ordinary function, so in and out may point to plain
// host variables. One element is read and one is written.
__global__ void __launch_bounds__(256, 2)
    bounded_kernel(const float* __restrict__ in, float* __restrict__ out) {
    out[0] = in[0];
}

TEST(DeviceFunctions, QualifiersAndClocksBehaveAsOnAGpu) {
    EXPECT_EQ(kept_out_of_line(41), 42);
    const float in = 3.0f;
    float out = 0;
    bounded_kernel(&in, &out);
    EXPECT_EQ(out, 3.0f);
    const long long t0 = clock64();
    const clock_t c0 = clock();
    const clock_t s0 = std::clock();
    // The 2 ms sleep gives clock64() time to advance, hence the strict comparison for it. The
    // others allow equality, and std::clock() counts processor time, which a sleep need not use.
    __nanosleep(2000000);
    EXPECT_GT(clock64(), t0);
    EXPECT_GE(clock(), c0);
    EXPECT_GE(std::clock(), s0) << "host code keeps the C library's clock";
}

// A kernel that waits a number of clock() ticks waits that many cycles of the clockRate the GPU
// reports, whichever of the two counters it reads.
__global__ void wait_cycles_kf(long long cycles, int use64, long long* waited) {
    // start and now must come from the same counter, since only differences within one counter
    // have a meaning here. The loop spins until at least the requested ticks have passed, and the
    // elapsed count is stored once at the end.
    const long long start = use64 ? clock64() : static_cast<long long>(clock());
    long long now = start;
    while (now - start < cycles)
        now = use64 ? clock64() : static_cast<long long>(clock());
    *waited = now - start;
}

TEST(DeviceFunctions, KernelClocksCountTheReportedClockRate) {
    int khz = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&khz, cudaDevAttrClockRate, 0), cudaSuccess);
    // A rate of zero would make the wait below zero ticks long, and the tick check would then
    // prove nothing.
    ASSERT_GT(khz, 0);
    long long* waited = nullptr;
    // Managed memory lets the kernel write the count and the host read it through the same
    // pointer.
    ASSERT_EQ(cudaMallocManaged(&waited, sizeof *waited), cudaSuccess);
    for (const int use64 : {0, 1}) {
        SCOPED_TRACE(use64 ? "clock64()" : "clock()");
        // The rate is in kHz, so khz ticks last one millisecond. At 1500000 kHz the wait is
        // 30000000 ticks.
        const long long cycles = 20LL * khz; // 20 ms at the reported rate
        const auto start = std::chrono::steady_clock::now();
        zuvovev::launch(wait_cycles_kf, 1, 1, cycles, use64, waited);
        // The launch may return before the kernel has finished, so both *waited and the elapsed
        // time are read only after this.
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_GE(*waited, cycles);
        // Not a timing test: a clock in other units waits 1000 times too long or too short.
        EXPECT_GE(ms, 19.0);
        // A clock 1000 times off would wait about 20 s or 0.02 ms, both well outside the limits.
        // The wide upper limit leaves room for a busy machine.
        EXPECT_LT(ms, 2000.0);
    }
    cudaFree(waited);
}

} // namespace
