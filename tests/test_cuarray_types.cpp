// cuarray for every element type the library is built for: resize, deep copies, the device copy
// round trip with nothing left allocated, and the conveniences (size, element access, ranges) on
// the host and in a kernel, whose index-order sum must match a plain host loop bit for bit.
#include "zuvovev/vorcuarray.hpp"
#include "zuvovev/hostgpu.hpp"
#include "device/cuarray_types_kernels.hpp"
#include "support/device_test.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace zv = zuvovev;
namespace zh = zuvovev::hostgpu;

namespace {

template <typename T>
class CuarrayTypes : public zuvovev_tests::leak_checked {};
using ElementTypes = ::testing::Types<float, double, int, unsigned, long long, unsigned long long>;
TYPED_TEST_SUITE(CuarrayTypes, ElementTypes);

// Values that are exact in every type, with the extremes where they cannot overflow a sum.
template <typename T>
std::vector<T> sample() {
    using L = std::numeric_limits<T>;
    return {T(3), T(1), L::max() / T(4), T(7), T(0), L::lowest() / T(4), T(2)};
}

template <typename T>
bool same_bits(const std::vector<T>& a, const zv::cuarray<T>& b) {
    return static_cast<int>(a.size()) == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

TYPED_TEST(CuarrayTypes, SizeConstructorGivesZeroedElementsLikeVector) {
    using T = TypeParam;
    static_assert(!std::is_convertible_v<int, zv::cuarray<T>>, "explicit, as std::vector");
    for (int n : {1, 4, 1000}) {
        const zv::cuarray<T> a(n);
        ASSERT_EQ(a.size(), n);
        ASSERT_NE(a.data(), nullptr);
        EXPECT_EQ(std::vector<T>(a.begin(), a.end()), std::vector<T>(static_cast<std::size_t>(n)));
    }
    for (int n : {0, -3}) {
        const zv::cuarray<T> a(n);
        EXPECT_EQ(a.size(), 0);
        EXPECT_EQ(a.data(), nullptr);
    }
}

TYPED_TEST(CuarrayTypes, ResizeCopyAndConveniences) {
    using T = TypeParam;
    const std::vector<T> v = sample<T>();
    zv::cuarray<T> a;
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.begin(), a.end());
    a.resize(3);
    EXPECT_EQ(a.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a[i], T(0));
    a.resize(static_cast<int>(v.size()));
    for (int i = 0; i < a.size(); ++i)
        a[i] = v[static_cast<std::size_t>(i)];
    EXPECT_TRUE(same_bits(v, a));
    EXPECT_EQ(std::vector<T>(a.begin(), a.end()), v);

    zv::cuarray<T> b = a; // deep
    ASSERT_NE(b.data(), a.data());
    a[0] = T(9);
    EXPECT_TRUE(same_bits(v, b));
    b.resize(2); // keeps the prefix
    EXPECT_EQ(std::vector<T>(b.begin(), b.end()), (std::vector<T>{v[0], v[1]}));
    b.resize(4); // and zeros the rest
    EXPECT_EQ(std::vector<T>(b.begin(), b.end()), (std::vector<T>{v[0], v[1], T(0), T(0)}));

    // An array without storage has size 0 whatever its length says.
    zv::cuarray<T> hollow;
    hollow.length = 5;
    EXPECT_EQ(hollow.size(), 0);
    EXPECT_TRUE(hollow.empty());
    EXPECT_EQ(hollow.begin(), hollow.end());
    hollow.length = 0;
}

TYPED_TEST(CuarrayTypes, DeviceCopyRoundTripAndKernelAccess) {
    using T = TypeParam;
    const std::vector<T> v = sample<T>();
    zv::cuarray<T> a;
    a.resize(static_cast<int>(v.size()));
    for (int i = 0; i < a.size(); ++i)
        a[i] = v[static_cast<std::size_t>(i)];

    zv::cuarray<T>* dev = nullptr;
    ASSERT_EQ(a.device_send(&dev), 1);
    zv::cuarray<T> staging;
    ASSERT_EQ(cudaMemcpy(&staging, dev, sizeof staging, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(staging.length, a.length);
    std::vector<T> back(v.size());
    ASSERT_EQ(
        cudaMemcpy(back.data(), staging.values, back.size() * sizeof(T), cudaMemcpyDeviceToHost),
        cudaSuccess);
    staging.values = nullptr; // device memory: not the staging object's to release
    staging.length = 0;
    EXPECT_TRUE(same_bits(back, a));

    T* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, 3 * sizeof(T)), cudaSuccess);
    EXPECT_EQ(zuvovev_tests::sum_device_copy(dev, out), 0);
    T got[3] = {};
    ASSERT_EQ(cudaMemcpy(got, out, sizeof got, cudaMemcpyDeviceToHost), cudaSuccess);
    T expected = T(0);
    for (const T& x : v)
        expected = expected + x;
    EXPECT_EQ(std::memcmp(&got[0], &expected, sizeof(T)), 0);
    EXPECT_EQ(std::memcmp(&got[1], &expected, sizeof(T)), 0);
    EXPECT_EQ(got[2], static_cast<T>(v.size()));
    cudaFree(out);

    // A shorter array refreshes the same copy in place; device_free leaves nothing behind.
    a.resize(2);
    EXPECT_EQ(a.device_send(&dev), 1);
    a.device_free(&dev);
    EXPECT_EQ(dev, nullptr);
}

} // namespace
