// Every operation of the 2-D vectors and matrices and of the bare-array functions in one
// host-device function per precision, and host entry points of the kernel that runs it in
// device code (built by nvcc under the cuda backend, run on the stand-in under the host
// backend). Tests call the same function on the host and compare the two records bit for bit.
#pragma once

#include "zuvovev/cuvect2.hpp"
#include "zuvovev/cuvect2f.hpp"

namespace zuvovev_tests {

// One input: matrices a and b, vectors u and v, scalar s, an angle, a bare array p and indices.
// For the double family's matrix i and j stay within 0..1 and k within 0..3 (its accessors make
// no range test); vi indexes a vector and may be anything, as may i, j, k in single precision.
struct vect2_case {
    zuvovev::cumat2 a, b;
    zuvovev::cuvect2 u, v;
    double s, angle;
    double p[4];
    int i, j, k, vi;
};

struct vect2f_case {
    zuvovev::cumat2f a, b;
    zuvovev::cuvect2f u, v;
    float s, angle;
    float p[4];
    int i, j, k, vi;
};

// One field per operation (only doubles, so the record has no padding to compare).
struct vect2_results {
    zuvovev::cuvect2 v_made, v_built, v_written, v_sum, v_diff, v_scaled, v_quot, v_neg;
    zuvovev::cuvect2 v_normalized, v_proj, mv, rows_mv;
    double v_read[2], v_read_vi, v_read_const_vi, dot, cross, norm;
    zuvovev::cumat2 m_made, m_written, m_sum, m_diff, m_scaled, m_quot, m_neg, m_prod;
    zuvovev::cumat2 m_transposed, m_inverse, m_shifted, a_after;
    double m_read_index, m_read_call, m_read_at, det;
    double copied[4], transposed[4], inverted[4], rotation[4], rows_prod[4], rows_prod_into_a[4];
    double rows_prod_null[4];
};

// The same in single precision, with the compound assignments, the constructors, data(), the
// const accessors, the rotation factory and both negations of this family (only floats).
struct vect2f_results {
    zuvovev::cuvect2f v_made, v_built, v_written, v_sum, v_diff, v_scaled, v_quot, v_neg;
    zuvovev::cuvect2f v_normalized, v_proj, mv, rows_mv, v_plus_eq, v_minus_eq, v_times_eq;
    zuvovev::cuvect2f v_div_eq;
    float v_read[2], v_read_vi, v_read_const_vi, dot, cross, norm;
    zuvovev::cumat2f m_made, m_from_values, m_from_array, m_from_null, m_written, m_sum, m_diff;
    zuvovev::cumat2f m_scaled, m_quot, m_neg, m_neg_by_value, m_prod, m_transposed, m_inverse;
    zuvovev::cumat2f m_rotation, m_shifted, a_after, m_plus_eq, m_minus_eq, m_times_eq;
    zuvovev::cumat2f m_div_eq, m_right_mul_eq, m_squared;
    float m_read_index, m_read_call, m_read_at, m_read_const_index, m_read_const_call;
    float m_read_const_at, m_read_data, det;
    float copied[4], inverted[4], rotation[4], rows_prod[4], rows_prod_into_b[4];
    float rows_prod_null[4];
};

// Applies every operation to c; shift arrives as a kernel argument by value in device code.
__host__ __device__ inline void evaluate_vect2(const vect2_case& c, zuvovev::cumat2 shift,
                                               vect2_results& r) {
    using namespace zuvovev;
    cumat2 a = c.a, b = c.b;
    cuvect2 u = c.u, v = c.v;
    const cuvect2 cu = c.u;
    const double s = c.s;

    r.v_made = cuvect2();
    r.v_built = cuvect2(s, v.y);
    cuvect2 t = u;
    t[c.vi] = s;
    r.v_written = t;
    r.v_read[0] = u[0];
    r.v_read[1] = u[1];
    r.v_read_vi = u[c.vi];
    r.v_read_const_vi = cu[c.vi];
    r.v_sum = u + v;
    r.v_diff = u - v;
    r.v_scaled = u * s;
    r.v_quot = u / s;
    r.v_neg = -u;
    r.dot = cuvect2_dot(u, v);
    r.cross = cuvect2_cross(u, v);
    r.norm = cuvect2_norm(u);
    r.v_normalized = cuvect2_normalize(u);
    r.v_proj = cuvect2_proj(u, v);

    r.m_made = cumat2();
    cumat2 w = a;
    w[c.k] = s;
    w(c.i, c.j) = 2 * s;
    w.at(c.j, c.i) = 3 * s;
    r.m_written = w;
    r.m_read_index = a[c.k];
    r.m_read_call = a(c.i, c.j);
    r.m_read_at = a.at(c.j, c.i);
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
    r.a_after = a;

    double p[4], q[4];
    for (int n = 0; n < 4; ++n)
        p[n] = c.p[n];
    mat2_copy(r.copied, p);
    mat2_copy(r.transposed, p);
    mat2_transpose(r.transposed);
    mat2_copy(r.inverted, p);
    mat2_inverse(r.inverted);
    mat2_rot_from_angle(c.angle, r.rotation);
    mat2_mult(p, r.rotation, r.rows_prod);
    mat2_copy(q, p);
    mat2_mult(q, r.rotation, q);
    mat2_copy(r.rows_prod_into_a, q);
    mat2_copy(r.rows_prod_null, p);
    mat2_mult(nullptr, r.rotation, r.rows_prod_null);
    r.rows_mv = mat2_mult(p, u);
}

__host__ __device__ inline void evaluate_vect2(const vect2f_case& c, zuvovev::cumat2f shift,
                                               vect2f_results& r) {
    using namespace zuvovev;
    cumat2f a = c.a, b = c.b;
    const cumat2f ca = c.a;
    cuvect2f u = c.u, v = c.v;
    const cuvect2f cu = c.u;
    const float s = c.s;

    r.v_made = cuvect2f();
    r.v_built = cuvect2f(s, v.y);
    cuvect2f t = u;
    t[c.vi] = s;
    r.v_written = t;
    r.v_read[0] = u[0];
    r.v_read[1] = u[1];
    r.v_read_vi = u[c.vi];
    r.v_read_const_vi = cu[c.vi];
    r.v_sum = u + v;
    r.v_diff = u - v;
    r.v_scaled = u * s;
    r.v_quot = u / s;
    r.v_neg = -cu;
    r.dot = cuvect2f_dot(cu, v);
    r.cross = cuvect2f_cross(cu, v);
    r.norm = cuvect2f_norm(cu);
    r.v_normalized = cuvect2f_normalize(cu);
    r.v_proj = cuvect2f_proj(cu, v);
    r.v_plus_eq = t += v;
    r.v_minus_eq = t -= u;
    r.v_times_eq = t *= s;
    r.v_div_eq = t /= t.x; // the divisor aliases the receiver

    r.m_made = cumat2f();
    r.m_from_values = cumat2f(c.p[0], c.p[1], c.p[2], c.p[3]);
    r.m_from_array = cumat2f(c.p);
    r.m_from_null = cumat2f(static_cast<const float*>(nullptr));
    cumat2f w = a;
    w[c.k] = s;
    w(c.i, c.j) = 2 * s;
    w.at(c.j, c.i) = 3 * s;
    w.data()[3] += s;
    r.m_written = w;
    r.m_read_index = a[c.k];
    r.m_read_call = a(c.i, c.j);
    r.m_read_at = a.at(c.j, c.i);
    r.m_read_const_index = ca[c.k];
    r.m_read_const_call = ca(c.i, c.j);
    r.m_read_const_at = ca.at(c.j, c.i);
    r.m_read_data = ca.data()[1];
    r.m_sum = a + b;
    r.m_diff = a - b;
    r.m_scaled = a * s;
    r.m_quot = a / s;
    r.m_neg = -ca;
    r.m_neg_by_value = by_value::operator-(a);
    r.m_prod = a * b;
    r.mv = a * cu;
    r.det = a.det();
    r.m_transposed = a.transpose();
    r.m_inverse = a.inverse();
    r.m_rotation = cumat2f_rot_from_angle(c.angle);
    r.m_shifted = a + shift;
    cumat2f e = a;
    r.m_plus_eq = e += b;
    r.m_minus_eq = e -= a;
    r.m_times_eq = e *= s;
    r.m_div_eq = e /= e[0]; // the divisor aliases the receiver
    r.m_right_mul_eq = e *= a;
    r.m_squared = e *= e;
    r.a_after = a;

    float p[4], q[4];
    for (int n = 0; n < 4; ++n)
        p[n] = c.p[n];
    mat2f_copy(r.copied, p);
    mat2f_copy(r.inverted, p);
    mat2f_inverse(r.inverted);
    mat2f_rot_from_angle(c.angle, r.rotation);
    mat2f_mult(p, r.rotation, r.rows_prod);
    mat2f_copy(q, r.rotation);
    mat2f_mult(p, q, q);
    mat2f_copy(r.rows_prod_into_b, q);
    mat2f_copy(r.rows_prod_null, p);
    mat2f_mult(p, r.rotation, nullptr);
    mat2f_mult(p, nullptr, r.rows_prod_null);
    r.rows_mv = mat2f_mult(p, cu);
}

// Runs evaluate_vect2 over n cases in a grid-stride kernel of a few small blocks (fewer threads
// than cases) and copies the results into out. False when a runtime call failed.
bool run_vect2_kernel(const vect2_case* cases, int n, const zuvovev::cumat2& shift,
                      vect2_results* out);
bool run_vect2_kernel(const vect2f_case* cases, int n, const zuvovev::cumat2f& shift,
                      vect2f_results* out);

} // namespace zuvovev_tests
