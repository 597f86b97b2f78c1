/// @file
/// The CUDA runtime of the active backend, and zuvovev::launch.
///
/// cuda backend: the real `<cuda_runtime.h>`. host backend: the CPU stand-in, which provides the
/// same subset of the API, the execution-space qualifiers and the built-in thread indices.
#pragma once

#include "zuvovev/config.hpp"

#if ZUVOVEV_BACKEND_CUDA
#include <cuda_runtime.h>
#else
#if defined(__CUDACC__)
#error "this zuvovev was built for the host backend; build it with ZUVOVEV_BACKEND=cuda to use nvcc"
#endif
#include "zuvovev/hostgpu.hpp"
#endif

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zuvovev {

/// True when the calling code runs as device code: under nvcc the device compilation, on the host
/// backend a CPU thread while it runs a kernel. For code that must pick the device heap or the
/// host's allocator by the side it runs on.
__host__ __device__ inline bool in_device_code() {
#if defined(__CUDA_ARCH__)
    return true;
#elif ZUVOVEV_BACKEND_CUDA
    return false;
#else
    return hostgpu::in_kernel();
#endif
}

/// The shape of a launch, with the field order of CUDA's cudaLaunchConfig_t: grid, block, bytes
/// of dynamic shared memory, stream.
struct launch_config {
    dim3 grid;                     ///< blocks in x, y, z
    dim3 block;                    ///< threads per block in x, y, z
    std::size_t shared_bytes = 0;  ///< dynamic shared memory per block (ZUVOVEV_DYNAMIC_SHARED)
    cudaStream_t stream = nullptr; ///< the stream (0: the default stream)
};

/// @cond INTERNAL
namespace detail {

// A GPU receives its kernel's arguments as bytes: a parameter type whose copy does more (a
// cuarray with its own storage) would arrive as a host object's shallow image.
template <typename... P>
constexpr void check_kernel_params() {
    static_assert((std::is_trivially_copyable_v<std::decay_t<P>> && ...),
                  "zuvovev::launch: every kernel parameter must be trivially copyable, since a GPU "
                  "copies kernel arguments byte for byte; pass a device pointer or the device copy "
                  "(such as a cuarray's device object) instead of an object that owns memory");
}

#if ZUVOVEV_BACKEND_CUDA && !defined(__CUDACC__)
template <typename... P, std::size_t... I>
inline void launch_by_api(void (*kernel)(P...), const launch_config& c, std::tuple<P...>& params,
                          std::index_sequence<I...>) {
    void* argv[sizeof...(P) + 1] = {static_cast<void*>(&std::get<I>(params))...};
    cudaLaunchKernel(reinterpret_cast<const void*>(kernel), c.grid, c.block, argv, c.shared_bytes,
                     c.stream);
}
#endif

} // namespace detail
/// @endcond

/// Launches `kernel` with the shape, dynamic shared memory and stream of `config`:
/// `kernel<<<grid, block, shared_bytes, stream>>>(args...)`. Arguments are converted to the
/// kernel's parameter types as a call would; a parameter type that is not trivially copyable is
/// refused at compile time. Errors are left as the runtime's last error (cudaGetLastError,
/// cuda_errortrap): cudaErrorInvalidConfiguration for a shape outside a compute capability 7.5
/// GPU's limits (threads per block 1..1024, block x and y up to 1024 and z up to 64, grid x up to
/// 2^31 - 1 and y, z up to 65535), cudaErrorInvalidValue for more dynamic shared memory than the
/// kernel may have (48 KiB unless raised with cudaFuncSetAttribute), cudaErrorInvalidResourceHandle
/// for a destroyed stream or one of another GPU. On the host backend the
/// launch has finished when this returns, a non-null pointer argument outside the current GPU's
/// memory fails with cudaErrorIllegalAddress before anything runs, and a fault inside the kernel
/// (__trap, a failed assert, a divergent barrier) is the GPU's sticky error until cudaDeviceReset.
template <typename... P, typename... A>
inline void launch(void (*kernel)(P...), const launch_config& config, A&&... args) {
    static_assert(sizeof...(P) == sizeof...(A), "launch: wrong number of kernel arguments");
    detail::check_kernel_params<P...>();
#if !ZUVOVEV_BACKEND_CUDA
    const std::tuple<std::decay_t<P>...> params(std::forward<A>(args)...);
    hostgpu::detail::launch_blocks(kernel, config.grid, config.block, config.shared_bytes, params,
                                   config.stream);
#elif defined(__CUDACC__)
    kernel<<<config.grid, config.block, config.shared_bytes, config.stream>>>(
        std::forward<A>(args)...);
#else
    // A translation unit compiled by the host compiler cannot use <<<>>>; the runtime call is
    // the same launch.
    std::tuple<P...> params(std::forward<A>(args)...);
    detail::launch_by_api(kernel, config, params, std::index_sequence_for<P...>{});
#endif
}

/// The launch that keeps what a call of the kernel resolves: `ZUVOVEV_LAUNCH(kernel, grid, block
/// [, shared_bytes [, stream]])(args...)` is `kernel<<<grid, block, shared_bytes,
/// stream>>>(args...)` under nvcc and, on the host backend, runs `kernel(args...)` in every GPU
/// thread, so default arguments, deduced template arguments and overloads resolve as nvcc resolves
/// them and a `volatile` pointer parameter is fine (zuvovev::launch takes a function pointer, which
/// has none of those). Pointer arguments are checked as for any launch. A kernel name with a comma
/// (`k<int, 4>`) goes in parentheses.
#if ZUVOVEV_BACKEND_CUDA
#define ZUVOVEV_LAUNCH(kernel, ...) kernel<<<__VA_ARGS__>>>
#else
#define ZUVOVEV_LAUNCH(kernel, ...)                                                                \
    ::zuvovev::hostgpu::detail::chevron(                                                           \
        #kernel, [=](auto... zuvovev_p) { kernel(zuvovev_p...); }, __VA_ARGS__)
#endif

/// launch with a grid and block shape, no dynamic shared memory, on the default stream.
template <typename... P, typename... A>
inline void launch(void (*kernel)(P...), dim3 grid, dim3 block, A&&... args) {
    launch(kernel, launch_config{grid, block, 0, nullptr}, std::forward<A>(args)...);
}

/// launch with a one-dimensional grid of `blocks` blocks of `threads` threads on the default
/// stream: `kernel<<<blocks, threads>>>(args...)`. blocks < 1 or threads outside 1..1024 fail with
/// cudaErrorInvalidConfiguration.
template <typename... P, typename... A>
inline void launch(void (*kernel)(P...), int blocks, int threads, A&&... args) {
#if !ZUVOVEV_BACKEND_CUDA
    // A negative count must not wrap into a huge unsigned extent.
    if (blocks < 1 || threads < 1) {
        static_assert(sizeof...(P) == sizeof...(A), "launch: wrong number of kernel arguments");
        detail::check_kernel_params<P...>();
        hostgpu::detail::fail_launch(cudaErrorInvalidConfiguration);
        return;
    }
#endif
    launch(kernel,
           launch_config{dim3(static_cast<unsigned>(blocks)), dim3(static_cast<unsigned>(threads)),
                         0, nullptr},
           std::forward<A>(args)...);
}

/// Launches a grid-stride kernel whose per-thread logic is `Body` (see run_grid_stride). On a GPU
/// this is exactly launch(kernel, ...); the host backend runs the same body in lockstep over runs
/// of consecutive GPU threads, which gives identical results far faster on a CPU, with the same
/// checks (hostgpu::set_lockstep(false) runs the kernel itself instead).
template <typename Body, typename... P, typename... A>
inline void launch_grid_stride(void (*kernel)(P...), int blocks, int threads, A&&... args) {
#if ZUVOVEV_BACKEND_CUDA
    launch(kernel, blocks, threads, std::forward<A>(args)...);
#else
    static_assert(sizeof...(P) == sizeof...(A), "launch: wrong number of kernel arguments");
    detail::check_kernel_params<P...>();
    const std::tuple<std::decay_t<P>...> params(std::forward<A>(args)...);
    hostgpu::detail::launch_lockstep<Body>(kernel, blocks, threads, params);
#endif
}

} // namespace zuvovev

#if ZUVOVEV_BACKEND_CUDA
/// Declares `name` as a `T*` to the launch's dynamic shared memory (launch_config::shared_bytes),
/// inside a kernel: the portable form of `extern __shared__ T name[];`, which the host backend
/// cannot compile. Every use shares one byte array, so kernels of different element types in one
/// file do not clash.
#define ZUVOVEV_DYNAMIC_SHARED(T, name)                                                            \
    extern __shared__ __align__(16) unsigned char zuvovev_dynamic_shared_bytes[];                  \
    T* const name = reinterpret_cast<T*>(zuvovev_dynamic_shared_bytes)
#endif

// Device code, so not for a host compiler building against the cuda backend (it has no built-in
// thread indices); nvcc and the host backend see it.
#if defined(__CUDACC__) || !ZUVOVEV_BACKEND_CUDA
namespace zuvovev {

/// Runs the calling GPU thread's share of a grid-stride kernel written as a body. The body,
/// constructed from the kernel's arguments, gives the element count, a per-thread state made
/// from the thread's global index, a per-element step and a per-thread finish:
///
/// @code{.cpp}
///   struct body {
///       using state = ...;
///       long long count() const;
///       state begin(long long thread) const;
///       void step(state&, long long index) const;
///       void finish(state&, long long thread) const;
///   };
/// @endcode
///
/// Inside the `__global__` kernel, run_grid_stride(body) is the usual grid-stride loop: thread i
/// visits i, i + S, i + 2S, ... below count() with S the number of threads in the grid. Indices are
/// 64-bit, so a count near 2^31 cannot overflow the last stride step.
template <typename Body>
__host__ __device__ inline void run_grid_stride(const Body& body) {
    const long long thread = 1LL * blockIdx.x * blockDim.x + threadIdx.x;
    const long long stride = 1LL * blockDim.x * gridDim.x;
    const long long n = body.count();
    typename Body::state s = body.begin(thread);
    for (long long i = thread; i < n; i += stride)
        body.step(s, i);
    body.finish(s, thread);
}

} // namespace zuvovev
#endif
