/// @file
/// Double-precision 3-vectors and 3x3 matrices for host and device: cuvect3, cumat3, the Hodge
/// dual, the rotation from an axis and an angle, and the mat3f_* functions on bare arrays of nine
/// doubles (the names say mat3f, the arrays hold doubles).
///
/// Both precisions are one class template each, `basic_cuvect3<T>` and `basic_cumat3<T>`; cuvect3f
/// and cumat3f (cuvect3f.hpp) are the float instances. The index rules, argument passing and
/// orders of operations are therefore written once. The families differ on purpose in three
/// places, each spelled out where it happens:
/// - matrix division by a scalar and the inverse divide every element here, and multiply by one
///   reciprocal in float;
/// - only cumat3f is built from a pointer to nine values;
/// - lengths, sines and cosines are single precision in both: the double family rounds its sum of
///   squares and its angle to float, takes the float root, sine and cosine and widens them back.
///
/// Matrices are column-major, element (i, j) at storage position i + 3*j; the nine-value
/// constructor takes row order. Operands are passed by reference to const; the operators and det,
/// transpose and inverse are non-const members. Out-of-range indices select x or position 0.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "zuvovev/vorculib3.hpp"

namespace zuvovev {

template <typename T>
struct basic_cuvect3;
template <typename T>
class basic_cumat3;

namespace detail {

__host__ __device__ inline void mat3_swap(double& a, double& b) {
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
    __host__ __device__ explicit mat3_divider(double d_) : d(d_) {}
    __host__ __device__ double operator()(double v) const { return v / d; }
};
// In float the reciprocal is formed once and every element multiplied by it, so 5 / 3 gives
// 5 * (1 / 3) = 1.66666675f, not the nearest float 1.66666663f.
template <>
struct mat3_divider<float> {
    float r;
    __host__ __device__ explicit mat3_divider(float d) : r(1.0f / d) {}
    __host__ __device__ float operator()(float v) const { return v * r; }
};

// Row i of the column-major a times the column (v0, v1, v2), added from left to right. FromZero
// starts the sum at +0 (the bare-array functions), so a row whose products are all -0 gives +0
// there and -0 in the members.
template <bool FromZero, typename T>
__host__ __device__ inline T mat3_row_dot(const T* a, int i, T v0, T v1, T v2) {
    if constexpr (FromZero)
        return T(0) + a[i] * v0 + a[i + 3] * v1 + a[i + 6] * v2;
    else
        return a[i] * v0 + a[i + 3] * v1 + a[i + 6] * v2;
}

// out = a * b; out must not be a or b.
template <bool FromZero, typename T>
__host__ __device__ inline void mat3_mul(const T* a, const T* b, T* out) {
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            out[i + 3 * j] = mat3_row_dot<FromZero>(a, i, b[3 * j], b[3 * j + 1], b[3 * j + 2]);
}

// The adjugate of a (its cofactors at the transposed positions), each entry passed through q:
// with q dividing by the determinant this is the inverse. out must not be a. The comments name
// the result element and the elements of a, M12 being M(1, 2) at position 7.
template <typename T, typename Q>
__host__ __device__ inline void mat3_adjugate(const T* a, const Q& q, T* out) {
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
__host__ __device__ inline T vec3_dot(const basic_cuvect3<T>& a, const basic_cuvect3<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <typename T>
__host__ __device__ inline basic_cuvect3<T> vec3_cross(const basic_cuvect3<T>& a,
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

// a divided by its float length widened to T, three divisions; the zero vector when the length
// is 0 or NaN.
template <typename T>
__host__ __device__ inline basic_cuvect3<T> vec3_normalize(const basic_cuvect3<T>& a) {
    const float n = vec3_float_norm(a);
    if (!(n > 0)) return basic_cuvect3<T>();
    const T nt = static_cast<T>(n);
    return basic_cuvect3<T>(a.x / nt, a.y / nt, a.z / nt);
}

// u * dot(a, u) with u = normalize(b). When b normalises to the zero vector (length 0, NaN, or
// so large that the float length overflows) the result is the zero vector outright: the product
// would be NaN there for an infinite or NaN a.
template <typename T>
__host__ __device__ inline basic_cuvect3<T> vec3_proj(const basic_cuvect3<T>& a,
                                                      const basic_cuvect3<T>& b) {
    basic_cuvect3<T> u = vec3_normalize(b);
    if (u.x == 0 && u.y == 0 && u.z == 0) return basic_cuvect3<T>();
    return u * vec3_dot(a, u);
}

// Exact sign changes of every element: +0 becomes -0.
template <typename T>
__host__ __device__ inline basic_cumat3<T> mat3_negate(const basic_cumat3<T>& a) {
    basic_cumat3<T> r;
    for (int k = 0; k < 9; ++k)
        r[k] = -a[k];
    return r;
}

template <typename T>
__host__ __device__ inline basic_cumat3<T> mat3_eye() {
    return basic_cumat3<T>(1, 0, 0, 0, 1, 0, 0, 0, 1);
}

// Rows (0, z, -y), (-z, 0, x), (y, -x, 0): H * w is w x v.
template <typename T>
__host__ __device__ inline basic_cumat3<T> vec3_hodge(const basic_cuvect3<T>& v) {
    return basic_cumat3<T>(0, v.z, -v.y, -v.z, 0, v.x, v.y, -v.x, 0);
}

// The vector of the skew-symmetric part: each off-diagonal difference, then times 0.5.
template <typename T>
__host__ __device__ inline basic_cuvect3<T> mat3_hodge(const basic_cumat3<T>& m) {
    const T* a = m.data();
    const T half = T(0.5);
    return basic_cuvect3<T>((a[7] - a[5]) * half, (a[2] - a[6]) * half, (a[3] - a[1]) * half);
}

// Rodrigues' formula I + s H + (1 - c) H^2 with H the Hodge dual of the unit axis, built as
// ((0 + s H) - c H^2) + (H^2 + I). H w = w x u, so under M * w this turns w by minus the angle
// about u: the transpose of the usual right-handed rotation. The sine and cosine are float
// functions of the angle rounded to float (a no-op in float), widened back to T.
template <typename T>
__host__ __device__ inline basic_cumat3<T> mat3_rotation(const basic_cuvect3<T>& axis,
                                                         const T& angle) {
    basic_cumat3<T> r;
    basic_cumat3<T> h = vec3_hodge(vec3_normalize(axis));
    const T s = static_cast<T>(::sinf(static_cast<float>(angle)));
    r += h * s;
    basic_cumat3<T> h2 = h * h;
    const T c = static_cast<T>(::cosf(static_cast<float>(angle)));
    r -= h2 * c;
    r += h2 + mat3_eye<T>();
    return r;
}

} // namespace detail

/// Three components x, y, z of T (double: cuvect3, float: cuvect3f) and nothing else, so arrays
/// of them are packed runs of T that travel between host and device as raw bytes.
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

    /// Component i: 0, 1, 2 select x, y, z; any other index selects x, for reading and writing
    /// alike.
    /// @{
    __host__ __device__ const T& operator[](const int& i) const {
        return i == 1 ? y : i == 2 ? z : x;
    }
    __host__ __device__ T& operator[](const int& i) {
        return const_cast<T&>(static_cast<const basic_cuvect3&>(*this)[i]);
    }
    /// @}

    /// Component-wise sum.
    __host__ __device__ basic_cuvect3 operator+(const basic_cuvect3& b) {
        return basic_cuvect3(x + b.x, y + b.y, z + b.z);
    }
    /// Component-wise difference.
    __host__ __device__ basic_cuvect3 operator-(const basic_cuvect3& b) {
        return basic_cuvect3(x - b.x, y - b.y, z - b.z);
    }
    /// Every component times s.
    __host__ __device__ basic_cuvect3 operator*(const T& s) {
        return basic_cuvect3(x * s, y * s, z * s);
    }
    /// Every component divided by s: three divisions in both families, not a multiplication by
    /// the reciprocal.
    __host__ __device__ basic_cuvect3 operator/(const T& s) {
        return basic_cuvect3(x / s, y / s, z / s);
    }

    /// In-place forms of +, -, * and /: each builds the whole result before it assigns, so an
    /// operand that is the receiver or one of its components (v /= v.x) is read at its old value
    /// throughout.
    /// @{
    __host__ __device__ basic_cuvect3& operator+=(const basic_cuvect3& b) {
        return *this = *this + b;
    }
    __host__ __device__ basic_cuvect3& operator-=(const basic_cuvect3& b) {
        return *this = *this - b;
    }
    __host__ __device__ basic_cuvect3& operator*=(const T& s) { return *this = *this * s; }
    __host__ __device__ basic_cuvect3& operator/=(const T& s) { return *this = *this / s; }
    /// @}
};

/// Nine elements of T (double: cumat3, float: cumat3f) in column-major order and nothing else.
template <typename T>
class basic_cumat3 {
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
    /// selects position 0.
    /// @{
    __host__ __device__ const T& operator[](const int& k) const {
        return k >= 0 && k <= 8 ? m[k] : m[0];
    }
    __host__ __device__ T& operator[](const int& k) {
        return const_cast<T&>(static_cast<const basic_cumat3&>(*this)[k]);
    }
    /// @}
    /// Element M(i, j) for 0 <= i, j <= 2; position 0 when either index is out of range.
    /// @{
    __host__ __device__ const T& operator()(const int& i, const int& j) const {
        return i >= 0 && i <= 2 && j >= 0 && j <= 2 ? m[i + 3 * j] : m[0];
    }
    __host__ __device__ T& operator()(const int& i, const int& j) {
        return const_cast<T&>(static_cast<const basic_cumat3&>(*this)(i, j));
    }
    /// @}
    /// The same as operator()(i, j).
    /// @{
    __host__ __device__ const T& at(const int& i, const int& j) const { return (*this)(i, j); }
    __host__ __device__ T& at(const int& i, const int& j) { return (*this)(i, j); }
    /// @}

    /// The nine elements in storage (column-major) order.
    /// @{
    __host__ __device__ const T* data() const { return m; }
    __host__ __device__ T* data() { return m; }
    /// @}

    /// Element-wise sum.
    __host__ __device__ basic_cumat3 operator+(const basic_cumat3& b) {
        basic_cumat3 r;
        for (int k = 0; k < 9; ++k)
            r.m[k] = m[k] + b.m[k];
        return r;
    }
    /// Element-wise difference.
    __host__ __device__ basic_cumat3 operator-(const basic_cumat3& b) {
        basic_cumat3 r;
        for (int k = 0; k < 9; ++k)
            r.m[k] = m[k] - b.m[k];
        return r;
    }
    /// Every element times s.
    __host__ __device__ basic_cumat3 operator*(const T& s) {
        basic_cumat3 r;
        for (int k = 0; k < 9; ++k)
            r.m[k] = m[k] * s;
        return r;
    }
    /// Every element divided by s: nine divisions in double, one reciprocal and nine
    /// multiplications in float. A zero s gives +-inf for the non-zero elements and NaN for the
    /// zero ones (0/0 in double, 0 times the infinite reciprocal in float).
    __host__ __device__ basic_cumat3 operator/(const T& s) {
        const detail::mat3_divider<T> q(s);
        basic_cumat3 r;
        for (int k = 0; k < 9; ++k)
            r.m[k] = q(m[k]);
        return r;
    }

    /// Matrix-vector product M * v, each component summed over j = 0, 1, 2 from its first
    /// product.
    __host__ __device__ basic_cuvect3<T> operator*(const basic_cuvect3<T>& v) {
        return basic_cuvect3<T>(detail::mat3_row_dot<false>(m, 0, v.x, v.y, v.z),
                                detail::mat3_row_dot<false>(m, 1, v.x, v.y, v.z),
                                detail::mat3_row_dot<false>(m, 2, v.x, v.y, v.z));
    }
    /// Matrix product M * B, each element summed over k = 0, 1, 2 from left to right.
    __host__ __device__ basic_cumat3 operator*(const basic_cumat3& b) {
        basic_cumat3 r;
        detail::mat3_mul<false>(m, b.m, r.m);
        return r;
    }

    /// Determinant by Sarrus' rule, starting from 0 and adding, in this order, M00 M11 M22,
    /// M01 M12 M20 and M02 M10 M21, then subtracting M11 M20 M02, M12 M21 M00 and M22 M10 M01.
    __host__ __device__ T det() {
        return T(0) + m[0] * m[4] * m[8] + m[3] * m[7] * m[2] + m[6] * m[1] * m[5] -
               m[4] * m[2] * m[6] - m[7] * m[5] * m[0] - m[8] * m[1] * m[3];
    }

    /// The transpose.
    __host__ __device__ basic_cumat3 transpose() {
        return basic_cumat3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    }

    /// Inverse: the adjugate divided by the determinant (in float: times its reciprocal), no
    /// pivoting and no tolerance. A determinant equal to 0 (either sign) gives +inf in all nine
    /// elements; a NaN one goes through the formula.
    __host__ __device__ basic_cumat3 inverse() {
        basic_cumat3 r;
        const T d = det();
        if (d == 0) {
            for (int k = 0; k < 9; ++k)
                r.m[k] = static_cast<T>(inf);
            return r;
        }
        detail::mat3_adjugate(m, detail::mat3_divider<T>(d), r.m);
        return r;
    }

    /// In-place forms of +, -, * and /: each builds the whole result before it assigns, so
    /// m += m doubles m and m *= m[4] scales by the old m[4].
    /// @{
    __host__ __device__ basic_cumat3& operator+=(const basic_cumat3& b) {
        return *this = *this + b;
    }
    __host__ __device__ basic_cumat3& operator-=(const basic_cumat3& b) {
        return *this = *this - b;
    }
    __host__ __device__ basic_cumat3& operator*=(const T& s) { return *this = *this * s; }
    __host__ __device__ basic_cumat3& operator/=(const T& s) { return *this = *this / s; }
    /// @}
    /// In-place right product: the receiver becomes receiver * B (m *= m squares m).
    __host__ __device__ basic_cumat3& operator*=(const basic_cumat3& b) {
        return *this = *this * b;
    }

  private:
    T m[9];
};

/// Double-precision 3-vector.
using cuvect3 = basic_cuvect3<double>;
/// Double-precision 3x3 matrix, column-major.
using cumat3 = basic_cumat3<double>;

namespace detail {
// Three T, x, y, z in that order, and nothing else: host and device exchange vectors, and
// arrays of them, as raw bytes.
template <typename V, typename T>
constexpr bool packed_vect3() {
    return sizeof(V) == 3 * sizeof(T) && std::is_standard_layout<V>::value &&
           std::is_trivially_copyable<V>::value && offsetof(V, x) == 0 &&
           offsetof(V, y) == sizeof(T) && offsetof(V, z) == 2 * sizeof(T);
}
// Nine T and nothing else, likewise.
template <typename M, typename T>
constexpr bool packed_mat3() {
    return sizeof(M) == 9 * sizeof(T) && std::is_standard_layout<M>::value &&
           std::is_trivially_copyable<M>::value;
}
} // namespace detail

static_assert(detail::packed_vect3<cuvect3, double>(), "cuvect3 must be three packed doubles");
static_assert(detail::packed_mat3<cumat3, double>(), "cumat3 must be nine packed doubles");

/// Dot product a.x b.x + a.y b.y + a.z b.z, from left to right.
__host__ __device__ inline double cuvect3_dot(const cuvect3& a, const cuvect3& b) {
    return detail::vec3_dot(a, b);
}
/// Cross product a x b: (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x).
__host__ __device__ inline cuvect3 cuvect3_cross(const cuvect3& a, const cuvect3& b) {
    return detail::vec3_cross(a, b);
}
/// Length, with its root in single precision: the double sum of squares is rounded to float and
/// its float root widened, so |(0.1, 0, 0)| is 0.10000000149011612, not 0.1. A sum of squares
/// from about 3.4e38 up gives +inf, one below about 7e-46 gives 0.
__host__ __device__ inline double cuvect3_norm(const cuvect3& a) {
    return static_cast<double>(detail::vec3_float_norm(a));
}
/// Unit vector: a divided by its float length (cuvect3_norm); (0, 0, 0) when that length is 0 or
/// NaN (also when the squared length underflows in float, as for (1e-30, 0, 0)).
__host__ __device__ inline cuvect3 cuvect3_normalize(const cuvect3& a) {
    return detail::vec3_normalize(a);
}
/// The projection of a onto the direction of b; (0, 0, 0) when b normalises to zero (also when
/// its float length overflows).
__host__ __device__ inline cuvect3 cuvect3_proj(const cuvect3& a, const cuvect3& b) {
    return detail::vec3_proj(a, b);
}

/// Negation: every element negated, +0 becomes -0.
__host__ __device__ inline cumat3 operator-(const cumat3& a) { return detail::mat3_negate(a); }
/// The identity matrix.
__host__ __device__ inline cumat3 cumat3_eye() { return detail::mat3_eye<double>(); }
/// The zero matrix.
__host__ __device__ inline cumat3 cumat3_zeros() { return cumat3(); }
/// Hodge dual of a vector, the skew-symmetric matrix with rows (0, z, -y), (-z, 0, x),
/// (y, -x, 0): hodge_dual(v) * w is w x v.
__host__ __device__ inline cumat3 hodge_dual(const cuvect3& v) { return detail::vec3_hodge(v); }
/// Hodge dual of a matrix, the vector of its skew-symmetric part: ((M12 - M21) / 2,
/// (M20 - M02) / 2, (M01 - M10) / 2), each difference times 0.5. hodge_dual(hodge_dual(v)) is v.
__host__ __device__ inline cuvect3 hodge_dual(const cumat3& m) { return detail::mat3_hodge(m); }
/// Rotation matrix from an axis and an angle in radians: under M * w it turns w by minus the
/// angle about the normalised axis (the transpose of the right-handed rotation), with the sine
/// and cosine taken in float of the angle rounded to float. The identity when the axis
/// normalises to zero and the angle is finite.
__host__ __device__ inline cumat3 rotmat_from_axisangle(const cuvect3& axis, const double& angle) {
    return detail::mat3_rotation(axis, angle);
}

// The functions on bare arrays of nine doubles in the column-major order of cumat3, so data() of
// a matrix can be passed in and read back.

/// Transposes in place: positions 1 and 3, 2 and 6, 5 and 7 trade values.
__host__ __device__ inline void mat3f_transpose(double* m) {
    detail::mat3_swap(m[1], m[3]);
    detail::mat3_swap(m[2], m[6]);
    detail::mat3_swap(m[5], m[7]);
}
/// Copies nine values from src to dst in increasing position order; nothing when either is
/// null.
__host__ __device__ inline void mat3f_copy(double* dst, const double* src) {
    if (dst == nullptr || src == nullptr) return;
    for (int k = 0; k < 9; ++k)
        dst[k] = src[k];
}
/// Determinant by Sarrus' rule from 0, with the subtracted terms in another order than
/// cumat3::det: adds m00 m11 m22, m01 m12 m20 and m02 m10 m21, then subtracts m00 m12 m21,
/// m01 m10 m22 and m11 m02 m20 (mij is element (i, j), at position i + 3j).
__host__ __device__ inline double mat3f_det(double* m) {
    return 0.0 + m[0] * m[4] * m[8] + m[3] * m[7] * m[2] + m[6] * m[1] * m[5] - m[0] * m[7] * m[5] -
           m[3] * m[1] * m[8] - m[4] * m[6] * m[2];
}
/// Inverts in place with the same formula as cumat3::inverse but without the test of the
/// determinant: a singular m gets +-inf, or NaN where the cofactor is 0 too (an all-zero m becomes
/// all NaN).
__host__ __device__ inline void mat3f_inverse(double* m) {
    double r[9];
    detail::mat3_adjugate(m, detail::mat3_divider<double>(mat3f_det(m)), r);
    mat3f_copy(m, r);
}
/// Matrix-vector product m * v, each component summed from +0.
__host__ __device__ inline cuvect3 mat3f_mult(double* m, const cuvect3& v) {
    return cuvect3(detail::mat3_row_dot<true>(m, 0, v.x, v.y, v.z),
                   detail::mat3_row_dot<true>(m, 1, v.x, v.y, v.z),
                   detail::mat3_row_dot<true>(m, 2, v.x, v.y, v.z));
}
/// Matrix product c = a * b, each element summed from +0. All of a and b is read before c is
/// written, so c may be a or b; a null c receives nothing.
__host__ __device__ inline void mat3f_mult(double* a, double* b, double* c) {
    double r[9];
    detail::mat3_mul<true>(a, b, r);
    mat3f_copy(c, r);
}

/// Does nothing; an entry of the library's self-test set (host only).
void test_cudavect_logic1();

} // namespace zuvovev
