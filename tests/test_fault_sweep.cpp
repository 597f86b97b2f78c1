// Every public operation that allocates memory, run once per allocation with that allocation
// refused: device allocations through the stand-in's injected failure, host array allocations
// through the replaced array new below. Each run checks the documented result code or message,
// the error left pending, what the caller's data holds afterwards, and that every device byte
// comes back; LeakSanitizer (the host-asan preset) checks the host side.
//
// Each case states how many allocations of each kind its call makes, from the operation's
// documented structure. The sweep refuses allocation k for every k below that count (so the call
// makes at least that many), then runs once with both failures armed just past the counts and
// checks that neither was reached (so it makes no more).
#include "zuvovev/vorcuarray.hpp"
#include "zuvovev/vorcuarray_dops.hpp"
#include "zuvovev/vorcurarray.hpp"
#include "zuvovev/hostgpu.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/curarray_kernels.hpp"
#include "support/alloc_hooks.hpp"
#include "support/device_test.hpp"

// Host allocation failures (support/alloc_hooks). The library makes its host storage with array
// new (the throwing form in cuarray, the non-throwing form for tables, sub-arrays and scratch) and
// the self-test of curarray makes its object with the non-throwing scalar new: those are the forms
// the sweep refuses in turn.
namespace host_alloc = zuvovev_tests::host_alloc;
constexpr unsigned library_forms = host_alloc::arrays | host_alloc::scalar_nothrow;

namespace zv = zuvovev;
namespace zh = zuvovev::hostgpu;

namespace {

// ---- the sweep ----------------------------------------------------------------------------

enum class source { none, device, host };

// Which allocation a run refuses: allocation k (from 0) of `where`, or none.
struct fault {
    source where = source::none;
    int k = -1;
    bool device() const { return where == source::device; }
    bool host() const { return where == source::host; }
    bool any() const { return where != source::none; }
};

// What one call left behind.
struct outcome {
    fault f;
    std::string out;     // everything it printed
    cudaError_t pending; // the runtime error it left pending
};

// One call on freshly made caller's data. Construction (outside the armed window) makes the
// data, call() is the operation under test, check() inspects the result and the data, and the
// destructor releases everything the caller holds, with the library's own release calls.
class scenario {
  public:
    virtual ~scenario() = default;
    virtual void call() = 0;
    virtual void check(const outcome& o) = 0;
};

struct sweep_case {
    const char* name;
    int device_points; // device allocations of one call
    int host_points;   // host array allocations of one call
    int gpus;          // simulated GPUs
    std::function<std::unique_ptr<scenario>()> make;
    bool sweep_device = true, sweep_host = true; // which kinds of allocation to refuse
};

std::string oom() { return cudaGetErrorString(cudaErrorMemoryAllocation); }

// True when an armed failure of `where` is still waiting: the call made exactly as many
// allocations as it was allowed.
bool still_armed(source where) {
    if (where == source::device) {
        void* p = nullptr;
        const bool refused = cudaMalloc(&p, 1) != cudaSuccess;
        cudaFree(p);
        cudaGetLastError();
        return refused;
    }
    return host_alloc::armed();
}

void disarm() {
    zh::fail_allocation_after(-1);
    host_alloc::disarm();
}

std::string describe(const fault& f) {
    if (!f.any()) return "no allocation refused";
    return std::string(f.device() ? "device" : "host") + " allocation " + std::to_string(f.k) +
           " refused";
}

class FaultSweep : public zuvovev_tests::leak_checked_t<::testing::TestWithParam<sweep_case>> {
  protected:
    void SetUp() override {
        disarm();
        leak_checked_t::SetUp();
    }
    void TearDown() override {
        disarm();
        leak_checked_t::TearDown();
    }

    // One call with allocation f refused; with none, both failures are armed just past the
    // documented counts and must not be reached.
    void run(const sweep_case& c, const fault& f) {
        SCOPED_TRACE(describe(f));
        zh::set_device_count(c.gpus);
        const std::size_t allocations = zh::live_allocations(), bytes = zh::live_bytes();
        const std::size_t host_blocks = host_alloc::outstanding();
        {
            std::unique_ptr<scenario> s = c.make();
            int gpu = -1;
            cudaGetDevice(&gpu);
            cudaError_t pending = cudaSuccess;
            bool host_armed = false, device_armed = false;
            const std::string printed = zuvovev_tests::stdout_of([&] {
                if (f.device()) zh::fail_allocation_after(f.k);
                if (f.host()) host_alloc::fail_after(f.k, library_forms);
                if (!f.any()) {
                    zh::fail_allocation_after(c.device_points);
                    host_alloc::fail_after(c.host_points, library_forms);
                }
                s->call();
                pending = cudaGetLastError();
                host_armed = still_armed(source::host);
                device_armed = still_armed(source::device);
                disarm();
            });
            const outcome o{f, printed, pending};
            if (f.device()) {
                EXPECT_FALSE(device_armed) << "fewer device allocations than stated";
            }
            if (f.host()) {
                EXPECT_FALSE(host_armed) << "fewer host allocations than stated";
            }
            if (!f.any()) {
                EXPECT_TRUE(device_armed) << "more device allocations than stated";
                EXPECT_TRUE(host_armed) << "more host allocations than stated";
            }
            int gpu_after = -1;
            cudaGetDevice(&gpu_after);
            EXPECT_EQ(gpu_after, gpu) << "the caller's current GPU changed";
            s->check(o);
        }
        EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "releasing left an error pending";
        EXPECT_EQ(zh::live_allocations(), allocations) << "device allocations left behind";
        EXPECT_EQ(zh::live_bytes(), bytes) << "device bytes left behind";
        EXPECT_EQ(host_alloc::outstanding(), host_blocks) << "host allocations left behind";
        zh::reset();
    }

    // One call with the k-th plain operator new of the calling thread refused: the strings,
    // containers and bookkeeping of the library and of the stand-in, whose number no
    // documentation fixes. Whatever it hits, the call must come back (or raise std::bad_alloc),
    // report what it reports as the out-of-memory error a GPU gives, and leave nothing behind.
    // Returns false once the call made fewer than k + 1 such allocations.
    bool run_plain_new(const sweep_case& c, int k) {
        SCOPED_TRACE("plain operator new " + std::to_string(k) + " refused");
        zh::set_device_count(c.gpus);
        const std::size_t allocations = zh::live_allocations(), bytes = zh::live_bytes();
        const std::size_t host_blocks = host_alloc::outstanding();
        bool reached = false;
        {
            std::unique_ptr<scenario> s = c.make();
            bool raised = false;
            cudaError_t pending = cudaSuccess;
            const std::string out = zuvovev_tests::stdout_of([&] {
                host_alloc::fail_after(k, host_alloc::scalar);
                try {
                    s->call();
                } catch (const std::bad_alloc&) {
                    raised = true;
                }
                reached = !host_alloc::armed();
                host_alloc::disarm();
                pending = cudaGetLastError();
            });
            EXPECT_TRUE(pending == cudaSuccess || pending == cudaErrorMemoryAllocation)
                << cudaGetErrorName(pending) << "; printed: " << out;
            if (!reached) {
                EXPECT_FALSE(raised);
                // Nothing was refused: the call did what it always does.
                s->check(outcome{fault{}, out, pending});
            }
        }
        EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "releasing left an error pending";
        EXPECT_EQ(zh::live_allocations(), allocations) << "device allocations left behind";
        EXPECT_EQ(zh::live_bytes(), bytes) << "device bytes left behind";
        EXPECT_EQ(host_alloc::outstanding(), host_blocks) << "host allocations left behind";
        zh::reset();
        return reached;
    }
};

TEST_P(FaultSweep, EveryAllocationRefusedInTurn) {
    const sweep_case& c = GetParam();
    for (int k = 0; c.sweep_device && k < c.device_points; ++k)
        run(c, fault{source::device, k});
    for (int k = 0; c.sweep_host && k < c.host_points; ++k)
        run(c, fault{source::host, k});
    run(c, fault{});
}

TEST_P(FaultSweep, EveryPlainNewRefusedInTurn) {
    const sweep_case& c = GetParam();
    if (!c.sweep_host) GTEST_SKIP() << "swept with the host half of the same call";
    // Bounded, so that a call that allocates without end fails here instead of running forever.
    constexpr int most = 100000;
    int k = 0;
    while (k < most && run_plain_new(c, k) && !HasFailure())
        ++k;
    EXPECT_LT(k, most) << "the call never ran out of plain allocations to refuse";
}

// ---- helpers ------------------------------------------------------------------------------

template <typename T>
T* to_device(const std::vector<T>& v) {
    T* d = nullptr;
    EXPECT_EQ(cudaMalloc(&d, v.size() * sizeof(T)), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(d, v.data(), v.size() * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
    return d;
}

template <typename T>
std::vector<T> from_device(const T* d, std::size_t n) {
    std::vector<T> v(n);
    EXPECT_EQ(cudaMemcpy(v.data(), d, n * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
    return v;
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

template <typename T>
std::vector<T> contents_of(const zv::cuarray<T>& a) {
    if (a.values == nullptr || a.length <= 0) return {};
    return std::vector<T>(a.values, a.values + a.length);
}

template <typename T>
void assign(zv::cuarray<T>& a, const std::vector<T>& v) {
    a.resize(static_cast<int>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i)
        a.values[i] = v[i];
}

// ---- cuarray: sends to the device ---------------------------------------------------------

enum class send_op { overwrite, send };

template <typename T>
class cuarray_send : public scenario {
  public:
    // codes[k]: the result when device allocation k is refused.
    cuarray_send(send_op op, std::vector<T> host, int prior_length, std::vector<int> codes,
                 int length_after)
        : op_(op), host_(std::move(host)), codes_(std::move(codes)), length_after_(length_after) {
        assign(a_, host_);
        if (prior_length >= 0) {
            zv::cuarray<T> prior;
            assign(prior, std::vector<T>(static_cast<std::size_t>(prior_length), T(100)));
            EXPECT_EQ(prior.device_send(&dev_), 1);
        }
    }
    ~cuarray_send() override { a_.device_free(&dev_); }

    void call() override {
        code_ =
            op_ == send_op::overwrite ? a_._device_send_overwrite(&dev_) : a_.device_send(&dev_);
    }

    void check(const outcome& o) override {
        EXPECT_EQ(o.out, "") << "sends print nothing";
        const int expected = o.f.device() ? codes_.at(static_cast<std::size_t>(o.f.k)) : 1;
        EXPECT_EQ(code_, expected);
        EXPECT_EQ(o.pending, o.f.device() ? cudaErrorMemoryAllocation : cudaSuccess);
        EXPECT_EQ(contents_of(a_), host_) << "the host array is never touched";
        if (expected == -1 || expected == -4) {
            EXPECT_EQ(dev_, nullptr) << "no device object could be made";
            return;
        }
        ASSERT_NE(dev_, nullptr);
        zv::cuarray<T> object; // the device object's bytes, dropped before destruction
        ASSERT_EQ(cudaMemcpy(&object, dev_, sizeof object, cudaMemcpyDeviceToHost), cudaSuccess);
        const int length = object.length;
        T* values = object.values;
        object.values = nullptr;
        object.length = 0;
        if (expected == -2) {
            // The object stays, holding an empty array rather than stray bytes.
            EXPECT_EQ(length, 0);
            EXPECT_EQ(values, nullptr);
            return;
        }
        EXPECT_EQ(length, length_after_);
        if (host_.empty()) return;
        ASSERT_EQ(zh::device_of(values), 0);
        const std::vector<T> got = from_device(values, host_.size());
        EXPECT_EQ(got, host_) << "the device copy holds the host's elements";
    }

  private:
    send_op op_;
    std::vector<T> host_;
    std::vector<int> codes_;
    int length_after_;
    zv::cuarray<T> a_;
    zv::cuarray<T>* dev_ = nullptr;
    int code_ = 0;
};

template <typename T>
std::function<std::unique_ptr<scenario>()> send_case(send_op op, std::vector<T> host, int prior,
                                                     std::vector<int> codes, int length_after) {
    return [=] { return std::make_unique<cuarray_send<T>>(op, host, prior, codes, length_after); };
}

// ---- cuarray: self-test and its sum -------------------------------------------------------

class cuarray_selftest : public scenario {
  public:
    explicit cuarray_selftest(bool whole) : whole_(whole) {
        if (!whole_) assign(a_, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    }

    void call() override {
        try {
            if (whole_)
                zv::test_cuarray();
            else
                sum_ = zv::test_cuarray_sum(&a_);
        } catch (const std::bad_alloc&) {
            threw_ = true;
        }
    }

    void check(const outcome& o) override {
        EXPECT_EQ(o.pending, cudaSuccess) << "the self-test reports its error and clears it";
        if (o.f.host()) {
            // The array's resize is the only host allocation, and it raises before anything is
            // printed.
            EXPECT_TRUE(threw_);
            EXPECT_EQ(o.out, "");
            return;
        }
        EXPECT_FALSE(threw_);
        // Allocations: the result cell, the device object, the device storage.
        const int res = o.f.k == 1 ? -1 : (o.f.k == 2 ? -2 : 1);
        std::string expected = "error: res=" + std::to_string(res) + "\n";
        if (o.f.device()) expected += "test_cuarray_sum Error: " + oom() + "\n";
        if (!whole_) {
            EXPECT_EQ(o.out, expected);
            if (!o.f.any()) {
                EXPECT_EQ(sum_, 45.0f);
            }
            EXPECT_EQ(contents_of(a_), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
            return;
        }
        // After a reported error the sum has no meaning; only its line is checked.
        const auto lines = lines_of(o.out);
        ASSERT_EQ(lines.size(), o.f.any() ? 4u : 3u) << o.out;
        EXPECT_EQ(lines[0], "q1.length=100");
        EXPECT_EQ(o.out.substr(lines[0].size() + 1, expected.size()), expected);
        if (o.f.any())
            EXPECT_EQ(lines.back().rfind("sum of array: ", 0), 0u) << lines.back();
        else
            EXPECT_EQ(lines.back(), "sum of array: 4950");
    }

  private:
    bool whole_;
    zv::cuarray<float> a_;
    float sum_ = -1.0f;
    bool threw_ = false;
};

// ---- cuarray: host storage (throwing array new) -------------------------------------------

enum class copy_op { resize, copy_construct, copy_assign };

class cuarray_host_storage : public scenario {
  public:
    explicit cuarray_host_storage(copy_op op) : op_(op) {
        assign(a_, {1, 2, 3});
        assign(target_, {9, 9});
        storage_ = a_.values;
        target_storage_ = target_.values;
    }

    void call() override {
        try {
            switch (op_) {
            case copy_op::resize:
                a_.resize(5);
                break;
            case copy_op::copy_construct:
                copy_ = std::make_unique<zv::cuarray<int>>(a_);
                break;
            case copy_op::copy_assign:
                target_ = a_;
                break;
            }
        } catch (const std::bad_alloc&) {
            threw_ = true;
        }
    }

    void check(const outcome& o) override {
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.pending, cudaSuccess);
        EXPECT_EQ(threw_, o.f.host()) << "a refused allocation raises std::bad_alloc";
        switch (op_) {
        case copy_op::resize:
            if (o.f.host()) {
                EXPECT_EQ(a_.values, storage_) << "a failed resize leaves the array as it was";
                EXPECT_EQ(contents_of(a_), (std::vector<int>{1, 2, 3}));
            } else {
                EXPECT_EQ(contents_of(a_), (std::vector<int>{1, 2, 3, 0, 0}));
            }
            break;
        case copy_op::copy_construct:
            EXPECT_EQ(contents_of(a_), (std::vector<int>{1, 2, 3}));
            if (!o.f.host()) {
                ASSERT_NE(copy_, nullptr);
                EXPECT_NE(copy_->values, a_.values);
                EXPECT_EQ(contents_of(*copy_), (std::vector<int>{1, 2, 3}));
            }
            break;
        case copy_op::copy_assign:
            EXPECT_EQ(contents_of(a_), (std::vector<int>{1, 2, 3}));
            if (o.f.host()) {
                EXPECT_EQ(target_.values, target_storage_) << "a failed copy leaves the target";
                EXPECT_EQ(contents_of(target_), (std::vector<int>{9, 9}));
            } else {
                EXPECT_EQ(contents_of(target_), (std::vector<int>{1, 2, 3}));
            }
            break;
        }
    }

  private:
    copy_op op_;
    zv::cuarray<int> a_, target_;
    std::unique_ptr<zv::cuarray<int>> copy_;
    const int* storage_ = nullptr;
    const int* target_storage_ = nullptr;
    bool threw_ = false;
};

// ---- curarray -----------------------------------------------------------------------------

using rows = std::vector<std::vector<int>>;

const rows ragged_contents = {{1, 2, 3}, {}, {4, 5, 6, 7, 8}, {9}};

void set_row(zv::curarray<int>& a, int j, const std::vector<int>& v) {
    zv::curarray_resize_array(&a, j, static_cast<int>(v.size()));
    for (std::size_t k = 0; k < v.size(); ++k)
        a.host_arrays[j][k] = v[k];
}

rows host_rows(const zv::curarray<int>& a) {
    rows out;
    for (int j = 0; j < a.num_arrays; ++j) {
        if (a.host_arrays[j] == nullptr)
            out.emplace_back();
        else
            out.emplace_back(a.host_arrays[j], a.host_arrays[j] + a.sizes[j]);
    }
    return out;
}

std::vector<int*> dev_pointers(const zv::curarray<int>& a) {
    return std::vector<int*>(a.dev_arrays, a.dev_arrays + a.num_arrays);
}

std::string trap_line(const char* text, cudaError_t e) {
    return std::string(text) + " :" + cudaGetErrorString(e) + "\n";
}

// The mirror is usable by a kernel: every recorded size has storage on the mirror's GPU, and the
// host's view of the device pointers agrees with the device's.
void expect_sound_mirror(const zv::curarray<int>& a) {
    const auto m = zuvovev_tests::read_mirror(a);
    ASSERT_TRUE(m.readable);
    ASSERT_EQ(m.num_arrays, a.num_arrays);
    EXPECT_EQ(m.device, a.device);
    for (int j = 0; j < a.num_arrays; ++j) {
        EXPECT_EQ(m.pointers[j], a.dev_arrays[j]) << "sub-array " << j;
        if (m.sizes[j] > 0) {
            EXPECT_EQ(zh::device_of(m.pointers[j]), a.device) << "sub-array " << j;
        }
    }
}

void expect_mirror_matches(const zv::curarray<int>& a) {
    expect_sound_mirror(a);
    const auto m = zuvovev_tests::read_mirror(a);
    EXPECT_EQ(m.sizes, std::vector<int>(a.sizes, a.sizes + a.num_arrays));
    EXPECT_EQ(m.values, host_rows(a));
}

enum class rop {
    resize,
    resize_array,
    device_new,
    device_new_replacing,
    push,
    pull,
    device_delete,
    clear
};

// Two GPUs; the caller sits on GPU 0 and the mirror, where there is one, on GPU 1 (device_new
// builds on the caller's GPU, so there the caller sits on GPU 1).
class curarray_case : public scenario {
  public:
    explicit curarray_case(rop op) : op_(op) {
        base_ = zh::live_allocations();
        zv::curarray_resize(&a_, static_cast<int>(ragged_contents.size()));
        for (std::size_t j = 0; j < ragged_contents.size(); ++j)
            set_row(a_, static_cast<int>(j), ragged_contents[j]);
        before_ = ragged_contents;
        switch (op_) {
        case rop::resize_array:
            storage_ = a_.host_arrays[2];
            break;
        case rop::device_new:
            cudaSetDevice(1);
            break;
        case rop::device_new_replacing:
            zv::curarray_device_new(&a_); // on GPU 0
            cudaSetDevice(1);
            break;
        case rop::push:
            mirror_on_gpu1();
            // Sub-array 0 grows, 1 gains storage, 3 loses it: two device allocations.
            before_ = {{1, 2, 3, 10}, {11, 12}, {4, 5, 6, 7, 8}, {}};
            for (int j = 0; j < 4; ++j)
                set_row(a_, j, before_[static_cast<std::size_t>(j)]);
            mirror_before_ = zuvovev_tests::read_mirror(a_);
            break;
        case rop::pull:
            mirror_on_gpu1();
            // Kernel writes 1000 j + k, then the device's sizes of 0 and 2 change: two host
            // sub-arrays to reallocate.
            cudaSetDevice(1);
            zuvovev_tests::curarray_mark(&a_, 1, 1);
            zuvovev_tests::curarray_set_device_size(&a_, 0, 2);
            zuvovev_tests::curarray_set_device_size(&a_, 2, 4);
            cudaSetDevice(0);
            EXPECT_EQ(cudaGetLastError(), cudaSuccess);
            break;
        case rop::resize:
        case rop::device_delete:
        case rop::clear:
            mirror_on_gpu1();
            break;
        }
        pointers_before_ = dev_pointers(a_);
    }
    ~curarray_case() override { zv::curarray_clear(&a_); }

    void call() override {
        switch (op_) {
        case rop::resize:
            zv::curarray_resize(&a_, 5);
            break;
        case rop::resize_array:
            zv::curarray_resize_array(&a_, 2, 9);
            break;
        case rop::device_new:
        case rop::device_new_replacing:
            zv::curarray_device_new(&a_);
            break;
        case rop::push:
            result_ = zv::curarray_push(&a_);
            break;
        case rop::pull:
            result_ = zv::curarray_pull(&a_);
            break;
        case rop::device_delete:
            result_ = zv::curarray_device_delete(&a_);
            break;
        case rop::clear:
            zv::curarray_clear(&a_);
            break;
        }
    }

    void check(const outcome& o) override {
        switch (op_) {
        case rop::resize:
            check_resize(o);
            break;
        case rop::resize_array:
            check_resize_array(o);
            break;
        case rop::device_new:
        case rop::device_new_replacing:
            check_device_new(o);
            break;
        case rop::push:
            check_push(o);
            break;
        case rop::pull:
            check_pull(o);
            break;
        case rop::device_delete:
        case rop::clear:
            check_release(o);
            break;
        }
    }

  private:
    void mirror_on_gpu1() {
        cudaSetDevice(1);
        zv::curarray_device_new(&a_);
        cudaSetDevice(0);
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    }

    void check_resize(const outcome& o) {
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.pending, cudaSuccess);
        EXPECT_EQ(a_.dev_copy, nullptr) << "the mirror is released first";
        EXPECT_EQ(a_.device, -1);
        EXPECT_EQ(zh::live_allocations(), base_);
        if (o.f.host()) {
            EXPECT_EQ(a_.num_arrays, 0) << "no tables, rather than half of them";
            EXPECT_EQ(a_.sizes, nullptr);
            EXPECT_EQ(a_.host_arrays, nullptr);
            EXPECT_EQ(a_.dev_arrays, nullptr);
            return;
        }
        ASSERT_EQ(a_.num_arrays, 5);
        for (int j = 0; j < 5; ++j) {
            EXPECT_EQ(a_.sizes[j], 0);
            EXPECT_EQ(a_.host_arrays[j], nullptr);
            EXPECT_EQ(a_.dev_arrays[j], nullptr);
        }
    }

    void check_resize_array(const outcome& o) {
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.pending, cudaSuccess);
        if (o.f.host()) {
            EXPECT_EQ(a_.host_arrays[2], storage_) << "a failed resize keeps the sub-array";
            EXPECT_EQ(host_rows(a_), ragged_contents);
        } else {
            EXPECT_EQ(host_rows(a_), (rows{{1, 2, 3}, {}, {4, 5, 6, 7, 8, 0, 0, 0, 0}, {9}}));
        }
    }

    void check_device_new(const outcome& o) {
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(host_rows(a_), ragged_contents) << "the host copy is never touched";
        if (o.f.device()) {
            // All or nothing, with the cause pending for the caller's error check.
            EXPECT_EQ(o.pending, cudaErrorMemoryAllocation);
            EXPECT_EQ(a_.dev_copy, nullptr);
            EXPECT_EQ(a_.device, -1);
            EXPECT_EQ(dev_pointers(a_), std::vector<int*>(4, nullptr));
            EXPECT_EQ(zh::live_allocations(), base_) << "the old mirror and the new parts are gone";
            return;
        }
        EXPECT_EQ(o.pending, cudaSuccess);
        ASSERT_NE(a_.dev_copy, nullptr);
        EXPECT_EQ(a_.device, 1) << "built on the caller's GPU";
        expect_mirror_matches(a_);
        EXPECT_EQ(zh::live_allocations(), base_ + 6) << "the old mirror is released";
    }

    void check_push(const outcome& o) {
        EXPECT_EQ(o.pending, cudaSuccess) << "the push's trap reports and clears";
        EXPECT_EQ(host_rows(a_), before_) << "the host keeps what it had";
        if (o.f.host()) {
            // Without scratch tables nothing changes, and there is no runtime error to trap.
            EXPECT_EQ(result_, zv::curarray_no_scratch);
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(dev_pointers(a_), pointers_before_);
            const auto m = zuvovev_tests::read_mirror(a_);
            EXPECT_EQ(m.sizes, mirror_before_.sizes);
            EXPECT_EQ(m.values, mirror_before_.values);
            EXPECT_EQ(m.pointers, mirror_before_.pointers);
        } else if (o.f.device()) {
            EXPECT_EQ(result_, zv::curarray_device_alloc);
            EXPECT_EQ(o.out, trap_line("curarray_push cuda error:", cudaErrorMemoryAllocation));
            expect_sound_mirror(a_);
            const auto m = zuvovev_tests::read_mirror(a_);
            const int failed = o.f.k == 0 ? 0 : 1;
            EXPECT_EQ(m.sizes.at(failed), 0) << "recorded as empty on the device";
            EXPECT_EQ(m.pointers.at(failed), nullptr);
        } else {
            EXPECT_EQ(result_, zv::curarray_ok);
            EXPECT_EQ(o.out, "");
            expect_mirror_matches(a_);
            return;
        }
        // Whatever failed, the next push completes the mirror.
        EXPECT_EQ(zv::curarray_push(&a_), zv::curarray_ok);
        expect_mirror_matches(a_);
    }

    void check_pull(const outcome& o) {
        EXPECT_EQ(o.out, "") << "no runtime error to trap";
        EXPECT_EQ(o.pending, cudaSuccess);
        EXPECT_EQ(dev_pointers(a_), pointers_before_);
        const rows pulled = {{0, 1}, {}, {2000, 2001, 2002, 2003}, {3000}};
        if (o.f.host() && o.f.k < 2) {
            EXPECT_EQ(result_, zv::curarray_no_scratch);
            EXPECT_EQ(host_rows(a_), ragged_contents) << "nothing changed";
            EXPECT_EQ(std::vector<int>(a_.sizes, a_.sizes + 4), (std::vector<int>{3, 0, 5, 1}));
            return;
        }
        EXPECT_EQ(std::vector<int>(a_.sizes, a_.sizes + 4), (std::vector<int>{2, 0, 4, 1}));
        if (!o.f.host()) {
            EXPECT_EQ(result_, zv::curarray_ok);
            EXPECT_EQ(host_rows(a_), pulled);
            return;
        }
        // Host allocations 2 and 3 are the new sub-arrays 0 and 2: the refused one is left
        // without storage, with the device's size, and the others arrive.
        EXPECT_EQ(result_, zv::curarray_host_alloc);
        const int failed = o.f.k == 2 ? 0 : 2;
        rows expected = pulled;
        expected[static_cast<std::size_t>(failed)].clear();
        EXPECT_EQ(a_.host_arrays[failed], nullptr);
        EXPECT_EQ(host_rows(a_), expected);
        // The next pull fills it in.
        EXPECT_EQ(zv::curarray_pull(&a_), zv::curarray_ok);
        EXPECT_EQ(host_rows(a_), pulled);
    }

    void check_release(const outcome& o) {
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.pending, cudaSuccess);
        EXPECT_EQ(a_.dev_copy, nullptr);
        EXPECT_EQ(a_.device, -1);
        EXPECT_EQ(zh::live_allocations(), base_) << "the whole mirror is released";
        if (op_ == rop::device_delete) {
            EXPECT_EQ(result_, zv::curarray_ok);
            EXPECT_EQ(host_rows(a_), ragged_contents) << "the host copy stays";
            EXPECT_EQ(dev_pointers(a_), std::vector<int*>(4, nullptr));
        } else {
            EXPECT_EQ(a_.num_arrays, 0);
            EXPECT_EQ(a_.sizes, nullptr);
            EXPECT_EQ(a_.host_arrays, nullptr);
            EXPECT_EQ(a_.dev_arrays, nullptr);
        }
    }

    rop op_;
    zv::curarray<int> a_;
    std::size_t base_ = 0;
    rows before_;
    const int* storage_ = nullptr;
    std::vector<int*> pointers_before_;
    zuvovev_tests::curarray_mirror<int> mirror_before_;
    int result_ = 0;
};

// ---- curarray: self-test ------------------------------------------------------------------

// Its device allocations: the mirror's size table, pointer table and object; 100 sub-arrays of 5
// at the first push; at the second, the 80 sub-arrays whose new size j % 5 is not zero. Its host
// allocations: the object, the three tables, 100 sub-arrays, two scratch tables for each of two
// pushes and three pulls, and the 80 resized sub-arrays.
class curarray_selftest : public scenario {
  public:
    void call() override { zv::test_vorcurarray1(); }

    void check(const outcome& o) override {
        EXPECT_EQ(o.pending, cudaSuccess) << "every error is trapped";
        if (o.f.host()) {
            check_host_failure(o);
            return;
        }
        std::vector<int> first(5, 5), second = {0, 1, 2, 3, 4};
        std::string build_line, push1_line, push2_line;
        const std::string push_line =
            trap_line("curarray_push cuda error:", cudaErrorMemoryAllocation);
        const int k = o.f.device() ? o.f.k : -1;
        if (k >= 0 && k < 3) {
            build_line = "debug error trap 1: " + oom() + "\n";
        } else if (k >= 3 && k < 103) {
            // Sub-array k - 3 recorded as empty by the first push: the pull leaves the host's
            // copy, the only one, as it was, so the sizes shown are those of a run without fault.
            push1_line = push_line;
        } else if (k >= 103) {
            // The same for the sub-array the second push could not allocate.
            push2_line = push_line;
        }
        std::string expected = "test_vorcurarray1:\n" + build_line + push1_line;
        for (int j = 0; j < 5; ++j)
            expected += "array[" + std::to_string(j) + "], size " + std::to_string(first[j]) + "\n";
        expected += push2_line;
        for (int j = 0; j < 5; ++j)
            expected +=
                "array[" + std::to_string(j) + "], size " + std::to_string(second[j]) + "\n";
        EXPECT_EQ(o.out, expected);
    }

  private:
    // A refused host allocation is not a runtime error: no error line. The sizes shown depend on
    // which allocation it was, but each is a sub-array size (0 to 5) in the two groups of five,
    // unless the object or its tables could not be made at all.
    static void check_host_failure(const outcome& o) {
        const auto lines = lines_of(o.out);
        ASSERT_GE(lines.size(), 1u);
        EXPECT_EQ(lines[0], "test_vorcurarray1:");
        if (o.f.k == 0) {
            EXPECT_EQ(lines.size(), 1u) << "no object, nothing more to show";
            return;
        }
        ASSERT_TRUE(lines.size() == 1u || lines.size() == 11u) << o.out;
        const std::regex size_line(R"(array\[([0-4])\], size ([0-5]))");
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i], m, size_line)) << lines[i];
            EXPECT_EQ(std::stoi(m[1]), static_cast<int>((i - 1) % 5)) << lines[i];
        }
    }
};

// ---- buffer operations --------------------------------------------------------------------

enum class bop { sum, minmax, setall };

// Integer-valued floats whose partial sums are all exact, so the sum does not depend on the
// order of the additions; the minimum and maximum are known by construction.
std::vector<float> buffer_values(int n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>((i * 37) % 101 - 50);
    return v;
}

class buffer_case : public scenario {
  public:
    buffer_case(bop op, int n) : op_(op), n_(n), values_(buffer_values(n)) {
        d_ = to_device(values_);
    }
    ~buffer_case() override { cudaFree(d_); }

    void call() override {
        switch (op_) {
        case bop::sum:
            sum_ = zv::dbuff_sum(d_, n_);
            break;
        case bop::minmax:
            zv::dbuff_minmax(d_, n_, &min_, &max_);
            break;
        case bop::setall:
            zv::dbuff_setall(d_, n_, 2.5f, 3, 7);
            break;
        }
    }

    void check(const outcome& o) override {
        const char* name = op_ == bop::sum      ? "dbuff_sum"
                           : op_ == bop::minmax ? "dbuff_minmax"
                                                : "dbuff_setall";
        EXPECT_EQ(o.pending, cudaSuccess) << "reported once, nothing left pending";
        const std::vector<float> after = from_device(d_, values_.size());
        if (op_ == bop::setall) {
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(after, std::vector<float>(values_.size(), 2.5f));
            return;
        }
        EXPECT_EQ(after, values_) << "the caller's buffer is only read";
        if (o.f.device()) {
            // The scratch error is the runtime's, reported as the operation's message.
            EXPECT_EQ(o.out, std::string("vorcu::") + name + " error: " + oom() + "\n");
            return;
        }
        if (o.f.host()) {
            // Host scratch is made first; without it nothing is launched, and one line says so.
            const auto lines = lines_of(o.out);
            ASSERT_EQ(lines.size(), 1u) << o.out;
            EXPECT_EQ(lines[0].rfind(std::string("vorcu::") + name + " error: ", 0), 0u)
                << lines[0];
            return;
        }
        EXPECT_EQ(o.out, "");
        if (op_ == bop::sum) {
            double exact = 0;
            for (float x : values_)
                exact += x;
            EXPECT_EQ(sum_, static_cast<float>(exact));
        } else {
            float want_lo = values_[0], want_hi = values_[0];
            for (float x : values_) {
                want_lo = x < want_lo ? x : want_lo;
                want_hi = x > want_hi ? x : want_hi;
            }
            EXPECT_EQ(min_, want_lo);
            EXPECT_EQ(max_, want_hi);
        }
    }

  private:
    bop op_;
    int n_;
    std::vector<float> values_;
    float* d_ = nullptr;
    float sum_ = -1, min_ = -1, max_ = -1;
};

// ---- random fills -------------------------------------------------------------------------

enum class fill_op { dpr32, dpr32n, dpr64 };

class random_fill_case : public scenario {
  public:
    explicit random_fill_case(fill_op op) : op_(op) {
        d_ = to_device(std::vector<float>(n, -1.0f));
    }
    ~random_fill_case() override { cudaFree(d_); }

    void call() override {
        // The default grid of the timing test, whose seed sequence is known.
        switch (op_) {
        case fill_op::dpr32:
            zv::dbuff_rand_dpr32(d_, n, &seed32_, 256, 512);
            break;
        case fill_op::dpr32n:
            zv::dbuff_rand_dpr32n(d_, n, &seed32_, 256, 512);
            break;
        case fill_op::dpr64:
            zv::dbuff_rand_dpr64(d_, n, &seed64_, 256, 512);
            break;
        }
    }

    void check(const outcome& o) override {
        const char* name = op_ == fill_op::dpr64 ? "dbuff_rand_dpr64" : "dbuff_rand_dpr32";
        EXPECT_EQ(o.pending, cudaSuccess);
        const std::vector<float> after = from_device(d_, n);
        if (o.f.any()) {
            // Seed arrays that cannot be made: the message, nothing launched, the seed untouched.
            const auto lines = lines_of(o.out);
            ASSERT_EQ(lines.size(), 1u) << o.out;
            if (o.f.device())
                EXPECT_EQ(o.out, std::string("vorcu::") + name + " error: " + oom() + "\n");
            else
                EXPECT_EQ(lines[0].rfind(std::string("vorcu::") + name + " error: ", 0), 0u)
                    << lines[0];
            EXPECT_EQ(seed32_, 15);
            EXPECT_EQ(seed64_, 15);
            EXPECT_EQ(after, std::vector<float>(n, -1.0f)) << "nothing was written";
            return;
        }
        EXPECT_EQ(o.out, "");
        // From 15 on 256 x 512 threads the caller's 32-bit seed becomes 18022415.
        if (op_ == fill_op::dpr64)
            EXPECT_NE(seed64_, 15);
        else
            EXPECT_EQ(seed32_, 18022415);
        for (float x : after) {
            ASSERT_TRUE(std::isfinite(x));
            if (op_ != fill_op::dpr32n) {
                ASSERT_GE(x, 0.0f);
                ASSERT_LE(x, 1.0f);
            }
        }
    }

  private:
    static constexpr int n = 1000;
    fill_op op_;
    float* d_ = nullptr;
    int seed32_ = 15;
    long seed64_ = 15;
};

// ---- timing test --------------------------------------------------------------------------

int open_descriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (readdir(d) != nullptr)
        ++n;
    closedir(d);
    return n;
}

// Runs in a fresh working directory holding test_scripts/. Device allocations: the buffer and
// the two fills' seed arrays. Host allocations: the 25000000-float host array and the shape
// (both raising std::bad_alloc), and the two fills' seed tables.
class timing_case : public scenario {
  public:
    timing_case() {
        char templ[] = "/tmp/zuvovev_sweep_XXXXXX";
        const char* made = mkdtemp(templ);
        EXPECT_NE(made, nullptr);
        dir_ = made != nullptr ? made : "";
        const std::string scripts = dir_ + "/test_scripts";
        EXPECT_EQ(mkdir(scripts.c_str(), 0700), 0);
        char cwd[4096];
        EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        EXPECT_EQ(chdir(dir_.c_str()), 0);
        descriptors_ = open_descriptors();
    }
    ~timing_case() override {
        std::remove((dir_ + "/" + path).c_str());
        rmdir((dir_ + "/test_scripts").c_str());
        rmdir(dir_.c_str());
        EXPECT_EQ(chdir(cwd_.c_str()), 0);
    }

    void call() override {
        try {
            zv::test_dbuff_rand_dpr32();
        } catch (const std::bad_alloc&) {
            threw_ = true;
        }
    }

    void check(const outcome& o) override {
        EXPECT_EQ(o.pending, cudaSuccess);
        EXPECT_EQ(open_descriptors(), descriptors_) << "the file is closed on every path";
        const long size = file_size();
        const auto lines = lines_of(o.out);
        ASSERT_GE(lines.size(), 1u);
        EXPECT_EQ(lines[0], "Tests of dbuff_rand_dpr32...");
        const bool host_array = o.f.host() && o.f.k < 2;
        EXPECT_EQ(threw_, host_array) << "only the host arrays raise";
        if (host_array) {
            EXPECT_EQ(lines.size(), 1u) << o.out;
            EXPECT_EQ(size, 0) << "nothing written";
            return;
        }
        if (o.f.device() && o.f.k == 0) {
            // No buffer: said so, and no record of the host array's zeros.
            EXPECT_EQ(o.out,
                      "Tests of dbuff_rand_dpr32...\ntest_dbuff_rand_dpr32 error: " + oom() + "\n");
            EXPECT_EQ(size, 0);
            return;
        }
        // The fill whose seed array was refused reports it; both records are written.
        const int failed_fill = o.f.device() ? o.f.k - 1 : (o.f.host() ? o.f.k - 2 : -1);
        std::vector<std::string> expected = {"Tests of dbuff_rand_dpr32..."};
        const char* names[] = {"dbuff_rand_dpr32", "dbuff_rand_dpr32n"};
        for (int fill = 0; fill < 2; ++fill) {
            if (fill == failed_fill) expected.push_back("vorcu::dbuff_rand_dpr32 error: ");
            expected.push_back(std::string(names[fill]) + " exec time: ");
            expected.push_back("copy (5000,5000) to host time: ");
        }
        ASSERT_EQ(lines.size(), expected.size()) << o.out;
        const std::regex msec(R"(-?[0-9]+\.[0-9]{3} msec)");
        for (std::size_t i = 1; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
            const std::string rest = lines[i].substr(expected[i].size());
            if (expected[i].rfind("vorcu::", 0) == 0) {
                EXPECT_FALSE(rest.empty());
                if (o.f.device()) {
                    EXPECT_EQ(rest, oom());
                }
            } else {
                EXPECT_TRUE(std::regex_match(rest, msec)) << lines[i];
            }
        }
        EXPECT_EQ(size, 200000024L) << "two records of 4 + 8 + 100000000 bytes";
        for (long offset : {0L, 100000012L}) {
            const std::vector<int> header = read_ints(offset, 3);
            EXPECT_EQ(header, (std::vector<int>{2, 5000, 5000})) << "record at " << offset;
        }
    }

  private:
    static constexpr const char* path = "test_scripts/test_dbuff_rand_dpr32.bin";

    long file_size() const {
        FILE* f = std::fopen(path, "rb");
        if (f == nullptr) return -1;
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fclose(f);
        return size;
    }

    std::vector<int> read_ints(long offset, int count) const {
        std::vector<int> v(static_cast<std::size_t>(count), -1);
        FILE* f = std::fopen(path, "rb");
        if (f == nullptr) return v;
        std::fseek(f, offset, SEEK_SET);
        EXPECT_EQ(std::fread(v.data(), sizeof(int), v.size(), f), v.size());
        std::fclose(f);
        return v;
    }

    std::string dir_, cwd_;
    int descriptors_ = 0;
    bool threw_ = false;
};

// ---- the table ----------------------------------------------------------------------------

template <typename S, typename... A>
std::function<std::unique_ptr<scenario>()> make(A... args) {
    return [=] { return std::make_unique<S>(args...); };
}

const std::vector<float> six = {1, 2, 3, 4, 5, 6};

// Allocation counts of the sends: a fresh copy makes the device object and its storage; a copy
// of an array without storage makes the object alone; an existing copy long enough is rewritten
// in place.
const sweep_case cases[] = {
    {"SendOverwriteFresh", 2, 0, 1, send_case<float>(send_op::overwrite, six, -1, {-1, -2}, 6)},
    {"SendOverwriteEmpty", 1, 0, 1, send_case<float>(send_op::overwrite, {}, -1, {-4}, 0)},
    {"SendOverwriteReplacing", 2, 0, 1, send_case<float>(send_op::overwrite, six, 9, {-1, -2}, 6)},
    {"SendFresh", 2, 0, 1, send_case<float>(send_op::send, six, -1, {-1, -2}, 6)},
    {"SendFreshInt", 2, 0, 1, send_case<int>(send_op::send, {7, -8, 9}, -1, {-1, -2}, 3)},
    {"SendSameLength", 0, 0, 1, send_case<float>(send_op::send, six, 6, {}, 6)},
    {"SendIntoLongerCopy", 0, 0, 1, send_case<float>(send_op::send, six, 10, {}, 10)},
    {"SendIntoShorterCopy", 2, 0, 1, send_case<float>(send_op::send, six, 3, {-1, -2}, 6)},
    {"SendEmptyOverCopy", 1, 0, 1, send_case<float>(send_op::send, {}, 4, {-4}, 0)},
    {"CuarraySum", 3, 0, 1, make<cuarray_selftest>(false)},
    {"CuarraySelfTest", 3, 1, 1, make<cuarray_selftest>(true)},
    {"CuarrayResize", 0, 1, 1, make<cuarray_host_storage>(copy_op::resize)},
    {"CuarrayCopyConstruct", 0, 1, 1, make<cuarray_host_storage>(copy_op::copy_construct)},
    {"CuarrayCopyAssign", 0, 1, 1, make<cuarray_host_storage>(copy_op::copy_assign)},
    {"CurarrayResize", 0, 3, 2, make<curarray_case>(rop::resize)},
    {"CurarrayResizeArray", 0, 1, 2, make<curarray_case>(rop::resize_array)},
    {"CurarrayDeviceNew", 6, 0, 2, make<curarray_case>(rop::device_new)},
    {"CurarrayDeviceNewReplacing", 6, 0, 2, make<curarray_case>(rop::device_new_replacing)},
    {"CurarrayPush", 2, 2, 2, make<curarray_case>(rop::push)},
    {"CurarrayPull", 0, 4, 2, make<curarray_case>(rop::pull)},
    {"CurarrayDeviceDelete", 0, 0, 2, make<curarray_case>(rop::device_delete)},
    {"CurarrayClear", 0, 0, 2, make<curarray_case>(rop::clear)},
    // Apart, so that the device sweep runs whatever the host sweep meets.
    {"CurarraySelfTestDevice", 183, 194, 1, make<curarray_selftest>(), true, false},
    {"CurarraySelfTestHost", 183, 194, 1, make<curarray_selftest>(), false, true},
    {"DbuffSumOneThread", 1, 1, 1, make<buffer_case>(bop::sum, 100)},
    {"DbuffSum", 1, 1, 1, make<buffer_case>(bop::sum, 1000)},
    {"DbuffMinmaxOneThread", 2, 2, 1, make<buffer_case>(bop::minmax, 20)},
    {"DbuffMinmax", 2, 2, 1, make<buffer_case>(bop::minmax, 1000)},
    {"DbuffSetall", 0, 0, 1, make<buffer_case>(bop::setall, 1000)},
    {"RandDpr32", 1, 1, 1, make<random_fill_case>(fill_op::dpr32)},
    {"RandDpr32n", 1, 1, 1, make<random_fill_case>(fill_op::dpr32n)},
    {"RandDpr64", 1, 1, 1, make<random_fill_case>(fill_op::dpr64)},
    {"TimingTest", 3, 4, 1, make<timing_case>()},
};

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<sweep_case>& i) {
                             return std::string(i.param.name);
                         });

} // namespace

namespace {

__global__ void reverse_through_shared(int* p) {
    __shared__ int s[64];
    s[threadIdx.x] = p[threadIdx.x];
    __syncthreads();
    p[threadIdx.x] = s[63 - threadIdx.x];
}

// A kernel with a barrier on a host thread that has never run one: the stand-in must find host
// memory for the CPU thread's block state and fiber stacks. Each plain operator new of the launch
// refused in turn: the process goes on, and the launch ran, was refused before any block started
// (an allocation error that poisons nothing), or stopped midway with a launch failure the context
// keeps until a reset; nothing is left allocated.
TEST(FaultSweepLaunch, EveryPlainNewOfAFirstBarrierLaunchRefusedInTurn) {
    zh::reset();
    zh::set_thread_count(1); // the launching thread runs the blocks itself
    const std::size_t allocations = zh::live_allocations(), bytes = zh::live_bytes();
    bool reached = true;
    for (int k = 0; reached && k < 1000; ++k) {
        SCOPED_TRACE("plain operator new " + std::to_string(k) + " refused");
        std::vector<int> in(64), out(64, -1);
        for (int i = 0; i < 64; ++i)
            in[static_cast<std::size_t>(i)] = i;
        int* d = to_device(in);
        cudaError_t e = cudaSuccess;
        std::thread([&] {
            host_alloc::fail_after(k, host_alloc::scalar);
            zuvovev::launch(reverse_through_shared, 1, 64, d);
            reached = !host_alloc::armed();
            host_alloc::disarm();
            e = cudaGetLastError();
        }).join();
        if (e == cudaSuccess) {
            out = from_device(d, 64);
            for (int i = 0; i < 64; ++i)
                EXPECT_EQ(out[static_cast<std::size_t>(i)], 63 - i);
            EXPECT_EQ(cudaFree(d), cudaSuccess);
        } else if (e == cudaErrorMemoryAllocation) {
            // Refused before any block ran: nothing written, the context sound, d still ours.
            EXPECT_TRUE(reached) << "failed without a refusal";
            EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess) << "a refused launch poisons nothing";
            EXPECT_EQ(from_device(d, 64), in);
            EXPECT_EQ(cudaFree(d), cudaSuccess);
        } else {
            EXPECT_TRUE(reached) << "failed without a refusal";
            EXPECT_EQ(e, cudaErrorLaunchFailure);
            EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure) << "kept by the context";
            EXPECT_EQ(cudaDeviceReset(), cudaSuccess); // takes d with it
        }
        EXPECT_EQ(zh::live_allocations(), allocations);
        EXPECT_EQ(zh::live_bytes(), bytes);
    }
    EXPECT_FALSE(reached) << "the launch never ran out of plain allocations to refuse";
    zh::set_thread_count(0);
    zh::reset();
}

} // namespace
