/// @file
/// Double-precision 2-vectors and 2x2 matrices for host and device: cuvect2, cumat2, and the
/// functions on bare arrays of four doubles (mat2_*).
///
/// This family passes every operand by value and has no compound assignments: each operator
/// returns a new value. Matrices are column-major, element (i, j) at position i + 2*j; the
/// matrix accessors trust their indices (an assertion checks them in debug builds). A singular
/// matrix (determinant exactly 0) inverts to all +inf.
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

namespace zuvovev {

namespace detail {

__host__ __device__ inline double vec2_sqrt(double v) { return ::sqrt(v); }
__host__ __device__ inline float vec2_sqrt(float v) { return ::sqrtf(v); }
__host__ __device__ inline double vec2_cos(double v) { return ::cos(v); }
__host__ __device__ inline float vec2_cos(float v) { return ::cosf(v); }
__host__ __device__ inline double vec2_sin(double v) { return ::sin(v); }
__host__ __device__ inline float vec2_sin(float v) { return ::sinf(v); }

// a.x*b.x + a.y*b.y.
template <typename V>
__host__ __device__ inline auto vec2_dot(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y;
}

// a.x*b.y - a.y*b.x: positive when b lies counter-clockwise of a.
template <typename V>
__host__ __device__ inline auto vec2_cross(const V& a, const V& b) {
    return a.x * b.y - a.y * b.x;
}

// The correctly rounded square root of a.x*a.x + a.y*a.y; no scaling, so it overflows and
// underflows early.
template <typename V>
__host__ __device__ inline auto vec2_norm(const V& a) {
    return vec2_sqrt(a.x * a.x + a.y * a.y);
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
__host__ __device__ inline T m2_sum(T p, T q) {
    if constexpr (FromZero)
        return (T(0) + p) + q;
    else
        return p + q;
}

// Column-major a times the column (x, y).
template <bool FromZero, typename V, typename T>
__host__ __device__ inline V m2_apply(const T (&a)[4], T x, T y) {
    return V(m2_sum<FromZero>(a[0] * x, a[2] * y), m2_sum<FromZero>(a[1] * x, a[3] * y));
}

// Column-major out = a * b; out is neither a nor b.
template <bool FromZero, typename T>
__host__ __device__ inline void m2_mul(const T (&a)[4], const T (&b)[4], T (&out)[4]) {
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            out[i + 2 * j] = m2_sum<FromZero>(a[i] * b[2 * j], a[i + 2] * b[1 + 2 * j]);
}

template <typename T>
__host__ __device__ inline void m2_transpose(const T (&a)[4], T (&out)[4]) {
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
__host__ __device__ inline void m2_inverse(const T (&a)[4], T d, T infinity, T (&out)[4]) {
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
    const T c = vec2_cos(angle);
    const T s = vec2_sin(angle);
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

/// Two doubles x, y and nothing else, so arrays of them are packed runs of doubles that travel
/// between host and device as raw bytes. Operands are passed by value; the operators are
/// non-const members that return new vectors.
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
    __host__ __device__ const double& operator[](int i) const { return i == 1 ? y : x; }
    __host__ __device__ double& operator[](int i) { return i == 1 ? y : x; }
    /// @}

    /// Component-wise sum.
    __host__ __device__ cuvect2 operator+(cuvect2 b) { return cuvect2(x + b.x, y + b.y); }
    /// Component-wise difference.
    __host__ __device__ cuvect2 operator-(cuvect2 b) { return cuvect2(x - b.x, y - b.y); }
    /// Every component times s.
    __host__ __device__ cuvect2 operator*(double s) { return cuvect2(x * s, y * s); }
    /// Every component divided by s: two divisions, not a multiplication by the reciprocal.
    __host__ __device__ cuvect2 operator/(double s) { return cuvect2(x / s, y / s); }
};

/// Dot product a.x*b.x + a.y*b.y.
__host__ __device__ inline double cuvect2_dot(cuvect2 a, cuvect2 b) {
    return detail::vec2_dot(a, b);
}
/// Cross product a.x*b.y - a.y*b.x, the z component of the 3-D cross product: positive when b
/// lies counter-clockwise of a.
__host__ __device__ inline double cuvect2_cross(cuvect2 a, cuvect2 b) {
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
__host__ __device__ inline cuvect2 operator-(cuvect2 a) { return cuvect2(-a.x, -a.y); }

/// Four doubles in column-major order and nothing else. There is no constructor from elements
/// and no array access: a matrix is filled through its accessors, which make no range test (the
/// caller keeps k in 0..3 and i, j in 0..1; debug builds assert it). Operands are passed by
/// value; the operators and det, transpose and inverse are non-const members that return new
/// values.
class cumat2 {
  public:
    /// The zero matrix.
    __host__ __device__ constexpr cumat2() : m{} {}

    /// Storage position k, 0 to 3: m[1] is M(1,0), m[2] is M(0,1). Not range-tested.
    __host__ __device__ double& operator[](int k) {
        assert(k >= 0 && k < 4);
        return m[k];
    }
    /// Element M(i, j), storage position i + 2*j, for i and j in 0..1. Not range-tested.
    __host__ __device__ double& operator()(int i, int j) {
        assert(i >= 0 && i < 2 && j >= 0 && j < 2);
        return m[i + 2 * j];
    }
    /// The same as operator()(i, j).
    __host__ __device__ double& at(int i, int j) { return (*this)(i, j); }

    /// Element-wise sum.
    __host__ __device__ cumat2 operator+(cumat2 b) {
        for (int k = 0; k < 4; ++k)
            b.m[k] = m[k] + b.m[k];
        return b;
    }
    /// Element-wise difference.
    __host__ __device__ cumat2 operator-(cumat2 b) {
        for (int k = 0; k < 4; ++k)
            b.m[k] = m[k] - b.m[k];
        return b;
    }
    /// Every element times s.
    __host__ __device__ cumat2 operator*(double s) {
        cumat2 r;
        for (int k = 0; k < 4; ++k)
            r.m[k] = m[k] * s;
        return r;
    }
    /// Every element divided by s: four divisions, not a multiplication by the reciprocal.
    __host__ __device__ cumat2 operator/(double s) {
        cumat2 r;
        for (int k = 0; k < 4; ++k)
            r.m[k] = m[k] / s;
        return r;
    }

    /// Matrix-vector product M * v; each component starts from +0 and adds M(i,0)*v.x, then
    /// M(i,1)*v.y.
    __host__ __device__ cuvect2 operator*(cuvect2 v) {
        return detail::m2_apply<true, cuvect2>(m, v.x, v.y);
    }
    /// Matrix product M * B; each element starts from +0 and adds its two products in order.
    __host__ __device__ cumat2 operator*(cumat2 b) {
        cumat2 r;
        detail::m2_mul<true>(m, b.m, r.m);
        return r;
    }

    /// Determinant (0 + M00*M11) - M10*M01.
    __host__ __device__ double det() { return (0.0 + m[0] * m[3]) - m[1] * m[2]; }

    /// The transpose.
    __host__ __device__ cumat2 transpose() {
        cumat2 r;
        detail::m2_transpose(m, r.m);
        return r;
    }

    /// Inverse: the adjugate divided by the determinant, or all +inf when the determinant is
    /// exactly 0. No tolerance: a nearly singular matrix gives large elements.
    __host__ __device__ cumat2 inverse() {
        cumat2 r;
        detail::m2_inverse(m, det(), inf, r.m);
        return r;
    }

  private:
    double m[4];
};

/// Every element negated: +0 becomes -0.
__host__ __device__ inline cumat2 operator-(cumat2 a) {
    for (int k = 0; k < 4; ++k)
        a[k] = -a[k];
    return a;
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
__host__ __device__ inline void mat2_mult(double* a, double* b, double* c) {
    detail::m2_rows_mul(a, b, c);
}
/// Product m * v with m read row by row: (m[0]*v.x + m[1]*v.y, m[2]*v.x + m[3]*v.y).
__host__ __device__ inline cuvect2 mat2_mult(double* m, cuvect2 v) {
    return detail::m2_rows_apply<cuvect2>(m, v.x, v.y);
}

/// Does nothing; kept as an entry of the library's self-tests (host only).
void test_cuvect2_1();

// Host and device exchange these types as raw bytes.
static_assert(sizeof(cuvect2) == 2 * sizeof(double) && std::is_standard_layout<cuvect2>::value &&
                  std::is_trivially_copyable<cuvect2>::value,
              "cuvect2 must be two packed doubles");
static_assert(offsetof(cuvect2, x) == 0 && offsetof(cuvect2, y) == sizeof(double),
              "cuvect2 components must be x, y in that order");
static_assert(sizeof(cumat2) == 4 * sizeof(double) && std::is_standard_layout<cumat2>::value &&
                  std::is_trivially_copyable<cumat2>::value,
              "cumat2 must be four packed doubles");

} // namespace zuvovev
