// Allocation in device code draws on a per-GPU device heap with a GPU's default limit (8 MiB),
// so a cuarray copied in kernel threads past the limit comes back empty, as on a GPU.
#include "zuvovev/hostgpu.hpp"
#include "zuvovev/vorcuarray.hpp"

#include <gtest/gtest.h>

#include "support/stand_in_fixture.hpp"

#include <vector>

namespace {

using zuvovev::cuarray;

// Each thread keeps a copy of the source in its own slot (device memory), so the copies stay
// allocated after the threads end, as on a GPU where they all exist at once.
__global__ void keep_copies(const cuarray<float>* src, cuarray<float>* slots, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) slots[i] = *src;
}

__global__ void release_copies(cuarray<float>* slots, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) slots[i] = cuarray<float>();
}

// Checks each slot's copy in device code: 1 for a full copy of the source, 0 for an empty one,
// -1 for anything else.
__global__ void classify(const cuarray<float>* src, const cuarray<float>* slots, int* kinds,
                         int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    const cuarray<float>& c = slots[i];
    if (c.length == 0 && c.values == nullptr) {
        kinds[i] = 0;
        return;
    }
    int ok = c.length == src->length ? 1 : -1;
    for (int k = 0; ok == 1 && k < c.length; ++k)
        if (c.values[k] != src->values[k]) ok = -1;
    kinds[i] = ok;
}

class DeviceHeap : public StandInTest {
  protected:
    static constexpr int elements = 1000; // 4000 bytes per copy
    static constexpr int threads = 3000;  // 12 MB of copies: past the default 8 MiB

    // Copies the source in `threads` kernel threads on the current GPU; returns how many
    // copies were full (every copy must be full or empty), and releases them again.
    int full_copies() {
        cuarray<float> h;
        h.resize(elements);
        for (int k = 0; k < elements; ++k)
            h.values[k] = 0.5f * k;
        cuarray<float>* src = nullptr;
        if (h.device_send(&src) != 1) return -1;
        cuarray<float>* slots = nullptr;
        int* kinds = nullptr;
        cudaMalloc(&slots, threads * sizeof(cuarray<float>));
        cudaMemset(slots, 0, threads * sizeof(cuarray<float>)); // empty arrays
        cudaMalloc(&kinds, threads * sizeof(int));
        zuvovev::launch(keep_copies, (threads + 255) / 256, 256, src, slots, threads);
        zuvovev::launch(classify, (threads + 255) / 256, 256, src, slots, kinds, threads);
        zuvovev::launch(release_copies, (threads + 255) / 256, 256, slots, threads);
        std::vector<int> k(threads, -2);
        cudaMemcpy(k.data(), kinds, threads * sizeof(int), cudaMemcpyDeviceToHost);
        h.device_free(&src);
        cudaFree(slots);
        cudaFree(kinds);
        if (cudaGetLastError() != cudaSuccess) return -1;
        int full = 0;
        for (int v : k) {
            if (v != 0 && v != 1) return -1;
            full += v;
        }
        return full;
    }
};

TEST_F(DeviceHeap, CopiesPastTheLimitComeBackEmpty) {
    std::size_t limit = 0;
    ASSERT_EQ(cudaDeviceGetLimit(&limit, cudaLimitMallocHeapSize), cudaSuccess);
    ASSERT_EQ(limit, std::size_t{8} << 20);
    const int fit = static_cast<int>(limit / (elements * sizeof(float)));
    EXPECT_EQ(full_copies(), fit);
    // Released copies give their bytes back: the next round fits as many.
    EXPECT_EQ(full_copies(), fit);
    // A larger heap holds them all, a smaller one fewer.
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitMallocHeapSize, 64u << 20), cudaSuccess);
    EXPECT_EQ(full_copies(), threads);
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitMallocHeapSize, 10 * elements * sizeof(float)),
              cudaSuccess);
    EXPECT_EQ(full_copies(), 10);
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitMallocHeapSize, 0), cudaSuccess);
    EXPECT_EQ(full_copies(), 0);
    EXPECT_EQ(zuvovev::hostgpu::live_allocations(), 0u);
}

TEST_F(DeviceHeap, TheLimitIsPerGpuAndResetRestoresIt) {
    zuvovev::hostgpu::set_device_count(2);
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitMallocHeapSize, 5 * elements * sizeof(float)),
              cudaSuccess);
    cudaSetDevice(1);
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitMallocHeapSize, 7 * elements * sizeof(float)),
              cudaSuccess);
    EXPECT_EQ(full_copies(), 7); // kernels of GPU 1 draw on GPU 1's heap
    cudaSetDevice(0);
    EXPECT_EQ(full_copies(), 5);
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    EXPECT_EQ(full_copies(), static_cast<int>((std::size_t{8} << 20) / (elements * sizeof(float))));
    cudaSetDevice(1);
    EXPECT_EQ(full_copies(), 7); // GPU 1 was not reset
}

// A reset returns what kernels left allocated on the heap.
TEST_F(DeviceHeap, ResetReturnsBlocksKernelsLeftAllocated) {
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitMallocHeapSize, 2 * elements * sizeof(float)),
              cudaSuccess);
    cuarray<float> h;
    h.resize(elements);
    cuarray<float>* src = nullptr;
    ASSERT_EQ(h.device_send(&src), 1);
    cuarray<float>* slots = nullptr;
    cudaMalloc(&slots, 2 * sizeof(cuarray<float>));
    cudaMemset(slots, 0, 2 * sizeof(cuarray<float>));
    zuvovev::launch(keep_copies, 1, 2, src, slots, 2);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    h.device_free(&src);
    // The heap is full and the slots hold its blocks; the reset frees the slots and the blocks.
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitMallocHeapSize, 2 * elements * sizeof(float)),
              cudaSuccess);
    EXPECT_EQ(full_copies(), 2);
}

} // namespace
