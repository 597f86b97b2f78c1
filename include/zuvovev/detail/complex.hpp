// The complex number template of both precisions, basic_cucomp<T>, its elementary functions and
// the free functions of namespace zuvovev::cmp that serve cucomp128 and cucomp64 alike. Included
// by vorcu_comp128.hpp and vorcu_comp64.hpp, which name the two instances.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "zuvovev/constants.hpp"
#include "zuvovev/vorcumath.hpp"
#include "zuvovev/detail/complex_like.hpp"
#include "zuvovev/detail/scalar.hpp"

namespace zuvovev {
/// Complex numbers: basic_cucomp and its instances cucomp128 (double) and cucomp64 (float), with
/// their elementary functions. Inside this namespace exp, log, sin, cos, abs and pow name the
/// complex functions.
namespace cmp {

template <typename T>
struct basic_cucomp;

namespace detail {
using ::zuvovev::detail::infinity_of;
using ::zuvovev::detail::largest_finite;
using ::zuvovev::detail::real_copysign;
using ::zuvovev::detail::real_exp;
using ::zuvovev::detail::real_hypot;
using ::zuvovev::detail::real_log;
using ::zuvovev::detail::real_sincos;
using ::zuvovev::detail::real_sqrt;
} // namespace detail

/// A complex number of two T (double or float), real part first and nothing else, so arrays of
/// them travel to the GPU as raw bytes.
///
/// Besides the members of the specified interface (arithmetic with the operand on the right,
/// comparisons, predicates) it carries what users of std::complex reach for: construction from
/// (re, im) and {re, im}, compound assignment, a real left operand (2.0 * z), unary + and -,
/// the widening cucomp64 -> cucomp128 (implicit) and narrowing (explicit), and conversions to
/// and from std::complex<T>, cuda::std::complex<T> and thrust::complex<T>. Every non-mutating
/// member is const. Each added operation keeps the formula and rounding order of the specified
/// one it rests on (z += w is z = z + w; x / z is basic_cucomp(x) / z).
///
/// The defaulted copy operations are trivial (and host-device under nvcc); the non-const copy
/// assignment is defaulted too, since a user-provided one would make the type non-trivially
/// copyable.
template <typename T>
struct basic_cucomp {
    static_assert(std::is_same<T, double>::value || std::is_same<T, float>::value,
                  "basic_cucomp holds double (cucomp128) or float (cucomp64)");

    /// The part type, as std::complex<T>::value_type.
    using value_type = T;

    T real; ///< Real part.
    T imag; ///< Imaginary part.

    /// Zero, (0, 0).
    __host__ __device__ constexpr basic_cucomp() : real(0), imag(0) {}
    /// Trivial copy.
    basic_cucomp(const basic_cucomp& other) = default;
    /// The real number x, (x, 0); also the implicit conversion from T.
    __host__ __device__ constexpr basic_cucomp(const T& x) : real(x), imag(0) {}
    /// The complex number re + im i; also the form {re, im}.
    __host__ __device__ constexpr basic_cucomp(const T& re, const T& im) : real(re), imag(im) {}
    /// Widening from cucomp64 to cucomp128: exact, so implicit.
    template <
        typename U,
        std::enable_if_t<std::is_same<T, double>::value && std::is_same<U, float>::value, int> = 0>
    __host__ __device__ constexpr basic_cucomp(const basic_cucomp<U>& z)
        : real(z.real), imag(z.imag) {}
    /// Narrowing from cucomp128 to cucomp64: each part rounded to float, so explicit.
    template <
        typename U,
        std::enable_if_t<std::is_same<T, float>::value && std::is_same<U, double>::value, int> = 0>
    __host__ __device__ explicit constexpr basic_cucomp(const basic_cucomp<U>& z)
        : real(static_cast<float>(z.real)), imag(static_cast<float>(z.imag)) {}
    /// From a complex number of another library with parts of T: std::complex<T> (host),
    /// cuda::std::complex<T> or thrust::complex<T> (host and device). Bit for bit.
    ZUVOVEV_HOST_DEVICE_TEMPLATE
    template <typename C, ::zuvovev::detail::if_complex_like<C, T> = 0>
    __host__ __device__ constexpr basic_cucomp(const C& c) : real(c.real()), imag(c.imag()) {}
    /// To a complex number of another library with parts of T (see the constructor), bit for
    /// bit: std::complex<double> s = z.
    ZUVOVEV_HOST_DEVICE_TEMPLATE
    template <typename C, ::zuvovev::detail::if_complex_like<C, T> = 0>
    __host__ __device__ constexpr operator C() const {
        return C(real, imag);
    }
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
    /// imaginary part. The writable form accepts int lvalues and literals alike (z[0] = x).
    /// @{
    __host__ __device__ inline T& operator[](int& i) { return i == 0 ? real : imag; }
    __host__ __device__ constexpr T& operator[](const int& i) { return i == 0 ? real : imag; }
    __host__ __device__ constexpr const T& operator[](const int& i) const {
        return i == 0 ? real : imag;
    }
    /// @}

    /// Complex sum.
    __host__ __device__ constexpr basic_cucomp operator+(const basic_cucomp& b) const {
        return basic_cucomp(real + b.real, imag + b.imag);
    }
    /// Complex difference.
    __host__ __device__ constexpr basic_cucomp operator-(const basic_cucomp& b) const {
        return basic_cucomp(real - b.real, imag - b.imag);
    }
    /// Complex product (re b.re - im b.im, im b.re + b.im re), without special-value handling.
    __host__ __device__ constexpr basic_cucomp operator*(const basic_cucomp& b) const {
        return basic_cucomp(real * b.real - imag * b.imag, imag * b.real + b.imag * real);
    }
    /// Complex quotient: the textbook formula without scaling. A divisor whose squared magnitude is
    /// not positive (zero, underflowed, NaN) gives (+inf, +inf) whatever the dividend.
    __host__ __device__ inline basic_cucomp operator/(const basic_cucomp& b) const {
        const T d = b.real * b.real + b.imag * b.imag;
        if (!(d > 0)) return basic_cucomp(detail::infinity_of(T()), detail::infinity_of(T()));
        return basic_cucomp((b.real * real + b.imag * imag) / d,
                            (imag * b.real - b.imag * real) / d);
    }

    /// Adds the real number x to the real part.
    __host__ __device__ constexpr basic_cucomp operator+(const T& x) const {
        return basic_cucomp(real + x, imag);
    }
    /// Subtracts the real number x from the real part.
    __host__ __device__ constexpr basic_cucomp operator-(const T& x) const {
        return basic_cucomp(real - x, imag);
    }
    /// Both parts times the real number x.
    __host__ __device__ constexpr basic_cucomp operator*(const T& x) const {
        return basic_cucomp(real * x, imag * x);
    }
    /// Both parts divided by the real number x. A zero of either sign gives (+inf, +inf); a NaN
    /// divides normally.
    __host__ __device__ inline basic_cucomp operator/(const T& x) const {
        if (x == 0) return basic_cucomp(detail::infinity_of(T()), detail::infinity_of(T()));
        return basic_cucomp(real / x, imag / x);
    }

    /// The value itself (unary plus).
    __host__ __device__ constexpr basic_cucomp operator+() const { return *this; }

    /// Compound assignment: the receiver becomes receiver op b, by the binary operator above, so
    /// the bits are those of z = z op b (z /= 0 gives (+inf, +inf)).
    /// @{
    __host__ __device__ inline basic_cucomp& operator+=(const basic_cucomp& b) {
        return *this = *this + b;
    }
    __host__ __device__ inline basic_cucomp& operator-=(const basic_cucomp& b) {
        return *this = *this - b;
    }
    __host__ __device__ inline basic_cucomp& operator*=(const basic_cucomp& b) {
        return *this = *this * b;
    }
    __host__ __device__ inline basic_cucomp& operator/=(const basic_cucomp& b) {
        return *this = *this / b;
    }
    __host__ __device__ inline basic_cucomp& operator+=(const T& x) { return *this = *this + x; }
    __host__ __device__ inline basic_cucomp& operator-=(const T& x) { return *this = *this - x; }
    __host__ __device__ inline basic_cucomp& operator*=(const T& x) { return *this = *this * x; }
    __host__ __device__ inline basic_cucomp& operator/=(const T& x) { return *this = *this / x; }
    /// @}

    /// Real left operand: x + z is (x + z.re, z.im), x - z is (x - z.re, -z.im), x * z is
    /// (x z.re, x z.im), as std::complex computes them; x / z is basic_cucomp(x) / z, so a zero
    /// divisor gives (+inf, +inf).
    /// @{
    friend __host__ __device__ constexpr basic_cucomp operator+(const T& x, const basic_cucomp& z) {
        return basic_cucomp(x + z.real, z.imag);
    }
    friend __host__ __device__ constexpr basic_cucomp operator-(const T& x, const basic_cucomp& z) {
        return basic_cucomp(x - z.real, -z.imag);
    }
    friend __host__ __device__ constexpr basic_cucomp operator*(const T& x, const basic_cucomp& z) {
        return basic_cucomp(x * z.real, x * z.imag);
    }
    friend __host__ __device__ inline basic_cucomp operator/(const T& x, const basic_cucomp& z) {
        return basic_cucomp(x) / z;
    }
    /// @}
    /// Real left operand of == and !=: the same as z == x, z != x.
    /// @{
    friend __host__ __device__ constexpr bool operator==(const T& x, const basic_cucomp& z) {
        return z == basic_cucomp(x);
    }
    friend __host__ __device__ constexpr bool operator!=(const T& x, const basic_cucomp& z) {
        return z != basic_cucomp(x);
    }
    /// @}

    /// Floating-point equality of both parts: -0 equals +0, a NaN part equals nothing.
    __host__ __device__ constexpr bool operator==(const basic_cucomp& b) const {
        return real == b.real && imag == b.imag;
    }
    /// The negation of operator==, so true when either part is NaN.
    __host__ __device__ constexpr bool operator!=(const basic_cucomp& b) const {
        return !(*this == b);
    }
    /// Lexicographic order, real part first; a NaN in the deciding part makes it false.
    /// @{
    __host__ __device__ constexpr bool operator>(const basic_cucomp& b) const {
        return real > b.real || (real == b.real && imag > b.imag);
    }
    __host__ __device__ constexpr bool operator<(const basic_cucomp& b) const {
        return real < b.real || (real == b.real && imag < b.imag);
    }
    /// @}
    /// Equal (operator==) or lexicographically greater or less.
    /// @{
    __host__ __device__ constexpr bool operator>=(const basic_cucomp& b) const {
        return *this == b || *this > b;
    }
    __host__ __device__ constexpr bool operator<=(const basic_cucomp& b) const {
        return *this == b || *this < b;
    }
    /// @}

    /// True when either part is NaN.
    __host__ __device__ constexpr bool isnan() const { return real != real || imag != imag; }
    /// True when either part is infinite (beyond the largest finite value of T).
    __host__ __device__ constexpr bool isinf() const {
        const T m = detail::largest_finite(T());
        return real > m || -real > m || imag > m || -imag > m;
    }
    /// True when the imaginary part is exactly 0 (either sign).
    __host__ __device__ constexpr bool isreal() const { return imag == 0; }
    /// True when the real part is exactly 0 (either sign).
    __host__ __device__ constexpr bool isimag() const { return real == 0; }
    /// True when both parts are exactly 0 (either sign).
    __host__ __device__ constexpr bool iszero() const { return real == 0 && imag == 0; }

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
    __host__ __device__ constexpr basic_cucomp conj() const { return basic_cucomp(real, -imag); }
};

namespace detail {
// The value re + im*i.
template <typename T>
__host__ __device__ constexpr basic_cucomp<T> make_cucomp(T re, T im) {
    return basic_cucomp<T>(re, im);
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

// The magnitudes outside which sqrt rescales z by an even power of two (exact) so that neither
// |x| + |z| overflows nor the halving of a subnormal loses bits, the two scales, and the roots
// that undo them.
struct sqrt_scaling {
    double tiny, up, root_down, huge, down, root_up;
};
__host__ __device__ constexpr sqrt_scaling sqrt_scale(double) {
    return {0x1p-900, 0x1p+1000, 0x1p-500, 0x1p+1000, 0x1p-200, 0x1p+100};
}
__host__ __device__ constexpr sqrt_scaling sqrt_scale(float) {
    return {0x1p-100, 0x1p+100, 0x1p-50, 0x1p+100, 0x1p-40, 0x1p+20};
}

// sqrt with the principal branch, from t = sqrt((|x| + |z|) / 2): for x >= 0 the root is
// (t, y / 2t), else (|y| / 2t, t with the sign of y).
template <typename T>
__host__ __device__ inline basic_cucomp<T> principal_sqrt(const basic_cucomp<T>& z) {
    const T x = z.real, y = z.imag;
    const T infinity = infinity_of(T());
    if (y == infinity || y == -infinity) return basic_cucomp<T>(infinity, y);
    if (x != x) return basic_cucomp<T>(x, y == y ? x : y);
    if (x == -infinity) return basic_cucomp<T>(y == y ? T(0) : y, real_copysign(infinity, y));
    if (x == infinity) return basic_cucomp<T>(x, y == y ? real_copysign(T(0), y) : y);
    if (y != y) return basic_cucomp<T>(y, y);
    if (x == 0 && y == 0) return basic_cucomp<T>(T(0), y);
    // Scaled without recursion, so that device code keeps a static stack size.
    const sqrt_scaling k = sqrt_scale(T());
    T h = real_hypot(x, y), scale = 1, undo = 1;
    if (h < T(k.tiny)) {
        scale = T(k.up);
        undo = T(k.root_down);
    } else if (h > T(k.huge)) {
        scale = T(k.down);
        undo = T(k.root_up);
    }
    const T xs = x * scale, ys = y * scale;
    if (scale != 1) h = real_hypot(xs, ys);
    const T ax = real_copysign(xs, T(1));
    const T t = real_sqrt((ax + h) / 2);
    if (xs >= 0) return basic_cucomp<T>(t * undo, ys / (2 * t) * undo);
    const T ay = real_copysign(ys, T(1));
    return basic_cucomp<T>(ay / (2 * t) * undo, real_copysign(t, ys) * undo);
}
} // namespace detail

// Trivially copyable for the raw copies between host and device. Clang before 15 wrongly counts
// a defaulted copy assignment from a non-const reference as non-trivial (llvm-project issue
// 50360); by the language rules both instances are trivially copyable.
#if !defined(__clang__) || __clang_major__ >= 15
static_assert(std::is_trivially_copyable<basic_cucomp<double>>::value &&
                  std::is_trivially_copyable<basic_cucomp<float>>::value,
              "cucomp128 and cucomp64 are copied to and from the GPU as raw bytes");
#endif

// The free functions of both precisions, one definition each: templates, so that each call
// takes the precision of its argument.

/// Negation of both parts: +0 becomes -0.
template <typename T>
__host__ __device__ constexpr basic_cucomp<T> operator-(const basic_cucomp<T>& z) {
    return detail::negate(z);
}
/// Argument of z in [0, 2pi]; 0 for 0 and NaN (basic_cucomp::arg). A cucomp64 argument is
/// computed in double and rounded to float.
template <typename T>
__host__ __device__ inline T arg(basic_cucomp<T> z) {
    return z.arg();
}
/// Magnitude of z in the precision of z (basic_cucomp::mag).
template <typename T>
__host__ __device__ inline T abs(basic_cucomp<T> z) {
    return z.mag();
}
/// Real part of z.
template <typename T>
__host__ __device__ constexpr T real(basic_cucomp<T> z) {
    return z.real;
}
/// Imaginary part of z.
template <typename T>
__host__ __device__ constexpr T imag(basic_cucomp<T> z) {
    return z.imag;
}
/// Complex conjugate of z.
template <typename T>
__host__ __device__ constexpr basic_cucomp<T> conj(basic_cucomp<T> z) {
    return z.conj();
}
/// Exponential (e^re cos im, e^re sin im), in the precision of z.
template <typename T>
__host__ __device__ inline basic_cucomp<T> exp(basic_cucomp<T> z) {
    return detail::exp(z);
}
/// Natural logarithm (ln |z|, arg z), the imaginary part in [0, 2pi]: the branch cut runs along
/// the positive real axis, and log(-1) is (0, pi) as in std::log, but log(0 - 1i) is (0, 3pi/2)
/// where std::log gives (0, -pi/2). log 0 is (-inf, 0).
template <typename T>
__host__ __device__ inline basic_cucomp<T> log(basic_cucomp<T> z) {
    return detail::log(z);
}
/// Sine (exp(iz) - exp(-iz)) / 2i.
template <typename T>
__host__ __device__ inline basic_cucomp<T> sin(basic_cucomp<T> z) {
    return detail::sin(z);
}
/// Cosine (exp(iz) + exp(-iz)) / 2.
template <typename T>
__host__ __device__ inline basic_cucomp<T> cos(basic_cucomp<T> z) {
    return detail::cos(z);
}
/// Tangent sin z / cos z; (+inf, +inf) where cos z is 0.
template <typename T>
__host__ __device__ inline basic_cucomp<T> tan(basic_cucomp<T> z) {
    return detail::tan(z);
}
/// Hyperbolic sine (exp z - exp(-z)) / 2.
template <typename T>
__host__ __device__ inline basic_cucomp<T> sinh(basic_cucomp<T> z) {
    return detail::sinh(z);
}
/// Hyperbolic cosine (exp z + exp(-z)) / 2.
template <typename T>
__host__ __device__ inline basic_cucomp<T> cosh(basic_cucomp<T> z) {
    return detail::cosh(z);
}
/// Hyperbolic tangent sinh z / cosh z; (+inf, +inf) where cosh z is 0.
template <typename T>
__host__ __device__ inline basic_cucomp<T> tanh(basic_cucomp<T> z) {
    return detail::tanh(z);
}
/// Principal square root, as std::sqrt: the real part is >= 0, and the imaginary part has the
/// sign of z.imag (the branch cut runs along the negative real axis, sqrt(-4 - 0i) is (0, -2)).
/// This is not pow(z, 0.5): that takes half of arg z in [0, 2pi], so its imaginary part is
/// never negative and it gives -sqrt(z) below the real axis. Computed in the precision of z from
/// hypot, without overflow for finite z; infinite and NaN parts follow C's csqrt.
template <typename T>
__host__ __device__ inline basic_cucomp<T> sqrt(basic_cucomp<T> z) {
    return detail::principal_sqrt(z);
}

namespace detail {
// The arithmetic lines shared by both self-tests, parts widened to double for printing
// (host only; instantiated for double and float in vorcu_comp128.cu).
template <typename T>
void print_arithmetic(basic_cucomp<T> a, basic_cucomp<T> b);
} // namespace detail

} // namespace cmp
} // namespace zuvovev
