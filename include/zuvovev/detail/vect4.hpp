// The 4-vector and 4x4 matrix templates of both precisions, basic_cuvect4<T> and basic_cumat4<T>,
// the algorithms they share with one order of operations for both, and the short names that
// serve both. Included by cuvect4.hpp and cuvect4f.hpp, which name the instances. What the two
// precisions do differently on purpose (operand passing, index checks, the start of a product
// sum, the in-place operators, the inverse) is read from detail::precision_rules or spelled out
// where it happens.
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
struct basic_cuvect4;
template <typename T>
class basic_cumat4;

namespace detail {

// The largest float whose double value is not above the double 1e-7: for every float d,
// d > inverse4f_threshold exactly when double(d) > 1e-7 (checked over all 2^32 floats).
constexpr float inverse4f_threshold = 0x1.ad7f28p-24f;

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

/// Four components x, y, z, w of T (double: cuvect4, float: cuvect4f) and nothing else, so
/// arrays of them are packed runs of T that travel between host and device as raw bytes. The
/// operators are const members; operands are passed by value in double and by reference to const
/// in float, and only the float family has the in-place operators.
template <typename T>
struct basic_cuvect4 {
  private:
    using operand = detail::operand_t<T, basic_cuvect4>;
    using scalar = detail::operand_t<T, T>;
    using index = detail::operand_t<T, int>;

  public:
    /// The components.
    /// @{
    T x, y, z, w;
    /// @}

    /// The zero vector.
    __host__ __device__ constexpr basic_cuvect4() : x(0), y(0), z(0), w(0) {}
    /// The vector (x_, y_, z_, w_).
    __host__ __device__ constexpr basic_cuvect4(scalar x_, scalar y_, scalar z_, scalar w_)
        : x(x_), y(y_), z(z_), w(w_) {}

    /// Component i: 0 to 3 select x, y, z, w; any other index selects x, for reading and writing
    /// alike.
    /// @{
    __host__ __device__ constexpr const T& operator[](index i) const {
        return i == 1 ? y : i == 2 ? z : i == 3 ? w : x;
    }
    __host__ __device__ constexpr T& operator[](index i) {
        return i == 1 ? y : i == 2 ? z : i == 3 ? w : x;
    }
    /// @}

    /// From CUDA's built-in vector of four T (double4, float4, and double4_16a or double4_32a
    /// where the toolkit has them), bit for bit. Explicit, as those types have none of this
    /// type's operations.
    template <typename V, detail::if_builtin_vector<V, T, 4> = 0>
    __host__ __device__ explicit constexpr basic_cuvect4(const V& v)
        : x(v.x), y(v.y), z(v.z), w(v.w) {}
    /// To CUDA's built-in vector of four T, bit for bit: static_cast<double4>(v).
    template <typename V, detail::if_builtin_vector<V, T, 4> = 0>
    __host__ __device__ explicit constexpr operator V() const {
        return detail::make_builtin<V>(x, y, z, w);
    }

    /// Component-wise sum.
    __host__ __device__ constexpr basic_cuvect4 operator+(operand b) const {
        return basic_cuvect4(x + b.x, y + b.y, z + b.z, w + b.w);
    }
    /// Component-wise difference.
    __host__ __device__ constexpr basic_cuvect4 operator-(operand b) const {
        return basic_cuvect4(x - b.x, y - b.y, z - b.z, w - b.w);
    }
    /// Every component times s.
    __host__ __device__ constexpr basic_cuvect4 operator*(scalar s) const {
        return basic_cuvect4(x * s, y * s, z * s, w * s);
    }
    /// Every component divided by s: four divisions, not a multiplication by the reciprocal.
    __host__ __device__ constexpr basic_cuvect4 operator/(scalar s) const {
        return basic_cuvect4(x / s, y / s, z / s, w / s);
    }
    /// Scalar on the left: s * v is v * s, bit for bit.
    friend __host__ __device__ constexpr basic_cuvect4 operator*(scalar s, operand v) {
        return v * s;
    }

    /// Floating-point equality of every component: -0 equals +0, a NaN component equals nothing.
    __host__ __device__ constexpr bool operator==(operand b) const {
        return x == b.x && y == b.y && z == b.z && w == b.w;
    }
    /// The negation of operator==.
    __host__ __device__ constexpr bool operator!=(operand b) const { return !(*this == b); }

    /// In-place forms of +, -, * and / (cuvect4f only): the whole result is formed before the
    /// receiver is written, so v *= v.x scales every component by the old x; /= makes four
    /// divisions, as operator/.
    /// @{
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cuvect4& operator+=(const basic_cuvect4& b) {
        return *this = *this + b;
    }
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cuvect4& operator-=(const basic_cuvect4& b) {
        return *this = *this - b;
    }
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cuvect4& operator*=(const T& s) {
        return *this = *this * s;
    }
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cuvect4& operator/=(const T& s) {
        return *this = *this / s;
    }
    /// @}
};

/// Every component negated, +0 becomes -0: the operand by value (cuvect4).
template <typename T, std::enable_if_t<detail::precision_rules<T>::by_value, int> = 0>
__host__ __device__ constexpr basic_cuvect4<T> operator-(basic_cuvect4<T> a) {
    return basic_cuvect4<T>(-a.x, -a.y, -a.z, -a.w);
}
/// Every component negated, +0 becomes -0: the operand by reference to const (cuvect4f).
template <typename T, std::enable_if_t<!detail::precision_rules<T>::by_value, int> = 0>
__host__ __device__ constexpr basic_cuvect4<T> operator-(const basic_cuvect4<T>& a) {
    return basic_cuvect4<T>(-a.x, -a.y, -a.z, -a.w);
}

/// Sixteen elements of T (double: cumat4, float: cumat4f) in column-major order and nothing else.
/// The operators and det, transpose and inverse are const members. In double the accessors trust
/// their indices (debug builds assert them) and operands are passed by value; in float a position
/// outside 0..15 selects position 0 (operator() tests the position i + 4j, computed without
/// overflow), operands are passed by reference to const, and there are in-place operators and a
/// constructor from an array. Reads at a run-time index name each position by a constant in
/// float, so a matrix held in registers can stay there.
template <typename T>
class basic_cumat4
    : public basic_matrix_ops<basic_cumat4<T>, T, 16, detail::precision_rules<T>::by_value> {
    using rules = detail::precision_rules<T>;
    using ops = basic_matrix_ops<basic_cumat4<T>, T, 16, rules::by_value>;
    using operand = detail::operand_t<T, basic_cumat4>;
    using vector_operand = detail::operand_t<T, basic_cuvect4<T>>;
    using scalar = detail::operand_t<T, T>;
    using index = detail::operand_t<T, int>;

  public:
    /// The zero matrix.
    __host__ __device__ constexpr basic_cumat4() : m{} {}
    /// From the elements in row order, M00, M01, M02, M03, M10, ..., M33, stored column-major,
    /// so constant tables can be written at compile time.
    __host__ __device__ constexpr basic_cumat4(scalar m00, scalar m01, scalar m02, scalar m03,
                                               scalar m10, scalar m11, scalar m12, scalar m13,
                                               scalar m20, scalar m21, scalar m22, scalar m23,
                                               scalar m30, scalar m31, scalar m32, scalar m33)
        : m{m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33} {}
    /// From an array, cumat4f only: p[0] to p[15] to storage positions 0 to 15, so the array is
    /// read in column-major order (p[1] is M(1,0)), unlike the sixteen-value constructor. The
    /// pointer is not tested: it must point at sixteen readable floats. Explicit, so that a pointer
    /// never turns into a matrix operand by accident.
    template <typename U = T>
    __host__ __device__ explicit constexpr basic_cumat4(
        const std::enable_if_t<std::is_same<U, float>::value, U>* p)
        : m{} {
        for (int k = 0; k < 16; ++k)
            m[k] = p[k];
    }

    /// The sixteen elements in storage (column-major) order.
    /// @{
    __host__ __device__ constexpr T* data() { return m; }
    __host__ __device__ constexpr const T* data() const { return m; }
    /// @}

    /// Storage position k, 0 to 15: m[1] is M(1,0), m[4] is M(0,1). cumat4: not range-tested;
    /// cumat4f: any other k selects position 0.
    /// @{
    __host__ __device__ constexpr const T& operator[](index k) const { return at_slot(m, k); }
    __host__ __device__ constexpr T& operator[](index k) { return at_slot(m, k); }
    /// @}
    /// Element M(i, j), storage position i + 4*j. cumat4: i and j in 0..3, not range-tested;
    /// cumat4f: position 0 when i + 4j lies outside 0..15.
    /// @{
    __host__ __device__ constexpr const T& operator()(index i, index j) const {
        return at_pair(m, i, j);
    }
    __host__ __device__ constexpr T& operator()(index i, index j) { return at_pair(m, i, j); }
    /// @}
    /// The same as operator()(i, j).
    /// @{
    __host__ __device__ constexpr const T& at(index i, index j) const { return (*this)(i, j); }
    __host__ __device__ constexpr T& at(index i, index j) { return (*this)(i, j); }
    /// @}

    using ops::operator*;

    /// Matrix-vector product M * v; each component adds its four products in column order, from
    /// +0 in cumat4 and from the first product in cumat4f.
    __host__ __device__ constexpr basic_cuvect4<T> operator*(vector_operand v) const {
        constexpr bool z = rules::sums_from_zero;
        return basic_cuvect4<T>(detail::mat4_row_dot<z>(m, 0, v.x, v.y, v.z, v.w),
                                detail::mat4_row_dot<z>(m, 1, v.x, v.y, v.z, v.w),
                                detail::mat4_row_dot<z>(m, 2, v.x, v.y, v.z, v.w),
                                detail::mat4_row_dot<z>(m, 3, v.x, v.y, v.z, v.w));
    }
    /// Matrix product M * B; each element adds its four products in order, started as above.
    __host__ __device__ constexpr basic_cumat4 operator*(operand b) const {
        basic_cumat4 r;
        detail::mat4_mul<rules::sums_from_zero>(m, b.m, r.m);
        return r;
    }

    /// Determinant: the full 24-term expansion, no pivoting, added in one fixed order (the same
    /// in both precisions).
    __host__ __device__ constexpr T det() const { return detail::mat4_det(m); }

    /// The transpose.
    __host__ __device__ constexpr basic_cumat4 transpose() const {
        basic_cumat4 r;
        detail::mat4_transpose(m, r.m);
        return r;
    }

    /// Inverse: the adjugate over the determinant d. cumat4: one division per element, and the
    /// zero matrix unless d^2 > 1e-30 (for a NaN d, and also for invertible matrices with |d| up
    /// to about 1e-15). cumat4f: each cofactor times 1/d, and all +inf unless |d| > 1e-7 (as a
    /// double), NaN d included.
    __host__ __device__ constexpr basic_cumat4 inverse() const {
        basic_cumat4 r;
        const T d = det();
        if constexpr (rules::by_value) {
            if (!(d * d > 1e-30)) return r;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    r.m[i + 4 * j] = detail::mat4_cofactor(m, j, i) / d;
        } else {
            if (!(d > detail::inverse4f_threshold || d < -detail::inverse4f_threshold)) {
                detail::elementwise_fill<T, 16>(detail::infinity_of(T()), r.m);
                return r;
            }
            const T rd = T(1) / d;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    r.m[i + 4 * j] = detail::mat4_cofactor(m, j, i) * rd;
        }
        return r;
    }

    /// In-place forms of +, - and scaling (cumat4f only): whole results are formed before the
    /// receiver is written, so m += m and m *= m[5] see the old m throughout.
    /// @{
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cumat4& operator+=(const basic_cumat4& b) {
        return *this = *this + b;
    }
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cumat4& operator-=(const basic_cumat4& b) {
        return *this = *this - b;
    }
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cumat4& operator*=(const T& s) {
        return *this = *this * s;
    }
    /// @}
    /// In-place division (cumat4f only): one reciprocal, then sixteen multiplications by it, so
    /// m /= 3 is m * (1/3), not m / 3.
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cumat4& operator/=(const T& s) {
        const T r = T(1) / s;
        return *this = *this * r;
    }
    /// In-place right product (cumat4f only): the receiver becomes receiver * B (m *= m squares
    /// m).
    template <typename U = T, detail::if_compound<U> = 0>
    __host__ __device__ constexpr basic_cumat4& operator*=(const basic_cumat4& b) {
        return *this = *this * b;
    }

  private:
    // Element (i, j) of a: in cumat4 each index asserted in 0..3, in cumat4f the position
    // i + 4j tested as a whole (widened, so that no index pair overflows on its way there).
    template <typename A>
    __host__ __device__ static constexpr auto& at_pair(A& a, int i, int j) {
        if constexpr (!rules::checked_index) assert(i >= 0 && i < 4 && j >= 0 && j < 4);
        return at_slot(a, i + 4LL * j);
    }
    // Storage position k of a.
    template <typename A>
    __host__ __device__ static constexpr auto& at_slot(A& a, long long k) {
        if constexpr (rules::checked_index) {
            return detail::element_at<16>(a, k >= 0 && k < 16 ? static_cast<int>(k) : 0);
        } else {
            assert(k >= 0 && k < 16);
            return a[k];
        }
    }

    T m[16];
};

/// Every element negated, +0 becomes -0: the operand by value (cumat4).
template <typename T, std::enable_if_t<detail::precision_rules<T>::by_value, int> = 0>
__host__ __device__ constexpr basic_cumat4<T> operator-(basic_cumat4<T> a) {
    basic_cumat4<T> r;
    detail::elementwise_negate<T, 16>(a.data(), r.data());
    return r;
}
/// Every element negated, +0 becomes -0: the operand by reference to const (cumat4f).
template <typename T, std::enable_if_t<!detail::precision_rules<T>::by_value, int> = 0>
__host__ __device__ constexpr basic_cumat4<T> operator-(const basic_cumat4<T>& a) {
    basic_cumat4<T> r;
    detail::elementwise_negate<T, 16>(a.data(), r.data());
    return r;
}

// Short names that serve both precisions, with the results of the named functions bit for bit.
/// Dot product, as the family's _dot function. (4-D)
template <typename T>
__host__ __device__ constexpr T dot(const basic_cuvect4<T>& a, const basic_cuvect4<T>& b) {
    return detail::vec4_dot(a, b);
}
/// Length, as the family's _norm function. (4-D)
template <typename T>
__host__ __device__ inline T norm(const basic_cuvect4<T>& a) {
    return detail::vec4_norm(a);
}
/// Unit vector, as the family's _normalize function. (4-D)
template <typename T>
__host__ __device__ inline basic_cuvect4<T> normalize(const basic_cuvect4<T>& a) {
    return detail::vec4_normalize(a);
}
/// Projection of a onto the direction of b, as the family's _proj function. (4-D)
template <typename T>
__host__ __device__ inline basic_cuvect4<T> proj(const basic_cuvect4<T>& a,
                                                 const basic_cuvect4<T>& b) {
    return detail::vec4_proj(a, b);
}

} // namespace zuvovev
