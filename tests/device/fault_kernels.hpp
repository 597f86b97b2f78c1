// Host entry point of a kernel that faults, for the tests of what a poisoned context gives.
#pragma once

#include "zuvovev/runtime.hpp"

namespace zuvovev_tests {

// Launches blocks x threads GPU threads of which thread 0 of block 0 stores to an unmapped
// address: on a GPU the context's sticky cudaErrorIllegalAddress; on the host backend, where a
// wild store would end the process, the stand-in reports the same fault. Returns what waiting for
// the kernel (cudaDeviceSynchronize) gives.
cudaError_t launch_illegal_store(int blocks, int threads);

} // namespace zuvovev_tests
