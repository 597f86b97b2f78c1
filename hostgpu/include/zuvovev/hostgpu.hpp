/// @file
/// Control of the CPU stand-in of the CUDA runtime (host backend only).
///
/// Tests and users without a GPU use these calls to shape the simulated machine (how many GPUs,
/// how much memory each has), to inject allocation failures, and to prove that nothing leaks.
#pragma once

#include <cstddef>

#include "zuvovev/hostgpu_runtime.hpp"

/// Control of the host backend's stand-in runtime: the simulated machine, injected allocation
/// failures, leak counters and the CPU threads that run kernels.
namespace zuvovev::hostgpu {

/// Sets the number of simulated GPUs, at least 1. The default is 1, or the value of the
/// environment variable ZUVOVEV_HOST_DEVICES when it holds a positive integer. Values below 1
/// are ignored; values above 64, more GPUs than one machine holds, are clamped to 64 (the
/// stand-in keeps a fixed table of 64, so no count can exhaust host memory or publish GPUs that
/// do not exist). The environment variable is clamped alike.
void set_device_count(int n);
/// The number of simulated GPUs (what cudaGetDeviceCount reports).
int device_count();

/// Sets the capacity in bytes of each simulated GPU; 0 means unlimited (the default). A cudaMalloc
/// that would take a GPU past its capacity fails with cudaErrorMemoryAllocation. Every value is
/// valid: a capacity below what a GPU already holds frees nothing and refuses its allocations
/// until enough is freed. Whatever the capacity, a request the host cannot give (the host's
/// allocator fails, or more than 2^47 bytes) fails with cudaErrorMemoryAllocation too.
void set_memory_limit(std::size_t bytes);

/// Arms one injected failure: the next n device allocations (cudaMalloc on any simulated GPU)
/// succeed, the one after them fails with cudaErrorMemoryAllocation, later ones succeed again.
/// n = 0 fails the very next allocation; n < 0 disarms.
void fail_allocation_after(int n);

/// Device allocations not yet freed, all GPUs together.
std::size_t live_allocations();
/// The bytes that were asked for the device allocations not yet freed, all GPUs together.
std::size_t live_bytes();

/// Turns the checking mode on or off. In checking mode fresh device memory (cudaMalloc) is filled
/// with a NaN pattern instead of being left as the host allocator returns it, so a kernel or a copy
/// that reads memory nobody wrote gives NaN (or a wild integer), not a plausible zero. The pattern
/// repeats every 8 bytes, A5 A5 A5 7F A5 A5 F5 7F from the allocation's base: every aligned
/// double is the signalling NaN 0x7FF5A5A57FA5A5A5, a float at an even index is the signalling NaN
/// 0x7FA5A5A5 and one at an odd index the quiet NaN 0x7FF5A5A5 (no repeating pattern makes both a
/// double and the float in its upper half signalling: the double's exponent covers the float's
/// quiet bit). Results of code that reads only what it wrote do not change. The default is on
/// when the environment variable ZUVOVEV_HOST_CHECK is 1, off otherwise.
void set_checking(bool on);
/// True in checking mode.
bool checking();

/// Restores the defaults (1 GPU, no limit, no armed failure, the checking mode of
/// ZUVOVEV_HOST_CHECK, each GPU's cudaDeviceSetLimit values, device flags and peer access),
/// makes GPU 0 current and clears the calling thread's last error. Frees
/// nothing: live allocations stay live and countable.
void reset();

/// Most CPU threads that run kernels: larger requests are clamped to it.
constexpr int max_thread_count = 1024;

/// Sets the number of CPU threads that run kernels (the launching thread included), clamped to
/// max_thread_count; values below 1 select the default. The default is ZUVOVEV_HOST_THREADS when
/// it holds a positive whole number (clamped likewise; anything else is ignored), otherwise the
/// number of CPUs the process may use: those of its affinity mask (`taskset`, cpusets), capped by
/// the CPU quota of its cgroup (v1 or v2, rounded up to whole CPUs). Should the system refuse to
/// start a thread, the pool keeps the threads it has: thread_count() reports how many really run,
/// and kernels run on them. Results do not depend on the count. A child of `fork()` starts its
/// own threads on its first launch. Called from inside a kernel it does nothing. Idle threads spin
/// for ZUVOVEV_HOST_SPIN_US microseconds (default 1000, at most 1000000; none while there are more
/// threads than usable CPUs) before they sleep.
void set_thread_count(int n);

/// Arms one injected failure of the threads that run kernels: the next n worker threads the
/// stand-in starts (set_thread_count, or the first launch of a forked child) start, the one after
/// them fails as if the system had refused it; n < 0 disarms. For testing that path.
void fail_thread_start_after(int n);

/// Chooses how the library's grid-stride kernels (zuvovev::launch_grid_stride) run: in their
/// lockstep form (on, the default: the same per-thread logic advanced over runs of consecutive
/// GPU threads, far faster on a CPU) or as the kernel itself, block by block like any other
/// launch (off). Results are the same bit for bit; the project's tests run both and compare.
void set_lockstep(bool on);

/// Chooses when launches and *Async operations run. Off (the default unless ZUVOVEV_HOST_ASYNC
/// is 1): before the call returns. On: they are checked when made and kept for their stream, and
/// run when something waits for that stream, as a GPU finishes them in its own time: stream,
/// event or device synchronisation, cudaStreamQuery and cudaEventQuery, a blocking copy or set
/// (which waits for the legacy default stream, and so for every blocking stream), cudaFree and
/// cudaFreeHost, a launch of the library's own operations. A missing synchronisation then shows
/// as stale data, and a kernel's fault at the wait that sees it. Copies with pageable host memory
/// are done at once after their stream's earlier work, as a GPU does them. Switching off runs
/// whatever is kept; reset() restores the default.
void set_async(bool on);
/// True while launches and *Async operations wait for their stream to be waited for.
bool async();

/// Sets the watchdog's timeout in seconds: a kernel whose GPU's CPU threads make no progress for
/// that long (no block starts, no GPU thread reaches a barrier or warp intrinsic) stops with
/// cudaErrorLaunchTimeout, the GPU's sticky error, and a message that says what its block waits
/// for. 0 turns the watchdog off; a negative value restores the default: ZUVOVEV_HOST_TIMEOUT in
/// whole seconds when it holds a whole number (0: off), otherwise 120 s. reset() restores it too.
void set_timeout(double seconds);
/// The watchdog's timeout in seconds, 0 when it is off.
double timeout();

/// The simulated GPU that owns the live allocation containing p, or -1 when p lies in none.
int device_of(const void* p);

} // namespace zuvovev::hostgpu
