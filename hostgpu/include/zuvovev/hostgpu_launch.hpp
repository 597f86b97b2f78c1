/// @file
/// Private: how the CPU stand-in runs a launch. zuvovev::launch (runtime.hpp) and
/// cudaLaunchKernel call into it; nothing else should.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "zuvovev/hostgpu_types.hpp"

/// @cond INTERNAL

namespace zuvovev::hostgpu::detail {

// Validates a launch (context, shape, pointer arguments) on the calling thread's current GPU. On
// refusal it records the error as the thread's last error and returns false; the kernel must not
// run.
bool admit_launch(long long blocks, long long threads, const void* const* pointers,
                  std::size_t npointers);

// admit_launch for a three-dimensional launch with dynamic shared memory, with the limits of a GPU
// of compute capability 7.5: an invalid shape fails with cudaErrorInvalidConfiguration, more
// dynamic shared memory than `kernel` may have with cudaErrorInvalidValue.
bool admit_grid(const void* kernel, dim3 grid, dim3 block, std::size_t shared_bytes,
                const void* const* pointers, std::size_t npointers);

// Validates the stream of a launch: a default stream, or a live stream created on the current
// GPU. Otherwise records cudaErrorInvalidResourceHandle and returns false; the kernel must not
// run.
bool admit_stream(cudaStream_t stream);

// The dynamic shared memory a launch of `kernel` may ask for: 48 KiB unless raised (up to
// 64 KiB) by cudaFuncSetAttribute(kernel, cudaFuncAttributeMaxDynamicSharedMemorySize, bytes).
std::size_t max_dynamic_shared(const void* kernel);
// Sets it; false (nothing changed) when bytes is above 64 KiB.
bool set_max_dynamic_shared(const void* kernel, std::size_t bytes);

// Records e as the calling thread's last error (a sticky fault of the current GPU comes first)
// and returns what was recorded.
cudaError_t fail_launch(cudaError_t e);

// The simulated GPU a launch from the calling thread runs on.
int launch_device();

// True when the byte range [p, p + bytes) lies inside one live allocation of the calling
// thread's current GPU (bytes = 0: p itself inside one). A lookup in the ordered registry, for
// wrappers that check a buffer before launching; records no error.
bool current_device_range(const void* p, std::size_t bytes);

// After a launch has run: records a fault that poisoned the context while it ran as the calling
// thread's last error. False when there was one.
bool finish_launch();

// Async mode (hostgpu::set_async): true when work submitted by the calling thread is kept for its
// stream instead of run (the mode is on and the thread runs no kernel). defer_work keeps `work`
// for `stream` (of the current GPU) and returns its submission number; wait_legacy_stream runs
// what work on the legacy default stream submitted now would wait for.
bool deferring();
unsigned long long defer_work(cudaStream_t stream, std::function<void()> work);
void wait_legacy_stream();

// A launch from device code (dynamic parallelism): the host backend cannot give the child grid
// blocks and shared memory of its own beside its parent's, so it stops the calling kernel with a
// sticky cudaErrorNotSupported and a one-line message, never running the child nested.
[[noreturn]] void refuse_device_launch();

// What the CPU threads that run a launch see: the built-in shapes, and the GPU whose context a
// fault inside the kernel poisons.
struct launch_shape {
    dim3 grid;
    dim3 block;
    int device;
};

// Runs units [first, last) of a job on the calling CPU thread, with the launch's gridDim,
// blockDim and kernel context already set.
using range_fn = void (*)(const void* context, unsigned long long first, unsigned long long last);

// How run_parallel hands a job's units to the CPU threads. The units are split into one
// contiguous share per CPU thread taking part (as even as `grain` allows); share t goes to the
// same CPU thread on every launch with the same units, options and thread count, so what a
// thread touched in the last call is still in its core's caches. A thread that has drained its
// own share takes pieces of the others', so a late or descheduled thread delays nobody; a body
// must therefore not depend on which CPU thread runs which range, nor on how the units are cut.
struct run_options {
    // Every range a body gets starts at a multiple of grain and spans whole multiples of it,
    // except that the last range of the job ends at `units`.
    unsigned long long grain = 1;
    // Pieces each share is claimed in (0: the pool's default, 4). More pieces balance uneven
    // units better; 1 gives each CPU thread its share as one contiguous slice in one body call
    // (unless another thread takes it whole), for bodies whose units may run in any order.
    unsigned slices = 0;
    // At most this many CPU threads take part (0: every one): for a job too small to pay for
    // waking them all. 1 runs the job on the launching thread.
    int max_threads = 0;
};

// Runs units [0, units) of a job spread over the CPU's cores and returns when all are done, on
// the calling thread alone when the pool is busy with another host thread's job or when called
// from inside a kernel. A unit is whatever the caller's body makes of it: a GPU thread of a
// lockstep body, a whole block. Each body call gets the launch's gridDim, blockDim and kernel
// context; threadIdx and blockIdx are the body's to set.
void run_parallel(const launch_shape& shape, unsigned long long units, const void* context,
                  range_fn body, const run_options& options);

// run_parallel with the default options and ranges that are multiples of `grain`.
inline void run_parallel(const launch_shape& shape, unsigned long long units, const void* context,
                         range_fn body, unsigned long long grain = 1) {
    run_options options;
    options.grain = grain;
    run_parallel(shape, units, context, body, options);
}

// Inside a body: the CPU thread running it within its job, in [0, cpu_threads()), and how many
// CPU threads the job is spread over (1 when it runs on the launching thread alone). A body may
// key per-CPU-thread scratch on it; it must not let results depend on it. 0 and 1 outside
// kernels.
unsigned cpu_thread_index();
unsigned cpu_threads();

// Poisons the context of the GPU whose kernel the calling CPU thread runs with fault e (the
// first fault wins); nothing outside a kernel.
void report_fault(cudaError_t e);

template <typename T>
inline void collect_pointer(const T& value, const void** out, std::size_t& n) {
    if constexpr (std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>)
        // const_cast: a volatile pointer parameter names device memory as well as any other.
        out[n++] = const_cast<const void*>(static_cast<const volatile void*>(value));
    else
        (void)value;
}

// The pointer arguments of a launch, for the admission check.
template <typename Params>
struct pointer_list {
    const void* at[std::tuple_size_v<Params> + 1] = {};
    std::size_t n = 0;
    explicit pointer_list(const Params& params) {
        std::apply([&](const auto&... p) { (collect_pointer(p, at, n), ...); }, params);
    }
};

// One GPU thread's run of the kernel with its own copy of the arguments (parameters are per
// thread), given the launch context.
using thread_fn = void (*)(const void* context);

// Runs body(context, first, last) as kernel code (faults.cpp): a memory or arithmetic fault in it,
// or the watchdog finding its GPU without progress, ends the piece there with the GPU's sticky
// error instead of ending the process. The frames the landing abandons put right what they hold
// through cleanups registered beside them, run newest first.
struct fault_note;
void run_guarded(range_fn body, const void* context, unsigned long long first,
                 unsigned long long last);
void push_cleanup(void (*fn)(void* arg, fault_note& note), void* arg) noexcept;
void pop_cleanup() noexcept;

// The blocks of a launch that one CPU thread runs, one after another, each block's threads
// together (blocks.cpp). A block's threads run as a plain loop on the CPU thread's own stack until
// one of them reaches a barrier or warp intrinsic; from then on the block's later threads run on
// fibers and meet at its barriers, and the thread that got there first resumes from the barrier.
struct block_state;
class block_range {
  public:
    // kernel: its address, for messages (null for a callable, which `name` then names).
    block_range(thread_fn fn, const void* context, std::size_t shared_bytes, int device,
                const void* kernel, const char* name = nullptr);
    ~block_range();
    block_range(const block_range&) = delete;
    block_range& operator=(const block_range&) = delete;
    // Starts block b (blockIdx, the shared-memory pattern in checking mode); false when the
    // kernel has faulted, so that no further block runs.
    bool begin_block(unsigned long long b);
    // True once the current block's threads run on fibers: the loop must stop and call finish.
    bool on_fibers() const { return *fibers_; }
    // Thread t returned on the CPU thread's own stack after the block went on fibers: runs the
    // rest of the block to its end.
    void finish(unsigned t);
    // Thread t left the kernel by an exception (a trap, an assert, a stopped block, or a host
    // exception, which is a launch failure): stops the block.
    void abort(unsigned t);

  private:
    // Everything a fault's landing needs is in the state, off the stack it abandons.
    block_state* state_;
    const bool* fibers_;
};

// Makes the calling CPU thread's block state ahead of a launch of `shape`; false when the host
// has no memory for it.
bool reserve_launch(const launch_shape& shape) noexcept;

template <typename Kernel, typename Params>
struct block_launch {
    Kernel kernel;
    const Params* params;
    std::size_t shared_bytes;
    int device;
    const char* name;
};

// A kernel's address, where it is a function (a translated <<<>>> launch runs a callable).
template <typename Kernel>
const void* kernel_address(const Kernel& kernel) {
    if constexpr (std::is_pointer_v<Kernel>)
        return reinterpret_cast<const void*>(kernel);
    else
        return nullptr;
}

template <typename Kernel, typename Params>
void run_one_thread(const void* context) {
    const auto& cx = *static_cast<const block_launch<Kernel, Params>*>(context);
    std::apply(cx.kernel, *cx.params);
}

// Runs blocks [first, last) (x fastest, then y, then z); within a block threadIdx.x is fastest.
template <typename Kernel, typename Params>
void run_block_range(const void* context, unsigned long long first, unsigned long long last) {
    const auto& cx = *static_cast<const block_launch<Kernel, Params>*>(context);
    block_range range(&run_one_thread<Kernel, Params>, context, cx.shared_bytes, cx.device,
                      kernel_address(cx.kernel), cx.name);
    const dim3 shape = blockDim;
    const unsigned n = shape.x * shape.y * shape.z;
    for (unsigned long long b = first; b < last; ++b) {
        if (!range.begin_block(b)) return;
        uint3 i{0, 0, 0};
        for (unsigned t = 0; t < n; ++t) {
            threadIdx = i;
            try {
                std::apply(cx.kernel, *cx.params);
            } catch (...) {
                range.abort(t);
                break;
            }
            if (range.on_fibers()) {
                range.finish(t);
                break;
            }
            if (++i.x == shape.x) {
                i.x = 0;
                if (++i.y == shape.y) {
                    i.y = 0;
                    ++i.z;
                }
            }
        }
    }
}

// run_block_range on a CPU thread of the pool, where no exception may escape: a CPU thread that
// cannot get the host memory to run blocks (its block state, fiber stacks) ends the kernel with a
// launch failure that the context keeps, as a GPU reports a launch it could not run.
template <typename Kernel, typename Params>
void run_blocks(const void* context, unsigned long long first, unsigned long long last) {
    try {
        run_block_range<Kernel, Params>(context, first, last);
    } catch (const std::bad_alloc&) {
        report_fault(cudaErrorLaunchFailure);
    }
}

// Runs an admitted launch of `kernel` on GPU `device`; a fault while it ran is recorded as the
// calling thread's last error.
template <typename Kernel, typename Params>
cudaError_t run_admitted(Kernel kernel, dim3 grid, dim3 block, std::size_t shared_bytes,
                         const Params& params, int device, const char* name = nullptr) {
    // The launching thread runs blocks too: without host memory for them nothing starts, and the
    // launch is refused as a GPU refuses one it has no resources for.
    const launch_shape shape{grid, block, device};
    if (!reserve_launch(shape)) return fail_launch(cudaErrorMemoryAllocation);
    const block_launch<Kernel, Params> context{kernel, &params, shared_bytes, device, name};
    run_parallel(shape, 1ULL * grid.x * grid.y * grid.z, &context, &run_blocks<Kernel, Params>);
    return finish_launch() ? cudaSuccess : cudaPeekAtLastError();
}

// Runs `kernel` over grid x block with its arguments already converted to its parameter types.
// Launches complete before they return, on any valid stream (in async mode they are checked now
// and run when their stream is waited for); failures are recorded as the calling thread's last
// error.
template <typename Kernel, typename Params>
cudaError_t launch_blocks(Kernel kernel, dim3 grid, dim3 block, std::size_t shared_bytes,
                          const Params& params, cudaStream_t stream = nullptr,
                          const char* name = nullptr) {
    if (hostgpu::in_kernel()) refuse_device_launch();
    const pointer_list<Params> pointers(params);
    if (!admit_grid(kernel_address(kernel), grid, block, shared_bytes, pointers.at, pointers.n) ||
        !admit_stream(stream))
        return cudaPeekAtLastError();
    const int device = launch_device();
    if (deferring()) {
        // Checked now, as a GPU checks a launch when it is made; run when its stream is waited
        // for, with a copy of the arguments as the GPU keeps them.
        defer_work(stream, [kernel, grid, block, shared_bytes, params, device, name] {
            run_admitted(kernel, grid, block, shared_bytes, params, device, name);
        });
        return cudaSuccess;
    }
    return run_admitted(kernel, grid, block, shared_bytes, params, device, name);
}

// What zuvovev-nvcc makes of `kernel<<<grid, block, shared, stream>>>(args)`:
// chevron("kernel", [=](auto... p) { kernel(p...); }, grid, block, shared, stream)(args). Each GPU
// thread calls the kernel with its own copy of the arguments as they were given, so default
// arguments, deduced template arguments and overloads resolve as in nvcc's call; pointer
// arguments are checked as for any launch.
template <typename Call>
class chevron_launch {
  public:
    chevron_launch(const char* name, Call call, dim3 grid, dim3 block, std::size_t shared,
                   cudaStream_t stream)
        : name_(name), call_(call), grid_(grid), block_(block), shared_(shared), stream_(stream) {}
    template <typename... A>
    void operator()(A&&... args) const {
        static_assert((std::is_trivially_copyable_v<std::decay_t<A>> && ...),
                      "kernel arguments must be trivially copyable (a GPU receives their bytes): "
                      "pass a device pointer or the device copy");
        const std::tuple<std::decay_t<A>...> params(std::forward<A>(args)...);
        launch_blocks(call_, grid_, block_, shared_, params, stream_, name_);
    }

  private:
    const char* name_;
    Call call_;
    dim3 grid_, block_;
    std::size_t shared_;
    cudaStream_t stream_;
};

template <typename Call>
chevron_launch<Call> chevron(const char* name, Call call, dim3 grid, dim3 block,
                             std::size_t shared = 0, cudaStream_t stream = nullptr) {
    return chevron_launch<Call>(name, call, grid, block, shared, stream);
}

// A literal 0 (or NULL) in a translated launch's arguments: converts to the parameter it meets,
// a pointer as well as a number, as the literal does in nvcc's call.
struct literal_zero {
    template <typename T, typename = std::enable_if_t<std::is_pointer_v<T> ||
                                                      std::is_arithmetic_v<T> || std::is_enum_v<T>>>
    constexpr operator T() const {
        return T(0);
    }
};

// False for every T: the translation's refusal of an extern __shared__ array at namespace scope.
template <typename T>
constexpr bool namespace_extern_shared = false;

// Most GPU threads one CPU thread runs side by side in the lockstep form of a grid-stride kernel,
// and the most bytes of lane state it keeps (in L2). A CPU thread that owns a grid's whole row
// (one CPU thread, or a grid of a few thousand threads on two: min/max's 12,800 lanes of 8 bytes)
// then reads or writes each stride step as one stream that continues where the last one ended.
constexpr unsigned lockstep_max_lanes = 16384;
constexpr unsigned lockstep_state_bytes = 128 * 1024;

// The lane states live in thread-local storage rather than on the stack, which may be small in a
// caller's thread; a lockstep launch nested in another on the same CPU thread (a body that
// launches) gets a small stack array instead of the one that is in use.
class lane_storage {
  public:
    lane_storage() : owner_(!in_use()) {
        if (!owner_) return;
        in_use() = true;
        push_cleanup(&release, nullptr); // a fault in the body leaves the storage free
    }
    ~lane_storage() {
        if (!owner_) return;
        pop_cleanup();
        in_use() = false;
    }
    lane_storage(const lane_storage&) = delete;
    lane_storage& operator=(const lane_storage&) = delete;
    // Room for lockstep_state_bytes, or null when nested.
    void* get() const { return owner_ ? bytes() : nullptr; }
    // Room for lockstep_state_bytes whose start lies between 1.5 and 1.6 KiB, mod 4 KiB, below
    // `input`: lane l's state and its element of a stride step are then never a multiple of
    // 4 KiB apart, where a load that matches an earlier store's low 12 address bits would wait
    // for that store (4K aliasing; it cost two CPU threads a quarter of the sum's speed).
    void* away_from(std::uintptr_t input) const {
        if (!owner_) return nullptr;
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(bytes());
        return bytes() + (input - start - 1536) % 4096 / 64 * 64;
    }

  private:
    static void release(void*, fault_note&) { in_use() = false; }
    static bool& in_use() {
        static thread_local bool b = false;
        return b;
    }
    static unsigned char* bytes() {
        alignas(64) static thread_local unsigned char b[lockstep_state_bytes + 4096];
        return b;
    }
    bool owner_;
};

// Optional parts of a grid-stride body that the lockstep runner uses when present:
// - `host_elements(first, last, stride)`: the body's elements may be produced in any order and
//   any partition, each from nothing but its index (no state carried between a thread's
//   elements, begin and finish without effect); the runner hands each range of GPU threads the
//   matching share of the elements instead, so a CPU thread writes one contiguous slice.
// - `stream(i)`: the address of element i of the input the steps read, so that the runner can
//   prefetch a later stride step's run while it steps through this one (one run per stride step
//   leaves the hardware prefetcher a new stream to find at every step), and place the lane states
//   away from it.
template <typename Body, typename = void>
struct has_host_elements : std::false_type {};
template <typename Body>
struct has_host_elements<
    Body, std::void_t<decltype(std::declval<const Body&>().host_elements(0LL, 0LL, 0LL))>>
    : std::true_type {};
template <typename Body, typename = void>
struct has_stream : std::false_type {};
template <typename Body>
struct has_stream<Body, std::void_t<decltype(std::declval<const Body&>().stream(0LL))>>
    : std::true_type {};

// The grain of a lockstep job. An ordered body gets one lane run per CPU thread (rounded to 16
// lanes, so that rounding leaves no CPU thread idle: 5120 lanes on 15 CPU threads make 15 runs of
// 352), at most lockstep_max_lanes: each piece of work is a separate pass over the rows, so a CPU
// thread that owns its share in one run reads each stride step as one contiguous stretch, and
// with one CPU thread the whole buffer as one stream. An order-free body turns any range of
// threads into one contiguous slice of elements, so it takes single threads, and the pool can
// balance its pieces.
template <typename Body = void>
inline unsigned lockstep_width(unsigned long long total_threads, int cpu_threads) {
    if constexpr (!std::is_void_v<Body>) {
        if constexpr (has_host_elements<Body>::value) return 1;
    }
    const unsigned long long cpus =
        cpu_threads > 0 ? static_cast<unsigned long long>(cpu_threads) : 1;
    const unsigned long long share = (total_threads + cpus - 1) / cpus;
    const unsigned long long width = (share + 15) / 16 * 16;
    return static_cast<unsigned>(width < lockstep_max_lanes ? width : lockstep_max_lanes);
}

// Runs f compiled for AVX2 where the CPU has it (inlined into this clone, so that the lanes'
// loops vectorise eight wide). AVX2 without FMA rounds every operation as the baseline code does
// (the build contracts nothing either way), so the results are the same bits.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
template <typename F>
__attribute__((target("avx2"), flatten)) void run_avx2(const F& f) {
    f();
}
template <typename F>
inline void run_best_isa(const F& f) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        run_avx2(f);
    else
        f();
}
#else
template <typename F>
inline void run_best_isa(const F& f) {
    f();
}
#endif

// Runs lanes [g0, g0 + width) of a grid-stride body through all their stride steps. A body that
// names its input has a later stride step's run prefetched a few lines at a time as the steps
// go: a burst of a whole run's prefetches up front fills the core's miss queue and
// stalls, and with two or more CPU threads (each reading a gapped part of every row, which the
// hardware prefetcher follows badly) the burst cost half the memory bandwidth.
template <typename Body>
void run_lane_run(const Body& body, typename Body::state* lanes, long long g0, long long width,
                  long long n, long long stride) {
    for (long long l = 0; l < width; ++l)
        lanes[l] = body.begin(g0 + l);
    for (long long base = g0; base < n; base += stride) {
        const long long active = n - base < width ? n - base : width;
        if constexpr (has_stream<Body>::value) {
            using element = std::remove_pointer_t<decltype(body.stream(0))>;
            constexpr long long line = 64 / sizeof(element) > 0 ? 64 / sizeof(element) : 1;
            // At least 4 KiB ahead: a narrow run (many CPU threads) is through its step before
            // a prefetch of the next one would have arrived.
            const long long steps = 4096 / (width * static_cast<long long>(sizeof(element))) + 1;
            const long long next = base + steps * stride;
            const long long ahead = next < n ? (n - next < active ? n - next : active) : 0;
            // Blocks of 16 lines: few enough prefetches at once for the miss queue, and enough
            // steps between them for the steps' loop to vectorise.
            constexpr long long block = 16 * line;
            for (long long b = 0; b < active; b += block) {
                const long long end = active - b < block ? active : b + block;
                for (long long l = b; l < end && l < ahead; l += line)
                    __builtin_prefetch(body.stream(next + l));
                for (long long l = b; l < end; ++l)
                    body.step(lanes[l], base + l);
            }
        } else {
            for (long long l = 0; l < active; ++l)
                body.step(lanes[l], base + l);
        }
    }
    for (long long l = 0; l < width; ++l)
        body.finish(lanes[l], g0 + l);
}

// Runs a grid-stride body for GPU threads [first, last) with consecutive threads as lanes: the
// lanes advance through the stride steps together (lanes inner, steps outer), so each step touches
// one contiguous run of elements instead of one element per 4 KiB-aligned stride. Every lane still
// visits its own elements in its own order, so results are those of the per-thread loop bit for
// bit.
template <typename Body>
void run_lockstep(const void* context, unsigned long long first, unsigned long long last) {
    const Body& body = *static_cast<const Body*>(context);
    const long long n = body.count();
    const long long stride = 1LL * blockDim.x * gridDim.x;
    if constexpr (has_host_elements<Body>::value) {
        // Threads [first, last) of `stride` own elements [first n / stride, last n / stride):
        // the ranges of a partition of the threads partition the elements. (A grid of 2^41
        // threads over 2^31 elements: the product needs 128 bits.)
        const auto share = [&](unsigned long long t) {
            return static_cast<long long>(static_cast<unsigned __int128>(t) *
                                          static_cast<unsigned long long>(n) /
                                          static_cast<unsigned long long>(stride));
        };
        if (n > 0) run_best_isa([&] { body.host_elements(share(first), share(last), stride); });
    } else {
        using state = typename Body::state;
        // Raw storage holds states that need no construction (every library body's); others,
        // and a nested launch, run in narrower runs on the stack.
        constexpr bool raw = std::is_trivially_default_constructible_v<state> &&
                             std::is_trivially_copyable_v<state> && alignof(state) <= 64;
        constexpr unsigned long long by_bytes = lockstep_state_bytes / sizeof(state);
        constexpr unsigned long long full =
            by_bytes < lockstep_max_lanes ? (by_bytes > 0 ? by_bytes : 1) : lockstep_max_lanes;
        constexpr unsigned long long narrow = 64;
        const lane_storage storage;
        state small[narrow];
        state* const lanes =
            raw && storage.get() != nullptr ? static_cast<state*>(storage.get()) : small;
        const unsigned long long cap = lanes == small ? narrow : full;
        // Runs of equal width, so that none is a thin remainder.
        const unsigned long long count = last - first, runs = (count + cap - 1) / cap;
        run_best_isa([&] {
            for (unsigned long long r = 0; r < runs; ++r) {
                const unsigned long long g0 = first + count * r / runs;
                const unsigned long long g1 = first + count * (r + 1) / runs;
                state* at = lanes;
                if constexpr (has_stream<Body>::value) {
                    using element = std::remove_pointer_t<decltype(body.stream(0))>;
                    if (lanes != small)
                        at = static_cast<state*>(
                            storage.away_from(reinterpret_cast<std::uintptr_t>(body.stream(0)) +
                                              g0 * sizeof(element)));
                }
                run_lane_run(body, at, static_cast<long long>(g0), static_cast<long long>(g1 - g0),
                             n, stride);
            }
        });
    }
}

// The lockstep form of a one-dimensional grid-stride launch of `kernel` whose per-thread logic is
// Body, built from the converted arguments; same checks and results as the kernel itself, which
// runs instead when lockstep() is off.
template <typename Body, typename Kernel, typename Params>
void launch_lockstep(Kernel kernel, int blocks, int threads, const Params& params) {
    if (!lockstep()) {
        if (blocks < 1 || threads < 1)
            fail_launch(cudaErrorInvalidConfiguration);
        else
            launch_blocks(kernel, dim3(static_cast<unsigned>(blocks)),
                          dim3(static_cast<unsigned>(threads)), 0, params);
        return;
    }
    const pointer_list<Params> pointers(params);
    if (!admit_launch(blocks, threads, pointers.at, pointers.n)) return;
    // A legacy-stream launch that runs now: what it would wait for runs first.
    if (deferring()) wait_legacy_stream();
    const Body body = std::make_from_tuple<Body>(params);
    const launch_shape shape{dim3(static_cast<unsigned>(blocks)),
                             dim3(static_cast<unsigned>(threads)), launch_device()};
    run_parallel(shape, 1ULL * blocks * threads, &body, &run_lockstep<Body>,
                 lockstep_width<Body>(1ULL * blocks * threads, thread_count()));
    finish_launch();
}

template <typename... P, std::size_t... I>
std::tuple<std::decay_t<P>...> params_from_argv(void** args, std::index_sequence<I...>) {
    return std::tuple<std::decay_t<P>...>(*static_cast<std::decay_t<P>*>(args[I])...);
}

} // namespace zuvovev::hostgpu::detail
/// @endcond
