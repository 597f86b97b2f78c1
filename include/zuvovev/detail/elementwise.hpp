// The element-wise loops of the matrix families, over their storage arrays, in increasing
// position order. Internal to the library's headers.
#pragma once

#include <type_traits>

#include "zuvovev/constants.hpp"

namespace zuvovev {
namespace detail {

// The base of basic_matrix_ops, by which the short names below recognise the matrix types.
struct matrix_tag {};
template <typename M>
using if_matrix = std::enable_if_t<std::is_base_of<matrix_tag, M>::value, int>;

template <typename T, int N>
__host__ __device__ constexpr void elementwise_add(const T* a, const T* b, T* out) {
    for (int k = 0; k < N; ++k)
        out[k] = a[k] + b[k];
}

template <typename T, int N>
__host__ __device__ constexpr void elementwise_sub(const T* a, const T* b, T* out) {
    for (int k = 0; k < N; ++k)
        out[k] = a[k] - b[k];
}

template <typename T, int N>
__host__ __device__ constexpr void elementwise_scale(const T* a, T s, T* out) {
    for (int k = 0; k < N; ++k)
        out[k] = a[k] * s;
}

// One division per element, never a multiplication by the reciprocal.
template <typename T, int N>
__host__ __device__ constexpr void elementwise_divide(const T* a, T s, T* out) {
    for (int k = 0; k < N; ++k)
        out[k] = a[k] / s;
}

// Exact sign changes: +0 becomes -0.
template <typename T, int N>
__host__ __device__ constexpr void elementwise_negate(const T* a, T* out) {
    for (int k = 0; k < N; ++k)
        out[k] = -a[k];
}

template <typename T, int N>
__host__ __device__ constexpr void elementwise_fill(T v, T* out) {
    for (int k = 0; k < N; ++k)
        out[k] = v;
}

// Element k of an N-element storage array (N = 9 or 16), the caller keeping k in 0..N-1; every
// position is named by a constant, so a matrix kept in registers needs no local-memory copy to
// be indexed at run time.
template <int N, typename A>
__host__ __device__ constexpr auto& element_at(A& m, int k) {
    static_assert(N == 9 || N == 16, "element_at serves the 3x3 and 4x4 matrices");
    switch (k) {
    case 1:
        return m[1];
    case 2:
        return m[2];
    case 3:
        return m[3];
    case 4:
        return m[4];
    case 5:
        return m[5];
    case 6:
        return m[6];
    case 7:
        return m[7];
    case 8:
        return m[8];
    default:
        break;
    }
    if constexpr (N == 16) {
        switch (k) {
        case 9:
            return m[9];
        case 10:
            return m[10];
        case 11:
            return m[11];
        case 12:
            return m[12];
        case 13:
            return m[13];
        case 14:
            return m[14];
        case 15:
            return m[15];
        default:
            break;
        }
    }
    return m[0];
}

// Floating-point equality of every element: -0 equals +0, a NaN element equals nothing.
template <typename T, int N>
__host__ __device__ constexpr bool elementwise_equal(const T* a, const T* b) {
    for (int k = 0; k < N; ++k)
        if (!(a[k] == b[k])) return false;
    return true;
}

} // namespace detail
} // namespace zuvovev

namespace zuvovev {

/// The element-wise operators that every matrix family shares, for a matrix class M of N
/// elements of T with data() (CRTP: M derives from basic_matrix_ops<M, T, N, ByValue>): sum,
/// difference, scaling, division by a scalar (one division per element), equality, and the scalar
/// on the left. ByValue: the operands are taken by value (cumat2, cumat4), else by reference to
/// const (cumat2f, cumat3, cumat3f, cumat4f). The base is empty, so the matrix keeps its layout.
template <typename M, typename T, int N, bool ByValue>
class basic_matrix_ops : public detail::matrix_tag {
    using operand = std::conditional_t<ByValue, M, const M&>;
    using scalar = std::conditional_t<ByValue, T, const T&>;

  public:
    /// Element-wise sum.
    __host__ __device__ constexpr M operator+(operand b) const {
        M r;
        detail::elementwise_add<T, N>(self().data(), b.data(), r.data());
        return r;
    }
    /// Element-wise difference.
    __host__ __device__ constexpr M operator-(operand b) const {
        M r;
        detail::elementwise_sub<T, N>(self().data(), b.data(), r.data());
        return r;
    }
    /// Every element times s.
    __host__ __device__ constexpr M operator*(scalar s) const {
        M r;
        detail::elementwise_scale<T, N>(self().data(), s, r.data());
        return r;
    }
    /// Every element divided by s: one division per element, not a multiplication by the
    /// reciprocal (cumat3f, which multiplies by one reciprocal, has its own).
    __host__ __device__ constexpr M operator/(scalar s) const {
        M r;
        detail::elementwise_divide<T, N>(self().data(), s, r.data());
        return r;
    }
    /// Scalar on the left: s * M is M * s, bit for bit.
    friend __host__ __device__ constexpr M operator*(scalar s, operand a) { return a * s; }

    /// Floating-point equality of every element: -0 equals +0, a NaN element equals nothing.
    __host__ __device__ constexpr bool operator==(const M& b) const {
        return detail::elementwise_equal<T, N>(self().data(), b.data());
    }
    /// The negation of operator==.
    __host__ __device__ constexpr bool operator!=(const M& b) const { return !(*this == b); }

  private:
    __host__ __device__ constexpr const M& self() const { return static_cast<const M&>(*this); }
};

// Short names of the matrix operations, for every matrix family and both precisions: the bits of
// the members they name.

/// Determinant, as m.det().
template <typename M, detail::if_matrix<M> = 0>
__host__ __device__ constexpr auto det(const M& m) {
    return m.det();
}
/// Transpose, as m.transpose().
template <typename M, detail::if_matrix<M> = 0>
__host__ __device__ constexpr M transpose(const M& m) {
    return m.transpose();
}
/// Inverse, as m.inverse().
template <typename M, detail::if_matrix<M> = 0>
__host__ __device__ constexpr M inverse(const M& m) {
    return m.inverse();
}

} // namespace zuvovev
