// <cuComplex.h> for host-backend builds: cuFloatComplex and cuDoubleComplex (float2 and double2)
// with the header's functions. Division and the modulus scale their operands first, as CUDA's
// do, so that intermediate squares neither overflow nor underflow; products are written without
// fused multiply-adds, so a GPU build that contracts them may differ in the last bit.
#pragma once
#include "zuvovev/hostgpu_runtime.hpp"

#include <limits>
#include <cmath>

using cuFloatComplex = float2;
using cuDoubleComplex = double2;
using cuComplex = cuFloatComplex;

namespace zuvovev::hostgpu::detail {
// One definition for both precisions: C is float2 or double2, R its component type.
template <typename C, typename R = decltype(C{}.x)>
C complex_div(C x, C y) {
    R s = std::fabs(y.x) + std::fabs(y.y);
    R oos = R(1) / s;
    const R ars = x.x * oos, ais = x.y * oos, brs = y.x * oos, bis = y.y * oos;
    s = (brs * brs) + (bis * bis);
    oos = R(1) / s;
    return C{((ars * brs) + (ais * bis)) * oos, ((ais * brs) - (ars * bis)) * oos};
}
template <typename C, typename R = decltype(C{}.x)>
R complex_abs(C x) {
    const R a = std::fabs(x.x), b = std::fabs(x.y);
    const R v = a > b ? a : b, w = a > b ? b : a;
    R t = w / v;
    t = R(1) + t * t;
    t = v * std::sqrt(t);
    const R big = std::numeric_limits<R>::max();
    if (v == R(0) || v > big || w > big) t = v + w;
    return t;
}
template <typename C>
C complex_fma(C x, C y, C d) {
    auto re = (x.x * y.x) + d.x;
    re = -(x.y * y.y) + re;
    auto im = (x.x * y.y) + d.y;
    im = (x.y * y.x) + im;
    return C{re, im};
}
} // namespace zuvovev::hostgpu::detail

// clang-format off
// One set of functions per precision: C the complex type, R its component, S the names' suffix
// (f for float, none for double).
#define ZUVOVEV_HOSTGPU_CUCOMPLEX(C, R, S)                                                          \
    inline R cuCreal##S(C x) { return x.x; }                                                        \
    inline R cuCimag##S(C x) { return x.y; }                                                        \
    inline C cuConj##S(C x) { return C{x.x, -x.y}; }                                                \
    inline C cuCadd##S(C x, C y) { return C{x.x + y.x, x.y + y.y}; }                                \
    inline C cuCsub##S(C x, C y) { return C{x.x - y.x, x.y - y.y}; }                                \
    inline C cuCmul##S(C x, C y) { return C{(x.x * y.x) - (x.y * y.y), (x.x * y.y) + (x.y * y.x)}; } \
    inline C cuCdiv##S(C x, C y) { return zuvovev::hostgpu::detail::complex_div(x, y); }            \
    inline R cuCabs##S(C x) { return zuvovev::hostgpu::detail::complex_abs(x); }                    \
    inline C cuCfma##S(C x, C y, C d) { return zuvovev::hostgpu::detail::complex_fma(x, y, d); }
// clang-format on
ZUVOVEV_HOSTGPU_CUCOMPLEX(cuFloatComplex, float, f)
ZUVOVEV_HOSTGPU_CUCOMPLEX(cuDoubleComplex, double, )
#undef ZUVOVEV_HOSTGPU_CUCOMPLEX

inline cuFloatComplex make_cuFloatComplex(float r, float i) { return cuFloatComplex{r, i}; }
inline cuComplex make_cuComplex(float r, float i) { return cuFloatComplex{r, i}; }
inline cuDoubleComplex make_cuDoubleComplex(double r, double i) { return cuDoubleComplex{r, i}; }

inline cuDoubleComplex cuComplexFloatToDouble(cuFloatComplex c) {
    return cuDoubleComplex{static_cast<double>(c.x), static_cast<double>(c.y)};
}
inline cuFloatComplex cuComplexDoubleToFloat(cuDoubleComplex c) {
    return cuFloatComplex{static_cast<float>(c.x), static_cast<float>(c.y)};
}
