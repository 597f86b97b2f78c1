// Runtime state calls: errors, devices, synchronisation, and the admission of launches.
#include "state.hpp"

// Decides whether a launch may start, and reports errors and the current GPU to the program. The
// admission functions return only a bool; the reason for a refusal is left in last_error, where
// cudaGetLastError finds it. Two kinds of error are kept apart: last_error belongs to the calling
// host thread and is cleared by reading, while a sticky fault belongs to a GPU and outlasts every
// read. A sticky fault takes precedence wherever both could be reported.
__thread uint3 threadIdx = {0, 0, 0};
__thread uint3 blockIdx = {0, 0, 0};
// The extents start at 1, not 0, describing one block of one thread. __thread accepts only
// constant initialisers, so dim3's constructor has to stay usable in a constant expression.
__thread dim3 blockDim = dim3(1, 1, 1);
__thread dim3 gridDim = dim3(1, 1, 1);

using namespace zuvovev::hostgpu::detail;

namespace zuvovev::hostgpu::detail {

// The one admission of a launch, in three dimensions: the context, the shape against the GPU's
// limits, the dynamic shared memory `kernel` may have, and every pointer argument.
bool admit_grid(const void* kernel, dim3 grid, dim3 block, std::size_t shared_bytes,
                const void* const* pointers, std::size_t npointers) {
    // No fail() is needed here: context_error has already recorded the sticky fault as the last
    // error.
    if (context_error() != cudaSuccess) return false;
    // The product is needed besides the limits per axis: a block of 1024 x 2 x 1 passes each axis
    // but has 2048 threads, over the 1024 a block may have. Extents large enough to wrap even 64
    // bits are refused by the axis tests.
    const unsigned long long threads = 1ULL * block.x * block.y * block.z;
    if (grid.x == 0 || grid.y == 0 || grid.z == 0 || grid.x > limits::grid_x ||
        grid.y > limits::grid_y || grid.z > limits::grid_z || block.x == 0 || block.y == 0 ||
        block.z == 0 || block.x > limits::block_x || block.y > limits::block_y ||
        block.z > limits::block_z || threads > static_cast<unsigned>(limits::threads_per_block)) {
        fail(cudaErrorInvalidConfiguration);
        return false;
    }
    // Both bounds must be exceeded for a refusal, and max_dynamic_shared is asked only about
    // requests above the ordinary limit. admit_launch passes 0 bytes, so its null kernel never
    // gets that far.
    if (shared_bytes > limits::shared_per_block && shared_bytes > max_dynamic_shared(kernel)) {
        fail(cudaErrorInvalidValue);
        return false;
    }
    // Held to the end of the pointer loop, because find_or_end requires it and the entry it
    // returns must not be erased before visible_from reads it. The mutex is not recursive, so
    // calling device_count() below would deadlock.
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    // cudaSetDevice checks the number only when it is chosen. If a thread is on GPU 3 and
    // set_device_count(2) follows, 3 >= 2 is refused here.
    if (current_device >= r.devices) {
        fail(cudaErrorInvalidDevice);
        return false;
    }
    for (std::size_t i = 0; i < npointers; ++i) {
        // Null arguments are admitted; only a non-null pointer has to belong to a known
        // allocation.
        if (pointers[i] == nullptr) continue;
        const allocation* a = r.find_or_end(pointers[i]);
        // A GPU faults on memory it cannot see: host memory, freed memory, another GPU's memory.
        if (a == nullptr || !visible_from(*a, current_device)) {
            fail(cudaErrorIllegalAddress);
            return false;
        }
    }
    return true;
}

// A one-dimensional launch given as 64-bit counts: a count no dim3 can hold is refused as the
// shape it would be.
bool admit_launch(long long blocks, long long threads, const void* const* pointers,
                  std::size_t npointers) {
    // Compared as 64-bit values before the casts below: 4294967297 blocks would narrow to 1 and be
    // admitted as a single block.
    if (blocks < 1 || threads < 1 || blocks > limits::grid_x || threads > limits::block_x) {
        // Keeps admit_grid's order, in which a poisoned context is reported ahead of a bad shape.
        if (context_error() != cudaSuccess) return false;
        fail(cudaErrorInvalidConfiguration);
        return false;
    }
    return admit_grid(nullptr, dim3(static_cast<unsigned>(blocks)),
                      dim3(static_cast<unsigned>(threads)), 0, pointers, npointers);
}

int launch_device() { return current_device; }

// Stricter than the pointer test in admit_grid: the whole range must lie in one allocation, so a
// pointer one past the end fails even with bytes 0. The answer is only returned; last_error stays
// as it was.
bool current_device_range(const void* p, std::size_t bytes) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    const allocation* a = r.find(p, bytes);
    return a != nullptr && visible_from(*a, current_device);
}

// Reads the sticky fault afresh, so one raised since admission is seen, and records it as the
// calling thread's last error.
bool finish_launch() { return context_error() == cudaSuccess; }

} // namespace zuvovev::hostgpu::detail

// Launches complete before they return, so there is never outstanding work to wait for; what is
// left to report is a fault that poisoned the context.
cudaError_t cudaDeviceSynchronize() {
    // On a GPU that is already poisoned this returns before wait_device is called.
    if (const cudaError_t e = context_error()) return e;
    wait_device(current_device); // async mode: the GPU's kept work, and what fault it raises
    // Asked a second time because the work just run may itself have poisoned the context.
    return context_error();
}

cudaError_t cudaGetLastError() {
    const cudaError_t e = last_error;
    // Cleared before the sticky fault is looked at, so the thread's own error is dropped even when
    // the fault hides it. With cudaErrorInvalidValue pending on a GPU poisoned by cudaErrorAssert,
    // the call returns the assert and the invalid value is gone.
    last_error = cudaSuccess;
    // A poisoned context keeps reporting its fault: it cannot be cleared, only reset.
    const cudaError_t s = sticky_fault(current_device);
    return s != cudaSuccess ? s : e;
}

// Same precedence as cudaGetLastError, but nothing is written, so peeking leaves the error for a
// later read.
cudaError_t cudaPeekAtLastError() {
    const cudaError_t s = sticky_fault(current_device);
    return s != cudaSuccess ? s : last_error;
}

// Returns string literals, which live as long as the program and must not be freed.
const char* cudaGetErrorString(cudaError_t error) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a code added without a text.
    switch (error) {
    case cudaSuccess:
        return "no error";
    case cudaErrorInvalidValue:
        return "invalid argument (null, out of range, or not device memory)";
    case cudaErrorMemoryAllocation:
        return "out of device memory";
    // The figures in this text are typed in, not built from the constants admit_grid tests, so a
    // changed limit needs the wording changed too.
    case cudaErrorInvalidConfiguration:
        return "invalid launch configuration (grid and block extents at least 1, at most 1024 "
               "threads per block, block x and y up to 1024 and z up to 64, grid y and z up to "
               "65535)";
    case cudaErrorInvalidDevicePointer:
        return "not a live device allocation";
    case cudaErrorInvalidMemcpyDirection:
        return "invalid copy direction";
    case cudaErrorNoDevice:
        return "no simulated GPU";
    case cudaErrorInvalidDevice:
        return "no such simulated GPU";
    case cudaErrorOperatingSystem:
        return "the host could not provide a resource (a thread or a system call failed)";
    case cudaErrorIllegalAddress:
        return "an illegal memory access was encountered (a kernel argument outside the device "
               "memory of the current GPU, or a memory fault or stack overflow in a kernel)";
    case cudaErrorLaunchTimeout:
        return "the launch timed out and was terminated (a kernel made no progress for the "
               "watchdog's timeout)";
    case cudaErrorAssert:
        return "device-side assert triggered";
    case cudaErrorIllegalInstruction:
        return "an illegal instruction was encountered (a warp intrinsic whose mask leaves out the "
               "calling lane, or a bad shuffle width)";
    case cudaErrorLaunchFailure:
        return "unspecified launch failure (__trap, a barrier not every thread of the block "
               "reached, an exception or an integer division by zero in a kernel)";
    case cudaErrorInvalidPitchValue:
        return "invalid pitch argument (the row width exceeds a pitch)";
    case cudaErrorUnsupportedLimit:
        return "limit is not supported on this architecture (the host stand-in does not model it)";
    case cudaErrorInvalidResourceHandle:
        return "invalid resource handle (a stream or event that is not live, or an event without "
               "timing)";
    case cudaErrorNotReady:
        return "device not ready";
    case cudaErrorHostMemoryAlreadyRegistered:
        return "part or all of the requested memory range is already mapped";
    case cudaErrorHostMemoryNotRegistered:
        return "pointer does not correspond to a registered memory region";
    case cudaErrorPeerAccessAlreadyEnabled:
        return "peer access is already enabled";
    case cudaErrorPeerAccessNotEnabled:
        return "peer access has not been enabled";
    case cudaErrorNotSupported:
        return "operation not supported (by the host stand-in of the CUDA runtime)";
    case cudaErrorInvalidDeviceFunction:
        return "invalid device function (no kernel given)";
    }
    // Reached by a value that matches no case, such as an arbitrary integer cast to cudaError_t.
    return "unrecognized error code";
}

const char* cudaGetErrorName(cudaError_t error) {
    // Handles the same codes as cudaGetErrorString; a new code needs an entry in both.
    switch (error) {
    case cudaSuccess:
        return "cudaSuccess";
    case cudaErrorInvalidValue:
        return "cudaErrorInvalidValue";
    case cudaErrorMemoryAllocation:
        return "cudaErrorMemoryAllocation";
    case cudaErrorInvalidConfiguration:
        return "cudaErrorInvalidConfiguration";
    case cudaErrorInvalidDevicePointer:
        return "cudaErrorInvalidDevicePointer";
    case cudaErrorInvalidMemcpyDirection:
        return "cudaErrorInvalidMemcpyDirection";
    case cudaErrorNoDevice:
        return "cudaErrorNoDevice";
    case cudaErrorInvalidDevice:
        return "cudaErrorInvalidDevice";
    case cudaErrorOperatingSystem:
        return "cudaErrorOperatingSystem";
    case cudaErrorIllegalAddress:
        return "cudaErrorIllegalAddress";
    case cudaErrorLaunchTimeout:
        return "cudaErrorLaunchTimeout";
    case cudaErrorAssert:
        return "cudaErrorAssert";
    case cudaErrorIllegalInstruction:
        return "cudaErrorIllegalInstruction";
    case cudaErrorLaunchFailure:
        return "cudaErrorLaunchFailure";
    case cudaErrorInvalidPitchValue:
        return "cudaErrorInvalidPitchValue";
    case cudaErrorUnsupportedLimit:
        return "cudaErrorUnsupportedLimit";
    case cudaErrorInvalidResourceHandle:
        return "cudaErrorInvalidResourceHandle";
    case cudaErrorNotReady:
        return "cudaErrorNotReady";
    case cudaErrorHostMemoryAlreadyRegistered:
        return "cudaErrorHostMemoryAlreadyRegistered";
    case cudaErrorHostMemoryNotRegistered:
        return "cudaErrorHostMemoryNotRegistered";
    case cudaErrorPeerAccessAlreadyEnabled:
        return "cudaErrorPeerAccessAlreadyEnabled";
    case cudaErrorPeerAccessNotEnabled:
        return "cudaErrorPeerAccessNotEnabled";
    case cudaErrorNotSupported:
        return "cudaErrorNotSupported";
    case cudaErrorInvalidDeviceFunction:
        return "cudaErrorInvalidDeviceFunction";
    }
    return "cudaErrorUnknown";
}

// Does not look at the context, so it also answers on a poisoned GPU.
cudaError_t cudaGetDevice(int* device) {
    if (device == nullptr) return fail(cudaErrorInvalidValue);
    *device = current_device;
    return cudaSuccess;
}

// Skips the sticky fault check, which lets a thread move off a poisoned GPU. A refused number
// leaves the current GPU unchanged.
cudaError_t cudaSetDevice(int device) {
    if (device < 0 || device >= zuvovev::hostgpu::device_count())
        return fail(cudaErrorInvalidDevice);
    // Thread-local: other host threads keep the GPU they had.
    current_device = device;
    return cudaSuccess;
}

// The count comes from device_count, which takes the registry lock, so this must not be called
// with that lock held.
cudaError_t cudaGetDeviceCount(int* count) {
    if (count == nullptr) return fail(cudaErrorInvalidValue);
    *count = zuvovev::hostgpu::device_count();
    return cudaSuccess;
}
