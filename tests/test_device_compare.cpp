// The comparison the GPU tests make of device and host results: distances in ulps across zero
// and between NaNs, and exactness on the host backend, where both sides are the same CPU code.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/device_compare.hpp"

namespace {

using zuvovev_tests::device_agrees;
using zuvovev_tests::ulp_distance;

TEST(DeviceCompare, UlpDistanceCountsRepresentableValues) {
    const float one = 1.0f, next = std::nextafter(1.0f, 2.0f);
    const float tiny = std::numeric_limits<float>::denorm_min();
    EXPECT_EQ(ulp_distance(one, next), 1u);
    EXPECT_EQ(ulp_distance(next, one), 1u);
    EXPECT_EQ(ulp_distance(-0.0f, 0.0f), 0u);
    EXPECT_EQ(ulp_distance(-tiny, tiny), 2u);
    EXPECT_EQ(ulp_distance(1.0, std::nextafter(std::nextafter(1.0, 2.0), 2.0)), 2u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ulp_distance(nan, -nan), 0u);
    EXPECT_EQ(ulp_distance(nan, 1.0), std::numeric_limits<std::uint64_t>::max());
}

TEST(DeviceCompare, TheHostBackendComparesBitForBit) {
#if ZUVOVEV_BACKEND_CUDA
    GTEST_SKIP() << "the host backend's rule";
#else
    const zuvovev_tests::device_bound generous{16, 16};
    EXPECT_TRUE(device_agrees(1.0, 1.0, generous));
    EXPECT_FALSE(device_agrees(1.0, std::nextafter(1.0, 2.0), generous));
    EXPECT_FALSE(device_agrees(0.0f, -0.0f, generous)) << "the sign of zero is a bit too";
    EXPECT_TRUE(device_agrees(std::nanf(""), std::nanf(""), generous));
    EXPECT_FALSE(device_agrees(2, 3, generous));
#endif
}

} // namespace
