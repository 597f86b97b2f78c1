// curarray under failure: every device allocation of a mirror build and of a push made to fail in
// turn, host allocations refused, mirrors whose count disagrees with the host's, a mirror whose
// GPU has gone, and broken device objects that each error trap of the pull must report.
#include "zuvovev/vorcurarray.hpp"
#include "zuvovev/vorcu_cudafunctions.hpp"
#include "zuvovev/hostgpu.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "device/curarray_kernels.hpp"
#include "support/alloc_hooks.hpp"
#include "support/device_test.hpp"

namespace zv = zuvovev;
namespace zh = zuvovev::hostgpu;
using zuvovev_tests::read_mirror;

namespace {

// The library makes its tables and sub-arrays with the non-throwing array new: refuses the
// (n+1)-th such allocation from now on; -1 disarms.
void fail_host_allocation_after(int n) {
    zuvovev_tests::host_alloc::fail_after(n, zuvovev_tests::host_alloc::array_nothrow);
}

using rows = std::vector<std::vector<int>>;

struct ragged {
    zv::curarray<int> a;
    explicit ragged(const rows& contents) {
        zv::curarray_resize(&a, static_cast<int>(contents.size()));
        for (std::size_t j = 0; j < contents.size(); ++j)
            set(static_cast<int>(j), contents[j]);
    }
    ~ragged() { zv::curarray_clear(&a); }
    ragged(const ragged&) = delete;
    ragged& operator=(const ragged&) = delete;

    void set(int j, const std::vector<int>& v) {
        zv::curarray_resize_array(&a, j, static_cast<int>(v.size()));
        for (std::size_t k = 0; k < v.size(); ++k)
            a.host_arrays[j][k] = v[k];
    }
    std::vector<int> values(int j) const {
        if (a.host_arrays[j] == nullptr) return {};
        return std::vector<int>(a.host_arrays[j], a.host_arrays[j] + a.sizes[j]);
    }
    rows all_values() const {
        rows out;
        for (int j = 0; j < a.num_arrays; ++j)
            out.push_back(values(j));
        return out;
    }
    std::vector<int> sizes() const { return std::vector<int>(a.sizes, a.sizes + a.num_arrays); }
    std::vector<int*> dev_arrays() const {
        return std::vector<int*>(a.dev_arrays, a.dev_arrays + a.num_arrays);
    }
};

// The device's view of every sub-array is usable by a kernel: a recorded size has storage of
// that size on the mirror's GPU, and the host's pointer table agrees with the device's.
void expect_sound_mirror(const ragged& r) {
    const auto m = read_mirror(r.a);
    ASSERT_TRUE(m.readable);
    ASSERT_EQ(m.num_arrays, r.a.num_arrays);
    EXPECT_EQ(m.device, r.a.device);
    for (int j = 0; j < r.a.num_arrays; ++j) {
        EXPECT_EQ(m.pointers[j], r.a.dev_arrays[j]) << "sub-array " << j;
        if (m.sizes[j] > 0) {
            EXPECT_EQ(zh::device_of(m.pointers[j]), r.a.device) << "sub-array " << j;
        }
    }
}

void expect_mirror_matches(const ragged& r) {
    expect_sound_mirror(r);
    const auto m = read_mirror(r.a);
    EXPECT_EQ(m.sizes, r.sizes());
    EXPECT_EQ(m.values, r.all_values());
}

std::string trap_line(const char* text, cudaError_t e) {
    return std::string(text) + " :" + cudaGetErrorString(e) + "\n";
}

class CurarrayFaults : public zuvovev_tests::leak_checked {
  protected:
    void SetUp() override {
        fail_host_allocation_after(-1);
        leak_checked_t::SetUp();
    }
    void TearDown() override {
        fail_host_allocation_after(-1);
        leak_checked_t::TearDown();
    }
};

const rows contents = {{1, 2, 3}, {}, {4, 5, 6, 7, 8}, {9}};

// Size table, three non-empty sub-arrays, pointer table, device object.
constexpr int device_new_allocations = 6;

TEST_F(CurarrayFaults, MirrorBuildIsAllOrNothingUnderEveryAllocationFailure) {
    for (bool replacing : {false, true}) {
        for (int k = 0; k <= device_new_allocations; ++k) {
            SCOPED_TRACE("replacing=" + std::to_string(replacing) + " k=" + std::to_string(k));
            ragged r(contents);
            if (replacing) zv::curarray_device_new(&r.a);
            zh::fail_allocation_after(k);
            zv::curarray_device_new(&r.a);
            zh::fail_allocation_after(-1);
            EXPECT_EQ(r.all_values(), contents) << "the host copy is never touched";
            if (k == device_new_allocations) {
                EXPECT_EQ(cudaGetLastError(), cudaSuccess);
                ASSERT_NE(r.a.dev_copy, nullptr);
                expect_mirror_matches(r);
                continue;
            }
            // The cause is left for the caller's error check.
            EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
            EXPECT_EQ(r.a.dev_copy, nullptr);
            EXPECT_EQ(r.a.device, -1);
            EXPECT_EQ(r.dev_arrays(), std::vector<int*>(4, nullptr));
            EXPECT_EQ(zh::live_allocations(), allocations_) << "nothing left behind";
            EXPECT_EQ(zh::live_bytes(), bytes_);
            // Without a mirror the other operations do nothing, soundly.
            EXPECT_EQ(zv::curarray_push(&r.a), zv::curarray_no_mirror);
            EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_no_mirror);
            EXPECT_EQ(zv::curarray_device_delete(&r.a), zv::curarray_no_mirror);
            // And a later build succeeds.
            zv::curarray_device_new(&r.a);
            expect_mirror_matches(r);
        }
    }
}

// A user's whole round trip (a heap object, mirror build, push, kernel, pull, device delete,
// clear, delete) with each host allocation of every form refused in turn: however the steps fail,
// the program's own release calls take back every device byte.
TEST_F(CurarrayFaults, RoundTripUnderEachHostAllocationRefusedLeavesNoDeviceMemory) {
    using namespace zuvovev_tests;
    // The launching thread runs the blocks itself, on a thread new to the stand-in each time, so
    // that the launch's own first allocations are among those refused.
    zh::set_thread_count(1);
    bool reached = true;
    int k = 0;
    for (; reached && k < 10000; ++k) {
        SCOPED_TRACE("host allocation " + std::to_string(k) + " refused");
        std::thread([&] {
            host_alloc::fail_after(k, host_alloc::all);
            try {
                auto* a = new (std::nothrow) zv::curarray<float>;
                if (a != nullptr) {
                    zv::curarray_resize(a, 7);
                    for (int j = 0; j < a->num_arrays; ++j)
                        zv::curarray_resize_array(a, j, j + 1);
                    zv::curarray_device_new(a);
                    zv::curarray_push(a);
                    if (a->dev_copy != nullptr) curarray_mark(a, 2, 4);
                    zv::curarray_pull(a);
                    zv::curarray_device_delete(a);
                    zv::curarray_clear(a);
                    delete a;
                }
            } catch (const std::bad_alloc&) {
                // The stand-in's own bookkeeping may raise it; what was made must still come back.
            }
            reached = !host_alloc::armed();
            host_alloc::disarm();
            cudaGetLastError();
        }).join();
        EXPECT_EQ(zh::live_allocations(), allocations_) << "device allocations left behind";
        EXPECT_EQ(zh::live_bytes(), bytes_) << "device bytes left behind";
        if (HasFailure()) break;
    }
    zh::set_thread_count(0);
    EXPECT_FALSE(reached) << "the round trip never ran out of allocations to refuse";
    EXPECT_GT(k, 10) << "a round trip allocates its tables, sub-arrays and scratch";
}

TEST_F(CurarrayFaults, SelfTestReportsAFailedMirrorBuildAndGoesOn) {
    for (int k = 0; k < 3; ++k) {
        zh::fail_allocation_after(k);
        const std::string out = zuvovev_tests::stdout_of([&] { zv::test_vorcurarray1(); });
        zh::fail_allocation_after(-1);
        // Without a mirror the host side still runs its course.
        std::string expected = "test_vorcurarray1:\ndebug error trap 1: " +
                               std::string(cudaGetErrorString(cudaErrorMemoryAllocation)) + "\n";
        for (int j = 0; j < 5; ++j)
            expected += "array[" + std::to_string(j) + "], size 5\n";
        for (int j = 0; j < 5; ++j)
            expected += "array[" + std::to_string(j) + "], size " + std::to_string(j) + "\n";
        EXPECT_EQ(out, expected) << "k=" << k;
        EXPECT_EQ(zh::live_allocations(), allocations_);
    }
}

// Sizes change for sub-arrays 0 (3 -> 4), 1 (0 -> 2) and 3 (1 -> 0); the push allocates twice.
TEST_F(CurarrayFaults, PushUnderEveryAllocationFailureKeepsTheMirrorSound) {
    const rows changed = {{1, 2, 3, 10}, {11, 12}, {4, 5, 6, 7, 8}, {}};
    for (int k = 0; k <= 2; ++k) {
        SCOPED_TRACE("k=" + std::to_string(k));
        ragged r(contents);
        zv::curarray_device_new(&r.a);
        for (int j = 0; j < 4; ++j)
            r.set(j, changed[j]);
        zh::fail_allocation_after(k);
        int result{};
        const std::string out = zuvovev_tests::stdout_of([&] { result = zv::curarray_push(&r.a); });
        zh::fail_allocation_after(-1);
        EXPECT_EQ(r.all_values(), changed) << "the host keeps what it had";
        if (k == 2) {
            EXPECT_EQ(result, zv::curarray_ok);
            EXPECT_EQ(out, "");
            expect_mirror_matches(r);
            continue;
        }
        EXPECT_EQ(result, zv::curarray_device_alloc);
        EXPECT_EQ(out, trap_line("curarray_push cuda error:", cudaErrorMemoryAllocation));
        expect_sound_mirror(r);
        const auto m = read_mirror(r.a);
        const int failed = k == 0 ? 0 : 1;
        EXPECT_EQ(m.sizes[failed], 0) << "recorded as empty on the device";
        EXPECT_EQ(m.pointers[failed], nullptr);
        // A kernel over the whole mirror stays inside its storage.
        zuvovev_tests::curarray_mark(&r.a, 1, 1);
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        // The next push completes the mirror (and overwrites the kernel's writes).
        EXPECT_EQ(zv::curarray_push(&r.a), zv::curarray_ok);
        expect_mirror_matches(r);
    }
}

// A sub-array a push could not allocate exists only on the host: a pull must keep it (and say
// so), whether it is new, regrown from empty or the only one; the next push completes it.
TEST_F(CurarrayFaults, PullAfterAFailedPushKeepsWhatTheMirrorNeverReceived) {
    struct scenario {
        const char* name;
        rows before, after;
        int refused; // device allocations of the push that succeed before one is refused
        int lost;    // the sub-array that is left without a device twin
    };
    const scenario cases[] = {
        {"new sub-array", {{1}, {}, {2, 3}}, {{1}, {4, 5, 6}, {2, 3}}, 0, 1},
        {"second of two resized", {{1}, {7}, {}}, {{1, 1}, {7}, {8, 9}}, 1, 2},
        {"only sub-array", {{}}, {{5, 6, 7}}, 0, 0},
    };
    for (const scenario& c : cases) {
        SCOPED_TRACE(c.name);
        ragged r(c.before);
        zv::curarray_device_new(&r.a);
        for (std::size_t j = 0; j < c.after.size(); ++j)
            if (c.after[j] != c.before[j]) r.set(static_cast<int>(j), c.after[j]);
        zh::fail_allocation_after(c.refused);
        const std::string printed = zuvovev_tests::stdout_of([&] {
            EXPECT_EQ(zv::curarray_push(&r.a), zv::curarray_device_alloc);
            zh::fail_allocation_after(-1);
            // A kernel writes the sub-arrays the mirror has; the pull brings those back.
            zuvovev_tests::curarray_mark(&r.a, 1, 1);
            EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_not_pushed);
        });
        EXPECT_EQ(printed, trap_line("curarray_push cuda error:", cudaErrorMemoryAllocation));
        rows expected;
        for (std::size_t j = 0; j < c.after.size(); ++j) {
            std::vector<int> v = c.after[j];
            if (static_cast<int>(j) != c.lost)
                for (std::size_t k = 0; k < v.size(); ++k)
                    v[k] = static_cast<int>(1000 * j + k);
            expected.push_back(v);
        }
        EXPECT_EQ(r.all_values(), expected) << "the host keeps the only copy";
        EXPECT_EQ(r.sizes()[static_cast<std::size_t>(c.lost)],
                  static_cast<int>(c.after[static_cast<std::size_t>(c.lost)].size()));
        // Pulling again changes nothing; pushing completes the mirror, and then pulls succeed.
        EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_not_pushed);
        EXPECT_EQ(r.all_values(), expected);
        EXPECT_EQ(zv::curarray_push(&r.a), zv::curarray_ok);
        expect_mirror_matches(r);
        EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_ok);
        EXPECT_EQ(r.all_values(), expected);
    }
}

// A sub-array the device itself emptied (pointer and size swapped with an empty one on the
// device after a push) is still taken from the device: only what the mirror never had is kept.
TEST_F(CurarrayFaults, PullStillTakesASubArrayTheDeviceEmptied) {
    ragged r({{1, 2}, {}, {3}});
    zv::curarray_device_new(&r.a);
    zuvovev_tests::curarray_swap_on_device(&r.a, 0, 1);
    EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_ok);
    EXPECT_EQ(r.all_values(), (rows{{}, {1, 2}, {3}}));
    EXPECT_EQ(r.a.host_arrays[0], nullptr);
    EXPECT_EQ(r.a.dev_arrays[0], nullptr);
}

TEST_F(CurarrayFaults, PushOrPullWithoutScratchTablesChangesNothing) {
    for (int k = 0; k < 2; ++k) { // either of the two scratch tables
        SCOPED_TRACE("k=" + std::to_string(k));
        ragged r(contents);
        zv::curarray_device_new(&r.a);
        r.set(0, {7, 7});
        const std::vector<int*> before = r.dev_arrays();
        const auto mirror_before = read_mirror(r.a);
        const std::size_t allocations = zh::live_allocations();

        fail_host_allocation_after(k);
        EXPECT_EQ(zv::curarray_push(&r.a), zv::curarray_no_scratch);
        fail_host_allocation_after(-1);
        EXPECT_EQ(r.dev_arrays(), before);
        EXPECT_EQ(read_mirror(r.a).values, mirror_before.values);
        EXPECT_EQ(read_mirror(r.a).sizes, mirror_before.sizes);
        EXPECT_EQ(zh::live_allocations(), allocations);

        zuvovev_tests::curarray_mark(&r.a, 1, 1);
        fail_host_allocation_after(k);
        EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_no_scratch);
        fail_host_allocation_after(-1);
        EXPECT_EQ(r.all_values(), (rows{{7, 7}, {}, {4, 5, 6, 7, 8}, {9}}));
        EXPECT_EQ(r.dev_arrays(), before);
    }
}

TEST_F(CurarrayFaults, PullRetriesASubArrayItCouldNotAllocate) {
    ragged r(contents);
    zv::curarray_device_new(&r.a);
    zuvovev_tests::curarray_mark(&r.a, 1, 1);
    zuvovev_tests::curarray_set_device_size(&r.a, 0, 2);
    zuvovev_tests::curarray_set_device_size(&r.a, 2, 4);
    fail_host_allocation_after(2); // the two scratch tables, then sub-array 0
    EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_host_alloc);
    fail_host_allocation_after(-1);
    EXPECT_EQ(r.a.host_arrays[0], nullptr);
    EXPECT_EQ(r.a.sizes[0], 2) << "the device's size is recorded";
    EXPECT_EQ(r.values(2), (std::vector<int>{2000, 2001, 2002, 2003}));

    EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_ok);
    EXPECT_EQ(r.values(0), (std::vector<int>{0, 1}));

    // A sub-array left without storage has no values to keep when it is resized.
    zuvovev_tests::curarray_set_device_size(&r.a, 0, 1);
    fail_host_allocation_after(2);
    EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_host_alloc);
    fail_host_allocation_after(-1);
    ASSERT_EQ(r.a.host_arrays[0], nullptr);
    zv::curarray_resize_array(&r.a, 0, 3);
    EXPECT_EQ(r.values(0), (std::vector<int>{0, 0, 0}));
}

TEST_F(CurarrayFaults, HostAllocationFailuresInSizingChangeNothingOrLeaveNoTables) {
    for (int k = 0; k < 3; ++k) { // each of the three tables
        zv::curarray<int> a;
        fail_host_allocation_after(k);
        zv::curarray_resize(&a, 5);
        fail_host_allocation_after(-1);
        EXPECT_EQ(a.num_arrays, 0) << k;
        EXPECT_EQ(a.sizes, nullptr) << k;
        EXPECT_EQ(a.host_arrays, nullptr) << k;
        EXPECT_EQ(a.dev_arrays, nullptr) << k;
    }
    ragged r(contents);
    const int* storage = r.a.host_arrays[2];
    fail_host_allocation_after(0);
    zv::curarray_resize_array(&r.a, 2, 9);
    fail_host_allocation_after(-1);
    EXPECT_EQ(r.a.host_arrays[2], storage);
    EXPECT_EQ(r.all_values(), contents);
}

// Only a device-side change can make the counts disagree (a resize rebuilds nothing and releases
// the mirror); here the device object's count is overwritten as a kernel could.
TEST_F(CurarrayFaults, MirrorWithADifferentCountIsLeftAlone) {
    for (int wrong : {0, 2, 5, 1 << 20, -1}) {
        SCOPED_TRACE("device count " + std::to_string(wrong));
        ragged r(contents);
        zv::curarray_device_new(&r.a);
        zuvovev_tests::curarray_mark(&r.a, 1, 1);
        const auto mirror_before = read_mirror(r.a);
        zv::curarray<int> object;
        ASSERT_EQ(cudaMemcpy(&object, r.a.dev_copy, sizeof object, cudaMemcpyDeviceToHost),
                  cudaSuccess);
        object.num_arrays = wrong;
        ASSERT_EQ(cudaMemcpy(r.a.dev_copy, &object, sizeof object, cudaMemcpyHostToDevice),
                  cudaSuccess);
        r.set(1, {5, 5});
        const std::vector<int*> before = r.dev_arrays();
        const std::size_t allocations = zh::live_allocations();

        const std::string printed = zuvovev_tests::stdout_of([&] {
            EXPECT_EQ(zv::curarray_push(&r.a), zv::curarray_count_mismatch);
            EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_count_mismatch);
        });
        EXPECT_EQ(printed, "");
        EXPECT_EQ(r.all_values(), (rows{{1, 2, 3}, {5, 5}, {4, 5, 6, 7, 8}, {9}}));
        EXPECT_EQ(r.dev_arrays(), before);
        EXPECT_EQ(zh::live_allocations(), allocations);

        object.num_arrays = 4;
        ASSERT_EQ(cudaMemcpy(r.a.dev_copy, &object, sizeof object, cudaMemcpyHostToDevice),
                  cudaSuccess);
        const auto mirror_after = read_mirror(r.a);
        EXPECT_EQ(mirror_after.sizes, mirror_before.sizes);
        EXPECT_EQ(mirror_after.values, mirror_before.values);
        EXPECT_EQ(mirror_after.pointers, mirror_before.pointers);
    }
    // Releasing a mismatched mirror goes by the host's count and the device object's tables.
    ragged r(contents);
    zv::curarray_device_new(&r.a);
    zv::curarray<int> object;
    ASSERT_EQ(cudaMemcpy(&object, r.a.dev_copy, sizeof object, cudaMemcpyDeviceToHost),
              cudaSuccess);
    object.num_arrays = 1 << 20;
    ASSERT_EQ(cudaMemcpy(r.a.dev_copy, &object, sizeof object, cudaMemcpyHostToDevice),
              cudaSuccess);
    EXPECT_EQ(zv::curarray_device_delete(&r.a), zv::curarray_ok);
    EXPECT_EQ(zh::live_allocations(), allocations_);
}

// The mirror's GPU disappears (fewer simulated GPUs): nothing is done, the mirror is kept until
// its GPU is back, and the caller's GPU is untouched.
TEST_F(CurarrayFaults, MirrorWhoseGpuCannotBeMadeCurrentIsKept) {
    zh::set_device_count(3);
    ragged r(contents);
    ASSERT_EQ(cudaSetDevice(2), cudaSuccess);
    zv::curarray_device_new(&r.a);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    const std::size_t allocations = zh::live_allocations();
    zh::set_device_count(1);

    const std::string printed = zuvovev_tests::stdout_of([&] {
        EXPECT_EQ(zv::curarray_push(&r.a), zv::curarray_switch_failed);
        EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_switch_failed);
    });
    EXPECT_EQ(printed, trap_line("curarray_push cuda error:", cudaErrorInvalidDevice) +
                           trap_line("dbg1", cudaErrorInvalidDevice));
    EXPECT_EQ(zv::curarray_device_delete(&r.a), zv::curarray_switch_failed);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
    zv::curarray_resize(&r.a, 2);
    zv::curarray_device_new(&r.a);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
    int current = -1;
    cudaGetDevice(&current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(r.a.device, 2);
    EXPECT_EQ(r.all_values(), contents);
    EXPECT_EQ(zh::live_allocations(), allocations);

    zh::set_device_count(3);
    EXPECT_EQ(zv::curarray_device_delete(&r.a), zv::curarray_ok);
    EXPECT_EQ(zh::live_allocations(), allocations_);
    cudaGetDevice(&current);
    EXPECT_EQ(current, 0);
}

// Each trap of the pull reports the error of its own stage, in the library's format.
TEST_F(CurarrayFaults, PullTrapsNameTheStageThatFailed) {
    {
        // The device object cannot be read: a host address posing as the mirror.
        ragged r(contents);
        zv::curarray<int> fake;
        r.a.device = 0;
        r.a.dev_copy = &fake;
        const std::string printed = zuvovev_tests::stdout_of(
            [&] { EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_runtime_error); });
        EXPECT_EQ(printed, trap_line("dbg2", cudaErrorInvalidValue));
        EXPECT_EQ(r.all_values(), contents);
        r.a.dev_copy = nullptr;
    }
    {
        // The device's tables cannot be read.
        ragged r(contents);
        zv::curarray_device_new(&r.a);
        zv::curarray<int> object;
        ASSERT_EQ(cudaMemcpy(&object, r.a.dev_copy, sizeof object, cudaMemcpyDeviceToHost),
                  cudaSuccess);
        int* const sizes = object.sizes;
        int host_table[4] = {};
        object.sizes = host_table;
        ASSERT_EQ(cudaMemcpy(r.a.dev_copy, &object, sizeof object, cudaMemcpyHostToDevice),
                  cudaSuccess);
        const std::string printed_2 = zuvovev_tests::stdout_of(
            [&] { EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_runtime_error); });
        EXPECT_EQ(printed_2, trap_line("dbg3", cudaErrorInvalidValue));
        EXPECT_EQ(r.all_values(), contents);
        object.sizes = sizes;
        ASSERT_EQ(cudaMemcpy(r.a.dev_copy, &object, sizeof object, cudaMemcpyHostToDevice),
                  cudaSuccess);
    }
    {
        // Sub-array 2 is recorded on the device as longer than its storage.
        ragged r(contents);
        zv::curarray_device_new(&r.a);
        zuvovev_tests::curarray_set_device_size(&r.a, 2, 6);
        const std::string printed_3 = zuvovev_tests::stdout_of(
            [&] { EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_runtime_error); });
        EXPECT_EQ(printed_3, trap_line("2 dbg 6", cudaErrorInvalidValue));
        EXPECT_EQ(r.values(0), (std::vector<int>{1, 2, 3})) << "the others are still pulled";
        EXPECT_EQ(r.values(2), std::vector<int>(6, 0)) << "defined values, not garbage";
    }
}

} // namespace
