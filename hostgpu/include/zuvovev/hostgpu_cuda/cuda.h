// <cuda.h> in a host-backend build: the driver API's version, handle types and result codes, for
// the many programs that include it for those alone. The driver's calls (cu*: modules, contexts,
// raw launches) are not provided by zuvovev's CPU stand-in, which implements the runtime API of
// <cuda_runtime.h>: each is declared so that a call to it, and only a call, fails to compile with
// a message that says so.
#pragma once
#include "zuvovev/hostgpu_runtime.hpp"

#define CUDA_VERSION CUDART_VERSION
#define __cuda_cuda_h__

typedef int CUdevice;
typedef unsigned long long CUdeviceptr;
typedef struct CUctx_st* CUcontext;
typedef struct CUmod_st* CUmodule;
typedef struct CUfunc_st* CUfunction;
typedef cudaStream_t CUstream; // one handle type for both APIs, as in CUDA
typedef cudaEvent_t CUevent;

/// The driver's result codes (those a program commonly tests), with CUDA's values.
typedef enum cudaError_enum : int {
    CUDA_SUCCESS = 0,
    CUDA_ERROR_INVALID_VALUE = 1,
    CUDA_ERROR_OUT_OF_MEMORY = 2,
    CUDA_ERROR_NOT_INITIALIZED = 3,
    CUDA_ERROR_DEINITIALIZED = 4,
    CUDA_ERROR_NO_DEVICE = 100,
    CUDA_ERROR_INVALID_DEVICE = 101,
    CUDA_ERROR_INVALID_CONTEXT = 201,
    CUDA_ERROR_INVALID_HANDLE = 400,
    CUDA_ERROR_NOT_FOUND = 500,
    CUDA_ERROR_NOT_READY = 600,
    CUDA_ERROR_ILLEGAL_ADDRESS = 700,
    CUDA_ERROR_LAUNCH_TIMEOUT = 702,
    CUDA_ERROR_ASSERT = 710,
    CUDA_ERROR_LAUNCH_FAILED = 719,
    CUDA_ERROR_NOT_SUPPORTED = 801,
    CUDA_ERROR_UNKNOWN = 999
} CUresult;

namespace zuvovev::hostgpu::detail {
template <typename... A>
constexpr bool driver_call_made = false;
} // namespace zuvovev::hostgpu::detail

// clang-format off
#define ZUVOVEV_HOSTGPU_DRIVER_CALL(name)                                                          \
    template <typename... A>                                                                       \
    CUresult name(A...) {                                                                          \
        static_assert(zuvovev::hostgpu::detail::driver_call_made<A...>,                            \
                      #name ": the CUDA driver API is not supported by zuvovev's host backend "    \
                      "(the CPU stand-in of the CUDA runtime); use the runtime API "               \
                      "(<cuda_runtime.h>), or build with ZUVOVEV_BACKEND=cuda");                   \
        return CUDA_ERROR_NOT_SUPPORTED;                                                           \
    }
// clang-format on
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuInit)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuDriverGetVersion)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuGetErrorName)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuGetErrorString)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuDeviceGet)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuDeviceGetCount)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuDeviceGetName)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuDeviceGetAttribute)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuDeviceTotalMem)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuDeviceComputeCapability)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuDevicePrimaryCtxRetain)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuDevicePrimaryCtxRelease)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuCtxCreate)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuCtxDestroy)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuCtxGetCurrent)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuCtxSetCurrent)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuCtxPushCurrent)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuCtxPopCurrent)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuCtxGetDevice)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuCtxSynchronize)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuModuleLoad)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuModuleLoadData)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuModuleLoadDataEx)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuModuleUnload)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuModuleGetFunction)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuModuleGetGlobal)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuLaunchKernel)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuFuncGetAttribute)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuFuncSetAttribute)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuMemAlloc)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuMemFree)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuMemAllocHost)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuMemFreeHost)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuMemGetInfo)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuMemGetAddressRange)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuMemcpy)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuMemcpyHtoD)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuMemcpyDtoH)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuMemcpyDtoD)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuMemsetD8)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuMemsetD32)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuPointerGetAttribute)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuStreamCreate)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuStreamDestroy)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuStreamSynchronize)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuEventCreate)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuEventRecord)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuEventSynchronize)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuEventElapsedTime)
ZUVOVEV_HOSTGPU_DRIVER_CALL(cuEventDestroy)
#undef ZUVOVEV_HOSTGPU_DRIVER_CALL
