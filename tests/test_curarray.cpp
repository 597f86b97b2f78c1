// curarray: host-side sizing, the mirror's structure and contents after every operation, pulls of
// kernel and device-side changes, release, the self-test's output, and mirrors on a GPU other
// than the caller's.
#include "zuvovev/vorcurarray.hpp"
#include "zuvovev/vorcu_cudafunctions.hpp"
#include "zuvovev/hostgpu.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "device/curarray_kernels.hpp"
#include "support/device_test.hpp"

namespace zv = zuvovev;
namespace zh = zuvovev::hostgpu;
using zuvovev_tests::read_mirror;

namespace {

// Owns an array for one test and releases it however the test ends.
template <typename T>
struct ragged {
    zv::curarray<T> a;
    ragged() = default;
    explicit ragged(const std::vector<std::vector<T>>& contents) { fill(contents); }
    ~ragged() { zv::curarray_clear(&a); }
    ragged(const ragged&) = delete;
    ragged& operator=(const ragged&) = delete;

    void fill(const std::vector<std::vector<T>>& contents) {
        zv::curarray_resize(&a, static_cast<int>(contents.size()));
        for (std::size_t j = 0; j < contents.size(); ++j)
            set(static_cast<int>(j), contents[j]);
    }
    void set(int j, const std::vector<T>& v) {
        zv::curarray_resize_array(&a, j, static_cast<int>(v.size()));
        for (std::size_t k = 0; k < v.size(); ++k)
            a.host_arrays[j][k] = v[k];
    }
    std::vector<T> values(int j) const {
        if (a.host_arrays[j] == nullptr) return {};
        return std::vector<T>(a.host_arrays[j], a.host_arrays[j] + a.sizes[j]);
    }
    std::vector<std::vector<T>> all_values() const {
        std::vector<std::vector<T>> out;
        for (int j = 0; j < a.num_arrays; ++j)
            out.push_back(values(j));
        return out;
    }
    std::vector<T*> dev_arrays() const {
        return std::vector<T*>(a.dev_arrays, a.dev_arrays + a.num_arrays);
    }
};

// The mirror holds exactly the host's structure and contents, all of it on the array's GPU.
template <typename T>
void expect_mirror_matches(const ragged<T>& r) {
    const zv::curarray<T>& a = r.a;
    ASSERT_NE(a.dev_copy, nullptr);
    const auto m = read_mirror(a);
    ASSERT_TRUE(m.readable);
    EXPECT_EQ(m.device, a.device);
    EXPECT_EQ(m.dev_copy, nullptr);
    EXPECT_EQ(m.host_arrays, nullptr);
    ASSERT_EQ(m.num_arrays, a.num_arrays);
    EXPECT_EQ(zh::device_of(a.dev_copy), a.device);
    if (a.num_arrays > 0) {
        EXPECT_EQ(zh::device_of(m.sizes_table), a.device);
        EXPECT_EQ(zh::device_of(m.pointer_table), a.device);
    }
    for (int j = 0; j < a.num_arrays; ++j) {
        EXPECT_EQ(m.sizes[j], a.sizes[j]) << "sub-array " << j;
        EXPECT_EQ(m.pointers[j], a.dev_arrays[j]) << "sub-array " << j;
        EXPECT_EQ(m.values[j], r.values(j)) << "sub-array " << j;
        if (a.sizes[j] > 0) {
            // The whole recorded range lies in one allocation of the mirror's GPU.
            const char* last = reinterpret_cast<const char*>(a.dev_arrays[j] + a.sizes[j]) - 1;
            EXPECT_EQ(zh::device_of(a.dev_arrays[j]), a.device) << "sub-array " << j;
            EXPECT_EQ(zh::device_of(last), a.device) << "sub-array " << j;
        } else {
            EXPECT_EQ(a.dev_arrays[j], nullptr) << "sub-array " << j;
        }
    }
}

template <typename T>
void expect_reset(const zv::curarray<T>& a) {
    EXPECT_EQ(a.device, -1);
    EXPECT_EQ(a.dev_copy, nullptr);
    EXPECT_EQ(a.num_arrays, 0);
    EXPECT_EQ(a.sizes, nullptr);
    EXPECT_EQ(a.host_arrays, nullptr);
    EXPECT_EQ(a.dev_arrays, nullptr);
}

int current_device() {
    int d = -1;
    cudaGetDevice(&d);
    return d;
}

class Curarray : public zuvovev_tests::leak_checked {};

TEST_F(Curarray, ConstructedEmptyAndLaidOutInDeclaredOrder) {
    zv::curarray<int> a;
    expect_reset(a);
    // The device object is a byte copy of a host one, so the order is part of the interface.
    using C = zv::curarray<double>;
    EXPECT_LT(offsetof(C, device), offsetof(C, dev_copy));
    EXPECT_LT(offsetof(C, dev_copy), offsetof(C, num_arrays));
    EXPECT_LT(offsetof(C, num_arrays), offsetof(C, sizes));
    EXPECT_LT(offsetof(C, sizes), offsetof(C, host_arrays));
    EXPECT_LT(offsetof(C, host_arrays), offsetof(C, dev_arrays));
}

TEST_F(Curarray, DestroyingACopyReleasesNothing) {
    ragged<int> r({{1, 2}, {3}});
    zv::curarray_device_new(&r.a);
    {
        zv::curarray<int> staging = r.a; // as the operations' staging objects are
    }
    // Had the copy released anything, these reads would touch freed memory (ASan) or fail.
    EXPECT_EQ(r.values(0), (std::vector<int>{1, 2}));
    expect_mirror_matches(r);
}

TEST_F(Curarray, ResizeMakesEmptySubArraysAndKeepsDevice) {
    zv::curarray<int> a;
    a.device = 0;
    zv::curarray_resize(&a, 4);
    ASSERT_EQ(a.num_arrays, 4);
    ASSERT_NE(a.sizes, nullptr);
    ASSERT_NE(a.host_arrays, nullptr);
    ASSERT_NE(a.dev_arrays, nullptr);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(a.sizes[j], 0);
        EXPECT_EQ(a.host_arrays[j], nullptr);
        EXPECT_EQ(a.dev_arrays[j], nullptr);
    }
    EXPECT_EQ(a.device, 0);
    EXPECT_EQ(a.dev_copy, nullptr);
    zv::curarray_clear(&a);
    expect_reset(a);

    for (int n : {0, -3}) {
        zv::curarray<int> b;
        zv::curarray_resize(&b, n);
        expect_reset(b);
    }
    zv::curarray_resize<int>(nullptr, 3); // must not crash
}

TEST_F(Curarray, ResizeOfAUsedArrayReleasesItsSubArraysAndMirror) {
    const std::size_t start = zh::live_allocations();
    ragged<int> r({{1, 2, 3}, {}, {4}});
    zv::curarray_device_new(&r.a);
    ASSERT_GT(zh::live_allocations(), start);
    zv::curarray_resize(&r.a, 2);
    EXPECT_EQ(zh::live_allocations(), start) << "the old mirror must be released";
    EXPECT_EQ(r.a.device, -1);
    EXPECT_EQ(r.a.dev_copy, nullptr);
    ASSERT_EQ(r.a.num_arrays, 2);
    EXPECT_EQ(r.a.sizes[0], 0);
    EXPECT_EQ(r.a.host_arrays[0], nullptr);
    // The old host sub-arrays are released: LeakSanitizer reports them otherwise.
}

TEST_F(Curarray, ResizeArrayCases) {
    struct Case {
        int j, m;
        std::vector<int> expected; // contents of sub-array 1 afterwards
        bool same_storage;         // sub-array 1 keeps its storage
    };
    const std::vector<int> start = {1, 2};
    const Case cases[] = {
        {3, 7, start, true},         // j == num_arrays
        {9, 7, start, true},         // beyond
        {-1, 7, start, true},        // negative index
        {INT_MIN, 7, start, true},   //
        {1, 2, start, true},         // same size
        {1, 4, {1, 2, 0, 0}, false}, // grow: values kept, zeros added
        {1, 1, {1}, false},          // shrink: first values kept
        {1, 0, {}, false},           // release
        {1, -5, {}, false},          // release
        {0, 3, start, true},         // another sub-array
    };
    for (const Case& c : cases) {
        ragged<int> r({{9}, start, {}});
        const int* before = r.a.host_arrays[1];
        zv::curarray_resize_array(&r.a, c.j, c.m);
        EXPECT_EQ(r.values(1), c.expected) << "j=" << c.j << " m=" << c.m;
        EXPECT_EQ(r.a.sizes[1], static_cast<int>(c.expected.size())) << "j=" << c.j;
        EXPECT_EQ(r.a.host_arrays[1] == before, c.same_storage) << "j=" << c.j << " m=" << c.m;
        if (c.expected.empty()) {
            EXPECT_EQ(r.a.host_arrays[1], nullptr);
        }
        if (c.j != 0) {
            EXPECT_EQ(r.values(0), std::vector<int>{9}) << "j=" << c.j;
        }
        EXPECT_EQ(r.a.sizes[2], 0) << "j=" << c.j;
    }
    ragged<int> r(std::vector<std::vector<int>>{{1}});
    zv::curarray_resize_array(&r.a, 0, 4);
    zv::curarray_resize_array(&r.a, 0, 2);
    EXPECT_EQ(r.values(0), (std::vector<int>{1, 0})) << "shrinking from 4 to 2 keeps the first two";
    zv::curarray_resize_array<int>(nullptr, 0, 3); // must not crash
}

TEST_F(Curarray, DeviceNewMirrorsStructureAndContentsOnTheCurrentGpu) {
    const std::size_t start = zh::live_allocations();
    ragged<int> r({{1, 2, 3}, {}, {4}, {5, 6}});
    zv::curarray_device_new(&r.a);
    EXPECT_EQ(r.a.device, 0);
    expect_mirror_matches(r);
    // Object, two tables and one allocation per non-empty sub-array.
    EXPECT_EQ(zh::live_allocations() - start, 3u + 3u);
    EXPECT_EQ(zh::live_bytes() - bytes_,
              sizeof(zv::curarray<int>) + 4 * sizeof(int) + 4 * sizeof(int*) + 6 * sizeof(int));

    // A second build replaces the first without leaving it behind.
    r.set(1, {7});
    zv::curarray_device_new(&r.a);
    expect_mirror_matches(r);
    EXPECT_EQ(zh::live_allocations() - start, 3u + 4u);

    ragged<int> empty;
    zv::curarray_device_new(&empty.a); // no sub-arrays at all
    expect_mirror_matches(empty);
}

TEST_F(Curarray, PushAfterSizeChangesReallocatesOnlyThoseSubArrays) {
    ragged<int> r({{1, 2}, {3, 4, 5}, {}, {6, 7, 8, 9}});
    zv::curarray_device_new(&r.a);
    const std::vector<int*> before = r.dev_arrays();

    r.a.host_arrays[0][1] = 20; // same size, new contents
    r.set(1, {3, 4, 5, 50, 51});
    r.set(2, {60, 61});
    zv::curarray_resize_array(&r.a, 3, 0);
    const std::string printed =
        zuvovev_tests::stdout_of([&] { EXPECT_EQ(zv::curarray_push(&r.a), zv::curarray_ok); });
    EXPECT_EQ(printed, "");

    EXPECT_EQ(r.a.dev_arrays[0], before[0]) << "an unchanged size keeps its device sub-array";
    EXPECT_NE(r.a.dev_arrays[2], nullptr);
    EXPECT_EQ(r.a.dev_arrays[3], nullptr) << "an emptied sub-array has no device storage";
    expect_mirror_matches(r);
    EXPECT_EQ(zh::live_allocations() - allocations_, 3u + 3u);
    EXPECT_EQ(zh::live_bytes() - bytes_, sizeof(zv::curarray<int>) + 4 * sizeof(int) +
                                             4 * sizeof(int*) + (2 + 5 + 2) * sizeof(int));
}

TEST_F(Curarray, PushWithUnchangedSizesOnlyCopies) {
    ragged<double> r({{1.5, 2.5}, {}, {3.5}});
    zv::curarray_device_new(&r.a);
    const std::vector<double*> before = r.dev_arrays();
    r.a.host_arrays[0][0] = -1.25;
    r.a.host_arrays[2][0] = 8.0;
    // Any device allocation during this push would fail.
    zh::fail_allocation_after(0);
    EXPECT_EQ(zv::curarray_push(&r.a), zv::curarray_ok);
    zh::fail_allocation_after(-1);
    EXPECT_EQ(r.dev_arrays(), before);
    expect_mirror_matches(r);
}

template <typename T>
class CurarrayTyped : public Curarray {};
using ElementTypes = ::testing::Types<int, float, double, unsigned, long long, unsigned long long>;
TYPED_TEST_SUITE(CurarrayTyped, ElementTypes);

TYPED_TEST(CurarrayTyped, KernelWritesComeBackWithAPull) {
    using T = TypeParam;
    ragged<T> r({{T(1), T(2), T(3)}, {}, {T(4)}, {T(5), T(6)}, {T(7), T(8), T(9), T(10)}});
    zv::curarray_device_new(&r.a);
    const std::vector<T*> before = r.dev_arrays();
    // Fewer GPU threads than sub-arrays, so the grid-stride loop is exercised.
    zuvovev_tests::curarray_mark(&r.a, 2, 1);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(r.values(0), (std::vector<T>{T(1), T(2), T(3)})) << "no pull yet";
    EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_ok);
    for (int j = 0; j < r.a.num_arrays; ++j) {
        std::vector<T> expected;
        for (int k = 0; k < r.a.sizes[j]; ++k)
            expected.push_back(T(1000 * j + k));
        EXPECT_EQ(r.values(j), expected) << "sub-array " << j;
    }
    EXPECT_EQ(r.dev_arrays(), before);
    expect_mirror_matches(r);
}

TEST_F(Curarray, TheTestKernelWritesIndicesIntoEverySubArray) {
    ragged<int> r({{9, 9, 9}, {}, {9}, {9, 9}});
    zv::curarray_device_new(&r.a);
    zv::launch(zv::test_vorcurarray1_kf1, 1, 2, r.a.dev_copy);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(zv::curarray_pull(&r.a), zv::curarray_ok);
    EXPECT_EQ(r.all_values(), (std::vector<std::vector<int>>{{0, 1, 2}, {}, {0}, {0, 1}}));
    zv::launch(zv::test_vorcurarray1_kf1, 1, 1, static_cast<zv::curarray<int>*>(nullptr));
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "a null device object is a no-op";
}

TEST_F(Curarray, PullTakesTheDevicesSizesAndPointers) {
    ragged<int> r({{0, 1, 2, 3}, {10, 11}, {20, 21, 22}, {30}});
    zv::curarray_device_new(&r.a);
    const std::vector<int*> before = r.dev_arrays();
    zuvovev_tests::curarray_set_device_size(&r.a, 0, 2);
    zuvovev_tests::curarray_set_device_size(&r.a, 3, 0);
    zuvovev_tests::curarray_swap_on_device(&r.a, 1, 2);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_ok);
    EXPECT_EQ(r.all_values(), (std::vector<std::vector<int>>{{0, 1}, {20, 21, 22}, {10, 11}, {}}));
    EXPECT_EQ(r.a.dev_arrays[1], before[2]);
    EXPECT_EQ(r.a.dev_arrays[2], before[1]);
    EXPECT_EQ(r.a.host_arrays[3], nullptr);
    // The pulled state is a consistent mirror again: push copies, release finds everything.
    EXPECT_EQ(zv::curarray_push(&r.a), zv::curarray_ok);
    const auto m = read_mirror(r.a);
    ASSERT_TRUE(m.readable);
    EXPECT_EQ(m.sizes, (std::vector<int>{2, 3, 2, 0}));
    EXPECT_EQ(m.values[1], (std::vector<int>{20, 21, 22}));
}

TEST_F(Curarray, NullArrayOrNoMirrorDoesNothing) {
    EXPECT_EQ(zv::curarray_push<int>(nullptr), zv::curarray_null);
    EXPECT_EQ(zv::curarray_pull<int>(nullptr), zv::curarray_null);
    EXPECT_EQ(zv::curarray_device_delete<int>(nullptr), zv::curarray_null);
    zv::curarray_device_new<int>(nullptr);
    zv::curarray_clear<int>(nullptr);

    ragged<int> r({{1, 2}, {3}});
    r.a.device = 0; // as the self-test sets it before any mirror exists
    const int* storage = r.a.host_arrays[0];
    const std::string printed = zuvovev_tests::stdout_of([&] {
        EXPECT_EQ(zv::curarray_push(&r.a), zv::curarray_no_mirror);
        EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_no_mirror);
        EXPECT_EQ(zv::curarray_device_delete(&r.a), zv::curarray_no_mirror);
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(r.a.device, 0);
    EXPECT_EQ(r.a.host_arrays[0], storage);
    EXPECT_EQ(r.all_values(), (std::vector<std::vector<int>>{{1, 2}, {3}}));
}

TEST_F(Curarray, DeviceDeleteReturnsToTheHostOnlyStateWithContentsKept) {
    const std::size_t start = zh::live_allocations();
    ragged<float> r({{1.f, 2.f}, {}, {3.f}});
    zv::curarray_device_new(&r.a);
    zuvovev_tests::curarray_mark(&r.a, 1, 1); // device contents differ; delete must not pull
    EXPECT_EQ(zv::curarray_device_delete(&r.a), zv::curarray_ok);
    EXPECT_EQ(zh::live_allocations(), start);
    EXPECT_EQ(r.a.device, -1);
    EXPECT_EQ(r.a.dev_copy, nullptr);
    EXPECT_EQ(r.dev_arrays(), (std::vector<float*>(3, nullptr)));
    EXPECT_EQ(r.all_values(), (std::vector<std::vector<float>>{{1.f, 2.f}, {}, {3.f}}));
    // And a new mirror can be built from it.
    zv::curarray_device_new(&r.a);
    expect_mirror_matches(r);
}

TEST_F(Curarray, ClearReleasesEverything) {
    const std::size_t start = zh::live_allocations();
    zv::curarray<int> a;
    zv::curarray_resize(&a, 3);
    zv::curarray_resize_array(&a, 0, 4);
    zv::curarray_resize_array(&a, 2, 1);
    zv::curarray_device_new(&a);
    zv::curarray_clear(&a);
    expect_reset(a);
    EXPECT_EQ(zh::live_allocations(), start);
    zv::curarray_clear(&a); // again, on the reset array
    expect_reset(a);
}

TEST_F(Curarray, ClearWithoutAMirrorTouchesNoGpuAndLeavesNoError) {
    zh::set_device_count(2);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    zv::curarray<int> a;
    zv::curarray_resize(&a, 2);
    zv::curarray_resize_array(&a, 1, 3);
    ASSERT_EQ(a.device, -1);
    zv::curarray_clear(&a);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(current_device(), 1);
    expect_reset(a);
    // The error trap of whatever runs next has nothing to report.
    const std::string printed =
        zuvovev_tests::stdout_of([&] { EXPECT_EQ(zv::cuda_errortrap("later"), 0); });
    EXPECT_EQ(printed, "");
}

// Moving hands the whole array over and leaves the source as constructed, so that clearing both
// releases everything once; copies stay shallow and name the same storage.
TEST_F(Curarray, MoveLeavesTheSourceEmptyAndCopiesStayShallow) {
    for (bool assign : {false, true}) {
        SCOPED_TRACE(assign ? "move assignment" : "move construction");
        ragged<int> r({{1, 2}, {3}});
        zv::curarray_device_new(&r.a);
        const zv::curarray<int> copy = r.a;
        EXPECT_EQ(copy.host_arrays, r.a.host_arrays);
        EXPECT_EQ(copy.dev_copy, r.a.dev_copy);
        zv::curarray<int> target;
        if (assign) {
            target = std::move(r.a);
        } else {
            zv::curarray<int> moved(std::move(r.a));
            target = moved; // shallow: `moved` only passes the fields on
        }
        expect_reset(r.a);
        EXPECT_EQ(target.host_arrays, copy.host_arrays);
        EXPECT_EQ(target.dev_copy, copy.dev_copy);
        EXPECT_EQ(target.num_arrays, 2);
        zv::curarray_clear(&r.a); // the emptied source has nothing to release
        EXPECT_GT(zh::live_allocations(), allocations_);
        EXPECT_EQ(zv::curarray_pull(&target), zv::curarray_ok);
        zv::curarray_clear(&target);
        expect_reset(target);
        EXPECT_EQ(zh::live_allocations(), allocations_);
    }
}

// Clearing an array and then a copy of it (or the other way round) must not release anything
// twice: the second finds its mirror's device object gone, says so, and forgets the tables it
// shares. Clearing the same array twice does nothing the second time. ASan would catch a second
// release of the host tables.
TEST_F(Curarray, ClearingACopyOfAClearedArrayIsRefused) {
    const std::string refused = std::string("curarray_clear: mirror already released, nothing ") +
                                "freed :" + cudaGetErrorString(cudaErrorInvalidDevicePointer) +
                                "\n";
    for (bool copy_first : {false, true}) {
        SCOPED_TRACE(copy_first ? "copy cleared first" : "original cleared first");
        zv::curarray<int> a;
        zv::curarray_resize(&a, 3);
        zv::curarray_resize_array(&a, 0, 4);
        zv::curarray_resize_array(&a, 2, 1);
        zv::curarray_device_new(&a);
        zv::curarray<int> b = a;
        zv::curarray<int>& first = copy_first ? b : a;
        zv::curarray<int>& second = copy_first ? a : b;
        zv::curarray_clear(&first);
        EXPECT_EQ(zh::live_allocations(), allocations_);
        zv::curarray_clear(&first);
        const std::string printed = zuvovev_tests::stdout_of([&] { zv::curarray_clear(&second); });
        EXPECT_EQ(printed, refused);
        expect_reset(first);
        expect_reset(second);
        EXPECT_EQ(zh::live_allocations(), allocations_);
    }
    // The other operations that would release or rebuild through a stale copy forget it too.
    for (int op = 0; op < 3; ++op) {
        SCOPED_TRACE("operation " + std::to_string(op));
        zv::curarray<int> a;
        zv::curarray_resize(&a, 2);
        zv::curarray_resize_array(&a, 1, 3);
        zv::curarray_device_new(&a);
        zv::curarray<int> b = a;
        zv::curarray_clear(&a);
        if (op == 0) {
            EXPECT_EQ(zv::curarray_device_delete(&b), zv::curarray_stale_mirror);
            EXPECT_EQ(b.dev_copy, nullptr);
            EXPECT_EQ(b.device, -1);
            b = zv::curarray<int>(); // its tables went with a
        } else if (op == 1) {
            zv::curarray_device_new(&b);
            expect_reset(b);
        } else {
            zv::curarray_resize(&b, 4);
            EXPECT_EQ(b.num_arrays, 4);
            EXPECT_EQ(b.dev_copy, nullptr);
            zv::curarray_clear(&b);
        }
        EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevicePointer);
        EXPECT_EQ(zh::live_allocations(), allocations_);
    }
}

// The owner releases a mirrored array's host and device storage at scope exit, also after being
// moved from, and release() hands the array back without clearing it.
TEST_F(Curarray, OwnerClearsHostAndMirrorOnScopeExit) {
    {
        zv::curarray_owner<double> r(3);
        EXPECT_EQ(r->num_arrays, 3);
        zv::curarray_resize_array(r.get(), 0, 4);
        zv::curarray_resize_array(r.get(), 2, 1);
        zv::curarray_device_new(r.get());
        ASSERT_NE(r.device(), nullptr);
        EXPECT_EQ(r.device(), r->dev_copy);
        EXPECT_EQ(zh::live_allocations() - allocations_, 5u); // 2 sub-arrays, 2 tables, object
        zuvovev_tests::curarray_mark(r.get(), 1, 1);
        EXPECT_EQ(zv::curarray_pull(r.get()), zv::curarray_ok);
        EXPECT_EQ(r->host_arrays[0][3], 3.0);

        zv::curarray_owner<double> moved(std::move(r));
        expect_reset(*r.get());
        EXPECT_EQ(moved->num_arrays, 3);
        zv::curarray_owner<double> assigned(1);
        zv::curarray_resize_array(assigned.get(), 0, 2);
        zv::curarray_device_new(assigned.get());
        assigned = std::move(moved); // releases the one-sub-array mirror it had
        EXPECT_EQ(zh::live_allocations() - allocations_, 5u);
        EXPECT_EQ(assigned->num_arrays, 3);
    }
    EXPECT_EQ(zh::live_allocations(), allocations_);
    EXPECT_EQ(zh::live_bytes(), bytes_);

    zv::curarray<int> kept;
    {
        zv::curarray_owner<int> r(2);
        zv::curarray_resize_array(r.get(), 1, 3);
        zv::curarray_device_new(r.get());
        kept = r.release();
        expect_reset(*r.get());
    }
    EXPECT_EQ(kept.num_arrays, 2);
    EXPECT_EQ(zv::curarray_push(&kept), zv::curarray_ok) << "the mirror outlived the owner";
    zv::curarray_clear(&kept);
}

std::string self_test_output() {
    std::string s = "test_vorcurarray1:\n";
    for (int j = 0; j < 5; ++j)
        s += "array[" + std::to_string(j) + "], size 5\n";
    for (int j = 0; j < 5; ++j)
        s += "array[" + std::to_string(j) + "], size " + std::to_string(j) + "\n";
    return s;
}

TEST_F(Curarray, SelfTestPrintsBothGroupsOfSizesAndNoErrorLine) {
    const std::string printed = zuvovev_tests::stdout_of([&] { zv::test_vorcurarray1(); });
    EXPECT_EQ(printed, self_test_output());
}

TEST_F(Curarray, SelfTestOnAnotherGpuStaysThere) {
    zh::set_device_count(3);
    ASSERT_EQ(cudaSetDevice(2), cudaSuccess);
    const std::string printed = zuvovev_tests::stdout_of([&] { zv::test_vorcurarray1(); });
    EXPECT_EQ(printed, self_test_output());
    EXPECT_EQ(current_device(), 2);
}

// A mirror on GPU 2 used from GPU 0: its memory stays on GPU 2 through every operation, and
// each operation hands the caller back GPU 0.
TEST_F(Curarray, MirrorOnAnotherGpuLeavesTheCallersGpuAlone) {
    zh::set_device_count(3);
    ragged<int> r({{1, 2, 3}, {}, {4, 5}});
    ASSERT_EQ(cudaSetDevice(2), cudaSuccess);
    zv::curarray_device_new(&r.a);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    EXPECT_EQ(r.a.device, 2);
    expect_mirror_matches(r);

    r.set(1, {6});
    r.set(2, {4, 5, 7});
    EXPECT_EQ(zv::curarray_push(&r.a), zv::curarray_ok);
    EXPECT_EQ(current_device(), 0);
    expect_mirror_matches(r); // the new sub-arrays too were made on GPU 2

    // A kernel sees the mirror only from its own GPU.
    zuvovev_tests::curarray_mark(&r.a, 1, 1);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
    ASSERT_EQ(cudaSetDevice(2), cudaSuccess);
    zuvovev_tests::curarray_mark(&r.a, 1, 1);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);

    EXPECT_EQ(zv::curarray_pull(&r.a), zv::curarray_ok);
    EXPECT_EQ(current_device(), 0);
    EXPECT_EQ(r.all_values(),
              (std::vector<std::vector<int>>{{0, 1, 2}, {1000}, {2000, 2001, 2002}}));

    // Rebuilt from GPU 1, the old mirror is released on GPU 2 and the new one lives on GPU 1.
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    zv::curarray_device_new(&r.a);
    EXPECT_EQ(current_device(), 1);
    EXPECT_EQ(r.a.device, 1);
    expect_mirror_matches(r);
    EXPECT_EQ(zh::live_allocations() - allocations_, 3u + 3u);

    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    EXPECT_EQ(zv::curarray_device_delete(&r.a), zv::curarray_ok);
    EXPECT_EQ(current_device(), 0);
    EXPECT_EQ(zh::live_allocations(), allocations_);

    ASSERT_EQ(cudaSetDevice(2), cudaSuccess);
    zv::curarray_device_new(&r.a);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    zv::curarray_clear(&r.a);
    EXPECT_EQ(current_device(), 0);
    expect_reset(r.a);
}

} // namespace
