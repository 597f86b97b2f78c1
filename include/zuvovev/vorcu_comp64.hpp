/// @file
/// Single-precision complex numbers for host and device: cucomp64, the float twin of cucomp128
/// (vorcu_comp128.hpp), with the same operations computed in float. The argument is the
/// exception: it is computed in double and rounded to float.
#pragma once

#include "zuvovev/vorculib3.hpp"
#include "zuvovev/vorcu_comp128.hpp"

namespace zuvovev {
namespace cmp {

/// Single-precision complex number: 8 bytes, real part then imaginary part.
using cucomp64 = basic_cucomp<float>;
static_assert(sizeof(cucomp64) == 8 && offsetof(cucomp64, imag) == 4,
              "cucomp64 is two floats, real part first");

/// Negation of both parts: +0 becomes -0.
__host__ __device__ inline cucomp64 operator-(const cucomp64& z) { return detail::negate(z); }
/// Argument of z in [0, 2pi], computed in double and rounded to float; 0 for 0 and NaN.
__host__ __device__ inline float arg(cucomp64 z) { return z.arg(); }
/// Magnitude of z in float (basic_cucomp::mag).
__host__ __device__ inline float abs(cucomp64 z) { return z.mag(); }
/// The complex number re + im i in single precision. The float builder has its own name:
/// dtocomp(1, 2) is a cucomp128.
__host__ __device__ inline cucomp64 dtocomp64(float re, float im) {
    return detail::make_cucomp(re, im);
}
/// Real part of z.
__host__ __device__ inline float real(cucomp64 z) { return z.real; }
/// Imaginary part of z.
__host__ __device__ inline float imag(cucomp64 z) { return z.imag; }
/// Complex conjugate of z.
__host__ __device__ inline cucomp64 conj(cucomp64 z) { return z.conj(); }
/// Exponential (e^re cos im, e^re sin im) in float.
__host__ __device__ inline cucomp64 exp(cucomp64 z) { return detail::exp(z); }
/// Natural logarithm: real part logf(sqrtf(re^2 + im^2)); imaginary part the double angle in
/// [0, 2pi] rounded to float. log 0 is (-inf, 0).
__host__ __device__ inline cucomp64 log(cucomp64 z) { return detail::log(z); }
/// Sine (exp(iz) - exp(-iz)) / 2i in float.
__host__ __device__ inline cucomp64 sin(cucomp64 z) { return detail::sin(z); }
/// Cosine (exp(iz) + exp(-iz)) / 2 in float.
__host__ __device__ inline cucomp64 cos(cucomp64 z) { return detail::cos(z); }
/// Tangent sin z / cos z; (+inf, +inf) where cos z is 0.
__host__ __device__ inline cucomp64 tan(cucomp64 z) { return detail::tan(z); }
/// Hyperbolic sine (exp z - exp(-z)) / 2 in float.
__host__ __device__ inline cucomp64 sinh(cucomp64 z) { return detail::sinh(z); }
/// Hyperbolic cosine (exp z + exp(-z)) / 2 in float.
__host__ __device__ inline cucomp64 cosh(cucomp64 z) { return detail::cosh(z); }
/// Hyperbolic tangent sinh z / cosh z; (+inf, +inf) where cosh z is 0.
__host__ __device__ inline cucomp64 tanh(cucomp64 z) { return detail::tanh(z); }
/// Power exp(w log z) on the [0, 2pi] branch; 0 for a base without a positive magnitude (zero,
/// underflowed, NaN), whatever w.
__host__ __device__ inline cucomp64 pow(cucomp64 z, cucomp64 w) { return detail::pow(z, w); }

/// Prints the bit sizes of double and cucomp64 and a few operations on 1 + i and 1 - i in float
/// (host only).
void test_cucomp64_1();

} // namespace cmp
} // namespace zuvovev
