// The rules by which the double and single-precision 2-D and 4-D families differ on purpose,
// as traits of the element type, so that each shape is one template: how operands are passed,
// whether a bad index asserts or falls back to position 0, whether a sum of products starts
// from +0, and whether the in-place operators exist. Internal to the library's headers.
#pragma once

#include <type_traits>

namespace zuvovev {
namespace detail {

template <typename T>
struct precision_rules;

// cuvect2/cumat2, cuvect4/cumat4: operands by value, no compound assignments, accessors that
// trust their indices (asserted in debug builds), sums of products from +0.
template <>
struct precision_rules<double> {
    static constexpr bool by_value = true;
    static constexpr bool compound = false;
    static constexpr bool checked_index = false;
    static constexpr bool sums_from_zero = true;
};

// cuvect2f/cumat2f, cuvect4f/cumat4f: operands by reference to const, compound assignments,
// out-of-range indices select position 0, sums of products from their first product.
template <>
struct precision_rules<float> {
    static constexpr bool by_value = false;
    static constexpr bool compound = true;
    static constexpr bool checked_index = true;
    static constexpr bool sums_from_zero = false;
};

// How a family of element type T takes an operand of type U: U itself or a reference to const.
template <typename T, typename U>
using operand_t = std::conditional_t<precision_rules<T>::by_value, U, const U&>;

// Enables a member template (defaulted on U = T) only in the families with compound assignments.
template <typename U>
using if_compound = std::enable_if_t<precision_rules<U>::compound, int>;

} // namespace detail
} // namespace zuvovev
