// Device memory: ordinary host memory, every allocation recorded per simulated GPU so that frees,
// copies and kernel arguments are checked as a careful GPU would check them.
#include "api.hpp"
#include "cpus.hpp"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ZUVOVEV_HOSTGPU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUVOVEV_HOSTGPU_ASAN 1
#endif
#endif
#if defined(ZUVOVEV_HOSTGPU_ASAN)
#include <sanitizer/asan_interface.h>
#endif

using namespace zuvovev::hostgpu::detail;

namespace {

constexpr std::size_t alignment = 256; // cudaMalloc's guarantee
// More than any host's user address space (x86-64 and AArch64 give 2^47 bytes at most): refused
// without asking the allocator, which under a sanitizer would end the process instead of failing.
constexpr std::size_t largest_block = std::size_t{1} << 47;

// Freed device memory kept from the host allocator, in bytes: long enough that a stale pointer
// used soon after its cudaFree (a use after free) meets retired memory, not a new allocation, and
// small enough not to matter beside the memory a test uses. Larger blocks go back at once.
constexpr std::size_t quarantine_limit = std::size_t{64} << 20;

// Retired memory is unaddressable under AddressSanitizer until it goes back to the allocator.
void hide(void* p, std::size_t n) {
#if defined(ZUVOVEV_HOSTGPU_ASAN)
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

void expose(void* p, std::size_t n) {
#if defined(ZUVOVEV_HOSTGPU_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

bool device_range(const void* p, std::size_t n) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    return r.find(p, n) != nullptr;
}

} // namespace

namespace zuvovev::hostgpu::detail {

// Exactly `size` bytes: no padding to round the block up to the alignment, so that under
// AddressSanitizer the first byte past the end is the allocator's redzone and an out-of-bounds
// access is reported there, as compute-sanitizer's memcheck reports it on a GPU.
void* take_block(std::size_t size) noexcept {
    if (size > largest_block) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size) != 0) return nullptr;
    if (checking_on.load(std::memory_order_relaxed)) fill_uninitialised(p, size);
    return p;
}

namespace {
void release_oldest(registry& r) noexcept {
    const registry::freed_block b = r.quarantine[r.quarantine_first];
    r.quarantine_first = (r.quarantine_first + 1) % registry::quarantine_slots;
    --r.quarantine_count;
    r.quarantined -= b.size;
    expose(b.p, b.size);
    std::free(b.p);
}
} // namespace

void release_block(registry& r, void* p, std::size_t size) noexcept {
    if (size > quarantine_limit) {
        std::free(p);
        return;
    }
    while (r.quarantine_count > 0 && (r.quarantine_count == registry::quarantine_slots ||
                                      r.quarantined > quarantine_limit - size))
        release_oldest(r);
#if !defined(ZUVOVEV_HOSTGPU_ASAN)
    // Where nothing reports a read of retired memory, it reads as uninitialised memory does.
    if (checking_on.load(std::memory_order_relaxed)) fill_uninitialised(p, size);
#endif
    hide(p, size);
    const std::size_t slot = (r.quarantine_first + r.quarantine_count) % registry::quarantine_slots;
    r.quarantine[slot] = {p, size};
    ++r.quarantine_count;
    r.quarantined += size;
}

void release_allocations(int device) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    for (auto it = r.live.begin(); it != r.live.end();) {
        if (it->second.device != device) {
            ++it;
            continue;
        }
        r.bytes -= it->second.size;
        r.device[device].used -= it->second.size;
        release_block(r, reinterpret_cast<void*>(it->first), it->second.size);
        it = r.live.erase(it);
    }
}

void drain_quarantine(registry& r) noexcept {
    while (r.quarantine_count > 0)
        release_oldest(r);
}

} // namespace zuvovev::hostgpu::detail

cudaError_t cudaMalloc(void** devPtr, std::size_t size) {
    if (devPtr == nullptr) return fail(cudaErrorInvalidValue);
    *devPtr = nullptr;
    if (const cudaError_t e = context_error()) return e;
    // Without a simulated limit the host's memory is the GPU's: a large allocation it cannot back
    // fails now, as on a GPU, instead of succeeding and ending the process when it is touched.
    // (Read before the registry's lock; small allocations skip the look-up.)
    constexpr std::size_t look_from = std::size_t{64} << 20;
    const std::size_t room = size >= look_from ? host_available() : ~std::size_t{0};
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
        if (r.limit == 0 && size > room) return fail(cudaErrorMemoryAllocation);
        void* p = take_block(size);
        if (p == nullptr) return fail(cudaErrorMemoryAllocation);
        try {
            r.live.emplace(reinterpret_cast<std::uintptr_t>(p), allocation{size, current_device});
        } catch (...) {
            std::free(p); // never published
            throw;
        }
        r.bytes += size;
        used += size;
        *devPtr = p;
        return cudaSuccess;
    });
}

cudaError_t cudaFree(void* devPtr) {
    if (const cudaError_t e = context_error()) return e;
    if (devPtr == nullptr) return cudaSuccess;
    wait_all(); // cudaFree waits for the device's work, which may still use the memory
    return guarded([&] {
        auto& r = registry::get();
        std::lock_guard<std::mutex> lock(r.m);
        const auto it = r.live.find(reinterpret_cast<std::uintptr_t>(devPtr));
        if (it == r.live.end()) return fail(cudaErrorInvalidDevicePointer);
        r.bytes -= it->second.size;
        r.device[it->second.device].used -= it->second.size;
        const std::size_t size = it->second.size;
        r.live.erase(it);
        release_block(r, devPtr, size);
        return cudaSuccess;
    });
}

namespace zuvovev::hostgpu::detail {

cudaError_t checked_copy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind,
                         bool perform) {
    if (const cudaError_t e = context_error()) return e;
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault)
        return fail(cudaErrorInvalidMemcpyDirection);
    if (count == 0) return cudaSuccess;
    if (dst == nullptr || src == nullptr) return fail(cudaErrorInvalidValue);
    return guarded([&] {
        bool dst_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
        bool src_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
        if (kind == cudaMemcpyDefault) {
            dst_device = zuvovev::hostgpu::device_of(dst) >= 0;
            src_device = zuvovev::hostgpu::device_of(src) >= 0;
        }
        if (dst_device && !device_range(dst, count)) return fail(cudaErrorInvalidValue);
        if (src_device && !device_range(src, count)) return fail(cudaErrorInvalidValue);
        if (perform) std::memmove(dst, src, count);
        return cudaSuccess;
    });
}

cudaError_t checked_set(void* devPtr, int value, std::size_t count, bool perform) {
    if (const cudaError_t e = context_error()) return e;
    if (count == 0) return cudaSuccess;
    return guarded([&] {
        if (!device_range(devPtr, count)) return fail(cudaErrorInvalidValue);
        if (perform) std::memset(devPtr, value, count);
        return cudaSuccess;
    });
}

} // namespace zuvovev::hostgpu::detail

// Blocking calls of the legacy default stream: in async mode the work they wait for runs first.
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
    if (const cudaError_t e = context_error()) return e;
    wait_blocking();
    return checked_copy(dst, src, count, kind, true);
}

cudaError_t cudaMemset(void* devPtr, int value, std::size_t count) {
    if (const cudaError_t e = context_error()) return e;
    wait_blocking();
    return checked_set(devPtr, value, count, true);
}
