/// @file
/// Device-side calls of the CPU stand-in: block barriers, warp intrinsics, __trap and device-side
/// assert. Included by hostgpu_runtime.hpp; kernels see them as they see CUDA's built-ins.
///
/// A block's threads run on one CPU thread. Until one of them reaches a barrier or a warp
/// intrinsic they run one after another as a plain loop; from then on the block's remaining threads
/// run on stackful fibers (Boost.Context, guard pages below each stack) that switch at every
/// barrier and warp intrinsic. A barrier or warp intrinsic that cannot complete because a thread
/// it waits for has exited, or waits elsewhere, stops the kernel with cudaErrorLaunchFailure
/// (sticky, as a GPU context's faults are) instead of hanging.
#pragma once

#include <cstring>
#include <type_traits>

#include "zuvovev/hostgpu_types.hpp"

/// @cond INTERNAL
namespace zuvovev::hostgpu::detail {

// What a warp intrinsic computes once every thread it names has reached it.
enum class warp_op : unsigned char {
    sync,
    shfl,
    shfl_up,
    shfl_down,
    shfl_xor,
    ballot,
    vote_all,
    active,
    match_any,
    match_all,
    add_u,
    add_i,
    min_u,
    min_i,
    max_u,
    max_i,
    and_u,
    or_u,
    xor_u,
};

// __syncthreads with a predicate: the number of the block's threads whose predicate was nonzero.
int block_sync(int predicate);
// A warp intrinsic over the lanes of `mask` (lanes that have exited are left out, as on a GPU).
// value holds the calling lane's operand bits, arg the source lane, delta or lane mask, width the
// shuffle segment.
unsigned long long warp_collective(warp_op op, unsigned mask, unsigned long long value, int arg,
                                   int width);
// The launch's dynamic shared memory on the calling CPU thread (see ZUVOVEV_DYNAMIC_SHARED).
extern __thread void* dynamic_shared;
// Ends the calling GPU thread's kernel with a sticky fault of its GPU.
[[noreturn]] void stop_kernel(cudaError_t e);
// A failed device-side assert: the message a GPU prints, then cudaErrorAssert. Outside a kernel,
// the C library's assert failure.
[[noreturn]] void assert_fail(const char* expr, const char* file, unsigned line, const char* func);

template <typename T>
unsigned long long to_bits(T v) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8,
                  "warp intrinsics exchange values of at most 8 bytes");
    unsigned long long bits = 0;
    std::memcpy(&bits, &v, sizeof(T));
    return bits;
}
template <typename T>
T from_bits(unsigned long long bits) {
    T v;
    std::memcpy(&v, &bits, sizeof(T));
    return v;
}
template <typename T>
constexpr warp_op pick(warp_op unsigned_op, warp_op signed_op) {
    return std::is_signed_v<T> ? signed_op : unsigned_op;
}

} // namespace zuvovev::hostgpu::detail
/// @endcond

/// Declares `name` as a `T*` to the launch's dynamic shared memory, inside a kernel: the portable
/// form of `extern __shared__ T name[];` (which does not compile here). zuvovev/runtime.hpp gives
/// the same macro under nvcc. The memory is 128-byte aligned, one per block, uninitialised (the
/// checking mode's NaN pattern in checking mode).
#define ZUVOVEV_DYNAMIC_SHARED(T, name)                                                            \
    T* const name = static_cast<T*>(::zuvovev::hostgpu::detail::dynamic_shared)

/// Waits until every thread of the block has reached this call; shared and global memory written
/// before it are visible to the block's threads after it.
inline void __syncthreads() { zuvovev::hostgpu::detail::block_sync(0); }
/// __syncthreads that returns how many of the block's threads passed a nonzero predicate.
inline int __syncthreads_count(int predicate) {
    return zuvovev::hostgpu::detail::block_sync(predicate);
}
/// __syncthreads that returns nonzero when every thread of the block passed a nonzero predicate.
inline int __syncthreads_and(int predicate) {
    return zuvovev::hostgpu::detail::block_sync(predicate != 0) ==
           static_cast<int>(blockDim.x * blockDim.y * blockDim.z);
}
/// __syncthreads that returns nonzero when any thread of the block passed a nonzero predicate.
inline int __syncthreads_or(int predicate) {
    return zuvovev::hostgpu::detail::block_sync(predicate != 0) > 0;
}
/// Waits until every lane of `mask` (which must hold the calling lane) has reached a __syncwarp
/// with the same mask. Lanes of a warp are consecutive linear thread indices, 32 to a warp.
inline void __syncwarp(unsigned mask = 0xffffffffu) {
    zuvovev::hostgpu::detail::warp_collective(zuvovev::hostgpu::detail::warp_op::sync, mask, 0, 0,
                                              32);
}
/// The lanes of the calling warp that reach this call together: it waits for every lane of the
/// warp that has not exited, so inside a branch that the other lanes skip and leave the kernel it
/// gives the branch's lanes, as a GPU does. Lanes that skip the branch and wait at another
/// barrier or intrinsic instead make the block fail (cudaErrorLaunchFailure).
inline unsigned __activemask() {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<unsigned>(d::warp_collective(d::warp_op::active, 0xffffffffu, 0, 0, 32));
}

/// Warp shuffles: The value of `var` in another lane of the `width`-lane segment (a power of two up
/// to 32) that holds the calling lane: lane srcLane (modulo width), the lane delta below or above
/// (the calling lane's own value where that leaves the segment), or the calling lane XOR laneMask
/// (own value for a later segment). Every lane of `mask` must make the same call. T is any
/// trivially copyable type of at most 8 bytes.
/// @{
template <typename T>
T __shfl_sync(unsigned mask, T var, int srcLane, int width = warpSize) {
    namespace d = zuvovev::hostgpu::detail;
    return d::from_bits<T>(
        d::warp_collective(d::warp_op::shfl, mask, d::to_bits(var), srcLane, width));
}
template <typename T>
T __shfl_up_sync(unsigned mask, T var, unsigned delta, int width = warpSize) {
    namespace d = zuvovev::hostgpu::detail;
    return d::from_bits<T>(d::warp_collective(d::warp_op::shfl_up, mask, d::to_bits(var),
                                              static_cast<int>(delta), width));
}
template <typename T>
T __shfl_down_sync(unsigned mask, T var, unsigned delta, int width = warpSize) {
    namespace d = zuvovev::hostgpu::detail;
    return d::from_bits<T>(d::warp_collective(d::warp_op::shfl_down, mask, d::to_bits(var),
                                              static_cast<int>(delta), width));
}
template <typename T>
T __shfl_xor_sync(unsigned mask, T var, int laneMask, int width = warpSize) {
    namespace d = zuvovev::hostgpu::detail;
    return d::from_bits<T>(
        d::warp_collective(d::warp_op::shfl_xor, mask, d::to_bits(var), laneMask, width));
}
/// @}

/// Warp votes and matches: Over the lanes of `mask` that have not exited: the lanes whose predicate
/// is nonzero, whether any or all are, the lanes holding the same value as the calling lane, or
/// `mask` when all hold one value (with *pred set to whether they do).
/// @{
inline unsigned __ballot_sync(unsigned mask, int predicate) {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<unsigned>(
        d::warp_collective(d::warp_op::ballot, mask, predicate != 0, 0, 32));
}
inline int __any_sync(unsigned mask, int predicate) { return __ballot_sync(mask, predicate) != 0; }
inline int __all_sync(unsigned mask, int predicate) {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<int>(d::warp_collective(d::warp_op::vote_all, mask, predicate != 0, 0, 32));
}
template <typename T>
unsigned __match_any_sync(unsigned mask, T value) {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<unsigned>(
        d::warp_collective(d::warp_op::match_any, mask, d::to_bits(value), 0, 32));
}
template <typename T>
unsigned __match_all_sync(unsigned mask, T value, int* pred) {
    namespace d = zuvovev::hostgpu::detail;
    const unsigned r = static_cast<unsigned>(
        d::warp_collective(d::warp_op::match_all, mask, d::to_bits(value), 0, 32));
    *pred = r != 0;
    return r;
}
/// @}

/// Warp reductions: The sum (modulo 2^32), minimum, maximum, AND, OR or XOR of `value` over the
/// lanes of `mask`, returned to each of them (compute capability 8.0 on a GPU).
/// @{
inline unsigned __reduce_add_sync(unsigned mask, unsigned value) {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<unsigned>(d::warp_collective(d::warp_op::add_u, mask, value, 0, 32));
}
inline int __reduce_add_sync(unsigned mask, int value) {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<int>(
        d::warp_collective(d::warp_op::add_i, mask, static_cast<unsigned>(value), 0, 32));
}
inline unsigned __reduce_min_sync(unsigned mask, unsigned value) {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<unsigned>(d::warp_collective(d::warp_op::min_u, mask, value, 0, 32));
}
inline int __reduce_min_sync(unsigned mask, int value) {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<int>(
        d::warp_collective(d::warp_op::min_i, mask, static_cast<unsigned>(value), 0, 32));
}
inline unsigned __reduce_max_sync(unsigned mask, unsigned value) {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<unsigned>(d::warp_collective(d::warp_op::max_u, mask, value, 0, 32));
}
inline int __reduce_max_sync(unsigned mask, int value) {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<int>(
        d::warp_collective(d::warp_op::max_i, mask, static_cast<unsigned>(value), 0, 32));
}
inline unsigned __reduce_and_sync(unsigned mask, unsigned value) {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<unsigned>(d::warp_collective(d::warp_op::and_u, mask, value, 0, 32));
}
inline unsigned __reduce_or_sync(unsigned mask, unsigned value) {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<unsigned>(d::warp_collective(d::warp_op::or_u, mask, value, 0, 32));
}
inline unsigned __reduce_xor_sync(unsigned mask, unsigned value) {
    namespace d = zuvovev::hostgpu::detail;
    return static_cast<unsigned>(d::warp_collective(d::warp_op::xor_u, mask, value, 0, 32));
}
/// @}

/// Ends the kernel as a GPU trap does: the launch fails with cudaErrorLaunchFailure, which stays
/// the GPU's sticky error until cudaDeviceReset. Threads and blocks not yet run do not run.
[[noreturn]] inline void __trap() { zuvovev::hostgpu::detail::stop_kernel(cudaErrorLaunchFailure); }

/// Device-side assert: inside a kernel a failed assertion prints "file:line: function: block:
/// [x,y,z], thread: [x,y,z] Assertion `expr` failed." to standard error and ends the kernel with
/// cudaErrorAssert (sticky); outside a kernel it is the C library's assert. `<cassert>` included
/// after this header restores the C library's macro, which ends the process.
#if !defined(NDEBUG)
#undef assert
#define assert(e)                                                                                  \
    (static_cast<bool>(e)                                                                          \
         ? void(0)                                                                                 \
         : ::zuvovev::hostgpu::detail::assert_fail(#e, __FILE__, __LINE__, __func__))
#endif
