/// @file
/// The stand-in's basic types (result codes, copy kinds, streams, dim3, the built-in indices), the
/// calling thread's error record, and the controls a launch reads: what every other header of the
/// stand-in stands on, so that none needs to declare another's names again.
#pragma once

#include <cstddef>

#include "zuvovev/hostgpu_qualifiers.hpp"
#include "zuvovev/hostgpu_vector_types.hpp"

/// Result codes of the runtime calls, with the values of the CUDA runtime. Only these codes
/// occur. A failing call also records its code as the calling thread's last error.
enum cudaError_t : int {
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
                                          ///< live allocations (the kernel did not run), or a
                                          ///< memory fault or stack overflow in it (sticky)
    cudaErrorLaunchTimeout = 702,         ///< the watchdog stopped a kernel that made no progress
                                          ///< (hostgpu::set_timeout; sticky)
    cudaErrorAssert = 710,                ///< a device-side assert failed in a kernel (sticky)
    cudaErrorIllegalInstruction = 715,    ///< a warp intrinsic used as no GPU can execute it
                                          ///< (a mask without the calling lane; sticky)
    cudaErrorLaunchFailure = 719,         ///< a kernel stopped: __trap, a barrier that not every
                                          ///< thread reached, an exception, an integer division
                                          ///< by zero (sticky)
    cudaErrorInvalidPitchValue = 12,      ///< a 2-D copy whose row width exceeds a pitch
    cudaErrorUnsupportedLimit = 215,      ///< a cudaLimit the stand-in does not model
    cudaErrorInvalidResourceHandle = 400, ///< a stream or event that is not (or no longer) live,
                                          ///< or an event without a timing record
    cudaErrorInvalidDeviceFunction = 98,  ///< a null kernel given to a cudaFunc* call
    cudaErrorNotReady = 600,              ///< work not done yet (never here: work runs
                                          ///< before a query returns)
    cudaErrorHostMemoryAlreadyRegistered = 712, ///< cudaHostRegister of a range already known
    cudaErrorHostMemoryNotRegistered = 713,     ///< cudaHostUnregister of an unregistered pointer
    cudaErrorPeerAccessAlreadyEnabled = 704,    ///< peer access enabled twice
    cudaErrorPeerAccessNotEnabled = 705,        ///< peer access disabled while not enabled
    cudaErrorNotSupported = 801, ///< a runtime feature the stand-in refuses (textures,
                                 ///< graphs, ...; see hostgpu_unsupported.hpp)
};
/// The other name of cudaError_t, as in the CUDA runtime.
using cudaError = cudaError_t;

/// A stream handle, as in the CUDA runtime (0 is the default stream). Launches run to completion
/// before they return, so every stream is trivially in order.
using cudaStream_t = struct CUstream_st*;

/// Direction of a cudaMemcpy.
enum cudaMemcpyKind : int {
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
/// block, the block in the grid, the block shape and the grid shape, in three dimensions.
/// __thread rather than thread_local: no dynamic initialisation, so reads compile to a plain TLS
/// load.
/// @{
extern __thread uint3 threadIdx;
extern __thread uint3 blockIdx;
extern __thread dim3 blockDim;
extern __thread dim3 gridDim;
/// @}

/// The threads of a warp, as on every NVIDIA GPU.
constexpr int warpSize = 32;

/// The calling thread's last error, cleared (a sticky fault of the current GPU is reported and
/// stays).
cudaError_t cudaGetLastError();
/// The calling thread's last error, kept.
cudaError_t cudaPeekAtLastError();

namespace zuvovev::hostgpu {
/// The number of CPU threads that run kernels, the caller included: the threads really running.
int thread_count();
/// True while grid-stride kernels run in their lockstep form.
bool lockstep();
/// True while the calling CPU thread runs device code (inside a launched kernel).
bool in_kernel();
} // namespace zuvovev::hostgpu
