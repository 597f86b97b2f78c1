// The test programs' main. On the cuda backend a machine without a usable GPU cannot run the
// programs that launch kernels (built with ZUVOVEV_TEST_NEEDS_GPU): such a program says so and
// exits with the code that CTest's SKIP_RETURN_CODE reports as skipped. A GPU this build has no
// kernel image for is a failure, not a skip: every test would fail on it for that reason alone.
#include "zuvovev/runtime.hpp"
#if ZUVOVEV_BACKEND_CUDA && defined(ZUVOVEV_TEST_NEEDS_GPU)
#include "zuvovev/vorcuarray_dops.hpp"
#endif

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
    cudaFuncAttributes attr{};
    void (*kernel)(float*, int, float) = zuvovev::dbuff_setall_kf<float>;
    const cudaError_t image = cudaFuncGetAttributes(&attr, reinterpret_cast<const void*>(kernel));
    if (image != cudaSuccess) {
        int device = 0;
        cudaDeviceProp prop{};
        cudaGetDevice(&device);
        cudaGetDeviceProperties(&prop, device);
        std::printf("FAILED: no kernel image for %s (compute capability %d.%d): %s; build the "
                    "tests with -DZUVOVEV_TEST_CUDA_ARCHITECTURES=native\n",
                    prop.name, prop.major, prop.minor, cudaGetErrorString(image));
        return 1;
    }
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
