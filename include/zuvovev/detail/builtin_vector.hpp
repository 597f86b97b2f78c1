// Recognises CUDA's built-in vector types (double2, float3, float4, double4_32a, ...) by their
// shape, so that the value types convert to and from them on both backends without naming a
// type that one toolkit version deprecates: N components x, y (, z, w) of exactly T and nothing
// else. Internal to the library's headers.
#pragma once

#include <type_traits>

#include "zuvovev/constants.hpp"

namespace zuvovev {
namespace detail {

template <typename V, typename T, int N, typename = void>
struct builtin_vector : std::false_type {};

template <typename V, typename T>
struct builtin_vector<V, T, 2, std::void_t<decltype(V::x), decltype(V::y)>>
    : std::integral_constant<
          bool, std::is_same<decltype(V::x), T>::value && std::is_same<decltype(V::y), T>::value &&
                    sizeof(V) == 2 * sizeof(T) && std::is_trivially_copyable<V>::value> {};

template <typename V, typename T>
struct builtin_vector<V, T, 3, std::void_t<decltype(V::x), decltype(V::y), decltype(V::z)>>
    : std::integral_constant<
          bool, std::is_same<decltype(V::x), T>::value && std::is_same<decltype(V::y), T>::value &&
                    std::is_same<decltype(V::z), T>::value && sizeof(V) == 3 * sizeof(T) &&
                    std::is_trivially_copyable<V>::value> {};

template <typename V, typename T>
struct builtin_vector<V, T, 4,
                      std::void_t<decltype(V::x), decltype(V::y), decltype(V::z), decltype(V::w)>>
    : std::integral_constant<
          bool, std::is_same<decltype(V::x), T>::value && std::is_same<decltype(V::y), T>::value &&
                    std::is_same<decltype(V::z), T>::value &&
                    std::is_same<decltype(V::w), T>::value && sizeof(V) == 4 * sizeof(T) &&
                    std::is_trivially_copyable<V>::value> {};

template <typename V, typename T, int N>
using if_builtin_vector = std::enable_if_t<builtin_vector<V, T, N>::value, int>;

// A built-in vector from its components, for the conversion operators of the value types.
template <typename V, typename T>
__host__ __device__ constexpr V make_builtin(T x, T y) {
    V r{};
    r.x = x;
    r.y = y;
    return r;
}
template <typename V, typename T>
__host__ __device__ constexpr V make_builtin(T x, T y, T z) {
    V r = make_builtin<V>(x, y);
    r.z = z;
    return r;
}
template <typename V, typename T>
__host__ __device__ constexpr V make_builtin(T x, T y, T z, T w) {
    V r = make_builtin<V>(x, y, z);
    r.w = w;
    return r;
}

} // namespace detail
} // namespace zuvovev
