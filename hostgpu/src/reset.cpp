// The two resets, in one place: cudaDeviceReset destroys the current GPU's context (its memory,
// streams, events, pinned memory, device heap), hostgpu::reset frees nothing and returns every
// GPU's settings and the stand-in's controls to their defaults. Both end in reset_gpu_settings,
// so what makes up a GPU's settings is listed once. Calls go from here to the modules that own
// each part, never back.
#include "api.hpp"

namespace zuvovev::hostgpu::detail {
namespace {

// Limits, flags, peer access, the default streams' attributes and memory pool, the device heap's
// limit, and a sticky fault: what a GPU's context holds besides what it allocated.
void reset_gpu_settings(int device) {
    reset_device_settings(device);
    reset_stream_attributes(device);
    reset_heap_limit(device);
    clear_sticky(device);
}

} // namespace
} // namespace zuvovev::hostgpu::detail

using namespace zuvovev::hostgpu::detail;

cudaError_t cudaDeviceReset() {
    // A reset destroys the current GPU's context: its allocations go with it, and so does a
    // sticky fault, and the calling thread's record of it.
    const int device = current_device;
    release_allocations(device);
    reset_streams(device);
    reset_host_memory(device);
    reset_device_heap(device);
    reset_gpu_settings(device);
    last_error = cudaSuccess;
    return cudaSuccess;
}

namespace zuvovev::hostgpu {

void reset() {
    reset_async();
    reset_registry_controls();
    set_lockstep(true);
    set_timeout(-1);
    for (int d = 0; d < max_devices; ++d)
        reset_gpu_settings(d);
    current_device = 0;
    last_error = cudaSuccess;
}

} // namespace zuvovev::hostgpu
