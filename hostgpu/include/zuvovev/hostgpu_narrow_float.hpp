/// @file
/// CUDA's 16-bit floating-point types on the CPU stand-in (host backend only): `__half`
/// (<cuda_fp16.h>: 5 exponent bits, 10 stored mantissa bits) and `__nv_bfloat16` (<cuda_bf16.h>:
/// 8 and 7), their pairs `__half2` and `__nv_bfloat162`, conversions in every rounding mode and the
/// arithmetic, comparison and math functions of the headers.
///
/// One template holds both formats. Every result is the GPU's bit for bit: conversions round from
/// the exact value; addition, subtraction, multiplication, division and square root are computed
/// in float and rounded once more, which for formats of at most 11 significant bits gives the
/// correctly rounded result (float's 24 bits are at least twice as many, plus two), and the fused
/// multiply-add rounds the exact a*b+c once. A NaN result is the canonical 0x7FFF. The math
/// functions (hexp, hsin, ...) are the float function rounded to the format: a GPU's approximations
/// may differ from it in the last bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

/// @cond INTERNAL
namespace zuvovev::hostgpu::detail {

enum class narrow_round { nearest, zero, up, down };

// The bits of the format with E exponent and M mantissa bits nearest to v in `mode`; `tail` is
// the sign of a remainder below v's last bit (a fused multiply-add's exact result is v + tail),
// which decides a tie.
template <int E, int M>
std::uint16_t narrow_from_double(double v, narrow_round mode, int tail = 0) {
    constexpr int bias = (1 << (E - 1)) - 1, emin = 1 - bias;
    constexpr std::uint16_t exp_mask = static_cast<std::uint16_t>(((1 << E) - 1) << M);
    constexpr std::uint16_t sign_bit = static_cast<std::uint16_t>(1u << (E + M));
    if (std::isnan(v)) return 0x7FFF;
    const bool negative = std::signbit(v);
    const std::uint16_t sign = negative ? sign_bit : 0;
    const std::uint16_t largest = static_cast<std::uint16_t>(exp_mask - 1); // the largest finite
    const auto overflow = [&]() -> std::uint16_t {
        const bool to_inf = mode == narrow_round::nearest ||
                            (mode == narrow_round::up && !negative) ||
                            (mode == narrow_round::down && negative);
        return static_cast<std::uint16_t>(sign | (to_inf ? exp_mask : largest));
    };
    if (std::isinf(v)) return static_cast<std::uint16_t>(sign | exp_mask);
    const double a = std::fabs(v);
    if (a == 0) return sign;
    int e = 0;
    std::frexp(a, &e); // a = f * 2^e, f in [0.5, 1)
    const int exponent = e - 1;
    if (exponent > bias) return overflow();
    const int quantum = (exponent > emin ? exponent : emin) - M;
    const double scaled = std::ldexp(a, -quantum); // exact: a power-of-two scaling
    double whole = std::floor(scaled);
    const double frac = scaled - whole;
    bool up = false;
    switch (mode) {
    case narrow_round::nearest:
        up = frac > 0.5 || (frac == 0.5 && (tail > 0 || (tail == 0 && std::fmod(whole, 2) == 1)));
        break;
    case narrow_round::zero:
        break;
    case narrow_round::up:
        up = !negative && (frac > 0 || tail > 0);
        break;
    case narrow_round::down:
        up = negative && (frac > 0 || tail > 0);
        break;
    }
    if (up) whole += 1;
    auto n = static_cast<std::uint32_t>(whole);
    int q = quantum;
    if (n == (1u << (M + 1))) { // the rounding carried into the next binade
        n >>= 1;
        ++q;
    }
    std::uint32_t field = 0, mantissa = n;
    if (n >= (1u << M)) {
        field = static_cast<std::uint32_t>(q + M + bias);
        mantissa = n - (1u << M);
    }
    if (field >= (1u << E) - 1) return overflow();
    return static_cast<std::uint16_t>(sign | (field << M) | mantissa);
}

// The exact value of bits b of the format.
template <int E, int M>
double narrow_to_double(std::uint16_t b) {
    constexpr int bias = (1 << (E - 1)) - 1;
    const bool negative = (b >> (E + M)) & 1u;
    const int field = (b >> M) & ((1 << E) - 1);
    const int mantissa = b & ((1 << M) - 1);
    double v;
    if (field == (1 << E) - 1)
        v = mantissa != 0 ? std::numeric_limits<double>::quiet_NaN()
                          : std::numeric_limits<double>::infinity();
    else if (field == 0)
        v = std::ldexp(static_cast<double>(mantissa), 1 - bias - M);
    else
        v = std::ldexp(static_cast<double>(mantissa + (1 << M)), field - bias - M);
    return negative ? -v : v;
}

} // namespace zuvovev::hostgpu::detail
/// @endcond

/// The raw bits of a 16-bit value, as CUDA's headers name them.
struct __half_raw {
    unsigned short x; ///< the bits
};
/// The raw bits of a pair of 16-bit values.
struct __half2_raw {
    unsigned short x; ///< the low value's bits
    unsigned short y; ///< the high value's bits
};
/// The raw bits of a bfloat16 value (the same layout).
using __nv_bfloat16_raw = __half_raw;
/// The raw bits of a pair of bfloat16 values.
using __nv_bfloat162_raw = __half2_raw;

/// @cond INTERNAL
namespace zuvovev::hostgpu::detail {

// A 16-bit floating-point value of E exponent and M mantissa bits, converting to and from the
// built-in types as CUDA's __half and __nv_bfloat16 do (from numbers rounding to nearest, to
// integers truncating).
template <int E, int M>
class alignas(2) narrow_float {
  public:
    narrow_float() = default;
    constexpr narrow_float(const __half_raw& r) : bits_(r.x) {}
    narrow_float(float f) : bits_(narrow_from_double<E, M>(f, narrow_round::nearest)) {}
    narrow_float(double d) : bits_(narrow_from_double<E, M>(d, narrow_round::nearest)) {}
    narrow_float(int i) : narrow_float(static_cast<double>(i)) {}
    narrow_float(unsigned int i) : narrow_float(static_cast<double>(i)) {}
    narrow_float(short i) : narrow_float(static_cast<double>(i)) {}
    narrow_float(unsigned short i) : narrow_float(static_cast<double>(i)) {}
    narrow_float(long i) : narrow_float(static_cast<double>(i)) {}
    narrow_float(unsigned long i) : narrow_float(static_cast<double>(i)) {}
    narrow_float(long long i) : narrow_float(static_cast<double>(i)) {}
    narrow_float(unsigned long long i) : narrow_float(static_cast<double>(i)) {}
    operator float() const { return static_cast<float>(narrow_to_double<E, M>(bits_)); }
    operator __half_raw() const { return __half_raw{bits_}; }
    explicit operator bool() const { return (bits_ & 0x7FFF) != 0; }

    static narrow_float from_bits(std::uint16_t b) {
        narrow_float h;
        h.bits_ = b;
        return h;
    }
    std::uint16_t bits() const { return bits_; }

    narrow_float& operator+=(narrow_float o) { return *this = *this + o; }
    narrow_float& operator-=(narrow_float o) { return *this = *this - o; }
    narrow_float& operator*=(narrow_float o) { return *this = *this * o; }
    narrow_float& operator/=(narrow_float o) { return *this = *this / o; }
    narrow_float& operator++() { return *this += narrow_float(1.0f); }
    narrow_float& operator--() { return *this -= narrow_float(1.0f); }

    friend narrow_float operator+(narrow_float a, narrow_float b) {
        return narrow_float(static_cast<float>(a) + static_cast<float>(b));
    }
    friend narrow_float operator-(narrow_float a, narrow_float b) {
        return narrow_float(static_cast<float>(a) - static_cast<float>(b));
    }
    friend narrow_float operator*(narrow_float a, narrow_float b) {
        return narrow_float(static_cast<float>(a) * static_cast<float>(b));
    }
    friend narrow_float operator/(narrow_float a, narrow_float b) {
        return narrow_float(static_cast<float>(a) / static_cast<float>(b));
    }
    friend narrow_float operator-(narrow_float a) {
        return from_bits(static_cast<std::uint16_t>(a.bits_ ^ 0x8000u));
    }
    friend narrow_float operator+(narrow_float a) { return a; }
    // Ordered comparisons, as CUDA's operators (!= is unordered: true for a NaN).
    friend bool operator==(narrow_float a, narrow_float b) { return float(a) == float(b); }
    friend bool operator!=(narrow_float a, narrow_float b) { return !(float(a) == float(b)); }
    friend bool operator<(narrow_float a, narrow_float b) { return float(a) < float(b); }
    friend bool operator>(narrow_float a, narrow_float b) { return float(a) > float(b); }
    friend bool operator<=(narrow_float a, narrow_float b) { return float(a) <= float(b); }
    friend bool operator>=(narrow_float a, narrow_float b) { return float(a) >= float(b); }

  private:
    std::uint16_t bits_;
};

// A pair, as __half2 and __nv_bfloat162: x the low half, y the high.
template <int E, int M>
struct alignas(4) narrow_float2 {
    narrow_float<E, M> x, y;
    narrow_float2() = default;
    constexpr narrow_float2(narrow_float<E, M> a, narrow_float<E, M> b) : x(a), y(b) {}
    narrow_float2(const __half2_raw& r)
        : x(narrow_float<E, M>::from_bits(r.x)), y(narrow_float<E, M>::from_bits(r.y)) {}
    operator __half2_raw() const { return __half2_raw{x.bits(), y.bits()}; }
    friend narrow_float2 operator+(narrow_float2 a, narrow_float2 b) {
        return {a.x + b.x, a.y + b.y};
    }
    friend narrow_float2 operator-(narrow_float2 a, narrow_float2 b) {
        return {a.x - b.x, a.y - b.y};
    }
    friend narrow_float2 operator*(narrow_float2 a, narrow_float2 b) {
        return {a.x * b.x, a.y * b.y};
    }
    friend narrow_float2 operator/(narrow_float2 a, narrow_float2 b) {
        return {a.x / b.x, a.y / b.y};
    }
    friend narrow_float2 operator-(narrow_float2 a) { return {-a.x, -a.y}; }
    narrow_float2& operator+=(narrow_float2 o) { return *this = *this + o; }
    narrow_float2& operator-=(narrow_float2 o) { return *this = *this - o; }
    narrow_float2& operator*=(narrow_float2 o) { return *this = *this * o; }
    narrow_float2& operator/=(narrow_float2 o) { return *this = *this / o; }
};

// a * b + c rounded once: the product is exact in double, the sum exact as a pair.
template <int E, int M>
narrow_float<E, M> narrow_fma(narrow_float<E, M> a, narrow_float<E, M> b, narrow_float<E, M> c) {
    const double p = narrow_to_double<E, M>(a.bits()) * narrow_to_double<E, M>(b.bits());
    const double q = narrow_to_double<E, M>(c.bits());
    const double s = p + q;
    const double bb = s - p;
    const double err = (p - (s - bb)) + (q - bb);
    return narrow_float<E, M>::from_bits(
        narrow_from_double<E, M>(s, narrow_round::nearest, (err > 0) - (err < 0)));
}

template <int E, int M>
narrow_float<E, M> narrow_convert(double v, narrow_round mode) {
    return narrow_float<E, M>::from_bits(narrow_from_double<E, M>(v, mode));
}

} // namespace zuvovev::hostgpu::detail
/// @endcond

/// @cond INTERNAL
// clang-format off
// The functions of <cuda_fp16.h> and <cuda_bf16.h>, one set per type: T the scalar type, T2 the
// pair, E and M its exponent and mantissa bits, F the type word of the names (half, bfloat16).
#define ZUVOVEV_HOSTGPU_NARROW_FUNCTIONS(T, T2, E, M, F)                                        \
    inline T __float2##F##_rn(float f) { return zuvovev::hostgpu::detail::narrow_convert<E, M>(f, zuvovev::hostgpu::detail::narrow_round::nearest); } \
    inline T __float2##F##_rz(float f) { return zuvovev::hostgpu::detail::narrow_convert<E, M>(f, zuvovev::hostgpu::detail::narrow_round::zero); } \
    inline T __float2##F##_ru(float f) { return zuvovev::hostgpu::detail::narrow_convert<E, M>(f, zuvovev::hostgpu::detail::narrow_round::up); } \
    inline T __float2##F##_rd(float f) { return zuvovev::hostgpu::detail::narrow_convert<E, M>(f, zuvovev::hostgpu::detail::narrow_round::down); } \
    inline T __float2##F(float f) { return __float2##F##_rn(f); }                                   \
    inline T __double2##F(double d) { return zuvovev::hostgpu::detail::narrow_convert<E, M>(d, zuvovev::hostgpu::detail::narrow_round::nearest); } \
    inline float __##F##2float(T h) { return static_cast<float>(h); }                               \
    inline T __int2##F##_rn(int i) { return T(static_cast<double>(i)); }                            \
    inline T __uint2##F##_rn(unsigned i) { return T(static_cast<double>(i)); }                      \
    inline T __ll2##F##_rn(long long i) { return T(static_cast<double>(i)); }                       \
    inline int __##F##2int_rz(T h) { return __float2int_rz(static_cast<float>(h)); }                 \
    inline int __##F##2int_rn(T h) { return __float2int_rn(static_cast<float>(h)); }                 \
    inline int __##F##2int_rd(T h) { return __float2int_rd(static_cast<float>(h)); }                 \
    inline int __##F##2int_ru(T h) { return __float2int_ru(static_cast<float>(h)); }                 \
    inline unsigned __##F##2uint_rz(T h) { return __float2uint_rz(static_cast<float>(h)); }          \
    inline T2 __float2##F##2_rn(float f) { return T2(__float2##F##_rn(f), __float2##F##_rn(f)); }   \
    inline T2 __floats2##F##2_rn(float a, float b) { return T2(__float2##F##_rn(a), __float2##F##_rn(b)); } \
    inline T2 __float22##F##2_rn(float2 f) { return __floats2##F##2_rn(f.x, f.y); }                  \
    inline float2 __##F##22float2(T2 h) { return float2{static_cast<float>(h.x), static_cast<float>(h.y)}; } \
    inline T2 __##F##2##F##2(T h) { return T2(h, h); }                                              \
    inline T2 __halves2##F##2(T a, T b) { return T2(a, b); }                                        \
    inline T2 __lows2##F##2(T2 a, T2 b) { return T2(a.x, b.x); }                                    \
    inline T2 __highs2##F##2(T2 a, T2 b) { return T2(a.y, b.y); }                                   \
    inline T __low2##F(T2 h) { return h.x; }                                                        \
    inline T __high2##F(T2 h) { return h.y; }                                                       \
    inline float __low2float(T2 h) { return static_cast<float>(h.x); }                              \
    inline float __high2float(T2 h) { return static_cast<float>(h.y); }                             \
    inline T2 __low2##F##2(T2 h) { return T2(h.x, h.x); }                                           \
    inline T2 __high2##F##2(T2 h) { return T2(h.y, h.y); }                                          \
    inline T2 __lowhigh2highlow(T2 h) { return T2(h.y, h.x); }                                      \
    inline unsigned short __##F##_as_ushort(T h) { return h.bits(); }                               \
    inline short __##F##_as_short(T h) { return static_cast<short>(h.bits()); }                     \
    inline T __ushort_as_##F(unsigned short b) { return T::from_bits(b); }                          \
    inline T __short_as_##F(short b) { return T::from_bits(static_cast<unsigned short>(b)); }        \
    inline T __hadd(T a, T b) { return a + b; }                                                     \
    inline T __hsub(T a, T b) { return a - b; }                                                     \
    inline T __hmul(T a, T b) { return a * b; }                                                     \
    inline T __hdiv(T a, T b) { return a / b; }                                                     \
    inline T __hneg(T a) { return -a; }                                                             \
    inline T __habs(T a) { return T::from_bits(static_cast<unsigned short>(a.bits() & 0x7FFFu)); }   \
    inline T __hfma(T a, T b, T c) { return zuvovev::hostgpu::detail::narrow_fma(a, b, c); }        \
    inline T __hadd_sat(T a, T b) { return T(__saturatef(static_cast<float>(a + b))); }            \
    inline T __hsub_sat(T a, T b) { return T(__saturatef(static_cast<float>(a - b))); }            \
    inline T __hmul_sat(T a, T b) { return T(__saturatef(static_cast<float>(a * b))); }            \
    inline T __hfma_sat(T a, T b, T c) { return T(__saturatef(static_cast<float>(__hfma(a, b, c)))); } \
    inline T2 __hadd2(T2 a, T2 b) { return a + b; }                                                 \
    inline T2 __hsub2(T2 a, T2 b) { return a - b; }                                                 \
    inline T2 __hmul2(T2 a, T2 b) { return a * b; }                                                 \
    inline T2 __h2div(T2 a, T2 b) { return a / b; }                                                 \
    inline T2 __hneg2(T2 a) { return -a; }                                                          \
    inline T2 __habs2(T2 a) { return T2(__habs(a.x), __habs(a.y)); }                                \
    inline T2 __hfma2(T2 a, T2 b, T2 c) { return T2(__hfma(a.x, b.x, c.x), __hfma(a.y, b.y, c.y)); } \
    inline bool __heq(T a, T b) { return a == b; }                                                  \
    inline bool __hne(T a, T b) { return float(a) < float(b) || float(a) > float(b); }              \
    inline bool __hlt(T a, T b) { return a < b; }                                                   \
    inline bool __hle(T a, T b) { return a <= b; }                                                  \
    inline bool __hgt(T a, T b) { return a > b; }                                                   \
    inline bool __hge(T a, T b) { return a >= b; }                                                  \
    inline bool __hequ(T a, T b) { return !(float(a) < float(b) || float(a) > float(b)); }          \
    inline bool __hneu(T a, T b) { return !(a == b); }                                              \
    inline bool __hltu(T a, T b) { return !(a >= b); }                                              \
    inline bool __hleu(T a, T b) { return !(a > b); }                                               \
    inline bool __hgtu(T a, T b) { return !(a <= b); }                                              \
    inline bool __hgeu(T a, T b) { return !(a < b); }                                               \
    inline bool __hisnan(T a) { return std::isnan(static_cast<float>(a)); }                         \
    inline int __hisinf(T a) { const float f = static_cast<float>(a); return std::isinf(f) ? (f < 0 ? -1 : 1) : 0; } \
    inline T __hmax(T a, T b) { return __hisnan(a) ? b : __hisnan(b) ? a : (a < b ? b : a); }       \
    inline T __hmin(T a, T b) { return __hisnan(a) ? b : __hisnan(b) ? a : (b < a ? b : a); }       \
    inline T2 __hmax2(T2 a, T2 b) { return T2(__hmax(a.x, b.x), __hmax(a.y, b.y)); }                \
    inline T2 __hmin2(T2 a, T2 b) { return T2(__hmin(a.x, b.x), __hmin(a.y, b.y)); }                \
    inline bool __hbeq2(T2 a, T2 b) { return a.x == b.x && a.y == b.y; }                            \
    inline T hsqrt(T a) { return T(std::sqrt(static_cast<float>(a))); }                             \
    inline T hrsqrt(T a) { return T(1.0 / std::sqrt(static_cast<double>(a))); }                     \
    inline T hrcp(T a) { return T(1.0 / static_cast<double>(a)); }                                  \
    inline T hexp(T a) { return T(std::exp(static_cast<double>(a))); }                              \
    inline T hexp2(T a) { return T(std::exp2(static_cast<double>(a))); }                            \
    inline T hexp10(T a) { return T(std::pow(10.0, static_cast<double>(a))); }                      \
    inline T hlog(T a) { return T(std::log(static_cast<double>(a))); }                              \
    inline T hlog2(T a) { return T(std::log2(static_cast<double>(a))); }                            \
    inline T hlog10(T a) { return T(std::log10(static_cast<double>(a))); }                          \
    inline T hsin(T a) { return T(std::sin(static_cast<double>(a))); }                              \
    inline T hcos(T a) { return T(std::cos(static_cast<double>(a))); }                              \
    inline T hfloor(T a) { return T(std::floor(static_cast<float>(a))); }                           \
    inline T hceil(T a) { return T(std::ceil(static_cast<float>(a))); }                             \
    inline T htrunc(T a) { return T(std::trunc(static_cast<float>(a))); }                           \
    inline T hrint(T a) { return T(std::nearbyint(static_cast<float>(a))); }                        \
    inline T2 h2sqrt(T2 a) { return T2(hsqrt(a.x), hsqrt(a.y)); }                                   \
    inline T2 h2exp(T2 a) { return T2(hexp(a.x), hexp(a.y)); }                                      \
    inline T2 h2log(T2 a) { return T2(hlog(a.x), hlog(a.y)); }
// clang-format on
/// @endcond
