/// @file
/// Single-precision 4-vectors and 4x4 matrices for host and device: cuvect4f, cumat4f.
///
/// The float instances of the templates of cuvect4.hpp, with the same formulas in float but a
/// different interface: operands by reference to const, compound assignments, matrix constructors
/// from values and from an array, accessors that fall back to position 0 out of range, and an
/// inverse by the reciprocal of the determinant that gives all +inf unless |det| > 1e-7.
///
/// A scalar operand taken by reference is read once before the receiver changes, so m *= m[5]
/// and v /= v.x scale every element by the old value.
///
/// cuvect4f keeps the 4-byte alignment of float rather than the 16 of float4: its size is the
/// same, but a 16-byte alignment would move it inside every structure that holds one (padding
/// in records that callers compare or copy as raw bytes, a different layout from the one built
/// today). Convert explicitly to float4 (static_cast<float4>(v)) where a vectorised load is
/// wanted; an array that starts at a cudaMalloc address has every element 16-byte aligned.
///
/// cumat4f (and cumat3f) read at a run-time index from a matrix in registers without a copy to
/// local memory (each position is named by a constant); a write through the returned reference
/// still needs the matrix in memory.
#pragma once

#include <cstddef>
#include <type_traits>

#include "zuvovev/constants.hpp"
#include "zuvovev/detail/vect4.hpp"

namespace zuvovev {

/// Single-precision 4-vector: four floats x, y, z, w, operands by reference to const, compound
/// assignments.
using cuvect4f = basic_cuvect4<float>;
/// Single-precision 4x4 matrix, column-major, out-of-range positions select position 0.
using cumat4f = basic_cumat4<float>;

/// Dot product ((a.x*b.x + a.y*b.y) + a.z*b.z) + a.w*b.w. The free vector functions take
/// references to const, so const vectors and temporaries are accepted, and change nothing.
__host__ __device__ constexpr float cuvect4f_dot(const cuvect4f& a, const cuvect4f& b) {
    return detail::vec4_dot(a, b);
}
/// Length: the correctly rounded single-precision square root of cuvect4f_dot(a, a), without
/// scaling (a component beyond about 1.8e19 gives +inf).
__host__ __device__ inline float cuvect4f_norm(const cuvect4f& a) { return detail::vec4_norm(a); }
/// Unit vector a / |a| (four divisions); (0, 0, 0, 0) when |a| is 0 or NaN.
__host__ __device__ inline cuvect4f cuvect4f_normalize(const cuvect4f& a) {
    return detail::vec4_normalize(a);
}
/// The projection of a onto the direction of b; (0, 0, 0, 0) when b normalises to zero (length
/// 0, NaN or overflowing).
__host__ __device__ inline cuvect4f cuvect4f_proj(const cuvect4f& a, const cuvect4f& b) {
    return detail::vec4_proj(a, b);
}
/// The forms with references to non-const vectors, kept so that pointers to them keep their
/// type: the same results as the forms above.
/// @{
__host__ __device__ constexpr float cuvect4f_dot(cuvect4f& a, cuvect4f& b) {
    return detail::vec4_dot(a, b);
}
__host__ __device__ inline float cuvect4f_norm(cuvect4f& a) { return detail::vec4_norm(a); }
__host__ __device__ inline cuvect4f cuvect4f_normalize(cuvect4f& a) {
    return detail::vec4_normalize(a);
}
__host__ __device__ inline cuvect4f cuvect4f_proj(cuvect4f& a, cuvect4f& b) {
    return detail::vec4_proj(a, b);
}
/// @}
// Host and device exchange these types as raw bytes.
static_assert(detail::packed_vector<cuvect4f, float, 4>(),
              "cuvect4f must be four packed floats, x, y, ... in that order");
static_assert(detail::packed_matrix<cumat4f, float, 16>(), "cumat4f must be sixteen packed floats");

} // namespace zuvovev
