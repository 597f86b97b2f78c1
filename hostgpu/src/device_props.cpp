// What a simulated GPU says about itself (properties, attributes), its settings (flags, limits),
// occupancy, and peer access between simulated GPUs.
#include "api.hpp"

#include <cstdio>
#include <cstring>

#include <unistd.h>

using namespace zuvovev::hostgpu::detail;

namespace {

constexpr std::size_t default_stack_bytes = limits::stack_bytes;
constexpr std::size_t default_printf_bytes = limits::printf_fifo_bytes;

// Each field is its own atomic, so a setting can be read or changed from several threads without a
// lock, but a reader may see one new value beside an old one. Sizes are in bytes. The malloc
// heap's limit is not here: device_heap.cpp keeps it under its own lock.
struct settings {
    std::atomic<std::size_t> stack{default_stack_bytes};
    std::atomic<std::size_t> printf_fifo{default_printf_bytes};
    std::atomic<unsigned> flags{0};
};

// Does no bounds check, so the index must already be within 0 to max_devices - 1. stack_limit and
// reset_device_settings test that themselves; the API functions call check_device first. The table
// is built on first use, which C++ makes thread-safe.
settings& settings_of(int device) {
    static settings s[max_devices];
    return s[device];
}

} // namespace

// An index outside the table, such as -1, gets the default size instead of an error, so the caller
// has a usable number either way.
std::size_t zuvovev::hostgpu::detail::stack_limit(int device) {
    return device >= 0 && device < max_devices ? settings_of(device).stack.load()
                                               : default_stack_bytes;
}

// The bound is the number of GPUs being simulated, not the table size max_devices: with two GPUs,
// 0 and 1 pass while -1 and 2 fail.
cudaError_t zuvovev::hostgpu::detail::check_device(int device) {
    return device < 0 || device >= zuvovev::hostgpu::device_count() ? fail(cudaErrorInvalidDevice)
                                                                    : cudaSuccess;
}

namespace {

int last_level_cache() {
    // Level 3 is tried before level 2. sysconf gives 0 or -1 for a size it does not know, which
    // moves the search on, and the 1 GiB ceiling keeps the cast to int exact.
    for (const int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
        const long bytes = sysconf(name);
        if (bytes > 0 && bytes <= (1L << 30)) return static_cast<int>(bytes);
    }
    return 4 << 20;
}

// Built afresh for each query. Fields not assigned below keep the zero from the initialiser, and
// attribute() reports them so: deviceOverlap, computeMode, ECCEnabled and pciDeviceID, for
// example.
cudaDeviceProp properties(int device) {
    cudaDeviceProp p{};
    std::snprintf(p.name, sizeof p.name, "zuvovev host stand-in (CPU)");
    // The capacity takes no device index, so each simulated GPU reports the same total.
    p.totalGlobalMem = device_capacity();
    p.sharedMemPerBlock = limits::shared_per_block;
    p.regsPerBlock = limits::registers_per_block;
    p.warpSize = limits::warp_size;
    p.memPitch = limits::memory_pitch;
    p.maxThreadsPerBlock = limits::threads_per_block;
    p.maxThreadsDim[0] = limits::block_x;
    p.maxThreadsDim[1] = limits::block_y;
    p.maxThreadsDim[2] = limits::block_z;
    p.maxGridSize[0] = static_cast<int>(limits::grid_x);
    p.maxGridSize[1] = limits::grid_y;
    p.maxGridSize[2] = limits::grid_z;
    p.clockRate = 1000000; // kHz: clock64 counts nanoseconds
    p.totalConstMem = limits::constant_memory;
    // Major and minor are read together, as compute capability 7.5.
    p.major = 7;
    p.minor = 5;
    p.textureAlignment = 512;
    // Each CPU thread counts as one multiprocessor. occupancy multiplies by the same
    // thread_count(), so its grid size agrees with this figure.
    p.multiProcessorCount = zuvovev::hostgpu::thread_count();
    p.integrated = 1;
    p.canMapHostMemory = 1;
    // The index doubles as the bus number, which gives each GPU a different PCI address although
    // domain and device number stay 0.
    p.pciBusID = device;
    p.unifiedAddressing = 1;
    p.maxThreadsPerMultiProcessor = limits::threads_per_multiprocessor;
    p.sharedMemPerMultiprocessor = limits::shared_per_multiprocessor;
    p.regsPerMultiprocessor = limits::registers_per_multiprocessor;
    p.managedMemory = 1;
    p.concurrentManagedAccess = 1;
    p.sharedMemPerBlockOptin = limits::optin_shared_per_block;
    p.maxBlocksPerMultiProcessor = limits::blocks_per_multiprocessor;
    // Nominal figures of a host's memory, so that a program's bandwidth estimate
    // (2 * memoryClockRate * memoryBusWidth / 8) and cache sizing have numbers to work with: two
    // 64-bit channels at 1.6 GHz, and the last-level cache the host reports (4 MiB if none).
    p.memoryClockRate = 1600000;
    // With these two values the formula gives 2 * 1600000 * 128 / 8 = 51200000 kB/s, or 51.2 GB/s.
    p.memoryBusWidth = 128;
    p.l2CacheSize = last_level_cache();
    return p;
}

// Saturates instead of wrapping: a 3 GiB size becomes 2147483647, not a negative number. Only the
// upper end is tested, and the comparison is made in T, so T has to be able to hold 2147483647.
template <typename T>
int as_int(T v) {
    return v > static_cast<T>(2147483647) ? 2147483647 : static_cast<int>(v);
}

// The property an attribute names, or false for an attribute this runtime does not know.
bool attribute(const cudaDeviceProp& p, cudaDeviceAttr a, int& v) {
    switch (a) {
    case cudaDevAttrMaxThreadsPerBlock:
        v = p.maxThreadsPerBlock;
        return true;
    case cudaDevAttrMaxBlockDimX:
        v = p.maxThreadsDim[0];
        return true;
    case cudaDevAttrMaxBlockDimY:
        v = p.maxThreadsDim[1];
        return true;
    case cudaDevAttrMaxBlockDimZ:
        v = p.maxThreadsDim[2];
        return true;
    case cudaDevAttrMaxGridDimX:
        v = p.maxGridSize[0];
        return true;
    case cudaDevAttrMaxGridDimY:
        v = p.maxGridSize[1];
        return true;
    case cudaDevAttrMaxGridDimZ:
        v = p.maxGridSize[2];
        return true;
    case cudaDevAttrMaxSharedMemoryPerBlock:
        // Byte sizes go through as_int because an attribute is returned as an int.
        v = as_int(p.sharedMemPerBlock);
        return true;
    case cudaDevAttrTotalConstantMemory:
        v = as_int(p.totalConstMem);
        return true;
    case cudaDevAttrWarpSize:
        v = p.warpSize;
        return true;
    case cudaDevAttrMaxRegistersPerBlock:
        v = p.regsPerBlock;
        return true;
    case cudaDevAttrClockRate:
        v = p.clockRate;
        return true;
    case cudaDevAttrGpuOverlap:
        v = p.deviceOverlap;
        return true;
    case cudaDevAttrMultiProcessorCount:
        v = p.multiProcessorCount;
        return true;
    case cudaDevAttrKernelExecTimeout:
        v = p.kernelExecTimeoutEnabled;
        return true;
    case cudaDevAttrIntegrated:
        v = p.integrated;
        return true;
    case cudaDevAttrCanMapHostMemory:
        v = p.canMapHostMemory;
        return true;
    case cudaDevAttrComputeMode:
        v = p.computeMode;
        return true;
    case cudaDevAttrConcurrentKernels:
        v = p.concurrentKernels;
        return true;
    case cudaDevAttrEccEnabled:
        v = p.ECCEnabled;
        return true;
    case cudaDevAttrPciBusId:
        v = p.pciBusID;
        return true;
    case cudaDevAttrPciDeviceId:
        v = p.pciDeviceID;
        return true;
    case cudaDevAttrMemoryClockRate:
        v = p.memoryClockRate;
        return true;
    case cudaDevAttrGlobalMemoryBusWidth:
        v = p.memoryBusWidth;
        return true;
    case cudaDevAttrL2CacheSize:
        v = p.l2CacheSize;
        return true;
    case cudaDevAttrMaxThreadsPerMultiProcessor:
        v = p.maxThreadsPerMultiProcessor;
        return true;
    case cudaDevAttrAsyncEngineCount:
        v = p.asyncEngineCount;
        return true;
    case cudaDevAttrUnifiedAddressing:
        v = p.unifiedAddressing;
        return true;
    case cudaDevAttrPciDomainId:
        v = p.pciDomainID;
        return true;
    case cudaDevAttrComputeCapabilityMajor:
        v = p.major;
        return true;
    case cudaDevAttrComputeCapabilityMinor:
        v = p.minor;
        return true;
    case cudaDevAttrMaxSharedMemoryPerMultiprocessor:
        v = as_int(p.sharedMemPerMultiprocessor);
        return true;
    case cudaDevAttrMaxRegistersPerMultiprocessor:
        v = p.regsPerMultiprocessor;
        return true;
    case cudaDevAttrManagedMemory:
        v = p.managedMemory;
        return true;
    case cudaDevAttrIsMultiGpuBoard:
        v = p.isMultiGpuBoard;
        return true;
    case cudaDevAttrConcurrentManagedAccess:
        v = p.concurrentManagedAccess;
        return true;
    case cudaDevAttrMaxSharedMemoryPerBlockOptin:
        v = as_int(p.sharedMemPerBlockOptin);
        return true;
    case cudaDevAttrMaxBlocksPerMultiprocessor:
        v = p.maxBlocksPerMultiProcessor;
        return true;
    }
    // The switch has no default, so an unlisted attribute ends up here with v untouched, and the
    // caller turns the false into cudaErrorInvalidValue.
    return false;
}

// Blocks of `threads` threads with `shared` bytes of dynamic shared memory one multiprocessor
// holds at once.
int resident_blocks(int threads, std::size_t shared) {
    // The thread count divides, so it must be at least 1. As an illustration, with 2048 thread
    // slots, a cap of 16 blocks and 65536 shared bytes, blocks of 100 threads give 20, capped to
    // 16; if each also takes 10000 shared bytes, 65536 / 10000 leaves 6.
    int n = limits::threads_per_multiprocessor / threads;
    if (n > limits::blocks_per_multiprocessor) n = limits::blocks_per_multiprocessor;
    // The test for zero avoids a division by zero when no dynamic shared memory is asked for. The
    // cast is exact because the quotient is used only when it is smaller than n. A request larger
    // than the multiprocessor's shared memory gives 0 blocks.
    if (shared > 0 && static_cast<std::size_t>(n) > limits::shared_per_multiprocessor / shared)
        n = static_cast<int>(limits::shared_per_multiprocessor / shared);
    return n;
}

} // namespace

namespace zuvovev::hostgpu::detail {

// Restores the defaults one field at a time, not as one step. The heap limit is left alone, as
// reset_heap_limit and reset_device_heap deal with that.
void reset_device_settings(int device) {
    if (device < 0 || device >= max_devices) return;
    settings& s = settings_of(device);
    s.stack.store(default_stack_bytes);
    s.printf_fifo.store(default_printf_bytes);
    s.flags.store(0);
    // The context goes, and with it this GPU's peer mappings and the other GPUs' of it.
    auto& r = registry::get();
    // Bit n of a GPU's peers mask means that it has enabled access to GPU n. The first store drops
    // all of this GPU's own mappings; the loop then clears its bit in the other masks. Resetting
    // GPU 2 turns a mask of binary 0110 into 0010. The atomic AND keeps a bit that another thread
    // sets meanwhile.
    r.device[device].peers.store(0, std::memory_order_release);
    for (auto& d : r.device)
        d.peers.fetch_and(~(1ULL << device), std::memory_order_acq_rel);
}

// Answers two questions. With activeBlocks given, it counts the resident blocks for blockSizeIn
// and ignores the other outputs; with activeBlocks null, it searches for a block size and the grid
// size that fills the GPU with such blocks.
cudaError_t occupancy(int* minGridSize, int* blockSize, int* activeBlocks, int blockSizeIn,
                      std::size_t dynamicSMemSize, int blockSizeLimit) {
    if (const cudaError_t e = context_error()) return e;
    if (dynamicSMemSize > limits::optin_shared_per_block) return fail(cudaErrorInvalidValue);
    if (activeBlocks != nullptr) {
        // The lower bound also protects resident_blocks, which divides by this number.
        if (blockSizeIn < 1 || blockSizeIn > limits::threads_per_block)
            return fail(cudaErrorInvalidValue);
        *activeBlocks = resident_blocks(blockSizeIn, dynamicSMemSize);
        return cudaSuccess;
    }
    if (minGridSize == nullptr || blockSize == nullptr || blockSizeLimit < 0)
        return fail(cudaErrorInvalidValue);
    // A limit of 0 means the caller sets none, and one above the hardware maximum is cut down to
    // it.
    const int cap = blockSizeLimit == 0 || blockSizeLimit > limits::threads_per_block
                        ? limits::threads_per_block
                        : blockSizeLimit;
    // From the largest block size down in warps: the first with the most resident threads.
    int best = cap, best_threads = 0;
    // Only the starting size may be other than a multiple of 32. The first step rounds it down and
    // later ones subtract a warp: a cap of 100 tries 100, 96, 64 and 32, then reaches 0 and stops.
    for (int b = cap; b >= 1; b = b % 32 != 0 ? b / 32 * 32 : b - 32) {
        const int t = b * resident_blocks(b, dynamicSMemSize);
        // The strict comparison keeps the larger block on a tie. With room for 2048 threads, 1024
        // * 2 is found first and 512 * 4 does not replace it. If no size has a resident block,
        // best stays at cap and the grid size comes out as 0.
        if (t > best_threads) {
            best = b;
            best_threads = t;
        }
    }
    *blockSize = best;
    *minGridSize = resident_blocks(best, dynamicSMemSize) * zuvovev::hostgpu::thread_count();
    return cudaSuccess;
}

} // namespace zuvovev::hostgpu::detail

// The pointer is checked before the index, so a null prop with a bad device gives
// cudaErrorInvalidValue. On failure the caller's struct is not written.
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
    if (const cudaError_t e = context_error()) return e;
    if (prop == nullptr) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_device(device)) return e;
    *prop = properties(device);
    return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties_v2(cudaDeviceProp* prop, int device) {
    return cudaGetDeviceProperties(prop, device);
}

// Unlike the device queries, the two version calls do not consult context_error, so an error
// pending there does not stop them.
cudaError_t cudaRuntimeGetVersion(int* runtimeVersion) {
    if (runtimeVersion == nullptr) return fail(cudaErrorInvalidValue);
    *runtimeVersion = CUDART_VERSION;
    return cudaSuccess;
}

// Reports the same number as the runtime, so a program that compares the two does not find the
// driver too old.
cudaError_t cudaDriverGetVersion(int* driverVersion) {
    if (driverVersion == nullptr) return fail(cudaErrorInvalidValue);
    *driverVersion = CUDART_VERSION;
    return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device) {
    if (const cudaError_t e = context_error()) return e;
    if (value == nullptr) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_device(device)) return e;
    int v = 0;
    // Reads the field from a full set of properties, so an attribute cannot disagree with
    // cudaGetDeviceProperties. The local v keeps the caller's value unchanged when the attribute
    // is unknown.
    if (!attribute(properties(device), attr, v)) return fail(cudaErrorInvalidValue);
    *value = v;
    return cudaSuccess;
}

cudaError_t cudaSetDeviceFlags(unsigned int flags) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_device(current_device)) return e;
    constexpr unsigned known = cudaDeviceScheduleSpin | cudaDeviceScheduleYield |
                               cudaDeviceScheduleBlockingSync | cudaDeviceMapHost |
                               cudaDeviceLmemResizeToMax;
    // One scheduling mode at most.
    const unsigned schedule = flags & 0x07u;
    // Subtracting 1 and masking clears the lowest set bit, so something remains only if two modes
    // were given: 2 & 1 is 0 and passes, 3 & 2 is 2 and fails. No mode at all also passes, since 0
    // & anything is 0.
    if ((flags & ~known) != 0 || (schedule & (schedule - 1)) != 0)
        return fail(cudaErrorInvalidValue);
    // Replaces the whole word, so flags from an earlier call do not accumulate.
    settings_of(current_device).flags.store(flags);
    return cudaSuccess;
}

cudaError_t cudaGetDeviceFlags(unsigned int* flags) {
    if (const cudaError_t e = context_error()) return e;
    if (flags == nullptr) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_device(current_device)) return e;
    *flags = settings_of(current_device).flags.load();
    return cudaSuccess;
}

// Applies to the calling thread's current GPU. The value is stored as given, with no range check
// or rounding, so cudaDeviceGetLimit reads back the same number.
cudaError_t cudaDeviceSetLimit(cudaLimit limit, std::size_t value) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_device(current_device)) return e;
    settings& s = settings_of(current_device);
    switch (limit) {
    case cudaLimitStackSize:
        s.stack.store(value);
        return cudaSuccess;
    case cudaLimitPrintfFifoSize:
        s.printf_fifo.store(value);
        return cudaSuccess;
    case cudaLimitMallocHeapSize:
        // Lowering the limit below what is in use frees nothing; device_heap_alloc then returns
        // null until enough blocks have been freed.
        set_heap_limit(current_device, value);
        return cudaSuccess;
    default:
        return fail(cudaErrorUnsupportedLimit);
    }
}

cudaError_t cudaDeviceGetLimit(std::size_t* pValue, cudaLimit limit) {
    if (const cudaError_t e = context_error()) return e;
    if (pValue == nullptr) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_device(current_device)) return e;
    settings& s = settings_of(current_device);
    switch (limit) {
    case cudaLimitStackSize:
        *pValue = s.stack.load();
        return cudaSuccess;
    case cudaLimitPrintfFifoSize:
        *pValue = s.printf_fifo.load();
        return cudaSuccess;
    case cudaLimitMallocHeapSize:
        *pValue = heap_limit(current_device);
        return cudaSuccess;
    default:
        return fail(cudaErrorUnsupportedLimit);
    }
}

// Tells whether access could be enabled, not whether it is: two different GPUs give 1 even before
// cudaDeviceEnablePeerAccess. A GPU paired with itself gives 0 and still succeeds.
cudaError_t cudaDeviceCanAccessPeer(int* canAccessPeer, int device, int peerDevice) {
    if (const cudaError_t e = context_error()) return e;
    if (canAccessPeer == nullptr) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_device(device)) return e;
    if (const cudaError_t e = check_device(peerDevice)) return e;
    *canAccessPeer = device != peerDevice ? 1 : 0;
    return cudaSuccess;
}

cudaError_t cudaDeviceGetP2PAttribute(int* value, cudaDeviceP2PAttr attr, int srcDevice,
                                      int dstDevice) {
    if (const cudaError_t e = context_error()) return e;
    if (value == nullptr) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_device(srcDevice)) return e;
    if (const cudaError_t e = check_device(dstDevice)) return e;
    // A GPU paired with itself is an error here, while cudaDeviceCanAccessPeer answers 0 for it.
    if (srcDevice == dstDevice) return fail(cudaErrorInvalidDevice);
    switch (attr) {
    case cudaDevP2PAttrPerformanceRank:
    case cudaDevP2PAttrCudaArrayAccessSupported:
        *value = 0;
        return cudaSuccess;
    case cudaDevP2PAttrAccessSupported:
    case cudaDevP2PAttrNativeAtomicSupported:
        *value = 1;
        return cudaSuccess;
    }
    return fail(cudaErrorInvalidValue);
}

// Access goes one way: only the current GPU's mask changes, and the peer needs its own call for
// the other direction.
cudaError_t cudaDeviceEnablePeerAccess(int peerDevice, unsigned int flags) {
    if (const cudaError_t e = context_error()) return e;
    if (flags != 0) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_device(peerDevice)) return e;
    if (peerDevice == current_device) return fail(cudaErrorInvalidDevice);
    const unsigned long long bit = 1ULL << peerDevice;
    auto& peers = registry::get().device[current_device].peers;
    // fetch_or returns the mask from before, so test and set are one step and only one of two
    // racing threads succeeds. For peer 3 the bit is 8: the first call sees 0 and succeeds, a
    // second sees 8 and reports that access is already enabled.
    if (peers.fetch_or(bit, std::memory_order_acq_rel) & bit)
        return fail(cudaErrorPeerAccessAlreadyEnabled);
    return cudaSuccess;
}

cudaError_t cudaDeviceDisablePeerAccess(int peerDevice) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_device(peerDevice)) return e;
    if (peerDevice == current_device) return fail(cudaErrorInvalidDevice);
    const unsigned long long bit = 1ULL << peerDevice;
    auto& peers = registry::get().device[current_device].peers;
    // The old mask tells whether there was a mapping to remove. Dropping peer 3 from a mask of 10
    // leaves 2 and succeeds; a repeat finds 2 & 8 to be 0, changes nothing and reports the error.
    if (!(peers.fetch_and(~bit, std::memory_order_acq_rel) & bit))
        return fail(cudaErrorPeerAccessNotEnabled);
    return cudaSuccess;
}
