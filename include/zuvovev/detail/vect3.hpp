// The 3-vector and 3x3 matrix templates of both precisions, basic_cuvect3<T> and basic_cumat3<T>,
// and the algorithms they share. Included by cuvect3.hpp and cuvect3f.hpp, which name the
// instances; the index rules, argument passing and orders of operations are written once here.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "zuvovev/constants.hpp"
#include "zuvovev/detail/builtin_vector.hpp"
#include "zuvovev/detail/elementwise.hpp"
#include "zuvovev/detail/layout.hpp"
#include "zuvovev/detail/scalar.hpp"

namespace zuvovev {

template <typename T>
struct basic_cuvect3;
template <typename T>
class basic_cumat3;

namespace detail {

__host__ __device__ constexpr void mat3_swap(double& a, double& b) {
    const double t = a;
    a = b;
    b = t;
}

// The element divisions of a matrix: one division per element in double.
template <typename T>
struct mat3_divider;
template <>
struct mat3_divider<double> {
    double d;
    __host__ __device__ constexpr explicit mat3_divider(double d_) : d(d_) {}
    __host__ __device__ constexpr double operator()(double v) const { return v / d; }
};
// In float the reciprocal is formed once and every element multiplied by it, so 5 / 3 gives
// 5 * (1 / 3) = 1.66666675f, not the nearest float 1.66666663f.
template <>
struct mat3_divider<float> {
    float r;
    __host__ __device__ constexpr explicit mat3_divider(float d) : r(1.0f / d) {}
    __host__ __device__ constexpr float operator()(float v) const { return v * r; }
};

// Row i of the column-major a times the column (v0, v1, v2), added from left to right. FromZero
// starts the sum at +0 (the bare-array functions), so a row whose products are all -0 gives +0
// there and -0 in the members.
template <bool FromZero, typename T>
__host__ __device__ constexpr T mat3_row_dot(const T* a, int i, T v0, T v1, T v2) {
    if constexpr (FromZero)
        return T(0) + a[i] * v0 + a[i + 3] * v1 + a[i + 6] * v2;
    else
        return a[i] * v0 + a[i + 3] * v1 + a[i + 6] * v2;
}

// out = a * b; out must not be a or b.
template <bool FromZero, typename T>
__host__ __device__ constexpr void mat3_mul(const T* a, const T* b, T* out) {
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            out[i + 3 * j] = mat3_row_dot<FromZero>(a, i, b[3 * j], b[3 * j + 1], b[3 * j + 2]);
}

// The adjugate of a (its cofactors at the transposed positions), each entry passed through q:
// with q dividing by the determinant this is the inverse. out must not be a. The comments name
// the result element and the elements of a, M12 being M(1, 2) at position 7.
template <typename T, typename Q>
__host__ __device__ constexpr void mat3_adjugate(const T* a, const Q& q, T* out) {
    out[0] = q(a[4] * a[8] - a[7] * a[5]);    // (0,0): M11 M22 - M12 M21
    out[1] = q(-(a[1] * a[8] - a[7] * a[2])); // (1,0): -(M10 M22 - M12 M20)
    out[2] = q(a[1] * a[5] - a[4] * a[2]);    // (2,0): M10 M21 - M11 M20
    out[3] = q(-(a[3] * a[8] - a[6] * a[5])); // (0,1): -(M01 M22 - M02 M21)
    out[4] = q(a[0] * a[8] - a[6] * a[2]);    // (1,1): M00 M22 - M02 M20
    out[5] = q(-(a[0] * a[5] - a[3] * a[2])); // (2,1): -(M00 M21 - M01 M20)
    out[6] = q(a[3] * a[7] - a[6] * a[4]);    // (0,2): M01 M12 - M02 M11
    out[7] = q(-(a[0] * a[7] - a[6] * a[1])); // (1,2): -(M00 M12 - M02 M10)
    out[8] = q(a[0] * a[4] - a[3] * a[1]);    // (2,2): M00 M11 - M01 M10
}

template <typename T>
__host__ __device__ constexpr T vec3_dot(const basic_cuvect3<T>& a, const basic_cuvect3<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <typename T>
__host__ __device__ constexpr basic_cuvect3<T> vec3_cross(const basic_cuvect3<T>& a,
                                                          const basic_cuvect3<T>& b) {
    return basic_cuvect3<T>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The length as a float in both families: the sum of squares in T, rounded to float (a no-op in
// float), and its correctly rounded float root. In double a sum from about 3.4e38 up gives +inf
// and one below about 7e-46 gives 0.
template <typename T>
__host__ __device__ inline float vec3_float_norm(const basic_cuvect3<T>& a) {
    return ::sqrtf(static_cast<float>(vec3_dot(a, a)));
}

// The length in T: the float root above widened (the specified form), or, Precise, the
// correctly rounded root in T of the same sum of squares.
template <bool Precise, typename T>
__host__ __device__ inline T vec3_length(const basic_cuvect3<T>& a) {
    if constexpr (Precise)
        return real_sqrt(vec3_dot(a, a));
    else
        return static_cast<T>(vec3_float_norm(a));
}

// a divided by its length, three divisions; the zero vector when the length is 0 or NaN.
template <bool Precise, typename T>
__host__ __device__ inline basic_cuvect3<T> vec3_normalize(const basic_cuvect3<T>& a) {
    const T n = vec3_length<Precise>(a);
    if (!(n > 0)) return basic_cuvect3<T>();
    return basic_cuvect3<T>(a.x / n, a.y / n, a.z / n);
}

// u * dot(a, u) with u = normalize(b). When b normalises to the zero vector (length 0, NaN, or
// so large that the length overflows) the result is the zero vector outright: the product
// would be NaN there for an infinite or NaN a.
template <bool Precise, typename T>
__host__ __device__ inline basic_cuvect3<T> vec3_proj(const basic_cuvect3<T>& a,
                                                      const basic_cuvect3<T>& b) {
    const basic_cuvect3<T> u = vec3_normalize<Precise>(b);
    if (u.x == 0 && u.y == 0 && u.z == 0) return basic_cuvect3<T>();
    return u * vec3_dot(a, u);
}

// Exact sign changes of every element: +0 becomes -0.
template <typename T>
__host__ __device__ constexpr basic_cumat3<T> mat3_negate(const basic_cumat3<T>& a) {
    basic_cumat3<T> r;
    const T* p = a.data();
    T* q = r.data();
    for (int k = 0; k < 9; ++k)
        q[k] = -p[k];
    return r;
}

template <typename T>
__host__ __device__ constexpr basic_cumat3<T> mat3_eye() {
    return basic_cumat3<T>(1, 0, 0, 0, 1, 0, 0, 0, 1);
}

// Rows (0, z, -y), (-z, 0, x), (y, -x, 0): H * w is w x v.
template <typename T>
__host__ __device__ constexpr basic_cumat3<T> vec3_hodge(const basic_cuvect3<T>& v) {
    return basic_cumat3<T>(0, v.z, -v.y, -v.z, 0, v.x, v.y, -v.x, 0);
}

// The vector of the skew-symmetric part: each off-diagonal difference, then times 0.5.
template <typename T>
__host__ __device__ constexpr basic_cuvect3<T> mat3_hodge(const basic_cumat3<T>& m) {
    const T* a = m.data();
    const T half = T(0.5);
    return basic_cuvect3<T>((a[7] - a[5]) * half, (a[2] - a[6]) * half, (a[3] - a[1]) * half);
}

// Rodrigues' formula I + s H + (1 - c) H^2 with H the Hodge dual of the unit axis, built as
// ((0 + s H) - c H^2) + (H^2 + I). H w = w x u, so under M * w this turns w by minus the angle
// about u: the transpose of the usual right-handed rotation. The sine and cosine are float
// functions of the angle rounded to float (a no-op in float), widened back to T; Precise takes
// them, and the axis length, in T.
template <bool Precise, typename T>
__host__ __device__ inline basic_cumat3<T> mat3_rotation(const basic_cuvect3<T>& axis,
                                                         const T& angle) {
    basic_cumat3<T> r;
    const basic_cumat3<T> h = vec3_hodge(vec3_normalize<Precise>(axis));
    T s, c;
    if constexpr (Precise) {
        s = real_sin(angle);
        c = real_cos(angle);
    } else {
        s = static_cast<T>(::sinf(static_cast<float>(angle)));
        c = static_cast<T>(::cosf(static_cast<float>(angle)));
    }
    r += h * s;
    const basic_cumat3<T> h2 = h * h;
    r -= h2 * c;
    r += h2 + mat3_eye<T>();
    return r;
}

} // namespace detail

/// Three components x, y, z of T (double: cuvect3, float: cuvect3f) and nothing else, so arrays
/// of them are packed runs of T that travel between host and device as raw bytes. Every
/// operator that does not change the vector is const; operands by reference to const.
template <typename T>
struct basic_cuvect3 {
    /// The components.
    /// @{
    T x, y, z;
    /// @}

    /// The zero vector.
    __host__ __device__ constexpr basic_cuvect3() : x(0), y(0), z(0) {}
    /// The vector (x_, y_, z_).
    __host__ __device__ constexpr basic_cuvect3(const T& x_, const T& y_, const T& z_)
        : x(x_), y(y_), z(z_) {}
    /// From CUDA's built-in vector of three T (double3 for cuvect3, float3 for cuvect3f), bit
    /// for bit. Explicit, as the built-in types have none of this type's operations.
    template <typename V, detail::if_builtin_vector<V, T, 3> = 0>
    __host__ __device__ explicit constexpr basic_cuvect3(const V& v) : x(v.x), y(v.y), z(v.z) {}
    /// To CUDA's built-in vector of three T, bit for bit: static_cast<double3>(v).
    template <typename V, detail::if_builtin_vector<V, T, 3> = 0>
    __host__ __device__ explicit constexpr operator V() const {
        return detail::make_builtin<V>(x, y, z);
    }

    /// Component i: 0, 1, 2 select x, y, z; any other index selects x, for reading and writing
    /// alike.
    /// @{
    __host__ __device__ constexpr const T& operator[](const int& i) const {
        return i == 1 ? y : i == 2 ? z : x;
    }
    __host__ __device__ constexpr T& operator[](const int& i) {
        return i == 1 ? y : i == 2 ? z : x;
    }
    /// @}

    /// Component-wise sum.
    __host__ __device__ constexpr basic_cuvect3 operator+(const basic_cuvect3& b) const {
        return basic_cuvect3(x + b.x, y + b.y, z + b.z);
    }
    /// Component-wise difference.
    __host__ __device__ constexpr basic_cuvect3 operator-(const basic_cuvect3& b) const {
        return basic_cuvect3(x - b.x, y - b.y, z - b.z);
    }
    /// Every component times s.
    __host__ __device__ constexpr basic_cuvect3 operator*(const T& s) const {
        return basic_cuvect3(x * s, y * s, z * s);
    }
    /// Every component divided by s: three divisions in both families, not a multiplication by
    /// the reciprocal.
    __host__ __device__ constexpr basic_cuvect3 operator/(const T& s) const {
        return basic_cuvect3(x / s, y / s, z / s);
    }
    /// Negation: every component negated, +0 becomes -0.
    __host__ __device__ constexpr basic_cuvect3 operator-() const {
        return basic_cuvect3(-x, -y, -z);
    }
    /// Scalar on the left: s * v is v * s, bit for bit.
    friend __host__ __device__ constexpr basic_cuvect3 operator*(const T& s,
                                                                 const basic_cuvect3& v) {
        return v * s;
    }

    /// Floating-point equality of every component: -0 equals +0, a NaN component equals
    /// nothing.
    __host__ __device__ constexpr bool operator==(const basic_cuvect3& b) const {
        return x == b.x && y == b.y && z == b.z;
    }
    /// The negation of operator==, so true when a component is NaN.
    __host__ __device__ constexpr bool operator!=(const basic_cuvect3& b) const {
        return !(*this == b);
    }

    /// In-place forms of +, -, * and /: each builds the whole result before it assigns, so an
    /// operand that is the receiver or one of its components (v /= v.x) is read at its old value
    /// throughout.
    /// @{
    __host__ __device__ constexpr basic_cuvect3& operator+=(const basic_cuvect3& b) {
        return *this = *this + b;
    }
    __host__ __device__ constexpr basic_cuvect3& operator-=(const basic_cuvect3& b) {
        return *this = *this - b;
    }
    __host__ __device__ constexpr basic_cuvect3& operator*=(const T& s) {
        return *this = *this * s;
    }
    __host__ __device__ constexpr basic_cuvect3& operator/=(const T& s) {
        return *this = *this / s;
    }
    /// @}
};

/// Nine elements of T (double: cumat3, float: cumat3f) in column-major order and nothing else.
/// Every operator and function that does not change the matrix is const.
template <typename T>
class basic_cumat3 : public basic_matrix_ops<basic_cumat3<T>, T, 9, false> {
    using ops = basic_matrix_ops<basic_cumat3<T>, T, 9, false>;

  public:
    /// The zero matrix.
    __host__ __device__ constexpr basic_cumat3() : m{} {}
    /// From the elements in row order: M(0,0), M(0,1), M(0,2), M(1,0) and so on to M(2,2).
    __host__ __device__ constexpr basic_cumat3(const T& m00, const T& m01, const T& m02,
                                               const T& m10, const T& m11, const T& m12,
                                               const T& m20, const T& m21, const T& m22)
        : m{m00, m10, m20, m01, m11, m21, m02, m12, m22} {}
    /// From an array, cumat3f only: a[0] to a[8] to storage positions 0 to 8, so the array is
    /// read in column-major order (a[1] is M(1,0)), unlike the nine-value constructor. The pointer
    /// is not tested: it must point at nine readable floats. Explicit, so that a pointer never
    /// turns into a matrix operand by accident.
    template <typename U = T>
    __host__ __device__ explicit basic_cumat3(
        const typename std::enable_if<std::is_same<U, float>::value, U>::type* a) {
        for (int k = 0; k < 9; ++k)
            m[k] = a[k];
    }

    /// Storage position k for 0 <= k <= 8 (m[1] is M(1,0), m[3] is M(0,1)); any other k
    /// selects position 0. Each position is named by a constant, so a matrix held in registers
    /// can stay there when k is known only at run time.
    /// @{
    __host__ __device__ constexpr const T& operator[](const int& k) const {
        return detail::element_at<9>(m, k >= 0 && k <= 8 ? k : 0);
    }
    __host__ __device__ constexpr T& operator[](const int& k) {
        return detail::element_at<9>(m, k >= 0 && k <= 8 ? k : 0);
    }
    /// @}
    /// Element M(i, j) for 0 <= i, j <= 2; position 0 when either index is out of range.
    /// @{
    __host__ __device__ constexpr const T& operator()(const int& i, const int& j) const {
        return detail::element_at<9>(m, i >= 0 && i <= 2 && j >= 0 && j <= 2 ? i + 3 * j : 0);
    }
    __host__ __device__ constexpr T& operator()(const int& i, const int& j) {
        return detail::element_at<9>(m, i >= 0 && i <= 2 && j >= 0 && j <= 2 ? i + 3 * j : 0);
    }
    /// @}
    /// The same as operator()(i, j).
    /// @{
    __host__ __device__ constexpr const T& at(const int& i, const int& j) const {
        return (*this)(i, j);
    }
    __host__ __device__ constexpr T& at(const int& i, const int& j) { return (*this)(i, j); }
    /// @}

    /// The nine elements in storage (column-major) order.
    /// @{
    __host__ __device__ constexpr const T* data() const { return m; }
    __host__ __device__ constexpr T* data() { return m; }
    /// @}

    /// Every element divided by s: nine divisions in double, one reciprocal and nine
    /// multiplications in float. A zero s gives +-inf for the non-zero elements and NaN for the
    /// zero ones (0/0 in double, 0 times the infinite reciprocal in float).
    __host__ __device__ constexpr basic_cumat3 operator/(const T& s) const {
        const detail::mat3_divider<T> q(s);
        basic_cumat3 r;
        for (int k = 0; k < 9; ++k)
            r.m[k] = q(m[k]);
        return r;
    }
    using ops::operator*;

    /// Matrix-vector product M * v, each component summed over j = 0, 1, 2 from its first
    /// product.
    __host__ __device__ constexpr basic_cuvect3<T> operator*(const basic_cuvect3<T>& v) const {
        return basic_cuvect3<T>(detail::mat3_row_dot<false>(m, 0, v.x, v.y, v.z),
                                detail::mat3_row_dot<false>(m, 1, v.x, v.y, v.z),
                                detail::mat3_row_dot<false>(m, 2, v.x, v.y, v.z));
    }
    /// Matrix product M * B, each element summed over k = 0, 1, 2 from left to right.
    __host__ __device__ constexpr basic_cumat3 operator*(const basic_cumat3& b) const {
        basic_cumat3 r;
        detail::mat3_mul<false>(m, b.m, r.m);
        return r;
    }

    /// Determinant by Sarrus' rule, starting from 0 and adding, in this order, M00 M11 M22,
    /// M01 M12 M20 and M02 M10 M21, then subtracting M11 M20 M02, M12 M21 M00 and M22 M10 M01.
    __host__ __device__ constexpr T det() const {
        return T(0) + m[0] * m[4] * m[8] + m[3] * m[7] * m[2] + m[6] * m[1] * m[5] -
               m[4] * m[2] * m[6] - m[7] * m[5] * m[0] - m[8] * m[1] * m[3];
    }

    /// The transpose.
    __host__ __device__ constexpr basic_cumat3 transpose() const {
        return basic_cumat3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    }

    /// Inverse: the adjugate divided by the determinant (in float: times its reciprocal), no
    /// pivoting and no tolerance. A determinant equal to 0 (either sign) gives +inf in all nine
    /// elements; a NaN one goes through the formula.
    __host__ __device__ constexpr basic_cumat3 inverse() const {
        basic_cumat3 r;
        const T d = det();
        if (d == 0) {
            detail::elementwise_fill<T, 9>(static_cast<T>(inf), r.m);
            return r;
        }
        detail::mat3_adjugate(m, detail::mat3_divider<T>(d), r.m);
        return r;
    }

    /// In-place forms of +, -, * and /: each builds the whole result before it assigns, so
    /// m += m doubles m and m *= m[4] scales by the old m[4].
    /// @{
    __host__ __device__ constexpr basic_cumat3& operator+=(const basic_cumat3& b) {
        return *this = *this + b;
    }
    __host__ __device__ constexpr basic_cumat3& operator-=(const basic_cumat3& b) {
        return *this = *this - b;
    }
    __host__ __device__ constexpr basic_cumat3& operator*=(const T& s) { return *this = *this * s; }
    __host__ __device__ constexpr basic_cumat3& operator/=(const T& s) { return *this = *this / s; }
    /// @}
    /// In-place right product: the receiver becomes receiver * B (m *= m squares m).
    __host__ __device__ constexpr basic_cumat3& operator*=(const basic_cumat3& b) {
        return *this = *this * b;
    }

  private:
    T m[9];
};

// Short names that serve both precisions, with the results of the named functions bit for bit.
/// Dot product, as the family's _dot function. (3-D)
template <typename T>
__host__ __device__ constexpr T dot(const basic_cuvect3<T>& a, const basic_cuvect3<T>& b) {
    return detail::vec3_dot(a, b);
}
/// Cross product, as the family's _cross function. (3-D)
template <typename T>
__host__ __device__ constexpr basic_cuvect3<T> cross(const basic_cuvect3<T>& a,
                                                     const basic_cuvect3<T>& b) {
    return detail::vec3_cross(a, b);
}
/// Length, as the family's _norm function. (3-D)
template <typename T>
__host__ __device__ inline T norm(const basic_cuvect3<T>& a) {
    return detail::vec3_length<false>(a);
}
/// Unit vector, as the family's _normalize function. (3-D)
template <typename T>
__host__ __device__ inline basic_cuvect3<T> normalize(const basic_cuvect3<T>& a) {
    return detail::vec3_normalize<false>(a);
}
/// Projection of a onto the direction of b, as the family's _proj function. (3-D)
template <typename T>
__host__ __device__ inline basic_cuvect3<T> proj(const basic_cuvect3<T>& a,
                                                 const basic_cuvect3<T>& b) {
    return detail::vec3_proj<false>(a, b);
}
// The full-precision forms under short names; in float they equal norm and normalize.
/// Length with the root in the precision of the vector (cuvect3_norm_precise). (3-D)
template <typename T>
__host__ __device__ inline T norm_precise(const basic_cuvect3<T>& a) {
    return detail::vec3_length<true>(a);
}
/// Unit vector by the length in the precision of the vector (cuvect3_normalize_precise). (3-D)
template <typename T>
__host__ __device__ inline basic_cuvect3<T> normalize_precise(const basic_cuvect3<T>& a) {
    return detail::vec3_normalize<true>(a);
}

} // namespace zuvovev
