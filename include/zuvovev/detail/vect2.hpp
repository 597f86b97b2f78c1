// The algorithms on 2-vectors and four-element matrix storage that the double (cuvect2.hpp) and
// single-precision (cuvect2f.hpp) families share, and the short names that serve both. Where the
// two families differ (the start of a sum of products, the determinant's factor order) the
// difference is at the call.
#pragma once

#include <type_traits>

#include "zuvovev/vorculib3.hpp"
#include "zuvovev/detail/builtin_vector.hpp"
#include "zuvovev/detail/elementwise.hpp"
#include "zuvovev/detail/layout.hpp"
#include "zuvovev/detail/scalar.hpp"

namespace zuvovev {

struct cuvect2;
struct cuvect2f;

namespace detail {

// The 2-D vector classes of both precisions, for the short names below.
template <typename V>
using vect2_family = std::integral_constant<bool, std::is_same<V, ::zuvovev::cuvect2>::value ||
                                                      std::is_same<V, ::zuvovev::cuvect2f>::value>;

// a.x*b.x + a.y*b.y.
template <typename V>
__host__ __device__ constexpr auto vec2_dot(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y;
}

// a.x*b.y - a.y*b.x: positive when b lies counter-clockwise of a.
template <typename V>
__host__ __device__ constexpr auto vec2_cross(const V& a, const V& b) {
    return a.x * b.y - a.y * b.x;
}

// The correctly rounded square root of a.x*a.x + a.y*a.y; no scaling, so it overflows and
// underflows early.
template <typename V>
__host__ __device__ inline auto vec2_norm(const V& a) {
    return real_sqrt(a.x * a.x + a.y * a.y);
}

// a divided by its length, two divisions; the zero vector when the length is 0 or NaN.
template <typename V>
__host__ __device__ inline V vec2_normalize(const V& a) {
    const auto n = vec2_norm(a);
    if (n > 0) return V(a.x / n, a.y / n);
    return V();
}

// u * dot(a, u) with u = normalize(b). When b normalises to the zero vector (length 0, NaN or
// overflowing) the result is the zero vector outright: the product would be NaN there for an
// infinite or NaN a.
template <typename V>
__host__ __device__ inline V vec2_proj(const V& a, const V& b) {
    V u = vec2_normalize(b);
    if (u.x == 0 && u.y == 0) return V();
    return u * vec2_dot(a, u);
}

// p + q, or (0 + p) + q when FromZero: starting from +0 turns a sum of two -0 products into +0,
// while the sum that starts from its first product keeps -0.
template <bool FromZero, typename T>
__host__ __device__ constexpr T m2_sum(T p, T q) {
    if constexpr (FromZero)
        return (T(0) + p) + q;
    else
        return p + q;
}

// Column-major a times the column (x, y).
template <bool FromZero, typename V, typename T>
__host__ __device__ constexpr V m2_apply(const T (&a)[4], T x, T y) {
    return V(m2_sum<FromZero>(a[0] * x, a[2] * y), m2_sum<FromZero>(a[1] * x, a[3] * y));
}

// Column-major out = a * b; out is neither a nor b.
template <bool FromZero, typename T>
__host__ __device__ constexpr void m2_mul(const T (&a)[4], const T (&b)[4], T (&out)[4]) {
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            out[i + 2 * j] = m2_sum<FromZero>(a[i] * b[2 * j], a[i + 2] * b[1 + 2 * j]);
}

template <typename T>
__host__ __device__ constexpr void m2_transpose(const T (&a)[4], T (&out)[4]) {
    out[0] = a[0];
    out[1] = a[2];
    out[2] = a[1];
    out[3] = a[3];
}

// The adjugate of a divided by its determinant d, one division per element, the off-diagonal
// elements negated exactly before the division. d compares equal to 0 (either sign): every
// element is +inf instead. A NaN d goes through the divisions. Under either reading of the
// storage this is the same operation.
template <typename T>
__host__ __device__ constexpr void m2_inverse(const T (&a)[4], T d, T infinity, T (&out)[4]) {
    if (d == 0) {
        for (int k = 0; k < 4; ++k)
            out[k] = infinity;
        return;
    }
    out[0] = a[3] / d;
    out[1] = -a[1] / d;
    out[2] = -a[2] / d;
    out[3] = a[0] / d;
}

// The bare-array functions, shared by mat2_* and mat2f_*.

// In increasing position order, which also fixes the result for overlapping arrays.
template <typename T>
__host__ __device__ inline void m2_copy(T* dst, const T* src) {
    for (int k = 0; k < 4; ++k)
        dst[k] = src[k];
}

// D = m[0]*m[3] - m[2]*m[1], with no test: a singular array gets +-inf or NaN.
template <typename T>
__host__ __device__ inline void m2_array_inverse(T* m) {
    const T m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
    const T d = m0 * m3 - m2 * m1;
    m[0] = m3 / d;
    m[1] = -m1 / d;
    m[2] = -m2 / d;
    m[3] = m0 / d;
}

// (cos t, sin t, -sin t, cos t): counter-clockwise in the column-major reading.
template <typename T>
__host__ __device__ inline void m2_rotation(T angle, T* m) {
    const T c = real_cos(angle);
    const T s = real_sin(angle);
    m[0] = c;
    m[1] = s;
    m[2] = -s;
    m[3] = c;
}

// c = a * b with the arrays read row by row. All eight inputs are read before c is written,
// so c may be a or b. Any null pointer: nothing happens.
template <typename T>
__host__ __device__ inline void m2_rows_mul(const T* a, const T* b, T* c) {
    if (a == nullptr || b == nullptr || c == nullptr) return;
    const T a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    const T b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
    c[0] = a0 * b0 + a1 * b2;
    c[1] = a0 * b1 + a1 * b3;
    c[2] = a2 * b0 + a3 * b2;
    c[3] = a2 * b1 + a3 * b3;
}

// m * v with m read row by row.
template <typename V, typename T>
__host__ __device__ inline V m2_rows_apply(const T* m, T x, T y) {
    return V(m[0] * x + m[1] * y, m[2] * x + m[3] * y);
}

} // namespace detail

// Short names that serve both precisions, with the results of the named functions bit for bit.
/// Dot product, as the family's _dot function. (2-D)
template <typename V, std::enable_if_t<detail::vect2_family<V>::value, int> = 0>
__host__ __device__ constexpr auto dot(const V& a, const V& b) {
    return detail::vec2_dot(a, b);
}
/// Cross product, as the family's _cross function. (2-D)
template <typename V, std::enable_if_t<detail::vect2_family<V>::value, int> = 0>
__host__ __device__ constexpr auto cross(const V& a, const V& b) {
    return detail::vec2_cross(a, b);
}
/// Length, as the family's _norm function. (2-D)
template <typename V, std::enable_if_t<detail::vect2_family<V>::value, int> = 0>
__host__ __device__ inline auto norm(const V& a) {
    return detail::vec2_norm(a);
}
/// Unit vector, as the family's _normalize function. (2-D)
template <typename V, std::enable_if_t<detail::vect2_family<V>::value, int> = 0>
__host__ __device__ inline V normalize(const V& a) {
    return detail::vec2_normalize(a);
}
/// Projection of a onto the direction of b, as the family's _proj function. (2-D)
template <typename V, std::enable_if_t<detail::vect2_family<V>::value, int> = 0>
__host__ __device__ inline V proj(const V& a, const V& b) {
    return detail::vec2_proj(a, b);
}

} // namespace zuvovev
