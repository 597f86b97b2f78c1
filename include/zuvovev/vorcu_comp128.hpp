/// @file
/// Complex numbers for host and device, in namespace zuvovev::cmp. cucomp128 (this header) holds
/// two doubles, cucomp64 (vorcu_comp64.hpp) two floats; both are `basic_cucomp<T>`, one definition
/// whose every formula rounds after each step in the written order, in the precision of T (the
/// argument excepted: it is always taken in double).
///
/// Conventions that differ from std::complex on purpose:
/// - the argument lies in [0, 2pi] (through zuvovev::arg), so the branch cut of log and pow runs
///   along the positive real axis;
/// - division by zero, by a divisor whose squared magnitude underflows or by NaN gives (+inf,
/// +inf);
/// - pow of a zero (or NaN) base is 0 for every exponent;
/// - mag is sqrt(re^2 + im^2) without scaling: it overflows and underflows early.
///
/// Inside this namespace exp, log, sin, cos, abs and pow (and arg) hide the C library's: the
/// scalar functions are called with an explicit :: qualifier.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "zuvovev/vorculib3.hpp"
#include "zuvovev/vorcumath.hpp"

namespace zuvovev {
/// Complex numbers: basic_cucomp and its instances cucomp128 (double) and cucomp64 (float), with
/// their elementary functions. Inside this namespace exp, log, sin, cos, abs and pow name the
/// complex functions.
namespace cmp {

template <typename T>
struct basic_cucomp;

namespace detail {
// The scalar functions of each precision; float stays in float.
__host__ __device__ inline double real_sqrt(double v) { return ::sqrt(v); }
__host__ __device__ inline float real_sqrt(float v) { return ::sqrtf(v); }
__host__ __device__ inline double real_exp(double v) { return ::exp(v); }
__host__ __device__ inline float real_exp(float v) { return ::expf(v); }
__host__ __device__ inline double real_log(double v) { return ::log(v); }
__host__ __device__ inline float real_log(float v) { return ::logf(v); }
__host__ __device__ inline void real_sincos(double v, double* s, double* c) { ::sincos(v, s, c); }
__host__ __device__ inline void real_sincos(float v, float* s, float* c) { ::sincosf(v, s, c); }
__host__ __device__ inline double largest_finite(double) { return 1.7976931348623157e308; }
__host__ __device__ inline float largest_finite(float) { return 3.40282347e38f; }
__host__ __device__ inline double infinity(double) { return inf; }
__host__ __device__ inline float infinity(float) { return finf; }

// The value re + im*i. The type has no two-part constructor of its own.
template <typename T>
__host__ __device__ inline basic_cucomp<T> make_cucomp(T re, T im);
} // namespace detail

/// A complex number of two T (double or float), real part first and nothing else, so arrays of
/// them travel to the GPU as raw bytes. The arithmetic operators take the right operand only and
/// are not const; comparisons and predicates are const.
///
/// The defaulted copy operations are trivial (and host-device under nvcc); the non-const copy
/// assignment is defaulted too, since a user-provided one would make the type non-trivially
/// copyable.
template <typename T>
struct basic_cucomp {
    static_assert(std::is_same<T, double>::value || std::is_same<T, float>::value,
                  "basic_cucomp holds double (cucomp128) or float (cucomp64)");

    T real; ///< Real part.
    T imag; ///< Imaginary part.

    /// Zero, (0, 0).
    __host__ __device__ inline basic_cucomp() : real(0), imag(0) {}
    /// Trivial copy.
    basic_cucomp(const basic_cucomp& other) = default;
    /// The real number x, (x, 0); also the implicit conversion from T.
    __host__ __device__ inline basic_cucomp(const T& x) : real(x), imag(0) {}
    /// Trivial destructor.
    ~basic_cucomp() = default;

    /// Trivial copy assignment, from a non-const and a const source.
    /// @{
    basic_cucomp& operator=(basic_cucomp& other) = default;
    basic_cucomp& operator=(const basic_cucomp& other) = default;
    /// @}
    /// Assigns the real number x: (x, 0).
    /// @{
    __host__ __device__ inline basic_cucomp& operator=(T& x) { return *this = basic_cucomp(x); }
    __host__ __device__ inline basic_cucomp& operator=(const T& x) {
        return *this = basic_cucomp(x);
    }
    /// @}

    /// Part i: index 0 is the real part; every other index, negative ones included, the
    /// imaginary part. The writable form takes a non-const int lvalue, so z[0] = x does not
    /// compile on a non-const z, while int k = 0; z[k] = x does.
    /// @{
    __host__ __device__ inline T& operator[](int& i) { return i == 0 ? real : imag; }
    __host__ __device__ inline const T& operator[](const int& i) const {
        return i == 0 ? real : imag;
    }
    /// @}

    /// Complex sum.
    __host__ __device__ inline basic_cucomp operator+(const basic_cucomp& b) {
        return detail::make_cucomp<T>(real + b.real, imag + b.imag);
    }
    /// Complex difference.
    __host__ __device__ inline basic_cucomp operator-(const basic_cucomp& b) {
        return detail::make_cucomp<T>(real - b.real, imag - b.imag);
    }
    /// Complex product (re b.re - im b.im, im b.re + b.im re), without special-value handling.
    __host__ __device__ inline basic_cucomp operator*(const basic_cucomp& b) {
        return detail::make_cucomp<T>(real * b.real - imag * b.imag, imag * b.real + b.imag * real);
    }
    /// Complex quotient: the textbook formula without scaling. A divisor whose squared magnitude is
    /// not positive (zero, underflowed, NaN) gives (+inf, +inf) whatever the dividend.
    __host__ __device__ inline basic_cucomp operator/(const basic_cucomp& b) {
        const T d = b.real * b.real + b.imag * b.imag;
        if (!(d > 0)) return detail::make_cucomp<T>(detail::infinity(T()), detail::infinity(T()));
        return detail::make_cucomp<T>((b.real * real + b.imag * imag) / d,
                                      (imag * b.real - b.imag * real) / d);
    }

    /// Adds the real number x to the real part.
    __host__ __device__ inline basic_cucomp operator+(const T& x) {
        return detail::make_cucomp<T>(real + x, imag);
    }
    /// Subtracts the real number x from the real part.
    __host__ __device__ inline basic_cucomp operator-(const T& x) {
        return detail::make_cucomp<T>(real - x, imag);
    }
    /// Both parts times the real number x.
    __host__ __device__ inline basic_cucomp operator*(const T& x) {
        return detail::make_cucomp<T>(real * x, imag * x);
    }
    /// Both parts divided by the real number x. A zero of either sign gives (+inf, +inf); a NaN
    /// divides normally.
    __host__ __device__ inline basic_cucomp operator/(const T& x) {
        if (x == 0) return detail::make_cucomp<T>(detail::infinity(T()), detail::infinity(T()));
        return detail::make_cucomp<T>(real / x, imag / x);
    }

    /// Floating-point equality of both parts: -0 equals +0, a NaN part equals nothing.
    __host__ __device__ inline bool operator==(const basic_cucomp& b) const {
        return real == b.real && imag == b.imag;
    }
    /// The negation of operator==, so true when either part is NaN.
    __host__ __device__ inline bool operator!=(const basic_cucomp& b) const {
        return !(*this == b);
    }
    /// Lexicographic order, real part first; a NaN in the deciding part makes it false.
    /// @{
    __host__ __device__ inline bool operator>(const basic_cucomp& b) const {
        return real > b.real || (real == b.real && imag > b.imag);
    }
    __host__ __device__ inline bool operator<(const basic_cucomp& b) const {
        return real < b.real || (real == b.real && imag < b.imag);
    }
    /// @}
    /// Equal (operator==) or lexicographically greater or less.
    /// @{
    __host__ __device__ inline bool operator>=(const basic_cucomp& b) const {
        return *this == b || *this > b;
    }
    __host__ __device__ inline bool operator<=(const basic_cucomp& b) const {
        return *this == b || *this < b;
    }
    /// @}

    /// True when either part is NaN.
    __host__ __device__ inline bool isnan() const { return real != real || imag != imag; }
    /// True when either part is infinite (beyond the largest finite value of T).
    __host__ __device__ inline bool isinf() const {
        const T m = detail::largest_finite(T());
        return real > m || -real > m || imag > m || -imag > m;
    }
    /// True when the imaginary part is exactly 0 (either sign).
    __host__ __device__ inline bool isreal() const { return imag == 0; }
    /// True when the real part is exactly 0 (either sign).
    __host__ __device__ inline bool isimag() const { return real == 0; }
    /// True when both parts are exactly 0 (either sign).
    __host__ __device__ inline bool iszero() const { return real == 0 && imag == 0; }

    /// Argument: the angle in [0, 2pi] from the double zuvovev::arg: a float value is widened, and
    /// the angle rounded back, so just below 2pi it can round to the float 6.2831855. 0 for 0 and
    /// NaN.
    __host__ __device__ inline T arg() const {
        return static_cast<T>(::zuvovev::arg(static_cast<double>(imag), static_cast<double>(real)));
    }
    /// Magnitude sqrt(re^2 + im^2) in the precision of T, without scaling: it overflows and
    /// underflows early.
    __host__ __device__ inline T mag() const {
        return detail::real_sqrt(real * real + imag * imag);
    }
    /// Complex conjugate (re, -im).
    __host__ __device__ inline basic_cucomp conj() const {
        return detail::make_cucomp<T>(real, -imag);
    }
};

namespace detail {
template <typename T>
__host__ __device__ inline basic_cucomp<T> make_cucomp(T re, T im) {
    basic_cucomp<T> z;
    z.real = re;
    z.imag = im;
    return z;
}

// Sign flips of both parts; -0 stays distinct from +0.
template <typename T>
__host__ __device__ inline basic_cucomp<T> negate(const basic_cucomp<T>& z) {
    return make_cucomp<T>(-z.real, -z.imag);
}

// The elementary functions are built on the type's own operators, so special values (NaN,
// infinities, the division by zero) propagate the way those operators propagate them.
template <typename T>
__host__ __device__ inline basic_cucomp<T> exp(basic_cucomp<T> z) {
    T s, c;
    real_sincos(z.imag, &s, &c);
    const T e = real_exp(z.real);
    return make_cucomp<T>(e * c, e * s);
}

template <typename T>
__host__ __device__ inline basic_cucomp<T> log(basic_cucomp<T> z) {
    return make_cucomp<T>(real_log(z.mag()), z.arg());
}

// exp(-i z) and exp(i z), the two halves of sin and cos.
template <typename T>
__host__ __device__ inline void exp_of_iz(basic_cucomp<T> z, basic_cucomp<T>& e1,
                                          basic_cucomp<T>& e2) {
    basic_cucomp<T> i = make_cucomp<T>(0, 1);
    e1 = detail::exp(negate(i) * z);
    e2 = detail::exp(i * z);
}

template <typename T>
__host__ __device__ inline basic_cucomp<T> sin(basic_cucomp<T> z) {
    basic_cucomp<T> e1, e2;
    exp_of_iz(z, e1, e2);
    return (e2 - e1) / make_cucomp<T>(0, 2);
}

template <typename T>
__host__ __device__ inline basic_cucomp<T> cos(basic_cucomp<T> z) {
    basic_cucomp<T> e1, e2;
    exp_of_iz(z, e1, e2);
    return (e2 + e1) / make_cucomp<T>(2, 0);
}

template <typename T>
__host__ __device__ inline basic_cucomp<T> tan(basic_cucomp<T> z) {
    return detail::sin(z) / detail::cos(z);
}

template <typename T>
__host__ __device__ inline basic_cucomp<T> sinh(basic_cucomp<T> z) {
    return (detail::exp(z) - detail::exp(negate(z))) / make_cucomp<T>(2, 0);
}

template <typename T>
__host__ __device__ inline basic_cucomp<T> cosh(basic_cucomp<T> z) {
    return (detail::exp(z) + detail::exp(negate(z))) / make_cucomp<T>(2, 0);
}

template <typename T>
__host__ __device__ inline basic_cucomp<T> tanh(basic_cucomp<T> z) {
    return detail::sinh(z) / detail::cosh(z);
}

// exp(w log z) on the [0, 2pi] branch; a base without a positive magnitude (zero, underflowed,
// NaN) gives 0 for every w, 0 included.
template <typename T>
__host__ __device__ inline basic_cucomp<T> pow(basic_cucomp<T> z, basic_cucomp<T> w) {
    if (!(z.mag() > 0)) return basic_cucomp<T>();
    return detail::exp(w * detail::log(z));
}
} // namespace detail

/// Double-precision complex number: 16 bytes, real part then imaginary part.
using cucomp128 = basic_cucomp<double>;
static_assert(sizeof(cucomp128) == 16 && offsetof(cucomp128, imag) == 8,
              "cucomp128 is two doubles, real part first");
// Clang before 15 wrongly counts a defaulted copy assignment from a non-const reference as
// non-trivial (llvm-project issue 50360); by the language rules both types are trivially copyable.
#if !defined(__clang__) || __clang_major__ >= 15
static_assert(std::is_trivially_copyable<basic_cucomp<double>>::value &&
                  std::is_trivially_copyable<basic_cucomp<float>>::value,
              "cucomp128 and cucomp64 are copied to and from the GPU as raw bytes");
#endif

/// Negation of both parts: +0 becomes -0.
__host__ __device__ inline cucomp128 operator-(const cucomp128& z) { return detail::negate(z); }
/// Argument of z in [0, 2pi]; 0 for 0 and NaN (basic_cucomp::arg).
__host__ __device__ inline double arg(cucomp128 z) { return z.arg(); }
/// Magnitude of z (basic_cucomp::mag).
__host__ __device__ inline double abs(cucomp128 z) { return z.mag(); }
/// The complex number re + im i.
__host__ __device__ inline cucomp128 dtocomp(double re, double im) {
    return detail::make_cucomp(re, im);
}
/// Real part of z.
__host__ __device__ inline double real(cucomp128 z) { return z.real; }
/// Imaginary part of z.
__host__ __device__ inline double imag(cucomp128 z) { return z.imag; }
/// Complex conjugate of z.
__host__ __device__ inline cucomp128 conj(cucomp128 z) { return z.conj(); }
/// Exponential (e^re cos im, e^re sin im).
__host__ __device__ inline cucomp128 exp(cucomp128 z) { return detail::exp(z); }
/// Natural logarithm (ln |z|, arg z), the imaginary part in [0, 2pi]; log 0 is (-inf, 0).
__host__ __device__ inline cucomp128 log(cucomp128 z) { return detail::log(z); }
/// Sine (exp(iz) - exp(-iz)) / 2i.
__host__ __device__ inline cucomp128 sin(cucomp128 z) { return detail::sin(z); }
/// Cosine (exp(iz) + exp(-iz)) / 2.
__host__ __device__ inline cucomp128 cos(cucomp128 z) { return detail::cos(z); }
/// Tangent sin z / cos z; (+inf, +inf) where cos z is 0.
__host__ __device__ inline cucomp128 tan(cucomp128 z) { return detail::tan(z); }
/// Hyperbolic sine (exp z - exp(-z)) / 2.
__host__ __device__ inline cucomp128 sinh(cucomp128 z) { return detail::sinh(z); }
/// Hyperbolic cosine (exp z + exp(-z)) / 2.
__host__ __device__ inline cucomp128 cosh(cucomp128 z) { return detail::cosh(z); }
/// Hyperbolic tangent sinh z / cosh z; (+inf, +inf) where cosh z is 0.
__host__ __device__ inline cucomp128 tanh(cucomp128 z) { return detail::tanh(z); }
/// Power exp(w log z), z to the power w on the [0, 2pi] branch; 0 for a base without a positive
/// magnitude (zero, underflowed, NaN), whatever w.
__host__ __device__ inline cucomp128 pow(cucomp128 z, cucomp128 w) { return detail::pow(z, w); }

/// Prints the bit sizes of double and cucomp128 and a few operations on 1 + i and 1 - i
/// (host only).
void test_cucomp128_1();

namespace detail {
// The arithmetic lines shared by both self-tests, parts widened to double for printing
// (host only; instantiated for double and float in vorcu_comp128.cu).
template <typename T>
void print_arithmetic(basic_cucomp<T> a, basic_cucomp<T> b);
} // namespace detail

} // namespace cmp
} // namespace zuvovev
