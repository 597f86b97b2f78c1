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

#include "zuvovev/constants.hpp"
#include "zuvovev/detail/complex.hpp"

namespace zuvovev {
namespace cmp {

/// Double-precision complex number: 16 bytes, real part then imaginary part.
using cucomp128 = basic_cucomp<double>;
static_assert(sizeof(cucomp128) == 16 && offsetof(cucomp128, imag) == 8,
              "cucomp128 is two doubles, real part first");

/// The complex number re + im i.
__host__ __device__ constexpr cucomp128 dtocomp(double re, double im) { return cucomp128(re, im); }
/// Power exp(w log z), z to the power w on the [0, 2pi] branch; 0 for a base without a positive
/// magnitude (zero, underflowed, NaN), whatever w. A real exponent converts: pow(z, 2.0). On this
/// branch pow(z, 0.5) is sqrt(z) only on and above the real axis; below it, it is -sqrt(z).
__host__ __device__ inline cucomp128 pow(cucomp128 z, cucomp128 w) { return detail::pow(z, w); }

/// Prints the bit sizes of double and cucomp128 and a few operations on 1 + i and 1 - i
/// (host only).
void test_cucomp128_1();

} // namespace cmp
} // namespace zuvovev
