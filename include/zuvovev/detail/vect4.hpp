// The algorithms on 4-vectors and sixteen-element matrix storage that the double (cuvect4.hpp)
// and single-precision (cuvect4f.hpp) families share, with one order of operations for both, and
// the short names that serve both. Where the two families differ (the start of a product sum, the
// inverse) the difference is at the call.
#pragma once

#include <type_traits>

#include "zuvovev/vorculib3.hpp"
#include "zuvovev/detail/builtin_vector.hpp"
#include "zuvovev/detail/elementwise.hpp"
#include "zuvovev/detail/layout.hpp"
#include "zuvovev/detail/scalar.hpp"

namespace zuvovev {

struct cuvect4;
struct cuvect4f;

namespace detail {

// The 4-D vector classes of both precisions, for the short names below.
template <typename V>
using vect4_family = std::integral_constant<bool, std::is_same<V, ::zuvovev::cuvect4>::value ||
                                                      std::is_same<V, ::zuvovev::cuvect4f>::value>;

// ((a.x*b.x + a.y*b.y) + a.z*b.z) + a.w*b.w.
template <typename V>
__host__ __device__ constexpr auto vec4_dot(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The length in the precision of V: the correctly rounded root of vec4_dot(a, a).
template <typename V>
__host__ __device__ inline auto vec4_norm(const V& a) {
    return real_sqrt(vec4_dot(a, a));
}

// a divided by its length, four divisions; the zero vector when the length is 0 or NaN.
template <typename V>
__host__ __device__ inline V vec4_normalize(const V& a) {
    const auto n = vec4_norm(a);
    if (n > 0) return V(a.x / n, a.y / n, a.z / n, a.w / n);
    return V();
}

// u * dot(a, u) with u = normalize(b). When b normalises to the zero vector (length 0, NaN or
// overflowing) the result is the zero vector outright: the product would be NaN there for an
// infinite or NaN a.
template <typename V>
__host__ __device__ inline V vec4_proj(const V& a, const V& b) {
    V u = vec4_normalize(b);
    if (u.x == 0 && u.y == 0 && u.z == 0 && u.w == 0) return V();
    return u * vec4_dot(a, u);
}

// Row i of the column-major a times the column (v0, v1, v2, v3), added from left to right.
// FromZero starts the sum at +0, so a row whose products are all -0 sums to +0; otherwise the
// first product starts it and the sum keeps -0.
template <bool FromZero, typename T>
__host__ __device__ constexpr T mat4_row_dot(const T (&a)[16], int i, T v0, T v1, T v2, T v3) {
    T s = a[i] * v0;
    if constexpr (FromZero) s = T(0) + s;
    s += a[i + 4] * v1;
    s += a[i + 8] * v2;
    s += a[i + 12] * v3;
    return s;
}

// a * b, element by element through mat4_row_dot.
template <bool FromZero, typename T>
__host__ __device__ constexpr void mat4_mul(const T (&a)[16], const T (&b)[16], T (&out)[16]) {
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            out[i + 4 * j] =
                mat4_row_dot<FromZero>(a, i, b[4 * j], b[4 * j + 1], b[4 * j + 2], b[4 * j + 3]);
}

// One term of the Leibniz expansion: the factors of rows 0, 1, 2, 3 from columns c0, c1, c2,
// c3, multiplied in row order.
template <typename T>
__host__ __device__ constexpr T mat4_term(const T (&a)[16], int c0, int c1, int c2, int c3) {
    return a[4 * c0] * a[1 + 4 * c1] * a[2 + 4 * c2] * a[3 + 4 * c3];
}

// The determinant as the signed sum of all 24 terms, no pivoting, added one at a time in a
// fixed order: grouped by the column of the row-3 factor, 0 to 3. Both precisions use this one
// order, so their results differ only by the precision.
template <typename T>
__host__ __device__ constexpr T mat4_det(const T (&a)[16]) {
    T d = mat4_term(a, 3, 2, 1, 0);
    d -= mat4_term(a, 2, 3, 1, 0);
    d -= mat4_term(a, 3, 1, 2, 0);
    d += mat4_term(a, 1, 3, 2, 0);
    d += mat4_term(a, 2, 1, 3, 0);
    d -= mat4_term(a, 1, 2, 3, 0);

    d -= mat4_term(a, 3, 2, 0, 1);
    d += mat4_term(a, 2, 3, 0, 1);
    d += mat4_term(a, 3, 0, 2, 1);
    d -= mat4_term(a, 0, 3, 2, 1);
    d -= mat4_term(a, 2, 0, 3, 1);
    d += mat4_term(a, 0, 2, 3, 1);

    d += mat4_term(a, 3, 1, 0, 2);
    d -= mat4_term(a, 1, 3, 0, 2);
    d -= mat4_term(a, 3, 0, 1, 2);
    d += mat4_term(a, 0, 3, 1, 2);
    d += mat4_term(a, 1, 0, 3, 2);
    d -= mat4_term(a, 0, 1, 3, 2);

    d -= mat4_term(a, 2, 1, 0, 3);
    d += mat4_term(a, 1, 2, 0, 3);
    d += mat4_term(a, 2, 0, 1, 3);
    d -= mat4_term(a, 0, 2, 1, 3);
    d -= mat4_term(a, 1, 0, 2, 3);
    d += mat4_term(a, 0, 1, 2, 3);
    return d;
}

// The cofactor of element (r, c): (-1)^(r+c) times the determinant of the 3x3 matrix left when
// row r and column c are struck out, as its six products of three elements (row order) summed
// from left to right.
template <typename T>
__host__ __device__ constexpr T mat4_cofactor(const T (&a)[16], int r, int c) {
    // The remaining rows and columns in increasing order; columns as storage offsets.
    const int r0 = r < 1 ? 1 : 0, r1 = r < 2 ? 2 : 1, r2 = r < 3 ? 3 : 2;
    const int c0 = 4 * (c < 1 ? 1 : 0), c1 = 4 * (c < 2 ? 2 : 1), c2 = 4 * (c < 3 ? 3 : 2);
    const T m = a[r0 + c0] * a[r1 + c1] * a[r2 + c2] - a[r0 + c0] * a[r1 + c2] * a[r2 + c1] -
                a[r0 + c1] * a[r1 + c0] * a[r2 + c2] + a[r0 + c1] * a[r1 + c2] * a[r2 + c0] +
                a[r0 + c2] * a[r1 + c0] * a[r2 + c1] - a[r0 + c2] * a[r1 + c1] * a[r2 + c0];
    return (r + c) % 2 == 0 ? m : -m;
}

// The transpose of a.
template <typename T>
__host__ __device__ constexpr void mat4_transpose(const T (&a)[16], T (&out)[16]) {
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            out[j + 4 * i] = a[i + 4 * j];
}

} // namespace detail

// Short names that serve both precisions, with the results of the named functions bit for bit.
/// Dot product, as the family's _dot function. (4-D)
template <typename V, std::enable_if_t<detail::vect4_family<V>::value, int> = 0>
__host__ __device__ constexpr auto dot(const V& a, const V& b) {
    return detail::vec4_dot(a, b);
}
/// Length, as the family's _norm function. (4-D)
template <typename V, std::enable_if_t<detail::vect4_family<V>::value, int> = 0>
__host__ __device__ inline auto norm(const V& a) {
    return detail::vec4_norm(a);
}
/// Unit vector, as the family's _normalize function. (4-D)
template <typename V, std::enable_if_t<detail::vect4_family<V>::value, int> = 0>
__host__ __device__ inline V normalize(const V& a) {
    return detail::vec4_normalize(a);
}
/// Projection of a onto the direction of b, as the family's _proj function. (4-D)
template <typename V, std::enable_if_t<detail::vect4_family<V>::value, int> = 0>
__host__ __device__ inline V proj(const V& a, const V& b) {
    return detail::vec4_proj(a, b);
}

} // namespace zuvovev
