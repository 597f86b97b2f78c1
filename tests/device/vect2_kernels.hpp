// Every operation of the 2-D vectors and matrices and of the bare-array functions in one
// host-device function over both precisions, and host entry points of the kernel that runs it in
// device code (built by nvcc under the cuda backend, run on the stand-in under the host backend).
// Tests call the same function on the host and compare the two result records bit for bit.
#pragma once

#include <type_traits>

#include "zuvovev/cuvect2.hpp"
#include "zuvovev/cuvect2f.hpp"

#include "device/family_ops.hpp"

namespace zuvovev_tests {

// The types and the free functions whose names carry the family, under one name for both, so
// that code over both precisions is written once.
template <typename S>
struct vect2_family;

template <>
struct vect2_family<double> {
    using V = zuvovev::cuvect2;
    using M = zuvovev::cumat2;
    __host__ __device__ static double dot(V a, V b) { return zuvovev::cuvect2_dot(a, b); }
    __host__ __device__ static double cross(V a, V b) { return zuvovev::cuvect2_cross(a, b); }
    __host__ __device__ static double norm(V a) { return zuvovev::cuvect2_norm(a); }
    __host__ __device__ static V normalize(V a) { return zuvovev::cuvect2_normalize(a); }
    __host__ __device__ static V proj(V a, V b) { return zuvovev::cuvect2_proj(a, b); }
    __host__ __device__ static void copy(double* d, const double* s) { zuvovev::mat2_copy(d, s); }
    __host__ __device__ static void inverse(double* m) { zuvovev::mat2_inverse(m); }
    __host__ __device__ static void rotation(double t, double* m) {
        zuvovev::mat2_rot_from_angle(t, m);
    }
    __host__ __device__ static void mult(double* a, double* b, double* c) {
        zuvovev::mat2_mult(a, b, c);
    }
    __host__ __device__ static V mult(double* m, V v) { return zuvovev::mat2_mult(m, v); }
};

template <>
struct vect2_family<float> {
    using V = zuvovev::cuvect2f;
    using M = zuvovev::cumat2f;
    __host__ __device__ static float dot(const V& a, const V& b) {
        return zuvovev::cuvect2f_dot(a, b);
    }
    __host__ __device__ static float cross(const V& a, const V& b) {
        return zuvovev::cuvect2f_cross(a, b);
    }
    __host__ __device__ static float norm(const V& a) { return zuvovev::cuvect2f_norm(a); }
    __host__ __device__ static V normalize(const V& a) { return zuvovev::cuvect2f_normalize(a); }
    __host__ __device__ static V proj(const V& a, const V& b) {
        return zuvovev::cuvect2f_proj(a, b);
    }
    __host__ __device__ static void copy(float* d, const float* s) { zuvovev::mat2f_copy(d, s); }
    __host__ __device__ static void inverse(float* m) { zuvovev::mat2f_inverse(m); }
    __host__ __device__ static void rotation(float t, float* m) {
        zuvovev::mat2f_rot_from_angle(t, m);
    }
    __host__ __device__ static void mult(float* a, float* b, float* c) {
        zuvovev::mat2f_mult(a, b, c);
    }
    __host__ __device__ static V mult(float* m, const V& v) { return zuvovev::mat2f_mult(m, v); }
};

// One input: matrices a and b, vectors u and v, scalar s, an angle, a bare array p and indices.
// In double, i and j stay within 0..1 and k within 0..3 (the accessors make no range test); vi
// indexes a vector and may be anything, as may i, j and k in float.
template <typename S>
struct vect2_case {
    typename vect2_family<S>::M a, b;
    typename vect2_family<S>::V u, v;
    S s, angle;
    S p[4];
    int i, j, k, vi;
};

// One field per operation, all of S, so the record has no padding to compare. Fields of
// operations that only the float family has stay zero in double, and transposed in float.
template <typename S>
struct vect2_results {
    using V = typename vect2_family<S>::V;
    using M = typename vect2_family<S>::M;
    V v_made, v_built, v_written, v_sum, v_diff, v_scaled, v_quot, v_neg, v_normalized, v_proj;
    V mv, rows_mv, v_plus_eq, v_minus_eq, v_times_eq, v_div_eq;
    S v_read[2], v_read_vi, v_read_const_vi, dot, cross, norm;
    M m_made, m_from_values, m_from_array, m_written, m_sum, m_diff, m_scaled;
    M m_quot, m_neg, m_neg_by_value, m_prod, m_transposed, m_inverse, m_rotation, m_shifted;
    M a_after, m_plus_eq, m_minus_eq, m_times_eq, m_div_eq, m_right_mul_eq, m_squared;
    S m_read_index, m_read_call, m_read_at, m_read_const_index, m_read_const_call;
    S m_read_const_at, m_read_data, det;
    S copied[4], transposed[4], inverted[4], rotation[4], rows_prod[4], rows_prod_into_a[4];
    S rows_prod_into_b[4], rows_prod_null[4];
};

// Applies every operation to c; shift arrives as a kernel argument by value in device code.
template <typename S>
__host__ __device__ inline void
evaluate_vect2(const vect2_case<S>& c, typename vect2_family<S>::M shift, vect2_results<S>& r) {
    using namespace zuvovev;
    using F = vect2_family<S>;
    using V = typename F::V;
    using M = typename F::M;
    constexpr bool single = std::is_same<S, float>::value;
    r = vect2_results<S>();
    M a = c.a, b = c.b;
    V u = c.u, v = c.v;
    const V cu = c.u;
    const S s = c.s;

    r.v_made = V();
    r.v_built = V(s, v.y);
    V t = u;
    t[c.vi] = s;
    r.v_written = t;
    r.v_read[0] = u[0];
    r.v_read[1] = u[1];
    r.v_read_vi = u[c.vi];
    r.v_read_const_vi = cu[c.vi];
    r.dot = F::dot(cu, v);
    r.cross = F::cross(cu, v);
    r.norm = F::norm(cu);
    r.v_normalized = F::normalize(cu);
    r.v_proj = F::proj(cu, v);
    evaluate_vector_algebra(u, v, t, s, r);

    r.m_made = M();
    M w = a;
    w[c.k] = s;
    w(c.i, c.j) = 2 * s;
    w.at(c.j, c.i) = 3 * s;
    r.m_read_index = a[c.k];
    r.m_read_call = a(c.i, c.j);
    r.m_read_at = a.at(c.j, c.i);
    evaluate_matrix_algebra(a, b, u, s, shift, r);
    if constexpr (single) {
        const M ca = c.a;
        w.data()[3] += s;
        r.m_read_const_index = ca[c.k];
        r.m_read_const_call = ca(c.i, c.j);
        r.m_read_const_at = ca.at(c.j, c.i);
        r.m_read_data = ca.data()[1];
        r.m_neg_by_value = by_value::operator-(a);
        r.m_from_values = M(c.p[0], c.p[1], c.p[2], c.p[3]);
        r.m_from_array = M(c.p);
        r.m_rotation = cumat2f_rot_from_angle(c.angle);
        // The divisor aliases the receiver.
        evaluate_matrix_compound(
            a, b, s, [](const M& e) -> const S& { return e[0]; }, r);
    }
    r.m_written = w;
    r.a_after = a;

    S p[4], q[4];
    for (int n = 0; n < 4; ++n)
        p[n] = c.p[n];
    F::copy(r.copied, p);
    if constexpr (!single) {
        F::copy(r.transposed, p);
        mat2_transpose(r.transposed);
    }
    F::copy(r.inverted, p);
    F::inverse(r.inverted);
    F::rotation(c.angle, r.rotation);
    F::mult(p, r.rotation, r.rows_prod);
    F::copy(q, p);
    F::mult(q, r.rotation, q);
    F::copy(r.rows_prod_into_a, q);
    F::copy(q, r.rotation);
    F::mult(p, q, q);
    F::copy(r.rows_prod_into_b, q);
    F::copy(r.rows_prod_null, p);
    F::mult(nullptr, r.rotation, r.rows_prod_null);
    F::mult(p, nullptr, r.rows_prod_null);
    F::mult(p, r.rotation, nullptr);
    r.rows_mv = F::mult(p, cu);
}

// Runs evaluate_vect2 over n cases in a grid-stride kernel of a few small blocks (fewer threads
// than cases) and copies the results into out. False when a runtime call failed.
bool run_vect2_kernel(const vect2_case<double>* cases, int n, const zuvovev::cumat2& shift,
                      vect2_results<double>* out);
bool run_vect2_kernel(const vect2_case<float>* cases, int n, const zuvovev::cumat2f& shift,
                      vect2_results<float>* out);

} // namespace zuvovev_tests
