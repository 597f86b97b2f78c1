// The stand-in runtime's API driven with random pointers (null, allocation bases, interior and
// past-the-end addresses, freed allocations, host memory, wild addresses), sizes, copy kinds,
// GPUs and launch shapes, and buffer operations on ranges inside an allocation or overrunning it,
// against a model of which calls must succeed, which error each failure records, what each
// buffer operation prints, what every byte of device and host memory holds (fresh memory in
// checking mode included), and what is allocated where.
#include "zuvovev/hostgpu.hpp"
#include "zuvovev/vorcuarray_dops.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/reliability_kernels.hpp"

namespace zh = zuvovev::hostgpu;

// A request the stand-in refuses before allocating is one thing; a request so large that the
// sanitizer's allocator itself would stop the process is another. Let the allocator say no, as
// an ordinary one does, so that the stand-in's own refusal is what is tested.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_runtime: %s\n", what);
        std::abort();
    }
}

struct allocation {
    std::uintptr_t base;
    std::size_t size;
    int device;
    std::vector<unsigned char> bytes, known;
};

constexpr std::size_t host_size = 2048;
unsigned char host[host_size];

struct model {
    std::vector<allocation> live;
    std::vector<std::uintptr_t> freed;
    unsigned char host_bytes[host_size];
    int gpus = 1, current = 0, fail_after = -1;
    std::size_t limit = 0;
    cudaError_t last = cudaSuccess;

    cudaError_t fail(cudaError_t e) {
        last = e;
        return e;
    }
    // The allocation holding [p, p + n), n >= 1.
    allocation* find(std::uintptr_t p, std::size_t n) {
        for (allocation& a : live)
            if (p >= a.base && p - a.base < a.size && n <= a.size - (p - a.base)) return &a;
        return nullptr;
    }
    // The allocation p lies in, else the one it lies one past the end of.
    allocation* find_or_end(std::uintptr_t p) {
        if (allocation* a = find(p, 1)) return a;
        for (allocation& a : live)
            if (p >= a.base && p - a.base <= a.size) return &a;
        return nullptr;
    }
    bool in_host(std::uintptr_t p, std::size_t n) const {
        const auto h = reinterpret_cast<std::uintptr_t>(host);
        return p >= h && p - h <= host_size && n <= host_size - (p - h);
    }
    std::size_t used(int device) const {
        std::size_t total = 0;
        for (const allocation& a : live)
            total += a.device == device ? a.size : 0;
        return total;
    }
    // The model's bytes behind a host or device address range.
    unsigned char* bytes(std::uintptr_t p, unsigned char** known) {
        if (allocation* a = find(p, 1)) {
            *known = &a->known[p - a->base];
            return &a->bytes[p - a->base];
        }
        *known = nullptr;
        return &host_bytes[p - reinterpret_cast<std::uintptr_t>(host)];
    }
};

// What fresh device memory holds in the stand-in's checking mode, from the allocation's base.
const unsigned char fresh_pattern[8] = {0xA5, 0xA5, 0xA5, 0x7F, 0xA5, 0xA5, 0xF5, 0x7F};

char printed[4096];
FILE* capture = nullptr;

std::string message(const char* op, cudaError_t e) {
    return std::string("vorcu::") + op + " error: " + cudaGetErrorString(e) + "\n";
}

// Runs f with stdout captured; what it printed.
template <typename F>
std::string printed_by(F&& f) {
    std::fseek(capture, 0, SEEK_SET);
    f();
    return std::string(printed, static_cast<std::size_t>(std::ftell(capture)));
}

std::uintptr_t pick_pointer(FuzzedDataProvider& in, model& m) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 7);
    auto any_live = [&]() -> allocation* {
        if (m.live.empty()) return nullptr;
        return &m.live[in.ConsumeIntegralInRange<std::size_t>(0, m.live.size() - 1)];
    };
    switch (kind) {
    case 0:
        return 0;
    case 1:
        if (allocation* a = any_live()) return a->base;
        return 0;
    case 2:
        if (allocation* a = any_live())
            return a->base + in.ConsumeIntegralInRange<std::size_t>(0, a->size - 1);
        return 0;
    case 3:
        if (allocation* a = any_live()) return a->base + a->size; // past the end
        return 0;
    case 4:
        if (!m.freed.empty())
            return m.freed[in.ConsumeIntegralInRange<std::size_t>(0, m.freed.size() - 1)];
        return 0;
    case 5:
    case 6:
        return reinterpret_cast<std::uintptr_t>(host) +
               in.ConsumeIntegralInRange<std::size_t>(0, host_size);
    default:
        return in.ConsumeIntegralInRange<std::uintptr_t>(1, 1 << 16); // never mapped
    }
}

std::size_t pick_size(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return 0;
    case 1:
        return SIZE_MAX - in.ConsumeIntegralInRange<std::size_t>(0, 300);
    case 2:
        return 256 * in.ConsumeIntegralInRange<std::size_t>(1, 8);
    default:
        return in.ConsumeIntegralInRange<std::size_t>(1, 700);
    }
}

void check_contents(model& m) {
    for (allocation& a : m.live) {
        std::vector<unsigned char> got(a.size);
        check(cudaMemcpy(got.data(), reinterpret_cast<void*>(a.base), a.size,
                         cudaMemcpyDeviceToHost) == cudaSuccess,
              "a live allocation cannot be read whole");
        for (std::size_t i = 0; i < a.size; ++i)
            if (a.known[i]) check(got[i] == a.bytes[i], "device bytes differ");
    }
    check(std::memcmp(host, m.host_bytes, host_size) == 0, "host bytes differ");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zh::set_thread_count(1);
    // Every reset restores the checking mode of the environment: on, so fresh memory is known.
    setenv("ZUVOVEV_HOST_CHECK", "1", 1);
    capture = fmemopen(printed, sizeof printed, "w");
    setvbuf(capture, nullptr, _IONBF, 0);
    stdout = capture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    zh::reset();
    const std::size_t base_allocations = zh::live_allocations(), base_bytes = zh::live_bytes();
    model m;
    for (std::size_t i = 0; i < host_size; ++i)
        host[i] = m.host_bytes[i] = static_cast<unsigned char>(i * 7);

    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int>(0, 14)) {
        case 0: { // cudaMalloc
            const std::size_t n = pick_size(in);
            const bool null_out = in.ConsumeIntegralInRange<int>(0, 15) == 0;
            void* p = reinterpret_cast<void*>(0x1);
            const cudaError_t e = cudaMalloc(null_out ? nullptr : &p, n);
            cudaError_t want = cudaSuccess;
            if (null_out) {
                want = m.fail(cudaErrorInvalidValue);
            } else if (m.current >= m.gpus) {
                want = m.fail(cudaErrorInvalidDevice);
            } else if (m.fail_after == 0) {
                m.fail_after = -1;
                want = m.fail(cudaErrorMemoryAllocation);
            } else {
                if (m.fail_after > 0) --m.fail_after;
                const std::size_t used = m.used(m.current);
                // Beyond 2^40 bytes no host gives the memory either.
                if (n != 0 && ((m.limit != 0 && (n > m.limit || used > m.limit - n)) ||
                               n > (std::size_t{1} << 40)))
                    want = m.fail(cudaErrorMemoryAllocation);
            }
            check(e == want, "cudaMalloc result differs");
            if (null_out) break;
            if (e != cudaSuccess || n == 0) {
                check(p == nullptr, "a failed or empty allocation gave a pointer");
                break;
            }
            const auto b = reinterpret_cast<std::uintptr_t>(p);
            check(b % 256 == 0, "allocation not 256-byte aligned");
            check(m.find(b, 1) == nullptr && m.find(b + n - 1, 1) == nullptr,
                  "allocation overlaps a live one");
            for (const allocation& a : m.live)
                check(b + n <= a.base || a.base + a.size <= b, "allocation overlaps a live one");
            // Checking mode (see LLVMFuzzerInitialize): fresh memory holds the NaN pattern.
            allocation fresh{b, n, m.current, std::vector<unsigned char>(n, 0),
                             std::vector<unsigned char>(n, 1)};
            for (std::size_t i = 0; i < n; ++i)
                fresh.bytes[i] = fresh_pattern[i % 8];
            m.live.push_back(std::move(fresh));
            break;
        }
        case 1: { // cudaFree
            const std::uintptr_t p = pick_pointer(in, m);
            const cudaError_t e = cudaFree(reinterpret_cast<void*>(p));
            cudaError_t want = cudaSuccess;
            std::size_t i = 0;
            while (i < m.live.size() && m.live[i].base != p)
                ++i;
            if (i < m.live.size()) {
                m.live.erase(m.live.begin() + static_cast<std::ptrdiff_t>(i));
                m.freed.push_back(p);
            } else if (p != 0) {
                want = m.fail(cudaErrorInvalidDevicePointer); // interior, freed, host or wild
            }
            check(e == want, "cudaFree result differs");
            break;
        }
        case 2:   // cudaMemcpy
        case 3: { // cudaMemcpy, more often
            const std::uintptr_t dst = pick_pointer(in, m), src = pick_pointer(in, m);
            const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 600);
            // 5 to 7 name no direction; values beyond the enumeration's range cannot be formed.
            const int kind = in.ConsumeIntegralInRange<int>(0, 7);
            bool dst_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
            bool src_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
            if (kind == cudaMemcpyDefault) {
                dst_device = m.find(dst, 1) != nullptr;
                src_device = m.find(src, 1) != nullptr;
            }
            cudaError_t want = cudaSuccess;
            if (kind > cudaMemcpyDefault)
                want = cudaErrorInvalidMemcpyDirection;
            else if (count == 0)
                want = cudaSuccess;
            else if (dst == 0 || src == 0)
                want = cudaErrorInvalidValue;
            else if ((dst_device && !m.find(dst, count)) || (src_device && !m.find(src, count)))
                want = cudaErrorInvalidValue;
            const bool moves = want == cudaSuccess && count > 0;
            // Host memory the runtime cannot check: only ranges inside the host buffer are
            // handed over as host memory.
            if (moves && ((!dst_device && !m.in_host(dst, count)) ||
                          (!src_device && !m.in_host(src, count))))
                break;
            if (want != cudaSuccess) m.fail(want);
            const cudaError_t e =
                cudaMemcpy(reinterpret_cast<void*>(dst), reinterpret_cast<const void*>(src), count,
                           static_cast<cudaMemcpyKind>(kind));
            check(e == want, "cudaMemcpy result differs");
            if (!moves) break;
            unsigned char *dk = nullptr, *sk = nullptr;
            unsigned char* d = m.bytes(dst, &dk);
            unsigned char* s = m.bytes(src, &sk);
            if (dk == nullptr && sk != nullptr) {
                // Device bytes the model does not know land in the host buffer as they are.
                const auto* arrived = reinterpret_cast<const unsigned char*>(dst);
                for (std::size_t i = 0; i < count; ++i)
                    d[i] = sk[i] ? s[i] : arrived[i];
                break;
            }
            std::memmove(d, s, count);
            if (dk != nullptr) {
                if (sk != nullptr)
                    std::memmove(dk, sk, count);
                else
                    std::memset(dk, 1, count);
            }
            break;
        }
        case 4: { // cudaMemset
            const std::uintptr_t p = pick_pointer(in, m);
            const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 600);
            const int value = in.ConsumeIntegral<int>();
            cudaError_t want = cudaSuccess;
            if (count != 0 && m.find(p, count) == nullptr) want = m.fail(cudaErrorInvalidValue);
            check(cudaMemset(reinterpret_cast<void*>(p), value, count) == want,
                  "cudaMemset result differs");
            if (want == cudaSuccess && count != 0) {
                unsigned char* k = nullptr;
                unsigned char* b = m.bytes(p, &k);
                std::memset(b, static_cast<unsigned char>(value), count);
                std::memset(k, 1, count);
            }
            break;
        }
        case 5: { // a launch with a pointer argument
            const std::uintptr_t p = pick_pointer(in, m);
            const int shapes[] = {-1, 0, 1, 2, 3, 1024, 1025};
            const int blocks = shapes[in.ConsumeIntegralInRange<int>(0, 4)];
            const int threads = shapes[in.ConsumeIntegralInRange<int>(0, 6)];
            const auto value = in.ConsumeIntegral<unsigned char>();
            cudaError_t want = cudaSuccess;
            // A GPU accepts a pointer one past the end of an allocation as an argument; the kernel
            // then writes the byte before it.
            const allocation* a = p != 0 ? m.find_or_end(p) : nullptr;
            const int back = a != nullptr && p == a->base + a->size ? 1 : 0;
            if (blocks < 1 || threads < 1 || threads > 1024)
                want = cudaErrorInvalidConfiguration;
            else if (m.current >= m.gpus)
                want = cudaErrorInvalidDevice;
            else if (p != 0 && (a == nullptr || a->device != m.current))
                want = cudaErrorIllegalAddress; // host, freed or another GPU's memory
            if (want != cudaSuccess) m.fail(want);
            zuvovev_tests::write_byte(reinterpret_cast<unsigned char*>(p), back, value, blocks,
                                      threads);
            check(cudaPeekAtLastError() == m.last, "launch error differs");
            if (want == cudaSuccess && p != 0) {
                unsigned char* k = nullptr;
                *m.bytes(p - back, &k) = value;
                *k = 1;
            }
            break;
        }
        case 6: { // cudaSetDevice, cudaGetDevice, cudaGetDeviceCount
            const int d = in.ConsumeIntegralInRange<int>(-1, 4);
            const cudaError_t want =
                d >= 0 && d < m.gpus ? cudaSuccess : m.fail(cudaErrorInvalidDevice);
            check(cudaSetDevice(d) == want, "cudaSetDevice result differs");
            if (want == cudaSuccess) m.current = d;
            int got = -1, count = -1;
            check(cudaGetDevice(&got) == cudaSuccess && got == m.current, "cudaGetDevice");
            check(cudaGetDeviceCount(&count) == cudaSuccess && count == m.gpus,
                  "cudaGetDeviceCount");
            if (in.ConsumeBool()) {
                check(cudaGetDevice(nullptr) == m.fail(cudaErrorInvalidValue), "null device");
                check(cudaGetDeviceCount(nullptr) == cudaErrorInvalidValue, "null count");
            }
            break;
        }
        case 7: { // GPUs come and go; the caller's GPU may be left behind
            const int n = in.ConsumeIntegralInRange<int>(-1, 4);
            zh::set_device_count(n);
            if (n >= 1) m.gpus = n;
            check(zh::device_count() == m.gpus, "device_count differs");
            break;
        }
        case 8: { // capacity of each GPU
            const std::size_t limits[] = {0, 1, 255, 256, 1000, 4096};
            m.limit = limits[in.ConsumeIntegralInRange<int>(0, 5)];
            zh::set_memory_limit(m.limit);
            break;
        }
        case 9: { // an injected failure
            const int n = in.ConsumeIntegralInRange<int>(-2, 3);
            zh::fail_allocation_after(n);
            m.fail_after = n < 0 ? -1 : n;
            break;
        }
        case 10: { // the last error, fetched or only looked at
            if (in.ConsumeBool()) {
                check(cudaGetLastError() == m.last, "cudaGetLastError differs");
                m.last = cudaSuccess;
            } else {
                check(cudaPeekAtLastError() == m.last, "cudaPeekAtLastError differs");
            }
            break;
        }
        case 11: { // which GPU owns an address
            const std::uintptr_t p = pick_pointer(in, m);
            const allocation* a = m.find(p, 1);
            check(zh::device_of(reinterpret_cast<void*>(p)) == (a != nullptr ? a->device : -1),
                  "device_of differs");
            break;
        }
        case 12: { // texts of any code the enumeration can hold, and a wait
            const auto code = static_cast<cudaError_t>(in.ConsumeIntegralInRange<int>(0, 1023));
            const char* s = cudaGetErrorString(code);
            const char* name = cudaGetErrorName(code);
            check(s != nullptr && *s != '\0' && name != nullptr && *name != '\0', "error text");
            check(cudaDeviceSynchronize() == cudaSuccess, "cudaDeviceSynchronize");
            break;
        }
        case 14: { // a buffer operation on any range: inside one allocation, or overrunning it
            if (m.current >= m.gpus) break; // the launch itself would fail: another model
            // Element-aligned, as an int buffer is.
            const std::uintptr_t p = pick_pointer(in, m) & ~std::uintptr_t{3};
            const int count = in.ConsumeIntegralInRange<int>(-1, 200);
            const int value = in.ConsumeIntegral<int>();
            // The sum allocates scratch, which an armed failure or a limit could refuse (the
            // fault sweep covers that); here it runs only where its scratch is certain.
            const bool sum = in.ConsumeBool() && m.fail_after < 0 && m.limit == 0;
            const std::size_t bytes = count > 0 ? std::size_t(count) * sizeof(int) : 0;
            allocation* a = p != 0 && count > 0 ? m.find(p, bytes) : nullptr;
            const bool inside = a != nullptr && a->device == m.current;
            int* d = reinterpret_cast<int*>(p);
            int got = -1;
            const std::string out = printed_by([&] {
                if (sum)
                    got = zuvovev::dbuff_sum(d, count);
                else
                    zuvovev::dbuff_setall(d, count, value, 2, 64);
            });
            const char* op = sum ? "dbuff_sum" : "dbuff_setall";
            std::string want_out;
            if (p == 0 || count <= 0) {
                // Nothing to do: no runtime call, no message, the pending error stays.
            } else if (!inside) {
                // Refused before any launch: nothing touched, the pending error stays.
                want_out = message(op, cudaErrorIllegalAddress);
            } else {
                // Done; an error the caller left pending is reported and cleared.
                if (m.last != cudaSuccess) want_out = message(op, m.last);
                m.last = cudaSuccess;
                unsigned char* b = &a->bytes[p - a->base];
                if (sum) {
                    unsigned total = 0; // the device's adder wraps
                    for (int i = 0; i < count; ++i) {
                        int v;
                        std::memcpy(&v, b + i * sizeof(int), sizeof v);
                        total += static_cast<unsigned>(v);
                    }
                    check(got == static_cast<int>(total), "dbuff_sum differs");
                } else {
                    for (int i = 0; i < count; ++i)
                        std::memcpy(b + i * sizeof(int), &value, sizeof value);
                }
            }
            if (sum && !inside) check(got == 0, "dbuff_sum of a refused range is not 0");
            check(out == want_out, "buffer operation message differs");
            break;
        }
        case 13: // defaults back; allocations stay
            zh::reset();
            m.gpus = 1;
            m.current = 0;
            m.limit = 0;
            m.fail_after = -1;
            m.last = cudaSuccess;
            break;
        }
        check(cudaPeekAtLastError() == m.last, "recorded error differs");
        std::size_t bytes = 0;
        for (const allocation& a : m.live)
            bytes += a.size;
        check(zh::live_allocations() == base_allocations + m.live.size(), "live_allocations");
        check(zh::live_bytes() == base_bytes + bytes, "live_bytes");
    }
    check_contents(m);
    for (const allocation& a : m.live)
        check(cudaFree(reinterpret_cast<void*>(a.base)) == cudaSuccess, "final release");
    check(zh::live_allocations() == base_allocations && zh::live_bytes() == base_bytes,
          "allocations left at the end");
    zh::reset();
    return 0;
}
