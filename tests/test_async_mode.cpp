// The stand-in's async mode: launches and *Async operations run when their stream is waited for,
// so a program that forgets to synchronise sees stale data as on a GPU, a kernel's fault appears
// at the wait, and programs that synchronise as CUDA requires still get their results.
#include "zuvovev/hostgpu.hpp"
#include "zuvovev/runtime.hpp"
#include "zuvovev/vorcuarray_dops.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "support/device_test.hpp"

namespace zh = zuvovev::hostgpu;

namespace {

constexpr int n = 4096;

__global__ void fill(int* d, int count, int value) {
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < count; i += gridDim.x * blockDim.x)
        d[i] = value;
}

__global__ void add(const int* a, int* b, int count) {
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < count; i += gridDim.x * blockDim.x)
        b[i] += a[i];
}

__global__ void faulting(int* unused) {
    (void)unused;
    if (blockIdx.x == 1 && threadIdx.x == 3) zh::detail::report_fault(cudaErrorIllegalAddress);
}

class AsyncMode : public zuvovev_tests::leak_checked {
  protected:
    void SetUp() override {
        leak_checked_t::SetUp();
        zh::set_async(true);
        ASSERT_TRUE(zh::async());
    }
    void TearDown() override {
        zh::set_async(false);
        leak_checked_t::TearDown();
    }
    static std::vector<int> all(int v) { return std::vector<int>(n, v); }
};

TEST_F(AsyncMode, AMissingSynchronisationShowsAsStaleData) {
    int* d = nullptr;
    int* pinned = nullptr;
    ASSERT_EQ(cudaMalloc(&d, n * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, n * sizeof(int)), cudaSuccess);
    for (int i = 0; i < n; ++i)
        pinned[i] = -1;
    cudaStream_t s = nullptr;
    ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
    zuvovev::launch(fill, zuvovev::launch_config{dim3(4), dim3(128), 0, s}, d, n, 7);
    ASSERT_EQ(cudaMemcpyAsync(pinned, d, n * sizeof(int), cudaMemcpyDeviceToHost, s), cudaSuccess);
    EXPECT_EQ(std::vector<int>(pinned, pinned + n), all(-1))
        << "read before the stream was waited for";
    EXPECT_EQ(cudaStreamSynchronize(s), cudaSuccess);
    EXPECT_EQ(std::vector<int>(pinned, pinned + n), all(7));

    // Managed memory a kernel writes: the host sees the write after the device is waited for.
    int* managed = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, n * sizeof(int)), cudaSuccess);
    for (int i = 0; i < n; ++i)
        managed[i] = 1;
    zuvovev::launch(fill, 8, 64, managed, n, 3);
    EXPECT_EQ(managed[n - 1], 1);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(std::vector<int>(managed, managed + n), all(3));

    EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
    EXPECT_EQ(cudaFree(managed), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
}

TEST_F(AsyncMode, AKernelsFaultAppearsAtTheWaitNotAtTheLaunch) {
    zuvovev::launch(faulting, 2, 32, static_cast<int*>(nullptr));
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "a GPU reports only launch errors at launch";
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalAddress);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress); // sticky
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    // A launch error is still reported when the launch is made.
    zuvovev::launch(fill, 1, 2048, static_cast<int*>(nullptr), 0, 0);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
}

// Two streams in the classic pattern: copies in, kernels, an event the second stream waits on,
// copies out, each stream waited for. Every result is what a synchronous run gives.
TEST_F(AsyncMode, ClassicStreamAndEventProgramsGetTheirResults) {
    int *a = nullptr, *b = nullptr, *ha = nullptr, *hb = nullptr;
    ASSERT_EQ(cudaMalloc(&a, n * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&b, n * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&ha, n * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&hb, n * sizeof(int)), cudaSuccess);
    for (int i = 0; i < n; ++i) {
        ha[i] = i;
        hb[i] = 1000;
    }
    cudaStream_t s1 = nullptr, s2 = nullptr;
    cudaEvent_t a_ready = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&s1, cudaStreamNonBlocking), cudaSuccess);
    ASSERT_EQ(cudaStreamCreateWithFlags(&s2, cudaStreamNonBlocking), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&a_ready), cudaSuccess);

    ASSERT_EQ(cudaMemcpyAsync(a, ha, n * sizeof(int), cudaMemcpyHostToDevice, s1), cudaSuccess);
    zuvovev::launch(add, zuvovev::launch_config{dim3(4), dim3(256), 0, s1}, a, a, n); // a = 2i
    ASSERT_EQ(cudaEventRecord(a_ready, s1), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(b, hb, n * sizeof(int), cudaMemcpyHostToDevice, s2), cudaSuccess);
    ASSERT_EQ(cudaStreamWaitEvent(s2, a_ready, 0), cudaSuccess);
    zuvovev::launch(add, zuvovev::launch_config{dim3(3), dim3(128), 0, s2}, a, b, n); // b += a
    ASSERT_EQ(cudaMemcpyAsync(hb, b, n * sizeof(int), cudaMemcpyDeviceToHost, s2), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(ha, a, n * sizeof(int), cudaMemcpyDeviceToHost, s1), cudaSuccess);
    // Only s2 is waited for; the event makes s1's kernel part of what it waits for.
    EXPECT_EQ(cudaStreamSynchronize(s2), cudaSuccess);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(hb[i], 1000 + 2 * i) << i;
    EXPECT_EQ(cudaEventSynchronize(a_ready), cudaSuccess);
    EXPECT_EQ(cudaStreamSynchronize(s1), cudaSuccess);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(ha[i], 2 * i) << i;

    EXPECT_EQ(cudaEventDestroy(a_ready), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(s1), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(s2), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(ha), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(hb), cudaSuccess);
    EXPECT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(cudaFree(b), cudaSuccess);
}

// A blocking copy waits for the legacy default stream, which waits for blocking streams but not
// for a non-blocking one; a pageable async copy is done at once, after its stream's work.
TEST_F(AsyncMode, BlockingCopiesWaitAsTheLegacyStreamDoes) {
    int* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, n * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMemset(d, 0, n * sizeof(int)), cudaSuccess);
    cudaStream_t blocking = nullptr, non_blocking = nullptr;
    ASSERT_EQ(cudaStreamCreate(&blocking), cudaSuccess);
    ASSERT_EQ(cudaStreamCreateWithFlags(&non_blocking, cudaStreamNonBlocking), cudaSuccess);
    std::vector<int> h(n, -1);

    zuvovev::launch(fill, zuvovev::launch_config{dim3(2), dim3(64), 0, blocking}, d, n, 5);
    ASSERT_EQ(cudaMemcpy(h.data(), d, n * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(h, all(5));

    zuvovev::launch(fill, zuvovev::launch_config{dim3(2), dim3(64), 0, non_blocking}, d, n, 6);
    ASSERT_EQ(cudaMemcpy(h.data(), d, n * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(h, all(5)) << "the legacy stream does not wait for a non-blocking stream";
    ASSERT_EQ(cudaMemcpyAsync(h.data(), d, n * sizeof(int), cudaMemcpyDeviceToHost, non_blocking),
              cudaSuccess);
    EXPECT_EQ(h, all(6)) << "a copy to pageable memory is done when the call returns";

    EXPECT_EQ(cudaStreamDestroy(blocking), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(non_blocking), cudaSuccess);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
}

TEST_F(AsyncMode, EventsOnAnIdleStreamMeasureTheHostsTime) {
    cudaEvent_t start = nullptr, stop = nullptr;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(start), cudaSuccess);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(cudaEventRecord(stop), cudaSuccess);
    float ms = 0;
    ASSERT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
    EXPECT_GE(ms, 20.0f);
    EXPECT_EQ(cudaEventDestroy(start), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(stop), cudaSuccess);
}

// The library's operations synchronise: their results and bits are those of a synchronous run.
TEST_F(AsyncMode, TheLibrarysOperationsKeepTheirResults) {
    constexpr int count = 100003;
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, count * sizeof(float)), cudaSuccess);
    auto run = [&] {
        int seed = 15;
        zuvovev::dbuff_rand_dpr32(d, count, &seed, 7, 61);
        const float sum = zuvovev::dbuff_sum(d, count);
        float lo = 0, hi = 0;
        zuvovev::dbuff_minmax(d, count, &lo, &hi);
        std::vector<float> h(count);
        cudaMemcpy(h.data(), d, count * sizeof(float), cudaMemcpyDeviceToHost);
        return std::make_tuple(sum, lo, hi, seed, h);
    };
    const auto deferred = run();
    zh::set_async(false);
    const auto at_once = run();
    EXPECT_EQ(deferred, at_once);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
}

TEST_F(AsyncMode, SwitchingOffRunsWhatWasKept) {
    int* d = nullptr;
    ASSERT_EQ(cudaMallocManaged(&d, n * sizeof(int)), cudaSuccess);
    d[0] = 0;
    zuvovev::launch(fill, 1, 32, d, n, 9);
    EXPECT_EQ(d[0], 0);
    zh::set_async(false);
    EXPECT_EQ(d[0], 9);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
}

// Host threads that each submit to a stream of their own and wait for it, at once: every wait
// sees its own thread's work done, whatever the others keep or run meanwhile.
TEST_F(AsyncMode, HostThreadsSubmitAndWaitConcurrently) {
    static constexpr int threads = 4, rounds = 40, m = 512;
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t, &wrong] {
            int* d = nullptr;
            int* h = nullptr;
            cudaStream_t s = nullptr;
            if (cudaMalloc(&d, m * sizeof(int)) != cudaSuccess ||
                cudaMallocHost(&h, m * sizeof(int)) != cudaSuccess ||
                cudaStreamCreate(&s) != cudaSuccess) {
                wrong[t] = -1;
                return;
            }
            for (int r = 0; r < rounds; ++r) {
                const int value = 100 * t + r;
                zuvovev::launch(fill, zuvovev::launch_config{dim3(2), dim3(64), 0, s}, d, m, value);
                cudaMemcpyAsync(h, d, m * sizeof(int), cudaMemcpyDeviceToHost, s);
                if (cudaStreamSynchronize(s) != cudaSuccess || h[0] != value || h[m - 1] != value)
                    ++wrong[t];
            }
            cudaStreamDestroy(s);
            cudaFreeHost(h);
            cudaFree(d);
        });
    for (std::thread& th : pool)
        th.join();
    EXPECT_EQ(wrong, std::vector<int>(threads, 0));
}

// The mode's default is ZUVOVEV_HOST_ASYNC=1 (the suite also runs this program with it set), and
// reset() returns to it.
TEST(AsyncModeDefault, FollowsTheEnvironmentAfterAReset) {
    const char* env = std::getenv("ZUVOVEV_HOST_ASYNC");
    const bool wanted = env != nullptr && std::strcmp(env, "1") == 0;
    zh::set_async(!wanted);
    zh::reset();
    EXPECT_EQ(zh::async(), wanted);
}

} // namespace
