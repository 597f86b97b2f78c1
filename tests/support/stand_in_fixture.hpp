// A fixture for tests of the stand-in's runtime calls: each test starts on the default simulated
// machine and ends with every simulated GPU reset, so no stream, event, heap block or setting
// outlives it.
#pragma once

#include "zuvovev/hostgpu.hpp"

#include <gtest/gtest.h>

class StandInTest : public testing::Test {
  protected:
    void SetUp() override { zuvovev::hostgpu::reset(); }
    void TearDown() override {
        for (int d = zuvovev::hostgpu::device_count() - 1; d >= 0; --d) {
            cudaSetDevice(d);
            cudaDeviceReset();
        }
        zuvovev::hostgpu::reset();
        EXPECT_EQ(zuvovev::hostgpu::live_allocations(), 0u);
    }
};
