// Single-precision 3-vectors and 3x3 matrices for host and device: cuvect3f, cumat3f, the Hodge
// dual and the rotation from an axis and an angle.
//
// The float instances of the templates of cuvect3.hpp, with the same index rules, argument
// passing and orders of operations. What differs from the double family: all arithmetic is
// float, lengths, sines and cosines included; matrix division by a scalar and the inverse multiply
// by one reciprocal instead of dividing every element; cumat3f can be built from nine floats in
// storage order. There are no functions on bare arrays.
#pragma once

#include "zuvovev/vorculib3.hpp"
#include "zuvovev/cuvect3.hpp"

namespace zuvovev {

using cuvect3f = basic_cuvect3<float>;
using cumat3f = basic_cumat3<float>;

static_assert(detail::packed_vect3<cuvect3f, float>(), "cuvect3f must be three packed floats");
static_assert(detail::packed_mat3<cumat3f, float>(), "cumat3f must be nine packed floats");

// a.x b.x + a.y b.y + a.z b.z, from left to right.
__host__ __device__ inline float cuvect3f_dot(const cuvect3f& a, const cuvect3f& b) {
    return detail::vec3_dot(a, b);
}
// a x b.
__host__ __device__ inline cuvect3f cuvect3f_cross(const cuvect3f& a, const cuvect3f& b) {
    return detail::vec3_cross(a, b);
}
// The correctly rounded float root of the float sum of squares: a component beyond about
// 1.8e19 overflows its square and gives +inf.
__host__ __device__ inline float cuvect3f_norm(const cuvect3f& a) {
    return detail::vec3_float_norm(a);
}
// a divided by its length (three divisions); (0, 0, 0) when the length is 0 or NaN.
__host__ __device__ inline cuvect3f cuvect3f_normalize(const cuvect3f& a) {
    return detail::vec3_normalize(a);
}
// The projection of a onto the direction of b; (0, 0, 0) when b normalises to zero.
__host__ __device__ inline cuvect3f cuvect3f_proj(const cuvect3f& a, const cuvect3f& b) {
    return detail::vec3_proj(a, b);
}

// Every element negated: +0 becomes -0.
__host__ __device__ inline cumat3f operator-(const cumat3f& a) { return detail::mat3_negate(a); }
__host__ __device__ inline cumat3f cumat3f_eye() { return detail::mat3_eye<float>(); }
__host__ __device__ inline cumat3f cumat3f_zeros() { return cumat3f(); }
// The skew-symmetric matrix of v: hodge_dual(v) * w is w x v.
__host__ __device__ inline cumat3f hodge_dual(const cuvect3f& v) { return detail::vec3_hodge(v); }
// The vector of the skew-symmetric part of m.
__host__ __device__ inline cuvect3f hodge_dual(const cumat3f& m) { return detail::mat3_hodge(m); }
// The rotation by minus angle (radians) about axis under M * w, with sinf and cosf of the angle;
// the identity when the axis normalises to zero.
__host__ __device__ inline cumat3f rotmat_from_axisangle(const cuvect3f& axis, const float& angle) {
    return detail::mat3_rotation(axis, angle);
}

// Does nothing; an entry of the library's self-test set (host only).
void test_cudavectf_logic1();

} // namespace zuvovev
