/// @file
/// Double-precision 2-vectors and 2x2 matrices for host and device: cuvect2, cumat2, and the
/// functions on bare arrays of four doubles (mat2_*).
///
/// This family passes every operand by value and has no compound assignments: each operator
/// returns a new value. Every member that does not change its object is const, and the short
/// names (dot, norm, det, inverse, ...) and the scalar on the left (2.0 * v) serve it too. Matrices
/// are column-major, element (i, j) at position i + 2*j; the matrix accessors trust their indices
/// (an assertion checks them in debug builds). A singular matrix (determinant exactly 0) inverts to
/// all +inf.
///
/// The bare-array products mat2_mult read their arrays row by row, the transpose of the cumat2
/// order: the array that mat2_rot_from_angle writes for an angle t turns a vector by -t under
/// mat2_mult, while a cumat2 holding the same four values turns it by +t.
///
/// Both precisions are one class template each, `basic_cuvect2<T>` and `basic_cumat2<T>`; cuvect2f
/// and cumat2f (cuvect2f.hpp) are the float instances, and what the two do differently on purpose
/// (operand passing, index checks, the start of a sum of products, the in-place operators) is a
/// rule of the element type, written once.
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "zuvovev/constants.hpp"
#include "zuvovev/detail/vect2.hpp"

namespace zuvovev {

/// Double-precision 2-vector: two doubles x, y, operands by value, no compound assignments.
using cuvect2 = basic_cuvect2<double>;
/// Double-precision 2x2 matrix, column-major, accessors that trust their indices.
using cumat2 = basic_cumat2<double>;

/// Dot product a.x*b.x + a.y*b.y.
__host__ __device__ constexpr double cuvect2_dot(cuvect2 a, cuvect2 b) {
    return detail::vec2_dot(a, b);
}
/// Cross product a.x*b.y - a.y*b.x, the z component of the 3-D cross product: positive when b
/// lies counter-clockwise of a.
__host__ __device__ constexpr double cuvect2_cross(cuvect2 a, cuvect2 b) {
    return detail::vec2_cross(a, b);
}
/// Length: the correctly rounded square root of a.x*a.x + a.y*a.y. No scaling, so it overflows
/// and underflows early: a component beyond about 1.3e154 gives +inf.
__host__ __device__ inline double cuvect2_norm(cuvect2 a) { return detail::vec2_norm(a); }
/// Unit vector a / |a| (two divisions); (0, 0) when |a| is 0 or NaN.
__host__ __device__ inline cuvect2 cuvect2_normalize(cuvect2 a) {
    return detail::vec2_normalize(a);
}
/// The projection of a onto the direction of b; (0, 0) when b normalises to zero (length 0,
/// NaN or overflowing).
__host__ __device__ inline cuvect2 cuvect2_proj(cuvect2 a, cuvect2 b) {
    return detail::vec2_proj(a, b);
}

// The bare-array functions take four consecutive doubles m[0] to m[3].

/// Copies four doubles, dst[k] = src[k] for k = 0 to 3 in increasing order; no test of the
/// pointers.
__host__ __device__ inline void mat2_copy(double* dst, const double* src) {
    detail::m2_copy(dst, src);
}
/// Transposes in place: exchanges m[1] and m[2].
__host__ __device__ inline void mat2_transpose(double* m) {
    const double t = m[1];
    m[1] = m[2];
    m[2] = t;
}
/// Replaces m by its inverse with D = m[0]*m[3] - m[2]*m[1] and no test of D: a singular array
/// gets +-inf or NaN (0/0). The same under either reading of the array.
__host__ __device__ inline void mat2_inverse(double* m) { detail::m2_array_inverse(m); }
/// Rotation by the angle t in radians: writes (cos t, sin t, -sin t, cos t), counter-clockwise
/// in the column-major reading of cumat2, clockwise under mat2_mult.
__host__ __device__ inline void mat2_rot_from_angle(double angle, double* m) {
    detail::m2_rotation(angle, m);
}
/// Product c = a * b with the arrays read row by row (b * a in the cumat2 order). c may be a or b;
/// any null pointer leaves everything unchanged.
__host__ __device__ inline void mat2_mult(const double* a, const double* b, double* c) {
    detail::m2_rows_mul(a, b, c);
}
/// Product m * v with m read row by row: (m[0]*v.x + m[1]*v.y, m[2]*v.x + m[3]*v.y).
__host__ __device__ inline cuvect2 mat2_mult(const double* m, cuvect2 v) {
    return detail::m2_rows_apply<cuvect2>(m, v.x, v.y);
}

/// Does nothing; kept as an entry of the library's self-tests (host only).
void test_cuvect2_1();

// Host and device exchange these types as raw bytes.
static_assert(detail::packed_vector<cuvect2, double, 2>(),
              "cuvect2 must be two packed doubles, x, y, ... in that order");
static_assert(detail::packed_matrix<cumat2, double, 4>(), "cumat2 must be four packed doubles");

} // namespace zuvovev
