// Private to the runtime-API sources (streams, events, host and managed memory, properties,
// limits, the device heap): what they share beyond state.hpp.
#pragma once

#include "state.hpp"

namespace zuvovev::hostgpu::detail {

// The GPU whose kernel the calling CPU thread runs, or -1 outside kernels (pool.cpp).
int kernel_gpu();

// cudaSuccess for a stream handle calls may take (null, the legacy and per-thread default
// streams, a live created stream); else records and returns cudaErrorInvalidResourceHandle.
cudaError_t check_stream(cudaStream_t stream);

// What a reset takes of GPU `device` (reset.cpp calls them; none calls back): its allocations,
// its streams and events, its pinned and registered memory, its device heap; then its settings.
void release_allocations(int device);
void reset_streams(int device);
// cudaSuccess for a simulated GPU's number, else records cudaErrorInvalidDevice.
cudaError_t check_device(int device);
// The default streams' attributes and the memory pool of GPU `device` back to their defaults
// (cudaDeviceReset, hostgpu::reset).
void reset_stream_attributes(int device);
void reset_host_memory(int device);
void reset_device_settings(int device);
void reset_device_heap(int device);
// The default heap limit for GPU `device`; its blocks stay (hostgpu::reset frees nothing).
void reset_heap_limit(int device);
// The controls of the registry (GPU count, memory limit, injected failures) and the checking
// mode back to their defaults.
void reset_registry_controls();

// The device heap's limit of GPU `device` (cudaLimitMallocHeapSize).
void set_heap_limit(int device, std::size_t bytes);
std::size_t heap_limit(int device);

// The GPU a stream belongs to (a default stream: the current one), and whether it was created
// non-blocking (it then does not synchronise with the legacy default stream).
struct stream_facts {
    int device;
    bool non_blocking;
};
stream_facts facts_of(cudaStream_t stream);

// The capacity cudaMemGetInfo and cudaGetDeviceProperties report: the memory limit, or the
// host's physical memory when there is none.
std::size_t device_capacity();

} // namespace zuvovev::hostgpu::detail
