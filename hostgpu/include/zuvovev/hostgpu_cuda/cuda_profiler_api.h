// cuda_profiler_api.h for host-backend builds: no profiler attaches to the CPU stand-in, so
// starting and stopping its collection succeed and do nothing.
#pragma once
#include "zuvovev/hostgpu_runtime.hpp"

inline cudaError_t cudaProfilerStart() { return cudaSuccess; }
inline cudaError_t cudaProfilerStop() { return cudaSuccess; }
