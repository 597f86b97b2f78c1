// cuarray<T>: construction, resize, copies and moves, the device copy's send and release paths
// (checked by reading the device object and its storage back), kernels that read a device copy or
// make arrays on the device heap, and the self-test's output.
#include "zuvovev/vorcuarray.hpp"
#include "zuvovev/vorcuarray_dops.hpp"
#include "zuvovev/hostgpu.hpp"
#include "device/cuarray_kernels.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "support/device_heap_expect.hpp"
#include "support/device_test.hpp"

namespace {

using zuvovev::cuarray;
namespace hostgpu = zuvovev::hostgpu;

// The device object's bytes, read back independently of the class.
template <typename T>
struct header {
    int length;
    T* values;
};
static_assert(sizeof(header<float>) == sizeof(cuarray<float>), "same layout as the device copy");

template <typename T>
struct device_view {
    int length;
    T* values;
    std::vector<T> elements; // the first `length` elements when values is not null
};

template <typename T>
device_view<T> fetch(const cuarray<T>* dev) {
    header<T> h{-12345, nullptr};
    EXPECT_EQ(cudaMemcpy(&h, dev, sizeof h, cudaMemcpyDeviceToHost), cudaSuccess);
    device_view<T> v{h.length, h.values, {}};
    if (h.values != nullptr && h.length > 0) {
        v.elements.resize(static_cast<std::size_t>(h.length));
        EXPECT_EQ(
            cudaMemcpy(v.elements.data(), h.values, sizeof(T) * h.length, cudaMemcpyDeviceToHost),
            cudaSuccess);
    }
    return v;
}

template <typename T>
void make(cuarray<T>& a, const std::vector<T>& v) {
    a.resize(static_cast<int>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i)
        a.values[i] = v[i];
}

template <typename T>
std::vector<T> contents(const cuarray<T>& a) {
    if (a.values == nullptr || a.length <= 0) return {};
    return std::vector<T>(a.values, a.values + a.length);
}

std::vector<float> iota_f(int n, float start) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = start + static_cast<float>(i);
    return v;
}

// Every test starts from the defaults and must hand the stand-in back with nothing left live.
// Leaves the pending error to the tests.
class CuarrayTest : public zuvovev_tests::leak_checked {
  protected:
    CuarrayTest() : leak_checked_t(zuvovev_tests::pending::ignored) {}
};

// ---- layout, construction -------------------------------------------------------------------

// The named results are the documented ints, and convert to them.
static_assert(zuvovev::cuarray_ok == 1 && zuvovev::cuarray_copy_into_existing_failed == -1 &&
              zuvovev::cuarray_no_device_object == -1 && zuvovev::cuarray_no_device_storage == -2 &&
              zuvovev::cuarray_copy_failed == -3 && zuvovev::cuarray_no_empty_object == -4);
static_assert(zuvovev::fwrite_ndarray_ok == 1 && zuvovev::fwrite_ndarray_bad_array == -4 &&
              std::is_same_v<decltype(zuvovev::cuarray<float>().device_send(nullptr)), int>);

TEST(CuarrayLayout, TwoFieldsInOrderStandardLayout) {
    EXPECT_TRUE(std::is_standard_layout<cuarray<float>>::value);
    EXPECT_TRUE(std::is_standard_layout<cuarray<int>>::value);
    EXPECT_EQ(offsetof(cuarray<float>, length), 0u);
    EXPECT_EQ(offsetof(cuarray<float>, values), sizeof(void*));
    EXPECT_EQ(sizeof(cuarray<int>), 2 * sizeof(void*));
    EXPECT_TRUE((std::is_same<decltype(cuarray<float>::length), int>::value));
    EXPECT_TRUE((std::is_same<decltype(cuarray<int>::values), int*>::value));
}

TEST(CuarrayLayout, DefaultConstructedIsEmpty) {
    cuarray<float> f;
    cuarray<int> i;
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(f.values, nullptr);
    EXPECT_EQ(i.length, 0);
    EXPECT_EQ(i.values, nullptr);
}

// ---- resize ---------------------------------------------------------------------------------

struct resize_case {
    const char* name;
    bool has_storage;
    std::vector<int> before;
    int n;
    std::vector<int> after; // empty: the array ends without storage
};

class CuarrayResize : public ::testing::TestWithParam<resize_case> {};

TEST_P(CuarrayResize, Table) {
    const resize_case& c = GetParam();
    cuarray<int> a;
    if (c.has_storage) make(a, c.before);
    const int* old = a.values;
    a.resize(c.n);
    if (c.after.empty()) {
        EXPECT_EQ(a.length, 0);
        EXPECT_EQ(a.values, nullptr);
    } else {
        EXPECT_EQ(a.length, c.n);
        EXPECT_EQ(contents(a), c.after);
        // Always new storage (the old one was still live when the new one was made).
        if (old != nullptr) {
            EXPECT_NE(a.values, old);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CuarrayResize,
    ::testing::Values(resize_case{"EmptyTo5", false, {}, 5, {0, 0, 0, 0, 0}},
                      resize_case{"Shrink5To3", true, {1, 2, 3, 4, 5}, 3, {1, 2, 3}},
                      resize_case{"Grow3To5", true, {1, 2, 3}, 5, {1, 2, 3, 0, 0}},
                      resize_case{"SameLength", true, {7, 8, 9}, 3, {7, 8, 9}},
                      resize_case{"ToZeroReleases", true, {1, 2}, 0, {}},
                      resize_case{"ToNegativeReleases", true, {1, 2}, -4, {}},
                      resize_case{"EmptyToZero", false, {}, 0, {}},
                      resize_case{"EmptyToNegative", false, {}, -1, {}}),
    [](const ::testing::TestParamInfo<resize_case>& i) { return std::string(i.param.name); });

TEST(CuarrayResizeMore, EmptyTo100GivesZerosForFloat) {
    cuarray<float> a;
    a.resize(100);
    ASSERT_EQ(a.length, 100);
    ASSERT_NE(a.values, nullptr);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(a.values[i], 0.0f) << i;
}

TEST(CuarrayResizeMore, NegativeLengthWithStorageCopiesNothingAndReleasesOld) {
    // The old storage is released (the leak checker of the sanitizer build sees it otherwise)
    // and, with a negative length, nothing of it is copied.
    cuarray<int> a;
    a.values = new int[4]{9, 9, 9, 9};
    a.length = -2;
    a.resize(3);
    EXPECT_EQ(a.length, 3);
    EXPECT_EQ(contents(a), (std::vector<int>{0, 0, 0}));
}

// ---- copies and moves -----------------------------------------------------------------------

TEST(CuarrayCopy, CopyConstructionIsDeep) {
    cuarray<float> a;
    make(a, {1.5f, 2.5f, 3.5f});
    cuarray<float> b(a);
    EXPECT_EQ(b.length, 3);
    EXPECT_NE(b.values, a.values);
    EXPECT_EQ(contents(b), contents(a));
    b.values[0] = -1.0f;
    EXPECT_EQ(a.values[0], 1.5f);
} // both destroyed: each releases its own storage once

TEST(CuarrayCopy, CopyAssignmentReplacesStorageDeeply) {
    cuarray<int> a, b;
    make(a, {1, 2, 3, 4});
    make(b, {9});
    b = a;
    EXPECT_EQ(b.length, 4);
    EXPECT_NE(b.values, a.values);
    EXPECT_EQ(contents(b), (std::vector<int>{1, 2, 3, 4}));
    a.values[3] = 0;
    EXPECT_EQ(b.values[3], 4);
    cuarray<int>& self = b;
    b = self;
    EXPECT_EQ(contents(b), (std::vector<int>{1, 2, 3, 4}));
}

TEST(CuarrayCopy, CopyOfArrayWithoutStorageIsEmpty) {
    cuarray<int> null_values; // values null, length claims 5
    null_values.length = 5;
    cuarray<int> c1(null_values);
    EXPECT_EQ(c1.length, 0);
    EXPECT_EQ(c1.values, nullptr);
    null_values.length = 0;

    cuarray<int> negative; // storage present, negative length
    negative.values = new int[2]{1, 2};
    negative.length = -1;
    cuarray<int> c2;
    make(c2, {5, 6});
    c2 = negative; // releases c2's storage, becomes empty
    EXPECT_EQ(c2.length, 0);
    EXPECT_EQ(c2.values, nullptr);
}

TEST(CuarrayCopy, MovesTransferStorageAndEmptyTheSource) {
    cuarray<float> a;
    make(a, {1.0f, 2.0f});
    float* storage = a.values;
    cuarray<float> b(std::move(a));
    EXPECT_EQ(b.values, storage);
    EXPECT_EQ(b.length, 2);
    EXPECT_EQ(a.values, nullptr);
    EXPECT_EQ(a.length, 0);

    cuarray<float> c;
    make(c, {7.0f});
    c = std::move(b); // c's own storage is released
    EXPECT_EQ(c.values, storage);
    EXPECT_EQ(b.values, nullptr);
    EXPECT_EQ(b.length, 0);
}

// ---- _device_send_overwrite -----------------------------------------------------------------

TEST_F(CuarrayTest, OverwriteOfNullValuesMakesEmptyDeviceCopy) {
    cuarray<float> a;
    a.length = 3; // no storage: values is null
    cuarray<float>* dev = nullptr;
    EXPECT_EQ(a._device_send_overwrite(&dev), 1);
    ASSERT_NE(dev, nullptr);
    const auto v = fetch(dev);
    EXPECT_EQ(v.length, 0);
    EXPECT_EQ(v.values, nullptr);
    EXPECT_EQ(live_now(), 1u);
    EXPECT_EQ(bytes_now(), sizeof(cuarray<float>));
    a.device_free(&dev);
    EXPECT_EQ(dev, nullptr);
    a.length = 0;
}

TEST_F(CuarrayTest, OverwriteOfNegativeLengthMakesEmptyDeviceCopy) {
    cuarray<int> a;
    a.values = new int[3]{1, 2, 3};
    a.length = -3;
    cuarray<int>* dev = nullptr;
    EXPECT_EQ(a._device_send_overwrite(&dev), 1);
    ASSERT_NE(dev, nullptr);
    const auto v = fetch(dev);
    EXPECT_EQ(v.length, 0);
    EXPECT_EQ(v.values, nullptr);
    a.device_free(&dev);
}

TEST_F(CuarrayTest, OverwriteCopiesLengthAndElements) {
    cuarray<float> a;
    make(a, iota_f(1000, 0.25f));
    cuarray<float>* dev = nullptr;
    EXPECT_EQ(a._device_send_overwrite(&dev), 1);
    ASSERT_NE(dev, nullptr);
    const auto v = fetch(dev);
    EXPECT_EQ(v.length, 1000);
    EXPECT_NE(v.values, a.values);
    EXPECT_EQ(hostgpu::device_of(v.values), 0); // separate device storage
    EXPECT_EQ(v.elements, contents(a));
    EXPECT_EQ(live_now(), 2u);
    EXPECT_EQ(bytes_now(), sizeof(cuarray<float>) + 1000 * sizeof(float));
    a.device_free(&dev);
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(live_now(), 0u);
}

TEST_F(CuarrayTest, OverwriteReplacesAnExistingCopy) {
    cuarray<int> a;
    make(a, {1, 2, 3, 4, 5, 6, 7, 8});
    cuarray<int>* dev = nullptr;
    ASSERT_EQ(a._device_send_overwrite(&dev), 1);
    make(a, {40, 50});
    EXPECT_EQ(a._device_send_overwrite(&dev), 1); // the old copy is released first
    EXPECT_EQ(live_now(), 2u);
    EXPECT_EQ(bytes_now(), sizeof(cuarray<int>) + 2 * sizeof(int));
    const auto v = fetch(dev);
    EXPECT_EQ(v.length, 2);
    EXPECT_EQ(v.elements, (std::vector<int>{40, 50}));
    a.device_free(&dev);
}

TEST_F(CuarrayTest, OverwriteOfZeroLengthWithStorage) {
    cuarray<float> a;
    a.values = new float[1]{3.0f};
    a.length = 0;
    cuarray<float>* dev = nullptr;
    EXPECT_EQ(a._device_send_overwrite(&dev), 1);
    ASSERT_NE(dev, nullptr);
    const auto v = fetch(dev);
    EXPECT_EQ(v.length, 0);
    EXPECT_EQ(v.values, nullptr); // storage of zero bytes is no storage
    a.device_free(&dev);
}

TEST_F(CuarrayTest, NullAddressOfTheDevicePointerIsRefused) {
    cuarray<float> a;
    make(a, {1.0f});
    EXPECT_EQ(a._device_send_overwrite(nullptr), -1);
    EXPECT_EQ(a.device_send(nullptr), -1);
    cuarray<float> empty;
    EXPECT_EQ(empty._device_send_overwrite(nullptr), -4);
    a.device_free(nullptr); // nothing to do, no crash
    EXPECT_EQ(live_now(), 0u);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// ---- device_send ----------------------------------------------------------------------------

TEST_F(CuarrayTest, SendWithoutCopyBuildsOneLikeOverwrite) {
    cuarray<int> a;
    make(a, {3, 1, 4, 1, 5});
    cuarray<int>* d1 = nullptr;
    cuarray<int>* d2 = nullptr;
    EXPECT_EQ(a.device_send(&d1), 1);
    EXPECT_EQ(a._device_send_overwrite(&d2), 1);
    const auto v1 = fetch(d1), v2 = fetch(d2);
    EXPECT_EQ(v1.length, 5);
    EXPECT_EQ(v1.length, v2.length);
    EXPECT_EQ(v1.elements, v2.elements);
    EXPECT_EQ(v1.elements, contents(a));
    a.device_free(&d1);
    a.device_free(&d2);

    cuarray<int> empty;
    EXPECT_EQ(empty.device_send(&d1), 1);
    EXPECT_EQ(fetch(d1).length, 0);
    EXPECT_EQ(fetch(d1).values, nullptr);
    empty.device_free(&d1);
}

TEST_F(CuarrayTest, SendToSameLengthRewritesOnlyTheElements) {
    cuarray<float> a;
    make(a, {1.0f, 2.0f, 3.0f});
    cuarray<float>* dev = nullptr;
    ASSERT_EQ(a.device_send(&dev), 1);
    cuarray<float>* object = dev;
    float* storage = fetch(dev).values;

    a.values[0] = 10.0f;
    a.values[2] = 30.0f;
    // An armed allocation failure stays armed: the send allocates nothing.
    hostgpu::fail_allocation_after(0);
    EXPECT_EQ(a.device_send(&dev), 1);
    void* probe = nullptr;
    EXPECT_EQ(cudaMalloc(&probe, 4), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);

    EXPECT_EQ(dev, object);
    const auto v = fetch(dev);
    EXPECT_EQ(v.values, storage);
    EXPECT_EQ(v.length, 3);
    EXPECT_EQ(v.elements, (std::vector<float>{10.0f, 2.0f, 30.0f}));
    EXPECT_EQ(live_now(), 2u);
    a.device_free(&dev);
}

TEST_F(CuarrayTest, SendToShorterCopyRebuildsIt) {
    cuarray<int> a;
    make(a, {1, 2, 3});
    cuarray<int>* dev = nullptr;
    ASSERT_EQ(a.device_send(&dev), 1);
    make(a, {5, 6, 7, 8, 9});
    EXPECT_EQ(a.device_send(&dev), 1);
    const auto v = fetch(dev);
    EXPECT_EQ(v.length, 5);
    EXPECT_EQ(v.elements, (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_EQ(live_now(), 2u); // the shorter copy was released
    EXPECT_EQ(bytes_now(), sizeof(cuarray<int>) + 5 * sizeof(int));
    a.device_free(&dev);
}

TEST_F(CuarrayTest, SendToLongerCopyOverwritesPrefixKeepsRestAndLength) {
    cuarray<float> a;
    make(a, iota_f(10, 100.0f)); // 100 .. 109
    cuarray<float>* dev = nullptr;
    ASSERT_EQ(a.device_send(&dev), 1);
    cuarray<float>* object = dev;
    make(a, {1.0f, 2.0f, 3.0f, 4.0f});
    EXPECT_EQ(a.device_send(&dev), 1);
    EXPECT_EQ(dev, object);
    const auto v = fetch(dev);
    EXPECT_EQ(v.length, 10); // the device object is not rewritten
    EXPECT_EQ(v.elements, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 104.0f, 105.0f, 106.0f,
                                              107.0f, 108.0f, 109.0f}));
    a.device_free(&dev);
}

TEST_F(CuarrayTest, SendOfEmptyArrayRebuildsEmptyCopy) {
    cuarray<int> a;
    make(a, {1, 2, 3, 4, 5});
    cuarray<int>* dev = nullptr;
    ASSERT_EQ(a.device_send(&dev), 1);
    cuarray<int> empty;
    EXPECT_EQ(empty.device_send(&dev), 1);
    const auto v = fetch(dev);
    EXPECT_EQ(v.length, 0);
    EXPECT_EQ(v.values, nullptr);
    EXPECT_EQ(live_now(), 1u);
    EXPECT_EQ(bytes_now(), sizeof(cuarray<int>));
    empty.device_free(&dev);
}

TEST_F(CuarrayTest, SendOfArrayWithoutStorageRebuildsEmptyCopy) {
    // A negative length (which would otherwise ask for a copy of a huge byte count) and null
    // values with a positive length are both arrays without storage.
    cuarray<int> a;
    make(a, {1, 2, 3, 4, 5});
    cuarray<int>* dev = nullptr;
    ASSERT_EQ(a.device_send(&dev), 1);

    cuarray<int> negative;
    negative.values = new int[2]{7, 7};
    negative.length = -1;
    EXPECT_EQ(negative.device_send(&dev), 1);
    EXPECT_EQ(fetch(dev).length, 0);
    EXPECT_EQ(fetch(dev).values, nullptr);

    ASSERT_EQ(a.device_send(&dev), 1);
    cuarray<int> null_values;
    null_values.length = 3;
    EXPECT_EQ(null_values.device_send(&dev), 1);
    EXPECT_EQ(fetch(dev).length, 0);
    EXPECT_EQ(fetch(dev).values, nullptr);
    null_values.length = 0;
    a.device_free(&dev);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(CuarrayTest, SendReportsFailedElementCopyIntoExistingCopy) {
    // A device object whose length claims more than its storage holds (as a kernel could leave
    // it): the element copy runs past the storage and is refused.
    int* storage = nullptr;
    ASSERT_EQ(cudaMalloc(&storage, 2 * sizeof(int)), cudaSuccess);
    cuarray<int>* dev = nullptr;
    ASSERT_EQ(cudaMalloc(&dev, sizeof(cuarray<int>)), cudaSuccess);
    const header<int> h{10, storage};
    ASSERT_EQ(cudaMemcpy(dev, &h, sizeof h, cudaMemcpyHostToDevice), cudaSuccess);

    cuarray<int> a;
    make(a, {1, 2, 3, 4});
    cuarray<int>* const object = dev;
    EXPECT_EQ(a.device_send(&dev), -1);
    EXPECT_NE(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(dev, object); // the copy is kept as it was; releasing it frees both allocations
    header<int> after{0, nullptr};
    EXPECT_EQ(cudaMemcpy(&after, dev, sizeof after, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(after.length, 10);
    EXPECT_EQ(after.values, storage);
    a.device_free(&dev);
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(live_now(), 0u);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(CuarrayTest, StagingNeverReleasesDevicePointers) {
    // Every path through a staging object leaves the device copy's storage live and readable.
    cuarray<float> a;
    make(a, {1.0f, 2.0f, 3.0f, 4.0f});
    cuarray<float>* dev = nullptr;
    ASSERT_EQ(a.device_send(&dev), 1); // fresh
    ASSERT_EQ(a.device_send(&dev), 1); // same length
    make(a, {5.0f, 6.0f});
    ASSERT_EQ(a.device_send(&dev), 1); // longer copy
    const auto v = fetch(dev);
    EXPECT_EQ(hostgpu::device_of(dev), 0);
    EXPECT_EQ(hostgpu::device_of(v.values), 0);
    EXPECT_EQ(v.elements, (std::vector<float>{5.0f, 6.0f, 3.0f, 4.0f}));
    EXPECT_EQ(live_now(), 2u);
    a.device_free(&dev);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// ---- device_free ----------------------------------------------------------------------------

TEST_F(CuarrayTest, DeviceFreeOfNullDoesNothing) {
    cuarray<float> a;
    cuarray<float>* dev = nullptr;
    a.device_free(&dev);
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(live_now(), 0u);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(CuarrayTest, DeviceFreeReleasesObjectAndStorage) {
    cuarray<int> a;
    make(a, {1, 2, 3});
    cuarray<int>* dev = nullptr;
    ASSERT_EQ(a.device_send(&dev), 1);
    int* storage = fetch(dev).values;
    a.device_free(&dev);
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(hostgpu::device_of(storage), -1);
    EXPECT_EQ(live_now(), 0u);
    EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3})); // the host array is untouched
}

TEST_F(CuarrayTest, DeviceFreeOfHostAddressReleasesNothingElse) {
    // Not a device object: the fetch is refused, so nothing is read from it as a pointer; the
    // release is refused too, and the pointer is cleared.
    cuarray<int> other;
    make(other, {1});
    cuarray<int>* other_dev = nullptr;
    ASSERT_EQ(other.device_send(&other_dev), 1);
    header<int> fake{1, fetch(other_dev).values}; // host memory naming a live allocation
    auto* dev = reinterpret_cast<cuarray<int>*>(&fake);
    other.device_free(&dev);
    EXPECT_EQ(dev, nullptr);
    EXPECT_NE(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(live_now(), 2u); // the other copy is intact
    EXPECT_EQ(fetch(other_dev).elements, (std::vector<int>{1}));
    other.device_free(&other_dev);
}

// ---- kernels --------------------------------------------------------------------------------

TEST_F(CuarrayTest, KernelReadsLengthAndValuesThroughDeviceCopy) {
    const int sizes[] = {1, 7, 1000, 5000};
    for (int n : sizes) {
        cuarray<float> a;
        make(a, iota_f(n, -3.5f));
        cuarray<float>* dev = nullptr;
        ASSERT_EQ(a.device_send(&dev), 1);
        std::vector<float> out(static_cast<std::size_t>(n), -1.0f);
        int seen = 0;
        EXPECT_EQ(zuvovev_tests::read_device_copy(dev, 4, 64, out.data(), n, &seen), cudaSuccess);
        EXPECT_EQ(seen, n);
        EXPECT_EQ(out, contents(a)) << n;
        a.device_free(&dev);
    }
    cuarray<int> b;
    make(b, {11, -22, 33});
    cuarray<int>* dev = nullptr;
    ASSERT_EQ(b.device_send(&dev), 1);
    std::vector<int> out(3, 0);
    int seen = 0;
    EXPECT_EQ(zuvovev_tests::read_device_copy(dev, 1, 32, out.data(), 3, &seen), cudaSuccess);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(out, (std::vector<int>{11, -22, 33}));
    b.device_free(&dev);
}

TEST_F(CuarrayTest, KernelSeesEmptyDeviceCopyAsEmpty) {
    cuarray<float> empty;
    cuarray<float>* dev = nullptr;
    ASSERT_EQ(empty.device_send(&dev), 1);
    float out[1] = {42.0f};
    int seen = -7;
    EXPECT_EQ(zuvovev_tests::read_device_copy(dev, 2, 8, out, 1, &seen), cudaSuccess);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(out[0], 42.0f);
    empty.device_free(&dev);
}

TEST_F(CuarrayTest, HostArrayIsNotADeviceCopy) {
    // Handing a kernel the host object instead of its device copy is refused by the launch.
    cuarray<float> a;
    make(a, {1.0f});
    float out[1] = {0.0f};
    int seen = 0;
    EXPECT_EQ(zuvovev_tests::read_device_copy(&a, 1, 1, out, 1, &seen), cudaErrorIllegalAddress);
}

TEST_F(CuarrayTest, ArraysMadeInAKernelUseTheDeviceHeap) {
    // The kernel's arrays are released by their destructors in device code, with the device
    // heap's free; the sanitizer build reports a mismatched release.
    zuvovev_tests::expect_device_heap_kernel_results();
    EXPECT_FALSE(hostgpu::in_kernel()); // and host objects still use array delete afterwards
}

// ---- self-tests -----------------------------------------------------------------------------

TEST_F(CuarrayTest, SelfTestPrintsItsThreeLines) {
    const std::string printed = zuvovev_tests::stdout_of([&] { zuvovev::test_cuarray(); });
    EXPECT_EQ(printed, "q1.length=100\nerror: res=1\nsum of array: 4950\n");
}

TEST_F(CuarrayTest, SumKernelAddsInIndexOrderInSinglePrecision) {
    // Values whose float sum depends on the order of additions; the reference adds 0 .. n-1.
    std::vector<float> v(3001);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = (i % 3 == 0) ? 16777216.0f : 0.75f + 0.001f * static_cast<float>(i);
    volatile float expected = 0.0f;
    for (float x : v)
        expected = expected + x;
    cuarray<float> a;
    make(a, v);
    float s{};
    const std::string printed =
        zuvovev_tests::stdout_of([&] { s = zuvovev::test_cuarray_sum(&a); });
    EXPECT_EQ(printed, "error: res=1\n");
    EXPECT_EQ(s, static_cast<float>(expected));
    EXPECT_EQ(contents(a), v);
}

TEST_F(CuarrayTest, SumOfEmptyArrayIsZero) {
    cuarray<float> empty;
    float s{};
    const std::string printed =
        zuvovev_tests::stdout_of([&] { s = zuvovev::test_cuarray_sum(&empty); });
    EXPECT_EQ(printed, "error: res=1\n");
    EXPECT_EQ(s, 0.0f);
}

} // namespace
