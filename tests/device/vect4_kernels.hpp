// Every operation of the 4-D vectors and matrices in one host-device function over the precision,
// and host entry points of the kernel that runs it in device code (built by nvcc under the cuda
// backend, run on the stand-in under the host backend). Tests call the same function on the
// host and compare the two result records bit for bit.
#pragma once

#include <type_traits>

#include "zuvovev/cuvect4.hpp"
#include "zuvovev/cuvect4f.hpp"

#include "device/family_ops.hpp"

namespace zuvovev_tests {

// The types and the free functions whose names carry the family, under one name for both.
template <typename S>
struct vect4_family;

template <>
struct vect4_family<double> {
    using V = zuvovev::cuvect4;
    using M = zuvovev::cumat4;
    __host__ __device__ static double dot(V a, V b) { return zuvovev::cuvect4_dot(a, b); }
    __host__ __device__ static double norm(V a) { return zuvovev::cuvect4_norm(a); }
    __host__ __device__ static V normalize(V a) { return zuvovev::cuvect4_normalize(a); }
    __host__ __device__ static V proj(V a, V b) { return zuvovev::cuvect4_proj(a, b); }
};

template <>
struct vect4_family<float> {
    using V = zuvovev::cuvect4f;
    using M = zuvovev::cumat4f;
    __host__ __device__ static float dot(V& a, V& b) { return zuvovev::cuvect4f_dot(a, b); }
    __host__ __device__ static float norm(V& a) { return zuvovev::cuvect4f_norm(a); }
    __host__ __device__ static V normalize(V& a) { return zuvovev::cuvect4f_normalize(a); }
    __host__ __device__ static V proj(V& a, V& b) { return zuvovev::cuvect4f_proj(a, b); }
};

// One input: matrices a and b, vectors u and v, scalar s, indices and an array. In double, i and
// j stay within 0..3 (its accessors make no range test); k and, in single precision, i and j may
// lie outside to reach the fallbacks.
template <typename S>
struct vect4_case {
    typename vect4_family<S>::M a, b;
    typename vect4_family<S>::V u, v;
    S s;
    int i, j, k;
    S p[16]; // read by the constructors from values and from an array (float)
};

// One field per operation, all of S, so the record has no padding to compare. Fields of
// operations that only one family has stay zero in the other.
template <typename S>
struct vect4_results {
    using V = typename vect4_family<S>::V;
    using M = typename vect4_family<S>::M;
    V v_made, v_built, v_written, v_sum, v_diff, v_scaled, v_quot, v_neg;
    V v_normalized, v_proj, mv, v_plus_eq, v_minus_eq, v_times_eq, v_div_eq;
    S v_read[4], v_read_k, v_read_const_k, dot, norm;
    M m_made, m_from_values, m_from_array, m_written, m_sum, m_diff, m_scaled;
    M m_quot, m_neg, m_prod, m_transposed, m_inverse, m_minverse, m_shifted, a_after;
    M m_plus_eq, m_minus_eq, m_times_eq, m_div_eq, m_right_mul_eq, m_squared;
    S m_read_index, m_read_call, m_read_at, m_read_const_index, m_read_const_call;
    S m_read_const_at, det;
};

// Applies every operation to c; shift arrives as a kernel argument by value in device code.
template <typename S>
__host__ __device__ inline void
evaluate_vect4(const vect4_case<S>& c, typename vect4_family<S>::M shift, vect4_results<S>& r) {
    using namespace zuvovev;
    using F = vect4_family<S>;
    using V = typename F::V;
    using M = typename F::M;
    constexpr bool single = std::is_same<S, float>::value;
    r = vect4_results<S>();
    M a = c.a, b = c.b;
    V u = c.u, v = c.v;
    const V cu = c.u;
    const S s = c.s;

    r.v_made = V();
    r.v_built = V(s, u.y, v.z, S(0.5));
    V t = u;
    t[c.k] = s;
    t[2] = -s;
    r.v_written = t;
    for (int q = 0; q < 4; ++q)
        r.v_read[q] = u[q];
    r.v_read_k = u[c.k];
    r.v_read_const_k = cu[c.k];
    r.dot = F::dot(u, v);
    r.norm = F::norm(u);
    r.v_normalized = F::normalize(u);
    r.v_proj = F::proj(u, v);
    evaluate_vector_algebra(u, v, t, s, r);

    r.m_made = M();
    M w = a;
    // Positions in range for the family that trusts its indices; anywhere for the other.
    const int wk = single ? c.k : c.k & 15;
    const int rk = single ? c.k : c.i + 4 * c.j;
    w[wk] = s;
    w(c.i, c.j) = 2 * s;
    w.at(c.j, c.i) = 3 * s;
    r.m_written = w;
    r.m_read_index = a[rk];
    r.m_read_call = a(c.i, c.j);
    r.m_read_at = a.at(c.j, c.i);
    evaluate_matrix_algebra(a, b, cu, s, shift, r);
    if constexpr (single) {
        const M ca = c.a;
        r.m_read_const_index = ca[c.k];
        r.m_read_const_call = ca(c.i, c.j);
        r.m_read_const_at = ca.at(c.j, c.i);
        r.m_from_values = M(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], c.p[6], c.p[7], c.p[8],
                            c.p[9], c.p[10], c.p[11], c.p[12], c.p[13], c.p[14], c.p[15]);
        r.m_from_array = M(c.p);
        evaluate_matrix_compound(
            a, b, s, [s](const M&) { return s; }, r);
    } else {
        r.m_minverse = minverse(a);
    }
    r.a_after = a;
}

// Runs evaluate_vect4 over n cases in a grid-stride kernel of a few small blocks (fewer threads
// than cases) and copies the results into out. False when a runtime call failed.
bool run_vect4_kernel(const vect4_case<double>* cases, int n, const zuvovev::cumat4& shift,
                      vect4_results<double>* out);
bool run_vect4_kernel(const vect4_case<float>* cases, int n, const zuvovev::cumat4f& shift,
                      vect4_results<float>* out);

} // namespace zuvovev_tests
