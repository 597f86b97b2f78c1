// The operations that the 2-D and 4-D families share, written once for the evaluations of both
// shapes: each results record names its fields alike (v_sum, m_prod, ...), so one template fills
// them for either shape and precision.
#pragma once

#include <type_traits>

namespace zuvovev_tests {

// Sum, difference, scaling, division and negation of vectors; with the in-place operators of
// the single-precision families applied to t in turn (the last divisor aliases the receiver).
template <typename V, typename S, typename R>
__host__ __device__ inline void evaluate_vector_algebra(const V& u, const V& v, V& t, S s, R& r) {
    const V cu = u;
    r.v_sum = u + v;
    r.v_diff = u - v;
    r.v_scaled = u * s;
    r.v_quot = u / s;
    r.v_neg = -cu;
    if constexpr (std::is_same<S, float>::value) {
        r.v_plus_eq = t += v;
        r.v_minus_eq = t -= u;
        r.v_times_eq = t *= s;
        r.v_div_eq = t /= t.x;
    }
}

// The element-wise and product operators, det, transpose and inverse of a matrix, a by u, and a
// sum with a matrix that arrived as a kernel argument.
template <typename M, typename V, typename S, typename R>
__host__ __device__ inline void evaluate_matrix_algebra(const M& a, const M& b, const V& u, S s,
                                                        const M& shift, R& r) {
    r.m_sum = a + b;
    r.m_diff = a - b;
    r.m_scaled = a * s;
    r.m_quot = a / s;
    r.m_neg = -a;
    r.m_prod = a * b;
    r.mv = a * u;
    r.det = a.det();
    r.m_transposed = a.transpose();
    r.m_inverse = a.inverse();
    r.m_shifted = a + shift;
}

// The in-place operators of the single-precision matrices, applied in turn to a copy of a.
template <typename M, typename S, typename R, typename D>
__host__ __device__ inline void evaluate_matrix_compound(const M& a, const M& b, S s, D divisor,
                                                         R& r) {
    M e = a;
    r.m_plus_eq = e += b;
    r.m_minus_eq = e -= a;
    r.m_times_eq = e *= s;
    r.m_div_eq = e /= divisor(e);
    r.m_right_mul_eq = e *= a;
    r.m_squared = e *= e;
}

} // namespace zuvovev_tests
