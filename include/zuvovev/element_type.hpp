/// @file
/// The element types the library's arrays and array operations are built for (float, double,
/// int, unsigned, long long, unsigned long long), and the compile-time check that refuses any
/// other type where a template is used, instead of an undefined reference at link time.
#pragma once

#include <type_traits>

namespace zuvovev {

/// True for the element types that cuarray, fwrite_ndarray and the library's array operations are
/// built for: float, double, int, unsigned, long long and unsigned long long. Any other type is
/// refused where the template is used, with a message that names these types.
template <typename T>
struct is_element_type
    : std::integral_constant<bool,
                             std::is_same<T, float>::value || std::is_same<T, double>::value ||
                                 std::is_same<T, int>::value || std::is_same<T, unsigned>::value ||
                                 std::is_same<T, long long>::value ||
                                 std::is_same<T, unsigned long long>::value> {};

/// R, for a function template over an element type T: a return type that refuses any T outside
/// is_element_type at compile time (where the call is resolved) instead of at link time.
template <typename T, typename R>
struct element_result {
    static_assert(is_element_type<T>::value,
                  "zuvovev: the element type must be float, double, int, unsigned, long long or "
                  "unsigned long long");
    /// R itself.
    using type = R;
};

/// Applies X to each element type of is_element_type, in the order float, double, int, unsigned,
/// long long, unsigned long long (used for the library's explicit instantiations).
#define ZUVOVEV_FOR_EACH_ELEMENT_TYPE(X)                                                           \
    X(float) X(double) X(int) X(unsigned) X(long long) X(unsigned long long)

} // namespace zuvovev
