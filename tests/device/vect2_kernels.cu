#include "device/vect2_kernels.hpp"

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
    if (n <= 0) return true;
    const std::size_t in_bytes = sizeof(Case) * static_cast<std::size_t>(n);
    const std::size_t out_bytes = sizeof(R) * static_cast<std::size_t>(n);
    Case* dcases = nullptr;
    R* dout = nullptr;
    bool ok = cudaMalloc(&dcases, in_bytes) == cudaSuccess &&
              cudaMalloc(&dout, out_bytes) == cudaSuccess &&
              cudaMemcpy(dcases, cases, in_bytes, cudaMemcpyHostToDevice) == cudaSuccess;
    if (ok) {
        zuvovev::launch(vect2_ops_kf<Case, M, R>, 3, 4, dcases, n, shift, dout);
        ok = cudaGetLastError() == cudaSuccess && cudaDeviceSynchronize() == cudaSuccess &&
             cudaMemcpy(out, dout, out_bytes, cudaMemcpyDeviceToHost) == cudaSuccess;
    }
    cudaFree(dout);
    cudaFree(dcases);
    return ok;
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
