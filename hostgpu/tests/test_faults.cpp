// Faults and hangs in kernel code end the kernel, not the process: memory and arithmetic faults
// and stack overflows are the GPU's sticky error, a kernel without progress is stopped by the
// watchdog, and the rest of the program (other GPUs, later launches after a reset) goes on.
#include "zuvovev/hostgpu.hpp"
#include "zuvovev/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define FAULTS_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FAULTS_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define FAULTS_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FAULTS_TEST_TSAN 1
#endif
#endif

namespace hg = zuvovev::hostgpu;

namespace {

class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
#if defined(FAULTS_TEST_ASAN) || defined(FAULTS_TEST_TSAN)
        GTEST_SKIP() << "the sanitizer reports kernel faults itself (no handler is installed)";
#endif
        hg::reset();
        allocations_ = hg::live_allocations();
    }
    void TearDown() override {
        hg::reset();
        hg::set_thread_count(0);
        EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
        EXPECT_EQ(hg::live_allocations(), allocations_) << "test leaked device allocations";
    }
    std::size_t allocations_ = 0;
};

// A page no access may touch: a GPU's unmapped address, deterministic on any host.
struct forbidden_page {
    forbidden_page() { p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); }
    ~forbidden_page() { munmap(p, 4096); }
    void* p;
};

// Pointers inside a structure argument are not checked at the launch: the kernel meets them.
struct hidden {
    int* where;
    int divisor;
};

std::atomic<int> destroyed{0};
struct counted {
    ~counted() { ++destroyed; }
};

// Thread `bad` faults as `how` says; the others of its block count themselves and, with
// `barrier`, wait at a barrier first (so that the block runs on fibers when it faults).
__global__ void fault_kf(int* out, hidden h, int how, unsigned bad, int barrier) {
    const counted c;
    const unsigned t = threadIdx.x;
    if (barrier) __syncthreads();
    if (blockIdx.x == 0 && t == bad) {
        if (how == 0) {
            *h.where = 1; // a wild store
        } else if (how == 1) {
            out[t] = *static_cast<volatile int*>(h.where); // a wild load
        } else if (how == 2) {
            out[t] = 100 / h.divisor; // division by zero
        }
    }
    if (barrier) __syncthreads();
    atomicAdd(out, 1);
}

// Dynamic shared memory used by a launch that asked for none.
__global__ void no_shared_kf(int* out) {
    ZUVOVEV_DYNAMIC_SHARED(int, s);
    s[threadIdx.x] = static_cast<int>(threadIdx.x);
    out[threadIdx.x] = s[threadIdx.x];
}

__global__ void count_kf(int* out) { atomicAdd(out, 1); }

struct fault_case {
    const char* name;
    int how;
    unsigned bad;
    int barrier;
    cudaError_t want;
    const char* says;
};

int* device_zeros(std::size_t n) {
    int* d = nullptr;
    if (cudaMalloc(&d, n * sizeof(int)) != cudaSuccess) return nullptr;
    cudaMemset(d, 0, n * sizeof(int));
    return d;
}

TEST_F(Faults, KernelFaultsAreStickyErrorsOfTheirGpu) {
    const forbidden_page page;
    const fault_case cases[] = {
        {"a wild store, plain loop", 0, 3, 0, cudaErrorIllegalAddress, "illegal address"},
        {"a wild load, plain loop", 1, 0, 0, cudaErrorIllegalAddress, "illegal address"},
        {"a wild store on a fiber", 0, 40, 1, cudaErrorIllegalAddress, "illegal address"},
        {"a wild store by the block's first thread", 0, 0, 1, cudaErrorIllegalAddress,
         "illegal address"},
        {"integer division by zero", 2, 7, 0, cudaErrorLaunchFailure, "division by zero"},
        {"integer division by zero on a fiber", 2, 63, 1, cudaErrorLaunchFailure,
         "division by zero"},
    };
    for (const int threads : {1, 3}) {
        hg::set_thread_count(threads);
        for (const fault_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", CPU threads " + std::to_string(threads));
            int* d = device_zeros(64);
            ASSERT_NE(d, nullptr);
            destroyed = 0;
            testing::internal::CaptureStderr();
            zuvovev::launch(fault_kf, 8, 64, d, hidden{static_cast<int*>(page.p), 0}, c.how, c.bad,
                            c.barrier);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(cudaGetLastError(), c.want);
            EXPECT_EQ(cudaDeviceSynchronize(), c.want) << "the error is sticky";
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_NE(said.find("fault_kf"), std::string::npos) << "names the kernel: " << said;
            EXPECT_NE(said.find("block (0,0,0), thread (" + std::to_string(c.bad) + ",0,0)"),
                      std::string::npos)
                << said;
            if (c.barrier) {
                // The block's other threads waited at the barrier: they end there, destructors
                // run; the faulting thread's frames are abandoned, as on a GPU.
                EXPECT_GE(destroyed.load(), c.bad == 0 ? 63 : 62) << said;
            }
            EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
            // The process goes on and the reset GPU runs kernels again.
            d = device_zeros(1);
            ASSERT_NE(d, nullptr);
            zuvovev::launch(fault_kf, 8, 64, d, hidden{nullptr, 1}, 3, 0u, 1);
            EXPECT_EQ(cudaGetLastError(), cudaSuccess);
            int sum = 0;
            cudaMemcpy(&sum, d, sizeof sum, cudaMemcpyDeviceToHost);
            EXPECT_EQ(sum, 8 * 64);
            cudaFree(d);
        }
    }
}

TEST_F(Faults, DynamicSharedMemoryALaunchDidNotAskForFaults) {
    int* d = device_zeros(32);
    ASSERT_NE(d, nullptr);
    testing::internal::CaptureStderr();
    zuvovev::launch(no_shared_kf, 1, 32, d);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    d = device_zeros(32);
    zuvovev::launch(no_shared_kf, zuvovev::launch_config{dim3(1), dim3(32), 32 * sizeof(int)}, d);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "with the memory asked for it runs";
    cudaFree(d);
}

// Many faulting blocks on fibers, one after another: each landing frees what it abandoned, so
// the process keeps running kernels (fibers, alternate stacks, block states are not lost).
TEST_F(Faults, RepeatedFaultsLeaveTheRuntimeWhole) {
    const forbidden_page page;
    hg::set_thread_count(2);
    for (int round = 0; round < 200; ++round) {
        int* d = device_zeros(1);
        ASSERT_NE(d, nullptr);
        testing::internal::CaptureStderr();
        zuvovev::launch(fault_kf, 4, 256, d, hidden{static_cast<int*>(page.p), 0}, 0,
                        static_cast<unsigned>(round % 256), 1);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(cudaGetLastError(), cudaErrorIllegalAddress) << "round " << round;
        ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    }
    int* d = device_zeros(1);
    zuvovev::launch(fault_kf, 64, 256, d, hidden{nullptr, 1}, 3, 0u, 1);
    int sum = 0;
    cudaMemcpy(&sum, d, sizeof sum, cudaMemcpyDeviceToHost);
    EXPECT_EQ(sum, 64 * 256);
    cudaFree(d);
}

TEST_F(Faults, AFaultPoisonsOnlyItsOwnGpu) {
    const forbidden_page page;
    hg::set_device_count(2);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    int* d1 = device_zeros(1);
    testing::internal::CaptureStderr();
    zuvovev::launch(fault_kf, 2, 32, d1, hidden{static_cast<int*>(page.p), 0}, 0, 5u, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    int* d0 = device_zeros(1);
    ASSERT_NE(d0, nullptr) << "GPU 0 is untouched";
    zuvovev::launch(count_kf, 4, 32, d0);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    int sum = 0;
    cudaMemcpy(&sum, d0, sizeof sum, cudaMemcpyDeviceToHost);
    EXPECT_EQ(sum, 128);
    cudaFree(d0);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
}

// Outside kernel code a fault is the program's own: it ends the process as it would have, and a
// handler the program installed first still gets it.
void program_handler(int) { _exit(42); }

TEST_F(Faults, FaultsOutsideKernelsAreLeftToTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            int* d = device_zeros(1);
            zuvovev::launch(count_kf, 1, 1, d); // the stand-in's handler is in place
            raise(SIGSEGV);
        },
        "");
    EXPECT_EXIT(
        {
            std::signal(SIGFPE, &program_handler);
            int* d = device_zeros(1);
            zuvovev::launch(count_kf, 1, 1, d);
            raise(SIGFPE);
        },
        testing::ExitedWithCode(42), "");
}

// ---- the watchdog ----

// Thread 0 of block 0 spins until the block's last thread (or, with `across`, block 1) sets the
// flag: a GPU's independent scheduling lets the setter run; the host runs the spinning thread on.
__global__ void spin_kf(int* flag, int across) {
    if (blockIdx.x == 0 && threadIdx.x == 0) {
        while (*static_cast<volatile int*>(flag) == 0) {
        }
    }
    if (!across && blockIdx.x == 0 && threadIdx.x == blockDim.x - 1) atomicExch(flag, 1);
    if (across && blockIdx.x == 1 && threadIdx.x == 0) atomicExch(flag, 1);
}

// Barriers every step for about `ms` milliseconds: slow but never without progress.
__global__ void slow_kf(int* out, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool go = true;
    while (__syncthreads_and(go)) {
        if (threadIdx.x == 0) ++out[0];
        go = std::chrono::steady_clock::now() < until;
    }
}

using Watchdog = Faults;

TEST_F(Watchdog, StopsAKernelWithoutProgressAndSaysWhatWaits) {
    struct spin_case {
        const char* name;
        int threads, across;
        const char* says;
    } const cases[] = {
        {"a thread spins on a later thread of its block", 2, 0, "have not started"},
        {"a block spins on a later block, one CPU thread", 1, 1, "blocks (2) at most 1 at once"},
    };
    hg::set_timeout(0.3);
    for (const spin_case& c : cases) {
        SCOPED_TRACE(c.name);
        hg::set_thread_count(c.threads);
        int* flag = device_zeros(1);
        ASSERT_NE(flag, nullptr);
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        zuvovev::launch(spin_kf, 2, 64, flag, c.across);
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchTimeout);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("spin_kf"), std::string::npos) << said;
        EXPECT_GE(took, std::chrono::milliseconds(300));
        EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    }
}

TEST_F(Watchdog, LeavesSlowKernelsThatMakeProgress) {
    hg::set_timeout(0.1);
    int* d = device_zeros(1);
    ASSERT_NE(d, nullptr);
    zuvovev::launch(slow_kf, 1, 64, d, 400);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    int steps = 0;
    cudaMemcpy(&steps, d, sizeof steps, cudaMemcpyDeviceToHost);
    EXPECT_GT(steps, 1);
    cudaFree(d);
}

TEST_F(Watchdog, TimeoutIsSetAndRestored) {
    const double first = hg::timeout();
    EXPECT_GT(first, 0.0) << "on by default";
    hg::set_timeout(2.5);
    EXPECT_DOUBLE_EQ(hg::timeout(), 2.5);
    hg::set_timeout(0);
    EXPECT_EQ(hg::timeout(), 0.0);
    hg::set_timeout(-1);
    EXPECT_DOUBLE_EQ(hg::timeout(), first);
    hg::set_timeout(7);
    hg::reset();
    EXPECT_DOUBLE_EQ(hg::timeout(), first);
}

} // namespace
