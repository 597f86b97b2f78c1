// What the test programs share: the fixture that starts every test from the stand-in's defaults
// and proves that it gave back every device byte, stdout capture, private scratch paths.
#pragma once

#include "zuvovev/runtime.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include <unistd.h>

#if !ZUVOVEV_BACKEND_CUDA
#include "zuvovev/hostgpu.hpp"
#endif

namespace zuvovev_tests {

// Everything f printed to stdout (the library reports its errors there).
template <typename F>
std::string stdout_of(F&& f) {
    testing::internal::CaptureStdout();
    std::forward<F>(f)();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A path under the temporary directory for `name` that no other process uses: test programs of
// several builds run at once on one machine, and a shared name lets one delete another's files.
inline std::filesystem::path private_temp_path(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("zuvovev_" + name + "_" + std::to_string(static_cast<long>(::getpid())));
}

// What TearDown requires of the runtime's last error besides the leak check.
enum class pending { ignored, must_be_clear };

// A test that starts from the stand-in's defaults (one GPU, no limit, nothing armed) and must
// give back every device allocation and byte it took; with pending::must_be_clear also leaves no
// runtime error pending. On the cuda backend, where nothing counts allocations, only the pending
// error is checked. Base is ::testing::Test or a ::testing::TestWithParam<T>.
template <typename Base = ::testing::Test>
class leak_checked_t : public Base {
  protected:
    explicit leak_checked_t(pending p = pending::must_be_clear) : pending_(p) {}

    void SetUp() override {
#if !ZUVOVEV_BACKEND_CUDA
        zuvovev::hostgpu::reset();
        allocations_ = zuvovev::hostgpu::live_allocations();
        bytes_ = zuvovev::hostgpu::live_bytes();
#endif
    }
    void TearDown() override {
#if !ZUVOVEV_BACKEND_CUDA
        EXPECT_EQ(zuvovev::hostgpu::live_allocations(), allocations_)
            << "device allocations left behind";
        EXPECT_EQ(zuvovev::hostgpu::live_bytes(), bytes_) << "device bytes left behind";
#endif
        if (pending_ == pending::must_be_clear) {
            EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "a runtime error was left pending";
        }
#if !ZUVOVEV_BACKEND_CUDA
        zuvovev::hostgpu::reset();
#endif
    }

#if !ZUVOVEV_BACKEND_CUDA
    // Device allocations and bytes taken since SetUp.
    std::size_t live_now() const { return zuvovev::hostgpu::live_allocations() - allocations_; }
    std::size_t bytes_now() const { return zuvovev::hostgpu::live_bytes() - bytes_; }
#endif

    std::size_t allocations_ = 0, bytes_ = 0;

  private:
    pending pending_;
};

using leak_checked = leak_checked_t<>;

} // namespace zuvovev_tests
