/// @file
/// Double-precision 4-vectors and 4x4 matrices for host and device: cuvect4, cumat4, minverse.
///
/// This family passes every operand by value and has no compound assignments: each operator
/// returns a new value. Every member that does not change its object is const, and the short
/// names (dot, norm, det, inverse, ...) and the scalar on the left (2.0 * v) serve it too. Matrices
/// are column-major, element (i, j) at position i + 4*j. The matrix accessors trust their indices
/// (an assertion checks them in debug builds), and the inverse gives the zero matrix unless det^2 >
/// 1e-30.
///
/// Both precisions are one class template each, `basic_cuvect4<T>` and `basic_cumat4<T>`; cuvect4f
/// and cumat4f (cuvect4f.hpp) are the float instances, with one order of operations for both, and
/// what the two do differently on purpose (operand passing, index checks, the start of a product
/// sum, the in-place operators, the inverse) is written once, in the template.
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "zuvovev/constants.hpp"
#include "zuvovev/detail/vect4.hpp"

namespace zuvovev {

/// Double-precision 4-vector: four doubles x, y, z, w, operands by value, no compound
/// assignments.
using cuvect4 = basic_cuvect4<double>;
/// Double-precision 4x4 matrix, column-major, accessors that trust their indices.
using cumat4 = basic_cumat4<double>;

/// Dot product ((a.x*b.x + a.y*b.y) + a.z*b.z) + a.w*b.w.
__host__ __device__ constexpr double cuvect4_dot(cuvect4 a, cuvect4 b) {
    return detail::vec4_dot(a, b);
}
/// Length: the correctly rounded square root of cuvect4_dot(a, a); no scaling, so it overflows
/// and underflows early (a component beyond about 1.3e154 gives +inf).
__host__ __device__ inline double cuvect4_norm(cuvect4 a) { return detail::vec4_norm(a); }
/// Unit vector a / |a| (four divisions); (0, 0, 0, 0) when |a| is 0 or NaN.
__host__ __device__ inline cuvect4 cuvect4_normalize(cuvect4 a) {
    return detail::vec4_normalize(a);
}
/// The projection of a onto the direction of b; (0, 0, 0, 0) when b normalises to zero (length
/// 0, NaN or overflowing).
__host__ __device__ inline cuvect4 cuvect4_proj(cuvect4 a, cuvect4 b) {
    return detail::vec4_proj(a, b);
}

/// The inverse of a, or the zero matrix unless det(a)^2 > 1e-30 (see cumat4::inverse).
__host__ __device__ constexpr cumat4 minverse(cumat4 a) { return a.inverse(); }

// Host and device exchange these types as raw bytes.
static_assert(detail::packed_vector<cuvect4, double, 4>(),
              "cuvect4 must be four packed doubles, x, y, ... in that order");
static_assert(detail::packed_matrix<cumat4, double, 16>(), "cumat4 must be sixteen packed doubles");

} // namespace zuvovev
