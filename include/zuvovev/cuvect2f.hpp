/// @file
/// Single-precision 2-vectors and 2x2 matrices for host and device: cuvect2f, cumat2f,
/// cumat2f_rot_from_angle, and the functions on bare arrays of four floats (mat2f_*).
///
/// The float instances of the templates of cuvect2.hpp, with the same formulas in float (but for
/// sums of products, which start from their first product, not from +0) and a different interface:
/// operands by reference to const, compound assignments, matrix constructors from values and from
/// an array, data(), accessors that fall back to position 0 when an index is out of range, and a
/// rotation factory. The bare arrays follow the mat2_* rules position for position, mat2f_mult
/// reading row by row: mat2f_mult(m.data(), v) is the transpose of m times v.
///
/// A scalar operand taken by reference is read once before the receiver changes, so m /= m[0]
/// and v *= v.x scale every element by the old value.
///
/// Matrix negation comes in two forms, by reference to const and by value. Both standing in
/// namespace zuvovev would make every -m ambiguous, since neither is the better match; so -m finds
/// the by-reference form, and the by-value one lives in namespace zuvovev::by_value, which
/// argument-dependent lookup never searches: call it as zuvovev::by_value::operator-(m).
#pragma once

#include <cstddef>
#include <type_traits>

#include "zuvovev/constants.hpp"
#include "zuvovev/detail/vect2.hpp"

namespace zuvovev {

/// Single-precision 2-vector: two floats x, y, operands by reference to const, compound
/// assignments.
using cuvect2f = basic_cuvect2<float>;
/// Single-precision 2x2 matrix, column-major, out-of-range indices select position 0.
using cumat2f = basic_cumat2<float>;

/// Dot product a.x*b.x + a.y*b.y.
__host__ __device__ constexpr float cuvect2f_dot(const cuvect2f& a, const cuvect2f& b) {
    return detail::vec2_dot(a, b);
}
/// Cross product a.x*b.y - a.y*b.x: positive when b lies counter-clockwise of a.
__host__ __device__ constexpr float cuvect2f_cross(const cuvect2f& a, const cuvect2f& b) {
    return detail::vec2_cross(a, b);
}
/// Length: the correctly rounded single-precision square root of a.x*a.x + a.y*a.y, with no
/// scaling (a component beyond about 1.8e19 gives +inf).
__host__ __device__ inline float cuvect2f_norm(const cuvect2f& a) { return detail::vec2_norm(a); }
/// Unit vector a / |a| (two divisions); (0, 0) when |a| is 0 or NaN.
__host__ __device__ inline cuvect2f cuvect2f_normalize(const cuvect2f& a) {
    return detail::vec2_normalize(a);
}
/// The projection of a onto the direction of b; (0, 0) when b normalises to zero.
__host__ __device__ inline cuvect2f cuvect2f_proj(const cuvect2f& a, const cuvect2f& b) {
    return detail::vec2_proj(a, b);
}

/// The by-value matrix negation, kept apart so that -m is not ambiguous.
namespace by_value {
/// Negation, like zuvovev::operator-(const cumat2f&): the same negation with the operand taken by
/// value; see the top of this header for why it stands here.
__host__ __device__ constexpr cumat2f operator-(cumat2f a) {
    cumat2f r;
    detail::elementwise_negate<float, 4>(a.data(), r.data());
    return r;
}
} // namespace by_value

/// Rotation matrix for angle radians, counter-clockwise under M * v: storage (cos t, sin t, -sin t,
/// cos t), sine and cosine in single precision.
__host__ __device__ inline cumat2f cumat2f_rot_from_angle(const float& angle) {
    cumat2f r;
    detail::m2_rotation(angle, r.data());
    return r;
}

// The bare-array functions take four consecutive floats m[0] to m[3].

/// Copies four floats, dst[k] = src[k] for k = 0 to 3 in increasing order; no test of the
/// pointers.
__host__ __device__ inline void mat2f_copy(float* dst, const float* src) {
    detail::m2_copy(dst, src);
}
/// Replaces m by its inverse with D = m[0]*m[3] - m[2]*m[1] and no test of D: a singular array
/// gets +-inf or NaN (0/0).
__host__ __device__ inline void mat2f_inverse(float* m) { detail::m2_array_inverse(m); }
/// Rotation by the angle t in radians: writes (cos t, sin t, -sin t, cos t) in single
/// precision, counter-clockwise in the column-major reading of cumat2f, clockwise under mat2f_mult.
__host__ __device__ inline void mat2f_rot_from_angle(float angle, float* m) {
    detail::m2_rotation(angle, m);
}
/// Product c = a * b with the arrays read row by row (b * a in the cumat2f order). c may be a or b;
/// any null pointer leaves everything unchanged.
__host__ __device__ inline void mat2f_mult(const float* a, const float* b, float* c) {
    detail::m2_rows_mul(a, b, c);
}
/// Product m * v with m read row by row: (m[0]*v.x + m[1]*v.y, m[2]*v.x + m[3]*v.y).
__host__ __device__ inline cuvect2f mat2f_mult(const float* m, const cuvect2f& v) {
    return detail::m2_rows_apply<cuvect2f>(m, v.x, v.y);
}

/// Does nothing; kept as an entry of the library's self-tests (host only).
void test_cuvect2f_1();

// Host and device exchange these types as raw bytes.
static_assert(detail::packed_vector<cuvect2f, float, 2>(),
              "cuvect2f must be two packed floats, x, y, ... in that order");
static_assert(detail::packed_matrix<cumat2f, float, 4>(), "cumat2f must be four packed floats");

} // namespace zuvovev
