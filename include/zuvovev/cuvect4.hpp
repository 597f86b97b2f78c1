/// @file
/// Double-precision 4-vectors and 4x4 matrices for host and device: cuvect4, cumat4, minverse.
///
/// This family passes every operand by value and has no compound assignments: each operator
/// returns a new value. Matrices are column-major, element (i, j) at position i + 4*j. The
/// matrix accessors trust their indices (an assertion checks them in debug builds), and the
/// inverse gives the zero matrix unless det^2 > 1e-30.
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

namespace zuvovev {

namespace detail {

__host__ __device__ inline double vec4_sqrt(double v) { return ::sqrt(v); }
__host__ __device__ inline float vec4_sqrt(float v) { return ::sqrtf(v); }

// ((a.x*b.x + a.y*b.y) + a.z*b.z) + a.w*b.w.
template <typename V>
__host__ __device__ inline auto vec4_dot(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// a divided by its length, four divisions; the zero vector when the length is 0 or NaN.
template <typename V>
__host__ __device__ inline V vec4_normalize(const V& a) {
    const auto n = vec4_sqrt(vec4_dot(a, a));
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
__host__ __device__ inline T mat4_row_dot(const T (&a)[16], int i, T v0, T v1, T v2, T v3) {
    T s = a[i] * v0;
    if constexpr (FromZero) s = T(0) + s;
    s += a[i + 4] * v1;
    s += a[i + 8] * v2;
    s += a[i + 12] * v3;
    return s;
}

// a * b, element by element through mat4_row_dot.
template <bool FromZero, typename T>
__host__ __device__ inline void mat4_mul(const T (&a)[16], const T (&b)[16], T (&out)[16]) {
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            out[i + 4 * j] =
                mat4_row_dot<FromZero>(a, i, b[4 * j], b[4 * j + 1], b[4 * j + 2], b[4 * j + 3]);
}

// One term of the Leibniz expansion: the factors of rows 0, 1, 2, 3 from columns c0, c1, c2,
// c3, multiplied in row order.
template <typename T>
__host__ __device__ inline T mat4_term(const T (&a)[16], int c0, int c1, int c2, int c3) {
    return a[4 * c0] * a[1 + 4 * c1] * a[2 + 4 * c2] * a[3 + 4 * c3];
}

// The determinant as the signed sum of all 24 terms, no pivoting, added one at a time in a
// fixed order: grouped by the column of the row-3 factor, 0 to 3. Both precisions use this one
// order, so their results differ only by the precision.
template <typename T>
__host__ __device__ inline T mat4_det(const T (&a)[16]) {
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
__host__ __device__ inline T mat4_cofactor(const T (&a)[16], int r, int c) {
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
__host__ __device__ inline void mat4_transpose(const T (&a)[16], T (&out)[16]) {
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            out[j + 4 * i] = a[i + 4 * j];
}

} // namespace detail

/// Four doubles x, y, z, w and nothing else, so arrays of them are packed runs of doubles that
/// travel between host and device as raw bytes. Operands are passed by value; the operators are
/// non-const members that return new vectors.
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
    __host__ __device__ const double& operator[](int i) const {
        return i == 1 ? y : i == 2 ? z : i == 3 ? w : x;
    }
    __host__ __device__ double& operator[](int i) {
        return const_cast<double&>(static_cast<const cuvect4&>(*this)[i]);
    }
    /// @}

    /// Component-wise sum.
    __host__ __device__ cuvect4 operator+(cuvect4 b) {
        return cuvect4(x + b.x, y + b.y, z + b.z, w + b.w);
    }
    /// Component-wise difference.
    __host__ __device__ cuvect4 operator-(cuvect4 b) {
        return cuvect4(x - b.x, y - b.y, z - b.z, w - b.w);
    }
    /// Every component times s.
    __host__ __device__ cuvect4 operator*(double s) { return cuvect4(x * s, y * s, z * s, w * s); }
    /// Every component divided by s: four divisions, not a multiplication by the reciprocal.
    __host__ __device__ cuvect4 operator/(double s) { return cuvect4(x / s, y / s, z / s, w / s); }
};

/// Dot product ((a.x*b.x + a.y*b.y) + a.z*b.z) + a.w*b.w.
__host__ __device__ inline double cuvect4_dot(cuvect4 a, cuvect4 b) {
    return detail::vec4_dot(a, b);
}
/// Length: the correctly rounded square root of cuvect4_dot(a, a); no scaling, so it overflows
/// and underflows early (a component beyond about 1.3e154 gives +inf).
__host__ __device__ inline double cuvect4_norm(cuvect4 a) {
    return detail::vec4_sqrt(detail::vec4_dot(a, a));
}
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
__host__ __device__ inline cuvect4 operator-(cuvect4 a) { return cuvect4(-a.x, -a.y, -a.z, -a.w); }

/// Sixteen doubles in column-major order and nothing else. There is no constructor from
/// elements and no array access: a matrix is filled through its accessors, which make no range
/// test (the caller keeps k in 0..15 and i, j in 0..3; debug builds assert it). Operands are
/// passed by value; the operators and det, transpose and inverse are non-const members that
/// return new values.
class cumat4 {
  public:
    /// The zero matrix.
    __host__ __device__ constexpr cumat4() : m{} {}

    /// Storage position k, 0 to 15: m[1] is M(1,0), m[4] is M(0,1). Not range-tested.
    __host__ __device__ double& operator[](int k) {
        assert(k >= 0 && k < 16);
        return m[k];
    }
    /// Element M(i, j), storage position i + 4*j, for i and j in 0..3. Not range-tested.
    __host__ __device__ double& operator()(int i, int j) {
        assert(i >= 0 && i < 4 && j >= 0 && j < 4);
        return m[i + 4 * j];
    }
    /// The same as operator()(i, j).
    __host__ __device__ double& at(int i, int j) { return (*this)(i, j); }

    /// Element-wise sum.
    __host__ __device__ cumat4 operator+(cumat4 b) {
        for (int k = 0; k < 16; ++k)
            b.m[k] = m[k] + b.m[k];
        return b;
    }
    /// Element-wise difference.
    __host__ __device__ cumat4 operator-(cumat4 b) {
        for (int k = 0; k < 16; ++k)
            b.m[k] = m[k] - b.m[k];
        return b;
    }
    /// Every element times s.
    __host__ __device__ cumat4 operator*(double s) {
        cumat4 r;
        for (int k = 0; k < 16; ++k)
            r.m[k] = m[k] * s;
        return r;
    }
    /// Every element divided by s: sixteen divisions, not a multiplication by the reciprocal.
    __host__ __device__ cumat4 operator/(double s) {
        cumat4 r;
        for (int k = 0; k < 16; ++k)
            r.m[k] = m[k] / s;
        return r;
    }

    /// Matrix-vector product M * v; each component starts from +0 and adds its four products in
    /// column order.
    __host__ __device__ cuvect4 operator*(cuvect4 v) {
        return cuvect4(detail::mat4_row_dot<true>(m, 0, v.x, v.y, v.z, v.w),
                       detail::mat4_row_dot<true>(m, 1, v.x, v.y, v.z, v.w),
                       detail::mat4_row_dot<true>(m, 2, v.x, v.y, v.z, v.w),
                       detail::mat4_row_dot<true>(m, 3, v.x, v.y, v.z, v.w));
    }
    /// Matrix product M * B; each element starts from +0 and adds its four products in order.
    __host__ __device__ cumat4 operator*(cumat4 b) {
        cumat4 r;
        detail::mat4_mul<true>(m, b.m, r.m);
        return r;
    }

    /// Determinant: the full 24-term expansion, no pivoting, added in one fixed order (shared
    /// with cumat4f).
    __host__ __device__ double det() { return detail::mat4_det(m); }

    /// The transpose.
    __host__ __device__ cumat4 transpose() {
        cumat4 r;
        detail::mat4_transpose(m, r.m);
        return r;
    }

    /// Inverse: the adjugate divided by the determinant, one division per element. Unless det^2 >
    /// 1e-30 the result is the zero matrix: for a NaN determinant, and also for invertible matrices
    /// with |det| up to about 1e-15 (1e-4 times the identity, say).
    __host__ __device__ cumat4 inverse() {
        cumat4 r;
        const double d = det();
        if (!(d * d > 1e-30)) return r;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                r.m[i + 4 * j] = detail::mat4_cofactor(m, j, i) / d;
        return r;
    }

  private:
    double m[16];
};

/// The inverse of a, or the zero matrix unless det(a)^2 > 1e-30 (see cumat4::inverse).
__host__ __device__ inline cumat4 minverse(cumat4 a) { return a.inverse(); }

/// Negation: every element negated, +0 becomes -0.
__host__ __device__ inline cumat4 operator-(cumat4 a) {
    for (int k = 0; k < 16; ++k)
        a[k] = -a[k];
    return a;
}

// Host and device exchange these types as raw bytes.
static_assert(sizeof(cuvect4) == 4 * sizeof(double) && std::is_standard_layout<cuvect4>::value &&
                  std::is_trivially_copyable<cuvect4>::value,
              "cuvect4 must be four packed doubles");
static_assert(offsetof(cuvect4, x) == 0 && offsetof(cuvect4, y) == sizeof(double) &&
                  offsetof(cuvect4, z) == 2 * sizeof(double) &&
                  offsetof(cuvect4, w) == 3 * sizeof(double),
              "cuvect4 components must be x, y, z, w in that order");
static_assert(sizeof(cumat4) == 16 * sizeof(double) && std::is_standard_layout<cumat4>::value &&
                  std::is_trivially_copyable<cumat4>::value,
              "cumat4 must be sixteen packed doubles");

} // namespace zuvovev
