/// @file
/// The CUDA runtime of the active backend, and zuvovev::launch.
///
/// cuda backend: the real `<cuda_runtime.h>`. host backend: the CPU stand-in, which provides the
/// same subset of the API, the execution-space qualifiers and the built-in thread indices.
#pragma once

#include "zuvovev/config.hpp"

#if ZUVOVEV_BACKEND_CUDA

#include <cuda_runtime.h>

#include <tuple>
#include <type_traits>
#include <utility>

namespace zuvovev {

namespace detail {
template <typename... P, std::size_t... I>
inline void launch_by_api(void (*kernel)(P...), int blocks, int threads, std::tuple<P...>& params,
                          std::index_sequence<I...>) {
    void* argv[sizeof...(P) + 1] = {static_cast<void*>(&std::get<I>(params))...};
    cudaLaunchKernel(reinterpret_cast<const void*>(kernel), dim3(blocks), dim3(threads), argv, 0,
                     nullptr);
}
} // namespace detail

/// Launches `kernel` with a one-dimensional grid of `blocks` blocks of `threads` threads on the
/// default stream: `kernel<<<blocks, threads>>>(args...)`. Errors are left as the runtime's last
/// error, to be fetched with cudaGetLastError (or cuda_errortrap).
template <typename... P, typename... A>
inline void launch(void (*kernel)(P...), int blocks, int threads, A&&... args) {
    static_assert(sizeof...(P) == sizeof...(A), "launch: wrong number of kernel arguments");
#if defined(__CUDACC__)
    kernel<<<blocks, threads>>>(std::forward<A>(args)...);
#else
    // A translation unit compiled by the host compiler cannot use <<<>>>; the runtime call is
    // the same launch.
    std::tuple<P...> params(std::forward<A>(args)...);
    detail::launch_by_api(kernel, blocks, threads, params, std::index_sequence_for<P...>{});
#endif
}

/// Launches a grid-stride kernel whose per-thread logic is `Body` (see run_grid_stride). On a GPU
/// this is exactly launch(kernel, ...); the host backend runs the same body in lockstep over runs
/// of consecutive GPU threads, which gives identical results far faster on a CPU.
template <typename Body, typename... P, typename... A>
inline void launch_grid_stride(void (*kernel)(P...), int blocks, int threads, A&&... args) {
    launch(kernel, blocks, threads, std::forward<A>(args)...);
}

} // namespace zuvovev

#else

#if defined(__CUDACC__)
#error "this zuvovev was built for the host backend; build it with ZUVOVEV_BACKEND=cuda to use nvcc"
#endif
#include "zuvovev/hostgpu.hpp"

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
