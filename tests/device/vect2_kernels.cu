#include "device/vect2_kernels.hpp"

#include "device/harness.hpp"

namespace zuvovev_tests {
namespace {

// Cases and results live in device arrays; the matrix argument travels by value, as a kernel
// parameter.
template <typename Case, typename M, typename R>
__global__ void vect2_ops_kf(const Case* cases, int n, M shift, R* out) {
    const int stride = static_cast<int>(blockDim.x * gridDim.x);
    for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride)
        evaluate_vect2(cases[i], shift, out[i]);
}

template <typename Case, typename M, typename R>
bool run(const Case* cases, int n, const M& shift, R* out) {
    return run_cases(cases, n, out, [n, &shift](const Case* d, R* o) {
        zuvovev::launch(vect2_ops_kf<Case, M, R>, 3, 4, d, n, shift, o);
    });
}

} // namespace

bool run_vect2_kernel(const vect2_case<double>* cases, int n, const zuvovev::cumat2& shift,
                      vect2_results<double>* out) {
    return run(cases, n, shift, out);
}

bool run_vect2_kernel(const vect2_case<float>* cases, int n, const zuvovev::cumat2f& shift,
                      vect2_results<float>* out) {
    return run(cases, n, shift, out);
}

} // namespace zuvovev_tests
