/// @file
/// Double-precision 2-vectors and 2x2 matrices for host and device: cuvect2, cumat2, and the
/// functions on bare arrays of four doubles (mat2_*).
///
/// This family passes every operand by value and has no compound assignments: each operator
/// returns a new value. Every member that does not change its object is const, and the short
/// names (dot, norm, det, inverse, ...) and the scalar on the left (2.0 * v) serve it too. Matrices
/// are column-major, element (i, j) at position i + 2*j; the matrix accessors trust their indices
/// (an assertion checks them in debug builds). A singular matrix (determinant exactly 0) inverts to
/// all +inf.
///
/// The bare-array products mat2_mult read their arrays row by row, the transpose of the cumat2
/// order: the array that mat2_rot_from_angle writes for an angle t turns a vector by -t under
/// mat2_mult, while a cumat2 holding the same four values turns it by +t.
///
/// The algorithms on the four-element storage are shared with the single-precision family
/// (cuvect2f.hpp) through the templates of namespace detail; where the two families differ (the
/// start of a sum of products, the determinant's factor order) the difference is at the call.
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "zuvovev/vorculib3.hpp"
#include "zuvovev/detail/vect2.hpp"

namespace zuvovev {

/// Two doubles x, y and nothing else, so arrays of them are packed runs of doubles that travel
/// between host and device as raw bytes. Operands are passed by value; the operators are const
/// members that return new vectors.
struct cuvect2 {
    /// The components.
    /// @{
    double x, y;
    /// @}

    /// The zero vector.
    __host__ __device__ constexpr cuvect2() : x(0), y(0) {}
    /// The vector (x_, y_).
    __host__ __device__ constexpr cuvect2(double x_, double y_) : x(x_), y(y_) {}

    /// Component i: index 1 selects y; any other index, 0 included, selects x, for reading and
    /// writing alike.
    /// @{
    __host__ __device__ constexpr const double& operator[](int i) const { return i == 1 ? y : x; }
    __host__ __device__ constexpr double& operator[](int i) { return i == 1 ? y : x; }
    /// @}

    /// From CUDA's built-in double2, bit for bit. Explicit, as double2 has none of this type's
    /// operations.
    template <typename V, detail::if_builtin_vector<V, double, 2> = 0>
    __host__ __device__ explicit constexpr cuvect2(const V& v) : x(v.x), y(v.y) {}
    /// To CUDA's built-in double2, bit for bit: static_cast<double2>(v).
    template <typename V, detail::if_builtin_vector<V, double, 2> = 0>
    __host__ __device__ explicit constexpr operator V() const {
        return detail::make_builtin<V>(x, y);
    }

    /// Component-wise sum.
    __host__ __device__ constexpr cuvect2 operator+(cuvect2 b) const {
        return cuvect2(x + b.x, y + b.y);
    }
    /// Component-wise difference.
    __host__ __device__ constexpr cuvect2 operator-(cuvect2 b) const {
        return cuvect2(x - b.x, y - b.y);
    }
    /// Every component times s.
    __host__ __device__ constexpr cuvect2 operator*(double s) const {
        return cuvect2(x * s, y * s);
    }
    /// Every component divided by s: two divisions, not a multiplication by the reciprocal.
    __host__ __device__ constexpr cuvect2 operator/(double s) const {
        return cuvect2(x / s, y / s);
    }
    /// Scalar on the left: s * v is v * s, bit for bit.
    friend __host__ __device__ constexpr cuvect2 operator*(double s, cuvect2 v) { return v * s; }

    /// Floating-point equality of both components: -0 equals +0, a NaN component equals nothing.
    __host__ __device__ constexpr bool operator==(cuvect2 b) const { return x == b.x && y == b.y; }
    /// The negation of operator==.
    __host__ __device__ constexpr bool operator!=(cuvect2 b) const { return !(*this == b); }
};

/// Dot product a.x*b.x + a.y*b.y.
__host__ __device__ constexpr double cuvect2_dot(cuvect2 a, cuvect2 b) {
    return detail::vec2_dot(a, b);
}
/// Cross product a.x*b.y - a.y*b.x, the z component of the 3-D cross product: positive when b
/// lies counter-clockwise of a.
__host__ __device__ constexpr double cuvect2_cross(cuvect2 a, cuvect2 b) {
    return detail::vec2_cross(a, b);
}
/// Length: the correctly rounded square root of a.x*a.x + a.y*a.y. No scaling, so it overflows
/// and underflows early: a component beyond about 1.3e154 gives +inf.
__host__ __device__ inline double cuvect2_norm(cuvect2 a) { return detail::vec2_norm(a); }
/// Unit vector a / |a| (two divisions); (0, 0) when |a| is 0 or NaN.
__host__ __device__ inline cuvect2 cuvect2_normalize(cuvect2 a) {
    return detail::vec2_normalize(a);
}
/// The projection of a onto the direction of b; (0, 0) when b normalises to zero (length 0,
/// NaN or overflowing).
__host__ __device__ inline cuvect2 cuvect2_proj(cuvect2 a, cuvect2 b) {
    return detail::vec2_proj(a, b);
}
/// Both components negated: +0 becomes -0.
__host__ __device__ constexpr cuvect2 operator-(cuvect2 a) { return cuvect2(-a.x, -a.y); }

/// Four doubles in column-major order and nothing else. The accessors make no range test (the
/// caller keeps k in 0..3 and i, j in 0..1; debug builds assert it). Operands are passed by
/// value; the operators and det, transpose and inverse are const members that return new
/// values.
class cumat2 : public basic_matrix_ops<cumat2, double, 4, true> {
  public:
    /// The zero matrix.
    __host__ __device__ constexpr cumat2() : m{} {}
    /// From the elements in row order M00, M01, M10, M11, stored column-major (the second
    /// argument goes to position 2), so constant tables can be written at compile time.
    __host__ __device__ constexpr cumat2(double m00, double m01, double m10, double m11)
        : m{m00, m10, m01, m11} {}

    /// Storage position k, 0 to 3: m[1] is M(1,0), m[2] is M(0,1). Not range-tested.
    /// @{
    __host__ __device__ constexpr double& operator[](int k) {
        assert(k >= 0 && k < 4);
        return m[k];
    }
    __host__ __device__ constexpr const double& operator[](int k) const {
        assert(k >= 0 && k < 4);
        return m[k];
    }
    /// @}
    /// Element M(i, j), storage position i + 2*j, for i and j in 0..1. Not range-tested.
    /// @{
    __host__ __device__ constexpr double& operator()(int i, int j) {
        assert(i >= 0 && i < 2 && j >= 0 && j < 2);
        return m[i + 2 * j];
    }
    __host__ __device__ constexpr const double& operator()(int i, int j) const {
        assert(i >= 0 && i < 2 && j >= 0 && j < 2);
        return m[i + 2 * j];
    }
    /// @}
    /// The same as operator()(i, j).
    /// @{
    __host__ __device__ constexpr double& at(int i, int j) { return (*this)(i, j); }
    __host__ __device__ constexpr const double& at(int i, int j) const { return (*this)(i, j); }
    /// @}
    /// The four elements in storage (column-major) order, for the mat2_* functions.
    /// @{
    __host__ __device__ constexpr double* data() { return m; }
    __host__ __device__ constexpr const double* data() const { return m; }
    /// @}

    using basic_matrix_ops::operator*;

    /// Matrix-vector product M * v; each component starts from +0 and adds M(i,0)*v.x, then
    /// M(i,1)*v.y.
    __host__ __device__ constexpr cuvect2 operator*(cuvect2 v) const {
        return detail::m2_apply<true, cuvect2>(m, v.x, v.y);
    }
    /// Matrix product M * B; each element starts from +0 and adds its two products in order.
    __host__ __device__ constexpr cumat2 operator*(cumat2 b) const {
        cumat2 r;
        detail::m2_mul<true>(m, b.m, r.m);
        return r;
    }

    /// Determinant (0 + M00*M11) - M10*M01.
    __host__ __device__ constexpr double det() const { return (0.0 + m[0] * m[3]) - m[1] * m[2]; }

    /// The transpose.
    __host__ __device__ constexpr cumat2 transpose() const {
        cumat2 r;
        detail::m2_transpose(m, r.m);
        return r;
    }

    /// Inverse: the adjugate divided by the determinant, or all +inf when the determinant is
    /// exactly 0. No tolerance: a nearly singular matrix gives large elements.
    __host__ __device__ inline cumat2 inverse() const {
        cumat2 r;
        detail::m2_inverse(m, det(), inf, r.m);
        return r;
    }

  private:
    friend __host__ __device__ constexpr cumat2 operator-(cumat2 a);
    double m[4];
};

/// Every element negated: +0 becomes -0.
__host__ __device__ constexpr cumat2 operator-(cumat2 a) {
    cumat2 r;
    detail::elementwise_negate<double, 4>(a.m, r.m);
    return r;
}

// The bare-array functions take four consecutive doubles m[0] to m[3].

/// Copies four doubles, dst[k] = src[k] for k = 0 to 3 in increasing order; no test of the
/// pointers.
__host__ __device__ inline void mat2_copy(double* dst, const double* src) {
    detail::m2_copy(dst, src);
}
/// Transposes in place: exchanges m[1] and m[2].
__host__ __device__ inline void mat2_transpose(double* m) {
    const double t = m[1];
    m[1] = m[2];
    m[2] = t;
}
/// Replaces m by its inverse with D = m[0]*m[3] - m[2]*m[1] and no test of D: a singular array
/// gets +-inf or NaN (0/0). The same under either reading of the array.
__host__ __device__ inline void mat2_inverse(double* m) { detail::m2_array_inverse(m); }
/// Rotation by the angle t in radians: writes (cos t, sin t, -sin t, cos t), counter-clockwise
/// in the column-major reading of cumat2, clockwise under mat2_mult.
__host__ __device__ inline void mat2_rot_from_angle(double angle, double* m) {
    detail::m2_rotation(angle, m);
}
/// Product c = a * b with the arrays read row by row (b * a in the cumat2 order). c may be a or b;
/// any null pointer leaves everything unchanged.
__host__ __device__ inline void mat2_mult(const double* a, const double* b, double* c) {
    detail::m2_rows_mul(a, b, c);
}
/// Product m * v with m read row by row: (m[0]*v.x + m[1]*v.y, m[2]*v.x + m[3]*v.y).
__host__ __device__ inline cuvect2 mat2_mult(const double* m, cuvect2 v) {
    return detail::m2_rows_apply<cuvect2>(m, v.x, v.y);
}

/// Does nothing; kept as an entry of the library's self-tests (host only).
void test_cuvect2_1();

// Host and device exchange these types as raw bytes.
static_assert(detail::packed_vector<cuvect2, double, 2>(),
              "cuvect2 must be two packed doubles, x, y, ... in that order");
static_assert(detail::packed_matrix<cumat2, double, 4>(), "cumat2 must be four packed doubles");

} // namespace zuvovev
