// The library's error paths under a sticky fault, as a GPU gives them after a kernel touched an
// illegal address: every later runtime call on that GPU fails with the same error until
// cudaDeviceReset. Each wrapper must say so once in its own words, return its neutral result,
// leave the caller's host data alone, and whatever it could not release must go with the reset.
#include "zuvovev/vorcuarray.hpp"
#include "zuvovev/vorcuarray_dops.hpp"
#include "zuvovev/vorcurarray.hpp"
#if !ZUVOVEV_BACKEND_CUDA
#include "zuvovev/hostgpu.hpp"
#endif

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/fault_kernels.hpp"
#include "support/device_test.hpp"

namespace zv = zuvovev;
using zuvovev_tests::stdout_of;

namespace {

const std::string illegal = cudaGetErrorString(cudaErrorIllegalAddress);

class StickyErrors : public zuvovev_tests::leak_checked {
  protected:
    // Poisons the current GPU's context as a faulting kernel does.
    static void poison() {
        // A GPU reports a kernel's fault when it is waited for.
        ASSERT_EQ(zuvovev_tests::launch_illegal_store(2, 32), cudaErrorIllegalAddress);
        ASSERT_EQ(cudaPeekAtLastError(), cudaErrorIllegalAddress);
    }
    // The fault stays: fetching it does not clear it, and a plain runtime call still fails.
    static void expect_still_poisoned() {
        EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
        EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
        EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalAddress);
    }
    // The reset is the only way back; it takes everything the poisoned context held, so the leak
    // check of the fixture sees the state from before the test.
    void TearDown() override {
        EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
        leak_checked_t::TearDown();
    }
};

TEST_F(StickyErrors, BufferOperationsReportOnceAndReturnNeutralResults) {
    constexpr int n = 1000;
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, n * sizeof(float)), cudaSuccess);
    poison();
    struct Case {
        const char* op; // the name in the message
        std::function<void()> call;
        std::function<void()> check; // the neutral result, the caller's values untouched
    };
    float sum = -1, lo = -1, hi = -1;
    int seed32 = 15;
    long seed64 = 15;
    const Case cases[] = {
        {"dbuff_setall", [&] { zv::dbuff_setall(d, n, 2.0f, 4, 64); }, [] {}},
        {"dbuff_sum", [&] { sum = zv::dbuff_sum(d, n); }, [&] { EXPECT_EQ(sum, 0.0f); }},
        {"dbuff_minmax", [&] { zv::dbuff_minmax(d, n, &lo, &hi); },
         [&] {
             EXPECT_EQ(lo, 0.0f);
             EXPECT_EQ(hi, 0.0f);
         }},
        {"dbuff_rand_dpr32", [&] { zv::dbuff_rand_dpr32(d, n, &seed32, 4, 64); },
         [&] { EXPECT_EQ(seed32, 15) << "nothing launched, so the seed stays"; }},
        {"dbuff_rand_dpr32", [&] { zv::dbuff_rand_dpr32n(d, n, &seed32, 4, 64); },
         [&] { EXPECT_EQ(seed32, 15); }},
        {"dbuff_rand_dpr64", [&] { zv::dbuff_rand_dpr64(d, n, &seed64, 4, 64); },
         [&] { EXPECT_EQ(seed64, 15); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(stdout_of(c.call), std::string("vorcu::") + c.op + " error: " + illegal + "\n");
        c.check();
        expect_still_poisoned();
    }
    EXPECT_EQ(cudaFree(d), cudaErrorIllegalAddress) << "not even a release gets through";
}

TEST_F(StickyErrors, CuarraySendsFailQuietlyAndLeaveTheHostArray) {
    zv::cuarray<float> a;
    a.resize(10);
    for (int i = 0; i < 10; ++i)
        a.values[i] = float(i);
    zv::cuarray<float>* existing = nullptr;
    ASSERT_EQ(a.device_send(&existing), 1);
    poison();

    zv::cuarray<float>* fresh = nullptr;
    std::string out = stdout_of([&] { EXPECT_EQ(a.device_send(&fresh), -1); });
    EXPECT_EQ(out, "") << "sends print nothing";
    EXPECT_EQ(fresh, nullptr) << "no device object could be made";
    expect_still_poisoned();

    out = stdout_of([&] { EXPECT_EQ(a.device_send(&existing), -1) << "the element copy fails"; });
    EXPECT_EQ(out, "");
    expect_still_poisoned();

    out = stdout_of([&] { a.device_free(&existing); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(existing, nullptr) << "forgotten, to be taken by the reset";
    expect_still_poisoned();

    ASSERT_EQ(a.length, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.values[i], float(i)) << "the host array is never touched";
}

TEST_F(StickyErrors, CurarrayOperationsReportTheirTrapsAndKeepTheHostCopy) {
    const std::vector<std::vector<int>> rows = {{1, 2, 3}, {}, {4, 5}};
    zv::curarray<int> a;
    zv::curarray_resize(&a, 3);
    for (int j = 0; j < 3; ++j) {
        zv::curarray_resize_array(&a, j, static_cast<int>(rows[j].size()));
        for (std::size_t k = 0; k < rows[j].size(); ++k)
            a.host_arrays[j][k] = rows[j][k];
    }
    zv::curarray_device_new(&a);
    ASSERT_NE(a.dev_copy, nullptr);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    auto host_rows = [&] {
        std::vector<std::vector<int>> got;
        for (int j = 0; j < a.num_arrays; ++j)
            got.emplace_back(a.host_arrays[j], a.host_arrays[j] + a.sizes[j]);
        return got;
    };
    poison();

    int result = 0;
    // A push ends with its trap, which reports the fault.
    std::string out = stdout_of([&] { result = zv::curarray_push(&a); });
    EXPECT_EQ(result, zv::curarray_runtime_error);
    EXPECT_EQ(out, "curarray_push cuda error: :" + illegal + "\n");
    expect_still_poisoned();

    // A pull passes two traps before it stops: each reports the fault it meets (a trap cannot
    // clear a sticky error), and nothing is taken from the device.
    out = stdout_of([&] { result = zv::curarray_pull(&a); });
    EXPECT_EQ(result, zv::curarray_runtime_error);
    EXPECT_EQ(out, "dbg1 :" + illegal + "\ndbg2 :" + illegal + "\n");
    EXPECT_EQ(host_rows(), rows) << "the host copy stays";
    expect_still_poisoned();

    // A mirror build is all or nothing: nothing.
    zv::curarray<int> b;
    zv::curarray_resize(&b, 2);
    out = stdout_of([&] { zv::curarray_device_new(&b); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(b.device, -1);
    EXPECT_EQ(b.dev_copy, nullptr);
    expect_still_poisoned();

    // The mirror cannot be read back to release it: the array forgets it.
    out = stdout_of([&] { result = zv::curarray_device_delete(&a); });
    EXPECT_EQ(result, zv::curarray_stale_mirror);
    EXPECT_EQ(out, "");
    EXPECT_EQ(a.dev_copy, nullptr);
    EXPECT_EQ(a.device, -1);
    EXPECT_EQ(host_rows(), rows);
    expect_still_poisoned();

    // Clearing needs no runtime call once the mirror is gone: the host side is released.
    out = stdout_of([&] {
        zv::curarray_clear(&a);
        zv::curarray_clear(&b);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(a.num_arrays, 0);
    EXPECT_EQ(a.host_arrays, nullptr);
    expect_still_poisoned();
}

TEST_F(StickyErrors, AnotherGpuKeepsWorking) {
    // A fault is the poisoned context's alone: the library's operations on another GPU run.
#if ZUVOVEV_BACKEND_CUDA
    int gpus = 0;
    if (cudaGetDeviceCount(&gpus) != cudaSuccess || gpus < 2) GTEST_SKIP() << "needs two GPUs";
#else
    zv::hostgpu::set_device_count(2);
#endif
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 100 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    poison();
    // The calling thread's record of the fault is its own, not the other GPU's: fetch it first.
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    const std::string out = stdout_of([&] {
        zv::dbuff_setall(d, 100, 0.5f, 2, 32);
        EXPECT_EQ(zv::dbuff_sum(d, 100), 50.0f);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    expect_still_poisoned();
}

} // namespace
