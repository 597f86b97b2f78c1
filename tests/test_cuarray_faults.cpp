// cuarray<T> under injected device-allocation failures: for every allocation of every send path
// and of the self-test's sum, the documented code or message, a device-copy pointer left null or
// naming a well-formed device object, and nothing left allocated after device_free.
#include "zuvovev/vorcuarray.hpp"
#include "zuvovev/hostgpu.hpp"

#include <gtest/gtest.h>

#include "support/device_test.hpp"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using zuvovev::cuarray;
namespace hostgpu = zuvovev::hostgpu;

template <typename T>
struct header {
    int length;
    T* values;
};

header<float> fetch_header(const cuarray<float>* dev) {
    header<float> h{-12345, reinterpret_cast<float*>(0x1)};
    EXPECT_EQ(cudaMemcpy(&h, dev, sizeof h, cudaMemcpyDeviceToHost), cudaSuccess);
    return h;
}

std::vector<float> fetch_elements(const header<float>& h) {
    std::vector<float> v(h.length > 0 ? static_cast<std::size_t>(h.length) : 0);
    if (!v.empty()) {
        EXPECT_EQ(cudaMemcpy(v.data(), h.values, sizeof(float) * v.size(), cudaMemcpyDeviceToHost),
                  cudaSuccess);
    }
    return v;
}

void fill(cuarray<float>& a, int n, float start) {
    a.resize(n);
    for (int i = 0; i < n; ++i)
        a.values[i] = start + static_cast<float>(i);
}

enum class op { overwrite, send };
enum class host_kind { six, empty, zero_length_with_storage };

struct sweep_case {
    const char* name;
    op operation;
    host_kind host;
    int prior_length;         // length of a device copy made before the call; -1: none
    std::vector<int> codes;   // the result when allocation k (0, 1, ...) of the call fails
    int length_after_success; // the device copy's length when nothing fails
};

void make_host(cuarray<float>& a, host_kind k) {
    switch (k) {
    case host_kind::six:
        fill(a, 6, 1.0f); // 1 .. 6
        break;
    case host_kind::empty:
        break;
    case host_kind::zero_length_with_storage:
        a.values = new float[1]{5.0f};
        a.length = 0;
        break;
    }
}

// Leaves the pending error to the tests.
class CuarrayFaultSweep
    : public zuvovev_tests::leak_checked_t<::testing::TestWithParam<sweep_case>> {
  protected:
    CuarrayFaultSweep() : leak_checked_t(zuvovev_tests::pending::ignored) {}
};

TEST_P(CuarrayFaultSweep, EveryAllocation) {
    const sweep_case& c = GetParam();
    const std::size_t n_alloc = c.codes.size();
    // k = n_alloc: the call makes no further allocation, succeeds, and leaves the failure armed.
    for (std::size_t k = 0; k <= n_alloc; ++k) {
        SCOPED_TRACE("failing allocation " + std::to_string(k));
        const std::size_t live0 = hostgpu::live_allocations();
        const std::size_t bytes0 = hostgpu::live_bytes();
        {
            cuarray<float> a;
            make_host(a, c.host);
            const std::vector<float> host_before(a.values,
                                                 a.values + (a.length > 0 ? a.length : 0));
            cuarray<float>* dev = nullptr;
            if (c.prior_length >= 0) {
                cuarray<float> prior;
                fill(prior, c.prior_length, 100.0f);
                ASSERT_EQ(prior.device_send(&dev), 1);
            }

            hostgpu::fail_allocation_after(static_cast<int>(k));
            const int code =
                c.operation == op::overwrite ? a._device_send_overwrite(&dev) : a.device_send(&dev);
            const int expected = k < n_alloc ? c.codes[k] : 1;
            EXPECT_EQ(code, expected);
            if (k < n_alloc) {
                EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
            } else {
                void* probe = nullptr; // the armed failure was not reached by the call
                EXPECT_EQ(cudaMalloc(&probe, 1), cudaErrorMemoryAllocation);
                EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
            }
            hostgpu::fail_allocation_after(-1);

            // What the caller is left holding.
            if (expected == -1 || expected == -4) {
                EXPECT_EQ(dev, nullptr);
                EXPECT_EQ(hostgpu::live_allocations(), live0);
            } else if (expected == -2) {
                // The device object stays, holding an empty array rather than stray bytes.
                ASSERT_NE(dev, nullptr);
                const header<float> h = fetch_header(dev);
                EXPECT_EQ(h.length, 0);
                EXPECT_EQ(h.values, nullptr);
                EXPECT_EQ(hostgpu::live_allocations(), live0 + 1);
            } else {
                ASSERT_NE(dev, nullptr);
                const header<float> h = fetch_header(dev);
                EXPECT_EQ(h.length, c.length_after_success);
                if (h.values != nullptr) {
                    EXPECT_EQ(hostgpu::device_of(h.values), 0);
                }
                const std::vector<float> got = fetch_elements(h);
                for (std::size_t i = 0; i < host_before.size(); ++i)
                    EXPECT_EQ(got.at(i), host_before[i]) << i;
            }
            EXPECT_EQ(std::vector<float>(a.values, a.values + (a.length > 0 ? a.length : 0)),
                      host_before);

            // The caller can go on: a new send works from whatever was left.
            EXPECT_EQ(a.device_send(&dev), 1);
            ASSERT_NE(dev, nullptr);
            const header<float> h = fetch_header(dev);
            EXPECT_EQ(fetch_elements(h).size() >= host_before.size(), true);

            a.device_free(&dev);
            EXPECT_EQ(dev, nullptr);
            EXPECT_EQ(cudaGetLastError(), cudaSuccess); // no release was refused
        }
        EXPECT_EQ(hostgpu::live_allocations(), live0);
        EXPECT_EQ(hostgpu::live_bytes(), bytes0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CuarrayFaultSweep,
    ::testing::Values(
        sweep_case{"OverwriteFresh", op::overwrite, host_kind::six, -1, {-1, -2}, 6},
        sweep_case{"OverwriteFreshEmpty", op::overwrite, host_kind::empty, -1, {-4}, 0},
        sweep_case{"OverwriteReplacing", op::overwrite, host_kind::six, 9, {-1, -2}, 6},
        sweep_case{"OverwriteReplacingByEmpty", op::overwrite, host_kind::empty, 9, {-4}, 0},
        sweep_case{"OverwriteZeroLengthWithStorage",
                   op::overwrite,
                   host_kind::zero_length_with_storage,
                   -1,
                   {-1, -2},
                   0},
        sweep_case{"SendFresh", op::send, host_kind::six, -1, {-1, -2}, 6},
        sweep_case{"SendFreshEmpty", op::send, host_kind::empty, -1, {-4}, 0},
        sweep_case{"SendSameLength", op::send, host_kind::six, 6, {}, 6},
        sweep_case{"SendLongerCopy", op::send, host_kind::six, 10, {}, 10},
        sweep_case{"SendShorterCopy", op::send, host_kind::six, 3, {-1, -2}, 6},
        sweep_case{"SendEmptyOverCopy", op::send, host_kind::empty, 4, {-4}, 0}),
    [](const ::testing::TestParamInfo<sweep_case>& i) { return std::string(i.param.name); });

TEST(CuarrayFaults, TwoFailureWasLeftAllocatedAndReleasesCleanly) {
    // A copy that failed with -2 is still the caller's device copy: device_free releases exactly
    // the device object, and a following send rebuilds a full copy.
    hostgpu::reset();
    const std::size_t live0 = hostgpu::live_allocations();
    cuarray<float> a;
    fill(a, 4, 2.0f);
    cuarray<float>* dev = nullptr;
    ASSERT_EQ(a.device_send(&dev), 1);
    hostgpu::fail_allocation_after(1);
    ASSERT_EQ(a._device_send_overwrite(&dev), -2);
    hostgpu::fail_allocation_after(-1);
    (void)cudaGetLastError();
    EXPECT_EQ(hostgpu::live_bytes(), sizeof(cuarray<float>));
    a.device_free(&dev);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(hostgpu::live_allocations(), live0);
    hostgpu::reset();
}

// Leaves the pending error to the tests.
class CuarraySumFaults : public zuvovev_tests::leak_checked_t<::testing::TestWithParam<int>> {
  protected:
    CuarraySumFaults() : leak_checked_t(zuvovev_tests::pending::ignored) {}
};

TEST_P(CuarraySumFaults, ReportsAndReleases) {
    // Allocations of the sum: 0 the result cell, 1 the device object, 2 the device storage.
    const int k = GetParam();
    const std::size_t live0 = hostgpu::live_allocations();
    const std::size_t bytes0 = hostgpu::live_bytes();
    cuarray<float> a;
    fill(a, 10, 0.0f); // 0 .. 9, sum 45
    hostgpu::fail_allocation_after(k);
    float sum{};
    const std::string out = zuvovev_tests::stdout_of([&] { sum = zuvovev::test_cuarray_sum(&a); });
    hostgpu::fail_allocation_after(-1);

    const std::string oom = std::string("test_cuarray_sum Error: ") +
                            cudaGetErrorString(cudaErrorMemoryAllocation) + "\n";
    switch (k) {
    case 0:
        EXPECT_EQ(out, "error: res=1\n" + oom);
        break;
    case 1:
        EXPECT_EQ(out, "error: res=-1\n" + oom);
        break;
    case 2:
        EXPECT_EQ(out, "error: res=-2\n" + oom);
        break;
    default:
        EXPECT_EQ(out, "error: res=1\n");
        EXPECT_EQ(sum, 45.0f);
        break;
    }
    EXPECT_EQ(cudaGetLastError(), cudaSuccess); // reported once, nothing left pending
    EXPECT_EQ(hostgpu::live_allocations(), live0);
    EXPECT_EQ(hostgpu::live_bytes(), bytes0);
}

INSTANTIATE_TEST_SUITE_P(EachAllocation, CuarraySumFaults, ::testing::Values(0, 1, 2, 3));

} // namespace
