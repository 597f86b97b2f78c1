// Runs a table of cases through a test kernel: copies the cases to the device, lets `launch`
// start the kernel on the device copies, waits, and copies the results back. True when every
// step succeeded; device memory is released on every path.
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

} // namespace zuvovev_tests
