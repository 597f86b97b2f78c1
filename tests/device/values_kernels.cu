#include "device/values_kernels.hpp"

#include "device/harness.hpp"

namespace zuvovev_tests {
namespace {

__global__ void values_kf(const values_case* cases, int n, values_results* out) {
    const int stride = static_cast<int>(blockDim.x * gridDim.x);
    for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride)
        evaluate_values(cases[i], out[i]);
}

} // namespace

bool run_values_kernel(const values_case* cases, int n, values_results* out) {
    return run_cases(cases, n, out, [n](const values_case* d, values_results* o) {
        zuvovev::launch(values_kf, 2, 8, d, n, o);
    });
}

} // namespace zuvovev_tests
