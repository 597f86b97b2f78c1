// Private state of the stand-in runtime, shared by its sources: the simulated GPUs with their
// memory registry and sticky faults, the per-thread runtime state, and the boundary guard that
// turns host faults into CUDA errors.
#pragma once

#include "limits.hpp"

#include "zuvovev/hostgpu.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

namespace zuvovev::hostgpu::detail {

// Most simulated GPUs one process can have: a device table never grows past what a real machine
// could hold, so a wild set_device_count cannot exhaust host memory.
constexpr int max_devices = 64;

// What an allocation is: device memory of one GPU (cudaMalloc), managed memory, pinned host
// memory, or a device symbol (a __device__ or __constant__ global named by a symbol call).
// registered: host memory of the program's own that cudaHostRegister made pinned (never freed
// here).
enum class memory_kind { device, managed, pinned, registered, symbol };

struct allocation {
    std::size_t size;
    int device;
    memory_kind kind = memory_kind::device;
};

// True when kernels of GPU `device` may use the allocation: their own GPU's device memory, a
// peer's once peer access is enabled, and managed memory, pinned memory and symbols from any GPU.
bool visible_from(const allocation& a, int device);

// One simulated GPU: its bytes in use and the fault that poisoned its context, if any.
struct device_state {
    std::size_t used = 0;
    // A fault a GPU context cannot recover from (an illegal address inside a kernel, a device-side
    // assert, a trap): every later call on this GPU fails with it until cudaDeviceReset.
    std::atomic<int> sticky{cudaSuccess};
    // Peers whose memory this GPU's kernels may use (bit i: GPU i), cudaDeviceEnablePeerAccess.
    std::atomic<unsigned long long> peers{0};
};

// Every live device allocation, keyed by base address, and the simulated GPUs. One lock:
// allocation is not a hot path, and lookups are O(log n) in the ordered map.
class registry {
  public:
    static registry& get();

    std::mutex m;
    std::map<std::uintptr_t, allocation> live;
    // Memory kernels may use that is no device allocation: pinned host memory and device
    // symbols. Not counted in live_allocations or live_bytes.
    std::map<std::uintptr_t, allocation> mapped;
    std::size_t bytes = 0;
    std::size_t limit = 0;
    int fail_after = -1;
    int devices = 1;
    // Fixed size, so device_state addresses stay valid and sticky faults can be read without
    // the lock.
    device_state device[max_devices];

    // Freed device blocks not yet given back to the host allocator, a ring from the oldest at
    // `quarantine_first`, and their bytes: a stale pointer keeps pointing at memory no new
    // allocation shares (see memory.cpp). Fixed size, so that freeing never allocates.
    struct freed_block {
        void* p;
        std::size_t size;
    };
    static constexpr std::size_t quarantine_slots = 4096;
    freed_block quarantine[quarantine_slots] = {};
    std::size_t quarantine_first = 0, quarantine_count = 0;
    std::size_t quarantined = 0;

    // The allocation (live, else mapped) that holds the whole range [p, p + n), if any. Caller
    // holds the lock.
    const allocation* find(const void* p, std::size_t n) const;
    // The allocation that p lies in or one past the end of (a GPU accepts such pointers as
    // kernel arguments). Caller holds the lock.
    const allocation* find_or_end(const void* p) const;

  private:
    registry();
    ~registry();
};

// The checking mode (zuvovev::hostgpu::set_checking); relaxed: it is a switch, not a fence.
extern std::atomic<bool> checking_on;

// Fills [p, p + n) with the checking mode's NaN pattern, aligned to p (the base of the memory it
// marks as uninitialised, which is 8-byte aligned). Only what lies inside the range is written.
void fill_uninitialised(void* p, std::size_t n) noexcept;

// Device memory blocks. take_block returns `size` bytes aligned as cudaMalloc's memory is, or
// null; in checking mode they hold the NaN pattern. release_block retires a block taken by
// take_block: it goes to the quarantine (poisoned under AddressSanitizer, refilled with the
// pattern in checking mode) and the oldest blocks go back to the host allocator. The caller of
// release_block holds the registry lock.
void* take_block(std::size_t size) noexcept;
void release_block(registry& r, void* p, std::size_t size) noexcept;
// Gives the quarantined blocks back to the host allocator (at exit, so that a leak checker sees
// only what was never freed).
void drain_quarantine(registry& r) noexcept;

// Environment variable `name` as a whole decimal number (saturating, so anything huge reads as
// huge and is clamped by the caller), or -1 when it is unset, empty or not a number.
long long env_number(const char* name);

// The calling host thread's runtime state, as in CUDA: last error and current GPU.
extern thread_local cudaError_t last_error;
extern thread_local int current_device;

// Records e as the calling thread's last error and returns it.
inline cudaError_t fail(cudaError_t e) {
    last_error = e;
    return e;
}

// The sticky fault of GPU `device` (cudaSuccess when none or when no such GPU).
cudaError_t sticky_fault(int device);
// Poisons GPU `device`'s context with fault e; the first fault wins, as on a GPU.
void poison(int device, cudaError_t e);
// Clears GPU `device`'s sticky fault (cudaDeviceReset).
void clear_sticky(int device);

// Async mode (async.cpp): what waits for kept work. wait_stream runs `stream`'s work up to
// submission number `upto` and what it waits for; wait_legacy_stream what a blocking call on the
// legacy default stream waits for; wait_device and wait_all everything of one or all GPUs;
// drop_device_work discards a reset GPU's work; reset_async restores the mode's default.
void wait_stream(cudaStream_t stream, unsigned long long upto = ~0ULL);
void wait_legacy_stream();
// wait_as_new: what work submitted to `stream` now would wait for (a copy done at once, as a
// GPU does one with pageable memory); waits_for_kept: whether there is any.
void wait_as_new(cudaStream_t stream);
bool waits_for_kept(cudaStream_t stream);
// What a blocking copy or set waits for: the legacy default stream's work of every GPU.
void wait_blocking();
void wait_device(int device);
void wait_all();
void drop_device_work(int device);
void reset_async();

// cudaMemcpy's and cudaMemset's checks, with `perform` also the copy or set (memory.cpp): an
// async operation is checked when it is made and done when its stream runs it.
cudaError_t checked_copy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind,
                         bool perform);
cudaError_t checked_set(void* devPtr, int value, std::size_t count, bool perform);

// GPU `device`'s cudaLimitStackSize: the stack a GPU thread gets (device_props.cpp).
std::size_t stack_limit(int device);

// What a call on the current GPU must return before doing anything: a sticky fault of its
// context (recorded as the last error), or cudaSuccess.
inline cudaError_t context_error() {
    const cudaError_t e = sticky_fault(current_device);
    return e == cudaSuccess ? e : fail(e);
}

// Runs a runtime call's body with host faults caught at the API boundary: allocation failure
// becomes cudaErrorMemoryAllocation and a failed thread start cudaErrorOperatingSystem, recorded
// as the last error, as a GPU runtime would report them. The body frees what it took before
// throwing (RAII), so nothing leaks.
template <typename F>
cudaError_t guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(cudaErrorMemoryAllocation);
    } catch (const std::system_error&) {
        return fail(cudaErrorOperatingSystem);
    }
}

// The calling CPU thread's block state, made now if it has none (blocks.cpp); false when the host
// has no memory for it.
bool reserve_block_state() noexcept;

} // namespace zuvovev::hostgpu::detail
