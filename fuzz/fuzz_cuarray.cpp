// Random sequences of cuarray operations on three arrays and their device copies, on one to three
// simulated GPUs, with injected allocation failures, against a plain model: what each host array
// holds, and for each device copy its GPU, length and elements. After every step the device copy
// is read back and compared, and the live device allocations must be exactly the copies' own.
#include "zuvovev/vorcuarray.hpp"
#include "zuvovev/hostgpu.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace zh = zuvovev::hostgpu;
using zuvovev::cuarray;

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_cuarray: %s\n", what);
        std::abort();
    }
}

// A device copy as the model knows it: its GPU, length and elements (empty when it has no
// storage; unknown elements after a failed element copy cannot happen here, as the host side is
// always readable).
struct device_model {
    int gpu = -1;
    int length = 0;
    bool storage = false;
    std::vector<int> values;
};

struct slot {
    cuarray<int> a;
    int capacity = 0; // elements the storage really has
    std::vector<int> model;
    cuarray<int>* dev = nullptr;
    std::optional<device_model> dev_model;
};

// The model of the host array as the library must read it: no storage when values is null or
// the length negative.
bool has_storage(const slot& s) { return s.a.values != nullptr && s.a.length >= 0; }
std::vector<int> view(const slot& s) {
    if (!has_storage(s)) return {};
    return std::vector<int>(s.model.begin(), s.model.begin() + s.a.length);
}

std::size_t expected_allocations(const slot* slots, int n) {
    std::size_t total = 0;
    for (int i = 0; i < n; ++i)
        if (slots[i].dev_model) total += slots[i].dev_model->storage ? 2 : 1;
    return total;
}

void check_device(const slot& s) {
    check((s.dev != nullptr) == s.dev_model.has_value(), "device copy presence differs");
    if (s.dev == nullptr) return;
    const device_model& m = *s.dev_model;
    check(zh::device_of(s.dev) == m.gpu, "device object on the wrong GPU");
    cuarray<int> object;
    check(cudaMemcpy(&object, s.dev, sizeof object, cudaMemcpyDeviceToHost) == cudaSuccess,
          "device object unreadable");
    const int length = object.length;
    int* values = object.values;
    object.values = nullptr; // device addresses: not this staging object's to release
    object.length = 0;
    check(length == m.length, "device length differs");
    check((values != nullptr) == m.storage, "device storage presence differs");
    if (values == nullptr) return;
    check(zh::device_of(values) == m.gpu, "device storage on the wrong GPU");
    std::vector<int> got(m.values.size());
    check(cudaMemcpy(got.data(), values, got.size() * sizeof(int), cudaMemcpyDeviceToHost) ==
              cudaSuccess,
          "device elements unreadable");
    check(got == m.values, "device elements differ");
}

// A fresh device copy of s on gpu, as _device_send_overwrite builds it, with device allocation
// `refused` (0 the object, 1 the storage; -1 none) failing. Returns the expected result.
int model_overwrite(slot& s, int gpu, int refused) {
    const bool without = !has_storage(s);
    s.dev_model.reset();
    if (without) {
        if (refused == 0) return -4;
        s.dev_model = device_model{gpu, 0, false, {}};
        return 1;
    }
    if (refused == 0) return -1;
    if (refused == 1) {
        s.dev_model = device_model{gpu, 0, false, {}};
        return -2;
    }
    const std::vector<int> v = view(s);
    // A zero-length array with storage is sent as an object of length 0 with storage of no
    // bytes, which the runtime gives as a null pointer.
    s.dev_model = device_model{gpu, s.a.length, !v.empty(), v};
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zh::set_thread_count(1);
    // The self-test's sum prints a line per call; the fuzzer reports on standard error.
    stdout = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    zh::reset();
    const std::size_t base = zh::live_allocations();
    const int gpus = in.ConsumeIntegralInRange<int>(1, 3);
    zh::set_device_count(gpus);
    int current = 0;
    constexpr int n = 3;
    slot slots[n];

    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        slot& s = slots[in.ConsumeIntegralInRange<int>(0, n - 1)];
        const int op = in.ConsumeIntegralInRange<int>(0, 10);
        // Allocations a send makes are refused at this index, when armed.
        const int refuse = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 2) : -1;
        switch (op) {
        case 0: { // resize
            const int m = in.ConsumeIntegralInRange<int>(-3, 40);
            std::vector<int> next;
            if (m > 0) {
                next.assign(static_cast<std::size_t>(m), 0);
                const std::vector<int> old = view(s);
                for (std::size_t i = 0; i < old.size() && i < next.size(); ++i)
                    next[i] = old[i];
            }
            s.a.resize(m);
            s.model = next;
            s.capacity = m > 0 ? m : 0;
            break;
        }
        case 1: { // write an element on the host
            if (s.capacity == 0) break;
            const int i = in.ConsumeIntegralInRange<int>(0, s.capacity - 1);
            const int v = in.ConsumeIntegral<int>();
            s.a.values[i] = v;
            s.model[static_cast<std::size_t>(i)] = v;
            break;
        }
        case 2: { // a length the caller sets: shorter than the storage, negative, or any length
                  // over no storage
            const int limit = s.a.values != nullptr ? s.capacity : 40;
            s.a.length = in.ConsumeIntegralInRange<int>(-3, limit);
            if (s.a.values == nullptr) s.model.assign(static_cast<std::size_t>(limit), 0);
            break;
        }
        case 3:   // device_send
        case 4: { // _device_send_overwrite
            zh::fail_allocation_after(refuse);
            const int code = op == 3 ? s.a.device_send(&s.dev) : s.a._device_send_overwrite(&s.dev);
            zh::fail_allocation_after(-1);
            int expected = 0;
            const bool in_place = op == 3 && s.dev_model && has_storage(s) && s.a.length > 0 &&
                                  s.dev_model->length >= s.a.length;
            if (in_place) {
                // Only the first `length` elements are rewritten; object and length stay.
                const std::vector<int> v = view(s);
                for (std::size_t i = 0; i < v.size(); ++i)
                    s.dev_model->values[i] = v[i];
                expected = 1;
            } else {
                expected = model_overwrite(s, current, refuse);
            }
            check(code == expected, "send result differs");
            const cudaError_t e = cudaGetLastError();
            const bool refused = !in_place && refuse >= 0 && refuse <= (has_storage(s) ? 1 : 0);
            check(e == (refused ? cudaErrorMemoryAllocation : cudaSuccess),
                  "send left the wrong error");
            break;
        }
        case 5: // device_free
            s.a.device_free(&s.dev);
            check(s.dev == nullptr, "device_free left a pointer");
            s.dev_model.reset();
            check(cudaGetLastError() == cudaSuccess, "device_free failed");
            break;
        case 6: { // copy construction and assignment (host only)
            slot& t = slots[in.ConsumeIntegralInRange<int>(0, n - 1)];
            if (&t == &s) break;
            t.a = s.a;
            t.model = view(s);
            t.capacity = static_cast<int>(t.model.size());
            check(t.a.length == t.capacity, "copy length differs");
            check(t.capacity == 0 || t.a.values != s.a.values, "copy shares storage");
            break;
        }
        case 7: { // move assignment
            slot& t = slots[in.ConsumeIntegralInRange<int>(0, n - 1)];
            if (&t == &s) break;
            t.a = std::move(s.a);
            t.model = s.model;
            t.capacity = s.capacity;
            s.model.clear();
            s.capacity = 0;
            check(s.a.values == nullptr && s.a.length == 0, "moved-from array not empty");
            break;
        }
        case 8: { // the self-test's device sum of a float array with these elements
            cuarray<float> f;
            const std::vector<int> v = view(s);
            f.resize(static_cast<int>(v.size()));
            float expected = 0.0f;
            for (std::size_t i = 0; i < v.size(); ++i) {
                f.values[i] = static_cast<float>(v[i] % 1000);
                expected = expected + f.values[i];
            }
            const float sum = zuvovev::test_cuarray_sum(&f); // prints its send result
            check(sum == expected, "device sum differs");
            check(cudaGetLastError() == cudaSuccess, "sum left an error");
            break;
        }
        case 9: // another current GPU: later copies are built there
            current = in.ConsumeIntegralInRange<int>(0, gpus - 1);
            check(cudaSetDevice(current) == cudaSuccess, "cudaSetDevice refused");
            break;
        case 10: // release the host storage as the destructor does
            s.a.resize(0);
            s.model.clear();
            s.capacity = 0;
            break;
        }
        for (const slot& x : slots) {
            check_device(x);
            check(x.a.values == nullptr || x.a.length <= x.capacity, "host length beyond storage");
            if (has_storage(x))
                check(std::vector<int>(x.a.values, x.a.values + x.a.length) == view(x),
                      "host elements differ");
        }
        check(zh::live_allocations() == base + expected_allocations(slots, n),
              "device allocations leaked or lost");
    }
    for (slot& x : slots)
        x.a.device_free(&x.dev);
    check(zh::live_allocations() == base, "device allocations left at the end");
    check(cudaGetLastError() == cudaSuccess, "an error left pending");
    zh::reset();
    return 0;
}
