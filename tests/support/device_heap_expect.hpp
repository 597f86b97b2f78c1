// What the device-heap kernel of tests/device/cuarray_kernels.hpp must give: shared by the
// stand-in's cuarray tests and the tests that also run on a GPU.
#pragma once

#include <gtest/gtest.h>

#include "device/cuarray_kernels.hpp"

namespace zuvovev_tests {

inline void expect_device_heap_kernel_results() {
    device_heap_results r{};
    ASSERT_TRUE(run_device_heap_kernel(&r));
    EXPECT_EQ(r.copy_length, 5);
    EXPECT_EQ(r.copy_distinct, 1);
    EXPECT_EQ(r.copy_sum, 15);
    EXPECT_EQ(r.moved_length, 5);
    EXPECT_EQ(r.moved_from_null, 1);
    EXPECT_EQ(r.assigned_sum, 114);
    EXPECT_EQ(r.empty_copy, 1);
}

} // namespace zuvovev_tests
