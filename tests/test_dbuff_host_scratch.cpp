// Host memory that cannot be allocated. The operations allocate their host partials and seed
// tables with the non-throwing array new, which this program replaces so that a chosen one fails:
// expected are the operation's message, no launch, no device allocation left, the seed untouched.
// The timing test's host arrays come from cuarray's throwing array new: the exception goes on to
// the caller, with the file closed.
#include "zuvovev/vorcuarray_dops.hpp"
#include "zuvovev/hostgpu.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "support/alloc_hooks.hpp"
#include "support/device_test.hpp"

namespace host_alloc = zuvovev_tests::host_alloc;
namespace zv = zuvovev;

namespace {

using zuvovev_tests::stdout_of;

// The buffer is the test's own: made before the leak count starts, checked unwritten and freed
// after it ends.
class HostScratch : public zuvovev_tests::leak_checked {
  protected:
    void SetUp() override {
        zv::hostgpu::reset();
        const std::vector<float> v(n, 2.0f);
        ASSERT_EQ(cudaMalloc(&buffer_, n * sizeof(float)), cudaSuccess);
        cudaMemcpy(buffer_, v.data(), n * sizeof(float), cudaMemcpyHostToDevice);
        allocations_ = zv::hostgpu::live_allocations();
        bytes_ = zv::hostgpu::live_bytes();
    }
    void TearDown() override {
        host_alloc::disarm();
        EXPECT_EQ(zv::hostgpu::live_allocations(), allocations_)
            << "device allocations left behind";
        EXPECT_EQ(zv::hostgpu::live_bytes(), bytes_) << "device bytes left behind";
        std::vector<float> v(n);
        cudaMemcpy(v.data(), buffer_, n * sizeof(float), cudaMemcpyDeviceToHost);
        EXPECT_EQ(v, std::vector<float>(n, 2.0f)) << "the buffer was written";
        cudaFree(buffer_);
        allocations_ = zv::hostgpu::live_allocations();
        bytes_ = zv::hostgpu::live_bytes();
        zuvovev_tests::leak_checked::TearDown();
    }

    static constexpr int n = 10000;
    float* buffer_ = nullptr;
};

TEST_F(HostScratch, SumAndMinmax) {
    host_alloc::fail_after(0, host_alloc::array_nothrow);
    // Starts at -1 so that the 0.0f expected below can only come from the call.
    float sum = -1;
    std::string out = stdout_of([&] { sum = zv::dbuff_sum(buffer_, n); });
    EXPECT_EQ(out, "vorcu::dbuff_sum error: no host memory for the partial sums; nothing was "
                   "launched\n");
    EXPECT_EQ(sum, 0.0f);
    // k is the number of matching allocations let through first: 0 fails the first array, 1 grants
    // the first and fails the second.
    for (int k = 0; k < 2; ++k) {
        host_alloc::fail_after(k, host_alloc::array_nothrow);
        float lo = -1, hi = -1;
        out = stdout_of([&] { zv::dbuff_minmax(buffer_, n, &lo, &hi); });
        EXPECT_EQ(out, "vorcu::dbuff_minmax error: no host memory for the partial results; "
                       "nothing was launched\n")
            << "allocation " << k;
        EXPECT_EQ(lo, 0.0f);
        EXPECT_EQ(hi, 0.0f);
    }
    // Disarmed, they work.
    host_alloc::disarm();
    // Exact comparison is sound: every partial sum is an even integer up to 20000, which a float
    // holds without rounding.
    EXPECT_EQ(zv::dbuff_sum(buffer_, n), 2.0f * n);
}

TEST_F(HostScratch, RandomFillsLeaveTheSeed) {
    for (int fill = 0; fill < 3; ++fill) {
        host_alloc::fail_after(0, host_alloc::array_nothrow);
        int seed = 15;
        long seed64 = 15;
        const std::string out = stdout_of([&] {
            if (fill == 0) zv::dbuff_rand_dpr32(buffer_, n, &seed, 256, 512);
            if (fill == 1) zv::dbuff_rand_dpr32n(buffer_, n, &seed, 256, 512);
            if (fill == 2) zv::dbuff_rand_dpr64(buffer_, n, &seed64, 256, 512);
        });
        // Fill 1 calls dbuff_rand_dpr32n, yet its message carries the dbuff_rand_dpr32 name, so
        // only fill 2 expects a different prefix.
        EXPECT_EQ(out,
                  std::string(fill == 2 ? "vorcu::dbuff_rand_dpr64" : "vorcu::dbuff_rand_dpr32") +
                      " error: no host memory for the thread seeds; nothing was launched\n");
        EXPECT_EQ(seed, 15);
        EXPECT_EQ(seed64, 15);
    }
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds. That offset
// is the same in each call, so only differences between two results mean anything. Returns 0 if
// the directory cannot be opened.
int open_descriptors() {
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            ++count;
        closedir(d);
    }
    return count;
}

TEST_F(HostScratch, TimingTestHostArraysRaiseWithTheFileClosed) {
    namespace fs = std::filesystem;
    // The working directory belongs to the whole process, so it is saved here and restored before
    // the temporary directory is removed.
    const fs::path home = fs::current_path();
    const fs::path dir = zuvovev_tests::private_temp_path("host_scratch_timing");
    fs::remove_all(dir);
    fs::create_directories(dir / "test_scripts");
    fs::current_path(dir);
    for (int k = 0; k < 2; ++k) { // the element array, then the shape
        const int descriptors = open_descriptors();
        host_alloc::fail_after(k, host_alloc::array);
        bool raised = false;
        const std::string out = stdout_of([&] {
            // Caught inside the lambda so that stdout_of returns normally and the captured text
            // can still be checked.
            try {
                zv::test_dbuff_rand_dpr32();
            } catch (const std::bad_alloc&) {
                raised = true;
            }
        });
        host_alloc::disarm();
        EXPECT_TRUE(raised) << "allocation " << k;
        EXPECT_EQ(out, "Tests of dbuff_rand_dpr32...\n");
        EXPECT_EQ(open_descriptors(), descriptors) << "the file is left open";
        // The file was created but nothing was written to it before the exception.
        EXPECT_EQ(fs::file_size("test_scripts/test_dbuff_rand_dpr32.bin"), 0u);
    }
    fs::current_path(home);
    fs::remove_all(dir);
}

} // namespace
