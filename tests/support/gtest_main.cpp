// The test programs' main. On the cuda backend a machine without a usable GPU cannot run the
// programs that launch kernels (built with ZUVOVEV_TEST_NEEDS_GPU): such a program says so and
// exits with the code that CTest's SKIP_RETURN_CODE reports as skipped. A GPU the programs carry
// no kernel image for is a failure, not a skip: every test would fail on it for that reason alone.
// The main names no library symbol: from this archive that would make the device link take the
// library's archive members beside the library objects the programs already hold.
#include "zuvovev/runtime.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr int skipped = 77;

#if ZUVOVEV_BACKEND_CUDA && defined(ZUVOVEV_TEST_NEEDS_GPU)
// True when one of the comma-separated SASS architectures (75 for 7.5) loads on compute
// capability major.minor: the same major version, a minor at or below the GPU's. An empty list
// (programs built for the GPU at hand) loads.
bool carries_image_for(const char* sass, int major, int minor) {
    if (*sass == '\0') return true;
    const char* p = sass;
    while (*p != '\0') {
        char* end = nullptr;
        const long a = std::strtol(p, &end, 10);
        if (end == p) break;
        if (a / 10 == major && a % 10 <= minor) return true;
        p = *end == ',' ? end + 1 : end;
    }
    return false;
}
#endif
} // namespace

int main(int argc, char** argv) {
#if ZUVOVEV_BACKEND_CUDA && defined(ZUVOVEV_TEST_NEEDS_GPU)
    int gpus = 0;
    const cudaError_t e = cudaGetDeviceCount(&gpus);
    if (e != cudaSuccess || gpus == 0) {
        std::printf("skipped: no GPU (%s)\n",
                    e != cudaSuccess ? cudaGetErrorString(e) : "no device found");
        return skipped;
    }
    int device = 0;
    cudaDeviceProp prop{};
    if (cudaGetDevice(&device) == cudaSuccess &&
        cudaGetDeviceProperties(&prop, device) == cudaSuccess &&
        !carries_image_for(ZUVOVEV_TEST_SASS, prop.major, prop.minor)) {
        std::printf("FAILED: these tests carry SASS for %s only, no kernel image for %s (compute "
                    "capability %d.%d); configure with -DZUVOVEV_TEST_CUDA_ARCHITECTURES=native\n",
                    ZUVOVEV_TEST_SASS, prop.name, prop.major, prop.minor);
        return 1;
    }
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
