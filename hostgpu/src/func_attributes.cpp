// Kernel attributes: the dynamic shared memory limit the launch's admission checks, and the hints
// CUDA code sets.
#include "api.hpp"

#include <map>

using namespace zuvovev::hostgpu::detail;

namespace {

// Keeps two settings per kernel, keyed by the kernel's address: how much dynamic shared memory a
// launch may ask for, and a shared memory carveout preference. Each map has its own mutex, so the
// two are never locked together. cudaFuncSetAttribute writes either map after its range checks,
// max_dynamic_shared answers from the first, and cudaFuncGetAttributes joins both with fixed
// figures. The carveout is only stored and reported back here.
std::mutex attributes_lock;
std::map<const void*, std::size_t>& shared_attributes() {
    static std::map<const void*, std::size_t> m;
    return m;
}

struct carveouts {
    std::mutex m;
    std::map<const void*, int> by_kernel;
};

carveouts& all_carveouts() {
    static carveouts c;
    return c;
}

} // namespace

namespace zuvovev::hostgpu::detail {

std::size_t max_dynamic_shared(const void* kernel) {
    std::lock_guard<std::mutex> lock(attributes_lock);
    const auto& m = shared_attributes();
    if (kernel == nullptr) {
        // A translated <<<>>> launch runs a call of the kernel, whose address it cannot know: it
        // may have what the largest raise of any kernel allows.
        std::size_t most = limits::shared_per_block;
        // The search starts from the default, so a kernel set below it cannot pull the answer
        // down.
        for (const auto& [k, bytes] : m)
            most = bytes > most ? bytes : most;
        return most;
    }
    const auto it = m.find(kernel);
    // A kernel that was never set gets the default; a stored value counts even when it is lower.
    return it == m.end() ? limits::shared_per_block : it->second;
}

// Refuses a size over the opt-in limit before touching the map, so each stored value stays within
// that limit.
bool set_max_dynamic_shared(const void* kernel, std::size_t bytes) {
    if (bytes > limits::optin_shared_per_block) return false;
    std::lock_guard<std::mutex> lock(attributes_lock);
    shared_attributes()[kernel] = bytes;
    return true;
}

} // namespace zuvovev::hostgpu::detail

cudaError_t cudaFuncSetAttribute(const void* func, cudaFuncAttribute attr, int value) {
    if (const cudaError_t e = context_error()) return e;
    if (func == nullptr) return fail(cudaErrorInvalidDeviceFunction);
    switch (attr) {
    case cudaFuncAttributeMaxDynamicSharedMemorySize:
        // The sign is tested before the cast, which would turn -1 into a huge size_t.
        if (value < 0 || !set_max_dynamic_shared(func, static_cast<std::size_t>(value)))
            return fail(cudaErrorInvalidValue);
        return cudaSuccess;
    case cudaFuncAttributePreferredSharedMemoryCarveout:
        // -1 is accepted because it is also what cudaFuncGetAttributes reports for a kernel
        // without a preference.
        if (value < -1 || value > 100) return fail(cudaErrorInvalidValue);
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
    // Filled locally and copied out at the end, so an early error leaves the caller's struct
    // untouched.
    cudaFuncAttributes a{};
    a.maxThreadsPerBlock = limits::threads_per_block;
    a.ptxVersion = 75;
    a.binaryVersion = 75;
    a.maxDynamicSharedSizeBytes = static_cast<int>(max_dynamic_shared(func));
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

cudaError_t cudaFuncSetCacheConfig(const void* func, cudaFuncCache cacheConfig) {
    if (const cudaError_t e = context_error()) return e;
    if (func == nullptr) return fail(cudaErrorInvalidDeviceFunction);
    // The value is only range-checked; no state changes, and later queries do not show it.
    if (cacheConfig < cudaFuncCachePreferNone || cacheConfig > cudaFuncCachePreferEqual)
        return fail(cudaErrorInvalidValue);
    return cudaSuccess;
}
