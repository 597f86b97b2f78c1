// The 2-vector and 2x2 matrix templates of both precisions, basic_cuvect2<T> and basic_cumat2<T>,
// the algorithms they share and the short names that serve both. Included by cuvect2.hpp and
// cuvect2f.hpp, which name the instances. What the two precisions do differently on purpose
// (operand passing, index checks, the start of a sum of products, the in-place operators, the
// determinant's factor order) is read from detail::precision_rules, so each rule is written once.
#pragma once

#include <cassert>
#include <type_traits>

#include "zuvovev/constants.hpp"
#include "zuvovev/detail/builtin_vector.hpp"
#include "zuvovev/detail/elementwise.hpp"
#include "zuvovev/detail/family.hpp"
#include "zuvovev/detail/layout.hpp"
#include "zuvovev/detail/scalar.hpp"

namespace zuvovev {

template <typename T>
struct basic_cuvect2;
template <typename T>
class basic_cumat2;

namespace detail {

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

/// Two components x, y of T (double: cuvect2, float: cuvect2f) and nothing else, so arrays of
/// them are packed runs of T that travel between host and device as raw bytes. The operators are
/// const members; operands are passed by value in double and by reference to const in float, and
/// only the float family has the in-place operators.
template <typename T>
struct basic_cuvect2 {
  private:
    using operand = detail::operand_t<T, basic_cuvect2>;
    using scalar = detail::operand_t<T, T>;
    using index = detail::operand_t<T, int>;

  public:
    /// The components.
    /// @{
    T x, y;
    /// @}

    /// The zero vector.
    __host__ __device__ constexpr basic_cuvect2() : x(0), y(0) {}
    /// The vector (x_, y_).
    __host__ __device__ constexpr basic_cuvect2(scalar x_, scalar y_) : x(x_), y(y_) {}

    /// Component i: index 1 selects y; any other index, 0 included, selects x, for reading and
    /// writing alike.
    /// @{
    __host__ __device__ constexpr const T& operator[](index i) const { return i == 1 ? y : x; }
    __host__ __device__ constexpr T& operator[](index i) { return i == 1 ? y : x; }
    /// @}

    /// From CUDA's built-in vector of two T (double2, float2), bit for bit. Explicit, as the
    /// built-in types have none of this type's operations.
    template <typename V, detail::if_builtin_vector<V, T, 2> = 0>
    __host__ __device__ explicit constexpr basic_cuvect2(const V& v) : x(v.x), y(v.y) {}
    /// To CUDA's built-in vector of two T, bit for bit: static_cast<double2>(v).
    template <typename V, detail::if_builtin_vector<V, T, 2> = 0>
    __host__ __device__ explicit constexpr operator V() const {
        return detail::make_builtin<V>(x, y);
    }

    /// Component-wise sum.
    __host__ __device__ constexpr basic_cuvect2 operator+(operand b) const {
        return basic_cuvect2(x + b.x, y + b.y);
    }
    /// Component-wise difference.
    __host__ __device__ constexpr basic_cuvect2 operator-(operand b) const {
        return basic_cuvect2(x - b.x, y - b.y);
    }
    /// Every component times s.
    __host__ __device__ constexpr basic_cuvect2 operator*(scalar s) const {
        return basic_cuvect2(x * s, y * s);
    }
    /// Every component divided by s: two divisions, not a multiplication by the reciprocal.
    __host__ __device__ constexpr basic_cuvect2 operator/(scalar s) const {
        return basic_cuvect2(x / s, y / s);
    }
    /// Scalar on the left: s * v is v * s, bit for bit.
    friend __host__ __device__ constexpr basic_cuvect2 operator*(scalar s, operand v) {
        return v * s;
    }

    /// Floating-point equality of both components: -0 equals +0, a NaN component equals nothing.
    __host__ __device__ constexpr bool operator==(operand b) const { return x == b.x && y == b.y; }
    /// The negation of operator==.
    __host__ __device__ constexpr bool operator!=(operand b) const { return !(*this == b); }

    /// In-place forms of +, -, * and / (cuvect2f only): the whole result is formed before the
    /// receiver is written, so v *= v.x scales both components by the old x.
    /// @{
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cuvect2& operator+=(const basic_cuvect2& b) {
        return *this = *this + b;
    }
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cuvect2& operator-=(const basic_cuvect2& b) {
        return *this = *this - b;
    }
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cuvect2& operator*=(const T& s) {
        return *this = *this * s;
    }
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cuvect2& operator/=(const T& s) {
        return *this = *this / s;
    }
    /// @}
};

/// Both components negated, +0 becomes -0; the operand by value in both families.
template <typename T>
__host__ __device__ constexpr basic_cuvect2<T> operator-(basic_cuvect2<T> a) {
    return basic_cuvect2<T>(-a.x, -a.y);
}

/// Four elements of T (double: cumat2, float: cumat2f) in column-major order and nothing else.
/// The operators and det, transpose and inverse are const members. In double the accessors trust
/// their indices (debug builds assert them) and operands are passed by value; in float an
/// out-of-range index selects position 0 (operator() tests each index by itself, so (2, 0) is
/// M(0,0)), operands are passed by reference to const, and there are in-place operators and a
/// constructor from an array.
template <typename T>
class basic_cumat2
    : public basic_matrix_ops<basic_cumat2<T>, T, 4, detail::precision_rules<T>::by_value> {
    using rules = detail::precision_rules<T>;
    using ops = basic_matrix_ops<basic_cumat2<T>, T, 4, rules::by_value>;
    using operand = detail::operand_t<T, basic_cumat2>;
    using vector_operand = detail::operand_t<T, basic_cuvect2<T>>;
    using scalar = detail::operand_t<T, T>;
    using index = detail::operand_t<T, int>;

  public:
    /// The zero matrix.
    __host__ __device__ constexpr basic_cumat2() : m{} {}
    /// From the elements in row order M00, M01, M10, M11, stored column-major (the second
    /// argument goes to position 2, the third to position 1), so constant tables can be written
    /// at compile time.
    __host__ __device__ constexpr basic_cumat2(scalar m00, scalar m01, scalar m10, scalar m11)
        : m{m00, m10, m01, m11} {}
    /// From an array, cumat2f only: p[0] to p[3] to storage positions 0 to 3, so the array is read
    /// in column-major order (p[1] is M(1,0)), unlike the four-value constructor. The pointer is
    /// not tested: it must point at four readable floats. Explicit, so that a pointer never turns
    /// into a matrix operand by accident.
    template <typename U = T>
    __host__ __device__ explicit constexpr basic_cumat2(
        const std::enable_if_t<std::is_same<U, float>::value, U>* p)
        : m{p[0], p[1], p[2], p[3]} {}

    /// Storage position k, 0 to 3: m[1] is M(1,0), m[2] is M(0,1). cumat2: not range-tested;
    /// cumat2f: any other k selects position 0.
    /// @{
    __host__ __device__ constexpr T& operator[](index k) { return m[slot(k)]; }
    __host__ __device__ constexpr const T& operator[](index k) const { return m[slot(k)]; }
    /// @}
    /// Element M(i, j), storage position i + 2*j, for i and j in 0..1. cumat2: not range-tested;
    /// cumat2f: position 0 unless both indices are in range.
    /// @{
    __host__ __device__ constexpr T& operator()(index i, index j) { return m[slot(i, j)]; }
    __host__ __device__ constexpr const T& operator()(index i, index j) const {
        return m[slot(i, j)];
    }
    /// @}
    /// The same as operator()(i, j).
    /// @{
    __host__ __device__ constexpr T& at(index i, index j) { return (*this)(i, j); }
    __host__ __device__ constexpr const T& at(index i, index j) const { return (*this)(i, j); }
    /// @}
    /// The four elements in storage (column-major) order, for the bare-array functions.
    /// @{
    __host__ __device__ constexpr T* data() { return m; }
    __host__ __device__ constexpr const T* data() const { return m; }
    /// @}

    using ops::operator*;

    /// Matrix-vector product M * v; each component adds M(i,0)*v.x, then M(i,1)*v.y, from +0 in
    /// cumat2 and from the first product in cumat2f (where a sum of -0 products stays -0).
    __host__ __device__ constexpr basic_cuvect2<T> operator*(vector_operand v) const {
        return detail::m2_apply<rules::sums_from_zero, basic_cuvect2<T>>(m, v.x, v.y);
    }
    /// Matrix product M * B; each element adds its two products in order, started as above.
    __host__ __device__ constexpr basic_cumat2 operator*(operand b) const {
        basic_cumat2 r;
        detail::m2_mul<rules::sums_from_zero>(m, b.m, r.m);
        return r;
    }

    /// Determinant (0 + M00*M11) - M10*M01 (cumat2) or (0 + M00*M11) - M01*M10 (cumat2f): the
    /// same value, the factors in the order each family has always used.
    __host__ __device__ constexpr T det() const {
        if constexpr (rules::by_value)
            return (T(0) + m[0] * m[3]) - m[1] * m[2];
        else
            return (T(0) + m[0] * m[3]) - m[2] * m[1];
    }

    /// The transpose.
    __host__ __device__ constexpr basic_cumat2 transpose() const {
        basic_cumat2 r;
        detail::m2_transpose(m, r.m);
        return r;
    }

    /// Inverse: the adjugate divided by the determinant (one division per element), or all +inf
    /// when the determinant is exactly 0. No tolerance: a nearly singular matrix gives large
    /// elements.
    __host__ __device__ inline basic_cumat2 inverse() const {
        basic_cumat2 r;
        detail::m2_inverse(m, det(), detail::infinity_of(T()), r.m);
        return r;
    }

    /// In-place forms of +, - and scaling (cumat2f only): whole results are formed before the
    /// receiver is written, so m += m and m *= m[0] see the old m throughout.
    /// @{
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cumat2& operator+=(const basic_cumat2& b) {
        return *this = *this + b;
    }
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cumat2& operator-=(const basic_cumat2& b) {
        return *this = *this - b;
    }
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cumat2& operator*=(const T& s) {
        return *this = *this * s;
    }
    /// @}
    /// In-place division (cumat2f only): four divisions, as operator/.
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cumat2& operator/=(const T& s) {
        return *this = *this / s;
    }
    /// In-place right product (cumat2f only): the receiver becomes receiver * B (m *= m squares
    /// m).
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cumat2& operator*=(const basic_cumat2& b) {
        return *this = *this * b;
    }

  private:
    __host__ __device__ static constexpr int slot(int k) {
        if constexpr (rules::checked_index) {
            return k >= 0 && k < 4 ? k : 0;
        } else {
            assert(k >= 0 && k < 4);
            return k;
        }
    }
    __host__ __device__ static constexpr int slot(int i, int j) {
        if constexpr (rules::checked_index) {
            return i >= 0 && i < 2 && j >= 0 && j < 2 ? i + 2 * j : 0;
        } else {
            assert(i >= 0 && i < 2 && j >= 0 && j < 2);
            return i + 2 * j;
        }
    }

    T m[4];
};

/// Every element negated, +0 becomes -0: the operand by value (cumat2).
template <typename T, std::enable_if_t<detail::precision_rules<T>::by_value, int> = 0>
__host__ __device__ constexpr basic_cumat2<T> operator-(basic_cumat2<T> a) {
    basic_cumat2<T> r;
    detail::elementwise_negate<T, 4>(a.data(), r.data());
    return r;
}
/// Every element negated, +0 becomes -0: the operand by reference to const (cumat2f); the form
/// that -m finds.
template <typename T, std::enable_if_t<!detail::precision_rules<T>::by_value, int> = 0>
__host__ __device__ constexpr basic_cumat2<T> operator-(const basic_cumat2<T>& a) {
    basic_cumat2<T> r;
    detail::elementwise_negate<T, 4>(a.data(), r.data());
    return r;
}

// Short names that serve both precisions, with the results of the named functions bit for bit.
/// Dot product, as the family's _dot function. (2-D)
template <typename T>
__host__ __device__ constexpr T dot(const basic_cuvect2<T>& a, const basic_cuvect2<T>& b) {
    return detail::vec2_dot(a, b);
}
/// Cross product, as the family's _cross function. (2-D)
template <typename T>
__host__ __device__ constexpr T cross(const basic_cuvect2<T>& a, const basic_cuvect2<T>& b) {
    return detail::vec2_cross(a, b);
}
/// Length, as the family's _norm function. (2-D)
template <typename T>
__host__ __device__ inline T norm(const basic_cuvect2<T>& a) {
    return detail::vec2_norm(a);
}
/// Unit vector, as the family's _normalize function. (2-D)
template <typename T>
__host__ __device__ inline basic_cuvect2<T> normalize(const basic_cuvect2<T>& a) {
    return detail::vec2_normalize(a);
}
/// Projection of a onto the direction of b, as the family's _proj function. (2-D)
template <typename T>
__host__ __device__ inline basic_cuvect2<T> proj(const basic_cuvect2<T>& a,
                                                 const basic_cuvect2<T>& b) {
    return detail::vec2_proj(a, b);
}

} // namespace zuvovev
