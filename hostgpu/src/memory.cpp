// Device memory: ordinary host memory, every allocation recorded per simulated GPU so that frees,
// copies and kernel arguments are checked as a careful GPU would check them.
#include "state.hpp"

#include <cstdlib>
#include <cstring>

using namespace zuvovev::hostgpu::detail;

namespace {

constexpr std::size_t alignment = 256; // cudaMalloc's guarantee

bool device_range(const void* p, std::size_t n) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    return r.find(p, n) != nullptr;
}

} // namespace

cudaError_t cudaMalloc(void** devPtr, std::size_t size) {
    if (devPtr == nullptr) return fail(cudaErrorInvalidValue);
    *devPtr = nullptr;
    if (const cudaError_t e = context_error()) return e;
    return guarded([&] {
        auto& r = registry::get();
        std::lock_guard<std::mutex> lock(r.m);
        if (current_device >= r.devices) return fail(cudaErrorInvalidDevice);
        if (r.fail_after >= 0) {
            if (r.fail_after == 0) {
                r.fail_after = -1;
                return fail(cudaErrorMemoryAllocation);
            }
            --r.fail_after;
        }
        if (size == 0) return cudaSuccess;
        std::size_t& used = r.device[current_device].used;
        if (r.limit != 0 && (size > r.limit || used > r.limit - size))
            return fail(cudaErrorMemoryAllocation);
        if (size > SIZE_MAX - alignment) return fail(cudaErrorMemoryAllocation);
        const std::size_t padded = (size + alignment - 1) / alignment * alignment;
        void* p = std::aligned_alloc(alignment, padded);
        if (p == nullptr) return fail(cudaErrorMemoryAllocation);
        try {
            r.live.emplace(reinterpret_cast<std::uintptr_t>(p), allocation{size, current_device});
        } catch (...) {
            std::free(p);
            throw;
        }
        r.bytes += size;
        used += size;
        if (checking_on.load(std::memory_order_relaxed)) fill_uninitialised(p, size);
        *devPtr = p;
        return cudaSuccess;
    });
}

cudaError_t cudaFree(void* devPtr) {
    if (const cudaError_t e = context_error()) return e;
    if (devPtr == nullptr) return cudaSuccess;
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    const auto it = r.live.find(reinterpret_cast<std::uintptr_t>(devPtr));
    if (it == r.live.end()) return fail(cudaErrorInvalidDevicePointer);
    r.bytes -= it->second.size;
    r.device[it->second.device].used -= it->second.size;
    r.live.erase(it);
    std::free(devPtr);
    return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
    if (const cudaError_t e = context_error()) return e;
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault)
        return fail(cudaErrorInvalidMemcpyDirection);
    if (count == 0) return cudaSuccess;
    if (dst == nullptr || src == nullptr) return fail(cudaErrorInvalidValue);
    bool dst_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
    bool src_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
    if (kind == cudaMemcpyDefault) {
        dst_device = zuvovev::hostgpu::device_of(dst) >= 0;
        src_device = zuvovev::hostgpu::device_of(src) >= 0;
    }
    if (dst_device && !device_range(dst, count)) return fail(cudaErrorInvalidValue);
    if (src_device && !device_range(src, count)) return fail(cudaErrorInvalidValue);
    std::memmove(dst, src, count);
    return cudaSuccess;
}

cudaError_t cudaMemset(void* devPtr, int value, std::size_t count) {
    if (const cudaError_t e = context_error()) return e;
    if (count == 0) return cudaSuccess;
    if (!device_range(devPtr, count)) return fail(cudaErrorInvalidValue);
    std::memset(devPtr, value, count);
    return cudaSuccess;
}

cudaError_t cudaDeviceReset() {
    // A reset destroys the current GPU's context: its allocations go with it, and so does a
    // sticky fault, and the calling thread's record of it.
    auto& r = registry::get();
    {
        std::lock_guard<std::mutex> lock(r.m);
        for (auto it = r.live.begin(); it != r.live.end();) {
            if (it->second.device != current_device) {
                ++it;
                continue;
            }
            r.bytes -= it->second.size;
            r.device[current_device].used -= it->second.size;
            std::free(reinterpret_cast<void*>(it->first));
            it = r.live.erase(it);
        }
    }
    clear_sticky(current_device);
    last_error = cudaSuccess;
    return cudaSuccess;
}
