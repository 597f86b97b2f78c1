/// @file
/// Single-precision 2-vectors and 2x2 matrices for host and device: cuvect2f, cumat2f,
/// cumat2f_rot_from_angle, and the functions on bare arrays of four floats (mat2f_*).
///
/// The twin of cuvect2/cumat2 (cuvect2.hpp), with the same formulas in float (but for sums of
/// products, which start from their first product, not from +0) and a different interface: operands
/// by reference to const, compound assignments, matrix constructors from values and from an array,
/// data(), accessors that fall back to position 0 when an index is out of range, and a rotation
/// factory. The bare arrays follow the mat2_* rules position for position, mat2f_mult reading row
/// by row: mat2f_mult(m.data(), v) is the transpose of m times v.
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

#include "zuvovev/vorculib3.hpp"
#include "zuvovev/detail/vect2.hpp"

namespace zuvovev {

/// Two floats x, y and nothing else, so arrays of them are packed runs of floats that travel
/// between host and device as raw bytes. The operators are const members.
struct cuvect2f {
    /// The components.
    /// @{
    float x, y;
    /// @}

    /// The zero vector.
    __host__ __device__ constexpr cuvect2f() : x(0), y(0) {}
    /// The vector (x_, y_).
    __host__ __device__ constexpr cuvect2f(const float& x_, const float& y_) : x(x_), y(y_) {}

    /// Component i: index 1 selects y; any other index, 0 included, selects x, for reading and
    /// writing alike.
    /// @{
    __host__ __device__ constexpr const float& operator[](const int& i) const {
        return i == 1 ? y : x;
    }
    __host__ __device__ constexpr float& operator[](const int& i) { return i == 1 ? y : x; }
    /// @}

    /// From CUDA's built-in float2, bit for bit. Explicit, as float2 has none of this type's
    /// operations.
    template <typename V, detail::if_builtin_vector<V, float, 2> = 0>
    __host__ __device__ explicit constexpr cuvect2f(const V& v) : x(v.x), y(v.y) {}
    /// To CUDA's built-in float2, bit for bit: static_cast<float2>(v).
    template <typename V, detail::if_builtin_vector<V, float, 2> = 0>
    __host__ __device__ explicit constexpr operator V() const {
        return detail::make_builtin<V>(x, y);
    }

    /// Component-wise sum.
    __host__ __device__ constexpr cuvect2f operator+(const cuvect2f& b) const {
        return cuvect2f(x + b.x, y + b.y);
    }
    /// Component-wise difference.
    __host__ __device__ constexpr cuvect2f operator-(const cuvect2f& b) const {
        return cuvect2f(x - b.x, y - b.y);
    }
    /// Every component times s.
    __host__ __device__ constexpr cuvect2f operator*(const float& s) const {
        return cuvect2f(x * s, y * s);
    }
    /// Every component divided by s: two divisions, not a multiplication by the reciprocal.
    __host__ __device__ constexpr cuvect2f operator/(const float& s) const {
        return cuvect2f(x / s, y / s);
    }
    /// Scalar on the left: s * v is v * s, bit for bit.
    friend __host__ __device__ constexpr cuvect2f operator*(const float& s, const cuvect2f& v) {
        return v * s;
    }

    /// Floating-point equality of both components: -0 equals +0, a NaN component equals nothing.
    __host__ __device__ constexpr bool operator==(const cuvect2f& b) const {
        return x == b.x && y == b.y;
    }
    /// The negation of operator==.
    __host__ __device__ constexpr bool operator!=(const cuvect2f& b) const { return !(*this == b); }

    /// In-place forms of +, -, * and /: the whole result is formed before the receiver is
    /// written, so v *= v.x scales both components by the old x.
    /// @{
    __host__ __device__ constexpr cuvect2f& operator+=(const cuvect2f& b) {
        return *this = *this + b;
    }
    __host__ __device__ constexpr cuvect2f& operator-=(const cuvect2f& b) {
        return *this = *this - b;
    }
    __host__ __device__ constexpr cuvect2f& operator*=(const float& s) { return *this = *this * s; }
    /// @}
    /// In-place division: two divisions, as operator/.
    __host__ __device__ constexpr cuvect2f& operator/=(const float& s) { return *this = *this / s; }
};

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
/// Both components negated: +0 becomes -0.
__host__ __device__ constexpr cuvect2f operator-(cuvect2f a) { return cuvect2f(-a.x, -a.y); }

/// Four floats in column-major order and nothing else. Out-of-range accessor indices select
/// storage position 0, M(0,0); operator() and at test each index by itself, so (2, 0) is M(0,0),
/// not position 2. The operators and det, transpose and inverse are const members.
class cumat2f : public basic_matrix_ops<cumat2f, float, 4, false> {
  public:
    /// The zero matrix.
    __host__ __device__ constexpr cumat2f() : m{} {}
    /// From the elements in row order M00, M01, M10, M11, stored column-major: the second argument
    /// goes to position 2, the third to position 1.
    __host__ __device__ constexpr cumat2f(const float& m00, const float& m01, const float& m10,
                                          const float& m11)
        : m{m00, m10, m01, m11} {}
    /// From an array: p[0] to p[3] to storage positions 0 to 3, so the array is read in
    /// column-major order (p[1] is M(1,0)), unlike the four-value constructor. The pointer is not
    /// tested: it must point at four readable floats. Explicit, so that a pointer never turns into
    /// a matrix operand by accident.
    __host__ __device__ explicit constexpr cumat2f(const float* p) : m{p[0], p[1], p[2], p[3]} {}

    /// The four elements in storage (column-major) order.
    /// @{
    __host__ __device__ constexpr float* data() { return m; }
    __host__ __device__ constexpr const float* data() const { return m; }
    /// @}

    /// Storage position k for 0 <= k <= 3, else position 0.
    /// @{
    __host__ __device__ constexpr const float& operator[](const int& k) const { return m[slot(k)]; }
    __host__ __device__ constexpr float& operator[](const int& k) { return m[slot(k)]; }
    /// @}
    /// Element M(i, j) when both i and j are 0 or 1, else position 0.
    /// @{
    __host__ __device__ constexpr const float& operator()(const int& i, const int& j) const {
        return m[slot(i, j)];
    }
    __host__ __device__ constexpr float& operator()(const int& i, const int& j) {
        return m[slot(i, j)];
    }
    /// @}
    /// The same as operator()(i, j).
    /// @{
    __host__ __device__ constexpr const float& at(const int& i, const int& j) const {
        return (*this)(i, j);
    }
    __host__ __device__ constexpr float& at(const int& i, const int& j) { return (*this)(i, j); }
    /// @}

    using basic_matrix_ops::operator*;

    /// Matrix-vector product M * v; each component starts from its first product (a sum of -0
    /// products stays -0).
    __host__ __device__ constexpr cuvect2f operator*(const cuvect2f& v) const {
        return detail::m2_apply<false, cuvect2f>(m, v.x, v.y);
    }
    /// Matrix product M * B; each element starts from its first product.
    __host__ __device__ constexpr cumat2f operator*(const cumat2f& b) const {
        cumat2f r;
        detail::m2_mul<false>(m, b.m, r.m);
        return r;
    }

    /// In-place forms of +, - and scaling: whole results are formed before the receiver is
    /// written, so m += m and m *= m[0] see the old m throughout.
    /// @{
    __host__ __device__ constexpr cumat2f& operator+=(const cumat2f& b) {
        return *this = *this + b;
    }
    __host__ __device__ constexpr cumat2f& operator-=(const cumat2f& b) {
        return *this = *this - b;
    }
    __host__ __device__ constexpr cumat2f& operator*=(const float& s) { return *this = *this * s; }
    /// @}
    /// In-place division: four divisions, as operator/.
    __host__ __device__ constexpr cumat2f& operator/=(const float& s) { return *this = *this / s; }
    /// In-place right product: the receiver becomes receiver * B (m *= m squares m).
    __host__ __device__ constexpr cumat2f& operator*=(const cumat2f& b) {
        return *this = *this * b;
    }

    /// Determinant (0 + M00*M11) - M01*M10.
    __host__ __device__ constexpr float det() const { return (0.0f + m[0] * m[3]) - m[2] * m[1]; }

    /// The transpose.
    __host__ __device__ constexpr cumat2f transpose() const {
        cumat2f r;
        detail::m2_transpose(m, r.m);
        return r;
    }

    /// Inverse: the adjugate divided by the determinant (one division per element), or all +inf
    /// when the determinant is exactly 0. No tolerance: a nearly singular matrix gives large
    /// elements.
    __host__ __device__ inline cumat2f inverse() const {
        cumat2f r;
        detail::m2_inverse(m, det(), finf, r.m);
        return r;
    }

  private:
    __host__ __device__ static constexpr int slot(int k) { return k >= 0 && k < 4 ? k : 0; }
    __host__ __device__ static constexpr int slot(int i, int j) {
        return i >= 0 && i < 2 && j >= 0 && j < 2 ? i + 2 * j : 0;
    }

    float m[4];
};

/// Negation: every element negated, +0 becomes -0. The form that -m finds.
__host__ __device__ constexpr cumat2f operator-(const cumat2f& a) {
    cumat2f r;
    for (int k = 0; k < 4; ++k)
        r[k] = -a[k];
    return r;
}

/// The by-value matrix negation, kept apart so that -m is not ambiguous.
namespace by_value {
/// Negation, like zuvovev::operator-(const cumat2f&): the same negation with the operand taken by
/// value; see the top of this header for why it stands here.
__host__ __device__ constexpr cumat2f operator-(cumat2f a) {
    for (int k = 0; k < 4; ++k)
        a[k] = -a[k];
    return a;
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
