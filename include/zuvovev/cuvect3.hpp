/// @file
/// Double-precision 3-vectors and 3x3 matrices for host and device: cuvect3, cumat3, the Hodge
/// dual, the rotation from an axis and an angle, and the mat3f_* functions on bare arrays of nine
/// doubles (the names say mat3f, the arrays hold doubles).
///
/// Both precisions are one class template each, `basic_cuvect3<T>` and `basic_cumat3<T>`; cuvect3f
/// and cumat3f (cuvect3f.hpp) are the float instances. The index rules, argument passing and
/// orders of operations are therefore written once. The families differ on purpose in three
/// places, each spelled out where it happens:
/// - matrix division by a scalar and the inverse divide every element here, and multiply by one
///   reciprocal in float;
/// - only cumat3f is built from a pointer to nine values;
/// - lengths, sines and cosines are single precision in both: the double family rounds its sum of
///   squares and its angle to float, takes the float root, sine and cosine and widens them back.
///
/// Matrices are column-major, element (i, j) at storage position i + 3*j; the nine-value
/// constructor takes row order. Operands are passed by reference to const; the operators and det,
/// transpose and inverse are const members. Out-of-range indices select x or position 0.
///
/// Full-precision variants sit beside the single-precision-root ones: cuvect3_norm_precise,
/// cuvect3_normalize_precise, cuvect3_proj_precise and rotmat_from_axisangle_precise take the
/// root, sine and cosine in double. The short names dot, cross, norm, normalize, proj,
/// transpose, inverse and det serve both precisions.
#pragma once

#include "zuvovev/constants.hpp"
#include "zuvovev/detail/vect3.hpp"

namespace zuvovev {

/// Double-precision 3-vector.
using cuvect3 = basic_cuvect3<double>;
/// Double-precision 3x3 matrix, column-major.
using cumat3 = basic_cumat3<double>;

static_assert(detail::packed_vector<cuvect3, double, 3>(), "cuvect3 must be three packed doubles");
static_assert(detail::packed_matrix<cumat3, double, 9>(), "cumat3 must be nine packed doubles");

/// Dot product a.x b.x + a.y b.y + a.z b.z, from left to right.
__host__ __device__ constexpr double cuvect3_dot(const cuvect3& a, const cuvect3& b) {
    return detail::vec3_dot(a, b);
}
/// Cross product a x b: (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x).
__host__ __device__ constexpr cuvect3 cuvect3_cross(const cuvect3& a, const cuvect3& b) {
    return detail::vec3_cross(a, b);
}
/// Length, with its root in single precision: the double sum of squares is rounded to float and
/// its float root widened, so |(0.1, 0, 0)| is 0.10000000149011612, not 0.1. A sum of squares
/// from about 3.4e38 up gives +inf, one below about 7e-46 gives 0.
__host__ __device__ inline double cuvect3_norm(const cuvect3& a) {
    return static_cast<double>(detail::vec3_float_norm(a));
}
/// Unit vector: a divided by its float length (cuvect3_norm); (0, 0, 0) when that length is 0 or
/// NaN (also when the squared length underflows in float, as for (1e-30, 0, 0)).
__host__ __device__ inline cuvect3 cuvect3_normalize(const cuvect3& a) {
    return detail::vec3_normalize<false>(a);
}
/// The projection of a onto the direction of b; (0, 0, 0) when b normalises to zero (also when
/// its float length overflows).
__host__ __device__ inline cuvect3 cuvect3_proj(const cuvect3& a, const cuvect3& b) {
    return detail::vec3_proj<false>(a, b);
}

/// Length in full double precision: the correctly rounded root of the double sum of squares
/// (a.x a.x + a.y a.y) + a.z a.z, so |(0.1, 0, 0)| is 0.1. No scaling: a component beyond about
/// 1.3e154 gives +inf.
__host__ __device__ inline double cuvect3_norm_precise(const cuvect3& a) {
    return detail::vec3_length<true>(a);
}
/// Unit vector in full double precision: a divided by cuvect3_norm_precise(a) (three divisions);
/// (0, 0, 0) when that length is 0 or NaN.
__host__ __device__ inline cuvect3 cuvect3_normalize_precise(const cuvect3& a) {
    return detail::vec3_normalize<true>(a);
}
/// The projection of a onto the direction of b with the double length of
/// cuvect3_normalize_precise; (0, 0, 0) when b normalises to zero.
__host__ __device__ inline cuvect3 cuvect3_proj_precise(const cuvect3& a, const cuvect3& b) {
    return detail::vec3_proj<true>(a, b);
}

/// Negation: every element negated, +0 becomes -0.
__host__ __device__ constexpr cumat3 operator-(const cumat3& a) { return detail::mat3_negate(a); }
/// The identity matrix.
__host__ __device__ constexpr cumat3 cumat3_eye() { return detail::mat3_eye<double>(); }
/// The zero matrix.
__host__ __device__ constexpr cumat3 cumat3_zeros() { return cumat3(); }
/// Hodge dual of a vector, the skew-symmetric matrix with rows (0, z, -y), (-z, 0, x),
/// (y, -x, 0): hodge_dual(v) * w is w x v.
__host__ __device__ constexpr cumat3 hodge_dual(const cuvect3& v) { return detail::vec3_hodge(v); }
/// Hodge dual of a matrix, the vector of its skew-symmetric part: ((M12 - M21) / 2,
/// (M20 - M02) / 2, (M01 - M10) / 2), each difference times 0.5. hodge_dual(hodge_dual(v)) is v.
__host__ __device__ constexpr cuvect3 hodge_dual(const cumat3& m) { return detail::mat3_hodge(m); }
/// Rotation matrix from an axis and an angle in radians: under M * w it turns w by minus the
/// angle about the normalised axis (the transpose of the right-handed rotation), with the sine
/// and cosine taken in float of the angle rounded to float. The identity when the axis
/// normalises to zero and the angle is finite.
__host__ __device__ inline cumat3 rotmat_from_axisangle(const cuvect3& axis, const double& angle) {
    return detail::mat3_rotation<false>(axis, angle);
}

/// Rotation matrix from an axis and an angle in full double precision: the steps of
/// rotmat_from_axisangle with the axis normalised by cuvect3_normalize_precise and the sine and
/// cosine of the double angle, so the matrix is orthogonal to about 1e-16 instead of 3e-8.
__host__ __device__ inline cumat3 rotmat_from_axisangle_precise(const cuvect3& axis,
                                                                const double& angle) {
    return detail::mat3_rotation<true>(axis, angle);
}

// The functions on bare arrays of nine doubles in the column-major order of cumat3, so data() of
// a matrix can be passed in and read back.

/// Transposes in place: positions 1 and 3, 2 and 6, 5 and 7 trade values.
__host__ __device__ inline void mat3f_transpose(double* m) {
    detail::mat3_swap(m[1], m[3]);
    detail::mat3_swap(m[2], m[6]);
    detail::mat3_swap(m[5], m[7]);
}
/// Copies nine values from src to dst in increasing position order; nothing when either is
/// null.
__host__ __device__ inline void mat3f_copy(double* dst, const double* src) {
    if (dst == nullptr || src == nullptr) return;
    for (int k = 0; k < 9; ++k)
        dst[k] = src[k];
}
/// Determinant by Sarrus' rule from 0, with the subtracted terms in another order than
/// cumat3::det: adds m00 m11 m22, m01 m12 m20 and m02 m10 m21, then subtracts m00 m12 m21,
/// m01 m10 m22 and m11 m02 m20 (mij is element (i, j), at position i + 3j).
__host__ __device__ constexpr double mat3f_det(const double* m) {
    return 0.0 + m[0] * m[4] * m[8] + m[3] * m[7] * m[2] + m[6] * m[1] * m[5] - m[0] * m[7] * m[5] -
           m[3] * m[1] * m[8] - m[4] * m[6] * m[2];
}
/// Inverts in place with the same formula as cumat3::inverse but without the test of the
/// determinant: a singular m gets +-inf, or NaN where the cofactor is 0 too (an all-zero m becomes
/// all NaN).
__host__ __device__ inline void mat3f_inverse(double* m) {
    double r[9];
    detail::mat3_adjugate(m, detail::mat3_divider<double>(mat3f_det(m)), r);
    mat3f_copy(m, r);
}
/// Matrix-vector product m * v, each component summed from +0.
__host__ __device__ inline cuvect3 mat3f_mult(const double* m, const cuvect3& v) {
    return cuvect3(detail::mat3_row_dot<true>(m, 0, v.x, v.y, v.z),
                   detail::mat3_row_dot<true>(m, 1, v.x, v.y, v.z),
                   detail::mat3_row_dot<true>(m, 2, v.x, v.y, v.z));
}
/// Matrix product c = a * b, each element summed from +0. All of a and b is read before c is
/// written, so c may be a or b; a null c receives nothing.
__host__ __device__ inline void mat3f_mult(const double* a, const double* b, double* c) {
    double r[9];
    detail::mat3_mul<true>(a, b, r);
    mat3f_copy(c, r);
}

/// Does nothing; an entry of the library's self-test set (host only).
void test_cudavect_logic1();

} // namespace zuvovev
