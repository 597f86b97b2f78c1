// How a result computed in a kernel may differ from the same call made on the CPU, stated per
// function in the tests that compare them. On the host backend both are the same CPU code, so
// every comparison is exact, bit for bit. On a GPU two things differ by design:
//  - nvcc contracts a multiply and an add into one FMA (--fmad=true, its default): `fma` ulps are
//    allowed, none when the build uses ZUVOVEV_CUDA_NO_FMAD (device code then rounds every
//    operation as the host does); fma_unbounded marks results that amplify a last-bit difference
//    without bound (the hash noise), which are compared only without contraction;
//  - CUDA's libm rounds sin, cos, exp, log, atan2 and their kin within its documented maximum
//    error, glibc within its own: `libm` ulps, the sum of both, are allowed in either build.
// A result that cancels to near zero is held to the same count of ulps of `scale`, the size of the
// terms it came from, since its own ulp says nothing of the error of its terms.
#pragma once

#include "zuvovev/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <cstring>
#include <limits>
#include <sstream>
#include <type_traits>

namespace zuvovev_tests {

struct device_bound {
    int fma = 0;  // ulps where nvcc contracts multiply-adds
    int libm = 0; // ulps where CUDA's libm and the host's round differently
};

// A bound for results that any contraction may change completely.
constexpr int fma_unbounded = -1;

// True when device code is built without FMA contraction (or runs on the host backend).
constexpr bool device_rounds_as_host() {
#if !ZUVOVEV_BACKEND_CUDA || (defined(ZUVOVEV_DEVICE_FMAD) && ZUVOVEV_DEVICE_FMAD == 0)
    return true;
#else
    return false;
#endif
}

// The ulps a comparison allows in this build; -1 when it is not made.
constexpr int allowed_ulps(device_bound b) {
#if !ZUVOVEV_BACKEND_CUDA
    (void)b;
    return 0;
#else
    if (device_rounds_as_host()) return b.libm;
    if (b.fma == fma_unbounded) return -1;
    return b.fma + b.libm;
#endif
}

// Distance in ulps of a and b, of the same floating-point type (NaN against NaN: 0).
template <typename T>
std::uint64_t ulp_distance(T a, T b) {
    static_assert(std::is_floating_point_v<T>, "floating-point only");
    if (std::isnan(a) && std::isnan(b)) return 0;
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<std::uint64_t>::max();
    using I = std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>;
    I ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    // Two's complement bit patterns to one ordered line: negative values below zero.
    const auto line = [](I v) {
        return v < 0 ? -static_cast<long double>(v & std::numeric_limits<I>::max())
                     : static_cast<long double>(v);
    };
    const long double d = line(ia) - line(ib);
    return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

// The device's result against the host's within bound b; bit for bit where it allows 0.
template <typename T>
::testing::AssertionResult device_agrees(T device, T host, device_bound b, T scale = T(0)) {
    const int ulps = allowed_ulps(b);
    if constexpr (!std::is_floating_point_v<T>) {
        if (device == host) return ::testing::AssertionSuccess();
    } else {
        if (ulps < 0) return ::testing::AssertionSuccess();
        if (std::memcmp(&device, &host, sizeof(T)) == 0) return ::testing::AssertionSuccess();
        if (ulps > 0) {
            if (ulp_distance(device, host) <= static_cast<std::uint64_t>(ulps))
                return ::testing::AssertionSuccess();
            const T floor = static_cast<T>(
                ulps * (std::nextafter(std::fabs(scale), std::numeric_limits<T>::infinity()) -
                        std::fabs(scale)));
            if (std::isfinite(device) && std::isfinite(host) && std::fabs(device - host) <= floor)
                return ::testing::AssertionSuccess();
        }
    }
    std::ostringstream s;
    s.precision(std::numeric_limits<T>::max_digits10);
    s << "device " << device << " vs host " << host << " (allowed " << ulps << " ulp";
    if constexpr (std::is_floating_point_v<T>) s << ", " << ulp_distance(device, host) << " apart";
    s << ")";
    return ::testing::AssertionFailure() << s.str();
}

// The scalars [first, first + count) of a record, by index in units of its scalar type: the
// results of a libm-backed function (offsetof(R, field) / sizeof(T)).
struct record_span {
    std::size_t first = 0, count = 0;
    device_bound bound;
};

// Two records made only of T, scalar by scalar within bound b (within a span's bound for the
// scalars of `spans`), scaled by the record's largest finite magnitude (the terms its results
// came from are of that size).
template <typename T, typename R>
::testing::AssertionResult device_record_agrees(const R& device, const R& host, device_bound b,
                                                std::initializer_list<record_span> spans = {}) {
    static_assert(sizeof(R) % sizeof(T) == 0, "a record holds only T");
    constexpr std::size_t count = sizeof(R) / sizeof(T);
    T d[count], h[count];
    std::memcpy(d, &device, sizeof d);
    std::memcpy(h, &host, sizeof h);
    T scale = 0;
    for (std::size_t q = 0; q < count; ++q)
        if (std::isfinite(h[q]) && std::fabs(h[q]) > scale) scale = std::fabs(h[q]);
    for (std::size_t q = 0; q < count; ++q) {
        device_bound bound = b;
        for (const record_span& span : spans)
            if (q >= span.first && q < span.first + span.count) bound = span.bound;
        const ::testing::AssertionResult r = device_agrees(d[q], h[q], bound, scale);
        if (!r) return ::testing::AssertionFailure() << "scalar " << q << ": " << r.message();
    }
    return ::testing::AssertionSuccess();
}

} // namespace zuvovev_tests
