// Copies beyond cudaMemcpy (on streams, two-dimensional, between peers, to and from symbols),
// pinned and managed memory, and what the runtime knows about a pointer.
#include "api.hpp"
#include "cpus.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

using namespace zuvovev::hostgpu::detail;

namespace {

// Checks copies, fills, allocations and queries against the registry, then works with plain
// memmove and memset, since host and device pointers share one address space. The registry's
// `live` map holds what cudaMalloc made, managed blocks included; `mapped` holds pinned,
// registered and symbol memory, and one mutex covers both. A copy's direction says which side is
// device memory, except that cudaMemcpyDefault has the pointer looked up. Stream variants check
// the stream first, then either keep the work for it or wait and do it at once. Freeing or
// unregistering host memory waits for kept work before the entry goes.
bool device_side(const void* p, bool by_kind, cudaMemcpyKind kind) {
    return kind == cudaMemcpyDefault ? zuvovev::hostgpu::device_of(p) >= 0 : by_kind;
}

// Takes the registry mutex itself, which is not recursive, so no caller may hold it. The answer
// describes the moment of the call: the lock is gone on return.
bool in_one_block(const void* p, std::size_t n) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    return r.find(p, n) != nullptr;
}

// The bytes a 2-D extent spans: pitch * (height - 1) + width; false when that overflows.
bool extent(std::size_t pitch, std::size_t width, std::size_t height, std::size_t& bytes) {
    // Dividing instead of multiplying keeps the test itself from overflowing, and the first half
    // avoids dividing by zero for a single row. Callers must have turned away height 0, where
    // height - 1 would wrap. With pitch 256, width 100 and height 3 the span is 256 * 2 + 100 =
    // 612 bytes: the last row counts without its padding.
    if (height - 1 > 0 && pitch > (SIZE_MAX - width) / (height - 1)) return false;
    bytes = pitch * (height - 1) + width;
    return true;
}

cudaError_t host_alloc(void** ptr, std::size_t size, unsigned flags) {
    if (ptr == nullptr) return fail(cudaErrorInvalidValue);
    *ptr = nullptr;
    // The output was cleared first, so any failure from here on leaves the caller with a null
    // pointer.
    if (const cudaError_t e = context_error()) return e;
    // Flags are validated but not kept: the allocation record has only size, device and kind.
    constexpr unsigned known =
        cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined;
    if ((flags & ~known) != 0) return fail(cudaErrorInvalidValue);
    // An empty request succeeds with a null pointer and no registry entry; cudaFreeHost accepts
    // that null in turn.
    if (size == 0) return cudaSuccess;
    return guarded([&] {
        void* p = take_block(size);
        if (p == nullptr) return fail(cudaErrorMemoryAllocation);
        auto& r = registry::get();
        std::lock_guard<std::mutex> lock(r.m);
        // Inserting into the map can throw. The block is not in the registry yet, so nothing else
        // would ever free it; it is freed here and the exception goes on to `guarded`.
        try {
            r.mapped.emplace(reinterpret_cast<std::uintptr_t>(p),
                             allocation{size, current_device, memory_kind::pinned});
        } catch (...) {
            std::free(p);
            throw;
        }
        *ptr = p;
        return cudaSuccess;
    });
}

// Records a symbol, so that kernels and copies accept pointers into it.
void register_symbol(void* symbol, std::size_t size) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    // emplace keeps an existing entry, so registering a symbol again changes nothing, and the size
    // given first stands. Device -1 marks memory that belongs to no single GPU.
    r.mapped.emplace(reinterpret_cast<std::uintptr_t>(symbol),
                     allocation{size, -1, memory_kind::symbol});
}

} // namespace

namespace zuvovev::hostgpu::detail {

// The simulated limit if one is set, else the host's physical memory, or 0 when sysconf cannot
// tell. It locks the registry itself, so it must be called before the caller takes that lock.
std::size_t device_capacity() {
    {
        auto& r = registry::get();
        std::lock_guard<std::mutex> lock(r.m);
        if (r.limit != 0) return r.limit;
    }
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page)
                                 : 0;
}

// Drops the pinned and registered entries of one device from `mapped`. Symbols stay, and so do the
// entries of other devices; `live` is not touched here.
void reset_host_memory(int device) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    for (auto it = r.mapped.begin(); it != r.mapped.end();) {
        const memory_kind k = it->second.kind;
        if ((k != memory_kind::pinned && k != memory_kind::registered) ||
            it->second.device != device) {
            ++it;
            continue;
        }
        // A reset GPU forgets registrations; the memory is the program's.
        if (k == memory_kind::pinned)
            release_block(r, reinterpret_cast<void*>(it->first), it->second.size);
        // erase returns the next entry, which is why only the skipping branch advances the
        // iterator. The address and size had to be read for release_block before this point.
        it = r.mapped.erase(it);
    }
}

// Serves both directions, with `to_symbol` choosing the way. The copy is done before the call
// returns; it is not kept for the stream.
cudaError_t symbol_copy(void* symbol, std::size_t size, std::size_t offset, void* data,
                        std::size_t count, cudaMemcpyKind kind, bool to_symbol,
                        cudaStream_t stream) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_stream(stream)) return e;
    const cudaMemcpyKind host_kind = to_symbol ? cudaMemcpyHostToDevice : cudaMemcpyDeviceToHost;
    // The host direction that contradicts `to_symbol` is refused; device-to-device and default fit
    // both ways.
    if (kind != host_kind && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault)
        return fail(cudaErrorInvalidMemcpyDirection);
    // Subtracting avoids a wrap in offset + count. With size 100, offset 90 and count 20, only 10
    // bytes remain, so the copy is refused.
    if (offset > size || count > size - offset) return fail(cudaErrorInvalidValue);
    if (count == 0) return cudaSuccess;
    if (data == nullptr) return fail(cudaErrorInvalidValue);
    return guarded([&] {
        // Only an explicit device-to-device copy requires `data` to be known to the registry. For
        // the other kinds it may be ordinary host memory.
        if (kind == cudaMemcpyDeviceToDevice && !in_one_block(data, count))
            return fail(cudaErrorInvalidValue);
        register_symbol(symbol, size);
        char* at = static_cast<char*>(symbol) + offset;
        if (to_symbol)
            std::memmove(at, data, count);
        else
            std::memmove(data, at, count);
        return cudaSuccess;
    });
}

// The symbol's own address serves as its device pointer. Registering it first is what lets later
// lookups of that pointer succeed.
cudaError_t symbol_address(void** devPtr, void* symbol, std::size_t size) {
    if (const cudaError_t e = context_error()) return e;
    if (devPtr == nullptr || symbol == nullptr) return fail(cudaErrorInvalidValue);
    return guarded([&] {
        register_symbol(symbol, size);
        *devPtr = symbol;
        return cudaSuccess;
    });
}

} // namespace zuvovev::hostgpu::detail

namespace {

// Host memory the runtime does not know: neither pinned nor managed (nor device memory).
bool pageable(const void* p) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    return r.find(p, 1) == nullptr;
}

} // namespace

// In async mode the copy is checked now and kept for its stream. With pageable host memory a GPU
// copies through a staging buffer before the call returns, so such a copy waits for what the
// stream's work waits for and is done at once, as there.
cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_stream(stream)) return e;
    if (!deferring()) return checked_copy(dst, src, count, kind, true);
    // The last argument tells a mere check from the real copy. Errors have to surface here,
    // because the result of the kept copy below is discarded.
    if (const cudaError_t e = checked_copy(dst, src, count, kind, false)) return e;
    if (count == 0) return cudaSuccess;
    // One unknown side is enough to rule out deferring: the caller may reuse or free such memory
    // as soon as the call returns.
    if (pageable(dst) || pageable(src)) {
        wait_as_new(stream);
        return checked_copy(dst, src, count, kind, true);
    }
    // Captured by value, as the arguments are gone by the time the stream runs this.
    defer_work(stream, [=] { checked_copy(dst, src, count, kind, true); });
    return cudaSuccess;
}

cudaError_t cudaMemsetAsync(void* devPtr, int value, std::size_t count, cudaStream_t stream) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_stream(stream)) return e;
    if (!deferring()) return checked_set(devPtr, value, count, true);
    // Checked now for the same reason as in cudaMemcpyAsync: the kept fill has no caller to report
    // to.
    if (const cudaError_t e = checked_set(devPtr, value, count, false)) return e;
    if (count != 0) defer_work(stream, [=] { checked_set(devPtr, value, count, true); });
    return cudaSuccess;
}

cudaError_t cudaMemcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                         std::size_t width, std::size_t height, cudaMemcpyKind kind) {
    if (const cudaError_t e = context_error()) return e;
    wait_blocking();
    // A range test, so it relies on host-to-host being the lowest kind and default the highest.
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault)
        return fail(cudaErrorInvalidMemcpyDirection);
    // An empty copy succeeds whatever its pitches and pointers are. Leaving here also keeps height
    // 0 away from `extent`.
    if (width == 0 || height == 0) return cudaSuccess;
    if (width > dpitch || width > spitch) return fail(cudaErrorInvalidPitchValue);
    if (dst == nullptr || src == nullptr) return fail(cudaErrorInvalidValue);
    std::size_t dbytes = 0, sbytes = 0;
    if (!extent(dpitch, width, height, dbytes) || !extent(spitch, width, height, sbytes))
        return fail(cudaErrorInvalidValue);
    const bool dst_device =
        device_side(dst, kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice, kind);
    const bool src_device =
        device_side(src, kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice, kind);
    // Only device sides are checked against the registry, and over their whole span: the padding
    // between rows must lie in the same block too.
    if (dst_device && !in_one_block(dst, dbytes)) return fail(cudaErrorInvalidValue);
    if (src_device && !in_one_block(src, sbytes)) return fail(cudaErrorInvalidValue);
    // Row by row, so padding is left alone: with pitch 256 and width 100, bytes 100 to 255 of each
    // destination row keep their contents.
    for (std::size_t row = 0; row < height; ++row)
        std::memmove(static_cast<char*>(dst) + row * dpitch,
                     static_cast<const char*>(src) + row * spitch, width);
    return cudaSuccess;
}

// Shape, direction and pointers are left to cudaMemcpy2D, so errors in them are reported only
// after the wait.
cudaError_t cudaMemcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                              std::size_t width, std::size_t height, cudaMemcpyKind kind,
                              cudaStream_t stream) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_stream(stream)) return e;
    wait_as_new(stream); // async mode: done at once, after what the stream's work waits for
    return cudaMemcpy2D(dst, dpitch, src, spitch, width, height, kind);
}

cudaError_t cudaMemset2D(void* devPtr, std::size_t pitch, int value, std::size_t width,
                         std::size_t height) {
    if (const cudaError_t e = context_error()) return e;
    wait_blocking();
    if (width == 0 || height == 0) return cudaSuccess;
    if (width > pitch) return fail(cudaErrorInvalidPitchValue);
    std::size_t bytes = 0;
    // The order matters: `extent` fills `bytes`, which the block lookup then uses.
    if (!extent(pitch, width, height, bytes) || !in_one_block(devPtr, bytes))
        return fail(cudaErrorInvalidValue);
    for (std::size_t row = 0; row < height; ++row)
        std::memset(static_cast<char*>(devPtr) + row * pitch, value, width);
    return cudaSuccess;
}

cudaError_t cudaMallocPitch(void** devPtr, std::size_t* pitch, std::size_t width,
                            std::size_t height) {
    if (devPtr == nullptr || pitch == nullptr) return fail(cudaErrorInvalidValue);
    *devPtr = nullptr;
    if (const cudaError_t e = context_error()) return e;
    constexpr std::size_t row_alignment = 256;
    // Keeps the rounding below from wrapping.
    if (width > SIZE_MAX - row_alignment) return fail(cudaErrorMemoryAllocation);
    // Rounds up to a multiple of 256: width 1000 gives 1255 / 256 = 4, so a pitch of 1024. A width
    // already on a multiple stays as it is.
    const std::size_t p = (width + row_alignment - 1) / row_alignment * row_alignment;
    // Guards the product handed to cudaMalloc; testing height first avoids a division by zero.
    if (height != 0 && p > SIZE_MAX / height) return fail(cudaErrorMemoryAllocation);
    const cudaError_t e = cudaMalloc(devPtr, p * height);
    // On failure the caller's pitch keeps its old value, whereas the pointer has been cleared.
    if (e == cudaSuccess) *pitch = p;
    return e;
}

cudaError_t cudaMemcpyPeer(void* dst, int dstDevice, const void* src, int srcDevice,
                           std::size_t count) {
    if (const cudaError_t e = context_error()) return e;
    const int n = zuvovev::hostgpu::device_count();
    if (dstDevice < 0 || dstDevice >= n || srcDevice < 0 || srcDevice >= n)
        return fail(cudaErrorInvalidDevice);
    // Device numbers are checked even for an empty copy, but the pointers are not.
    if (count == 0) return cudaSuccess;
    // Each side must be an allocation of the GPU it is said to be on.
    if (zuvovev::hostgpu::device_of(dst) != dstDevice ||
        zuvovev::hostgpu::device_of(src) != srcDevice || !in_one_block(dst, count) ||
        !in_one_block(src, count))
        return fail(cudaErrorInvalidValue);
    return cudaMemcpy(dst, src, count, cudaMemcpyDeviceToDevice);
}

cudaError_t cudaMemcpyPeerAsync(void* dst, int dstDevice, const void* src, int srcDevice,
                                std::size_t count, cudaStream_t stream) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_stream(stream)) return e;
    wait_as_new(stream); // async mode: done at once, after what the stream's work waits for
    return cudaMemcpyPeer(dst, dstDevice, src, srcDevice, count);
}

cudaError_t cudaMallocHost(void** ptr, std::size_t size) { return host_alloc(ptr, size, 0); }

cudaError_t cudaHostAlloc(void** pHost, std::size_t size, unsigned int flags) {
    return host_alloc(pHost, size, flags);
}

// Takes only the exact start of a pinned block. A pointer into its middle, or one to registered or
// symbol memory, is an invalid value; managed memory is not found either, as it lives in the other
// map.
cudaError_t cudaFreeHost(void* ptr) {
    if (const cudaError_t e = context_error()) return e;
    if (ptr == nullptr) return cudaSuccess;
    wait_all(); // as cudaFree: kept work may still use the memory
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    const auto it = r.mapped.find(reinterpret_cast<std::uintptr_t>(ptr));
    if (it == r.mapped.end() || it->second.kind != memory_kind::pinned)
        return fail(cudaErrorInvalidValue);
    // Must precede the erase, which would invalidate the iterator that supplies the size.
    release_block(r, ptr, it->second.size);
    r.mapped.erase(it);
    return cudaSuccess;
}

cudaError_t cudaHostGetDevicePointer(void** pDevice, void* pHost, unsigned int flags) {
    if (const cudaError_t e = context_error()) return e;
    if (pDevice == nullptr || flags != 0) return fail(cudaErrorInvalidValue);
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    const allocation* a = r.find(pHost, 1);
    // Host and GPU code use the same address, so the pointer is returned unchanged, but only for
    // pinned or registered memory.
    if (a == nullptr || (a->kind != memory_kind::pinned && a->kind != memory_kind::registered))
        return fail(cudaErrorInvalidValue);
    *pDevice = pHost;
    return cudaSuccess;
}

namespace {
// True when [p, p + n) shares a byte with an entry of `m`. Caller holds the registry lock.
bool overlaps(const std::map<std::uintptr_t, allocation>& m, std::uintptr_t p, std::size_t n) {
    auto it = m.lower_bound(p + n); // the first entry starting at or past the end
    if (it == m.begin()) return false;
    --it; // the last entry starting before the end
    // An entry at 1000 of size 100 ends at 1100, so a range from 1050 overlaps it and one from
    // 1100 does not. An entry of size 0 counts as one byte.
    return it->first + std::max<std::size_t>(it->second.size, 1) > p;
}
} // namespace

cudaError_t cudaHostRegister(void* ptr, std::size_t count, unsigned int flags) {
    if (const cudaError_t e = context_error()) return e;
    constexpr unsigned known = cudaHostRegisterPortable | cudaHostRegisterMapped |
                               cudaHostRegisterIoMemory | cudaHostRegisterReadOnly;
    if (ptr == nullptr || count == 0 || (flags & ~known) != 0) return fail(cudaErrorInvalidValue);
    const auto p = reinterpret_cast<std::uintptr_t>(ptr);
    // Ensures that p + count cannot wrap, which `overlaps` depends on.
    if (count > std::numeric_limits<std::uintptr_t>::max() - p) return fail(cudaErrorInvalidValue);
    return guarded([&] {
        auto& r = registry::get();
        std::lock_guard<std::mutex> lock(r.m);
        // Both maps are searched, so a range touching a pinned, device or managed block is refused
        // like one registered twice. Test and insertion share one lock, so two threads cannot both
        // register the same range.
        if (overlaps(r.mapped, p, count) || overlaps(r.live, p, count))
            return fail(cudaErrorHostMemoryAlreadyRegistered);
        // Only a record is made; the memory remains the caller's.
        r.mapped.emplace(p, allocation{count, current_device, memory_kind::registered});
        return cudaSuccess;
    });
}

cudaError_t cudaHostUnregister(void* ptr) {
    if (const cudaError_t e = context_error()) return e;
    if (ptr == nullptr) return fail(cudaErrorInvalidValue);
    wait_all(); // kept work may still use the memory
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    const auto it = r.mapped.find(reinterpret_cast<std::uintptr_t>(ptr));
    // Needs the same start address that was registered. Pinned blocks are refused here and have to
    // go through cudaFreeHost.
    if (it == r.mapped.end() || it->second.kind != memory_kind::registered)
        return fail(cudaErrorHostMemoryNotRegistered);
    r.mapped.erase(it);
    return cudaSuccess;
}

// Moves nothing: it checks the target, the stream and that the range is managed memory, then
// reports success.
cudaError_t cudaMemPrefetchAsync(const void* devPtr, std::size_t count, int dstDevice,
                                 cudaStream_t stream) {
    if (const cudaError_t e = context_error()) return e;
    if (dstDevice != cudaCpuDeviceId &&
        (dstDevice < 0 || dstDevice >= zuvovev::hostgpu::device_count()))
        return fail(cudaErrorInvalidValue);
    // The error code is taken from the last error, so this counts on admit_stream having recorded
    // one.
    if (!admit_stream(stream)) return cudaPeekAtLastError();
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    // A count of 0 is looked up as one byte, so the pointer must be managed memory even then.
    const allocation* a = r.find(devPtr, count > 0 ? count : 1);
    if (devPtr == nullptr || a == nullptr || a->kind != memory_kind::managed)
        return fail(cudaErrorInvalidValue);
    return cudaSuccess;
}

cudaError_t cudaMallocManaged(void** devPtr, std::size_t size, unsigned int flags) {
    if (devPtr == nullptr) return fail(cudaErrorInvalidValue);
    *devPtr = nullptr;
    if (const cudaError_t e = context_error()) return e;
    if (flags != cudaMemAttachGlobal && flags != cudaMemAttachHost)
        return fail(cudaErrorInvalidValue);
    const cudaError_t e = cudaMalloc(devPtr, size);
    // Success with a null pointer leaves no entry to relabel, and `at` below would throw.
    if (e != cudaSuccess || *devPtr == nullptr) return e;
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    // A managed block is a cudaMalloc block whose kind is changed afterwards, so it stays in
    // `live`.
    r.live.at(reinterpret_cast<std::uintptr_t>(*devPtr)).kind = memory_kind::managed;
    return cudaSuccess;
}

cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* ptr) {
    if (const cudaError_t e = context_error()) return e;
    if (attributes == nullptr) return fail(cudaErrorInvalidValue);
    void* const p = const_cast<void*>(ptr);
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    const allocation* a = r.find(ptr, 1);
    // An unknown pointer is not an error: the call succeeds and describes it as unregistered, with
    // device -2 and only a host pointer.
    if (a == nullptr) {
        *attributes = {cudaMemoryTypeUnregistered, -2, nullptr, p};
        return cudaSuccess;
    }
    // Pinned, registered and managed memory report one address as both device and host pointer;
    // device memory and symbols leave the host pointer null.
    switch (a->kind) {
    case memory_kind::device:
        *attributes = {cudaMemoryTypeDevice, a->device, p, nullptr};
        break;
    case memory_kind::managed:
        *attributes = {cudaMemoryTypeManaged, a->device, p, p};
        break;
    case memory_kind::pinned:
    case memory_kind::registered:
        *attributes = {cudaMemoryTypeHost, a->device, p, p};
        break;
    // The record holds device -1 for a symbol, so the calling thread's current device is reported
    // in its place.
    case memory_kind::symbol:
        *attributes = {cudaMemoryTypeDevice, current_device, p, nullptr};
        break;
    }
    return cudaSuccess;
}

cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total) {
    if (const cudaError_t e = context_error()) return e;
    if (free == nullptr || total == nullptr) return fail(cudaErrorInvalidValue);
    // Has to come before the lock below, since device_capacity takes the same mutex.
    const std::size_t capacity = device_capacity();
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    // Checked before the device number is used as an index.
    if (current_device >= r.devices) return fail(cudaErrorInvalidDevice);
    // Usage may reach or pass the capacity; free memory is then reported as 0, because the
    // unsigned difference would wrap.
    const std::size_t used = r.device[current_device].used;
    *total = capacity;
    *free = used < capacity ? capacity - used : 0;
    // Without a simulated limit the host's memory is the GPU's: no more is free than it can give.
    if (r.limit == 0) *free = std::min(*free, host_available());
    return cudaSuccess;
}
