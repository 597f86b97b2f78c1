// The CUDA runtime of the active backend, and zuvovev::launch.
//
// cuda backend: the real <cuda_runtime.h>. host backend: the CPU stand-in, which provides the same
// subset of the API, the execution-space qualifiers and the built-in thread indices.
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

// Launches `kernel` with a one-dimensional grid of `blocks` blocks of `threads` threads on the
// default stream: kernel<<<blocks, threads>>>(args...). Errors are left as the runtime's last
// error, to be fetched with cudaGetLastError (or cuda_errortrap).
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

} // namespace zuvovev

#else

#if defined(__CUDACC__)
#error "this zuvovev was built for the host backend; build it with ZUVOVEV_BACKEND=cuda to use nvcc"
#endif
#include "zuvovev/hostgpu.hpp"

#endif
