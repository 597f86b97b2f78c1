#include "device/vect3_kernels.hpp"

#include "device/harness.hpp"

namespace zuvovev_tests {
namespace {

template <typename S>
__global__ void vect3_ops_kf(const vect3_case<S>* cases, int n, vect3_results<S>* out) {
    const int stride = static_cast<int>(blockDim.x * gridDim.x);
    for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride)
        evaluate_vect3(cases[i], out[i]);
}

template <typename S>
bool run(const vect3_case<S>* cases, int n, vect3_results<S>* out) {
    return run_cases(cases, n, out, [n](const vect3_case<S>* d, vect3_results<S>* o) {
        zuvovev::launch(vect3_ops_kf<S>, 2, 8, d, n, o);
    });
}

} // namespace

bool run_vect3_kernel(const vect3_case<double>* cases, int n, vect3_results<double>* out) {
    return run(cases, n, out);
}

bool run_vect3_kernel(const vect3_case<float>* cases, int n, vect3_results<float>* out) {
    return run(cases, n, out);
}

} // namespace zuvovev_tests
