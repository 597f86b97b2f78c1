#include "device/vect4_kernels.hpp"

#include "device/harness.hpp"

namespace zuvovev_tests {
namespace {

// The matrix argument travels by value, as a kernel parameter.
template <typename Case, typename M, typename R>
__global__ void vect4_ops_kf(const Case* cases, int n, M shift, R* out) {
    const int stride = static_cast<int>(blockDim.x * gridDim.x);
    for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride)
        evaluate_vect4(cases[i], shift, out[i]);
}

template <typename Case, typename M, typename R>
bool run(const Case* cases, int n, const M& shift, R* out) {
    return run_cases(cases, n, out, [n, &shift](const Case* d, R* o) {
        zuvovev::launch(vect4_ops_kf<Case, M, R>, 2, 8, d, n, shift, o);
    });
}

} // namespace

bool run_vect4_kernel(const vect4_case* cases, int n, const zuvovev::cumat4& shift,
                      vect4_results* out) {
    return run(cases, n, shift, out);
}

bool run_vect4_kernel(const vect4f_case* cases, int n, const zuvovev::cumat4f& shift,
                      vect4f_results* out) {
    return run(cases, n, shift, out);
}

} // namespace zuvovev_tests
