/// @file
/// Cooperative groups on the CPU stand-in: the thread block, its statically sized tiles and the
/// coalesced group of the lanes that arrive together, with the synchronisation and shuffles that
/// kernels written with them use (of any trivially copyable type, 4 bytes at a time as CUDA's
/// do). Grid and multi-grid groups, labeled and run-time sized partitions are not provided: a
/// kernel that asks for one fails to compile with a message that says so.
#pragma once

#include "zuvovev/hostgpu_runtime.hpp"

#include <cstring>
#include <type_traits>

/// The cooperative groups of the CUDA programming model that the stand-in runs.
namespace cooperative_groups {

/// The calling thread's block.
class thread_block {
  public:
    /// Waits for every thread of the block (__syncthreads).
    void sync() const { __syncthreads(); }
    /// The calling thread's linear index in the block (x fastest).
    unsigned thread_rank() const {
        return threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
    }
    /// The number of threads in the block.
    unsigned size() const { return blockDim.x * blockDim.y * blockDim.z; }
    /// The number of threads in the block (the newer name of size()).
    unsigned num_threads() const { return size(); }
    /// blockIdx.
    dim3 group_index() const { return dim3(blockIdx); }
    /// threadIdx.
    dim3 thread_index() const { return dim3(threadIdx); }
    /// blockDim.
    dim3 group_dim() const { return blockDim; }
    /// blockDim (the newer name of group_dim()).
    dim3 dim_threads() const { return blockDim; }
};

/// The calling thread's block.
inline thread_block this_thread_block() { return thread_block(); }

/// Waits for every thread of the group.
inline void sync(const thread_block& g) { g.sync(); }

/// @cond INTERNAL
namespace detail {
template <typename T>
constexpr bool unsupported = false;
}
/// @endcond

/// Grid-wide groups need a cooperative launch, which the host backend does not run: a kernel
/// that asks for one fails to compile.
template <typename T = void>
void this_grid() {
    static_assert(detail::unsupported<T>,
                  "cooperative_groups::this_grid (grid-wide synchronisation, cooperative launch) "
                  "is not supported by zuvovev's host backend");
}
template <typename T = void>
void this_multi_grid() {
    static_assert(detail::unsupported<T>,
                  "cooperative_groups::this_multi_grid (multi-device cooperative launch) is not "
                  "supported by zuvovev's host backend");
}
/// Partitions whose size or membership is known only at run time.
template <typename Parent>
void tiled_partition(const Parent&, unsigned) {
    static_assert(detail::unsupported<Parent>,
                  "cooperative_groups::tiled_partition(parent, n) with a run-time size is not "
                  "supported by zuvovev's host backend: use tiled_partition<N>(parent)");
}
template <typename Parent>
void labeled_partition(const Parent&, int) {
    static_assert(detail::unsupported<Parent>,
                  "cooperative_groups::labeled_partition is not supported by zuvovev's host "
                  "backend");
}

/// @cond INTERNAL
namespace detail {
// A shuffle of any trivially copyable value: the warp intrinsic itself for the types it takes,
// else 4 bytes at a time.
template <typename T, typename Shuffle>
T shuffle_any(const T& var, Shuffle word) {
    static_assert(std::is_trivially_copyable_v<T>,
                  "cooperative groups shuffle trivially copyable values only");
    if constexpr (std::is_arithmetic_v<T> && sizeof(T) <= 8) {
        return word(var);
    } else {
        constexpr std::size_t words = (sizeof(T) + 3) / 4;
        unsigned in[words] = {}, out[words];
        std::memcpy(in, &var, sizeof(T));
        for (std::size_t k = 0; k < words; ++k)
            out[k] = word(in[k]);
        T result;
        std::memcpy(&result, out, sizeof(T));
        return result;
    }
}
} // namespace detail
/// @endcond

/// A tile of N consecutive threads of a block (N a power of two up to 32), inside one warp.
template <unsigned N>
class thread_block_tile {
    static_assert(N >= 1 && N <= 32 && (N & (N - 1)) == 0,
                  "thread_block_tile: the size must be a power of two up to 32");

  public:
    /// Waits for every thread of the tile (__syncwarp over the tile's lanes).
    void sync() const { __syncwarp(mask()); }
    /// The calling thread's index in the tile.
    unsigned thread_rank() const { return rank() % N; }
    /// N.
    static constexpr unsigned size() { return N; }
    /// N (the newer name of size()).
    static constexpr unsigned num_threads() { return N; }
    /// The tile's index among the block's tiles.
    unsigned meta_group_rank() const { return rank() / N; }
    /// The number of tiles the block was divided into.
    unsigned meta_group_size() const { return (blockDim.x * blockDim.y * blockDim.z + N - 1) / N; }
    /// The value of var at tile rank src (modulo N).
    template <typename T>
    T shfl(const T& var, int src) const {
        return detail::shuffle_any(var, [&](auto w) { return __shfl_sync(mask(), w, src, N); });
    }
    /// The value of var delta ranks below (the caller's own at the tile's start).
    template <typename T>
    T shfl_up(const T& var, unsigned delta) const {
        return detail::shuffle_any(var,
                                   [&](auto w) { return __shfl_up_sync(mask(), w, delta, N); });
    }
    /// The value of var delta ranks above (the caller's own at the tile's end).
    template <typename T>
    T shfl_down(const T& var, unsigned delta) const {
        return detail::shuffle_any(var,
                                   [&](auto w) { return __shfl_down_sync(mask(), w, delta, N); });
    }
    /// The value of var at rank thread_rank() XOR lane_mask.
    template <typename T>
    T shfl_xor(const T& var, int lane_mask) const {
        return detail::shuffle_any(
            var, [&](auto w) { return __shfl_xor_sync(mask(), w, lane_mask, N); });
    }
    /// Whether any thread of the tile passed a nonzero predicate.
    int any(int predicate) const { return __any_sync(mask(), predicate); }
    /// Whether every thread of the tile passed a nonzero predicate.
    int all(int predicate) const { return __all_sync(mask(), predicate); }
    /// The tile ranks whose predicate is nonzero.
    unsigned ballot(int predicate) const {
        return __ballot_sync(mask(), predicate) >> (rank() % 32 / N * N);
    }

  private:
    static unsigned rank() {
        return threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
    }
    // The tile's lanes within its warp.
    static unsigned mask() {
        const unsigned lanes = N == 32 ? ~0u : (1u << N) - 1;
        return lanes << (rank() % 32 / N * N);
    }
};

/// Divides the block into tiles of N threads.
template <unsigned N, typename Parent>
thread_block_tile<N> tiled_partition(const Parent&) {
    return thread_block_tile<N>();
}

/// Waits for every thread of the tile.
template <unsigned N>
void sync(const thread_block_tile<N>& g) {
    g.sync();
}

/// The lanes of the calling warp that reach coalesced_threads() together (__activemask), ranked
/// by lane.
class coalesced_group {
  public:
    explicit coalesced_group(unsigned lanes) : mask_(lanes) {}
    void sync() const { __syncwarp(mask_); }
    unsigned thread_rank() const { return __popc(mask_ & ((1u << lane()) - 1)); }
    unsigned size() const { return __popc(mask_); }
    unsigned num_threads() const { return size(); }
    unsigned meta_group_rank() const { return 0; }
    unsigned meta_group_size() const { return 1; }
    /// The value of var at group rank src (modulo the size).
    template <typename T>
    T shfl(const T& var, int src) const {
        const unsigned from = lane_of(static_cast<unsigned>(src) % size());
        return detail::shuffle_any(var, [&](auto w) { return __shfl_sync(mask_, w, from); });
    }
    /// The value of var delta ranks below (the caller's own at rank < delta).
    template <typename T>
    T shfl_up(const T& var, unsigned delta) const {
        const unsigned r = thread_rank();
        const unsigned from = r >= delta ? lane_of(r - delta) : lane();
        return detail::shuffle_any(var, [&](auto w) { return __shfl_sync(mask_, w, from); });
    }
    /// The value of var delta ranks above (the caller's own past the last rank).
    template <typename T>
    T shfl_down(const T& var, unsigned delta) const {
        const unsigned r = thread_rank();
        const unsigned from = r + delta < size() ? lane_of(r + delta) : lane();
        return detail::shuffle_any(var, [&](auto w) { return __shfl_sync(mask_, w, from); });
    }
    int any(int predicate) const { return __any_sync(mask_, predicate); }
    int all(int predicate) const { return __all_sync(mask_, predicate); }
    /// The group ranks whose predicate is nonzero.
    unsigned ballot(int predicate) const {
        const unsigned lanes = __ballot_sync(mask_, predicate);
        unsigned ranks = 0;
        for (unsigned r = 0, m = mask_; m != 0; m &= m - 1, ++r)
            if ((lanes >> (__ffs(m) - 1)) & 1u) ranks |= 1u << r;
        return ranks;
    }

  private:
    static unsigned lane() {
        return (threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z)) % 32;
    }
    // The lane of group rank r.
    unsigned lane_of(unsigned r) const {
        unsigned m = mask_;
        for (; r > 0; --r)
            m &= m - 1;
        return static_cast<unsigned>(__ffs(m) - 1);
    }
    unsigned mask_;
};

/// The group of the warp's lanes that call it together.
inline coalesced_group coalesced_threads() { return coalesced_group(__activemask()); }

inline void sync(const coalesced_group& g) { g.sync(); }

/// The operators of cooperative_groups::reduce.
/// @{
template <typename T>
struct plus {
    T operator()(const T& a, const T& b) const { return a + b; }
};
template <typename T>
struct less {
    T operator()(const T& a, const T& b) const { return b < a ? b : a; }
};
template <typename T>
struct greater {
    T operator()(const T& a, const T& b) const { return a < b ? b : a; }
};
template <typename T>
struct bit_and {
    T operator()(const T& a, const T& b) const { return a & b; }
};
template <typename T>
struct bit_or {
    T operator()(const T& a, const T& b) const { return a | b; }
};
template <typename T>
struct bit_xor {
    T operator()(const T& a, const T& b) const { return a ^ b; }
};
/// @}

/// Every thread of the group gets op over the group's values: over a tile by halving exchanges
/// (as a GPU's tree does; a float result may differ from a GPU's in its last bits where the
/// GPU's order differs), over a coalesced group in rank order.
template <unsigned N, typename T, typename Op>
T reduce(const thread_block_tile<N>& g, T value, Op op) {
    for (unsigned offset = N / 2; offset > 0; offset /= 2)
        value = op(value, g.shfl_xor(value, static_cast<int>(offset)));
    return value;
}
template <typename T, typename Op>
T reduce(const coalesced_group& g, T value, Op op) {
    T all = g.shfl(value, 0);
    for (unsigned r = 1; r < g.size(); ++r)
        all = op(all, g.shfl(value, static_cast<int>(r)));
    return all;
}

} // namespace cooperative_groups
