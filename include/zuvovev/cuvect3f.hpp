/// @file
/// Single-precision 3-vectors and 3x3 matrices for host and device: cuvect3f, cumat3f, the Hodge
/// dual and the rotation from an axis and an angle.
///
/// The float instances of the templates of cuvect3.hpp, with the same index rules, argument
/// passing and orders of operations. What differs from the double family: all arithmetic is
/// float, lengths, sines and cosines included; matrix division by a scalar and the inverse multiply
/// by one reciprocal instead of dividing every element; cumat3f can be built from nine floats in
/// storage order. There are no functions on bare arrays.
#pragma once

#include "zuvovev/constants.hpp"
#include "zuvovev/detail/vect3.hpp"

namespace zuvovev {

/// Single-precision 3-vector.
using cuvect3f = basic_cuvect3<float>;
/// Single-precision 3x3 matrix, column-major.
using cumat3f = basic_cumat3<float>;

static_assert(detail::packed_vector<cuvect3f, float, 3>(), "cuvect3f must be three packed floats");
static_assert(detail::packed_matrix<cumat3f, float, 9>(), "cumat3f must be nine packed floats");

/// Dot product a.x b.x + a.y b.y + a.z b.z, from left to right.
__host__ __device__ constexpr float cuvect3f_dot(const cuvect3f& a, const cuvect3f& b) {
    return detail::vec3_dot(a, b);
}
/// Cross product a x b: (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x).
__host__ __device__ constexpr cuvect3f cuvect3f_cross(const cuvect3f& a, const cuvect3f& b) {
    return detail::vec3_cross(a, b);
}
/// Length: the correctly rounded float root of the float sum of squares, without scaling: a
/// component beyond about 1.8e19 overflows its square and gives +inf.
__host__ __device__ inline float cuvect3f_norm(const cuvect3f& a) {
    return detail::vec3_float_norm(a);
}
/// Unit vector: a divided by its length (three divisions); (0, 0, 0) when the length is 0 or NaN.
__host__ __device__ inline cuvect3f cuvect3f_normalize(const cuvect3f& a) {
    return detail::vec3_normalize<false>(a);
}
/// The projection of a onto the direction of b; (0, 0, 0) when b normalises to zero.
__host__ __device__ inline cuvect3f cuvect3f_proj(const cuvect3f& a, const cuvect3f& b) {
    return detail::vec3_proj<false>(a, b);
}

/// Negation: every element negated, +0 becomes -0.
__host__ __device__ constexpr cumat3f operator-(const cumat3f& a) { return detail::mat3_negate(a); }
/// The identity matrix.
__host__ __device__ constexpr cumat3f cumat3f_eye() { return detail::mat3_eye<float>(); }
/// The zero matrix.
__host__ __device__ constexpr cumat3f cumat3f_zeros() { return cumat3f(); }
/// Hodge dual of a vector, the skew-symmetric matrix with rows (0, z, -y), (-z, 0, x),
/// (y, -x, 0): hodge_dual(v) * w is w x v.
__host__ __device__ constexpr cumat3f hodge_dual(const cuvect3f& v) {
    return detail::vec3_hodge(v);
}
/// Hodge dual of a matrix, the vector of its skew-symmetric part: ((M12 - M21) / 2,
/// (M20 - M02) / 2, (M01 - M10) / 2), each difference times 0.5.
__host__ __device__ constexpr cuvect3f hodge_dual(const cumat3f& m) {
    return detail::mat3_hodge(m);
}
/// Rotation matrix from an axis and an angle in radians: under M * w it turns w by minus the
/// angle about the normalised axis, with sinf and cosf of the angle. The identity when the axis
/// normalises to zero and the angle is finite.
__host__ __device__ inline cumat3f rotmat_from_axisangle(const cuvect3f& axis, const float& angle) {
    return detail::mat3_rotation<false>(axis, angle);
}

/// Does nothing; an entry of the library's self-test set (host only).
void test_cudavectf_logic1();

} // namespace zuvovev
