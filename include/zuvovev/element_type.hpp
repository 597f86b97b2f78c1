/// @file
/// The element types the library's arrays and array operations are built for (float, double,
/// int, unsigned, long long, unsigned long long), and the compile-time check that refuses any
/// other type where a template is used, instead of an undefined reference at link time.
#pragma once

#include <type_traits>

namespace zuvovev {

/// Applies X to each element type of is_element_type, in the order float, double, int, unsigned,
/// long long, unsigned long long (the one list: the library's explicit instantiations and
/// is_element_type are made from it).
#define ZUVOVEV_FOR_EACH_ELEMENT_TYPE(X)                                                           \
    X(float) X(double) X(int) X(unsigned) X(long long) X(unsigned long long)

/// The one message that refuses any other element type.
#define ZUVOVEV_ELEMENT_TYPE_REFUSAL                                                               \
    "zuvovev: the element type must be float, double, int, unsigned, long long or unsigned long "  \
    "long"

/// @cond INTERNAL
#define ZUVOVEV_ELEMENT_TYPE_MATCH(U) || std::is_same<T, U>::value
/// @endcond

/// True for the element types that cuarray, curarray, fwrite_ndarray and the library's array
/// operations are built for: float, double, int, unsigned, long long and unsigned long long. Any
/// other type is refused where the template is used, with ZUVOVEV_ELEMENT_TYPE_REFUSAL.
template <typename T>
struct is_element_type
    : std::integral_constant<bool,
                             false ZUVOVEV_FOR_EACH_ELEMENT_TYPE(ZUVOVEV_ELEMENT_TYPE_MATCH)> {};

/// R, for a function template over an element type T: a return type that refuses any T outside
/// is_element_type at compile time (where the call is resolved) instead of at link time.
template <typename T, typename R>
struct element_result {
    static_assert(is_element_type<T>::value, ZUVOVEV_ELEMENT_TYPE_REFUSAL);
    /// R itself.
    using type = R;
};

} // namespace zuvovev
