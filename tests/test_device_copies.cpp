// The arrays' device sides as kernels use them, written against the runtime API alone so that the
// same tests run on the host backend and on a GPU: a cuarray's device copy read by a kernel and
// refreshed in place, arrays made on the device heap inside a kernel, and a curarray mirror that a
// kernel writes and a pull brings back, also after a push of new host contents.
#include "zuvovev/vorcuarray.hpp"
#include "zuvovev/vorcurarray.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "device/cuarray_kernels.hpp"
#include "device/curarray_kernels.hpp"
#include "support/device_heap_expect.hpp"
#include "support/device_test.hpp"

namespace zv = zuvovev;

namespace {

class DeviceCopies : public zuvovev_tests::leak_checked {};

TEST_F(DeviceCopies, KernelsReadACuarrayDeviceCopyAndItsRefresh) {
    constexpr int n = 1000;
    zv::cuarray<float> h;
    h.resize(n);
    for (int k = 0; k < n; ++k)
        h.values[k] = 0.25f * k - 7.0f;
    zv::cuarray<float>* dq = nullptr;
    ASSERT_EQ(h.device_send(&dq), 1);
    // More GPU threads than one block and fewer than the elements: the grid-stride loop runs.
    std::vector<float> out(n, -1.0f);
    int length_seen = 0;
    ASSERT_EQ(zuvovev_tests::read_device_copy(dq, 3, 128, out.data(), n, &length_seen),
              cudaSuccess);
    EXPECT_EQ(length_seen, n);
    EXPECT_EQ(out, std::vector<float>(h.values, h.values + n));

    // A second send refreshes the same device copy with the host's new contents.
    for (int k = 0; k < n; ++k)
        h.values[k] = static_cast<float>(n - k);
    zv::cuarray<float>* again = dq;
    ASSERT_EQ(h.device_send(&again), 1);
    ASSERT_EQ(zuvovev_tests::read_device_copy(again, 2, 64, out.data(), n, &length_seen),
              cudaSuccess);
    EXPECT_EQ(length_seen, n);
    EXPECT_EQ(out, std::vector<float>(h.values, h.values + n));
    h.device_free(&again);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(DeviceCopies, ArraysMadeInAKernelLiveOnTheDeviceHeap) {
    zuvovev_tests::expect_device_heap_kernel_results();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// Sub-array j of length sizes[j], element k holding base + 10 * j + k.
void fill(zv::curarray<int>* a, const std::vector<int>& sizes, int base) {
    for (int j = 0; j < a->num_arrays; ++j)
        for (int k = 0; k < sizes[j]; ++k)
            a->host_arrays[j][k] = base + 10 * j + k;
}

std::vector<std::vector<int>> contents(const zv::curarray<int>& a) {
    std::vector<std::vector<int>> v(a.num_arrays);
    for (int j = 0; j < a.num_arrays; ++j)
        v[j].assign(a.host_arrays[j], a.host_arrays[j] + a.sizes[j]);
    return v;
}

TEST_F(DeviceCopies, CurarrayPushKernelPullRoundTrip) {
    const std::vector<int> sizes = {3, 0, 1, 2, 4};
    zv::curarray_owner<int> a(static_cast<int>(sizes.size()));
    for (int j = 0; j < a->num_arrays; ++j)
        zv::curarray_resize_array(a.get(), j, sizes[j]);
    fill(a.get(), sizes, 1);
    zv::curarray_device_new(a.get());
    ASSERT_NE(a->dev_copy, nullptr);

    // The mirror holds the host contents: a pull changes nothing.
    const auto built = contents(*a.get());
    EXPECT_EQ(zv::curarray_pull(a.get()), zv::curarray_ok);
    EXPECT_EQ(contents(*a.get()), built);

    // A kernel's writes come back with a pull (fewer GPU threads than sub-arrays).
    zuvovev_tests::curarray_mark(a.get(), 2, 1);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(contents(*a.get()), built) << "no pull yet";
    EXPECT_EQ(zv::curarray_pull(a.get()), zv::curarray_ok);
    for (int j = 0; j < a->num_arrays; ++j)
        for (int k = 0; k < sizes[j]; ++k)
            EXPECT_EQ(a->host_arrays[j][k], 1000 * j + k) << j << " " << k;

    // New host contents reach the device with a push: a pull then returns them unchanged.
    fill(a.get(), sizes, 500);
    const auto pushed = contents(*a.get());
    EXPECT_EQ(zv::curarray_push(a.get()), zv::curarray_ok);
    fill(a.get(), sizes, -1);
    EXPECT_EQ(zv::curarray_pull(a.get()), zv::curarray_ok);
    EXPECT_EQ(contents(*a.get()), pushed);
    EXPECT_EQ(zv::curarray_device_delete(a.get()), zv::curarray_ok);
    EXPECT_EQ(a->dev_copy, nullptr);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

} // namespace
