// The lockstep form of grid-stride kernels gives the per-thread loop's results bit for bit.
#include "zuvovev/hostgpu.hpp"
#include "zuvovev/runtime.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "device/grid_stride_kernels.hpp"

namespace {

// A grid of blocks x threads works on n elements, and that product is also the stride. For {10, 4,
// 32} it is 128, so 118 threads have no element at all.
struct Shape {
    int n, blocks, threads;
};

// n below the thread count, n not a multiple of the stride, one thread, 1024-thread blocks,
// lane runs that end inside a block.
const Shape shapes[] = {{1, 1, 1},         {5, 1, 1},         {0, 3, 7},
                        {10, 4, 32},       {1000, 3, 1024},   {100003, 10, 313},
                        {65, 1, 65},       {4097, 7, 64},     {50000, 2, 1000},
                        {200000, 25, 512}, {333333, 10, 512}, {1000000, 256, 512}};

// Lane runs are sized from the CPU thread count, so each shape is run with several.
const int cpu_threads[] = {1, 3, 0};

template <typename T>
T* device_copy(const std::vector<T>& v) {
    T* d = nullptr;
    // The extra byte keeps the request above zero for an empty vector; the copy below still moves
    // just the elements. The caller frees the result with cudaFree.
    cudaMalloc(&d, v.size() * sizeof(T) + 1);
    cudaMemcpy(d, v.data(), v.size() * sizeof(T), cudaMemcpyHostToDevice);
    return d;
}

template <typename T>
std::vector<T> host_copy(const T* d, std::size_t n) {
    std::vector<T> v(n);
    cudaMemcpy(v.data(), d, n * sizeof(T), cudaMemcpyDeviceToHost);
    return v;
}

TEST(LockstepGridStride, SumsAreBitIdenticalToThePerThreadLoop) {
    zuvovev::hostgpu::reset();
    // A fixed seed gives the same inputs on every run.
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (int cpus : cpu_threads)
        for (const Shape& s : shapes) {
            zuvovev::hostgpu::set_thread_count(cpus);
            // One element more than n, so the n = 0 shape still has a real buffer to pass.
            std::vector<float> in(s.n + 1);
            for (float& x : in)
                x = value(gen);
            const int total = s.blocks * s.threads;
            float* din = device_copy(in);
            // A thread without elements must store 0, not skip its output: a leftover -7 would
            // fail the reference sum below.
            std::vector<float> poison(total, -7.0f);
            float* per_thread = device_copy(poison);
            float* lockstep = device_copy(poison);
            float* constructed = device_copy(poison);
            zuvovev_tests::strided_sums(din, s.n, per_thread, s.blocks, s.threads, false);
            zuvovev_tests::strided_sums(din, s.n, lockstep, s.blocks, s.threads, true);
            zuvovev_tests::constructed_strided_sums(din, s.n, constructed, s.blocks, s.threads);
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            const auto a = host_copy(per_thread, total), b = host_copy(lockstep, total);
            // Compares bits, not values, so 0.0f and -0.0f would count as different.
            EXPECT_EQ(std::memcmp(a.data(), b.data(), total * sizeof(float)), 0)
                << "n=" << s.n << " grid " << s.blocks << "x" << s.threads << " cpus " << cpus;
            const auto c = host_copy(constructed, total);
            EXPECT_EQ(std::memcmp(a.data(), c.data(), total * sizeof(float)), 0)
                << "constructed state, n=" << s.n << " grid " << s.blocks << "x" << s.threads
                << " cpus " << cpus;
            cudaFree(constructed);
            // Independent reference: thread t adds its elements in increasing order.
            for (int t = 0; t < total; ++t) {
                float r = 0.0f;
                // For {4097, 7, 64} the stride is 448, and thread 0 adds elements 0, 448, up to
                // 4032, ten in all. Float addition depends on order, so the exact match below also
                // checks the order.
                for (long long i = t; i < s.n; i += total)
                    r += in[i];
                ASSERT_EQ(b[t], r) << "thread " << t << " n=" << s.n;
            }
            cudaFree(din);
            cudaFree(per_thread);
            cudaFree(lockstep);
        }
    // Every buffer from device_copy has been freed by now, so a remaining allocation would be a
    // leak.
    EXPECT_EQ(zuvovev::hostgpu::live_allocations(), 0u);
}

TEST(LockstepGridStride, EveryElementVisitedByItsThreadInOrder) {
    zuvovev::hostgpu::reset();
    for (int cpus : cpu_threads)
        for (const Shape& s : shapes) {
            if (s.n == 0) continue;
            zuvovev::hostgpu::set_thread_count(cpus);
            // Real marks are never negative, so -1 exposes an element that no thread visited.
            const std::vector<int> none(s.n, -1);
            int* a = device_copy(none);
            int* b = device_copy(none);
            zuvovev_tests::visit_marks(a, s.n, s.blocks, s.threads, false);
            zuvovev_tests::visit_marks(b, s.n, s.blocks, s.threads, true);
            const auto pa = host_copy(a, s.n), pb = host_copy(b, s.n);
            const int total = s.blocks * s.threads;
            for (int i = 0; i < s.n; ++i) {
                // The mark is thread * 1000 + step. With a stride of 448, element 1000 belongs to
                // thread 104 at step 2, giving 104002. Steps stay below 1000 in these shapes, so
                // two threads cannot produce the same mark.
                ASSERT_EQ(pb[i], (i % total) * 1000 + i / total) << i;
                ASSERT_EQ(pa[i], pb[i]) << i;
            }
            cudaFree(a);
            cudaFree(b);
        }
}

TEST(LockstepGridStride, RefusesWhatALaunchRefuses) {
    zuvovev::hostgpu::reset();
    float host[4] = {};
    float* partial = nullptr;
    ASSERT_EQ(cudaMalloc(&partial, 4 * sizeof(float)), cudaSuccess);
    // The output is device memory, so only the input, a plain host array, can cause the refusal.
    zuvovev_tests::strided_sums(host, 4, partial, 1, 4, true);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
    // Both pointers are now device memory, leaving the count of 0 blocks as the only fault.
    zuvovev_tests::strided_sums(partial, 4, partial, 0, 4, true);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
    cudaFree(partial);
}

} // namespace
