#include "device/vect3_kernels.hpp"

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
    vect3_case<S>* dcases = nullptr;
    vect3_results<S>* dout = nullptr;
    const std::size_t in_bytes = sizeof(vect3_case<S>) * n,
                      out_bytes = sizeof(vect3_results<S>) * n;
    bool ok = cudaMalloc(&dcases, in_bytes) == cudaSuccess &&
              cudaMemcpy(dcases, cases, in_bytes, cudaMemcpyHostToDevice) == cudaSuccess &&
              cudaMalloc(&dout, out_bytes) == cudaSuccess;
    if (ok) {
        zuvovev::launch(vect3_ops_kf<S>, 2, 8, dcases, n, dout);
        ok = cudaDeviceSynchronize() == cudaSuccess && cudaGetLastError() == cudaSuccess &&
             cudaMemcpy(out, dout, out_bytes, cudaMemcpyDeviceToHost) == cudaSuccess;
    }
    cudaFree(dcases);
    cudaFree(dout);
    return ok;
}

} // namespace

bool run_vect3_kernel(const vect3_case<double>* cases, int n, vect3_results<double>* out) {
    return run(cases, n, out);
}

bool run_vect3_kernel(const vect3_case<float>* cases, int n, vect3_results<float>* out) {
    return run(cases, n, out);
}

} // namespace zuvovev_tests
