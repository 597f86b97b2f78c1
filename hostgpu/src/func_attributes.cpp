// Kernel attributes: the dynamic shared memory limit the launch checks (kept with the launch, in
// blocks.cpp) and the hints CUDA code sets.
#include "api.hpp"

#include <map>

using namespace zuvovev::hostgpu::detail;

namespace zuvovev::hostgpu::detail {
std::size_t max_dynamic_shared(const void* kernel);
bool set_max_dynamic_shared(const void* kernel, std::size_t bytes);
} // namespace zuvovev::hostgpu::detail

namespace {

// Hints live apart from the launch limit: the setter stores a percentage per kernel address and
// cudaFuncGetAttributes reads it back, both under m.
struct carveouts {
    std::mutex m;
    std::map<const void*, int> by_kernel;
};

// Built on first use, so it exists even if another static initializer sets an attribute.
carveouts& all_carveouts() {
    static carveouts c;
    return c;
}

} // namespace

// An attribute that matches neither case falls out of the switch and ends as
// cudaErrorInvalidValue.
cudaError_t cudaFuncSetAttribute(const void* func, cudaFuncAttribute attr, int value) {
    if (const cudaError_t e = context_error()) return e;
    if (func == nullptr) return fail(cudaErrorInvalidDeviceFunction);
    switch (attr) {
    case cudaFuncAttributeMaxDynamicSharedMemorySize:
        // The sign test must come first: a negative value cast to size_t would turn into a huge
        // limit.
        if (value < 0 || !set_max_dynamic_shared(func, static_cast<std::size_t>(value)))
            return fail(cudaErrorInvalidValue);
        return cudaSuccess;
    case cudaFuncAttributePreferredSharedMemoryCarveout:
        if (value < -1 || value > 100) return fail(cudaErrorInvalidValue);
        // Inserting into the map can allocate and throw, hence the guarded wrapper. Setting a
        // kernel again overwrites its earlier hint.
        return guarded([&] {
            auto& c = all_carveouts();
            std::lock_guard<std::mutex> lock(c.m);
            c.by_kernel[func] = value;
            return cudaSuccess;
        });
    }
    return fail(cudaErrorInvalidValue);
}

cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attr, const void* func) {
    if (const cudaError_t e = context_error()) return e;
    if (attr == nullptr) return fail(cudaErrorInvalidValue);
    if (func == nullptr) return fail(cudaErrorInvalidDeviceFunction);
    cudaFuncAttributes a{};
    a.maxThreadsPerBlock = max_threads_per_block;
    a.ptxVersion = 75;
    a.binaryVersion = 75;
    a.maxDynamicSharedSizeBytes = static_cast<int>(max_dynamic_shared(func));
    // -1 stays in place for a kernel that has no stored hint, and is also a value the setter
    // accepts.
    a.preferredShmemCarveout = -1;
    {
        auto& c = all_carveouts();
        std::lock_guard<std::mutex> lock(c.m);
        const auto it = c.by_kernel.find(func);
        if (it != c.by_kernel.end()) a.preferredShmemCarveout = it->second;
    }
    *attr = a;
    return cudaSuccess;
}

// Checks its arguments and stores nothing, so a valid preference has no effect on what
// cudaFuncGetAttributes reports.
cudaError_t cudaFuncSetCacheConfig(const void* func, cudaFuncCache cacheConfig) {
    if (const cudaError_t e = context_error()) return e;
    if (func == nullptr) return fail(cudaErrorInvalidDeviceFunction);
    if (cacheConfig < cudaFuncCachePreferNone || cacheConfig > cudaFuncCachePreferEqual)
        return fail(cudaErrorInvalidValue);
    return cudaSuccess;
}
