// Runs a table of cases through a test kernel: copies the cases to the device, lets `launch`
// start the kernel on the device copies, waits, and copies the results back. True when every
// step succeeded; device memory is released on every path. run_evaluations does it with the one
// grid-stride kernel that applies an evaluation to every case. Included by the kernels' .cu
// files only.
#pragma once

#include "zuvovev/vorculib3.hpp"

namespace zuvovev_tests {

template <typename Case, typename Result, typename Launch>
bool run_cases(const Case* cases, int n, Result* out, Launch launch) {
    if (n <= 0) return true;
    const std::size_t in_bytes = sizeof(Case) * static_cast<std::size_t>(n);
    const std::size_t out_bytes = sizeof(Result) * static_cast<std::size_t>(n);
    Case* dcases = nullptr;
    Result* dout = nullptr;
    bool ok = cudaMalloc(&dcases, in_bytes) == cudaSuccess &&
              cudaMemcpy(dcases, cases, in_bytes, cudaMemcpyHostToDevice) == cudaSuccess &&
              cudaMalloc(&dout, out_bytes) == cudaSuccess;
    if (ok) {
        launch(static_cast<const Case*>(dcases), dout);
        ok = cudaDeviceSynchronize() == cudaSuccess && cudaGetLastError() == cudaSuccess &&
             cudaMemcpy(out, dout, out_bytes, cudaMemcpyDeviceToHost) == cudaSuccess;
    }
    cudaFree(dcases);
    cudaFree(dout);
    return ok;
}

// Case i through Eval::apply(case, extra, result), grid-stride over the cases; `extra` arrives
// by value, as a kernel parameter.
template <typename Eval, typename Case, typename Extra, typename Result>
__global__ void evaluate_cases_kf(const Case* cases, int n, Extra extra, Result* out) {
    const int stride = static_cast<int>(blockDim.x * gridDim.x);
    for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride)
        Eval::apply(cases[i], extra, out[i]);
}

// The cases through evaluate_cases_kf on blocks x threads (fewer threads than cases, so that
// the stride loop runs), the results copied into out.
template <typename Eval, typename Case, typename Extra, typename Result>
bool run_evaluations(const Case* cases, int n, const Extra& extra, Result* out, int blocks,
                     int threads) {
    return run_cases(cases, n, out, [&](const Case* d, Result* o) {
        zuvovev::launch(evaluate_cases_kf<Eval, Case, Extra, Result>, blocks, threads, d, n, extra,
                        o);
    });
}

} // namespace zuvovev_tests
