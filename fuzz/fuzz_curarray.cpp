// Random sequences of curarray operations (resize, resize_array, host writes, device_new, push,
// pull, device_delete, clear, a kernel that writes the mirror) on one to three simulated GPUs,
// with GPUs that come and go, the caller moving between them, and injected device and host
// allocation failures, against a plain model of what the host copy and the mirror must hold,
// which result each call returns, what it prints and which runtime error it leaves pending.
#include "zuvovev/vorcurarray.hpp"
#include "zuvovev/hostgpu.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "device/reliability_kernels.hpp"
#include "support/alloc_hooks.hpp"

// Host allocation failures (support/alloc_hooks): the library's tables and sub-arrays come from
// the array forms of new, which the fuzzer refuses once armed.
namespace hooks = zuvovev_tests::host_alloc;

namespace zh = zuvovev::hostgpu;
namespace zv = zuvovev;

namespace {

// Receives all text sent to stdout while a step runs. Each step rewinds the stream but does not
// erase the buffer, so text beyond the current stream position is left over from earlier steps.
char printed[4096];
FILE* capture = nullptr;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_curarray: %s\n", what);
        std::abort();
    }
}

// Elements whose values the model knows; a device sub-array filled from a host sub-array that
// has no storage holds whatever the allocation held.
struct cells {
    // Parallel to known: both have one entry per element, and v[k] means something only while
    // known[k] is 1.
    std::vector<int> v;
    std::vector<char> known;
    static cells zeros(int n) { return {std::vector<int>(n, 0), std::vector<char>(n, 1)}; }
    // The zeros in v are placeholders; with known at 0, check_cells skips them.
    static cells unknown(int n) { return {std::vector<int>(n, 0), std::vector<char>(n, 0)}; }
};

// size and storage are separate facts. A host row can have a size and no storage, which happens
// when pull records the new size and then fails to allocate. A mirror row in that position goes
// back to size 0 instead.
struct row {
    int size = 0;
    bool storage = false;
    cells values;
};

// While there is a mirror, dev has exactly as many rows as host: resize must first get rid of the
// mirror, and resize_array changes one row's size but never the number of rows. Without a mirror,
// device is -1 and dev is empty.
struct model {
    int device = -1;
    bool mirror = false;
    std::vector<row> host;
    std::vector<row> dev; // the mirror's sub-arrays, while there is a mirror
    int gpus = 1, current = 0;
    // Per call: the armed failures, the pending error and the text the traps print.
    int device_left = -1, host_left = -1;
    // Holds one error, and a later failure replaces an earlier one; trap or the check at the end
    // of a step consumes it.
    cudaError_t error = cudaSuccess;
    std::string out;

    bool device_alloc() { return take(device_left); }
    bool host_alloc() { return take(host_left); }
    // Two scratch tables, both asked for before either is checked.
    bool host_alloc_pair() {
        // With host_left at 0 the first table is refused; at 1 the second is. At 2 both succeed
        // and the counter is left at 0, so the next host allocation in the same call is the one
        // refused.
        const bool first = host_alloc();
        const bool second = host_alloc();
        return first && second;
    }
    // Negative means unarmed. A count of 2 lets two allocations through, refuses the third and
    // then disarms itself, so one arming causes at most one failure.
    static bool take(int& left) {
        if (left < 0) return true;
        if (left == 0) {
            left = -1;
            return false;
        }
        --left;
        return true;
    }
    // Prints only when an error is pending, and clears it. A call that ends in a trap therefore
    // reports its error as text and leaves none for the check after the step.
    void trap(const std::string& text) {
        if (error == cudaSuccess) return;
        out += text + " :" + cudaGetErrorString(error) + "\n";
        error = cudaSuccess;
    }
    // GPUs are numbered from 0, so lowering the count removes the highest ones. A mirror on GPU 2
    // is out of reach with two GPUs and reachable again once there are three.
    bool mirror_gpu_present() const { return device >= 0 && device < gpus; }

    int device_delete() {
        if (!mirror) return zv::curarray_no_mirror;
        // The mirror stays exactly as it was when its GPU is gone. resize and device_new rely on
        // this: they test mirror again after the call to learn whether the deletion worked.
        if (!mirror_gpu_present()) {
            error = cudaErrorInvalidDevice;
            return zv::curarray_switch_failed;
        }
        mirror = false;
        device = -1;
        dev.clear();
        return zv::curarray_ok;
    }

    void resize(int n) {
        if (mirror) {
            device_delete();
            // With the old mirror still in place, the host rows stay too, so the two never
            // disagree on the number of sub-arrays.
            if (mirror) return;
        }
        host.clear();
        if (n <= 0) return;
        // One request for each of the three tables. If any is refused, the array ends up with no
        // sub-arrays at all, since the old ones were dropped above.
        const bool a = host_alloc(), b = host_alloc(), c = host_alloc();
        if (a && b && c) host.assign(static_cast<std::size_t>(n), row{});
    }

    // Touches only the host row. An existing mirror keeps its old size for this row until a push
    // notices the difference.
    void resize_array(int j, int m) {
        if (j < 0 || j >= static_cast<int>(host.size())) return;
        row& r = host[static_cast<std::size_t>(j)];
        if (r.size == m) return;
        if (m <= 0) {
            r = row{};
            return;
        }
        // A refused allocation leaves the old row, with its size and values, in place.
        if (!host_alloc()) return;
        cells next = cells::zeros(m);
        // Growing from 5 to 8 keeps five elements and adds three known zeros; shrinking from 5 to
        // 3 keeps three. A row without storage has nothing to carry over.
        const int kept = r.storage ? (r.size < m ? r.size : m) : 0;
        for (int k = 0; k < kept; ++k) {
            next.v[k] = r.values.v[k];
            next.known[k] = r.values.known[k];
        }
        r = row{m, true, next};
    }

    void device_new() {
        if (mirror) {
            device_delete();
            if (mirror) return;
        }
        device = current;
        std::vector<row> built(host.size());
        // The order of requests decides which one an armed failure hits: the object, then one per
        // non-empty sub-array, then two more for the tables. With two non-empty sub-arrays that
        // makes five, so device_left values 0 to 4 make the build fail.
        bool whole = device_alloc();
        for (std::size_t j = 0; whole && j < host.size(); ++j) {
            const row& h = host[j];
            if (h.size <= 0) continue;
            whole = device_alloc();
            if (!whole) break;
            built[j] = row{h.size, true, cells::unknown(h.size)};
            if (h.storage)
                built[j].values = h.values;
            else
                error = cudaErrorInvalidValue; // the copy from a null host sub-array is refused
        }
        whole = whole && device_alloc() && device_alloc();
        // The rows collected so far are in a local, so dropping them leaves no partial mirror. The
        // allocation error also replaces an invalid-value error set by an earlier null copy.
        if (!whole) {
            error = cudaErrorMemoryAllocation;
            device = -1;
            return;
        }
        mirror = true;
        dev = built;
    }

    int push() {
        if (!mirror) return zv::curarray_no_mirror;
        int result = zv::curarray_ok;
        // The result keeps the first failure, while error keeps the last. If row 0 cannot be
        // allocated and row 2 has no host storage, push returns curarray_device_alloc but prints
        // the invalid-value text.
        auto note = [&result](int failure) {
            if (result == zv::curarray_ok) result = failure;
        };
        if (!mirror_gpu_present()) {
            error = cudaErrorInvalidDevice;
            result = zv::curarray_switch_failed;
        } else if (!host_alloc_pair()) {
            result = zv::curarray_no_scratch;
        } else {
            for (std::size_t j = 0; j < host.size(); ++j) {
                const row& h = host[j];
                row& d = dev[j];
                if (h.size != d.size) {
                    // The old device row is given up before the new one is requested, so a refusal
                    // leaves size 0 and no storage. pull recognises that state and reports
                    // curarray_not_pushed. The loop still goes on to the other rows.
                    d = row{};
                    if (h.size > 0) {
                        if (!device_alloc()) {
                            error = cudaErrorMemoryAllocation;
                            note(zv::curarray_device_alloc);
                            continue;
                        }
                        d = row{h.size, true, cells::unknown(h.size)};
                    }
                }
                if (h.size > 0) {
                    if (h.storage) {
                        d.values = h.values;
                    } else {
                        // The device row keeps what it had: unknown cells if it was just
                        // allocated, the earlier values if its size already matched.
                        error = cudaErrorInvalidValue;
                        note(zv::curarray_runtime_error);
                    }
                }
            }
        }
        trap("curarray_push cuda error:");
        return result;
    }

    int pull() {
        if (!mirror) return zv::curarray_no_mirror;
        if (!mirror_gpu_present()) {
            error = cudaErrorInvalidDevice;
            trap("dbg1");
            return zv::curarray_switch_failed;
        }
        // Each trap stands for a point where the pending error is printed and cleared. Every step
        // starts with no error, and in pull only the missing-GPU branch sets one, so these later
        // traps add no text.
        trap("dbg1");
        const bool scratch = host_alloc_pair();
        trap("dbg2");
        if (!scratch) return zv::curarray_no_scratch;
        trap("dbg3");
        int result = zv::curarray_ok;
        for (std::size_t j = 0; j < host.size(); ++j) {
            row& h = host[j];
            const row& d = dev[j];
            // Never received by the mirror (a push could not allocate it): the host keeps it.
            if (d.size == 0 && !d.storage && h.size > 0 && h.storage) {
                if (result == zv::curarray_ok) result = zv::curarray_not_pushed;
                continue;
            }
            // The mirror decides the shape: a host row of 6 facing a device row of 4 is replaced
            // by one of 4. A row of the right size that lost its storage is allocated again here.
            if (h.size != d.size || (d.size > 0 && !h.storage)) {
                h = row{};
                if (d.size <= 0) continue;
                // Set before the allocation, so a refusal leaves a sized row without storage. This
                // is the state that makes a later device_new or push attempt a copy from null.
                h.size = d.size;
                if (host_alloc()) {
                    h.storage = true;
                    h.values = cells::zeros(d.size);
                } else if (result == zv::curarray_ok) {
                    result = zv::curarray_host_alloc;
                }
            }
            // The known flags come along, so cells never filled on the device become unknown on
            // the host as well.
            if (h.storage && d.storage) h.values = d.values;
        }
        return result;
    }

    // Unlike resize, this empties the array even when the mirror's GPU is gone. The device
    // allocations then stay live with no owner, and the caller of the model has to account for
    // them.
    void clear() {
        if (mirror) {
            if (!mirror_gpu_present()) error = cudaErrorInvalidDevice;
            device_delete();
        }
        mirror = false;
        device = -1;
        dev.clear();
        host.clear();
    }

    std::size_t mirror_allocations() const {
        if (!mirror) return 0;
        // The object, plus two tables if there are sub-arrays, plus one per stored row. Three rows
        // with one empty give 1 + 2 + 2 = 5.
        std::size_t total = 1 + (host.empty() ? 0 : 2);
        for (const row& d : dev)
            total += d.storage ? 1 : 0;
        return total;
    }
};

void check_cells(const int* p, const cells& c, const char* what) {
    for (std::size_t k = 0; k < c.v.size(); ++k)
        if (c.known[k]) check(p[k] == c.v[k], what);
}

void check_state(const zv::curarray<int>& a, const model& m) {
    const int n = static_cast<int>(m.host.size());
    check(a.num_arrays == n, "num_arrays differs");
    check(a.device == m.device, "device differs");
    check((a.dev_copy != nullptr) == m.mirror, "mirror presence differs");
    if (n == 0) {
        check(a.sizes == nullptr && a.host_arrays == nullptr && a.dev_arrays == nullptr,
              "tables without sub-arrays");
    }
    for (int j = 0; j < n; ++j) {
        const row& h = m.host[static_cast<std::size_t>(j)];
        check(a.sizes[j] == h.size, "host size differs");
        check((a.host_arrays[j] != nullptr) == h.storage, "host storage presence differs");
        if (h.storage) check_cells(a.host_arrays[j], h.values, "host values differ");
        if (!m.mirror) check(a.dev_arrays[j] == nullptr, "device pointer without a mirror");
    }
    // From here on the mirror is read back from the device. This also runs while the mirror's GPU
    // is absent, so these copies must succeed then too.
    if (!m.mirror) return;
    zv::curarray<int> object;
    check(cudaMemcpy(&object, a.dev_copy, sizeof object, cudaMemcpyDeviceToHost) == cudaSuccess,
          "device object unreadable");
    check(zh::device_of(a.dev_copy) == m.device, "device object on the wrong GPU");
    check(object.device == m.device && object.num_arrays == n, "device object differs");
    check(object.dev_copy == nullptr && object.host_arrays == nullptr, "device object fields");
    if (n == 0) return;
    std::vector<int> sizes(static_cast<std::size_t>(n));
    std::vector<int*> pointers(static_cast<std::size_t>(n));
    check(cudaMemcpy(sizes.data(), object.sizes, n * sizeof(int), cudaMemcpyDeviceToHost) ==
                  cudaSuccess &&
              cudaMemcpy(pointers.data(), object.dev_arrays, n * sizeof(int*),
                         cudaMemcpyDeviceToHost) == cudaSuccess,
          "device tables unreadable");
    for (int j = 0; j < n; ++j) {
        const row& d = m.dev[static_cast<std::size_t>(j)];
        check(sizes[j] == d.size, "device size differs");
        check((pointers[j] != nullptr) == d.storage, "device storage presence differs");
        // The host object and the device object each hold the sub-array pointers, and push can
        // replace some of them, so both tables must be updated together.
        check(a.dev_arrays[j] == pointers[j], "host view of a device pointer differs");
        if (!d.storage) continue;
        check(zh::device_of(pointers[j]) == m.device, "device sub-array on the wrong GPU");
        std::vector<int> got(static_cast<std::size_t>(d.size));
        check(cudaMemcpy(got.data(), pointers[j], got.size() * sizeof(int),
                         cudaMemcpyDeviceToHost) == cudaSuccess,
              "device sub-array shorter than its size");
        check_cells(got.data(), d.values, "device values differ");
    }
}

// The device allocations of a mirror that clear abandons (its GPU is gone), so that the fuzzer
// can release them itself.
std::vector<void*> mirror_allocations_of(const zv::curarray<int>& a) {
    // Must run before curarray_clear, which drops the pointers read here. Null entries for empty
    // rows may be included, since cudaFree accepts null.
    std::vector<void*> out;
    zv::curarray<int> object;
    if (cudaMemcpy(&object, a.dev_copy, sizeof object, cudaMemcpyDeviceToHost) != cudaSuccess)
        return out;
    out.push_back(a.dev_copy);
    out.push_back(object.sizes);
    out.push_back(object.dev_arrays);
    for (int j = 0; j < a.num_arrays; ++j)
        out.push_back(a.dev_arrays[j]);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zh::set_thread_count(1);
    capture = fmemopen(printed, sizeof printed, "w");
    // Without buffering, each write reaches printed at once, so the buffer can be read after a
    // step without a flush.
    setvbuf(capture, nullptr, _IONBF, 0);
    stdout = capture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    zh::reset();
    // Later counts are compared relative to this, so only allocations made by this input matter.
    const std::size_t base = zh::live_allocations();
    model m;
    m.gpus = in.ConsumeIntegralInRange<int>(1, 3);
    zh::set_device_count(m.gpus);
    zv::curarray<int> a;

    for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) {
        const int op = in.ConsumeIntegralInRange<int>(0, 11);
        // One draw in four arms a failure at request 0 to 7. Library and model get the same number
        // and must count down in step, so any change in the library's allocation order has to be
        // matched in the model.
        const int device_fail =
            in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegralInRange<int>(0, 7) : -1;
        const int host_fail =
            in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegralInRange<int>(0, 7) : -1;
        m.device_left = device_fail;
        m.host_left = host_fail;
        // Matches the runtime, whose pending error was read and thereby cleared by the checks of
        // the previous step.
        m.error = cudaSuccess;
        m.out.clear();
        int result = 0, expected = 0;
        std::vector<void*> abandoned;

        std::fseek(capture, 0, SEEK_SET);
        zh::fail_allocation_after(device_fail);
        // Only array new is counted. The model's own vectors and strings allocate through plain
        // operator new and so do not use up the count.
        hooks::fail_after(host_fail, hooks::arrays);
        switch (op) {
        case 0: {
            const int n = in.ConsumeIntegralInRange<int>(-1, 6);
            zv::curarray_resize(&a, n);
            m.resize(n);
            break;
        }
        case 1:
        case 2: {
            const int j = in.ConsumeIntegralInRange<int>(-1, 6);
            const int s = in.ConsumeIntegralInRange<int>(-1, 12);
            zv::curarray_resize_array(&a, j, s);
            m.resize_array(j, s);
            break;
        }
        case 3: { // the caller writes a host element
            const int j = in.ConsumeIntegralInRange<int>(0, 6);
            const int k = in.ConsumeIntegralInRange<int>(0, 11);
            const int v = in.ConsumeIntegral<int>();
            // The index test has to come first, because the tables are null when there are no
            // sub-arrays.
            if (j < a.num_arrays && a.host_arrays[j] != nullptr && k < a.sizes[j]) {
                a.host_arrays[j][k] = v;
                row& r = m.host[static_cast<std::size_t>(j)];
                r.values.v[k] = v;
                r.values.known[k] = 1;
            }
            break;
        }
        case 4:
            zv::curarray_device_new(&a);
            m.device_new();
            break;
        case 5:
        case 6:
            result = zv::curarray_push(&a);
            expected = m.push();
            break;
        case 7:
            result = zv::curarray_pull(&a);
            expected = m.pull();
            break;
        case 8:
            result = zv::curarray_device_delete(&a);
            expected = m.device_delete();
            break;
        case 9:
            // Only a mirror on a missing GPU is collected; in the other case clear frees the
            // allocations itself, and freeing them again would be an error.
            if (m.mirror && !m.mirror_gpu_present()) abandoned = mirror_allocations_of(a);
            zv::curarray_clear(&a);
            m.clear();
            break;
        case 10: { // a kernel writes the mirror on its GPU
            const int salt = in.ConsumeIntegralInRange<int>(-1000000, 1000000);
            const int blocks = in.ConsumeIntegralInRange<int>(1, 3);
            const int threads = in.ConsumeIntegralInRange<int>(1, 4);
            // Without a mirror the kernel is launched on a null object and is expected to change
            // nothing and raise no error.
            const bool runs = !m.mirror || m.mirror_gpu_present();
            if (m.mirror && runs) cudaSetDevice(m.device);
            zuvovev_tests::curarray_write_mirror(a.dev_copy, salt, blocks, threads);
            // Puts the caller's GPU back after the switch above; otherwise the current-GPU check
            // below would fail.
            cudaSetDevice(m.current);
            if (!runs) {
                m.error = cudaErrorIllegalAddress; // another GPU's device object
            } else if (m.mirror) {
                for (std::size_t j = 0; j < m.dev.size(); ++j) {
                    row& d = m.dev[j];
                    for (int k = 0; k < d.size; ++k) {
                        // Differs by row and position, so swapped rows or shifted elements show
                        // up: salt 5, row 2, element 3 gives 2008.
                        d.values.v[k] = salt + 1000 * static_cast<int>(j) + k;
                        d.values.known[k] = 1;
                    }
                }
            }
            break;
        }
        case 11: { // GPUs come and go, and the caller moves between them
            if (in.ConsumeBool()) {
                m.gpus = in.ConsumeIntegralInRange<int>(1, 3);
                zh::set_device_count(m.gpus);
                // A caller whose GPU has just vanished is moved to GPU 0. The mirror is not moved,
                // and this is how it comes to sit on a missing GPU.
                if (m.current >= m.gpus) m.current = 0;
            } else {
                m.current = in.ConsumeIntegralInRange<int>(0, m.gpus - 1);
            }
            cudaSetDevice(m.current);
            break;
        }
        }
        // Disarmed before the checks, so a failure that was not used up cannot strike outside the
        // operation it was drawn for.
        zh::fail_allocation_after(-1);
        hooks::disarm();
        const std::string out(printed, static_cast<std::size_t>(std::ftell(capture)));

        check(result == expected, "result code differs");
        check(out == m.out, "printed text differs");
        check(cudaGetLastError() == m.error, "pending error differs");
        int gpu = -1;
        cudaGetDevice(&gpu);
        check(gpu == m.current, "the caller's current GPU changed");
        // Freed before the live count is compared, because the model no longer counts them after
        // clear. The error check that follows shows that each pointer was still a valid
        // allocation.
        for (void* p : abandoned)
            cudaFree(p);
        check(cudaGetLastError() == cudaSuccess, "an abandoned allocation was not live");
        check_state(a, m);
        check(zh::live_allocations() == base + m.mirror_allocations(),
              "device allocations leaked or lost");
    }
    // Three is the highest count ever drawn, so every possible mirror GPU is back and the final
    // clear can free the mirror instead of abandoning it.
    if (m.mirror && !m.mirror_gpu_present()) zh::set_device_count(3);
    zv::curarray_clear(&a);
    check(zh::live_allocations() == base, "device allocations left at the end");
    zh::reset();
    return 0;
}
