// The device heap: what the library's allocations in device code draw on. Each simulated GPU's
// heap has the limit cudaDeviceSetLimit(cudaLimitMallocHeapSize, ...) sets (8 MiB by default, as
// on a GPU), so an allocation in a kernel fails there when a GPU's would. Blocks are host memory,
// recorded so that a reset returns what its GPU's kernels left allocated.
#include "api.hpp"
#include "faults.hpp"

#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

using namespace zuvovev::hostgpu::detail;

namespace {

struct heap {
    std::size_t limit = limits::heap_bytes;
    std::size_t used = 0;
};

struct block {
    std::size_t size;
    int device;
};

// One lock for every heap: allocation in device code is rare and slow on a GPU too.
struct heaps {
    std::mutex m;
    heap device[max_devices];
    std::unordered_map<void*, block> blocks;
    // Blocks a reset released while device code may still hold them: a later free of one is a
    // no-op rather than a double free.
    std::unordered_set<void*> reset_released;
};

heaps& all_heaps() {
    static heaps h;
    return h;
}

} // namespace

namespace zuvovev::hostgpu::detail {

void set_heap_limit(int device, std::size_t bytes) {
    auto& h = all_heaps();
    std::lock_guard<std::mutex> lock(h.m);
    h.device[device].limit = bytes;
}

std::size_t heap_limit(int device) {
    auto& h = all_heaps();
    std::lock_guard<std::mutex> lock(h.m);
    return h.device[device].limit;
}

void* device_heap_alloc(std::size_t bytes) noexcept {
    const int k = kernel_gpu();
    const int device = k >= 0 ? k : current_device;
    if (bytes == 0 || device < 0 || device >= max_devices) return nullptr;
    const interrupts_held held;
    auto& h = all_heaps();
    std::lock_guard<std::mutex> lock(h.m);
    heap& d = h.device[device];
    if (d.used > d.limit || bytes > d.limit - d.used) return nullptr;
    void* p = std::malloc(bytes);
    if (p == nullptr) return nullptr;
    h.reset_released.erase(p); // the address is live again
    try {
        h.blocks.emplace(p, block{bytes, device});
    } catch (...) {
        std::free(p);
        return nullptr;
    }
    d.used += bytes;
    if (checking_on.load(std::memory_order_relaxed)) fill_uninitialised(p, bytes);
    return p;
}

void device_heap_free(void* p) noexcept {
    if (p == nullptr) return;
    const interrupts_held held;
    auto& h = all_heaps();
    std::lock_guard<std::mutex> lock(h.m);
    const auto it = h.blocks.find(p);
    // Not a heap block: kernel code that called malloc itself got the C library's heap on this
    // backend, and a GPU frees such a block through the same device heap, so free it there.
    if (it == h.blocks.end()) {
        if (h.reset_released.erase(p) == 0) std::free(p);
        return;
    }
    h.device[it->second.device].used -= it->second.size;
    h.blocks.erase(it);
    std::free(p);
}

void reset_heap_limit(int device) {
    auto& h = all_heaps();
    std::lock_guard<std::mutex> lock(h.m);
    h.device[device].limit = limits::heap_bytes;
}

void reset_device_heap(int device) {
    if (device < 0 || device >= max_devices) return;
    auto& h = all_heaps();
    std::lock_guard<std::mutex> lock(h.m);
    for (auto it = h.blocks.begin(); it != h.blocks.end();) {
        if (it->second.device != device) {
            ++it;
            continue;
        }
        std::free(it->first);
        try {
            h.reset_released.insert(it->first);
        } catch (...) { // losing the record only risks a double free by device code later
        }
        it = h.blocks.erase(it);
    }
    h.device[device] = heap{};
}

} // namespace zuvovev::hostgpu::detail
