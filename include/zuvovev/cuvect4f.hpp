/// @file
/// Single-precision 4-vectors and 4x4 matrices for host and device: cuvect4f, cumat4f.
///
/// The twin of cuvect4/cumat4 (cuvect4.hpp), with the same formulas in float but a different
/// interface: operands by reference to const, compound assignments, matrix constructors from values
/// and from an array, accessors that fall back to position 0 out of range, and an inverse by the
/// reciprocal of the determinant that gives all +inf unless |det| > 1e-7.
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

#include "zuvovev/vorculib3.hpp"
#include "zuvovev/detail/vect4.hpp"

namespace zuvovev {

namespace detail {
// The largest float whose double value is not above the double 1e-7: for every float d,
// d > inverse4f_threshold exactly when double(d) > 1e-7 (checked over all 2^32 floats).
constexpr float inverse4f_threshold = 0x1.ad7f28p-24f;
} // namespace detail

/// Four floats x, y, z, w and nothing else, so arrays of them are packed runs of floats that
/// travel between host and device as raw bytes. The operators are const members.
struct cuvect4f {
    /// The components.
    /// @{
    float x, y, z, w;
    /// @}

    /// The zero vector.
    __host__ __device__ constexpr cuvect4f() : x(0), y(0), z(0), w(0) {}
    /// The vector (x_, y_, z_, w_).
    __host__ __device__ constexpr cuvect4f(const float& x_, const float& y_, const float& z_,
                                           const float& w_)
        : x(x_), y(y_), z(z_), w(w_) {}

    /// Component i: 0 to 3 select x, y, z, w; any other index selects x, for reading and writing
    /// alike.
    /// @{
    __host__ __device__ constexpr const float& operator[](const int& i) const {
        return i == 1 ? y : i == 2 ? z : i == 3 ? w : x;
    }
    __host__ __device__ constexpr float& operator[](const int& i) {
        return i == 1 ? y : i == 2 ? z : i == 3 ? w : x;
    }
    /// @}

    /// From CUDA's built-in float4, bit for bit. Explicit, as float4 has none of this type's
    /// operations.
    template <typename V, detail::if_builtin_vector<V, float, 4> = 0>
    __host__ __device__ explicit constexpr cuvect4f(const V& v) : x(v.x), y(v.y), z(v.z), w(v.w) {}
    /// To CUDA's built-in float4, bit for bit: static_cast<float4>(v).
    template <typename V, detail::if_builtin_vector<V, float, 4> = 0>
    __host__ __device__ explicit constexpr operator V() const {
        return detail::make_builtin<V>(x, y, z, w);
    }

    /// Component-wise sum.
    __host__ __device__ constexpr cuvect4f operator+(const cuvect4f& b) const {
        return cuvect4f(x + b.x, y + b.y, z + b.z, w + b.w);
    }
    /// Component-wise difference.
    __host__ __device__ constexpr cuvect4f operator-(const cuvect4f& b) const {
        return cuvect4f(x - b.x, y - b.y, z - b.z, w - b.w);
    }
    /// Every component times s.
    __host__ __device__ constexpr cuvect4f operator*(const float& s) const {
        return cuvect4f(x * s, y * s, z * s, w * s);
    }
    /// Every component divided by s: four divisions, not a multiplication by the reciprocal.
    __host__ __device__ constexpr cuvect4f operator/(const float& s) const {
        return cuvect4f(x / s, y / s, z / s, w / s);
    }

    /// Scalar on the left: s * v is v * s, bit for bit.
    friend __host__ __device__ constexpr cuvect4f operator*(const float& s, const cuvect4f& v) {
        return v * s;
    }

    /// Floating-point equality of every component: -0 equals +0, a NaN component equals nothing.
    __host__ __device__ constexpr bool operator==(const cuvect4f& b) const {
        return x == b.x && y == b.y && z == b.z && w == b.w;
    }
    /// The negation of operator==.
    __host__ __device__ constexpr bool operator!=(const cuvect4f& b) const { return !(*this == b); }

    /// In-place forms of +, - and *: the whole result is formed before the receiver is written,
    /// so v *= v.x scales every component by the old x.
    /// @{
    __host__ __device__ constexpr cuvect4f& operator+=(const cuvect4f& b) {
        return *this = *this + b;
    }
    __host__ __device__ constexpr cuvect4f& operator-=(const cuvect4f& b) {
        return *this = *this - b;
    }
    __host__ __device__ constexpr cuvect4f& operator*=(const float& s) { return *this = *this * s; }
    /// @}
    /// In-place division: four divisions, as operator/.
    __host__ __device__ constexpr cuvect4f& operator/=(const float& s) { return *this = *this / s; }
};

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
/// Negation: every component negated, +0 becomes -0.
__host__ __device__ constexpr cuvect4f operator-(const cuvect4f& a) {
    return cuvect4f(-a.x, -a.y, -a.z, -a.w);
}

/// Sixteen floats in column-major order and nothing else. Out-of-range accessor indices select
/// storage position 0, M(0,0): operator() and at test only the combined position i + 4*j, so
/// (4, 0) is M(0,1), (-1, 1) is M(3,0) and (0, 4) is M(0,0). The operators and det, transpose and
/// inverse are const members.
class cumat4f : public basic_matrix_ops<cumat4f, float, 16, false> {
  public:
    /// The zero matrix.
    __host__ __device__ constexpr cumat4f() : m{} {}
    /// From the elements in row order, M00, M01, M02, M03, M10, ..., M33, stored column-major.
    __host__ __device__ constexpr cumat4f(const float& m00, const float& m01, const float& m02,
                                          const float& m03, const float& m10, const float& m11,
                                          const float& m12, const float& m13, const float& m20,
                                          const float& m21, const float& m22, const float& m23,
                                          const float& m30, const float& m31, const float& m32,
                                          const float& m33)
        : m{m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33} {}
    /// From an array: p[0] to p[15] to storage positions 0 to 15, so the array is read in
    /// column-major order (p[1] is M(1,0)), unlike the sixteen-value constructor. The pointer is
    /// not tested: it must point at sixteen readable floats. Explicit, so that a pointer never
    /// turns into a matrix operand by accident.
    __host__ __device__ explicit constexpr cumat4f(const float* p) : m{} {
        for (int k = 0; k < 16; ++k)
            m[k] = p[k];
    }

    /// The sixteen elements in storage (column-major) order.
    /// @{
    __host__ __device__ constexpr float* data() { return m; }
    __host__ __device__ constexpr const float* data() const { return m; }
    /// @}

    /// Storage position k for 0 <= k <= 15, else position 0.
    /// @{
    __host__ __device__ constexpr const float& operator[](const int& k) const {
        return detail::element_at<16>(m, slot(k));
    }
    __host__ __device__ constexpr float& operator[](const int& k) {
        return detail::element_at<16>(m, slot(k));
    }
    /// @}
    /// Element M(i, j) at position k = i + 4*j (computed without overflow), then as operator[]:
    /// a k outside 0..15 selects position 0.
    /// @{
    __host__ __device__ constexpr const float& operator()(const int& i, const int& j) const {
        return detail::element_at<16>(m, slot(i + 4LL * j));
    }
    __host__ __device__ constexpr float& operator()(const int& i, const int& j) {
        return detail::element_at<16>(m, slot(i + 4LL * j));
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
    __host__ __device__ constexpr cuvect4f operator*(const cuvect4f& v) const {
        return cuvect4f(detail::mat4_row_dot<false>(m, 0, v.x, v.y, v.z, v.w),
                        detail::mat4_row_dot<false>(m, 1, v.x, v.y, v.z, v.w),
                        detail::mat4_row_dot<false>(m, 2, v.x, v.y, v.z, v.w),
                        detail::mat4_row_dot<false>(m, 3, v.x, v.y, v.z, v.w));
    }
    /// Matrix product M * B; each element starts from its first product.
    __host__ __device__ constexpr cumat4f operator*(const cumat4f& b) const {
        cumat4f r;
        detail::mat4_mul<false>(m, b.m, r.m);
        return r;
    }

    /// In-place forms of +, - and scaling: whole results are formed before the receiver is
    /// written, so m += m and m *= m[5] see the old m throughout.
    /// @{
    __host__ __device__ constexpr cumat4f& operator+=(const cumat4f& b) {
        return *this = *this + b;
    }
    __host__ __device__ constexpr cumat4f& operator-=(const cumat4f& b) {
        return *this = *this - b;
    }
    __host__ __device__ constexpr cumat4f& operator*=(const float& s) { return *this = *this * s; }
    /// @}
    /// In-place division by s: one division for the reciprocal, then sixteen multiplications: can
    /// differ from operator/ in the last bit (5 /= 3 gives 1.6666667461395264, 5 / 3
    /// gives 1.6666666269302368).
    __host__ __device__ constexpr cumat4f& operator/=(const float& s) {
        const float r = 1.0f / s;
        return *this = *this * r;
    }
    /// In-place right product: the receiver becomes receiver * B (m *= m squares m).
    __host__ __device__ constexpr cumat4f& operator*=(const cumat4f& b) {
        return *this = *this * b;
    }

    /// Determinant: the full 24-term expansion in single precision, no pivoting, in the order of
    /// cumat4::det.
    __host__ __device__ constexpr float det() const { return detail::mat4_det(m); }

    /// The transpose.
    __host__ __device__ constexpr cumat4f transpose() const {
        cumat4f r;
        detail::mat4_transpose(m, r.m);
        return r;
    }

    /// Inverse: the adjugate times the single-precision reciprocal of the determinant. Unless |det|
    /// > 1e-7 (the double), every element is +inf: also for a NaN determinant and for invertible
    /// matrices with a small determinant (0.01 times the identity). The float nearest 1e-7 lies
    /// above the double 1e-7 and so passes. The test is made in float against the float just
    /// below 1e-7, which decides every float exactly as the comparison in double would, without
    /// double arithmetic on the device.
    __host__ __device__ constexpr cumat4f inverse() const {
        cumat4f r;
        const float d = det();
        if (!(d > detail::inverse4f_threshold || d < -detail::inverse4f_threshold)) {
            detail::elementwise_fill<float, 16>(finf, r.m);
            return r;
        }
        const float rd = 1.0f / d;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                r.m[i + 4 * j] = detail::mat4_cofactor(m, j, i) * rd;
        return r;
    }

  private:
    friend __host__ __device__ constexpr cumat4f operator-(const cumat4f& a);
    // Widened so that no index pair overflows on its way to the range test.
    __host__ __device__ static constexpr int slot(long long k) {
        return k >= 0 && k < 16 ? static_cast<int>(k) : 0;
    }

    float m[16];
};

/// Negation: every element negated, +0 becomes -0.
__host__ __device__ constexpr cumat4f operator-(const cumat4f& a) {
    cumat4f r;
    detail::elementwise_negate<float, 16>(a.m, r.m);
    return r;
}

// Host and device exchange these types as raw bytes.
static_assert(detail::packed_vector<cuvect4f, float, 4>(),
              "cuvect4f must be four packed floats, x, y, ... in that order");
static_assert(detail::packed_matrix<cumat4f, float, 16>(), "cumat4f must be sixteen packed floats");

} // namespace zuvovev
