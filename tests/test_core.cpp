// The shared constants' exact bits and the error trap.
#include "zuvovev/vorcu_cudafunctions.hpp"
#include "zuvovev/hostgpu.hpp"

#include <gtest/gtest.h>

#include "support/device_test.hpp"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace zv = zuvovev;

namespace {

// Copying the bytes keeps the exact pattern, so a NaN can be checked too: as a value it compares
// unequal even to itself.
std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
std::uint32_t bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The body is not reached, because the one launch that uses this kernel is refused.
__global__ void never_runs(int* p) { *p = 1; }

TEST(Constants, ExactValues) {
    EXPECT_EQ(zv::vorcu_defnblocks, 256);
    EXPECT_EQ(zv::vorcu_defnthreads, 512);
    EXPECT_EQ(zv::vorcu_defcputhreads, 8);
    EXPECT_EQ(bits(zv::nan), 0x7FF8000000000000ULL);
    EXPECT_EQ(bits(zv::fnan), 0x7FC00000U);
    EXPECT_EQ(bits(zv::inf), 0x7FF0000000000000ULL);
    EXPECT_EQ(bits(zv::finf), 0x7F800000U);
    EXPECT_EQ(bits(zv::pi), 0x400921FB54442D19ULL);
    EXPECT_EQ(bits(zv::pif), 0x40490FDBU);
    EXPECT_NE(zv::pi, 3.1415926535897931) << "one ulp above the double nearest pi";
    EXPECT_EQ(zv::pi, 3.1415926535897936);
    // One double ulp is far smaller than the spacing of floats here, so the raised last bit
    // disappears in rounding and both constants agree in single precision.
    EXPECT_EQ(static_cast<float>(zv::pi), zv::pif);
    EXPECT_NE(zv::nan, zv::nan);
    EXPECT_NE(zv::fnan, zv::fnan);
    // DBL_MAX is the largest finite double, so only infinity compares greater.
    EXPECT_GT(zv::inf, DBL_MAX);
    EXPECT_GT(zv::finf, FLT_MAX);
}

// Leaves the pending error to the tests.
class ErrorTrap : public zuvovev_tests::leak_checked {
  protected:
    ErrorTrap() : leak_checked_t(zuvovev_tests::pending::ignored) {}
};

TEST_F(ErrorTrap, QuietWithoutAPendingError) {
    int r{};
    const std::string printed =
        zuvovev_tests::stdout_of([&] { r = zv::cuda_errortrap("nothing here"); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(r, 0);
}

TEST_F(ErrorTrap, ReportsARefusedLaunchOnce) {
    int* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, sizeof(int)), cudaSuccess);
    // The 0 among the launch sizes makes the configuration invalid. The refusal is left pending
    // for the trap, and d is a real allocation, so the pointer is not the cause.
    zv::launch(never_runs, 0, 1, d);
    const std::string expected =
        std::string("my kernel :") + cudaGetErrorString(cudaErrorInvalidConfiguration) + "\n";
    int first = 0, second = 0;
    const std::string printed = zuvovev_tests::stdout_of([&] {
        first = zv::cuda_errortrap("my kernel");
        // The first call consumed the pending error, so this one returns 0 and adds nothing to the
        // captured text.
        second = zv::cuda_errortrap("my kernel");
    });
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    cudaFree(d);
}

TEST_F(ErrorTrap, ATextEndingInAColonGetsBoth) {
    // Selecting device 5 is refused here, a short way to leave an error pending without a kernel.
    cudaSetDevice(5);
    const std::string printed = zuvovev_tests::stdout_of(
        [&] { EXPECT_EQ(zv::cuda_errortrap("curarray_push cuda error:"), 1); });
    // The trap adds its own " :" whatever the text ends in, hence "error: :".
    EXPECT_EQ(printed, std::string("curarray_push cuda error: :") +
                           cudaGetErrorString(cudaErrorInvalidDevice) + "\n");
}

TEST_F(ErrorTrap, NullTextPrintsAsEmpty) {
    cudaSetDevice(5);
    const std::string printed =
        zuvovev_tests::stdout_of([&] { EXPECT_EQ(zv::cuda_errortrap(nullptr), 1); });
    EXPECT_EQ(printed, std::string(" :") + cudaGetErrorString(cudaErrorInvalidDevice) + "\n");
}

TEST_F(ErrorTrap, SeesOnlyItsOwnThreadsErrors) {
    // The join guarantees the worker's error was already raised when the main thread checks.
    std::thread([] { cudaSetDevice(5); }).join();
    EXPECT_EQ(zv::cuda_errortrap("main thread"), 0);
    // Neither trap result, so a worker that failed to store one would show.
    int other = -1;
    std::thread([&] {
        cudaSetDevice(5);
        const std::string printed =
            zuvovev_tests::stdout_of([&] { other = zv::cuda_errortrap("worker"); });
        static_cast<void>(printed);
    }).join();
    EXPECT_EQ(other, 1);
}

} // namespace
