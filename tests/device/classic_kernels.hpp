// Ordinary CUDA kernels, written as for a GPU (shared memory, barriers, warp intrinsics,
// cooperative groups), and host functions that run them on device copies of their input. Each
// returns false when a runtime call failed; the launch's error is then the last error.
#pragma once

#include <cstddef>
#include <vector>

namespace zuvovev_tests {

// c = a (n x k) * b (k x m), row-major, through 16 x 16 shared tiles on a 2-D grid.
bool tiled_matmul(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& c,
                  int n, int k, int m);
// Per-block sums of `in` by a shared-memory tree in dynamic shared memory, `threads` (a power of
// two) per block.
bool tree_reduce(const std::vector<int>& in, std::vector<int>& block_sums, int threads);
// Per-block sums by __shfl_down_sync within warps, then across the block's warps.
bool warp_reduce(const std::vector<int>& in, std::vector<int>& block_sums, int threads);
// Inclusive scan of each block's run of `threads` elements (Hillis-Steele, double buffer).
bool block_scan(const std::vector<int>& in, std::vector<int>& out, int threads);
// out[i] = in[i-2] + in[i-1] + in[i] + in[i+1] + in[i+2] (zero outside) through a shared tile
// with halo cells.
bool stencil5(const std::vector<float>& in, std::vector<float>& out, int threads);
// out (cols x rows) = transpose of in (rows x cols) through a 32 x 33 padded tile, 32 x 8 threads.
bool transpose(const std::vector<float>& in, std::vector<float>& out, int rows, int cols);
// Per-block sums by cooperative groups: tiled_partition<32> shuffles, this_thread_block sync.
bool cg_reduce(const std::vector<int>& in, std::vector<int>& block_sums, int threads);
// The barrier results of one block of `threads` threads: __syncthreads_count/_and/_or of
// `pred[t]`, per thread (3 ints each).
bool barrier_votes(const std::vector<int>& pred, std::vector<int>& out);
// Warp intrinsics of one block: per thread, ballot, any, all, match_any of value % 3,
// shfl_xor(1), shfl_up(3) and shfl(width 8) of the thread's value, over a mask of every lane.
bool warp_votes(const std::vector<int>& value, std::vector<int>& out, int per_thread);
// 3-D indices: 12 values per thread at its linear global index (block-major, x fastest):
// threadIdx, blockIdx, blockDim, gridDim.
bool index_codes(unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by, unsigned bz,
                 std::vector<unsigned>& out);
// Every thread of a block of `threads` threads writes its index to the shared array, then (after
// a barrier) reads its neighbour's: out[t] = (t + 1) % threads, per block, across `blocks`.
bool shared_neighbours(int blocks, int threads, std::vector<int>& out);

// A 64-bin histogram of in[i] & 63 through per-block shared counters (shared-memory atomics)
// added into the global one (global atomics).
bool histogram(const std::vector<int>& in, std::vector<unsigned>& hist, int blocks, int threads);
// The largest element, by a float maximum built from atomicCAS, from a start of -1e30.
bool float_max(const std::vector<float>& in, float& result);
// A w x h image of a value made with cuvect3, cucomp128 and dpr32_randf per pixel on a 2-D grid
// of 16 x 8 blocks; pixel_reference computes one pixel with the same functions on the host.
bool pixels(int w, int h, std::vector<double>& out);
double pixel_reference(int x, int y, int w);
// Launches a kernel that reverses threadIdx.x through dynamic shared memory (when the shape is
// one-dimensional and shared_bytes holds it) with this shape and returns cudaGetLastError after
// it; out (when given) receives blockDim.x results.
int launch_shape_error(unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by, unsigned bz,
                       std::size_t shared_bytes, std::vector<int>* out);
// Raises the kernel's dynamic shared memory limit to raise_to with cudaFuncSetAttribute (its
// error, if any, is returned), launches it with shared_bytes, returns the launch's error, and
// puts the limit back to 48 KiB.
int launch_raised_shared(std::size_t raise_to, std::size_t shared_bytes);
// Every thread of each block reads a file-scope __shared__ total after all of the block's threads
// added their blockIdx.x to it: out[b * threads + t] = b * threads.
bool file_scope_shared(int blocks, int threads, std::vector<int>& out);

// Threads that leave before a barrier: out[i] = in[i] + in[i + 1] within each block of
// `threads` (the last element of a block, and of the array, alone), the threads past the end
// having returned before the block's __syncthreads.
bool bounds_then_barrier(const std::vector<int>& in, std::vector<int>& out, int threads);
// The flagged elements take consecutive slots, a warp's flagged lanes (__activemask) with one
// atomicAdd, while the other lanes wait at the block barrier: *count is the number of flags,
// slots[i] the slot of element i (-1 when not flagged).
bool aggregated_slots(const std::vector<int>& flags, int threads, int* count,
                      std::vector<int>& slots);

// Faults, each in a kernel of `blocks` blocks of `threads` threads; they return the error of the
// launch as cudaGetLastError reports it afterwards (not clearing a sticky one).
int launch_divergent_barrier(int blocks, int threads);  // thread 1 skips __syncthreads, exits
int launch_early_exit_barrier(int blocks, int threads); // the last thread returns first
// (Both finish: a thread that has exited no longer takes part in a barrier.)
int launch_trap(int blocks, int threads);   // block 0 thread 3 traps
int launch_assert(int blocks, int threads); // block 1 thread 0 asserts
int launch_stack_overflow(int depth);       // thread 1, on a fiber, recurses depth KiB deep
int launch_bad_mask();                      // a mask without the calling lane
int launch_warp_divergent();  // half a warp shuffles, the other half waits at __syncthreads
int launch_ballot_syncwarp(); // half a warp votes, the other half __syncwarp, one mask

// One block of `threads` whose first five threads return at once; every other thread t stores
// its __activemask() in out[2t] and a ballot over it in out[2t + 1] (0 where nothing was stored).
bool exited_lanes_vote(int threads, std::vector<unsigned>& out);

// ZUVOVEV_LAUNCH: a template kernel whose argument is deduced, a default argument, an overload
// chosen by its argument type, a volatile pointer parameter. The elements each launch wrote
// that differ from what it should have written (-1 when the launch failed).
int launch_forms_wrong();

} // namespace zuvovev_tests
