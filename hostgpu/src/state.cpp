// The simulated GPUs, their memory registry and sticky faults, and the controls that shape them.
#include "api.hpp"

#include <cstdlib>
#include <cstring>

namespace zuvovev::hostgpu {
namespace detail {

// Holds the process-wide table of simulated GPUs and of the memory kernels may use, along with
// each host thread's last error and current GPU. Address lookups go through find_in and expect the
// caller to hold the registry's mutex, while sticky faults and peer masks are atomics read without
// it. The public functions at the end that touch the counts, limits or maps lock that mutex
// themselves, so they must not be called while it is held.
thread_local cudaError_t last_error = cudaSuccess;
thread_local int current_device = 0;

namespace {

// Only the exact text "1" turns checking on; "true" or "01" leaves it off.
bool checking_default() {
    const char* s = std::getenv("ZUVOVEV_HOST_CHECK");
    return s != nullptr && std::strcmp(s, "1") == 0;
}

// Little-endian bytes A5 A5 A5 7F A5 A5 F5 7F: see set_checking in hostgpu.hpp.
constexpr std::uint64_t nan_pattern = 0x7FF5A5A57FA5A5A5ULL;

} // namespace

std::atomic<bool> checking_on{checking_default()};

// Copies whole 8-byte patterns, then the start of one more: for n = 20, two full copies and 4
// bytes. memcpy keeps this valid at any alignment.
void fill_uninitialised(void* p, std::size_t n) noexcept {
    auto* b = static_cast<unsigned char*>(p);
    const std::size_t words = n / sizeof nan_pattern;
    for (std::size_t i = 0; i < words; ++i)
        std::memcpy(b + i * sizeof nan_pattern, &nan_pattern, sizeof nan_pattern);
    std::memcpy(b + words * sizeof nan_pattern, &nan_pattern, n % sizeof nan_pattern);
}

// The whole text must be digits: "12x", "+5" and " 5" all give -1.
long long env_number(const char* name) {
    const char* s = std::getenv(name);
    if (s == nullptr || *s < '0' || *s > '9') return -1;
    long long v = 0;
    // Below 2^40 one more digit gives at most about 1.1e13, far from overflow. Beyond that, digits
    // are still consumed, so trailing junk is noticed.
    for (; *s >= '0' && *s <= '9'; ++s)
        v = v < (1LL << 40) ? v * 10 + (*s - '0') : v; // saturates: anything huge is huge
    return *s == '\0' ? v : -1;
}

// Built on first use, which C++ makes thread-safe.
registry& registry::get() {
    static registry r;
    return r;
}

registry::registry() {
    const long long n = env_number("ZUVOVEV_HOST_DEVICES");
    // Clamped before the cast, so a huge number cannot narrow to a wrong int: 1000 gives 64, while
    // 0 or an unset variable gives 1.
    devices = n >= 1 ? static_cast<int>(n < max_devices ? n : max_devices) : 1;
}

registry::~registry() { drain_quarantine(*this); }

namespace {

// The entry of m whose block holds [p, p + n); with or_end, p may also be one past its end.
const allocation* find_in(const std::map<std::uintptr_t, allocation>& m, const void* p,
                          std::size_t n, bool or_end) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    // upper_bound gives the first block based beyond p, so the one before it is the only block
    // that can hold p.
    auto it = m.upper_bound(a);
    if (it == m.begin()) return nullptr;
    --it;
    const std::uintptr_t base = it->first;
    const std::size_t size = it->second.size;
    // base <= a here, so the subtraction cannot wrap. For a 16-byte block at 4096, address 4112
    // has offset 16: accepted here, refused below.
    if (or_end) return a - base <= size ? &it->second : nullptr;
    if (a - base >= size) return nullptr;      // p lies past the end
    // Subtracting instead of adding p + n avoids overflow for a huge n. At offset 12 of 16, n = 8
    // exceeds the 4 bytes left.
    if (n > size - (a - base)) return nullptr; // the range runs past the end
    return &it->second;
}

} // namespace

const allocation* registry::find(const void* p, std::size_t n) const {
    const allocation* a = find_in(live, p, n, false);
    return a != nullptr ? a : find_in(mapped, p, n, false);
}

const allocation* registry::find_or_end(const void* p) const {
    const allocation* a = find_in(live, p, 0, true);
    return a != nullptr ? a : find_in(mapped, p, 0, true);
}

bool visible_from(const allocation& a, int device) {
    if (a.kind != memory_kind::device || a.device == device) return true;
    if (device < 0 || device >= max_devices || a.device < 0 || a.device >= max_devices)
        return false;
    // The mask is one-way: bit 2 set for GPU 0 shows it GPU 2's memory, not the reverse. Its 64
    // bits just cover max_devices.
    return (registry::get().device[device].peers.load(std::memory_order_acquire) >> a.device) & 1;
}

cudaError_t sticky_fault(int device) {
    if (device < 0 || device >= max_devices) return cudaSuccess;
    return static_cast<cudaError_t>(
        registry::get().device[device].sticky.load(std::memory_order_acquire));
}

void poison(int device, cudaError_t e) {
    if (device < 0 || device >= max_devices || e == cudaSuccess) return;
    int expected = cudaSuccess;
    // Succeeds only while no fault is stored, so of two threads poisoning at once one wins.
    registry::get().device[device].sticky.compare_exchange_strong(expected, e,
                                                                  std::memory_order_acq_rel);
}

void clear_sticky(int device) {
    if (device < 0 || device >= max_devices) return;
    registry::get().device[device].sticky.store(cudaSuccess, std::memory_order_release);
}

// Leaves allocations, sticky faults and peer masks alone.
void reset_registry_controls() {
    checking_on.store(checking_default(), std::memory_order_relaxed);
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    r.devices = 1;
    r.limit = 0;
    r.fail_after = -1;
}

} // namespace detail

using detail::registry;

// Values below 1 are ignored. Threads already on a GPU beyond the new count keep it until
// admit_grid refuses their launch.
void set_device_count(int n) {
    if (n < 1) return;
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    r.devices = n < detail::max_devices ? n : detail::max_devices;
}

int device_count() {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    return r.devices;
}

void set_memory_limit(std::size_t bytes) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    r.limit = bytes;
}

void fail_allocation_after(int n) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    r.fail_after = n < 0 ? -1 : n;
}

std::size_t live_allocations() {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    return r.live.size();
}

std::size_t live_bytes() {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    return r.bytes;
}

void set_checking(bool on) { detail::checking_on.store(on, std::memory_order_relaxed); }

bool checking() { return detail::checking_on.load(std::memory_order_relaxed); }

// Asks for one byte, so a pointer one past the end gives -1. Pinned memory and symbols are found
// too.
int device_of(const void* p) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    const detail::allocation* a = r.find(p, 1);
    return a != nullptr ? a->device : -1;
}

} // namespace zuvovev::hostgpu
