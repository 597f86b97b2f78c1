// Host entry points of the kernel that runs every complex operation in device code (built by nvcc
// under the cuda backend, run on the stand-in under the host backend).
#pragma once

#include "zuvovev/vorcu_comp128.hpp"
#include "zuvovev/vorcu_comp64.hpp"

namespace zuvovev_tests {

// Every member and free function of a complex type applied to one input (a, b, x): the
// constructors, assignments and indexers, a op b and a op x, the comparisons of a with b, the
// predicates, scalar results and elementary functions of a, and pow(a, b).
template <typename C>
struct complex_results {
    using S = decltype(C::real);
    C made, from_real, copied, assigned, assigned_const, assigned_real, assigned_real_const;
    C written, built;
    C sum, difference, product, quotient, sum_real, difference_real, product_real, quotient_real;
    C negated, conj_member, conj_free;
    C exp, log, sin, cos, tan, sinh, cosh, tanh, pow;
    S index0, index1, index_const, arg_member, arg_free, mag, abs, real, imag;
    bool eq, ne, gt, lt, ge, le, isnan, isinf, isreal, isimag, iszero;
};

// Runs the operations on n inputs with a grid-stride kernel of a few small blocks and copies the
// results into out. False when a runtime call failed.
bool run_complex_kernel(const zuvovev::cmp::cucomp128* a, const zuvovev::cmp::cucomp128* b,
                        const double* x, int n, complex_results<zuvovev::cmp::cucomp128>* out);
bool run_complex_kernel(const zuvovev::cmp::cucomp64* a, const zuvovev::cmp::cucomp64* b,
                        const float* x, int n, complex_results<zuvovev::cmp::cucomp64>* out);

} // namespace zuvovev_tests
