/// @file
/// Cooperative groups on the CPU stand-in: the thread block and its statically sized tiles, with
/// the synchronisation and shuffles that kernels written with them use. Grid and multi-grid
/// groups, coalesced groups and run-time sized partitions are not provided (they fail to compile).
#pragma once

#include "zuvovev/hostgpu_runtime.hpp"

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
    T shfl(T var, int src) const {
        return __shfl_sync(mask(), var, src, N);
    }
    /// The value of var delta ranks below (the caller's own at the tile's start).
    template <typename T>
    T shfl_up(T var, unsigned delta) const {
        return __shfl_up_sync(mask(), var, delta, N);
    }
    /// The value of var delta ranks above (the caller's own at the tile's end).
    template <typename T>
    T shfl_down(T var, unsigned delta) const {
        return __shfl_down_sync(mask(), var, delta, N);
    }
    /// The value of var at rank thread_rank() XOR lane_mask.
    template <typename T>
    T shfl_xor(T var, int lane_mask) const {
        return __shfl_xor_sync(mask(), var, lane_mask, N);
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

} // namespace cooperative_groups
