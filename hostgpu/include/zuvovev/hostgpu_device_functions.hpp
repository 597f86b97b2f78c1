/// @file
/// CUDA's device intrinsics and the math functions that CUDA adds to the C library, on the CPU
/// stand-in (host backend only).
///
/// Integer intrinsics give exactly the GPU's results. Floating-point intrinsics that a GPU
/// computes faster and less accurately (`__expf`, `__sinf`, `__fdividef`, `rsqrtf`, ...) compute
/// the accurate function here: a result may differ from a GPU's in the last bits, never by more
/// than the GPU's documented error bound. The directed-rounding arithmetic (`__fadd_rz`,
/// `__dmul_ru`, ...) is correctly rounded in the mode its name gives, as on a GPU; the `_rn`
/// forms are the plain operations. Conversions to integers saturate at the target's range and
/// turn NaN into 0, as the GPU's conversion instructions do.
///
/// `clock64()` and, in kernel code, `clock()` count steady nanoseconds: the 1 GHz that
/// `clockRate` reports, so a kernel that waits a number of cycles waits as long as on a GPU of
/// that clock. Both only grow (a GPU's 32-bit `clock()` wraps every few seconds; this one does
/// not). In host code `clock()` stays the C library's processor time. `__nanosleep` sleeps the CPU
/// thread that runs the whole block.
#pragma once

#include "zuvovev/hostgpu_types.hpp"

#if defined(__CUDACC__)
#error "hostgpu_device_functions.hpp is the CPU stand-in; nvcc builds use CUDA's own"
#endif

// libstdc++ spells an attribute `__attribute__((__noinline__))` in <memory>'s shared pointers;
// once it is included (include guards keep it from being read again) __noinline__ can be the
// macro CUDA code expects.
#include <memory>

#include <cfenv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>
#include <type_traits>

/// Function qualifiers of CUDA that only steer the GPU compiler: __noinline__ keeps its meaning,
/// __launch_bounds__ is accepted and ignored. (`__restrict__` is a keyword of GCC and Clang.)
/// @{
#define __noinline__ __attribute__((noinline))
#define __launch_bounds__(...)
/// @}

/// @cond INTERNAL
namespace zuvovev::hostgpu::detail {

template <typename To, typename From>
inline To bit_cast(const From& from) {
    static_assert(sizeof(To) == sizeof(From), "bit_cast: sizes differ");
    To to;
    std::memcpy(&to, &from, sizeof(To));
    return to;
}

// Runs op in rounding mode `mode` (FE_TOWARDZERO, ...) and restores the caller's mode. The
// empty asm statements keep the compiler from folding or moving the operation out of the
// window in which the mode is set (it assumes round-to-nearest otherwise).
template <typename T, typename Op>
inline T rounded(int mode, Op op) {
    const int saved = std::fegetround();
    std::fesetround(mode);
    T r = op();
    __asm__ volatile("" : "+m"(r));
    std::fesetround(saved);
    return r;
}

template <typename T>
inline T opaque(T v) {
    __asm__ volatile("" : "+m"(v));
    return v;
}

// The operation op on arguments the compiler cannot see through, in rounding mode `mode`.
template <typename T, typename Op, typename... A>
inline T rounded_call(int mode, Op op, A... a) {
    return rounded<T>(mode, [&] { return op(opaque(a)...); });
}

struct add_op {
    template <typename T>
    T operator()(T x, T y) const {
        return x + y;
    }
};
struct sub_op {
    template <typename T>
    T operator()(T x, T y) const {
        return x - y;
    }
};
struct mul_op {
    template <typename T>
    T operator()(T x, T y) const {
        return x * y;
    }
};
struct div_op {
    template <typename T>
    T operator()(T x, T y) const {
        return x / y;
    }
};
struct rcp_op {
    template <typename T>
    T operator()(T x) const {
        return T(1) / x;
    }
};
struct sqrt_op {
    template <typename T>
    T operator()(T x) const {
        return std::sqrt(x);
    }
};
struct fma_op {
    template <typename T>
    T operator()(T x, T y, T z) const {
        return std::fma(x, y, z);
    }
};
struct nearbyint_op {
    template <typename T>
    T operator()(T x) const {
        return std::nearbyint(x);
    }
};
// Directed rounding without touching the rounding mode: the round-to-nearest result r and the
// sign of the exact error (exact value minus r, found by an error-free transformation) give the
// result of every mode, one step of r toward the mode's direction when the error points there.
// Written without branches, so that a loop of them vectorises as the plain operation does:
// zeros, infinities, NaN and overflow fall out of the same selects (an infinite or NaN error
// steps nothing; an overflow's error is infinite and steps back to the largest finite value
// where the mode says so). Double products, quotients and roots take their error from fma and
// switch the mode for results at the ends of the range. Assumes the caller's mode is
// to-nearest, as device code's always is.
template <typename T>
using float_bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

template <typename T>
inline float_bits<T> bits_of(T v) {
    float_bits<T> b;
    std::memcpy(&b, &v, sizeof v);
    return b;
}
template <typename T>
inline T from_bits(float_bits<T> b) {
    T v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Signs as 0/1 integers from bits alone, so that the selects become vector code in every lane
// width (a comparison's result widened to 64-bit lanes, or a 64-bit integer comparison, does not
// vectorise before SSE4.1): v != 0 for v below 2^(n-1) is the top bit of v | -v, v above the
// infinity's bits (a NaN) the top bit of inf - v.
template <typename U>
inline U top_bit(U v) {
    return v >> (8 * sizeof(U) - 1);
}
template <typename V>
struct sign_facts {
    using U = float_bits<V>;
    U negative, nonzero, nan;
    explicit sign_facts(V v) {
        const U b = bits_of(v);
        const U magnitude = b & (~U(0) >> 1);
        negative = top_bit(b);
        nonzero = top_bit(magnitude | (U(0) - magnitude));
        nan = top_bit(bits_of(std::numeric_limits<V>::infinity()) - magnitude);
    }
};

// r moved one unit in the last place up (+1), down (-1) or not at all (0), given the error's
// sign: a move away from zero adds one to the magnitude's bits, a move toward it takes one away
// (from an infinity that is the largest finite value).
template <int Mode, typename T, typename E>
inline T directed_from(T r, E error) {
    using U = float_bits<T>;
    U above, below, negative, nonzero;
    if constexpr (sizeof(T) == 4) {
        // In 32-bit lanes comparisons vectorise, and beat the bit tests below.
        above = error > 0;
        below = error < 0;
        negative = top_bit(bits_of(r));
        nonzero = r != 0;
    } else {
        // Comparisons widened to 64-bit lanes do not vectorise before SSE4.1: bits instead.
        const sign_facts<E> e(error);
        const sign_facts<T> v(r);
        above = (e.nonzero & ~e.nan & ~e.negative) & 1;
        below = (e.nonzero & ~e.nan & e.negative) & 1;
        negative = v.negative;
        nonzero = v.nonzero;
    }
    U up, down;
    if constexpr (Mode == FE_UPWARD) {
        up = above;
        down = 0;
    } else if constexpr (Mode == FE_DOWNWARD) {
        up = 0;
        down = below;
    } else {
        up = negative & above;
        down = (nonzero & ~negative) & below;
    }
    // The step d in value is one in the magnitude's bits for a positive r, its negation for a
    // negative one.
    const U d = up - down;
    const U flip = U(0) - negative;
    return from_bits<T>(bits_of(r) + ((d ^ flip) + negative));
}

// 1 when v is finite, from its bits: its magnitude's bits lie below the infinity's.
template <typename T>
inline float_bits<T> finite_bit(T v) {
    using U = float_bits<T>;
    if constexpr (sizeof(T) == 4)
        return std::fabs(v) <= std::numeric_limits<T>::max();
    else
        return top_bit((bits_of(v) & (~U(0) >> 1)) - bits_of(std::numeric_limits<T>::infinity()));
}

// An overflow to an infinity in a mode that rounds it back: the largest finite value of its
// sign. Infinite operands give infinite results in every mode, so `finite_operands` (1 or 0)
// tells an overflow from them.
template <int Mode, typename T>
inline T overflow_back(T r, float_bits<T> finite_operands) {
    using U = float_bits<T>;
    constexpr U back_up = Mode == FE_DOWNWARD || Mode == FE_TOWARDZERO; // +inf -> max
    constexpr U back_down = Mode == FE_UPWARD || Mode == FE_TOWARDZERO; // -inf -> -max
    const sign_facts<T> v(r);
    const U infinite = (U(1) - finite_bit(r)) & ~v.nan;
    const U back =
        finite_operands & infinite & ((v.negative & back_down) | ((U(1) - v.negative) & back_up));
    return from_bits<T>(bits_of(r) - back);
}

// The least magnitude at which a double product's or quotient's rounding error is still exact.
constexpr double exact_error_floor = 0x1p-968;

template <int Mode, typename T>
inline T directed_add(T x, T y) {
    const T r = x + y;
    const T yy = r - x; // two-sum: the exact error of r
    const T error = (x - (r - yy)) + (y - yy);
    T out = directed_from<Mode>(r, error);
    if constexpr (Mode == FE_DOWNWARD) {
        // An exact zero sum is -0 rounding down unless both operands are +0 (blended in, not
        // selected: a select lets the compiler skip the two-sum for zeros and branch, which
        // keeps the loop scalar).
        using U = float_bits<T>;
        const sign_facts<T> fx(x), fy(y), fr(r);
        const U both_zero = (U(1) - fx.nonzero) & (U(1) - fy.nonzero);
        const U either_minus = fx.negative | fy.negative;
        const U zero_bits = ((U(1) - both_zero) | (either_minus & both_zero))
                            << (8 * sizeof(T) - 1);
        const U keep = U(0) - fr.nonzero; // all ones unless the sum is zero
        out = from_bits<T>((bits_of(out) & keep) | (zero_bits & ~keep));
    }
    return overflow_back<Mode>(out, finite_bit(x) & finite_bit(y));
}

template <int Mode, typename T>
inline T directed_mul(T x, T y) {
    const T r = x * y;
    if constexpr (sizeof(T) == 4) {
        // The exact product of two floats fits in a double, and so does its difference from r
        // (an overflowed r makes it infinite, which steps back where the mode says).
        const double exact = static_cast<double>(x) * static_cast<double>(y);
        return directed_from<Mode>(r, exact - static_cast<double>(r));
    } else {
        // The C library's fma, which uses the CPU's fused multiply-add where there is one.
        if (!std::isfinite(r) || r == 0 || std::fabs(r) < exact_error_floor)
            return rounded_call<T>(Mode, mul_op{}, x, y);
        return directed_from<Mode>(r, std::fma(x, y, -r));
    }
}

template <int Mode, typename T>
inline T directed_div(T x, T y) {
    const T r = x / y;
    if constexpr (sizeof(T) == 4) {
        // x - r y is exact in double; its sign against y's is that of the exact quotient minus r
        // (NaN for a division by zero or infinite operands, which steps nothing).
        const double rest =
            static_cast<double>(x) - static_cast<double>(r) * static_cast<double>(y);
        return directed_from<Mode>(r, y > 0 ? rest : -rest);
    } else {
        if (!std::isfinite(r) || r == 0 || std::fabs(r) < exact_error_floor ||
            std::fabs(x) < exact_error_floor || std::fabs(y) < exact_error_floor)
            return rounded_call<T>(Mode, div_op{}, x, y);
        const T rest = std::fma(-r, y, x);
        return directed_from<Mode>(r, y > 0 ? rest : -rest);
    }
}

template <int Mode, typename T>
inline T directed_sqrt(T x) {
    const T r = std::sqrt(x);
    if constexpr (sizeof(T) == 4) {
        const double rest =
            static_cast<double>(x) - static_cast<double>(r) * static_cast<double>(r);
        return directed_from<Mode>(r, rest);
    } else {
        if (!(x > 0) || !std::isfinite(x)) return r; // exact: zeros, +inf, NaN
        if (x < exact_error_floor) return rounded_call<T>(Mode, sqrt_op{}, x);
        return directed_from<Mode>(r, std::fma(-r, r, x));
    }
}

// A conversion to floating type To in mode Mode without touching the mode: the to-nearest
// conversion and the sign of what it lost. An integer and its rounding are both exact in long
// double (64 significant bits at least), and so is their difference; a double and its float
// rounding differ by a double exactly (an overflow by an infinity, which steps back).
static_assert(std::numeric_limits<long double>::digits >= 64,
              "directed integer conversions need a long double that holds every 64-bit integer");
template <int Mode, typename To, typename From>
inline To directed_convert(From x) {
    const To r = static_cast<To>(x);
    if constexpr (std::is_integral<From>::value) {
        const long double lost = static_cast<long double>(x) - static_cast<long double>(r);
        return directed_from<Mode>(r, static_cast<double>(lost)); // an integer: never rounds to 0
    } else {
        return directed_from<Mode>(r, x - static_cast<From>(r));
    }
}

template <typename To>
struct convert_op {
    template <typename T>
    To operator()(T x) const {
        return static_cast<To>(x);
    }
};

// Saturating conversion of an already integral-valued floating value to integer type I: NaN
// gives 0, values outside I's range its nearest end.
template <typename I, typename F>
inline I saturate_to(F r) {
    if (r != r) return 0;
    if (r <= static_cast<F>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    // 2^(bits) as F is exact; anything at or above it does not fit.
    const F top = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
    if (r >= top) return std::numeric_limits<I>::max();
    return static_cast<I>(r);
}

template <typename T>
inline T sinpi(T x) {
    if (!std::isfinite(x)) return x - x; // NaN for infinities, NaN stays NaN
    // The reductions below are exact: fmod, x - 1 for x in (1, 2), 1 - x for x in [0.5, 1].
    T r = std::fmod(std::fabs(x), T(2));
    T sign = std::signbit(x) ? T(-1) : T(1);
    if (r > T(1)) {
        r -= T(1);
        sign = -sign;
    }
    if (r > T(0.5)) r = T(1) - r;
    return sign * std::sin(T(3.14159265358979323846) * r);
}

template <typename T>
inline T cospi(T x) {
    if (!std::isfinite(x)) return x - x;
    // Exact reductions: fmod, 2 - x for x in (1, 2), 0.5 - x for x in [0.25, 1].
    T r = std::fmod(std::fabs(x), T(2));
    if (r > T(1)) r = T(2) - r;
    const T pi = T(3.14159265358979323846);
    if (r <= T(0.25)) return std::cos(pi * r);
    return std::sin(pi * (T(0.5) - r));
}

// sqrt(a^2 + b^2 + ...) without overflow or underflow: the arguments are scaled by the power
// of two of the largest (exactly), so whole-number results such as norm3d(2, 3, 6) = 7 are exact.
template <typename T, typename... R>
inline T norm(T a, R... rest) {
    const T v[] = {a, static_cast<T>(rest)...};
    T m = 0;
    bool nan = false;
    for (T x : v) {
        if (std::isinf(x)) return std::numeric_limits<T>::infinity();
        nan = nan || x != x;
        m = std::fabs(x) > m ? std::fabs(x) : m;
    }
    if (nan) return std::numeric_limits<T>::quiet_NaN();
    if (m == 0) return 0;
    const int e = std::ilogb(m);
    T sum = 0;
    for (T x : v) {
        const T s = std::ldexp(x, -e);
        sum += s * s;
    }
    return std::ldexp(std::sqrt(sum), e);
}

// erfc(-x / sqrt 2) / 2 with the rounding error of -x / sqrt 2 carried into a first-order
// correction: in the lower tail erfc magnifies a relative argument error by 2 x^2.
inline double normcdf(double x) {
    const double hi = 0.70710678118654752440, lo = -4.833646656726457e-17; // sqrt(1/2) = hi + lo
    const double t = -x * hi;
    const double d = std::fma(-x, hi, -t) - x * lo;
    return 0.5 * (std::erfc(t) - d * 1.12837916709551257390 * std::exp(-t * t));
}

// Far in the tail (erfc(x) < 1e-290, where erfc itself is subnormal or nearly so) Newton steps
// on log erfc(x) = log z, with log erfc from its asymptotic series (7 terms: below 1e-16 for
// x > 25).
inline double erfcinv_far_tail(double z, double x) {
    const double log_z = std::log(z), half_log_pi = 0.57236494292470008707;
    for (int k = 0; k < 6; ++k) {
        const double u = 1 / (2 * x * x);
        double term = 1, series = 1;
        for (int j = 1; j <= 7; ++j) {
            term *= -(2 * j - 1) * u;
            series += term;
        }
        const double g = -x * x - std::log(x) - half_log_pi + std::log(series) - log_z;
        x -= g / (-2 * x - 1 / x);
    }
    return x;
}

// Halley steps on erf(x) = y (tail false) or erfc(x) = y (tail true) from x.
inline double erfinv_refine(double x, double y, bool tail) {
    const double two_over_sqrtpi = 1.12837916709551257390;
    for (int k = 0; k < 4; ++k) {
        const double residual = tail ? y - std::erfc(x) : std::erf(x) - y;
        const double slope = two_over_sqrtpi * std::exp(-x * x);
        if (!(slope > 0)) break;
        const double step = residual / slope;
        x -= step / (1 + x * step);
    }
    return x;
}

// A float-accurate first guess of erfinv from w = -log((1 - y)(1 + y)) and y (Giles 2010);
// beyond its range the leading terms of the asymptotic expansion of erfc.
inline double erfinv_guess(double w, double y, double z) {
    if (w < 5) {
        w -= 2.5;
        double p = 2.81022636e-08;
        p = 3.43273939e-07 + p * w;
        p = -3.5233877e-06 + p * w;
        p = -4.39150654e-06 + p * w;
        p = 0.00021858087 + p * w;
        p = -0.00125372503 + p * w;
        p = -0.00417768164 + p * w;
        p = 0.246640727 + p * w;
        p = 1.50140941 + p * w;
        return p * y;
    }
    if (w < 36) {
        w = std::sqrt(w) - 3;
        double p = -0.000200214257;
        p = 0.000100950558 + p * w;
        p = 0.00134934322 + p * w;
        p = -0.00367342844 + p * w;
        p = 0.00573950773 + p * w;
        p = -0.0076224613 + p * w;
        p = 0.00943887047 + p * w;
        p = 1.00167406 + p * w;
        p = 2.83297682 + p * w;
        return p * y;
    }
    const double t = -std::log(z);
    return std::sqrt(t - 0.5 * std::log(3.14159265358979323846 * t));
}

// The x >= 0 with erfc(x) = z, for z in (0, 1].
inline double erfcinv_upper(double z) {
    if (z >= 0.5) { // erf(x) = 1 - z, exact here, keeps the relative accuracy of a small x
        const double y = 1 - z;
        return erfinv_refine(erfinv_guess(-std::log((1 - y) * (1 + y)), y, z), y, false);
    }
    const double guess = erfinv_guess(-std::log(z * (2 - z)), 1 - z, z);
    if (z < 1e-290) return erfcinv_far_tail(z, guess);
    return erfinv_refine(guess, z, true);
}

inline double erfinv(double y) {
    if (y != y || y < -1 || y > 1) return std::numeric_limits<double>::quiet_NaN();
    const double a = std::fabs(y);
    if (a == 1) return std::copysign(std::numeric_limits<double>::infinity(), y);
    if (a == 0) return y;
    const double x =
        a <= 0.5 ? erfinv_refine(erfinv_guess(-std::log((1 - a) * (1 + a)), a, 1 - a), a, false)
                 : erfcinv_upper(1 - a);
    return std::copysign(x, y);
}

inline double erfcinv(double z) {
    if (z != z || z < 0 || z > 2) return std::numeric_limits<double>::quiet_NaN();
    if (z == 0) return std::numeric_limits<double>::infinity();
    if (z == 2) return -std::numeric_limits<double>::infinity();
    return z <= 1 ? erfcinv_upper(z) : -erfcinv_upper(2 - z); // 2 - z is exact for z in [1, 2]
}

} // namespace zuvovev::hostgpu::detail
/// @endcond

/// Reads through the read-only data cache on a GPU; an ordinary load here.
template <typename T>
inline T __ldg(const T* address) {
    return *address;
}

/// Loads and stores with a cache hint (cache globally, at all levels, streaming, last use,
/// volatile; write back, write through): the hint steers a GPU's caches only, so each is an
/// ordinary load or store here.
/// @{
template <typename T>
inline T __ldcg(const T* address) {
    return *address;
}
template <typename T>
inline T __ldca(const T* address) {
    return *address;
}
template <typename T>
inline T __ldcs(const T* address) {
    return *address;
}
template <typename T>
inline T __ldlu(const T* address) {
    return *address;
}
template <typename T>
inline T __ldcv(const T* address) {
    return *static_cast<const volatile T*>(address);
}
template <typename T>
inline void __stcg(T* address, T value) {
    *address = value;
}
template <typename T>
inline void __stcs(T* address, T value) {
    *address = value;
}
template <typename T>
inline void __stwb(T* address, T value) {
    *address = value;
}
template <typename T>
inline void __stwt(T* address, T value) {
    *address = value;
}
/// @}

/// @cond INTERNAL
namespace zuvovev::hostgpu::detail {
// The 32 / W lanes of W bits of a and b, read as signed or unsigned integers: visit(shift, x, y)
// for each, shift the lane's bit position.
template <int W, bool Signed, typename Visit>
void simd_visit(unsigned a, unsigned b, Visit visit) {
    constexpr unsigned mask = (1u << W) - 1;
    for (int shift = 0; shift < 32; shift += W) {
        int x = static_cast<int>((a >> shift) & mask), y = static_cast<int>((b >> shift) & mask);
        if (Signed) {
            x = x >= (1 << (W - 1)) ? x - (1 << W) : x;
            y = y >= (1 << (W - 1)) ? y - (1 << W) : y;
        }
        visit(shift, x, y);
    }
}
// A SIMD-in-word operation: f of each lane pair, truncated back to W bits.
template <int W, bool Signed, typename F>
unsigned simd_lanes(unsigned a, unsigned b, F f) {
    unsigned out = 0;
    simd_visit<W, Signed>(a, b, [&](int shift, int x, int y) {
        out |= (static_cast<unsigned>(f(x, y)) & ((1u << W) - 1)) << shift;
    });
    return out;
}
// The sum of f over the lane pairs.
template <int W, bool Signed, typename F>
unsigned simd_sum(unsigned a, unsigned b, F f) {
    unsigned sum = 0;
    simd_visit<W, Signed>(a, b, [&](int, int x, int y) { sum += static_cast<unsigned>(f(x, y)); });
    return sum;
}
template <int W, bool Signed>
int simd_saturate(int v) {
    const int lo = Signed ? -(1 << (W - 1)) : 0, hi = Signed ? (1 << (W - 1)) - 1 : (1 << W) - 1;
    return v < lo ? lo : v > hi ? hi : v;
}
} // namespace zuvovev::hostgpu::detail
  /// @endcond

/// SIMD-in-word intrinsics: two 16-bit lanes (the 2 forms) or four 8-bit lanes (the 4 forms) of
/// a 32-bit word, signed (s) or unsigned (u), wrapping unless saturating (ss, us), as the GPU's
/// video instructions compute them. Comparisons give all ones (vcmp) or 1 (vset) per true lane;
/// the sads sum the lanes' absolute differences.
/// @{
// clang-format off
#define ZUVOVEV_HOSTGPU_SIMD(W, N)                                                                  \
    inline unsigned __vabs##N(unsigned a) { return zuvovev::hostgpu::detail::simd_lanes<W, true>(a, 0, [](int x, int) { return x < 0 ? -x : x; }); } \
    inline unsigned __vabsss##N(unsigned a) { return zuvovev::hostgpu::detail::simd_lanes<W, true>(a, 0, [](int x, int) { return zuvovev::hostgpu::detail::simd_saturate<W, true>(x < 0 ? -x : x); }); } \
    inline unsigned __vneg##N(unsigned a) { return zuvovev::hostgpu::detail::simd_lanes<W, true>(a, 0, [](int x, int) { return -x; }); } \
    inline unsigned __vnegss##N(unsigned a) { return zuvovev::hostgpu::detail::simd_lanes<W, true>(a, 0, [](int x, int) { return zuvovev::hostgpu::detail::simd_saturate<W, true>(-x); }); } \
    inline unsigned __vadd##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, false>(a, b, [](int x, int y) { return x + y; }); } \
    inline unsigned __vaddss##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, true>(a, b, [](int x, int y) { return zuvovev::hostgpu::detail::simd_saturate<W, true>(x + y); }); } \
    inline unsigned __vaddus##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, false>(a, b, [](int x, int y) { return zuvovev::hostgpu::detail::simd_saturate<W, false>(x + y); }); } \
    inline unsigned __vsub##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, false>(a, b, [](int x, int y) { return x - y; }); } \
    inline unsigned __vsubss##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, true>(a, b, [](int x, int y) { return zuvovev::hostgpu::detail::simd_saturate<W, true>(x - y); }); } \
    inline unsigned __vsubus##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, false>(a, b, [](int x, int y) { return zuvovev::hostgpu::detail::simd_saturate<W, false>(x - y); }); } \
    inline unsigned __vavgs##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, true>(a, b, [](int x, int y) { return (x + y + 1) >> 1; }); } \
    inline unsigned __vavgu##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, false>(a, b, [](int x, int y) { return (x + y + 1) >> 1; }); } \
    inline unsigned __vhaddu##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, false>(a, b, [](int x, int y) { return (x + y) >> 1; }); } \
    inline unsigned __vabsdiffs##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, true>(a, b, [](int x, int y) { return x > y ? x - y : y - x; }); } \
    inline unsigned __vabsdiffu##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, false>(a, b, [](int x, int y) { return x > y ? x - y : y - x; }); } \
    inline unsigned __vsads##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_sum<W, true>(a, b, [](int x, int y) { return x > y ? x - y : y - x; }); } \
    inline unsigned __vsadu##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_sum<W, false>(a, b, [](int x, int y) { return x > y ? x - y : y - x; }); } \
    inline unsigned __vmaxs##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, true>(a, b, [](int x, int y) { return x > y ? x : y; }); } \
    inline unsigned __vmaxu##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, false>(a, b, [](int x, int y) { return x > y ? x : y; }); } \
    inline unsigned __vmins##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, true>(a, b, [](int x, int y) { return x < y ? x : y; }); } \
    inline unsigned __vminu##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, false>(a, b, [](int x, int y) { return x < y ? x : y; }); } \
    ZUVOVEV_HOSTGPU_SIMD_COMPARE(W, N, eq, false, x == y)                                            \
    ZUVOVEV_HOSTGPU_SIMD_COMPARE(W, N, ne, false, x != y)                                            \
    ZUVOVEV_HOSTGPU_SIMD_COMPARE(W, N, ges, true, x >= y)                                            \
    ZUVOVEV_HOSTGPU_SIMD_COMPARE(W, N, geu, false, x >= y)                                           \
    ZUVOVEV_HOSTGPU_SIMD_COMPARE(W, N, gts, true, x > y)                                             \
    ZUVOVEV_HOSTGPU_SIMD_COMPARE(W, N, gtu, false, x > y)                                            \
    ZUVOVEV_HOSTGPU_SIMD_COMPARE(W, N, les, true, x <= y)                                            \
    ZUVOVEV_HOSTGPU_SIMD_COMPARE(W, N, leu, false, x <= y)                                           \
    ZUVOVEV_HOSTGPU_SIMD_COMPARE(W, N, lts, true, x < y)                                             \
    ZUVOVEV_HOSTGPU_SIMD_COMPARE(W, N, ltu, false, x < y)
#define ZUVOVEV_HOSTGPU_SIMD_COMPARE(W, N, name, Signed, test)                                      \
    inline unsigned __vcmp##name##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, Signed>(a, b, [](int x, int y) { return (test) ? -1 : 0; }); } \
    inline unsigned __vset##name##N(unsigned a, unsigned b) { return zuvovev::hostgpu::detail::simd_lanes<W, Signed>(a, b, [](int x, int y) { return (test) ? 1 : 0; }); }
// clang-format on
ZUVOVEV_HOSTGPU_SIMD(16, 2)
ZUVOVEV_HOSTGPU_SIMD(8, 4)
#undef ZUVOVEV_HOSTGPU_SIMD
#undef ZUVOVEV_HOSTGPU_SIMD_COMPARE
/// @}

/// Funnel shifts: the 64-bit value hi:lo shifted left (the high word kept) or right (the low word
/// kept) by `shift`, which the plain forms take modulo 32 and the `c` forms clamp to 32, as the
/// GPU's shf instruction does.
/// @{
inline unsigned int __funnelshift_l(unsigned int lo, unsigned int hi, unsigned int shift) {
    const unsigned long long v = (static_cast<unsigned long long>(hi) << 32) | lo;
    return static_cast<unsigned int>((v << (shift & 31)) >> 32);
}
inline unsigned int __funnelshift_lc(unsigned int lo, unsigned int hi, unsigned int shift) {
    const unsigned long long v = (static_cast<unsigned long long>(hi) << 32) | lo;
    return static_cast<unsigned int>((v << (shift < 32 ? shift : 32)) >> 32);
}
inline unsigned int __funnelshift_r(unsigned int lo, unsigned int hi, unsigned int shift) {
    const unsigned long long v = (static_cast<unsigned long long>(hi) << 32) | lo;
    return static_cast<unsigned int>(v >> (shift & 31));
}
inline unsigned int __funnelshift_rc(unsigned int lo, unsigned int hi, unsigned int shift) {
    const unsigned long long v = (static_cast<unsigned long long>(hi) << 32) | lo;
    return static_cast<unsigned int>(v >> (shift < 32 ? shift : 32));
}
/// @}

/// CUDA's named minimum and maximum of unsigned, long long and unsigned long long values.
/// @{
inline unsigned int umin(unsigned int a, unsigned int b) { return a < b ? a : b; }
inline unsigned int umax(unsigned int a, unsigned int b) { return a > b ? a : b; }
inline long long llmin(long long a, long long b) { return a < b ? a : b; }
inline long long llmax(long long a, long long b) { return a > b ? a : b; }
inline unsigned long long ullmin(unsigned long long a, unsigned long long b) {
    return a < b ? a : b;
}
inline unsigned long long ullmax(unsigned long long a, unsigned long long b) {
    return a > b ? a : b;
}
/// @}

/// The C library's classification functions at global scope, where CUDA's math header puts
/// them for device code (`signbit(x)` without `std::`).
using std::isfinite;
using std::isinf;
using std::isnan;
using std::signbit;

/// Bit casts between floating-point values and integers of the same size, and the halves of a
/// double.
/// @{
inline int __float_as_int(float x) { return zuvovev::hostgpu::detail::bit_cast<int>(x); }
inline unsigned int __float_as_uint(float x) {
    return zuvovev::hostgpu::detail::bit_cast<unsigned int>(x);
}
inline float __int_as_float(int x) { return zuvovev::hostgpu::detail::bit_cast<float>(x); }
inline float __uint_as_float(unsigned int x) {
    return zuvovev::hostgpu::detail::bit_cast<float>(x);
}
inline long long __double_as_longlong(double x) {
    return zuvovev::hostgpu::detail::bit_cast<long long>(x);
}
inline double __longlong_as_double(long long x) {
    return zuvovev::hostgpu::detail::bit_cast<double>(x);
}
inline int __double2hiint(double x) {
    return static_cast<int>(static_cast<unsigned long long>(__double_as_longlong(x)) >> 32);
}
inline int __double2loint(double x) {
    return static_cast<int>(static_cast<unsigned int>(__double_as_longlong(x)));
}
inline double __hiloint2double(int hi, int lo) {
    const unsigned long long bits =
        (static_cast<unsigned long long>(static_cast<unsigned>(hi)) << 32) |
        static_cast<unsigned>(lo);
    return __longlong_as_double(static_cast<long long>(bits));
}
/// @}

/// Bit counting: set bits (__popc), leading zeros (__clz, 32 or 64 for 0), the 1-based position
/// of the lowest set bit (__ffs, 0 for 0), and the bit reversal (__brev).
/// @{
inline int __popc(unsigned int x) { return __builtin_popcount(x); }
inline int __popcll(unsigned long long x) { return __builtin_popcountll(x); }
inline int __clz(int x) { return x == 0 ? 32 : __builtin_clz(static_cast<unsigned>(x)); }
inline int __clzll(long long x) {
    return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x));
}
inline int __ffs(int x) { return __builtin_ffs(x); }
inline int __ffsll(long long x) { return __builtin_ffsll(x); }
inline unsigned int __brev(unsigned int x) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(x);
}
inline unsigned long long __brevll(unsigned long long x) {
    return (static_cast<unsigned long long>(__brev(static_cast<unsigned>(x))) << 32) |
           __brev(static_cast<unsigned>(x >> 32));
}
/// @}

/// Byte i of the result is byte (s >> 4i) & 7 of the eight bytes y:x (x the low four); where
/// bit 3 of that selector nibble is set, the byte is the sign of the selected byte replicated
/// over all 8 bits, as the GPU's byte-permute instruction gives it. The upper 16 bits of s are
/// not used.
inline unsigned int __byte_perm(unsigned int x, unsigned int y, unsigned int s) {
    const unsigned long long bytes = (static_cast<unsigned long long>(y) << 32) | x;
    unsigned int r = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned nibble = (s >> (4 * i)) & 0xFu;
        unsigned byte = static_cast<unsigned>(bytes >> (8 * (nibble & 7u))) & 0xFFu;
        if (nibble & 8u) byte = (byte & 0x80u) ? 0xFFu : 0u;
        r |= byte << (8 * i);
    }
    return r;
}

/// Products: of the low 24 bits (signed for __mul24) keeping the low 32 bits of the result, and
/// the high half of the full product of two 32-bit or 64-bit integers.
/// @{
inline int __mul24(int x, int y) {
    // Sign-extend the low 24 bits of each factor; the product of two 24-bit values fits 48 bits.
    const long long a = static_cast<int>(static_cast<unsigned>(x) << 8) >> 8;
    const long long b = static_cast<int>(static_cast<unsigned>(y) << 8) >> 8;
    return static_cast<int>(static_cast<unsigned>(static_cast<unsigned long long>(a * b)));
}
inline unsigned int __umul24(unsigned int x, unsigned int y) {
    return (x & 0xFFFFFFu) * (y & 0xFFFFFFu);
}
inline int __mulhi(int x, int y) { return static_cast<int>((1LL * x * y) >> 32); }
inline unsigned int __umulhi(unsigned int x, unsigned int y) {
    return static_cast<unsigned>((1ULL * x * y) >> 32);
}
inline long long __mul64hi(long long x, long long y) {
    return static_cast<long long>((static_cast<__int128>(x) * y) >> 64);
}
inline unsigned long long __umul64hi(unsigned long long x, unsigned long long y) {
    return static_cast<unsigned long long>((static_cast<unsigned __int128>(x) * y) >> 64);
}
/// @}

/// Sum of absolute difference: |x - y| + z (wrapping in 32 bits).
/// @{
inline unsigned int __sad(int x, int y, unsigned int z) {
    const long long d = 1LL * x - y;
    return static_cast<unsigned>(d < 0 ? -d : d) + z;
}
inline unsigned int __usad(unsigned int x, unsigned int y, unsigned int z) {
    return (x > y ? x - y : y - x) + z;
}
/// @}

/// Fast single-precision intrinsics. A GPU computes approximations; here each is the accurate
/// function (expf, logf, ...), so results can differ from a GPU's in the last bits.
/// @{
/// x / y, except as the GPU's fast division documents it: for 2^126 < |y| < 2^128 it gives 0
/// (the reciprocal of y flushes to zero), and NaN when x is infinite.
inline float __fdividef(float x, float y) {
    const float ay = std::fabs(y);
    if (ay > 0x1p126f && ay <= 0x1.fffffep127f) return x * std::copysign(0.0f, y);
    return x / y;
}
inline float __expf(float x) { return std::exp(x); }
inline float __exp10f(float x) { return std::pow(10.0f, x); }
inline float __logf(float x) { return std::log(x); }
inline float __log2f(float x) { return std::log2(x); }
inline float __log10f(float x) { return std::log10(x); }
inline float __sinf(float x) { return std::sin(x); }
inline float __cosf(float x) { return std::cos(x); }
inline float __tanf(float x) { return std::tan(x); }
inline void __sincosf(float x, float* s, float* c) {
    *s = std::sin(x);
    *c = std::cos(x);
}
inline float __powf(float x, float y) { return std::pow(x, y); }
/// @}

/// Clamps to [0, 1]; NaN gives 0.
inline float __saturatef(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

/// Reciprocal square roots, 1 / sqrt(x) (rsqrt(+0) is +inf, rsqrt of a negative number NaN);
/// a GPU's rsqrtf is an approximation.
/// @{
inline double rsqrt(double x) { return 1.0 / std::sqrt(x); }
// A template (of nothing) so that helper headers written for host compilers, which define their
// own rsqrtf(float), min(int, int) and max(int, int) when __CUDACC__ is not defined (the
// samples' helper_math.h), still compile: their non-template wins, with the same result.
template <typename = void>
inline float rsqrtf(float x) {
    return 1.0f / std::sqrt(x);
}
/// @}

/// sin(pi x) and cos(pi x) with the argument reduced exactly, so whole and half-integral x give
/// exact zeros and ones (sinpi(n) is 0 with the sign of n, cospi(n + 1/2) is +0). The float
/// forms are computed in double.
/// @{
inline double sinpi(double x) { return zuvovev::hostgpu::detail::sinpi(x); }
inline double cospi(double x) { return zuvovev::hostgpu::detail::cospi(x); }
inline float sinpif(float x) {
    return static_cast<float>(zuvovev::hostgpu::detail::sinpi(static_cast<double>(x)));
}
inline float cospif(float x) {
    return static_cast<float>(zuvovev::hostgpu::detail::cospi(static_cast<double>(x)));
}
inline void sincospi(double x, double* s, double* c) {
    *s = sinpi(x);
    *c = cospi(x);
}
inline void sincospif(float x, float* s, float* c) {
    *s = sinpif(x);
    *c = cospif(x);
}
/// @}

#if !defined(__USE_GNU)
/// sin and cos of x together (the GNU C library has them already).
/// @{
inline void sincos(double x, double* s, double* c) {
    *s = std::sin(x);
    *c = std::cos(x);
}
inline void sincosf(float x, float* s, float* c) {
    *s = std::sin(x);
    *c = std::cos(x);
}
/// @}
/// 10 to the power x (the GNU C library has them already).
/// @{
inline double exp10(double x) { return std::pow(10.0, x); }
inline float exp10f(float x) { return std::pow(10.0f, x); }
/// @}
#endif

/// Euclidean lengths without intermediate overflow, and their reciprocals: norm3d is
/// sqrt(a^2 + b^2 + c^2), rhypot 1 / sqrt(x^2 + y^2).
/// @{
inline double norm3d(double a, double b, double c) {
    return zuvovev::hostgpu::detail::norm(a, b, c);
}
inline float norm3df(float a, float b, float c) {
    return static_cast<float>(zuvovev::hostgpu::detail::norm<double>(a, b, c));
}
inline double rnorm3d(double a, double b, double c) { return 1.0 / norm3d(a, b, c); }
inline float rnorm3df(float a, float b, float c) {
    return static_cast<float>(1.0 / zuvovev::hostgpu::detail::norm<double>(a, b, c));
}
inline double norm4d(double a, double b, double c, double d) {
    return zuvovev::hostgpu::detail::norm(a, b, c, d);
}
inline float norm4df(float a, float b, float c, float d) {
    return static_cast<float>(zuvovev::hostgpu::detail::norm<double>(a, b, c, d));
}
inline double rhypot(double x, double y) { return 1.0 / std::hypot(x, y); }
inline float rhypotf(float x, float y) {
    return static_cast<float>(1.0 / zuvovev::hostgpu::detail::norm<double>(x, y));
}
inline double rcbrt(double x) { return 1.0 / std::cbrt(x); }
inline float rcbrtf(float x) { return 1.0f / std::cbrt(x); }
/// @}

/// Inverse error functions: erfinv(erf(x)) = x on (-1, 1), erfcinv(erfc(x)) = x on (0, 2);
/// erfinv(+-1) and erfcinv(0), erfcinv(2) are infinite, arguments outside the domain give NaN.
/// Accurate to a few ulp in double; the float forms are computed in double.
/// @{
inline double erfinv(double y) { return zuvovev::hostgpu::detail::erfinv(y); }
inline float erfinvf(float y) {
    return static_cast<float>(zuvovev::hostgpu::detail::erfinv(static_cast<double>(y)));
}
inline double erfcinv(double z) { return zuvovev::hostgpu::detail::erfcinv(z); }
inline float erfcinvf(float z) {
    return static_cast<float>(zuvovev::hostgpu::detail::erfcinv(static_cast<double>(z)));
}
/// @}

/// The standard normal distribution function and its inverse: normcdf(x) = erfc(-x / sqrt 2)
/// / 2, normcdfinv(p) = -sqrt 2 erfcinv(2p) (infinite at p = 0 and 1, NaN outside [0, 1]).
/// @{
inline double normcdf(double x) { return zuvovev::hostgpu::detail::normcdf(x); }
inline float normcdff(float x) { return static_cast<float>(normcdf(static_cast<double>(x))); }
inline double normcdfinv(double p) { return -1.41421356237309504880 * erfcinv(2 * p); }
inline float normcdfinvf(float p) { return static_cast<float>(normcdfinv(static_cast<double>(p))); }
/// @}

/// Directed-rounding arithmetic: the correctly rounded result in the mode of the suffix (_rn to
/// nearest even, _rz toward zero, _ru up, _rd down). Single precision: __fadd, __fsub, __fmul,
/// __fdiv, __frcp, __fsqrt, __fmaf; double: __dadd, __dsub, __dmul, __ddiv, __drcp, __dsqrt,
/// __fma.
/// @{
#define ZUVOVEV_HOSTGPU_ROUNDED(suffix, mode)                                                      \
    inline float __fadd_##suffix(float x, float y) {                                               \
        return zuvovev::hostgpu::detail::directed_add<mode>(x, y);                                 \
    }                                                                                              \
    inline float __fsub_##suffix(float x, float y) {                                               \
        return zuvovev::hostgpu::detail::directed_add<mode>(x, -y);                                \
    }                                                                                              \
    inline float __fmul_##suffix(float x, float y) {                                               \
        return zuvovev::hostgpu::detail::directed_mul<mode>(x, y);                                 \
    }                                                                                              \
    inline float __fdiv_##suffix(float x, float y) {                                               \
        return zuvovev::hostgpu::detail::directed_div<mode>(x, y);                                 \
    }                                                                                              \
    inline float __frcp_##suffix(float x) {                                                        \
        return zuvovev::hostgpu::detail::directed_div<mode>(1.0f, x);                              \
    }                                                                                              \
    inline float __fsqrt_##suffix(float x) {                                                       \
        return zuvovev::hostgpu::detail::directed_sqrt<mode>(x);                                   \
    }                                                                                              \
    inline float __fmaf_##suffix(float x, float y, float z) {                                      \
        return zuvovev::hostgpu::detail::rounded_call<float>(                                      \
            mode, zuvovev::hostgpu::detail::fma_op{}, x, y, z);                                    \
    }                                                                                              \
    inline double __dadd_##suffix(double x, double y) {                                            \
        return zuvovev::hostgpu::detail::directed_add<mode>(x, y);                                 \
    }                                                                                              \
    inline double __dsub_##suffix(double x, double y) {                                            \
        return zuvovev::hostgpu::detail::directed_add<mode>(x, -y);                                \
    }                                                                                              \
    inline double __dmul_##suffix(double x, double y) {                                            \
        return zuvovev::hostgpu::detail::directed_mul<mode>(x, y);                                 \
    }                                                                                              \
    inline double __ddiv_##suffix(double x, double y) {                                            \
        return zuvovev::hostgpu::detail::directed_div<mode>(x, y);                                 \
    }                                                                                              \
    inline double __drcp_##suffix(double x) {                                                      \
        return zuvovev::hostgpu::detail::directed_div<mode>(1.0, x);                               \
    }                                                                                              \
    inline double __dsqrt_##suffix(double x) {                                                     \
        return zuvovev::hostgpu::detail::directed_sqrt<mode>(x);                                   \
    }                                                                                              \
    inline double __fma_##suffix(double x, double y, double z) {                                   \
        return zuvovev::hostgpu::detail::rounded_call<double>(                                     \
            mode, zuvovev::hostgpu::detail::fma_op{}, x, y, z);                                    \
    }
// To nearest: the plain operations, which the host rounds that way.
inline float __fadd_rn(float x, float y) { return x + y; }
inline float __fsub_rn(float x, float y) { return x - y; }
inline float __fmul_rn(float x, float y) { return x * y; }
inline float __fdiv_rn(float x, float y) { return x / y; }
inline float __frcp_rn(float x) { return 1.0f / x; }
inline float __fsqrt_rn(float x) { return std::sqrt(x); }
inline float __fmaf_rn(float x, float y, float z) { return std::fma(x, y, z); }
inline double __dadd_rn(double x, double y) { return x + y; }
inline double __dsub_rn(double x, double y) { return x - y; }
inline double __dmul_rn(double x, double y) { return x * y; }
inline double __ddiv_rn(double x, double y) { return x / y; }
inline double __drcp_rn(double x) { return 1.0 / x; }
inline double __dsqrt_rn(double x) { return std::sqrt(x); }
inline double __fma_rn(double x, double y, double z) { return std::fma(x, y, z); }
ZUVOVEV_HOSTGPU_ROUNDED(rz, FE_TOWARDZERO)
ZUVOVEV_HOSTGPU_ROUNDED(ru, FE_UPWARD)
ZUVOVEV_HOSTGPU_ROUNDED(rd, FE_DOWNWARD)
#undef ZUVOVEV_HOSTGPU_ROUNDED
/// @}

/// Conversions between floating-point and integer types in the rounding mode of the suffix.
/// Floating to integer saturates at the target's range and gives 0 for NaN; integer to floating
/// and double to float round in the given mode.
/// @{
#define ZUVOVEV_HOSTGPU_TO_INT(from, name, to)                                                     \
    inline to __##name##_rn(from x) {                                                              \
        return zuvovev::hostgpu::detail::saturate_to<to>(                                          \
            zuvovev::hostgpu::detail::rounded_call<from>(                                          \
                FE_TONEAREST, zuvovev::hostgpu::detail::nearbyint_op{}, x));                       \
    }                                                                                              \
    inline to __##name##_rz(from x) {                                                              \
        return zuvovev::hostgpu::detail::saturate_to<to>(std::trunc(x));                           \
    }                                                                                              \
    inline to __##name##_ru(from x) {                                                              \
        return zuvovev::hostgpu::detail::saturate_to<to>(std::ceil(x));                            \
    }                                                                                              \
    inline to __##name##_rd(from x) {                                                              \
        return zuvovev::hostgpu::detail::saturate_to<to>(std::floor(x));                           \
    }
ZUVOVEV_HOSTGPU_TO_INT(float, float2int, int)
ZUVOVEV_HOSTGPU_TO_INT(float, float2uint, unsigned int)
ZUVOVEV_HOSTGPU_TO_INT(float, float2ll, long long)
ZUVOVEV_HOSTGPU_TO_INT(float, float2ull, unsigned long long)
ZUVOVEV_HOSTGPU_TO_INT(double, double2int, int)
ZUVOVEV_HOSTGPU_TO_INT(double, double2uint, unsigned int)
ZUVOVEV_HOSTGPU_TO_INT(double, double2ll, long long)
ZUVOVEV_HOSTGPU_TO_INT(double, double2ull, unsigned long long)
#undef ZUVOVEV_HOSTGPU_TO_INT

#define ZUVOVEV_HOSTGPU_TO_FLOAT(from, name, to)                                                   \
    inline to __##name##_rn(from x) { return static_cast<to>(x); }                                 \
    inline to __##name##_rz(from x) {                                                              \
        return zuvovev::hostgpu::detail::directed_convert<FE_TOWARDZERO, to>(x);                   \
    }                                                                                              \
    inline to __##name##_ru(from x) {                                                              \
        return zuvovev::hostgpu::detail::directed_convert<FE_UPWARD, to>(x);                       \
    }                                                                                              \
    inline to __##name##_rd(from x) {                                                              \
        return zuvovev::hostgpu::detail::directed_convert<FE_DOWNWARD, to>(x);                     \
    }
ZUVOVEV_HOSTGPU_TO_FLOAT(int, int2float, float)
ZUVOVEV_HOSTGPU_TO_FLOAT(unsigned int, uint2float, float)
ZUVOVEV_HOSTGPU_TO_FLOAT(long long, ll2float, float)
ZUVOVEV_HOSTGPU_TO_FLOAT(unsigned long long, ull2float, float)
ZUVOVEV_HOSTGPU_TO_FLOAT(long long, ll2double, double)
ZUVOVEV_HOSTGPU_TO_FLOAT(unsigned long long, ull2double, double)
ZUVOVEV_HOSTGPU_TO_FLOAT(double, double2float, float)
#undef ZUVOVEV_HOSTGPU_TO_FLOAT
inline double __int2double_rn(int x) { return x; }
inline double __uint2double_rn(unsigned int x) { return x; }
/// @}

/// The minimum and maximum of two integers or two floating-point values, as CUDA declares them
/// for device code: integer overloads for every width and signedness (a signed and an unsigned
/// argument compare as unsigned, as the C conversions make them), fmin/fmax for floating
/// values (NaN loses). Only in the global namespace: inside namespace zuvovev the library's own
/// min and max keep hiding them.
/// @{
#define ZUVOVEV_HOSTGPU_MINMAX(T, U, R, cast)                                                      \
    inline R min(T a, U b) { return cast(a) < cast(b) ? cast(a) : cast(b); }                       \
    inline R max(T a, U b) { return cast(a) > cast(b) ? cast(a) : cast(b); }
template <typename = void>
inline int min(int a, int b) {
    return a < b ? a : b;
}
template <typename = void>
inline int max(int a, int b) {
    return a > b ? a : b;
}
ZUVOVEV_HOSTGPU_MINMAX(unsigned int, unsigned int, unsigned int, )
ZUVOVEV_HOSTGPU_MINMAX(int, unsigned int, unsigned int, static_cast<unsigned int>)
ZUVOVEV_HOSTGPU_MINMAX(unsigned int, int, unsigned int, static_cast<unsigned int>)
ZUVOVEV_HOSTGPU_MINMAX(long, long, long, )
ZUVOVEV_HOSTGPU_MINMAX(unsigned long, unsigned long, unsigned long, )
ZUVOVEV_HOSTGPU_MINMAX(long long, long long, long long, )
ZUVOVEV_HOSTGPU_MINMAX(unsigned long long, unsigned long long, unsigned long long, )
ZUVOVEV_HOSTGPU_MINMAX(long long, unsigned long long, unsigned long long,
                       static_cast<unsigned long long>)
ZUVOVEV_HOSTGPU_MINMAX(unsigned long long, long long, unsigned long long,
                       static_cast<unsigned long long>)
#undef ZUVOVEV_HOSTGPU_MINMAX
#define ZUVOVEV_HOSTGPU_FMINMAX(T, U, R)                                                           \
    inline R min(T a, U b) { return std::fmin(static_cast<R>(a), static_cast<R>(b)); }             \
    inline R max(T a, U b) { return std::fmax(static_cast<R>(a), static_cast<R>(b)); }
ZUVOVEV_HOSTGPU_FMINMAX(float, float, float)
ZUVOVEV_HOSTGPU_FMINMAX(double, double, double)
ZUVOVEV_HOSTGPU_FMINMAX(float, double, double)
ZUVOVEV_HOSTGPU_FMINMAX(double, float, double)
#undef ZUVOVEV_HOSTGPU_FMINMAX
/// @}

/// A per-thread counter that only grows: steady-clock nanoseconds (a GPU counts clock cycles).
inline long long clock64() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// What `clock()` calls: clock64() in kernel code, the C library's clock() elsewhere. Kernel and
/// host code call one name, so `clock()` is a function-like macro for this (defined after
/// `ctime`, whose declarations it would otherwise rename); `std::clock()` and `::clock()` name it
/// too.
inline clock_t zuvovev_hostgpu_clock() {
    return zuvovev::hostgpu::in_kernel() ? static_cast<clock_t>(clock64()) : ::clock();
}
namespace std {
using ::zuvovev_hostgpu_clock;
}
/// The device clock in kernel code, the C library's elsewhere (see zuvovev_hostgpu_clock).
#define clock() zuvovev_hostgpu_clock()

/// Suspends the calling GPU thread for about ns nanoseconds. The whole block waits with it (its
/// threads share one CPU thread), so a loop that waits here for another thread of the same block
/// never ends.
inline void __nanosleep(unsigned int ns) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}
