/// @file
/// The runtime calls ordinary CUDA host code makes beyond memory and launches, on the CPU
/// stand-in (host backend only): streams and events, asynchronous and two-dimensional copies,
/// symbol copies, pinned, mapped and managed memory, pointer attributes, device properties and
/// attributes, limits (the device heap), occupancy and peer access.
///
/// Every call on a GPU first returns a sticky fault of the current GPU's context (see
/// cudaDeviceReset) and does nothing else; a failing call records its error as the calling
/// thread's last error, as every runtime call does.
///
/// Work is done when it is submitted: a launch returns when its kernel has finished and an
/// asynchronous copy is complete on return, so every stream is trivially in order, a stream is
/// never busy (cudaStreamQuery gives cudaSuccess) and an event is complete as soon as it is
/// recorded. Events measure wall-clock time between their records.
///
/// Device memory, pinned host memory and managed memory are all ordinary host memory here, so
/// kernels accept pointers to any of them (as a GPU with unified addressing accepts pinned and
/// managed memory); `__device__` and `__constant__` variables are ordinary globals, one for all
/// simulated GPUs, which kernels may be handed the address of once cudaGetSymbolAddress or a
/// symbol copy has named them.
#pragma once

#include "zuvovev/hostgpu_types.hpp"

#include <cstddef>

#if defined(__CUDACC__)
#error "hostgpu_runtime_api.hpp is the CPU stand-in; nvcc builds use the real CUDA runtime"
#endif

// cudaStream_t is declared with the launch (hostgpu_runtime.hpp).
/// An event handle, as in the CUDA runtime.
using cudaEvent_t = struct CUevent_st*;

/// The legacy default stream, which orders work with every blocking stream.
#define cudaStreamLegacy (reinterpret_cast<cudaStream_t>(0x1))
/// The calling host thread's default stream.
#define cudaStreamPerThread (reinterpret_cast<cudaStream_t>(0x2))

/// Stream creation flags: a stream that orders with the legacy default stream, or not.
/// @{
#define cudaStreamDefault 0x00
#define cudaStreamNonBlocking 0x01
/// @}

/// Event creation flags (cudaEventCreateWithFlags).
/// @{
#define cudaEventDefault 0x00
#define cudaEventBlockingSync 0x01
#define cudaEventDisableTiming 0x02
#define cudaEventInterprocess 0x04
/// @}

/// Pinned host allocation flags (cudaHostAlloc); with unified addressing all pinned memory is
/// portable and mapped anyway.
/// @{
#define cudaHostAllocDefault 0x00
#define cudaHostAllocPortable 0x01
#define cudaHostAllocMapped 0x02
#define cudaHostAllocWriteCombined 0x04
/// @}

/// cudaHostRegister flags; registered memory is portable and mapped whatever they say.
/// @{
#define cudaHostRegisterDefault 0x00
#define cudaHostRegisterPortable 0x01
#define cudaHostRegisterMapped 0x02
#define cudaHostRegisterIoMemory 0x04
#define cudaHostRegisterReadOnly 0x08
/// @}

/// Managed memory attachment flags (cudaMallocManaged).
/// @{
#define cudaMemAttachGlobal 0x01
#define cudaMemAttachHost 0x02
#define cudaMemAttachSingle 0x04
/// @}

/// Device flags (cudaSetDeviceFlags): scheduling and mapped-memory hints, kept and reported.
/// @{
#define cudaDeviceScheduleAuto 0x00
#define cudaDeviceScheduleSpin 0x01
#define cudaDeviceScheduleYield 0x02
#define cudaDeviceScheduleBlockingSync 0x04
#define cudaDeviceMapHost 0x08
#define cudaDeviceLmemResizeToMax 0x10
/// @}

/// What memory a pointer points to (cudaPointerGetAttributes).
enum cudaMemoryType : int {
    cudaMemoryTypeUnregistered = 0, ///< ordinary host memory the runtime does not know
    cudaMemoryTypeHost = 1,         ///< pinned host memory (cudaMallocHost, cudaHostAlloc)
    cudaMemoryTypeDevice = 2,       ///< device memory (cudaMalloc, a device symbol)
    cudaMemoryTypeManaged = 3,      ///< managed memory (cudaMallocManaged)
};

/// The attributes of a pointer.
struct cudaPointerAttributes {
    enum cudaMemoryType type; ///< the kind of memory
    int device;               ///< the GPU the memory was allocated on (-2 when unregistered)
    void* devicePointer;      ///< the address kernels use, null for unregistered memory
    void* hostPointer;        ///< the address host code uses, null for device memory
};

/// The properties of a simulated GPU. It describes the stand-in honestly: its name says what it
/// is, each CPU thread that runs kernels counts as one multiprocessor, the limits are those of a
/// GPU of compute capability 7.5, memory is the simulated GPU's capacity (or the host's physical
/// memory when unlimited), and the clock is the 1 GHz of clock64's nanosecond count.
struct cudaDeviceProp {
    char name[256];                         ///< "zuvovev host stand-in (CPU)"
    std::size_t totalGlobalMem;             ///< the simulated GPU's capacity in bytes
    std::size_t sharedMemPerBlock;          ///< 48 KiB of static shared memory per block
    int regsPerBlock;                       ///< 65536
    int warpSize;                           ///< 32
    std::size_t memPitch;                   ///< the largest pitch cudaMallocPitch gives
    int maxThreadsPerBlock;                 ///< 1024
    int maxThreadsDim[3];                   ///< 1024, 1024, 64
    int maxGridSize[3];                     ///< 2^31 - 1, 65535, 65535
    int clockRate;                          ///< in kHz: 1 GHz, the rate of clock64
    std::size_t totalConstMem;              ///< 64 KiB
    int major;                              ///< compute capability 7
    int minor;                              ///< .5
    std::size_t textureAlignment;           ///< 512 (textures are not supported)
    int deviceOverlap;                      ///< 0: copies do not overlap kernels
    int multiProcessorCount;                ///< the CPU threads that run kernels
    int kernelExecTimeoutEnabled;           ///< 0
    int integrated;                         ///< 1: device memory is host memory
    int canMapHostMemory;                   ///< 1
    int computeMode;                        ///< cudaComputeModeDefault
    int concurrentKernels;                  ///< 0: kernels run one after another
    int ECCEnabled;                         ///< 0
    int pciBusID;                           ///< the GPU's index
    int pciDeviceID;                        ///< 0
    int pciDomainID;                        ///< 0
    int asyncEngineCount;                   ///< 0: copies are synchronous
    int unifiedAddressing;                  ///< 1
    int memoryClockRate;                    ///< nominal, in kHz: 1600000
    int memoryBusWidth;                     ///< nominal: 128 (two 64-bit channels)
    int l2CacheSize;                        ///< the host's last-level cache
    int maxThreadsPerMultiProcessor;        ///< 1024
    std::size_t sharedMemPerMultiprocessor; ///< 64 KiB
    int regsPerMultiprocessor;              ///< 65536
    int managedMemory;                      ///< 1
    int isMultiGpuBoard;                    ///< 0
    int concurrentManagedAccess;            ///< 1
    std::size_t sharedMemPerBlockOptin;     ///< 64 KiB with cudaFuncSetAttribute
    int maxBlocksPerMultiProcessor;         ///< 16
};

/// Device attributes (cudaDeviceGetAttribute), with the values of the CUDA runtime; each gives
/// the cudaDeviceProp field of the same meaning.
enum cudaDeviceAttr : int {
    cudaDevAttrMaxThreadsPerBlock = 1,                ///< maxThreadsPerBlock
    cudaDevAttrMaxBlockDimX = 2,                      ///< maxThreadsDim[0]
    cudaDevAttrMaxBlockDimY = 3,                      ///< maxThreadsDim[1]
    cudaDevAttrMaxBlockDimZ = 4,                      ///< maxThreadsDim[2]
    cudaDevAttrMaxGridDimX = 5,                       ///< maxGridSize[0]
    cudaDevAttrMaxGridDimY = 6,                       ///< maxGridSize[1]
    cudaDevAttrMaxGridDimZ = 7,                       ///< maxGridSize[2]
    cudaDevAttrMaxSharedMemoryPerBlock = 8,           ///< sharedMemPerBlock
    cudaDevAttrTotalConstantMemory = 9,               ///< totalConstMem
    cudaDevAttrWarpSize = 10,                         ///< warpSize
    cudaDevAttrMaxRegistersPerBlock = 12,             ///< regsPerBlock
    cudaDevAttrClockRate = 13,                        ///< clockRate
    cudaDevAttrGpuOverlap = 15,                       ///< deviceOverlap
    cudaDevAttrMultiProcessorCount = 16,              ///< multiProcessorCount
    cudaDevAttrKernelExecTimeout = 17,                ///< kernelExecTimeoutEnabled
    cudaDevAttrIntegrated = 18,                       ///< integrated
    cudaDevAttrCanMapHostMemory = 19,                 ///< canMapHostMemory
    cudaDevAttrComputeMode = 20,                      ///< computeMode
    cudaDevAttrConcurrentKernels = 31,                ///< concurrentKernels
    cudaDevAttrEccEnabled = 32,                       ///< ECCEnabled
    cudaDevAttrPciBusId = 33,                         ///< pciBusID
    cudaDevAttrPciDeviceId = 34,                      ///< pciDeviceID
    cudaDevAttrMemoryClockRate = 36,                  ///< memoryClockRate
    cudaDevAttrGlobalMemoryBusWidth = 37,             ///< memoryBusWidth
    cudaDevAttrL2CacheSize = 38,                      ///< l2CacheSize
    cudaDevAttrMaxThreadsPerMultiProcessor = 39,      ///< maxThreadsPerMultiProcessor
    cudaDevAttrAsyncEngineCount = 40,                 ///< asyncEngineCount
    cudaDevAttrUnifiedAddressing = 41,                ///< unifiedAddressing
    cudaDevAttrPciDomainId = 50,                      ///< pciDomainID
    cudaDevAttrComputeCapabilityMajor = 75,           ///< major
    cudaDevAttrComputeCapabilityMinor = 76,           ///< minor
    cudaDevAttrMaxSharedMemoryPerMultiprocessor = 81, ///< sharedMemPerMultiprocessor
    cudaDevAttrMaxRegistersPerMultiprocessor = 82,    ///< regsPerMultiprocessor
    cudaDevAttrManagedMemory = 83,                    ///< managedMemory
    cudaDevAttrIsMultiGpuBoard = 84,                  ///< isMultiGpuBoard
    cudaDevAttrConcurrentManagedAccess = 89,          ///< concurrentManagedAccess
    cudaDevAttrMaxSharedMemoryPerBlockOptin = 97,     ///< sharedMemPerBlockOptin
    cudaDevAttrMaxBlocksPerMultiprocessor = 106,      ///< maxBlocksPerMultiProcessor
};

/// Per-GPU limits (cudaDeviceSetLimit / cudaDeviceGetLimit).
enum cudaLimit : int {
    cudaLimitStackSize = 0,      ///< stack bytes per GPU thread (kept and reported; default 1024)
    cudaLimitPrintfFifoSize = 1, ///< device printf buffer (kept and reported; default 1 MiB)
    cudaLimitMallocHeapSize = 2, ///< the device heap that allocations in kernels draw on
                                 ///< (default 8 MiB); enforced
    cudaLimitDevRuntimeSyncDepth = 3,          ///< dynamic parallelism: not supported
    cudaLimitDevRuntimePendingLaunchCount = 4, ///< dynamic parallelism: not supported
    cudaLimitMaxL2FetchGranularity = 5,        ///< not modelled
    cudaLimitPersistingL2CacheSize = 6,        ///< not modelled
};

/// Streams. Work runs when it is submitted, so every stream is in order and idle between calls.
/// The legacy (cudaStreamLegacy) and per-thread (cudaStreamPerThread) default streams and null
/// are valid everywhere a stream is taken; any other handle must come from cudaStreamCreate* and
/// not be destroyed yet, else the call fails with cudaErrorInvalidResourceHandle.
/// @{
/// Creates a stream on the current GPU; a null pStream fails with cudaErrorInvalidValue.
cudaError_t cudaStreamCreate(cudaStream_t* pStream);
/// cudaStreamCreate with flags cudaStreamDefault or cudaStreamNonBlocking (others:
/// cudaErrorInvalidValue).
cudaError_t cudaStreamCreateWithFlags(cudaStream_t* pStream, unsigned int flags);
/// cudaStreamCreateWithFlags with a priority, which is kept and clamped to the range [-5, 0] that
/// cudaDeviceGetStreamPriorityRange reports (priorities order nothing here).
cudaError_t cudaStreamCreateWithPriority(cudaStream_t* pStream, unsigned int flags, int priority);
/// Destroys a stream (its work is done already). Default streams cannot be destroyed
/// (cudaErrorInvalidResourceHandle).
cudaError_t cudaStreamDestroy(cudaStream_t stream);
/// Waits for the stream's work: reports only a sticky fault.
cudaError_t cudaStreamSynchronize(cudaStream_t stream);
/// cudaSuccess: a stream never has outstanding work.
cudaError_t cudaStreamQuery(cudaStream_t stream);
/// Makes later work on the stream wait for the event; recorded events are complete, so nothing
/// waits. flags must be 0.
cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags = 0);
/// The flags the stream was created with (0 for default streams).
cudaError_t cudaStreamGetFlags(cudaStream_t stream, unsigned int* flags);
/// The priority the stream was created with, clamped (0 for default streams).
cudaError_t cudaStreamGetPriority(cudaStream_t stream, int* priority);
/// The priorities streams may have: least 0, greatest -5, as on current GPUs.
cudaError_t cudaDeviceGetStreamPriorityRange(int* leastPriority, int* greatestPriority);

/// Host work in stream order: `fn(userData)` runs after the stream's earlier work, on the host
/// (now, or in async mode when the stream runs), and later work of the stream waits for it. A
/// null fn fails with cudaErrorInvalidValue.
using cudaHostFn_t = void (*)(void* userData);
cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t fn, void* userData);
/// The older form: `callback(stream, status, userData)`, status the GPU's sticky error if any;
/// flags must be 0.
using cudaStreamCallback_t = void (*)(cudaStream_t stream, cudaError_t status, void* userData);
cudaError_t cudaStreamAddCallback(cudaStream_t stream, cudaStreamCallback_t callback,
                                  void* userData, unsigned int flags);

/// Stream-ordered allocation: cudaMalloc and cudaFree in the stream's order (the memory is
/// allocated at once, which is as early as the stream could use it; the free waits for the
/// stream's earlier work).
cudaError_t cudaMallocAsync(void** devPtr, std::size_t size, cudaStream_t stream);
template <typename T>
inline cudaError_t cudaMallocAsync(T** devPtr, std::size_t size, cudaStream_t stream) {
    return cudaMallocAsync(reinterpret_cast<void**>(devPtr), size, stream);
}
cudaError_t cudaFreeAsync(void* devPtr, cudaStream_t stream);
/// @}

/// Events. An event records the wall-clock time of its cudaEventRecord; recorded work is done,
/// so an event is complete once recorded (and also before its first record, as in CUDA).
/// @{
/// Creates an event with cudaEventDefault.
cudaError_t cudaEventCreate(cudaEvent_t* event);
/// Creates an event with flags from cudaEventDefault, cudaEventBlockingSync,
/// cudaEventDisableTiming and cudaEventInterprocess (others: cudaErrorInvalidValue).
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);
/// Records the event now (stream: any valid stream).
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream = nullptr);
/// Waits for the event: reports only a sticky fault or an invalid handle.
cudaError_t cudaEventSynchronize(cudaEvent_t event);
/// cudaSuccess: an event is never pending.
cudaError_t cudaEventQuery(cudaEvent_t event);
/// The wall-clock milliseconds from start's record to end's (negative when end was recorded
/// first). An event not yet recorded, or created with cudaEventDisableTiming, fails with
/// cudaErrorInvalidResourceHandle; a null ms with cudaErrorInvalidValue.
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end);
/// Destroys an event.
cudaError_t cudaEventDestroy(cudaEvent_t event);
/// @}

/// Copies and sets on a stream: done before the call returns, with cudaMemcpy's and
/// cudaMemset's checks and the stream's.
/// @{
cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream = nullptr);
cudaError_t cudaMemsetAsync(void* devPtr, int value, std::size_t count,
                            cudaStream_t stream = nullptr);
/// @}

/// Two-dimensional copies and sets: height rows of width bytes, rows dpitch (spitch) bytes
/// apart. A width above a pitch fails with cudaErrorInvalidPitchValue; each device side's whole
/// extent (pitch * (height - 1) + width bytes) must lie in one allocation (cudaErrorInvalidValue).
/// @{
cudaError_t cudaMemcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                         std::size_t width, std::size_t height, cudaMemcpyKind kind);
cudaError_t cudaMemcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                              std::size_t width, std::size_t height, cudaMemcpyKind kind,
                              cudaStream_t stream = nullptr);
cudaError_t cudaMemset2D(void* devPtr, std::size_t pitch, int value, std::size_t width,
                         std::size_t height);
/// @}

/// Allocates height rows of width bytes with rows a multiple of 256 bytes apart; the pitch is
/// stored in *pitch.
cudaError_t cudaMallocPitch(void** devPtr, std::size_t* pitch, std::size_t width,
                            std::size_t height);
/// cudaMallocPitch for any pointer type.
template <typename T>
inline cudaError_t cudaMallocPitch(T** devPtr, std::size_t* pitch, std::size_t width,
                                   std::size_t height) {
    return cudaMallocPitch(reinterpret_cast<void**>(devPtr), pitch, width, height);
}

/// Copies between the current GPU and another (peer) GPU's memory: a cudaMemcpy between the
/// two allocations, which must lie on the GPUs named.
/// @{
cudaError_t cudaMemcpyPeer(void* dst, int dstDevice, const void* src, int srcDevice,
                           std::size_t count);
cudaError_t cudaMemcpyPeerAsync(void* dst, int dstDevice, const void* src, int srcDevice,
                                std::size_t count, cudaStream_t stream = nullptr);
/// @}

/// Pinned (page-locked) host memory: ordinary host memory that kernels may also use. It does not
/// count as device memory (live_bytes, the memory limit). cudaFreeHost of a pointer that is no
/// pinned allocation fails with cudaErrorInvalidValue; null succeeds.
/// @{
cudaError_t cudaMallocHost(void** ptr, std::size_t size);
cudaError_t cudaHostAlloc(void** pHost, std::size_t size, unsigned int flags);
cudaError_t cudaFreeHost(void* ptr);
/// The device address of pinned memory: the same address (flags must be 0).
cudaError_t cudaHostGetDevicePointer(void** pDevice, void* pHost, unsigned int flags);
/// @}
/// cudaMallocHost for any pointer type; with flags it is cudaHostAlloc, as in CUDA's C++ API.
template <typename T>
inline cudaError_t cudaMallocHost(T** ptr, std::size_t size, unsigned int flags = 0) {
    return cudaHostAlloc(reinterpret_cast<void**>(ptr), size, flags);
}
/// cudaHostAlloc for any pointer type.
template <typename T>
inline cudaError_t cudaHostAlloc(T** ptr, std::size_t size, unsigned int flags) {
    return cudaHostAlloc(reinterpret_cast<void**>(ptr), size, flags);
}

/// Allocates managed memory: a device allocation of the current GPU (it counts as cudaMalloc's
/// do, and is freed with cudaFree) that host code may also read and write. flags must be
/// cudaMemAttachGlobal or cudaMemAttachHost.
cudaError_t cudaMallocManaged(void** devPtr, std::size_t size,
                              unsigned int flags = cudaMemAttachGlobal);
/// cudaMallocManaged for any pointer type.
template <typename T>
inline cudaError_t cudaMallocManaged(T** devPtr, std::size_t size,
                                     unsigned int flags = cudaMemAttachGlobal) {
    return cudaMallocManaged(reinterpret_cast<void**>(devPtr), size, flags);
}

/// Registers `count` bytes of ordinary host memory at ptr as pinned: kernels and copies accept
/// it as they accept cudaHostAlloc's memory, until cudaHostUnregister (the memory stays the
/// caller's). Null, 0 bytes or unknown flags: cudaErrorInvalidValue; a range overlapping a
/// registered or allocated one: cudaErrorHostMemoryAlreadyRegistered.
cudaError_t cudaHostRegister(void* ptr, std::size_t count, unsigned int flags);
/// Ends a registration made by cudaHostRegister at ptr (cudaErrorHostMemoryNotRegistered when
/// there is none).
cudaError_t cudaHostUnregister(void* ptr);

/// The device number that names the host in cudaMemPrefetchAsync.
#define cudaCpuDeviceId (-1)
/// Moves managed memory towards a GPU or the host (cudaCpuDeviceId): nothing moves on the host
/// backend, the arguments are checked (a range outside one managed allocation, or an unknown
/// device: cudaErrorInvalidValue; a bad stream: cudaErrorInvalidResourceHandle).
cudaError_t cudaMemPrefetchAsync(const void* devPtr, std::size_t count, int dstDevice,
                                 cudaStream_t stream = nullptr);

/// What ptr points to: device, managed or pinned memory (anywhere inside the allocation), a
/// device symbol, or unregistered host memory (type cudaMemoryTypeUnregistered, device -2,
/// devicePointer null, hostPointer ptr).
cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* ptr);

/// The current GPU's free and total memory: total is its capacity (set_memory_limit; the host's
/// physical memory when unlimited), free what live allocations leave of it.
cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total);

/// The properties of simulated GPU `device` (see cudaDeviceProp).
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
/// The same, under the name CUDA 12's headers map cudaGetDeviceProperties to.
cudaError_t cudaGetDeviceProperties_v2(cudaDeviceProp* prop, int device);

/// The CUDA version the stand-in models, as CUDART_VERSION spells it (12000: 12.0), for the
/// runtime and for the driver alike. A null pointer fails with cudaErrorInvalidValue.
/// @{
cudaError_t cudaRuntimeGetVersion(int* runtimeVersion);
cudaError_t cudaDriverGetVersion(int* driverVersion);
/// @}
/// One property of simulated GPU `device`; an attribute not in cudaDeviceAttr fails with
/// cudaErrorInvalidValue.
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device);

/// Keeps the device flags of the current GPU (scheduling hints and cudaDeviceMapHost, which
/// change nothing here); unknown bits fail with cudaErrorInvalidValue.
cudaError_t cudaSetDeviceFlags(unsigned int flags);
/// The device flags of the current GPU.
cudaError_t cudaGetDeviceFlags(unsigned int* flags);

/// Sets a limit of the current GPU. cudaLimitMallocHeapSize bounds what allocations inside
/// kernels may take from the device heap; cudaLimitStackSize and cudaLimitPrintfFifoSize are
/// kept and reported; the others fail with cudaErrorUnsupportedLimit. cudaDeviceReset restores
/// the defaults.
cudaError_t cudaDeviceSetLimit(cudaLimit limit, std::size_t value);
/// The current GPU's value of a limit.
cudaError_t cudaDeviceGetLimit(std::size_t* pValue, cudaLimit limit);

/// A GPU's compute mode (cudaDeviceProp::computeMode): the simulated GPUs are in the default
/// mode, shared by every host thread.
enum cudaComputeMode : int {
    cudaComputeModeDefault = 0,          ///< any number of host threads
    cudaComputeModeExclusive = 1,        ///< one host thread at a time
    cudaComputeModeProhibited = 2,       ///< no host thread
    cudaComputeModeExclusiveProcess = 3, ///< one process at a time
};

/// What cudaDeviceGetP2PAttribute reports of a pair of GPUs.
enum cudaDeviceP2PAttr : int {
    cudaDevP2PAttrPerformanceRank = 1,          ///< 0: every pair alike
    cudaDevP2PAttrAccessSupported = 2,          ///< 1: peer access can be enabled
    cudaDevP2PAttrNativeAtomicSupported = 3,    ///< 1: atomics on peer memory are real atomics
    cudaDevP2PAttrCudaArrayAccessSupported = 4, ///< 0: no CUDA arrays here
};
/// One attribute of the link from GPU srcDevice to GPU dstDevice (two distinct GPUs;
/// cudaErrorInvalidDevice otherwise, cudaErrorInvalidValue for an unknown attribute).
cudaError_t cudaDeviceGetP2PAttribute(int* value, cudaDeviceP2PAttr attr, int srcDevice,
                                      int dstDevice);

/// Stream-ordered memory pools: each simulated GPU has one pool, its default and current, from
/// which cudaMallocAsync and cudaMallocFromPoolAsync take device memory (as cudaMalloc does).
/// Attributes are kept and reported; the release threshold changes nothing here. Pools of one's
/// own (cudaMemPoolCreate) are not declared.
/// @{
using cudaMemPool_t = struct CUmemPoolHandle_st*;
/// The attributes of a pool (the values of the CUDA runtime).
enum cudaMemPoolAttr : int {
    cudaMemPoolReuseFollowEventDependencies = 1,   ///< int, kept
    cudaMemPoolReuseAllowOpportunistic = 2,        ///< int, kept
    cudaMemPoolReuseAllowInternalDependencies = 3, ///< int, kept
    cudaMemPoolAttrReleaseThreshold = 4,           ///< unsigned long long, kept
    cudaMemPoolAttrReservedMemCurrent = 5,         ///< unsigned long long: the GPU's live bytes
    cudaMemPoolAttrReservedMemHigh = 6,            ///< unsigned long long: as current
    cudaMemPoolAttrUsedMemCurrent = 7,             ///< unsigned long long: the GPU's live bytes
    cudaMemPoolAttrUsedMemHigh = 8,                ///< unsigned long long: as current
};
cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* memPool, int device);
cudaError_t cudaDeviceGetMemPool(cudaMemPool_t* memPool, int device);
cudaError_t cudaDeviceSetMemPool(int device, cudaMemPool_t memPool);
cudaError_t cudaMemPoolSetAttribute(cudaMemPool_t memPool, cudaMemPoolAttr attr, void* value);
cudaError_t cudaMemPoolGetAttribute(cudaMemPool_t memPool, cudaMemPoolAttr attr, void* value);
cudaError_t cudaMemPoolTrimTo(cudaMemPool_t memPool, std::size_t minBytesToKeep);
cudaError_t cudaMallocFromPoolAsync(void** ptr, std::size_t size, cudaMemPool_t memPool,
                                    cudaStream_t stream);
/// @}

/// Stream attributes: an L2 access policy window (a hint: kept and reported, it steers no cache
/// here) and the synchronisation policy.
/// @{
/// How the cache treats accesses in or outside a window.
enum cudaAccessProperty : int {
    cudaAccessPropertyNormal = 0,
    cudaAccessPropertyStreaming = 1,
    cudaAccessPropertyPersisting = 2,
};
/// A window of memory with its cache hints.
struct cudaAccessPolicyWindow {
    void* base_ptr;              ///< start of the window
    std::size_t num_bytes;       ///< its size
    float hitRatio;              ///< share of accesses that get hitProp
    cudaAccessProperty hitProp;  ///< for that share
    cudaAccessProperty missProp; ///< for the rest
};
/// How a host thread waits for the stream.
enum cudaSynchronizationPolicy : int {
    cudaSyncPolicyAuto = 1,
    cudaSyncPolicySpin = 2,
    cudaSyncPolicyYield = 3,
    cudaSyncPolicyBlockingSync = 4,
};
/// Which attribute (the values of the CUDA runtime).
enum cudaStreamAttrID : int {
    cudaStreamAttributeAccessPolicyWindow = 1,
    cudaStreamAttributeSynchronizationPolicy = 3,
};
/// An attribute's value.
union cudaStreamAttrValue {
    cudaAccessPolicyWindow accessPolicyWindow; ///< for cudaStreamAttributeAccessPolicyWindow
    cudaSynchronizationPolicy syncPolicy;      ///< for cudaStreamAttributeSynchronizationPolicy
};
/// Sets or reads an attribute of a live stream (default streams included); an unknown attribute
/// or a null value fails with cudaErrorInvalidValue.
cudaError_t cudaStreamSetAttribute(cudaStream_t stream, cudaStreamAttrID attr,
                                   const cudaStreamAttrValue* value);
cudaError_t cudaStreamGetAttribute(cudaStream_t stream, cudaStreamAttrID attr,
                                   cudaStreamAttrValue* value);
/// @}

/// Peer access between simulated GPUs: every pair can, once enabled from the current GPU its
/// kernels accept pointers to the peer's allocations. Enabling twice fails with
/// cudaErrorPeerAccessAlreadyEnabled, disabling what is not enabled with
/// cudaErrorPeerAccessNotEnabled, a peer that is the current GPU or no GPU with
/// cudaErrorInvalidDevice; flags must be 0.
/// @{
cudaError_t cudaDeviceCanAccessPeer(int* canAccessPeer, int device, int peerDevice);
cudaError_t cudaDeviceEnablePeerAccess(int peerDevice, unsigned int flags);
cudaError_t cudaDeviceDisablePeerAccess(int peerDevice);
/// @}

/// @cond INTERNAL
namespace zuvovev::hostgpu::detail {

cudaError_t symbol_copy(void* symbol, std::size_t size, std::size_t offset, void* data,
                        std::size_t count, cudaMemcpyKind kind, bool to_symbol,
                        cudaStream_t stream);
cudaError_t symbol_address(void** devPtr, void* symbol, std::size_t size);
cudaError_t occupancy(int* minGridSize, int* blockSize, int* activeBlocks, int blockSizeIn,
                      std::size_t dynamicSMemSize, int blockSizeLimit);

// The device heap of the GPU whose kernel the calling CPU thread runs (the current GPU outside
// kernels): `bytes` from it, or null when that would pass cudaLimitMallocHeapSize. Thread-safe.
void* device_heap_alloc(std::size_t bytes) noexcept;
// Returns a block of device_heap_alloc to its GPU's heap; null does nothing.
void device_heap_free(void* p) noexcept;

} // namespace zuvovev::hostgpu::detail
/// @endcond

/// Copies count bytes from src to the device symbol (a `__device__` or `__constant__` variable)
/// at byte offset `offset`. kind is cudaMemcpyHostToDevice, cudaMemcpyDeviceToDevice (src must
/// then be device memory) or cudaMemcpyDefault, else cudaErrorInvalidMemcpyDirection; a range
/// past the symbol's end fails with cudaErrorInvalidValue.
template <typename T>
inline cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* src, std::size_t count,
                                      std::size_t offset = 0,
                                      cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
    return zuvovev::hostgpu::detail::symbol_copy(const_cast<T*>(&symbol), sizeof(T), offset,
                                                 const_cast<void*>(src), count, kind, true,
                                                 nullptr);
}
/// Copies count bytes from the device symbol at byte offset `offset` to dst; kind is
/// cudaMemcpyDeviceToHost, cudaMemcpyDeviceToDevice or cudaMemcpyDefault.
template <typename T>
inline cudaError_t cudaMemcpyFromSymbol(void* dst, const T& symbol, std::size_t count,
                                        std::size_t offset = 0,
                                        cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
    return zuvovev::hostgpu::detail::symbol_copy(const_cast<T*>(&symbol), sizeof(T), offset, dst,
                                                 count, kind, false, nullptr);
}
/// cudaMemcpyToSymbol on a stream (done before it returns).
template <typename T>
inline cudaError_t cudaMemcpyToSymbolAsync(const T& symbol, const void* src, std::size_t count,
                                           std::size_t offset, cudaMemcpyKind kind,
                                           cudaStream_t stream = nullptr) {
    return zuvovev::hostgpu::detail::symbol_copy(const_cast<T*>(&symbol), sizeof(T), offset,
                                                 const_cast<void*>(src), count, kind, true, stream);
}
/// cudaMemcpyFromSymbol on a stream (done before it returns).
template <typename T>
inline cudaError_t cudaMemcpyFromSymbolAsync(void* dst, const T& symbol, std::size_t count,
                                             std::size_t offset, cudaMemcpyKind kind,
                                             cudaStream_t stream = nullptr) {
    return zuvovev::hostgpu::detail::symbol_copy(const_cast<T*>(&symbol), sizeof(T), offset, dst,
                                                 count, kind, false, stream);
}
/// The address of a device symbol, which kernels then accept as a pointer argument.
template <typename T>
inline cudaError_t cudaGetSymbolAddress(void** devPtr, const T& symbol) {
    return zuvovev::hostgpu::detail::symbol_address(devPtr, const_cast<T*>(&symbol), sizeof(T));
}
/// The size in bytes of a device symbol.
template <typename T>
inline cudaError_t cudaGetSymbolSize(std::size_t* size, const T& symbol) {
    (void)symbol;
    if (size == nullptr) return zuvovev::hostgpu::detail::symbol_address(nullptr, nullptr, 0);
    *size = sizeof(T);
    return cudaSuccess;
}

/// The block size with the most resident threads per multiprocessor for `func` with
/// dynamicSMemSize bytes of dynamic shared memory, at most blockSizeLimit (0: no limit), in
/// *blockSize, and the grid that fills every multiprocessor with such blocks in *minGridSize.
/// A multiprocessor holds up to 1024 threads, 16 blocks and 64 KiB of shared memory; more
/// dynamic shared memory than a block may have fails with cudaErrorInvalidValue.
template <typename T>
inline cudaError_t cudaOccupancyMaxPotentialBlockSize(int* minGridSize, int* blockSize, T func,
                                                      std::size_t dynamicSMemSize = 0,
                                                      int blockSizeLimit = 0) {
    (void)func;
    return zuvovev::hostgpu::detail::occupancy(minGridSize, blockSize, nullptr, 0, dynamicSMemSize,
                                               blockSizeLimit);
}
/// How many blocks of blockSize threads with dynamicSMemSize bytes of dynamic shared memory one
/// multiprocessor holds at once (by the limits of cudaOccupancyMaxPotentialBlockSize).
template <typename T>
inline cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessor(int* numBlocks, T func,
                                                                 int blockSize,
                                                                 std::size_t dynamicSMemSize) {
    (void)func;
    return zuvovev::hostgpu::detail::occupancy(nullptr, nullptr, numBlocks, blockSize,
                                               dynamicSMemSize, 0);
}

/// Kernel attributes cudaFuncSetAttribute sets.
enum cudaFuncAttribute : int {
    cudaFuncAttributeMaxDynamicSharedMemorySize = 8, ///< dynamic shared memory a launch may ask
                                                     ///< for: 48 KiB unless raised, at most 64 KiB
    cudaFuncAttributePreferredSharedMemoryCarveout = 9, ///< a hint, -1 or 0..100 percent; kept
};

/// Cache preferences (cudaFuncSetCacheConfig): hints, accepted and ignored.
enum cudaFuncCache : int {
    cudaFuncCachePreferNone = 0,   ///< no preference
    cudaFuncCachePreferShared = 1, ///< more shared memory
    cudaFuncCachePreferL1 = 2,     ///< more L1 cache
    cudaFuncCachePreferEqual = 3,  ///< equal shares
};

/// What the runtime knows about a kernel. The host compiler reports no registers, local or
/// static shared memory per kernel, so those are 0.
struct cudaFuncAttributes {
    std::size_t sharedSizeBytes;   ///< static shared memory: 0 (not known here)
    std::size_t constSizeBytes;    ///< constant memory: 0 (not known here)
    std::size_t localSizeBytes;    ///< local memory per thread: 0 (not known here)
    int maxThreadsPerBlock;        ///< 1024
    int numRegs;                   ///< 0 (not known here)
    int ptxVersion;                ///< 75, the simulated compute capability
    int binaryVersion;             ///< 75
    int cacheModeCA;               ///< 0
    int maxDynamicSharedSizeBytes; ///< the launch limit cudaFuncSetAttribute set (48 KiB default)
    int preferredShmemCarveout;    ///< the carveout hint set (-1 default)
};

/// Sets a kernel attribute. cudaFuncAttributeMaxDynamicSharedMemorySize raises (or lowers) the
/// dynamic shared memory launches of `func` may ask for, up to 64 KiB; a value outside
/// [0, 64 KiB], or a carveout outside -1..100, fails with cudaErrorInvalidValue, a null func
/// with cudaErrorInvalidDeviceFunction.
cudaError_t cudaFuncSetAttribute(const void* func, cudaFuncAttribute attr, int value);
/// The attributes of kernel `func` (see cudaFuncAttributes).
cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attr, const void* func);
/// Accepts a cache preference for `func` (a hint with no effect here).
cudaError_t cudaFuncSetCacheConfig(const void* func, cudaFuncCache cacheConfig);
/// The kernel-pointer forms of the calls above, as CUDA's C++ API has them.
/// @{
template <typename... P>
inline cudaError_t cudaFuncSetAttribute(void (*func)(P...), cudaFuncAttribute attr, int value) {
    return cudaFuncSetAttribute(reinterpret_cast<const void*>(func), attr, value);
}
template <typename... P>
inline cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attr, void (*func)(P...)) {
    return cudaFuncGetAttributes(attr, reinterpret_cast<const void*>(func));
}
template <typename... P>
inline cudaError_t cudaFuncSetCacheConfig(void (*func)(P...), cudaFuncCache cacheConfig) {
    return cudaFuncSetCacheConfig(reinterpret_cast<const void*>(func), cacheConfig);
}
/// @}
