// Behaviour of the CPU stand-in runtime: memory tracking and checks, per-thread state,
// simulated GPUs, fault injection and the grid runner.
#include "zuvovev/hostgpu.hpp"
#include "zuvovev/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ while Clang answers through __has_feature, so both routes set
// the same macro. It decides whether the memcheck death tests do their work or skip, and whether
// the test that reads retired memory is built at all.
#define HOSTGPU_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTGPU_TEST_ASAN 1
#endif
#endif

namespace hg = zuvovev::hostgpu;

namespace {

// The fixture judges leaks against a baseline instead of zero: hg::reset() frees nothing, so
// whatever the process held before the test is part of both readings. A test that frees what it
// allocated ends on the same two numbers it began with.
class HostGpu : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes before the readings so that the test body starts from the defaults: one
        // GPU, GPU 0 current, no memory limit, no armed allocation failure and no recorded error.
        hg::reset();
        allocations_ = hg::live_allocations();
        bytes_ = hg::live_bytes();
    }
    void TearDown() override {
        // A test that left early through an ASSERT may still have a limit, a GPU count or an armed
        // failure set. Resetting here keeps that from reaching the next test, and since live
        // allocations survive a reset, the leak checks below still see them.
        hg::reset();
        EXPECT_EQ(hg::live_allocations(), allocations_) << "test leaked device allocations";
        EXPECT_EQ(hg::live_bytes(), bytes_);
    }
    std::size_t allocations_ = 0, bytes_ = 0;
};

// Each thread writes its flattened index into its own element: with 129 threads per block, thread
// 5 of block 2 writes 2 * 129 + 5 = 263. The grid size goes into a single cell, so only global
// thread 0 stores it and no two threads write the same memory.
__global__ void write_global_index(unsigned* out, unsigned* grid) {
    const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
    out[i] = i;
    if (i == 0) *grid = gridDim.x;
}

// The increment is not atomic and need not be: an index belongs to one thread of the grid, so a
// count other than 1 means a thread was skipped or run twice. The 1ULL factor makes the whole
// index calculation 64 bits wide.
__global__ void count_visits(unsigned char* counts) {
    const unsigned long long i = 1ULL * blockIdx.x * blockDim.x + threadIdx.x;
    ++counts[i];
}

// Kernels run inside the host process, so they can count themselves in a host variable. It is
// atomic because threads of one launch may run on several CPU threads, and tests set it to zero
// before the launch they want to measure.
std::atomic<int> kernel_runs{0};
// Differs from note_run only in its parameter type, so that a launch has to recognise a pointer to
// volatile as a device pointer too.
__global__ void note_run_volatile(volatile int* p) {
    (void)p;
    ++kernel_runs;
}
// The pointer is left untouched on purpose: null and one-past-the-end arguments can then be
// launched, and whether the kernel runs depends on the launch's argument check alone, not on an
// access.
__global__ void note_run(int* p) {
    (void)p;
    ++kernel_runs;
}

__global__ void check_in_kernel(int* out) { *out = hg::in_kernel() ? 1 : 0; }

// Each thread allocates, fills and frees its own scratch block from kernel code. The stored result
// is the first plus the last element, 1 + 4 = 5, whichever thread it is.
__global__ void heap_round_trip(int* out) {
    int* scratch = static_cast<int*>(malloc(4 * sizeof(int)));
    for (int k = 0; k < 4; ++k)
        scratch[k] = k + 1;
    out[threadIdx.x] = scratch[0] + scratch[3];
    free(scratch);
}

__global__ void scale_by_param(float* p, float factor) {
    // Parameters are per thread: changing one must not leak into another thread's copy.
    p[threadIdx.x] *= factor;
    // The assignment follows the use, so it can affect only threads that run later. If they shared
    // this copy they would multiply by 0 and store 0 where the test expects 1.5 * 2 = 3.
    factor = 0.0f;
}

// With no arguments and no body, the outcome of a launch depends only on its grid, block and
// shared memory sizes.
__global__ void empty_kernel() {}

// What the GPU reports of itself is what it admits: every limit of the properties and of the
// function attributes accepted at the limit and refused one past it.
TEST_F(HostGpu, ReportedLimitsAreTheAdmittedOnes) {
    cudaDeviceProp p{};
    ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
    cudaFuncAttributes fa{};
    // Function attributes are looked up by the kernel's address, passed as an untyped pointer. The
    // limit raised further down is stored under this same address.
    ASSERT_EQ(cudaFuncGetAttributes(&fa, reinterpret_cast<const void*>(&empty_kernel)),
              cudaSuccess);
    EXPECT_EQ(fa.maxThreadsPerBlock, p.maxThreadsPerBlock);
    EXPECT_EQ(static_cast<std::size_t>(fa.maxDynamicSharedSizeBytes), p.sharedMemPerBlock);
    // Returns the launch's own result and fetches the last error only to clear it, so that an
    // expected refusal does not linger into the next check. Plain integers convert to dim3, so
    // launch(1, dim3(tx)) is one block of tx threads.
    const auto launch = [](dim3 g, dim3 b, std::size_t shared = 0) {
        const cudaError_t e = cudaLaunchKernel(empty_kernel, g, b, nullptr, shared);
        cudaGetLastError();
        return e;
    };
    const unsigned tx = static_cast<unsigned>(p.maxThreadsDim[0]);
    const unsigned ty = static_cast<unsigned>(p.maxThreadsDim[1]);
    const unsigned tz = static_cast<unsigned>(p.maxThreadsDim[2]);
    EXPECT_EQ(launch(1, dim3(tx)), cudaSuccess);
    EXPECT_EQ(launch(1, dim3(tx + 1)), cudaErrorInvalidConfiguration);
    EXPECT_EQ(launch(1, dim3(1, ty)), cudaSuccess);
    EXPECT_EQ(launch(1, dim3(1, ty + 1)), cudaErrorInvalidConfiguration);
    EXPECT_EQ(launch(1, dim3(1, 1, tz)), cudaSuccess);
    EXPECT_EQ(launch(1, dim3(1, 1, tz + 1)), cudaErrorInvalidConfiguration);
    // This case aims at the total and not at one axis. For an even maximum the product is the
    // maximum plus 2: with 1024 it is 2 * 513 = 1026 threads.
    EXPECT_EQ(launch(1, dim3(2, static_cast<unsigned>(p.maxThreadsPerBlock) / 2 + 1)),
              cudaErrorInvalidConfiguration);
    const unsigned gy = static_cast<unsigned>(p.maxGridSize[1]);
    const unsigned gz = static_cast<unsigned>(p.maxGridSize[2]);
    EXPECT_EQ(launch(dim3(1, gy), 1), cudaSuccess);
    EXPECT_EQ(launch(dim3(1, gy + 1), 1), cudaErrorInvalidConfiguration);
    EXPECT_EQ(launch(dim3(1, 1, gz + 1), 1), cudaErrorInvalidConfiguration);
    // Without opting in, a kernel may ask for shared memory up to the ordinary per-block size. One
    // byte more is refused as an invalid value, whereas grid and block sizes out of range are an
    // invalid configuration.
    EXPECT_EQ(launch(1, 1, p.sharedMemPerBlock), cudaSuccess);
    EXPECT_EQ(launch(1, 1, p.sharedMemPerBlock + 1), cudaErrorInvalidValue);
    const void* k = reinterpret_cast<const void*>(&empty_kernel);
    // The attribute is passed as an int, hence the cast. A value past the opt-in maximum is
    // refused, and the limit has to be raised successfully before the launches below can use more
    // than the ordinary size.
    const int optin = static_cast<int>(p.sharedMemPerBlockOptin);
    EXPECT_EQ(cudaFuncSetAttribute(k, cudaFuncAttributeMaxDynamicSharedMemorySize, optin + 1),
              cudaErrorInvalidValue);
    cudaGetLastError();
    ASSERT_EQ(cudaFuncSetAttribute(k, cudaFuncAttributeMaxDynamicSharedMemorySize, optin),
              cudaSuccess);
    EXPECT_EQ(launch(1, 1, p.sharedMemPerBlockOptin), cudaSuccess);
    EXPECT_EQ(launch(1, 1, p.sharedMemPerBlockOptin + 1), cudaErrorInvalidValue);
    ASSERT_EQ(cudaFuncGetAttributes(&fa, k), cudaSuccess);
    EXPECT_EQ(fa.maxDynamicSharedSizeBytes, optin);
    // The limit belongs to the function and not to a single launch, so it is put back to the
    // ordinary size; otherwise later launches of empty_kernel could depend on this test having
    // run.
    ASSERT_EQ(cudaFuncSetAttribute(k, cudaFuncAttributeMaxDynamicSharedMemorySize,
                                   static_cast<int>(p.sharedMemPerBlock)),
              cudaSuccess);
    // Blocks of the largest size without shared memory leave the thread count as the only bound,
    // so the answer is the integer quotient of threads per multiprocessor and threads per block.
    int occupancy = 0;
    ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&occupancy, empty_kernel,
                                                            p.maxThreadsPerBlock, 0),
              cudaSuccess);
    EXPECT_EQ(occupancy, p.maxThreadsPerMultiProcessor / p.maxThreadsPerBlock);
}

TEST_F(HostGpu, AllocationsAreCountedExactlyAndFreed) {
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 10), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&b, 1000), cudaSuccess);
    // Even a request of 10 bytes is aligned to 256, yet the byte count below grows by exactly 10 +
    // 1000 = 1010: the padding that alignment needs is not charged to the caller.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 256, 0u);
    EXPECT_EQ(hg::live_allocations(), allocations_ + 2);
    EXPECT_EQ(hg::live_bytes(), bytes_ + 1010);
    EXPECT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(cudaFree(b), cudaSuccess);
    EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
    EXPECT_EQ(hg::live_bytes(), bytes_);
}

TEST_F(HostGpu, ZeroByteAllocationGivesNullAndSucceeds) {
    // The non-null starting value proves that cudaMalloc itself wrote the null. Starting from
    // nullptr, a call that left the pointer alone would pass as well.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(cudaMalloc(&p, 0), cudaSuccess);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(cudaMalloc(static_cast<void**>(nullptr), 8), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
}

TEST_F(HostGpu, FreeOfForeignOrInteriorPointerIsRefusedAndRecorded) {
    char* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 64), cudaSuccess);
    int host = 0;
    EXPECT_EQ(cudaFree(&host), cudaErrorInvalidDevicePointer);
    // Peeking leaves the recorded error in place, and the next line still finds it. Fetching takes
    // it away, so the order of these three checks matters.
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevicePointer);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevicePointer);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "fetching clears the last error";
    // A pointer into the middle of an allocation is not accepted as its handle. The refusal leaves
    // the allocation alive, which is why the free of d on the next line still succeeds.
    EXPECT_EQ(cudaFree(d + 8), cudaErrorInvalidDevicePointer);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
    EXPECT_EQ(cudaFree(d), cudaErrorInvalidDevicePointer) << "double free";
    cudaGetLastError();
}

TEST_F(HostGpu, SuccessfulCallsKeepTheRecordedError) {
    // After the fixture's reset there is one GPU, so index 7 does not exist. The failure is
    // recorded first, and the allocation and free that follow must neither clear nor replace it.
    EXPECT_EQ(cudaSetDevice(7), cudaErrorInvalidDevice);
    void* p = nullptr;
    ASSERT_EQ(cudaMalloc(&p, 4), cudaSuccess);
    EXPECT_EQ(cudaFree(p), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
}

TEST_F(HostGpu, CopiesCheckDeviceRangesAndDirections) {
    // The offsets are relative to a device allocation of 100 bytes. The boundary rows differ by
    // one byte: offset 90 with 10 bytes ends exactly at 100 and is accepted, while offset 91 with
    // 10 bytes ends at 101 and is refused.
    struct Case {
        const char* what;
        std::ptrdiff_t dst_offset, src_offset;
        std::size_t count;
        cudaMemcpyKind kind;
        cudaError_t expected;
    };
    char* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 100), cudaSuccess);
    // The host buffer is twice the size of the device allocation, so when a count of 101 is
    // refused the reason can only be the device range.
    std::vector<char> host(200, 7);
    const Case cases[] = {
        {"whole allocation to device", 0, 0, 100, cudaMemcpyHostToDevice, cudaSuccess},
        {"one byte past the end", 0, 0, 101, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {"tail of the allocation", 90, 0, 10, cudaMemcpyHostToDevice, cudaSuccess},
        {"tail running past the end", 91, 0, 10, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {"zero bytes", 0, 0, 0, cudaMemcpyHostToDevice, cudaSuccess},
        {"device to device overlap", 10, 0, 50, cudaMemcpyDeviceToDevice, cudaSuccess},
        {"device to host", -1, 0, 100, cudaMemcpyDeviceToHost, cudaSuccess},
        {"host memory read as device", -1, -1, 10, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
        // The enum is int-sized, as a C caller passes it: any int is a value it holds.
        {"bad direction", 0, 0, 10, static_cast<cudaMemcpyKind>(7),
         cudaErrorInvalidMemcpyDirection},
        {"negative direction", 0, 0, 10, static_cast<cudaMemcpyKind>(-1),
         cudaErrorInvalidMemcpyDirection},
        {"direction beyond the enumerators' bits", 0, 0, 10, static_cast<cudaMemcpyKind>(1 << 20),
         cudaErrorInvalidMemcpyDirection},
        {"default direction", 0, -1, 100, cudaMemcpyDefault, cudaSuccess},
    };
    for (const Case& c : cases) {
        // Offset -1 stands for the host buffer.
        const bool dst_host = c.dst_offset < 0 || c.kind == cudaMemcpyDeviceToHost;
        // The destination is the host buffer exactly when its offset is negative. That lets a row
        // pass a pointer that contradicts its direction.
        void* dst = dst_host && c.dst_offset < 0 ? static_cast<void*>(host.data())
                                                 : static_cast<void*>(d + c.dst_offset);
        // For a host-to-device copy the source is the host buffer whatever the offset says, so
        // those rows can leave it at 0. Other rows need -1 for the host, as the default-direction
        // row does: there the copy has to find its direction from the two pointers.
        const void* src = c.src_offset < 0 || c.kind == cudaMemcpyHostToDevice
                              ? static_cast<const void*>(host.data())
                              : static_cast<const void*>(d + c.src_offset);
        // Both the returned code and the recorded error are compared. Fetching the latter also
        // clears it, so one refused row cannot colour the next.
        EXPECT_EQ(cudaMemcpy(dst, src, c.count, c.kind), c.expected) << c.what;
        EXPECT_EQ(cudaGetLastError(), c.expected) << c.what;
    }
    EXPECT_EQ(cudaMemcpy(d, nullptr, 4, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemset(d, 0, 100), cudaSuccess);
    // The range covers bytes 1 to 100 of an allocation whose last byte is 99, so a start inside
    // the allocation is not enough: start plus count has to fit.
    EXPECT_EQ(cudaMemset(d + 1, 0, 100), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemset(host.data(), 0, 1), cudaErrorInvalidValue);
    cudaGetLastError();
    EXPECT_EQ(cudaFree(d), cudaSuccess);
}

TEST_F(HostGpu, CopiedBytesArrive) {
    int* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 4 * sizeof(int)), cudaSuccess);
    const int in[4] = {1, -2, 3, 1 << 30};
    int out[4] = {};
    ASSERT_EQ(cudaMemcpy(d, in, sizeof in, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(out, d, sizeof out, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
}

TEST_F(HostGpu, LastErrorAndCurrentDeviceArePerHostThread) {
    hg::set_device_count(3);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    // This records an error on the main thread before the other thread starts. The other thread
    // must then see no error, and this one must still be here after the other has made its own.
    EXPECT_EQ(cudaFree(reinterpret_cast<void*>(0x10)), cudaErrorInvalidDevicePointer);
    cudaError_t seen_error = cudaErrorInvalidValue;
    int seen_device = -1;
    int device_after_set = -1;
    std::thread other([&] {
        seen_error = cudaGetLastError();
        cudaGetDevice(&seen_device);
        cudaSetDevice(2);
        cudaGetDevice(&device_after_set);
        cudaSetDevice(99); // an error of this thread only
    });
    // The lambda writes its findings through references to locals of this test, so they may be
    // read only after the join.
    other.join();
    EXPECT_EQ(seen_error, cudaSuccess);
    EXPECT_EQ(seen_device, 0) << "a new host thread starts on GPU 0";
    EXPECT_EQ(device_after_set, 2);
    int mine = -1;
    cudaGetDevice(&mine);
    EXPECT_EQ(mine, 1);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevicePointer);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(HostGpu, SimulatedGpusOwnTheirMemory) {
    hg::set_device_count(2);
    int count = 0;
    ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(cudaSetDevice(2), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaSetDevice(-1), cudaErrorInvalidDevice);
    cudaGetLastError();
    void* p0 = nullptr;
    void* p1 = nullptr;
    ASSERT_EQ(cudaMalloc(&p0, 16), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&p1, 16), cudaSuccess);
    EXPECT_EQ(hg::device_of(p0), 0);
    EXPECT_EQ(hg::device_of(p1), 1);
    int host = 0;
    EXPECT_EQ(hg::device_of(&host), -1);
    // GPU 1 is current at this point while p0 lives on GPU 0: a free goes by the owner of the
    // memory and not by the current GPU.
    EXPECT_EQ(cudaFree(p0), cudaSuccess) << "memory of another GPU can be freed";
    EXPECT_EQ(cudaFree(p1), cudaSuccess);
}

TEST_F(HostGpu, MemoryLimitIsPerGpu) {
    hg::set_device_count(2);
    hg::set_memory_limit(1000);
    void* a = nullptr;
    void* b = nullptr;
    void* c = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 600), cudaSuccess);
    // 600 bytes in use plus 600 more make 1200, over the limit of 1000. GPU 1 then accepts the
    // same 600 because it has a budget of its own.
    EXPECT_EQ(cudaMalloc(&b, 600), cudaErrorMemoryAllocation);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&c, 600), cudaSuccess);
    // Freed while GPU 1 is current, yet the bytes must be credited to GPU 0. Only then does the
    // request for the full 1000 bytes on GPU 0 fit.
    EXPECT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(cudaFree(c), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&a, 1000), cudaSuccess) << "freed bytes are available again";
    EXPECT_EQ(cudaFree(a), cudaSuccess);
    // The largest size_t leaves no room for rounding: bringing it up to a multiple of 256 would
    // wrap to 0, so an unguarded size calculation could take it for a tiny request.
    EXPECT_EQ(cudaMalloc(&a, static_cast<std::size_t>(-1)), cudaErrorMemoryAllocation);
    cudaGetLastError();
}

TEST_F(HostGpu, InjectedFailureHitsExactlyOneAllocation) {
    for (int n : {0, 1, 3}) {
        // The argument is the number of allocations that still succeed. For n = 1 the four
        // attempts give success, failure, success, success: the failure disarms itself after it
        // has hit once.
        hg::fail_allocation_after(n);
        std::vector<void*> got;
        std::vector<cudaError_t> results;
        for (int i = 0; i < n + 3; ++i) {
            void* p = nullptr;
            results.push_back(cudaMalloc(&p, 8));
            if (p != nullptr) got.push_back(p);
        }
        for (int i = 0; i < n + 3; ++i)
            EXPECT_EQ(results[i], i == n ? cudaErrorMemoryAllocation : cudaSuccess)
                << "n=" << n << " allocation " << i;
        for (void* p : got)
            cudaFree(p);
        cudaGetLastError();
    }
    hg::fail_allocation_after(0);
    // A negative value cancels a failure that is armed but has not struck; without this the
    // allocation below would be the one to fail.
    hg::fail_allocation_after(-1);
    void* p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, 8), cudaSuccess) << "disarmed";
    cudaFree(p);
}

TEST_F(HostGpu, ResetRestoresDefaultsButFreesNothing) {
    hg::set_device_count(4);
    hg::set_memory_limit(10);
    hg::fail_allocation_after(0);
    ASSERT_EQ(cudaSetDevice(3), cudaSuccess);
    // An invalid index leaves an error behind, so the reset has every kind of state to undo: GPU
    // count, memory limit, armed failure, current GPU and last error.
    cudaSetDevice(9);
    void* p = nullptr;
    hg::reset();
    EXPECT_EQ(hg::device_count(), 1);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    int d = -1;
    cudaGetDevice(&d);
    EXPECT_EQ(d, 0);
    // 100 bytes would break the limit of 10, and as the first allocation it would meet the armed
    // failure, so one success shows that both are gone.
    ASSERT_EQ(cudaMalloc(&p, 100), cudaSuccess) << "no limit and no armed failure";
    hg::reset();
    EXPECT_EQ(hg::live_allocations(), allocations_ + 1);
    cudaFree(p);
}

TEST_F(HostGpu, GridRunsEveryThreadWithItsIndices) {
    // Neither number is a power of two, so the 37 * 129 = 4773 threads do not divide evenly among
    // two CPU threads.
    const int blocks = 37, threads = 129;
    const unsigned n = blocks * threads;
    unsigned* d = nullptr;
    unsigned* grid = nullptr;
    ASSERT_EQ(cudaMalloc(&d, n * sizeof(unsigned)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&grid, sizeof(unsigned)), cudaSuccess);
    for (int t : {1, 2, 0}) {
        hg::set_thread_count(t);
        // Filling with 0xff turns every element into 0xffffffff, which is no index of this grid.
        // An element that was not written in this round is thus visible, even if the previous
        // round had stored the right value.
        ASSERT_EQ(cudaMemset(d, 0xff, n * sizeof(unsigned)), cudaSuccess);
        zuvovev::launch(write_global_index, blocks, threads, d, grid);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        std::vector<unsigned> out(n);
        unsigned g = 0;
        cudaMemcpy(out.data(), d, n * sizeof(unsigned), cudaMemcpyDeviceToHost);
        cudaMemcpy(&g, grid, sizeof g, cudaMemcpyDeviceToHost);
        for (unsigned i = 0; i < n; ++i)
            ASSERT_EQ(out[i], i) << "cpu threads " << t;
        EXPECT_EQ(g, static_cast<unsigned>(blocks));
    }
    cudaFree(d);
    cudaFree(grid);
}

TEST_F(HostGpu, GridRightAfterTheWorkersChange) {
    // Fresh workers must wait for the next job, not rerun the last one (whose arguments are gone).
    const int blocks = 16, threads = 64;
    const unsigned n = blocks * threads;
    unsigned* d = nullptr;
    unsigned* grid = nullptr;
    ASSERT_EQ(cudaMalloc(&d, n * sizeof(unsigned)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&grid, sizeof(unsigned)), cudaSuccess);
    std::vector<unsigned> out(n);
    for (int round = 0; round < 200; ++round) {
        // The count cycles through 2, 3, 4, 5, so each round asks for a different number of
        // workers than the one before and launches at once. 200 rounds give a race between fresh
        // workers and the new job many chances to show.
        hg::set_thread_count(2 + round % 4);
        ASSERT_EQ(cudaMemset(d, 0xff, n * sizeof(unsigned)), cudaSuccess);
        zuvovev::launch(write_global_index, blocks, threads, d, grid);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        cudaMemcpy(out.data(), d, n * sizeof(unsigned), cudaMemcpyDeviceToHost);
        for (unsigned i = 0; i < n; ++i)
            ASSERT_EQ(out[i], i) << "round " << round;
    }
    hg::set_thread_count(0);
    cudaFree(d);
    cudaFree(grid);
}

TEST_F(HostGpu, LargestGridVisitsEveryThreadOnce) {
    const int blocks = 65535, threads = 1024;
    // One byte per thread comes to 65535 * 1024 = 67,107,840 bytes, needed once as device memory
    // and once more as the host copy.
    const std::size_t n = static_cast<std::size_t>(blocks) * threads;
    unsigned char* counts = nullptr;
    ASSERT_EQ(cudaMalloc(&counts, n), cudaSuccess);
    ASSERT_EQ(cudaMemset(counts, 0, n), cudaSuccess);
    zuvovev::launch(count_visits, blocks, threads, counts);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    std::vector<unsigned char> host(n);
    ASSERT_EQ(cudaMemcpy(host.data(), counts, n, cudaMemcpyDeviceToHost), cudaSuccess);
    // Wrong counts are summed and checked once; an expectation for each of the 67 million elements
    // would be far slower and could flood the output.
    std::size_t wrong = 0;
    for (unsigned char c : host)
        wrong += c != 1;
    EXPECT_EQ(wrong, 0u);
    cudaFree(counts);
}

TEST_F(HostGpu, RefusedLaunchesRunNothing) {
    hg::set_device_count(2);
    int* dev = nullptr;
    ASSERT_EQ(cudaMalloc(&dev, 16), cudaSuccess);
    int* freed = nullptr;
    ASSERT_EQ(cudaMalloc(&freed, 16), cudaSuccess);
    cudaFree(freed);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    int* other_gpu = nullptr;
    ASSERT_EQ(cudaMalloc(&other_gpu, 16), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    int host = 0;
    struct Case {
        const char* what;
        int blocks, threads;
        int* arg;
        cudaError_t expected;
    };
    // dev holds 16 bytes, that is four ints, so dev + 4 is the end address and still accepted,
    // while dev + 5 is past it and refused.
    const Case cases[] = {
        {"valid", 2, 3, dev, cudaSuccess},
        {"null pointer is fine", 1, 1, nullptr, cudaSuccess},
        {"zero blocks", 0, 32, dev, cudaErrorInvalidConfiguration},
        {"negative blocks", -1, 32, dev, cudaErrorInvalidConfiguration},
        {"zero threads", 4, 0, dev, cudaErrorInvalidConfiguration},
        {"1025 threads", 1, 1025, dev, cudaErrorInvalidConfiguration},
        {"host pointer", 1, 1, &host, cudaErrorIllegalAddress},
        {"freed pointer", 1, 1, freed, cudaErrorIllegalAddress},
        // A GPU accepts an end pointer as an argument (loops compare against it).
        {"one past the end", 1, 1, dev + 4, cudaSuccess},
        {"two past the end", 1, 1, dev + 5, cudaErrorIllegalAddress},
        {"another GPU's memory", 1, 1, other_gpu, cudaErrorIllegalAddress},
    };
    for (const Case& c : cases) {
        kernel_runs = 0;
        zuvovev::launch(note_run, c.blocks, c.threads, c.arg);
        EXPECT_EQ(cudaGetLastError(), c.expected) << c.what;
        // An accepted launch must run every thread, 2 * 3 = 6 for the first row, and a refused one
        // none at all. The count shows that the error was raised before the kernel started and not
        // halfway through.
        EXPECT_EQ(kernel_runs.load(), c.expected == cudaSuccess ? c.blocks * c.threads : 0)
            << c.what;
        // A volatile pointer parameter is checked alike.
        kernel_runs = 0;
        zuvovev::launch(note_run_volatile, c.blocks, c.threads, static_cast<volatile int*>(c.arg));
        EXPECT_EQ(cudaGetLastError(), c.expected) << c.what << ", volatile";
        EXPECT_EQ(kernel_runs.load(), c.expected == cudaSuccess ? c.blocks * c.threads : 0)
            << c.what << ", volatile";
    }
    cudaFree(dev);
    cudaFree(other_gpu);
}

// Raises the fault by calling the runtime's reporting function, with no bad access involved. One
// thread of one block does so, which makes the source of the error the same on every run.
__global__ void fault_in_block(int* out, unsigned bad_block) {
    if (blockIdx.x == bad_block && threadIdx.x == 0)
        zuvovev::hostgpu::detail::report_fault(cudaErrorIllegalAddress);
    out[blockIdx.x * blockDim.x + threadIdx.x] = 1;
}

TEST_F(HostGpu, KernelFaultsAreStickyUntilReset) {
    hg::set_device_count(2);
    int* dev = nullptr;
    ASSERT_EQ(cudaMalloc(&dev, 64 * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    int* other = nullptr;
    ASSERT_EQ(cudaMalloc(&other, 16), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    // Taken while both dev and other are live. It serves twice: a failed allocation on the faulted
    // GPU must leave it unchanged, and the reset must lower it by exactly one.
    const std::size_t before = hg::live_allocations();

    // 8 blocks of 8 threads fill the 64 ints of dev, so no thread writes out of range and the
    // reported fault of block 3 is the only error.
    zuvovev::launch(fault_in_block, 8, 8, dev, 3u);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
    // The context stays poisoned: clearing the last error does not help, every call fails.
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalAddress);
    int* more = nullptr;
    EXPECT_EQ(cudaMalloc(&more, 16), cudaErrorIllegalAddress);
    EXPECT_EQ(more, nullptr);
    EXPECT_EQ(cudaMemset(dev, 0, 16), cudaErrorIllegalAddress);
    kernel_runs = 0;
    zuvovev::launch(note_run, 1, 1, dev);
    EXPECT_EQ(kernel_runs.load(), 0);
    EXPECT_EQ(hg::live_allocations(), before);

    // Another GPU's context is untouched.
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(cudaMemset(other, 0, 16), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);

    // A reset frees the poisoned GPU's memory and clears the fault.
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    // The one allocation that goes is dev, which is why the test does not free it afterwards. The
    // memory on GPU 1 is still counted and is freed below.
    EXPECT_EQ(hg::live_allocations(), before - 1);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&more, 16), cudaSuccess);
    EXPECT_EQ(cudaFree(more), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    EXPECT_EQ(cudaFree(other), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
}

TEST_F(HostGpu, KernelSideFacilities) {
    int* flag = nullptr;
    ASSERT_EQ(cudaMalloc(&flag, 64 * sizeof(int)), cudaSuccess);
    EXPECT_FALSE(hg::in_kernel());
    zuvovev::launch(check_in_kernel, 1, 1, flag);
    int seen = 0;
    cudaMemcpy(&seen, flag, sizeof seen, cudaMemcpyDeviceToHost);
    EXPECT_EQ(seen, 1);

    zuvovev::launch(heap_round_trip, 1, 64, flag);
    std::vector<int> sums(64);
    cudaMemcpy(sums.data(), flag, 64 * sizeof(int), cudaMemcpyDeviceToHost);
    for (int s : sums)
        EXPECT_EQ(s, 5);

    float* f = nullptr;
    ASSERT_EQ(cudaMalloc(&f, 8 * sizeof(float)), cudaSuccess);
    const std::vector<float> ones(8, 1.5f);
    // 1.5 and the factor 2 are exact in binary, and so is their product 3, so the results can be
    // compared for equality without a tolerance.
    cudaMemcpy(f, ones.data(), 8 * sizeof(float), cudaMemcpyHostToDevice);
    zuvovev::launch(scale_by_param, 1, 8, f, 2); // int converts to the float parameter
    std::vector<float> out(8);
    cudaMemcpy(out.data(), f, 8 * sizeof(float), cudaMemcpyDeviceToHost);
    for (float v : out)
        EXPECT_EQ(v, 3.0f);
    cudaFree(f);
    cudaFree(flag);
}

TEST_F(HostGpu, ConcurrentLaunchesFromHostThreadsStayApart) {
    constexpr int nthreads = 4;
    constexpr int blocks = 64, threads = 256;
    constexpr unsigned n = blocks * threads;
    // Each host thread writes only its own element, so no lock is needed, and the main thread
    // reads them after all joins.
    std::vector<int> failures(nthreads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < nthreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the threads
        // run; everything else is shared by reference and outlives them.
        pool.emplace_back([&, t] {
            unsigned* d = nullptr;
            unsigned* g = nullptr;
            if (cudaMalloc(&d, n * sizeof(unsigned)) != cudaSuccess ||
                cudaMalloc(&g, sizeof(unsigned)) != cudaSuccess) {
                // A negative value tells a failed allocation apart from wrong elements, which
                // count upwards from 0.
                failures[t] = -1;
                return;
            }
            for (int round = 0; round < 20; ++round) {
                zuvovev::launch(write_global_index, blocks, threads, d, g);
                std::vector<unsigned> out(n);
                cudaMemcpy(out.data(), d, n * sizeof(unsigned), cudaMemcpyDeviceToHost);
                for (unsigned i = 0; i < n; ++i)
                    failures[t] += out[i] != i;
            }
            // The last error is kept per host thread, so it has to be fetched here; the main
            // thread would see only its own.
            if (cudaGetLastError() != cudaSuccess) ++failures[t];
            cudaFree(d);
            cudaFree(g);
        });
    }
    for (auto& th : pool)
        th.join();
    for (int t = 0; t < nthreads; ++t)
        EXPECT_EQ(failures[t], 0) << "host thread " << t;
}

// Plain table lookups that need no device state, hence no fixture. A code outside the enumeration
// must still give a usable name instead of a null pointer.
TEST(HostGpuText, ErrorTextsAndNames) {
    EXPECT_STREQ(cudaGetErrorString(cudaSuccess), "no error");
    EXPECT_STREQ(cudaGetErrorName(cudaErrorInvalidConfiguration), "cudaErrorInvalidConfiguration");
    for (cudaError_t e :
         {cudaErrorInvalidValue, cudaErrorMemoryAllocation, cudaErrorInvalidConfiguration,
          cudaErrorInvalidDevicePointer, cudaErrorInvalidMemcpyDirection, cudaErrorInvalidDevice,
          cudaErrorIllegalAddress}) {
        EXPECT_GT(std::strlen(cudaGetErrorString(e)), 5u);
        EXPECT_STRNE(cudaGetErrorString(e), cudaGetErrorString(cudaSuccess));
    }
    EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(12345)), "cudaErrorUnknown");
}

} // namespace

TEST_F(HostGpu, CheckingModeFillsFreshMemoryWithNaNs) {
    const bool before = hg::checking();
    hg::set_checking(true);
    EXPECT_TRUE(hg::checking());
    // An odd size: the tail past the last whole pattern word is filled too, and only up to size.
    constexpr std::size_t n = 8 * 5 + 3;
    void* p = nullptr;
    ASSERT_EQ(cudaMalloc(&p, n), cudaSuccess);
    unsigned char got[n];
    ASSERT_EQ(cudaMemcpy(got, p, n, cudaMemcpyDeviceToHost), cudaSuccess);
    const unsigned char pattern[8] = {0xA5, 0xA5, 0xA5, 0x7F, 0xA5, 0xA5, 0xF5, 0x7F};
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(got[i], pattern[i % 8]) << "byte " << i;
    double d;
    float f[2];
    // The same first 8 bytes are read once as a double and once as two floats, since the runtime
    // cannot know which type a kernel will use. Copying with memcpy reinterprets them without
    // breaking the aliasing rules.
    std::memcpy(&d, got, sizeof d);
    std::memcpy(f, got, sizeof f);
    EXPECT_TRUE(std::isnan(d));
    EXPECT_TRUE(std::isnan(f[0]));
    EXPECT_TRUE(std::isnan(f[1]));
    // Signalling: the quiet bit is clear in the double and in the even-index float.
    std::uint64_t dbits;
    std::uint32_t fbits;
    std::memcpy(&dbits, &d, sizeof d);
    std::memcpy(&fbits, &f[0], sizeof fbits);
    // The quiet bit is the highest bit of the fraction: bit 51 of a double's 52 and bit 22 of a
    // float's 23.
    EXPECT_EQ(dbits & (1ULL << 51), 0u);
    EXPECT_EQ(fbits & (1u << 22), 0u);
    EXPECT_EQ(cudaFree(p), cudaSuccess);

    hg::set_checking(false);
    EXPECT_FALSE(hg::checking());
    hg::set_checking(before);
}

TEST_F(HostGpu, ResetRestoresTheCheckingModeOfTheEnvironment) {
    const char* env = std::getenv("ZUVOVEV_HOST_CHECK");
    const bool expected = env != nullptr && std::string(env) == "1";
    // Sets the opposite of what the environment asks for, so a reset that left the mode alone
    // would fail the check. Checking counts as wanted only when the variable is exactly 1; unset
    // or any other text means off.
    hg::set_checking(!expected);
    hg::reset();
    EXPECT_EQ(hg::checking(), expected);
}

// One thread does the store at an index the test picks, so a report can come from this single
// access alone.
__global__ void store_at(float* p, int i) {
    if (blockIdx.x == 0 && threadIdx.x == 0) p[i] = 1.0f;
}

// The launch sees only the addresses of table and out. The pointer stored in table[0] is fetched
// and followed inside the kernel, beyond the reach of the argument check.
__global__ void load_through(float* const* table, float* out) {
    if (blockIdx.x == 0 && threadIdx.x == 0) *out = table[0][0];
}

TEST_F(HostGpu, FreedMemoryIsNotHandedOutAgainSoon) {
    // A stale pointer must keep meeting retired memory: were the block reused at once, a use
    // after free would silently read or write someone else's new allocation, and a second
    // cudaFree would free it.
    void* freed = nullptr;
    ASSERT_EQ(cudaMalloc(&freed, 1000), cudaSuccess);
    ASSERT_EQ(cudaFree(freed), cudaSuccess);
    // The requests have the same size as the freed block, which makes them the likeliest to be
    // given it back, and they all stay live so that each takes a new address.
    std::vector<void*> fresh(64, nullptr);
    for (void*& p : fresh) {
        ASSERT_EQ(cudaMalloc(&p, 1000), cudaSuccess);
        EXPECT_NE(p, freed);
    }
    EXPECT_EQ(cudaFree(freed), cudaErrorInvalidDevicePointer);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevicePointer);
    EXPECT_EQ(hg::device_of(freed), -1);
    for (void* p : fresh)
        EXPECT_EQ(cudaFree(p), cudaSuccess);
}

#if !defined(HOSTGPU_TEST_ASAN)
TEST_F(HostGpu, RetiredMemoryReadsAsUninitialisedInCheckingMode) {
    // Without AddressSanitizer nothing reports a read through a stale pointer; in checking mode it
    // at least reads the NaN pattern rather than the old, plausible values. (The block is still
    // held by the stand-in, so the read itself is well defined here.)
    const bool before = hg::checking();
    hg::set_checking(true);
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 16 * sizeof(float)), cudaSuccess);
    // Zeros are ordinary values, so any NaN read after the free must have been written by the free
    // itself and cannot be left over from the fill at allocation.
    ASSERT_EQ(cudaMemset(d, 0, 16 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaFree(d), cudaSuccess);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isnan(static_cast<volatile float*>(d)[i])) << "element " << i;
    hg::set_checking(before);
}
#endif

// Under AddressSanitizer device memory is as strict as compute-sanitizer's memcheck on a GPU: the
// first byte past an allocation and memory already freed are reported where a kernel touches
// them. Elsewhere these accesses go unseen, so the tests run only there.
TEST(HostGpuMemcheckDeathTest, KernelWritingOnePastTheEndIsReported) {
#if defined(HOSTGPU_TEST_ASAN)
    // In this style the child process runs the test binary afresh instead of only forking, which
    // matters because worker threads of earlier launches may exist and a fork would not carry them
    // over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    hg::reset();
    EXPECT_DEATH(
        {
            float* d = nullptr;
            // 60 floats: not a multiple of the 256-byte alignment, so a padded block would hide
            // the write.
            if (cudaMalloc(&d, 60 * sizeof(float)) != cudaSuccess) std::abort();
            zuvovev::launch(store_at, 1, 1, d, 60);
        },
        "heap-buffer-overflow");
    // The last element itself is fine.
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 60 * sizeof(float)), cudaSuccess);
    // Index 59 is the last of 60 elements. The same kernel succeeding here shows that the report
    // above came from the index and not from the launch itself.
    zuvovev::launch(store_at, 1, 1, d, 59);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
#else
    GTEST_SKIP() << "needs AddressSanitizer (the host-asan preset)";
#endif
}

TEST(HostGpuMemcheckDeathTest, KernelReadingFreedMemoryIsReported) {
#if defined(HOSTGPU_TEST_ASAN)
    // The threadsafe style starts the child afresh, so the allocations, the free and the launch in
    // the statement all happen there and leave nothing for the parent to clean up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    hg::reset();
    EXPECT_DEATH(
        {
            // The kernel reaches the freed block through a table in device memory, so the launch
            // cannot refuse it: only the access can be caught.
            float* block = nullptr;
            float** table = nullptr;
            float* out = nullptr;
            if (cudaMalloc(&block, 64) != cudaSuccess || cudaMalloc(&table, sizeof block) ||
                cudaMalloc(&out, sizeof(float)) != cudaSuccess)
                std::abort();
            cudaMemcpy(table, &block, sizeof block, cudaMemcpyHostToDevice);
            cudaFree(block);
            zuvovev::launch(load_through, 1, 1, table, out);
        },
        "use-after-poison");
#else
    GTEST_SKIP() << "needs AddressSanitizer (the host-asan preset)";
#endif
}

TEST_F(HostGpu, ControlsAreClampedAndValidated) {
    // A wild GPU count gives the documented largest machine, and only GPUs that exist work.
    hg::set_device_count(INT_MAX);
    EXPECT_EQ(hg::device_count(), 64);
    int count = 0;
    EXPECT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    EXPECT_EQ(count, 64);
    // Valid indices run from 0 to 63, so 64 is the first one refused; the larger values check that
    // a wild index is rejected as well.
    for (int d : {64, 1 << 20, INT_MAX, -1})
        EXPECT_EQ(cudaSetDevice(d), cudaErrorInvalidDevice) << d;
    cudaGetLastError();
    ASSERT_EQ(cudaSetDevice(63), cudaSuccess);
    void* p = nullptr;
    ASSERT_EQ(cudaMalloc(&p, 100), cudaSuccess);
    EXPECT_EQ(hg::device_of(p), 63);
    EXPECT_EQ(cudaFree(p), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    // Too large a count is clamped, but zero and negative counts are ignored: the 64 GPUs set
    // above stay.
    for (int n : {0, -1, INT_MIN}) {
        hg::set_device_count(n);
        EXPECT_EQ(hg::device_count(), 64) << "ignored: " << n;
    }

    // A capacity below what a GPU holds frees nothing and refuses until enough is freed.
    hg::set_device_count(1);
    void* a = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 1000), cudaSuccess);
    hg::set_memory_limit(500);
    void* b = nullptr;
    EXPECT_EQ(cudaMalloc(&b, 1), cudaErrorMemoryAllocation);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    EXPECT_EQ(hg::live_bytes(), bytes_ + 1000);
    EXPECT_EQ(cudaFree(a), cudaSuccess);
    // A request equal to the limit is accepted once the GPU is empty, so the limit is the last
    // size that fits.
    EXPECT_EQ(cudaMalloc(&b, 500), cudaSuccess);
    EXPECT_EQ(cudaFree(b), cudaSuccess);

    // Unlimited, a request no host can give is still refused, not attempted.
    hg::set_memory_limit(0);
    // The first two sit where size arithmetic wraps: SIZE_MAX - 255 is the largest multiple of
    // 256, so any padding overflows it. The third does not wrap but is more than a host can
    // supply. With no limit set, each must fail without one to stop it, and the output pointer
    // must be overwritten with null.
    for (std::size_t n : {SIZE_MAX, SIZE_MAX - 255, std::size_t{1} << 62}) {
        void* huge = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(cudaMalloc(&huge, n), cudaErrorMemoryAllocation) << n;
        EXPECT_EQ(huge, nullptr);
    }
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
}
