// Every operation of the 4-D vectors and matrices in one host-device function per precision, and
// host entry points of the kernel that runs it in device code (built by nvcc under the cuda
// backend, run on the stand-in under the host backend). Tests call the same function on the
// host and compare the two result records bit for bit.
#pragma once

#include "zuvovev/cuvect4.hpp"
#include "zuvovev/cuvect4f.hpp"

namespace zuvovev_tests {

// One input: matrices a and b, vectors u and v, scalar s and indices. For the double family i
// and j stay within 0..3 (its accessors make no range test); k and, in single precision, i and j
// may lie outside to reach the fallbacks.
struct vect4_case {
    zuvovev::cumat4 a, b;
    zuvovev::cuvect4 u, v;
    double s;
    int i, j, k;
};

struct vect4f_case {
    zuvovev::cumat4f a, b;
    zuvovev::cuvect4f u, v;
    float s;
    int i, j, k;
    float p[16]; // read by the constructor from an array
};

// One field per operation (only doubles, so the record has no padding to compare).
struct vect4_results {
    zuvovev::cuvect4 v_made, v_built, v_written, v_sum, v_diff, v_scaled, v_quot, v_neg;
    zuvovev::cuvect4 v_normalized, v_proj, mv;
    double v_read[4], v_read_k, v_read_const_k, dot, norm;
    zuvovev::cumat4 m_made, m_written, m_sum, m_diff, m_scaled, m_quot, m_neg, m_prod;
    zuvovev::cumat4 m_transposed, m_inverse, m_minverse, m_shifted, a_after;
    double m_read_index, m_read_call, m_read_at, det;
};

// The same in single precision, with the compound assignments, the constructors from values and
// from an array and the const accessors of this family (only floats, no padding).
struct vect4f_results {
    zuvovev::cuvect4f v_made, v_built, v_written, v_sum, v_diff, v_scaled, v_quot, v_neg;
    zuvovev::cuvect4f v_normalized, v_proj, mv, v_plus_eq, v_minus_eq, v_times_eq, v_div_eq;
    float v_read[4], v_read_k, v_read_const_k, dot, norm;
    zuvovev::cumat4f m_made, m_from_values, m_from_array, m_written, m_sum, m_diff, m_scaled;
    zuvovev::cumat4f m_quot, m_neg, m_prod, m_transposed, m_inverse, m_shifted, a_after;
    zuvovev::cumat4f m_plus_eq, m_minus_eq, m_times_eq, m_div_eq, m_right_mul_eq, m_squared;
    float m_read_index, m_read_call, m_read_at, m_read_const_index, m_read_const_call;
    float m_read_const_at, det;
};

// Applies every operation to c; shift arrives as a kernel argument by value in device code.
__host__ __device__ inline void evaluate_vect4(const vect4_case& c, zuvovev::cumat4 shift,
                                               vect4_results& r) {
    using namespace zuvovev;
    cumat4 a = c.a, b = c.b;
    cuvect4 u = c.u, v = c.v;
    const cuvect4 cu = c.u;
    const double s = c.s;

    r.v_made = cuvect4();
    r.v_built = cuvect4(s, u.y, v.z, 0.5);
    cuvect4 t = u;
    t[c.k] = s;
    t[2] = -s;
    r.v_written = t;
    for (int q = 0; q < 4; ++q)
        r.v_read[q] = u[q];
    r.v_read_k = u[c.k];
    r.v_read_const_k = cu[c.k];
    r.v_sum = u + v;
    r.v_diff = u - v;
    r.v_scaled = u * s;
    r.v_quot = u / s;
    r.v_neg = -u;
    r.dot = cuvect4_dot(u, v);
    r.norm = cuvect4_norm(u);
    r.v_normalized = cuvect4_normalize(u);
    r.v_proj = cuvect4_proj(u, v);

    r.m_made = cumat4();
    cumat4 w = a;
    w[c.k & 15] = s;
    w(c.i, c.j) = 2 * s;
    w.at(c.j, c.i) = 3 * s;
    r.m_written = w;
    r.m_read_index = a[c.i + 4 * c.j];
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
    r.m_minverse = minverse(a);
    r.m_shifted = a + shift;
    r.a_after = a;
}

__host__ __device__ inline void evaluate_vect4(const vect4f_case& c, zuvovev::cumat4f shift,
                                               vect4f_results& r) {
    using namespace zuvovev;
    cumat4f a = c.a, b = c.b;
    const cumat4f ca = c.a;
    cuvect4f u = c.u, v = c.v;
    const cuvect4f cu = c.u;
    const float s = c.s;

    r.v_made = cuvect4f();
    r.v_built = cuvect4f(s, u.y, v.z, 0.5f);
    cuvect4f t = u;
    t[c.k] = s;
    t[2] = -s;
    r.v_written = t;
    for (int q = 0; q < 4; ++q)
        r.v_read[q] = u[q];
    r.v_read_k = u[c.k];
    r.v_read_const_k = cu[c.k];
    r.v_sum = u + v;
    r.v_diff = u - v;
    r.v_scaled = u * s;
    r.v_quot = u / s;
    r.v_neg = -cu;
    r.dot = cuvect4f_dot(u, v);
    r.norm = cuvect4f_norm(u);
    r.v_normalized = cuvect4f_normalize(u);
    r.v_proj = cuvect4f_proj(u, v);
    r.v_plus_eq = t += v;
    r.v_minus_eq = t -= u;
    r.v_times_eq = t *= s;
    r.v_div_eq = t /= t.x; // the divisor aliases the receiver

    r.m_made = cumat4f();
    r.m_from_values = cumat4f(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], c.p[6], c.p[7],
                              c.p[8], c.p[9], c.p[10], c.p[11], c.p[12], c.p[13], c.p[14], c.p[15]);
    r.m_from_array = cumat4f(c.p);
    cumat4f w = a;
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
    r.m_shifted = a + shift;
    cumat4f e = a;
    r.m_plus_eq = e += b;
    r.m_minus_eq = e -= a;
    r.m_times_eq = e *= s;
    r.m_div_eq = e /= s;
    r.m_right_mul_eq = e *= a;
    r.m_squared = e *= e;
    r.a_after = a;
}

// Runs evaluate_vect4 over n cases in a grid-stride kernel of a few small blocks (fewer threads
// than cases) and copies the results into out. False when a runtime call failed.
bool run_vect4_kernel(const vect4_case* cases, int n, const zuvovev::cumat4& shift,
                      vect4_results* out);
bool run_vect4_kernel(const vect4f_case* cases, int n, const zuvovev::cumat4f& shift,
                      vect4f_results* out);

} // namespace zuvovev_tests
