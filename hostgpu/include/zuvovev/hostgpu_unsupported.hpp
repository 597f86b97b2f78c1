/// @file
/// What the CPU stand-in of the CUDA runtime refuses (host backend only), so that a program that
/// needs it fails clearly instead of running with different semantics.
///
/// - Textures, surfaces and CUDA arrays (texture and surface objects, tex1Dfetch, tex2D, surf2D*,
///   cudaMallocArray, ...): a use fails to compile with a message that names the feature and the
///   host backend.
/// - Dynamic parallelism's device runtime (cudaGetParameterBuffer, cudaLaunchDevice): fails to
///   compile likewise.
/// - Inline PTX: `asm("...")` fails to compile likewise (define ZUVOVEV_HOSTGPU_ALLOW_ASM before
///   including the runtime to use host assembly in host-backend code). `asm volatile(...)` with
///   PTX reaches the host assembler, which rejects the PTX instructions.
/// - CUDA graphs and stream capture: the calls exist and return cudaErrorNotSupported, so code
///   that can run without a graph falls back (cudaStreamIsCapturing reports that no stream is
///   ever capturing).
/// - CUB (`<cub/cub.cuh>`, the block and warp primitives) and the driver API (`<cuda.h>`): the
///   headers of those names fail with an \#error that says so.
#pragma once

#include "zuvovev/hostgpu_types.hpp"

#if defined(__CUDACC__)
#error "hostgpu_unsupported.hpp is the CPU stand-in; nvcc builds use the real CUDA runtime"
#endif

/// @cond INTERNAL
namespace zuvovev::hostgpu::detail {
template <typename...>
constexpr bool unsupported = false;
} // namespace zuvovev::hostgpu::detail

// A function of that name which fails to compile wherever it is called, with the message.
#define ZUVOVEV_HOSTGPU_REFUSED(ret, name, feature)                                                \
    template <typename... A>                                                                       \
    inline ret name(A&&...) {                                                                      \
        static_assert(zuvovev::hostgpu::detail::unsupported<A...>,                                 \
                      feature " is not supported by zuvovev's host backend (the CPU stand-in of "  \
                              "the CUDA runtime); build with ZUVOVEV_BACKEND=cuda");               \
        return static_cast<ret>(0);                                                                \
    }
// The same for functions called with the result type first (tex2D<float>(...)).
#define ZUVOVEV_HOSTGPU_REFUSED_TYPED(name, feature)                                               \
    template <typename T = void, typename... A>                                                    \
    inline T name(A&&...) {                                                                        \
        static_assert(zuvovev::hostgpu::detail::unsupported<T, A...>,                              \
                      feature " is not supported by zuvovev's host backend (the CPU stand-in of "  \
                              "the CUDA runtime); build with ZUVOVEV_BACKEND=cuda");               \
        return T();                                                                                \
    }
// A type whose objects fail to compile where they are made.
#define ZUVOVEV_HOSTGPU_REFUSED_TYPE(name, feature)                                                \
    struct name {                                                                                  \
        template <typename T = void>                                                               \
        name() {                                                                                   \
            static_assert(zuvovev::hostgpu::detail::unsupported<T>,                                \
                          feature " is not supported by zuvovev's host backend (the CPU stand-in " \
                                  "of the CUDA runtime); build with ZUVOVEV_BACKEND=cuda");        \
        }                                                                                          \
    };
/// @endcond

/// A texture or surface object handle; making or using one fails to compile here.
/// @{
using cudaTextureObject_t = unsigned long long;
using cudaSurfaceObject_t = unsigned long long;
/// @}
/// A CUDA array handle; allocating or copying to one fails to compile here.
using cudaArray_t = struct cudaArray*;
/// @cond INTERNAL
ZUVOVEV_HOSTGPU_REFUSED_TYPE(cudaResourceDesc, "Textures and surfaces (cudaResourceDesc)")
ZUVOVEV_HOSTGPU_REFUSED_TYPE(cudaTextureDesc, "Textures (cudaTextureDesc)")
ZUVOVEV_HOSTGPU_REFUSED_TYPE(cudaResourceViewDesc, "Textures (cudaResourceViewDesc)")
ZUVOVEV_HOSTGPU_REFUSED_TYPE(cudaChannelFormatDesc, "CUDA arrays (cudaChannelFormatDesc)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaCreateTextureObject, "Textures (cudaCreateTextureObject)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaDestroyTextureObject,
                        "Textures (cudaDestroyTextureObject)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaCreateSurfaceObject, "Surfaces (cudaCreateSurfaceObject)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaDestroySurfaceObject,
                        "Surfaces (cudaDestroySurfaceObject)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaBindTexture, "Texture references (cudaBindTexture)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaBindTexture2D, "Texture references (cudaBindTexture2D)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaMallocArray, "CUDA arrays (cudaMallocArray)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaMalloc3DArray, "CUDA arrays (cudaMalloc3DArray)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaFreeArray, "CUDA arrays (cudaFreeArray)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaMemcpyToArray, "CUDA arrays (cudaMemcpyToArray)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaMemcpy2DToArray, "CUDA arrays (cudaMemcpy2DToArray)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaMemcpy3D, "CUDA arrays (cudaMemcpy3D)")
ZUVOVEV_HOSTGPU_REFUSED_TYPED(cudaCreateChannelDesc, "CUDA arrays (cudaCreateChannelDesc)")
ZUVOVEV_HOSTGPU_REFUSED_TYPED(tex1Dfetch, "Textures (tex1Dfetch)")
ZUVOVEV_HOSTGPU_REFUSED_TYPED(tex1D, "Textures (tex1D)")
ZUVOVEV_HOSTGPU_REFUSED_TYPED(tex2D, "Textures (tex2D)")
ZUVOVEV_HOSTGPU_REFUSED_TYPED(tex3D, "Textures (tex3D)")
ZUVOVEV_HOSTGPU_REFUSED_TYPED(tex2DLod, "Textures (tex2DLod)")
ZUVOVEV_HOSTGPU_REFUSED_TYPED(surf1Dread, "Surfaces (surf1Dread)")
ZUVOVEV_HOSTGPU_REFUSED_TYPED(surf2Dread, "Surfaces (surf2Dread)")
ZUVOVEV_HOSTGPU_REFUSED_TYPED(surf3Dread, "Surfaces (surf3Dread)")
ZUVOVEV_HOSTGPU_REFUSED(void, surf1Dwrite, "Surfaces (surf1Dwrite)")
ZUVOVEV_HOSTGPU_REFUSED(void, surf2Dwrite, "Surfaces (surf2Dwrite)")
ZUVOVEV_HOSTGPU_REFUSED(void, surf3Dwrite, "Surfaces (surf3Dwrite)")
ZUVOVEV_HOSTGPU_REFUSED(void*, cudaGetParameterBuffer,
                        "Dynamic parallelism (cudaGetParameterBuffer)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaLaunchDevice, "Dynamic parallelism (cudaLaunchDevice)")
ZUVOVEV_HOSTGPU_REFUSED(cudaError_t, cudaLaunchCooperativeKernel,
                        "Cooperative launches with grid-wide synchronisation "
                        "(cudaLaunchCooperativeKernel)")
/// @endcond

#if !defined(ZUVOVEV_HOSTGPU_ALLOW_ASM)
/// @cond INTERNAL
// Inline PTX: asm("...") becomes a statement that fails to compile with the message.
#define asm(...)                                                                                   \
    static_assert(zuvovev::hostgpu::detail::unsupported<>,                                         \
                  "Inline PTX (asm) is not supported by zuvovev's host backend (the CPU stand-in " \
                  "of the CUDA runtime); build with ZUVOVEV_BACKEND=cuda")
/// @endcond
#endif

/// CUDA graphs and stream capture: not supported; every call but cudaStreamIsCapturing returns
/// cudaErrorNotSupported (after a sticky fault of the current GPU, which comes first).
/// @{
/// A graph handle.
using cudaGraph_t = struct CUgraph_st*;
/// An executable graph handle.
using cudaGraphExec_t = struct CUgraphExec_st*;
/// A graph node handle.
using cudaGraphNode_t = struct CUgraphNode_st*;
/// How a capture interacts with other threads.
enum cudaStreamCaptureMode : int {
    cudaStreamCaptureModeGlobal = 0,      ///< global
    cudaStreamCaptureModeThreadLocal = 1, ///< thread-local
    cudaStreamCaptureModeRelaxed = 2,     ///< relaxed
};
/// Whether a stream is capturing.
enum cudaStreamCaptureStatus : int {
    cudaStreamCaptureStatusNone = 0,        ///< not capturing (always, here)
    cudaStreamCaptureStatusActive = 1,      ///< capturing
    cudaStreamCaptureStatusInvalidated = 2, ///< capture invalidated
};
cudaError_t cudaStreamBeginCapture(cudaStream_t stream, cudaStreamCaptureMode mode);
cudaError_t cudaStreamEndCapture(cudaStream_t stream, cudaGraph_t* pGraph);
/// Stores cudaStreamCaptureStatusNone: no stream ever captures here.
cudaError_t cudaStreamIsCapturing(cudaStream_t stream, cudaStreamCaptureStatus* pCaptureStatus);
cudaError_t cudaGraphCreate(cudaGraph_t* pGraph, unsigned int flags);
cudaError_t cudaGraphInstantiate(cudaGraphExec_t* pGraphExec, cudaGraph_t graph,
                                 unsigned long long flags = 0);
cudaError_t cudaGraphLaunch(cudaGraphExec_t graphExec, cudaStream_t stream);
cudaError_t cudaGraphExecDestroy(cudaGraphExec_t graphExec);
cudaError_t cudaGraphDestroy(cudaGraph_t graph);
/// @}
