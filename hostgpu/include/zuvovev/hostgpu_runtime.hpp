/// @file
/// The subset of the CUDA runtime API that zuvovev needs, implemented on the CPU.
///
/// This header stands in for `<cuda_runtime.h>` when the library is built for the host backend.
/// It is written from the documented behaviour of the runtime calls zuvovev makes; device memory
/// is ordinary host memory, tracked so that misuse is reported as a careful GPU would report it.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "zuvovev/hostgpu_qualifiers.hpp"
#include "zuvovev/hostgpu_vector_types.hpp"

/// The calling convention of stream callbacks (nothing on Linux).
#define CUDART_CB

/// The version of the CUDA runtime this stand-in models (12.0), and the include guards of the
/// runtime's headers: helper headers written for nvcc test them to tell that the runtime API is
/// there (error-checking macros keyed on `__CUDA_RUNTIME_H__`, features on `CUDART_VERSION`).
/// @{
#define CUDART_VERSION 12000
/// Defined where the runtime is this stand-in (not the toolkit's).
#define ZUVOVEV_HOSTGPU_RUNTIME 1
#define __CUDART_API_VERSION CUDART_VERSION
#define __CUDA_RUNTIME_H__
#define __CUDA_RUNTIME_API_H__
#define __DRIVER_TYPES_H__
#define __VECTOR_TYPES_H__
#define __DEVICE_LAUNCH_PARAMETERS_H__
#define __HOST_DEFINES_H__
/// @}

/// Block-shared storage. A block's threads all run on one CPU thread, and the blocks one CPU
/// thread runs follow one another, so a variable per CPU thread is one variable per running
/// block, shared by its threads. Like a GPU's shared memory it is not initialised per block
/// (it holds what the previous block on that CPU thread left, zero at first).
/// `extern __shared__ T name[];` (dynamic shared memory) does not compile here (GCC: "conflicting
/// specifiers in declaration"; Clang shows this line): write ZUVOVEV_DYNAMIC_SHARED(T, name);
/// instead, which is the same declaration under nvcc.
// clang-format off
#if defined(ZUVOVEV_HOSTGPU_TRANSLATED)
// zuvovev-nvcc's preprocessing: a marker it turns into the storage (or, after extern, into the
// block's dynamic shared memory).
#define __shared__ __zuvovev_shared__
#else
#define __shared__ static thread_local /* extern __shared__ T a[]: use ZUVOVEV_DYNAMIC_SHARED(T, a) */
#endif
// clang-format on

#include "zuvovev/hostgpu_types.hpp"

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
/// Returns the calling thread's last error without clearing it.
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
// Streams, events, symbol, 2-D and async copies, pinned and managed memory, properties, limits.
#include "zuvovev/hostgpu_runtime_api.hpp"
// What the stand-in refuses: textures, surfaces, graphs, dynamic parallelism, inline PTX.
#include "zuvovev/hostgpu_unsupported.hpp"

#include "zuvovev/hostgpu_device.hpp"
#include "zuvovev/hostgpu_launch.hpp"

/// Launches `kernel` over `grid` blocks of `block` threads with `sharedMem` bytes of dynamic shared
/// memory, its arguments given as the addresses of values of its parameter types (the template
/// form of the CUDA runtime's call). Like every launch here it has finished when it returns, on
/// any stream. Returns (and records as the last error) what zuvovev::launch would record:
/// cudaErrorInvalidConfiguration for a shape outside the limits, cudaErrorInvalidValue for a null
/// args with parameters or too much dynamic shared memory, cudaErrorIllegalAddress for a pointer
/// argument outside the GPU's memory, cudaErrorInvalidResourceHandle for a stream that is not a
/// default stream or a live stream of the current GPU, or a fault the kernel raised.
template <typename... P>
cudaError_t cudaLaunchKernel(void (*kernel)(P...), dim3 gridDim, dim3 blockDim, void** args,
                             std::size_t sharedMem = 0, cudaStream_t stream = nullptr) {
    namespace d = zuvovev::hostgpu::detail;
    if (kernel == nullptr || (sizeof...(P) > 0 && args == nullptr))
        return d::fail_launch(cudaErrorInvalidValue);
    const auto params = d::params_from_argv<P...>(args, std::index_sequence_for<P...>{});
    return d::launch_blocks(kernel, gridDim, blockDim, sharedMem, params, stream);
}
