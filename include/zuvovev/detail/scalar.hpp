// The scalar functions of each precision, for the templates that serve the double and the float
// families alike: the float overloads call the C library's float functions, so a float formula
// stays in float. Internal to the library's headers.
#pragma once

#include <cmath>

#include "zuvovev/constants.hpp"

namespace zuvovev {
namespace detail {

__host__ __device__ inline double real_sqrt(double v) { return ::sqrt(v); }
__host__ __device__ inline float real_sqrt(float v) { return ::sqrtf(v); }
__host__ __device__ inline double real_sin(double v) { return ::sin(v); }
__host__ __device__ inline float real_sin(float v) { return ::sinf(v); }
__host__ __device__ inline double real_cos(double v) { return ::cos(v); }
__host__ __device__ inline float real_cos(float v) { return ::cosf(v); }
__host__ __device__ inline void real_sincos(double v, double* s, double* c) { ::sincos(v, s, c); }
__host__ __device__ inline void real_sincos(float v, float* s, float* c) { ::sincosf(v, s, c); }
__host__ __device__ inline double real_exp(double v) { return ::exp(v); }
__host__ __device__ inline float real_exp(float v) { return ::expf(v); }
__host__ __device__ inline double real_log(double v) { return ::log(v); }
__host__ __device__ inline float real_log(float v) { return ::logf(v); }
__host__ __device__ inline double real_atan(double v) { return ::atan(v); }
__host__ __device__ inline float real_atan(float v) { return ::atanf(v); }
__host__ __device__ inline double real_hypot(double a, double b) { return ::hypot(a, b); }
__host__ __device__ inline float real_hypot(float a, float b) { return ::hypotf(a, b); }
__host__ __device__ inline double real_copysign(double a, double b) { return ::copysign(a, b); }
__host__ __device__ inline float real_copysign(float a, float b) { return ::copysignf(a, b); }

// Constants of each precision, selected by a value of the type.
__host__ __device__ constexpr double largest_finite(double) { return 1.7976931348623157e308; }
__host__ __device__ constexpr float largest_finite(float) { return 3.40282347e38f; }
__host__ __device__ inline double infinity_of(double) { return inf; }
__host__ __device__ inline float infinity_of(float) { return finf; }
__host__ __device__ inline double half_pi(double) { return pi / 2; }
__host__ __device__ inline float half_pi(float) { return pif / 2; }

} // namespace detail
} // namespace zuvovev
