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
/// The algorithms on the 16-element storage are shared with the single-precision family
/// (cuvect4f.hpp) through the templates of namespace detail, which keep one order of operations
/// for both; where the two families differ (the start of a product sum, the inverse) the
/// difference is spelled out at the call.
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "zuvovev/vorculib3.hpp"
#include "zuvovev/detail/vect4.hpp"

namespace zuvovev {

/// Four doubles x, y, z, w and nothing else, so arrays of them are packed runs of doubles that
/// travel between host and device as raw bytes. Operands are passed by value; the operators are
/// const members that return new vectors.
struct cuvect4 {
    /// The components.
    /// @{
    double x, y, z, w;
    /// @}

    /// The zero vector.
    __host__ __device__ constexpr cuvect4() : x(0), y(0), z(0), w(0) {}
    /// The vector (x_, y_, z_, w_).
    __host__ __device__ constexpr cuvect4(double x_, double y_, double z_, double w_)
        : x(x_), y(y_), z(z_), w(w_) {}

    /// Component i: 0 to 3 select x, y, z, w; any other index selects x, for reading and writing
    /// alike.
    /// @{
    __host__ __device__ constexpr const double& operator[](int i) const {
        return i == 1 ? y : i == 2 ? z : i == 3 ? w : x;
    }
    __host__ __device__ constexpr double& operator[](int i) {
        return i == 1 ? y : i == 2 ? z : i == 3 ? w : x;
    }
    /// @}

    /// From CUDA's built-in four-double vector (double4, and double4_16a or double4_32a where
    /// the toolkit has them), bit for bit. Explicit, as those types have none of this type's
    /// operations.
    template <typename V, detail::if_builtin_vector<V, double, 4> = 0>
    __host__ __device__ explicit constexpr cuvect4(const V& v) : x(v.x), y(v.y), z(v.z), w(v.w) {}
    /// To CUDA's built-in four-double vector, bit for bit: static_cast<double4>(v).
    template <typename V, detail::if_builtin_vector<V, double, 4> = 0>
    __host__ __device__ explicit constexpr operator V() const {
        return detail::make_builtin<V>(x, y, z, w);
    }

    /// Component-wise sum.
    __host__ __device__ constexpr cuvect4 operator+(cuvect4 b) const {
        return cuvect4(x + b.x, y + b.y, z + b.z, w + b.w);
    }
    /// Component-wise difference.
    __host__ __device__ constexpr cuvect4 operator-(cuvect4 b) const {
        return cuvect4(x - b.x, y - b.y, z - b.z, w - b.w);
    }
    /// Every component times s.
    __host__ __device__ constexpr cuvect4 operator*(double s) const {
        return cuvect4(x * s, y * s, z * s, w * s);
    }
    /// Every component divided by s: four divisions, not a multiplication by the reciprocal.
    __host__ __device__ constexpr cuvect4 operator/(double s) const {
        return cuvect4(x / s, y / s, z / s, w / s);
    }
    /// Scalar on the left: s * v is v * s, bit for bit.
    friend __host__ __device__ constexpr cuvect4 operator*(double s, cuvect4 v) { return v * s; }

    /// Floating-point equality of every component: -0 equals +0, a NaN component equals nothing.
    __host__ __device__ constexpr bool operator==(cuvect4 b) const {
        return x == b.x && y == b.y && z == b.z && w == b.w;
    }
    /// The negation of operator==.
    __host__ __device__ constexpr bool operator!=(cuvect4 b) const { return !(*this == b); }
};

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
/// Negation: every component negated, +0 becomes -0.
__host__ __device__ constexpr cuvect4 operator-(cuvect4 a) {
    return cuvect4(-a.x, -a.y, -a.z, -a.w);
}

/// Sixteen doubles in column-major order and nothing else. The accessors make no range test (the
/// caller keeps k in 0..15 and i, j in 0..3; debug builds assert it). Operands are passed by
/// value; the operators and det, transpose and inverse are const members that return new
/// values.
class cumat4 : public basic_matrix_ops<cumat4, double, 16, true> {
  public:
    /// The zero matrix.
    __host__ __device__ constexpr cumat4() : m{} {}
    /// From the elements in row order, M00, M01, M02, M03, M10, ..., M33, stored column-major,
    /// so constant tables can be written at compile time.
    __host__ __device__ constexpr cumat4(double m00, double m01, double m02, double m03, double m10,
                                         double m11, double m12, double m13, double m20, double m21,
                                         double m22, double m23, double m30, double m31, double m32,
                                         double m33)
        : m{m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33} {}

    /// Storage position k, 0 to 15: m[1] is M(1,0), m[4] is M(0,1). Not range-tested.
    /// @{
    __host__ __device__ constexpr double& operator[](int k) {
        assert(k >= 0 && k < 16);
        return m[k];
    }
    __host__ __device__ constexpr const double& operator[](int k) const {
        assert(k >= 0 && k < 16);
        return m[k];
    }
    /// @}
    /// Element M(i, j), storage position i + 4*j, for i and j in 0..3. Not range-tested.
    /// @{
    __host__ __device__ constexpr double& operator()(int i, int j) {
        assert(i >= 0 && i < 4 && j >= 0 && j < 4);
        return m[i + 4 * j];
    }
    __host__ __device__ constexpr const double& operator()(int i, int j) const {
        assert(i >= 0 && i < 4 && j >= 0 && j < 4);
        return m[i + 4 * j];
    }
    /// @}
    /// The same as operator()(i, j).
    /// @{
    __host__ __device__ constexpr double& at(int i, int j) { return (*this)(i, j); }
    __host__ __device__ constexpr const double& at(int i, int j) const { return (*this)(i, j); }
    /// @}
    /// The sixteen elements in storage (column-major) order.
    /// @{
    __host__ __device__ constexpr double* data() { return m; }
    __host__ __device__ constexpr const double* data() const { return m; }
    /// @}

    using basic_matrix_ops::operator*;

    /// Matrix-vector product M * v; each component starts from +0 and adds its four products in
    /// column order.
    __host__ __device__ constexpr cuvect4 operator*(cuvect4 v) const {
        return cuvect4(detail::mat4_row_dot<true>(m, 0, v.x, v.y, v.z, v.w),
                       detail::mat4_row_dot<true>(m, 1, v.x, v.y, v.z, v.w),
                       detail::mat4_row_dot<true>(m, 2, v.x, v.y, v.z, v.w),
                       detail::mat4_row_dot<true>(m, 3, v.x, v.y, v.z, v.w));
    }
    /// Matrix product M * B; each element starts from +0 and adds its four products in order.
    __host__ __device__ constexpr cumat4 operator*(cumat4 b) const {
        cumat4 r;
        detail::mat4_mul<true>(m, b.m, r.m);
        return r;
    }

    /// Determinant: the full 24-term expansion, no pivoting, added in one fixed order (shared
    /// with cumat4f).
    __host__ __device__ constexpr double det() const { return detail::mat4_det(m); }

    /// The transpose.
    __host__ __device__ constexpr cumat4 transpose() const {
        cumat4 r;
        detail::mat4_transpose(m, r.m);
        return r;
    }

    /// Inverse: the adjugate divided by the determinant, one division per element. Unless det^2 >
    /// 1e-30 the result is the zero matrix: for a NaN determinant, and also for invertible matrices
    /// with |det| up to about 1e-15 (1e-4 times the identity, say).
    __host__ __device__ constexpr cumat4 inverse() const {
        cumat4 r;
        const double d = det();
        if (!(d * d > 1e-30)) return r;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                r.m[i + 4 * j] = detail::mat4_cofactor(m, j, i) / d;
        return r;
    }

  private:
    friend __host__ __device__ constexpr cumat4 operator-(cumat4 a);
    double m[16];
};

/// The inverse of a, or the zero matrix unless det(a)^2 > 1e-30 (see cumat4::inverse).
__host__ __device__ constexpr cumat4 minverse(cumat4 a) { return a.inverse(); }

/// Negation: every element negated, +0 becomes -0.
__host__ __device__ constexpr cumat4 operator-(cumat4 a) {
    cumat4 r;
    detail::elementwise_negate<double, 16>(a.m, r.m);
    return r;
}

// Host and device exchange these types as raw bytes.
static_assert(detail::packed_vector<cuvect4, double, 4>(),
              "cuvect4 must be four packed doubles, x, y, ... in that order");
static_assert(detail::packed_matrix<cumat4, double, 16>(), "cumat4 must be sixteen packed doubles");

} // namespace zuvovev
