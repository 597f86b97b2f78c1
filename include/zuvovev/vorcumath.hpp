/// @file
/// Scalar helpers for host and device: absolute values, a remainder that is non-negative for a
/// positive divisor, a quotient that rounds down, NaN-aware min/max, the polar angle in [0, 2pi]
/// and azimuth/elevation of a direction.
///
/// Inside namespace zuvovev these names hide the C library's fabs, fmod-like and min/max
/// functions; the C library is called here with an explicit :: qualifier.
#pragma once

#include <climits>
#include <cmath>
#include <type_traits>

#include "zuvovev/constants.hpp"
#include "zuvovev/detail/scalar.hpp"

namespace zuvovev {

/// Absolute value of a double: -x when x < 0, else x, so -0 and NaN come back unchanged.
__host__ __device__ inline double dabs(const double& x) { return x < 0 ? -x : x; }
/// Absolute value of a float: -x when x < 0, else x, so -0 and NaN come back unchanged. Hides
/// the C library's fabs inside namespace zuvovev.
__host__ __device__ inline float fabs(const float& x) { return x < 0 ? -x : x; }

/// Floating-point remainder: fmod(a, b), then b added when the remainder is negative, so in
/// [0, b] for b > 0 (a tiny negative remainder can round up to b). b = 0 gives NaN. For b < 0 a
/// negative remainder moves further down, into (2b, b).
/// @{
__host__ __device__ inline double mod(const double& a, const double& b) {
    const double r = ::fmod(a, b);
    return r < 0 ? r + b : r;
}
__host__ __device__ inline float mod(const float& a, const float& b) {
    const float r = ::fmodf(a, b);
    return r < 0 ? r + b : r;
}
/// @}

namespace detail {
// Truncating remainder with the negative correction. b = 0 returns a and b = -1 returns 0
// (also for the most negative a, whose quotient by -1 does not fit), so every input is defined;
// for b > 0, a == truediv(a, b) * b + mod(a, b).
template <typename I>
__host__ __device__ inline I int_mod(I a, I b) {
    if (b == 0) return a;
    if (b == -1) return 0;
    const I r = a % b;
    // For b < 0 the correction r + b can fall below the type's range (both near its minimum);
    // it wraps as the hardware adds, in unsigned arithmetic, instead of overflowing.
    using U = std::make_unsigned_t<I>;
    return r < 0 ? static_cast<I>(static_cast<U>(r) + static_cast<U>(b)) : r;
}

// Quotient rounded toward minus infinity. b = 0 gives 0; the one quotient that does not fit
// (most negative a divided by -1) saturates to the largest value.
template <typename I>
__host__ __device__ inline I int_truediv(I a, I b, I largest) {
    if (b == 0) return 0;
    if (b == -1) return a < -largest ? largest : -a;
    I q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}
} // namespace detail

/// Integer remainder: the truncating remainder, plus b when it is negative, so in [0, b) for
/// b > 0. mod(a, 0) is a and mod(a, -1) is 0 (INT_MIN included).
__host__ __device__ inline int mod(const int& a, const int& b) { return detail::int_mod(a, b); }
/// 64-bit integer remainder, computed and returned in 64 bits, with the rules of the int form.
__host__ __device__ inline long mod(const long& a, const long& b) { return detail::int_mod(a, b); }

/// Integer quotient rounded down (toward minus infinity): truediv(-7, 3) is -3, truediv(-6, 3)
/// is -2. truediv(a, 0) is 0; truediv(INT_MIN, -1) saturates to INT_MAX.
__host__ __device__ inline int truediv(const int& a, const int& b) {
    return detail::int_truediv(a, b, INT_MAX);
}
/// 64-bit integer quotient rounded down; truediv(a, 0) is 0 and truediv(LONG_MIN, -1) saturates
/// to LONG_MAX.
__host__ __device__ inline long truediv(const long& a, const long& b) {
    return detail::int_truediv(a, b, LONG_MAX);
}

/// Minimum where NaN loses: NaN a gives b, NaN b gives a. With equal operands the first is
/// returned (min(+0, -0) is +0).
template <typename T>
__host__ __device__ inline T min(const T& a, const T& b) {
    if (a != a) return b;
    if (b != b) return a;
    return a > b ? b : a;
}

/// Maximum where NaN loses: NaN a gives b, NaN b gives a. With equal operands the second is
/// returned (max(+0, -0) is -0).
template <typename T>
__host__ __device__ inline T max(const T& a, const T& b) {
    if (a != a) return b;
    if (b != b) return a;
    return a > b ? a : b;
}

/// Polar angle of the point (x, y) in [0, 2pi], the ordinate first as in atan2. The origin, an
/// underflowing magnitude and NaN give 0; a tiny negative angle rounds up to exactly 2 * pi.
__host__ __device__ inline double arg(const double& y, const double& x) {
    const double m = ::sqrt(y * y + x * x);
    if (!(m > 0)) return 0;
    const double t = ::atan2(y, x);
    return t < 0 ? t + 2.0 * pi : t;
}

/// Polar angle of the float point (x, y) in [0, 2pi], as arg: magnitude and atan2 in float, the
/// wrap into [0, 2pi] in double. The result is a double.
__host__ __device__ inline double argf(const float& y, const float& x) {
    const float m = ::sqrtf(y * y + x * x);
    if (!(m > 0)) return 0;
    const double t = ::atan2f(y, x);
    return t < 0 ? t + 2.0 * pi : t;
}

namespace detail {
__host__ __device__ inline double azel_arg(double y, double x) { return arg(y, x); }
__host__ __device__ inline float azel_arg(float y, float x) {
    return static_cast<float>(argf(y, x));
}

// Azimuth (from +y toward +x, in [0, 2pi]) and elevation (in [-pi/2, pi/2]) of (x, y, z).
template <typename T>
__host__ __device__ inline void azel(const T& x, const T& y, const T& z, T& az, T& el) {
    const T h2 = y * y + x * x;
    const T r2 = z * z + h2;
    const T r = real_sqrt(r2);
    if (!(r > 0)) {
        az = 0;
        el = 0;
        return;
    }
    const T h = real_sqrt(h2);
    if (!(h > 0)) {
        az = 0;
        el = z > 0 ? half_pi(T()) : -half_pi(T());
        return;
    }
    az = azel_arg(x, y);
    el = real_atan(z / h);
}
} // namespace detail

/// Azimuth and elevation of the direction (x, y, z) in radians. The azimuth is measured from the
/// +y axis toward +x, in [0, 2pi]; the elevation is positive above the x-y plane. The zero vector
/// or a NaN component gives 0 and 0; a direction on the z axis gives 0 and +-pi/2. Each output is
/// written only when its pointer is not null.
__host__ __device__ inline void get_azel(const double& x, const double& y, const double& z,
                                         double* az, double* el) {
    double a, e;
    detail::azel(x, y, z, a, e);
    if (az != nullptr) *az = a;
    if (el != nullptr) *el = e;
}
/// Azimuth and elevation of (x, y, z) in radians, as get_azel with pointers, both outputs always
/// written.
__host__ __device__ inline void get_azel(const double& x, const double& y, const double& z,
                                         double& az, double& el) {
    double a, e;
    detail::azel(x, y, z, a, e);
    az = a;
    el = e;
}
/// Azimuth and elevation of (x, y, z) in radians in single precision (the azimuth from argf,
/// rounded to float), as get_azel.
__host__ __device__ inline void get_azelf(const float& x, const float& y, const float& z, float& az,
                                          float& el) {
    float a, e;
    detail::azel(x, y, z, a, e);
    az = a;
    el = e;
}

/// Prints "pi = 3.1415926535897936" and a newline (host only).
void test_vorcumath1();

} // namespace zuvovev
