// Layout checks of the value types: N packed components x, y (, z, w) of T, or N packed matrix
// elements, standard-layout and trivially copyable, so that host and device exchange them (and
// arrays of them) as raw bytes. Internal to the library's headers.
#pragma once

#include <cstddef>
#include <type_traits>

namespace zuvovev {
namespace detail {

template <typename M, typename T, int N>
constexpr bool packed_matrix() {
    return sizeof(M) == N * sizeof(T) && std::is_standard_layout<M>::value &&
           std::is_trivially_copyable<M>::value;
}

template <typename V, typename T, int N>
constexpr bool packed_vector() {
    bool ok = packed_matrix<V, T, N>() && offsetof(V, x) == 0 && offsetof(V, y) == sizeof(T);
    if constexpr (N > 2) ok = ok && offsetof(V, z) == 2 * sizeof(T);
    if constexpr (N > 3) ok = ok && offsetof(V, w) == 3 * sizeof(T);
    return ok;
}

} // namespace detail
} // namespace zuvovev
