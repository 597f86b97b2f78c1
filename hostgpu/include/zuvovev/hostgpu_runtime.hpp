/// @file
/// The subset of the CUDA runtime API that zuvovev needs, implemented on the CPU.
///
/// This header stands in for `<cuda_runtime.h>` when the library is built for the host backend.
/// It is written from the documented behaviour of the runtime calls zuvovev makes; device memory
/// is ordinary host memory, tracked so that misuse is reported as a careful GPU would report it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <tuple>
#include <type_traits>
#include <utility>

#include "zuvovev/hostgpu_vector_types.hpp"

#if defined(__CUDACC__)
#error "hostgpu_runtime.hpp is the CPU stand-in; nvcc builds use the real CUDA runtime"
#endif

/// Execution-space qualifiers mean nothing on the CPU: every function is an ordinary function,
/// and these expand to nothing (`__forceinline__` to an always-inline inline).
/// @{
#define __host__
#define __device__
#define __global__
#define __constant__
#define __shared__
#define __forceinline__ inline __attribute__((always_inline))
/// @}

/// Result codes of the runtime calls, with the values of the CUDA runtime. Only these codes
/// occur. A failing call also records its code as the calling thread's last error.
enum cudaError_t {
    cudaSuccess = 0,                      ///< no error
    cudaErrorInvalidValue = 1,            ///< a null, out-of-range or non-device argument
    cudaErrorMemoryAllocation = 2,        ///< out of (simulated) device memory, or an injected
                                          ///< failure (hostgpu::fail_allocation_after)
    cudaErrorInvalidConfiguration = 9,    ///< a launch shape outside blocks >= 1, threads 1..1024
    cudaErrorInvalidDevicePointer = 17,   ///< cudaFree of a pointer that is no live allocation
    cudaErrorInvalidMemcpyDirection = 21, ///< a cudaMemcpyKind outside the enumeration
    cudaErrorNoDevice = 100,              ///< no simulated GPU
    cudaErrorInvalidDevice = 101,         ///< no such simulated GPU
    cudaErrorOperatingSystem = 304,       ///< the host could not provide a resource (a thread,
                                          ///< host memory for the runtime's own bookkeeping)
    cudaErrorIllegalAddress = 700,        ///< a kernel pointer argument outside the current GPU's
                                          ///< live allocations; the kernel did not run
};
/// The other name of cudaError_t, as in the CUDA runtime.
using cudaError = cudaError_t;

/// Direction of a cudaMemcpy.
enum cudaMemcpyKind {
    cudaMemcpyHostToHost = 0,     ///< host to host: no device range is checked
    cudaMemcpyHostToDevice = 1,   ///< host to device: dst must lie in a live allocation
    cudaMemcpyDeviceToHost = 2,   ///< device to host: src must lie in a live allocation
    cudaMemcpyDeviceToDevice = 3, ///< device to device: both must lie in live allocations
    cudaMemcpyDefault = 4,        ///< each side is device memory when it lies in an allocation
};

// uint3, the type of threadIdx and blockIdx, is one of the vector types.

/// A grid or block shape; components not given are 1.
struct dim3 {
    /// The extents in x, y and z.
    /// @{
    unsigned int x, y, z;
    /// @}
    /// The shape (vx, vy, vz), also the implicit conversion from one unsigned extent.
    constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1)
        : x(vx), y(vy), z(vz) {}
    /// The shape (v.x, v.y, v.z).
    constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
};

/// Built-in indices of the GPU thread that the calling CPU thread is running: the thread in its
/// block, the block in the grid, the block shape and the grid shape (launches are
/// one-dimensional, so y and z are 0 or 1). __thread rather than thread_local: no dynamic
/// initialisation, so reads compile to a plain TLS load.
/// @{
extern __thread uint3 threadIdx;
extern __thread uint3 blockIdx;
extern __thread dim3 blockDim;
extern __thread dim3 gridDim;
/// @}

/// Allocates size bytes on the current simulated GPU and stores the address in *devPtr (null
/// for size 0, which succeeds). Fails with cudaErrorInvalidValue for a null devPtr,
/// cudaErrorInvalidDevice when the current GPU no longer exists, and cudaErrorMemoryAllocation
/// past the memory limit or at an injected failure; *devPtr is then null.
cudaError_t cudaMalloc(void** devPtr, std::size_t size);
/// cudaMalloc for any pointer type.
template <typename T>
inline cudaError_t cudaMalloc(T** devPtr, std::size_t size) {
    return cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}
/// Frees a device allocation by its base address, on whichever simulated GPU owns it. A null
/// pointer succeeds; any other address that is not the base of a live allocation fails with
/// cudaErrorInvalidDevicePointer.
cudaError_t cudaFree(void* devPtr);
/// Copies count bytes. A count of 0 succeeds at once; a null dst or src, or a
/// device side whose byte range does not lie within one live allocation (any GPU), fails with
/// cudaErrorInvalidValue; a kind outside cudaMemcpyKind fails with
/// cudaErrorInvalidMemcpyDirection. Nothing is copied on failure.
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind);
/// Sets count bytes of device memory to the byte value. A count of 0 succeeds; a range outside
/// one live allocation fails with cudaErrorInvalidValue.
cudaError_t cudaMemset(void* devPtr, int value, std::size_t count);
/// Waits for the device. Launches complete before they return, so this only reports a fault that
/// poisoned the current GPU's context (see cudaDeviceReset), or cudaSuccess.
cudaError_t cudaDeviceSynchronize();
/// Destroys the current GPU's context as a GPU runtime does: every live allocation of that GPU is
/// freed and a sticky fault is cleared. A fault inside a kernel (an illegal address, a device-side
/// assert or trap) is sticky: until this call every call on that GPU returns it, and
/// cudaGetLastError cannot clear it.
cudaError_t cudaDeviceReset();
/// Returns the calling thread's last error and clears it (cudaSuccess when none is pending).
cudaError_t cudaGetLastError();
/// Returns the calling thread's last error without clearing it.
cudaError_t cudaPeekAtLastError();
/// A one-line English description of the code; "unrecognized error code" for a value outside
/// cudaError_t.
const char* cudaGetErrorString(cudaError_t error);
/// The code's enumerator name ("cudaErrorInvalidValue"); "cudaErrorUnknown" for a value outside
/// cudaError_t.
const char* cudaGetErrorName(cudaError_t error);
/// Stores the calling thread's current simulated GPU (0 until set) in *device; a null device
/// fails with cudaErrorInvalidValue.
cudaError_t cudaGetDevice(int* device);
/// Makes GPU device current for the calling thread; a device outside [0, device count) fails
/// with cudaErrorInvalidDevice and keeps the current one.
cudaError_t cudaSetDevice(int device);
/// Stores the number of simulated GPUs in *count; a null count fails with cudaErrorInvalidValue.
cudaError_t cudaGetDeviceCount(int* count);

// What device code calls: atomics and fences, intrinsics and CUDA's additions to the math library.
#include "zuvovev/hostgpu_atomics.hpp"
#include "zuvovev/hostgpu_device_functions.hpp"

/// @cond INTERNAL
// Declared again here for launch_grid_stride; documented with the other controls in hostgpu.hpp.
namespace zuvovev::hostgpu {
int thread_count();
}
/// @endcond

namespace zuvovev::hostgpu::detail {

// Validates a launch (context, shape, pointer arguments) on the calling thread's current GPU. On
// refusal it records the error as the thread's last error and returns false; the kernel must not
// run.
bool admit_launch(long long blocks, long long threads, const void* const* pointers,
                  std::size_t npointers);

// The simulated GPU a launch from the calling thread runs on.
int launch_device();

// True when the byte range [p, p + bytes) lies inside one live allocation of the calling
// thread's current GPU (bytes = 0: p itself inside one). A lookup in the ordered registry, for
// wrappers that check a buffer before launching; records no error.
bool current_device_range(const void* p, std::size_t bytes);

// After a launch has run: records a fault that poisoned the context while it ran as the calling
// thread's last error. False when there was one.
bool finish_launch();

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
        out[n++] = static_cast<const void*>(value);
    else
        (void)value;
}

// Checks a launch of a kernel with these (already converted) arguments: shape, and every pointer
// argument against the current GPU's live allocations.
template <typename Params>
bool admit_params(int blocks, int threads, const Params& params) {
    const void* pointers[std::tuple_size_v<Params> + 1] = {};
    std::size_t npointers = 0;
    std::apply([&](const auto&... p) { (collect_pointer(p, pointers, npointers), ...); }, params);
    return admit_launch(blocks, threads, pointers, npointers);
}

template <typename Kernel, typename Params>
struct launch_context {
    Kernel kernel;
    const Params* params;
};

template <typename Kernel, typename Params>
void run_threads(const void* context, unsigned long long first, unsigned long long last) {
    const auto& cx = *static_cast<const launch_context<Kernel, Params>*>(context);
    const unsigned long long per_block = blockDim.x;
    unsigned long long block = first / per_block;
    unsigned long long thread = first % per_block;
    blockIdx = uint3{static_cast<unsigned>(block), 0, 0};
    for (unsigned long long g = first; g < last; ++g) {
        threadIdx = uint3{static_cast<unsigned>(thread), 0, 0};
        // Each GPU thread gets its own copy of the arguments, as parameters are per thread.
        std::apply(cx.kernel, *cx.params);
        if (++thread == per_block) {
            thread = 0;
            blockIdx.x = static_cast<unsigned>(++block);
        }
    }
}

// Most GPU threads one CPU thread runs side by side in the lockstep form of a grid-stride kernel;
// their states stay in L1/L2.
constexpr unsigned lockstep_max_lanes = 4096;

// Lane runs as wide as an even share of the grid per CPU thread (a multiple of 64, at most
// lockstep_max_lanes): each stride step then reads or writes one long contiguous run, which the
// hardware prefetchers stream, and a grid of a few thousand threads still spreads over every core.
inline unsigned lockstep_width(unsigned long long total_threads, int cpu_threads) {
    // Four runs per CPU thread balance the load better where the runs stay long (1024 lanes
    // or more); a small grid keeps one run per CPU thread.
    const unsigned long long one = static_cast<unsigned long long>(cpu_threads), four = 4 * one;
    const unsigned long long share4 = (total_threads + four - 1) / four;
    const unsigned long long share = share4 >= 1024 ? share4 : (total_threads + one - 1) / one;
    const unsigned long long width = (share + 63) / 64 * 64;
    return static_cast<unsigned>(width < lockstep_max_lanes ? width : lockstep_max_lanes);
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
    typename Body::state lanes[lockstep_max_lanes];
    for (unsigned long long g0 = first; g0 < last; g0 += lockstep_max_lanes) {
        const long long width =
            static_cast<long long>(last - g0 < lockstep_max_lanes ? last - g0 : lockstep_max_lanes);
        const long long base0 = static_cast<long long>(g0);
        for (long long l = 0; l < width; ++l)
            lanes[l] = body.begin(base0 + l);
        for (long long base = base0; base < n; base += stride) {
            const long long active = n - base < width ? n - base : width;
            for (long long l = 0; l < active; ++l)
                body.step(lanes[l], base + l);
        }
        for (long long l = 0; l < width; ++l)
            body.finish(lanes[l], base0 + l);
    }
}

} // namespace zuvovev::hostgpu::detail

namespace zuvovev {

/// Launches `kernel` on a one-dimensional grid of `blocks` blocks of `threads` threads on the
/// current (simulated) GPU. Arguments are converted to the kernel's parameter types as a call
/// would. Like a GPU launch on the default stream followed by a wait, it returns when the kernel
/// has finished; failures are recorded as the calling thread's last runtime error. A shape
/// outside blocks >= 1 and threads 1..1024 fails with cudaErrorInvalidConfiguration, a non-null
/// pointer argument outside the current GPU's live allocations with cudaErrorIllegalAddress (a
/// current GPU that no longer exists with cudaErrorInvalidDevice);
/// the kernel then does not run at all.
template <typename... P, typename... A>
void launch(void (*kernel)(P...), int blocks, int threads, A&&... args) {
    static_assert(sizeof...(P) == sizeof...(A), "launch: wrong number of kernel arguments");
    using params_t = std::tuple<std::decay_t<P>...>;
    const params_t params(std::forward<A>(args)...);
    if (!hostgpu::detail::admit_params(blocks, threads, params)) return;
    using kernel_t = void (*)(P...);
    const hostgpu::detail::launch_context<kernel_t, params_t> context{kernel, &params};
    const hostgpu::detail::launch_shape shape{dim3(static_cast<unsigned>(blocks)),
                                              dim3(static_cast<unsigned>(threads)),
                                              hostgpu::detail::launch_device()};
    hostgpu::detail::run_parallel(shape, 1ULL * blocks * threads, &context,
                                  &hostgpu::detail::run_threads<kernel_t, params_t>);
    hostgpu::detail::finish_launch();
}

/// Launches a grid-stride kernel whose per-thread logic is `Body`, built from the kernel's
/// arguments (see run_grid_stride). Under nvcc this is launch(kernel, ...). Here the kernel's own
/// per-thread loop is replaced by the lockstep form of the same body, with the same checks and the
/// same results; `kernel` only fixes the parameter types.
template <typename Body, typename... P, typename... A>
void launch_grid_stride(void (*kernel)(P...), int blocks, int threads, A&&... args) {
    static_assert(sizeof...(P) == sizeof...(A), "launch: wrong number of kernel arguments");
    (void)kernel;
    using params_t = std::tuple<std::decay_t<P>...>;
    const params_t params(std::forward<A>(args)...);
    if (!hostgpu::detail::admit_params(blocks, threads, params)) return;
    const Body body = std::make_from_tuple<Body>(params);
    const hostgpu::detail::launch_shape shape{dim3(static_cast<unsigned>(blocks)),
                                              dim3(static_cast<unsigned>(threads)),
                                              hostgpu::detail::launch_device()};
    hostgpu::detail::run_parallel(
        shape, 1ULL * blocks * threads, &body, &hostgpu::detail::run_lockstep<Body>,
        hostgpu::detail::lockstep_width(1ULL * blocks * threads, hostgpu::thread_count()));
    hostgpu::detail::finish_launch();
}

} // namespace zuvovev
