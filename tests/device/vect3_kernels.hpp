// Every operation of the 3-D vectors and matrices in one host-device function, and host entry
// points of the kernel that runs it in device code (built by nvcc under the cuda backend, run on
// the stand-in under the host backend). Tests call the same function on the host and compare the
// two result records bit for bit.
#pragma once

#include <type_traits>

#include "zuvovev/cuvect3.hpp"
#include "zuvovev/cuvect3f.hpp"

namespace zuvovev_tests {

// The free functions whose names carry the family, under one name for both, so that code over
// both precisions (evaluate_vect3 and the tests) is written once.
template <typename S>
struct vect3_family;

template <>
struct vect3_family<double> {
    using V = zuvovev::cuvect3;
    using M = zuvovev::cumat3;
    __host__ __device__ static double dot(const V& a, const V& b) {
        return zuvovev::cuvect3_dot(a, b);
    }
    __host__ __device__ static V cross(const V& a, const V& b) {
        return zuvovev::cuvect3_cross(a, b);
    }
    __host__ __device__ static double norm(const V& a) { return zuvovev::cuvect3_norm(a); }
    __host__ __device__ static V normalize(const V& a) { return zuvovev::cuvect3_normalize(a); }
    __host__ __device__ static V proj(const V& a, const V& b) {
        return zuvovev::cuvect3_proj(a, b);
    }
    __host__ __device__ static M eye() { return zuvovev::cumat3_eye(); }
    __host__ __device__ static M zeros() { return zuvovev::cumat3_zeros(); }
};

template <>
struct vect3_family<float> {
    using V = zuvovev::cuvect3f;
    using M = zuvovev::cumat3f;
    __host__ __device__ static float dot(const V& a, const V& b) {
        return zuvovev::cuvect3f_dot(a, b);
    }
    __host__ __device__ static V cross(const V& a, const V& b) {
        return zuvovev::cuvect3f_cross(a, b);
    }
    __host__ __device__ static float norm(const V& a) { return zuvovev::cuvect3f_norm(a); }
    __host__ __device__ static V normalize(const V& a) { return zuvovev::cuvect3f_normalize(a); }
    __host__ __device__ static V proj(const V& a, const V& b) {
        return zuvovev::cuvect3f_proj(a, b);
    }
    __host__ __device__ static M eye() { return zuvovev::cumat3f_eye(); }
    __host__ __device__ static M zeros() { return zuvovev::cumat3f_zeros(); }
};

// One input: matrices a and b, vectors u and v, a scalar s (also the angle), indices that may lie
// outside their ranges, and nine values for the float constructor from an array.
template <typename S>
struct vect3_case {
    zuvovev::basic_cumat3<S> a, b;
    zuvovev::basic_cuvect3<S> u, v;
    S s;
    S p[9];
    int i, j, k;
};

// One field per operation, all of S, so the record has no padding to compare. The bare-array
// fields stay zero in float, which has no such functions, and m_from_array in double, which has
// no such constructor.
template <typename S>
struct vect3_results {
    using V = zuvovev::basic_cuvect3<S>;
    using M = zuvovev::basic_cumat3<S>;
    V v_made, v_built, v_written, v_sum, v_diff, v_scaled, v_quot;
    V v_plus_eq, v_minus_eq, v_times_eq, v_div_eq, cross, normalized, proj, mv, hodge_of_m;
    S v_read[3], v_read_k, v_read_const_k, dot, norm;
    M m_made, m_from_values, m_from_array, m_written, m_sum, m_diff, m_scaled, m_quot, m_neg;
    M m_prod, m_transposed, m_inverse, a_after, eye, zeros, hodge_of_v, rotation;
    M m_plus_eq, m_minus_eq, m_times_eq, m_div_eq, m_right_mul_eq, m_squared;
    S m_read_index, m_read_call, m_read_at, m_read_const_index, m_read_const_call;
    S m_read_const_at, m_data_k, m_const_data_k, det;
    M bare_transposed, bare_copied, bare_copy_null, bare_inverse, bare_prod, bare_prod_aliased;
    V bare_mv;
    S bare_det;
};

namespace detail {
// The functions on bare arrays of doubles, through data() of the case's matrices.
__host__ __device__ inline void evaluate_bare(const vect3_case<double>& c,
                                              vect3_results<double>& r) {
    using namespace zuvovev;
    cumat3 a = c.a, b = c.b;
    r.bare_transposed = a;
    mat3f_transpose(r.bare_transposed.data());
    mat3f_copy(r.bare_copied.data(), a.data());
    r.bare_copy_null = b;
    mat3f_copy(r.bare_copy_null.data(), nullptr);
    mat3f_copy(nullptr, a.data());
    r.bare_det = mat3f_det(a.data());
    r.bare_inverse = a;
    mat3f_inverse(r.bare_inverse.data());
    r.bare_mv = mat3f_mult(a.data(), c.u);
    mat3f_mult(a.data(), b.data(), r.bare_prod.data());
    r.bare_prod_aliased = a;
    mat3f_mult(r.bare_prod_aliased.data(), b.data(), r.bare_prod_aliased.data());
}
__host__ __device__ inline void evaluate_bare(const vect3_case<float>&, vect3_results<float>&) {}
} // namespace detail

// Applies every operation to c.
template <typename S>
__host__ __device__ inline void evaluate_vect3(const vect3_case<S>& c, vect3_results<S>& r) {
    using V = zuvovev::basic_cuvect3<S>;
    using M = zuvovev::basic_cumat3<S>;
    using F = vect3_family<S>;
    M a = c.a, b = c.b;
    const M ca = c.a;
    V u = c.u, v = c.v;
    const V cu = c.u;
    const S s = c.s;

    r = vect3_results<S>();
    r.v_made = V();
    r.v_built = V(s, u.y, v.z);
    V t = u;
    t[c.k] = s;
    t[2] = -s;
    r.v_written = t;
    for (int q = 0; q < 3; ++q)
        r.v_read[q] = u[q];
    r.v_read_k = u[c.k];
    r.v_read_const_k = cu[c.k];
    r.v_sum = u + v;
    r.v_diff = u - v;
    r.v_scaled = u * s;
    r.v_quot = u / s;
    r.v_plus_eq = t += v;
    r.v_minus_eq = t -= u;
    r.v_times_eq = t *= s;
    r.v_div_eq = t /= t.x; // the divisor aliases the receiver
    r.dot = F::dot(u, v);
    r.cross = F::cross(u, v);
    r.norm = F::norm(u);
    r.normalized = F::normalize(cu);
    r.proj = F::proj(u, v);

    r.m_made = M();
    r.m_from_values = M(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], c.p[6], c.p[7], c.p[8]);
    if constexpr (std::is_same<S, float>::value) r.m_from_array = M(c.p);
    M w = a;
    w[c.k] = s;
    w(c.i, c.j) = 2 * s;
    w.at(c.j, c.i) = 3 * s;
    r.m_written = w;
    r.m_read_index = a[c.k];
    r.m_read_call = a(c.i, c.j);
    r.m_read_at = a.at(c.j, c.i);
    r.m_read_const_index = ca[c.k];
    r.m_read_const_call = ca(c.i, c.j);
    r.m_read_const_at = ca.at(c.j, c.i);
    r.m_data_k = a.data()[c.k & 7];
    r.m_const_data_k = ca.data()[c.k & 7];
    r.m_sum = a + b;
    r.m_diff = a - b;
    r.m_scaled = a * s;
    r.m_quot = a / s;
    r.m_neg = -ca;
    r.m_prod = a * b;
    r.mv = a * cu;
    r.det = a.det();
    r.m_transposed = a.transpose();
    r.m_inverse = a.inverse();
    r.a_after = a;
    r.eye = F::eye();
    r.zeros = F::zeros();
    r.hodge_of_v = hodge_dual(cu);
    r.hodge_of_m = hodge_dual(ca);
    r.rotation = rotmat_from_axisangle(cu, s);
    M e = a;
    r.m_plus_eq = e += b;
    r.m_minus_eq = e -= a;
    r.m_times_eq = e *= s;
    r.m_div_eq = e /= e[4]; // the divisor aliases the receiver
    r.m_right_mul_eq = e *= a;
    r.m_squared = e *= e;
    detail::evaluate_bare(c, r);
}

// Runs evaluate_vect3 over n cases in a grid-stride kernel of a few small blocks (fewer threads
// than cases) and copies the results into out. False when a runtime call failed.
bool run_vect3_kernel(const vect3_case<double>* cases, int n, vect3_results<double>* out);
bool run_vect3_kernel(const vect3_case<float>* cases, int n, vect3_results<float>* out);

} // namespace zuvovev_tests
