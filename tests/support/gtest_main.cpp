// The test programs' main. On the cuda backend a machine without a usable GPU cannot run the
// programs that launch kernels (built with ZUVOVEV_TEST_NEEDS_GPU): such a program says so and
// exits with the code that CTest's SKIP_RETURN_CODE reports as skipped.
#include "zuvovev/runtime.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace {
constexpr int skipped = 77;
}

int main(int argc, char** argv) {
#if ZUVOVEV_BACKEND_CUDA && defined(ZUVOVEV_TEST_NEEDS_GPU)
    int gpus = 0;
    const cudaError_t e = cudaGetDeviceCount(&gpus);
    if (e != cudaSuccess || gpus == 0) {
        std::printf("skipped: no GPU (%s)\n",
                    e != cudaSuccess ? cudaGetErrorString(e) : "no device found");
        return skipped;
    }
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
