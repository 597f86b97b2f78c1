#include "device/fault_kernels.hpp"

#include "zuvovev/runtime.hpp"
#if !ZUVOVEV_BACKEND_CUDA
#include "zuvovev/hostgpu.hpp"
#endif

namespace zuvovev_tests {
namespace {

__global__ void illegal_store_kf(int* unused) {
    (void)unused;
    if (blockIdx.x == 0 && threadIdx.x == 0) {
#if ZUVOVEV_BACKEND_CUDA
        // 16: inside the first page, which no GPU context maps.
        *reinterpret_cast<volatile int*>(static_cast<unsigned long long>(16)) = 1;
#else
        zuvovev::hostgpu::detail::report_fault(cudaErrorIllegalAddress);
#endif
    }
}

} // namespace

cudaError_t launch_illegal_store(int blocks, int threads) {
    zuvovev::launch(illegal_store_kf, blocks, threads, static_cast<int*>(nullptr));
    return cudaDeviceSynchronize();
}

} // namespace zuvovev_tests
