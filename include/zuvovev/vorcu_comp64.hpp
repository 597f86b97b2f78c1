/// @file
/// Single-precision complex numbers for host and device: cucomp64, the float instance of the
/// template that also gives cucomp128 (vorcu_comp128.hpp), with the same operations computed in
/// float. The argument is the exception: it is computed in double and rounded to float.
#pragma once

#include "zuvovev/constants.hpp"
#include "zuvovev/detail/complex.hpp"

namespace zuvovev {
namespace cmp {

/// Single-precision complex number: 8 bytes, real part then imaginary part.
using cucomp64 = basic_cucomp<float>;
static_assert(sizeof(cucomp64) == 8 && offsetof(cucomp64, imag) == 4,
              "cucomp64 is two floats, real part first");

/// The complex number re + im i in single precision. The float builder has its own name:
/// dtocomp(1, 2) is a cucomp128.
__host__ __device__ constexpr cucomp64 dtocomp64(float re, float im) { return cucomp64(re, im); }
/// Power exp(w log z) on the [0, 2pi] branch in float; 0 for a base without a positive magnitude
/// (zero, underflowed, NaN), whatever w. A real exponent converts: pow(z, 2.0f).
__host__ __device__ inline cucomp64 pow(cucomp64 z, cucomp64 w) { return detail::pow(z, w); }

/// Prints the bit sizes of double and cucomp64 and a few operations on 1 + i and 1 - i in float
/// (host only).
void test_cucomp64_1();

} // namespace cmp
} // namespace zuvovev
