// Single-precision complex numbers for host and device: cucomp64, the float twin of cucomp128
// (vorcu_comp128.hpp), with the same operations computed in float. The argument is the
// exception: it is computed in double and rounded to float.
#pragma once

#include "zuvovev/vorculib3.hpp"
#include "zuvovev/vorcu_comp128.hpp"

namespace zuvovev {
namespace cmp {

// Single-precision complex number: 8 bytes, real part then imaginary part.
using cucomp64 = basic_cucomp<float>;
static_assert(sizeof(cucomp64) == 8 && offsetof(cucomp64, imag) == 4,
              "cucomp64 is two floats, real part first");

__host__ __device__ inline cucomp64 operator-(const cucomp64& z) { return detail::negate(z); }
__host__ __device__ inline float arg(cucomp64 z) { return z.arg(); }
__host__ __device__ inline float abs(cucomp64 z) { return z.mag(); }
// The float builder has its own name: dtocomp(1, 2) is a cucomp128.
__host__ __device__ inline cucomp64 dtocomp64(float re, float im) {
    return detail::make_cucomp(re, im);
}
__host__ __device__ inline float real(cucomp64 z) { return z.real; }
__host__ __device__ inline float imag(cucomp64 z) { return z.imag; }
__host__ __device__ inline cucomp64 conj(cucomp64 z) { return z.conj(); }
__host__ __device__ inline cucomp64 exp(cucomp64 z) { return detail::exp(z); }
// Real part logf(sqrtf(re^2 + im^2)); imaginary part the double angle rounded to float.
__host__ __device__ inline cucomp64 log(cucomp64 z) { return detail::log(z); }
__host__ __device__ inline cucomp64 sin(cucomp64 z) { return detail::sin(z); }
__host__ __device__ inline cucomp64 cos(cucomp64 z) { return detail::cos(z); }
__host__ __device__ inline cucomp64 tan(cucomp64 z) { return detail::tan(z); }
__host__ __device__ inline cucomp64 sinh(cucomp64 z) { return detail::sinh(z); }
__host__ __device__ inline cucomp64 cosh(cucomp64 z) { return detail::cosh(z); }
__host__ __device__ inline cucomp64 tanh(cucomp64 z) { return detail::tanh(z); }
__host__ __device__ inline cucomp64 pow(cucomp64 z, cucomp64 w) { return detail::pow(z, w); }

// Prints the bit sizes of double and cucomp64 and a few operations on 1 + i and 1 - i in float
// (host only).
void test_cucomp64_1();

} // namespace cmp
} // namespace zuvovev
