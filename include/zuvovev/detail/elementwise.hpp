// The element-wise loops of the matrix families, over their storage arrays, in increasing
// position order. Internal to the library's headers.
#pragma once

#include "zuvovev/vorculib3.hpp"

namespace zuvovev {
namespace detail {

template <typename T, int N>
__host__ __device__ constexpr void elementwise_add(const T (&a)[N], const T (&b)[N], T (&out)[N]) {
    for (int k = 0; k < N; ++k)
        out[k] = a[k] + b[k];
}

template <typename T, int N>
__host__ __device__ constexpr void elementwise_sub(const T (&a)[N], const T (&b)[N], T (&out)[N]) {
    for (int k = 0; k < N; ++k)
        out[k] = a[k] - b[k];
}

template <typename T, int N>
__host__ __device__ constexpr void elementwise_scale(const T (&a)[N], T s, T (&out)[N]) {
    for (int k = 0; k < N; ++k)
        out[k] = a[k] * s;
}

// One division per element, never a multiplication by the reciprocal.
template <typename T, int N>
__host__ __device__ constexpr void elementwise_divide(const T (&a)[N], T s, T (&out)[N]) {
    for (int k = 0; k < N; ++k)
        out[k] = a[k] / s;
}

// Exact sign changes: +0 becomes -0.
template <typename T, int N>
__host__ __device__ constexpr void elementwise_negate(const T (&a)[N], T (&out)[N]) {
    for (int k = 0; k < N; ++k)
        out[k] = -a[k];
}

template <typename T, int N>
__host__ __device__ constexpr void elementwise_fill(T v, T (&out)[N]) {
    for (int k = 0; k < N; ++k)
        out[k] = v;
}

// Floating-point equality of every element: -0 equals +0, a NaN element equals nothing.
template <typename T, int N>
__host__ __device__ constexpr bool elementwise_equal(const T (&a)[N], const T (&b)[N]) {
    for (int k = 0; k < N; ++k)
        if (!(a[k] == b[k])) return false;
    return true;
}

} // namespace detail
} // namespace zuvovev
