// Recognises the complex types of other libraries (std::complex<T>, cuda::std::complex<T>,
// thrust::complex<T>) by their interface, so that the library's complex numbers convert to and
// from them without including their headers: a value_type of T, real() and imag() readable from
// a const object, and a constructor from (T, T). Internal to the library's headers.
#pragma once

#include <type_traits>
#include <utility>

// nvcc checks that a host-device function calls only host-device functions; a conversion to a
// host-only type (std::complex) is a template used from host code only, so the check is turned
// off for it as Thrust does.
#if defined(__CUDACC__)
#define ZUVOVEV_HOST_DEVICE_TEMPLATE _Pragma("nv_exec_check_disable")
#else
#define ZUVOVEV_HOST_DEVICE_TEMPLATE
#endif

namespace zuvovev {
namespace detail {

template <typename C, typename T, typename = void>
struct complex_like : std::false_type {};

template <typename C, typename T>
struct complex_like<C, T,
                    std::void_t<typename C::value_type, decltype(std::declval<const C&>().real()),
                                decltype(std::declval<const C&>().imag())>>
    : std::integral_constant<
          bool, std::is_same<typename C::value_type, T>::value &&
                    std::is_convertible<decltype(std::declval<const C&>().real()), T>::value &&
                    std::is_convertible<decltype(std::declval<const C&>().imag()), T>::value &&
                    std::is_constructible<C, T, T>::value> {};

template <typename C, typename T>
using if_complex_like = std::enable_if_t<complex_like<C, T>::value, int>;

} // namespace detail
} // namespace zuvovev
