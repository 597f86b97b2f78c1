// The replaced global allocation functions of alloc_hooks.hpp. Every form takes its storage from
// malloc (or aligned_alloc) and gives it back with free, so memory from one form released by
// another stays consistent, also under AddressSanitizer, whose own operators these replace.
#include "support/alloc_hooks.hpp"

#include "zuvovev/hostgpu.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

namespace zuvovev_tests::host_alloc {
namespace {

std::atomic<int> left{-1}; // allocations still to succeed; -1: disarmed
std::atomic<unsigned> armed_forms{0};
std::atomic<std::thread::id> arming_thread{};
std::atomic<std::size_t> live{0};

bool refuse(form f) {
    if (left.load(std::memory_order_relaxed) < 0) return false;
    if ((armed_forms.load(std::memory_order_relaxed) & f) == 0) return false;
    if (arming_thread.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
    int n = left.load();
    while (n >= 0 && !left.compare_exchange_weak(n, n - 1)) {
    }
    return n == 0;
}

// Each block carries a header, of the block's alignment, whose last byte says whether the block
// is counted in `live`. Blocks made by kernel code are not: the device heap and the stand-in's
// per-CPU-thread caches (fiber stacks, block state kept for the next launch) outlive a test by
// design, on whichever CPU thread ran the kernel. LeakSanitizer still sees them at exit.
std::size_t header_for(std::size_t align) {
    return align < alignof(std::max_align_t) ? alignof(std::max_align_t) : align;
}

void* take(std::size_t n, std::size_t align) noexcept {
    const std::size_t header = header_for(align);
    if (n > SIZE_MAX - 2 * header) return nullptr;
    const std::size_t total = (header + n + header - 1) / header * header;
    void* raw = header <= alignof(std::max_align_t) ? std::malloc(total)
                                                    : std::aligned_alloc(header, total);
    if (raw == nullptr) return nullptr;
    auto* p = static_cast<unsigned char*>(raw) + header;
    const bool counted = !zuvovev::hostgpu::in_kernel();
    p[-1] = counted ? 1 : 0;
    if (counted) live.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void* take_or_throw(std::size_t n, std::size_t align, form f) {
    if (refuse(f)) throw std::bad_alloc();
    if (void* p = take(n, align)) return p;
    throw std::bad_alloc();
}

void* take_or_null(std::size_t n, std::size_t align, form f) noexcept {
    return refuse(f) ? nullptr : take(n, align);
}

void give(void* p, std::size_t align) noexcept {
    if (p == nullptr) return;
    auto* b = static_cast<unsigned char*>(p);
    if (b[-1] != 0) live.fetch_sub(1, std::memory_order_relaxed);
    std::free(b - header_for(align));
}

constexpr std::size_t plain = alignof(std::max_align_t);

} // namespace

void fail_after(int n, unsigned forms) {
    left.store(-1);
    if (n < 0) return;
    armed_forms.store(forms);
    arming_thread.store(std::this_thread::get_id());
    left.store(n);
}

void disarm() { left.store(-1); }

bool armed() { return left.load() >= 0; }

std::size_t outstanding() { return live.load(); }

} // namespace zuvovev_tests::host_alloc

using namespace zuvovev_tests::host_alloc;

void* operator new(std::size_t n) { return take_or_throw(n, plain, scalar); }
void* operator new[](std::size_t n) { return take_or_throw(n, plain, array); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return take_or_null(n, plain, scalar_nothrow);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return take_or_null(n, plain, array_nothrow);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return take_or_throw(n, static_cast<std::size_t>(a), scalar);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return take_or_throw(n, static_cast<std::size_t>(a), array);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return take_or_null(n, static_cast<std::size_t>(a), scalar_nothrow);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return take_or_null(n, static_cast<std::size_t>(a), array_nothrow);
}

void operator delete(void* p) noexcept { give(p, plain); }
void operator delete[](void* p) noexcept { give(p, plain); }
void operator delete(void* p, std::size_t) noexcept { give(p, plain); }
void operator delete[](void* p, std::size_t) noexcept { give(p, plain); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p, plain); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p, plain); }
void operator delete(void* p, std::align_val_t a) noexcept { give(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept {
    give(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
    give(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
    give(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    give(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    give(p, static_cast<std::size_t>(a));
}
