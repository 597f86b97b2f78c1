// The runtime calls ordinary CUDA host code makes beyond memory and launches, one test per
// family, and every one of them under a sticky fault.
#include "zuvovev/hostgpu.hpp"
#include "zuvovev/runtime.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/stand_in_fixture.hpp"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using RuntimeApi = StandInTest;

__global__ void add_one(int* v, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) v[i] += 1;
}

__global__ void poison_context() {
    zuvovev::hostgpu::detail::report_fault(cudaErrorIllegalAddress);
}

TEST_F(RuntimeApi, StreamsAreInOrderAndValidated) {
    cudaStream_t s = nullptr, nb = nullptr;
    ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
    ASSERT_EQ(cudaStreamCreateWithFlags(&nb, cudaStreamNonBlocking), cudaSuccess);
    unsigned flags = 7;
    EXPECT_EQ(cudaStreamGetFlags(nb, &flags), cudaSuccess);
    EXPECT_EQ(flags, unsigned{cudaStreamNonBlocking});
    int least = 1, greatest = 1, priority = 1;
    EXPECT_EQ(cudaDeviceGetStreamPriorityRange(&least, &greatest), cudaSuccess);
    EXPECT_EQ(least, 0);
    EXPECT_LT(greatest, least) << "streams may have priorities above the default";
#if !ZUVOVEV_BACKEND_CUDA
    EXPECT_EQ(greatest, -5);
#endif
    EXPECT_EQ(cudaStreamGetPriority(s, &priority), cudaSuccess);
    EXPECT_EQ(priority, 0);

    // In-order work on one stream: a copy in, two launches, a copy out.
    const int n = 1000;
    std::vector<int> h(n, 5), back(n);
    int* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, n * sizeof(int)), cudaSuccess);
    for (cudaStream_t stream : {s, nb, cudaStreamLegacy, cudaStreamPerThread, cudaStream_t{}}) {
        ASSERT_EQ(cudaMemcpyAsync(d, h.data(), n * sizeof(int), cudaMemcpyHostToDevice, stream),
                  cudaSuccess);
        zuvovev::launch(add_one, 4, 256, d, n);
        zuvovev::launch(add_one, 4, 256, d, n);
        ASSERT_EQ(cudaMemcpyAsync(back.data(), d, n * sizeof(int), cudaMemcpyDeviceToHost, stream),
                  cudaSuccess);
        EXPECT_EQ(cudaStreamQuery(stream), cudaSuccess);
        EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
        EXPECT_EQ(back, std::vector<int>(n, 7));
    }
    ASSERT_EQ(cudaMemsetAsync(d, 0, n * sizeof(int), s), cudaSuccess);
    cudaMemcpy(back.data(), d, n * sizeof(int), cudaMemcpyDeviceToHost);
    EXPECT_EQ(back, std::vector<int>(n, 0));
    // The checks of the synchronous forms still apply.
    EXPECT_EQ(cudaMemcpyAsync(d, h.data(), (n + 1) * sizeof(int), cudaMemcpyHostToDevice, s),
              cudaErrorInvalidValue);
    cudaFree(d);

    EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(nb), cudaSuccess);
    // Destroyed, default and never-created handles.
    EXPECT_EQ(cudaStreamSynchronize(s), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamDestroy(s), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamDestroy(cudaStreamLegacy), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaMemsetAsync(nullptr, 0, 0, s), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamCreateWithFlags(&s, 0x10), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamCreate(nullptr), cudaErrorInvalidValue);
}

// A launch names its stream: a GPU refuses one that was destroyed or belongs to another GPU's
// context, and runs nothing.
TEST_F(RuntimeApi, LaunchesRunOnlyOnValidStreamsOfTheirGpu) {
    zuvovev::hostgpu::set_device_count(2);
    const int n = 64;
    int* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, n * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMemset(d, 0, n * sizeof(int)), cudaSuccess);
    cudaStream_t mine = nullptr, destroyed = nullptr, other = nullptr;
    ASSERT_EQ(cudaStreamCreate(&mine), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&destroyed), cudaSuccess);
    ASSERT_EQ(cudaStreamDestroy(destroyed), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&other), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);

    struct Case {
        const char* what;
        cudaStream_t stream;
        cudaError_t expected;
    };
    const Case cases[] = {
        {"default stream", nullptr, cudaSuccess},
        {"legacy stream", cudaStreamLegacy, cudaSuccess},
        {"per-thread stream", cudaStreamPerThread, cudaSuccess},
        {"a live stream of this GPU", mine, cudaSuccess},
        {"a destroyed stream", destroyed, cudaErrorInvalidResourceHandle},
        {"another GPU's stream", other, cudaErrorInvalidResourceHandle},
    };
    int expected_value = 0;
    std::vector<int> back(n);
    for (const Case& c : cases) {
        zuvovev::launch(add_one, zuvovev::launch_config{dim3(1), dim3(n), 0, c.stream}, d, n);
        EXPECT_EQ(cudaGetLastError(), c.expected) << c.what;
        void* args[] = {&d, const_cast<int*>(&n)};
        EXPECT_EQ(cudaLaunchKernel(add_one, dim3(1), dim3(n), args, 0, c.stream), c.expected)
            << c.what;
        EXPECT_EQ(cudaGetLastError(), c.expected) << c.what;
        if (c.expected == cudaSuccess) expected_value += 2;
        ASSERT_EQ(cudaMemcpy(back.data(), d, n * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
        EXPECT_EQ(back, std::vector<int>(n, expected_value)) << c.what;
    }
    EXPECT_EQ(cudaStreamDestroy(mine), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(other), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    cudaFree(d);
}

TEST_F(RuntimeApi, EventsMeasureWallClockBetweenRecords) {
    cudaEvent_t start = nullptr, stop = nullptr, untimed = nullptr, never = nullptr;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreateWithFlags(&stop, cudaEventBlockingSync), cudaSuccess);
    ASSERT_EQ(cudaEventCreateWithFlags(&untimed, cudaEventDisableTiming), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&never), cudaSuccess);
    cudaStream_t s = nullptr;
    ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);

    EXPECT_EQ(cudaEventQuery(never), cudaSuccess); // an event never recorded is complete
    ASSERT_EQ(cudaEventRecord(start, s), cudaSuccess);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(cudaEventRecord(stop), cudaSuccess);
    EXPECT_EQ(cudaEventSynchronize(stop), cudaSuccess);
    EXPECT_EQ(cudaStreamWaitEvent(s, stop, 0), cudaSuccess);
    float ms = -1, back = 1;
    ASSERT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
    EXPECT_GE(ms, 20.0f); // slept at least that long
    // In milliseconds: no shared machine stretches a 20 ms sleep into 20 s (microseconds).
    EXPECT_LT(ms, 10000.0f);
    ASSERT_EQ(cudaEventElapsedTime(&back, stop, start), cudaSuccess);
    EXPECT_EQ(back, -ms);

    ASSERT_EQ(cudaEventRecord(untimed), cudaSuccess);
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, untimed), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, never), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventElapsedTime(nullptr, start, stop), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamWaitEvent(s, stop, 1), cudaErrorInvalidValue);
    EXPECT_EQ(cudaEventCreateWithFlags(&never, 0x40), cudaErrorInvalidValue);
    EXPECT_EQ(cudaEventCreateWithFlags(&never, cudaEventInterprocess), cudaErrorInvalidValue);

    for (cudaEvent_t e : {start, stop, untimed, never})
        EXPECT_EQ(cudaEventDestroy(e), cudaSuccess);
    EXPECT_EQ(cudaEventRecord(start), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventDestroy(start), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamWaitEvent(s, start, 0), cudaErrorInvalidResourceHandle);
    cudaStreamDestroy(s);
}

TEST_F(RuntimeApi, TwoDimensionalCopiesMoveRowsAndCheckExtents) {
    const std::size_t width = 10, height = 7, spitch = 16;
    std::vector<unsigned char> host(spitch * height);
    for (std::size_t i = 0; i < host.size(); ++i)
        host[i] = static_cast<unsigned char>(i);
    unsigned char* d = nullptr;
    std::size_t pitch = 0;
    ASSERT_EQ(cudaMallocPitch(&d, &pitch, width, height), cudaSuccess);
    EXPECT_EQ(pitch, 256u);
    ASSERT_EQ(cudaMemset2D(d, pitch, 0xEE, pitch, height), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2D(d, pitch, host.data(), spitch, width, height, cudaMemcpyHostToDevice),
              cudaSuccess);
    std::vector<unsigned char> all(pitch * height);
    ASSERT_EQ(cudaMemcpy(all.data(), d, all.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    for (std::size_t r = 0; r < height; ++r)
        for (std::size_t c = 0; c < pitch; ++c)
            ASSERT_EQ(all[r * pitch + c], c < width ? host[r * spitch + c] : 0xEE) << r << " " << c;
    // Back with a tighter pitch, on a stream.
    std::vector<unsigned char> tight(width * height);
    ASSERT_EQ(cudaMemcpy2DAsync(tight.data(), width, d, pitch, width, height,
                                cudaMemcpyDeviceToHost, nullptr),
              cudaSuccess);
    for (std::size_t r = 0; r < height; ++r)
        for (std::size_t c = 0; c < width; ++c)
            ASSERT_EQ(tight[r * width + c], host[r * spitch + c]);
    // A width above a pitch; an extent past the allocation (one more row); a bad direction.
    EXPECT_EQ(cudaMemcpy2D(d, 8, host.data(), spitch, width, 2, cudaMemcpyHostToDevice),
              cudaErrorInvalidPitchValue);
    EXPECT_EQ(cudaMemcpy2D(d, pitch, host.data(), 1, width, 1, cudaMemcpyHostToDevice),
              cudaErrorInvalidPitchValue);
    EXPECT_EQ(
        cudaMemcpy2D(d, pitch, host.data(), spitch, width, height + 1, cudaMemcpyHostToDevice),
        cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemset2D(d + 1, pitch, 0, pitch, height), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy2D(d, pitch, host.data(), spitch, width, 1, cudaMemcpyKind(9)),
              cudaErrorInvalidMemcpyDirection);
    EXPECT_EQ(cudaMemcpy2D(d, pitch, host.data(), spitch, 0, height, cudaMemcpyHostToDevice),
              cudaSuccess);
    cudaFree(d);
}

// A device global, a constant table and a device global array, as CUDA code declares them.
__device__ int device_counter;
__constant__ float constant_table[4];
__device__ double device_array[8];

__global__ void use_symbols(float* out, int* via_pointer) {
    const int i = threadIdx.x;
    if (i < 4) out[i] = constant_table[i] * 2.0f;
    if (i == 0) {
        atomicAdd(&device_counter, 5);
        atomicAdd(via_pointer, 1);
    }
}

TEST_F(RuntimeApi, SymbolCopiesReachDeviceGlobals) {
    const float table[4] = {1.5f, -2.0f, 3.25f, 8.0f};
    ASSERT_EQ(cudaMemcpyToSymbol(constant_table, table, sizeof table), cudaSuccess);
    const int zero = 0;
    ASSERT_EQ(cudaMemcpyToSymbol(device_counter, &zero, sizeof zero), cudaSuccess);
    void* counter_address = nullptr;
    ASSERT_EQ(cudaGetSymbolAddress(&counter_address, device_counter), cudaSuccess);
    EXPECT_EQ(counter_address, static_cast<void*>(&device_counter));
    std::size_t size = 0;
    EXPECT_EQ(cudaGetSymbolSize(&size, device_array), cudaSuccess);
    EXPECT_EQ(size, sizeof(double) * 8);

    float* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, 4 * sizeof(float)), cudaSuccess);
    // The kernel takes the symbol's address as a pointer argument: accepted once named.
    zuvovev::launch(use_symbols, 1, 32, out, static_cast<int*>(counter_address));
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    float got[4] = {};
    cudaMemcpy(got, out, sizeof got, cudaMemcpyDeviceToHost);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got[i], table[i] * 2.0f);
    int counter = 0;
    ASSERT_EQ(cudaMemcpyFromSymbol(&counter, device_counter, sizeof counter), cudaSuccess);
    EXPECT_EQ(counter, 6);

    // Offsets, the async forms, device-to-device through a symbol, and ranges past the end.
    const double values[3] = {1.0, 2.0, 3.0};
    ASSERT_EQ(cudaMemcpyToSymbolAsync(device_array, values, sizeof values, 5 * sizeof(double),
                                      cudaMemcpyHostToDevice, nullptr),
              cudaSuccess);
    double tail[2] = {};
    ASSERT_EQ(cudaMemcpyFromSymbolAsync(tail, device_array, sizeof tail, 6 * sizeof(double),
                                        cudaMemcpyDeviceToHost, cudaStreamPerThread),
              cudaSuccess);
    EXPECT_EQ(tail[0], 2.0);
    EXPECT_EQ(tail[1], 3.0);
    double* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 2 * sizeof(double)), cudaSuccess);
    ASSERT_EQ(cudaMemcpyFromSymbol(d, device_array, 2 * sizeof(double), 5 * sizeof(double),
                                   cudaMemcpyDeviceToDevice),
              cudaSuccess);
    double dd[2] = {};
    cudaMemcpy(dd, d, sizeof dd, cudaMemcpyDeviceToHost);
    EXPECT_EQ(dd[0], 1.0);
    EXPECT_EQ(dd[1], 2.0);
    EXPECT_EQ(cudaMemcpyToSymbol(device_array, values, sizeof values, 6 * sizeof(double)),
              cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpyToSymbol(constant_table, table, sizeof table + 1), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpyToSymbol(constant_table, table, 4, 0, cudaMemcpyDeviceToHost),
              cudaErrorInvalidMemcpyDirection);
    EXPECT_EQ(cudaMemcpyToSymbol(constant_table, table, 4, 0, cudaMemcpyDeviceToDevice),
              cudaErrorInvalidValue); // the source is host memory
    EXPECT_EQ(cudaMemcpyFromSymbol(nullptr, device_counter, 4), cudaErrorInvalidValue);
    // A pointer into a symbol is device memory for cudaMemcpy and cudaPointerGetAttributes.
    ASSERT_EQ(cudaMemcpy(&counter, counter_address, sizeof counter, cudaMemcpyDeviceToHost),
              cudaSuccess);
    EXPECT_EQ(counter, 6);
    cudaPointerAttributes a{};
    ASSERT_EQ(cudaPointerGetAttributes(&a, counter_address), cudaSuccess);
    EXPECT_EQ(a.type, cudaMemoryTypeDevice);
    cudaFree(out);
    cudaFree(d);
}

__global__ void scale(float* v, int n, float k) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) v[i] *= k;
}

TEST_F(RuntimeApi, PinnedAndManagedMemoryAreUsableByKernels) {
    const int n = 300;
    float* pinned = nullptr;
    float* mapped = nullptr;
    float* managed = nullptr;
    ASSERT_EQ(cudaMallocHost(&pinned, n * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaHostAlloc(&mapped, n * sizeof(float), cudaHostAllocMapped), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&managed, n * sizeof(float)), cudaSuccess);
    EXPECT_EQ(zuvovev::hostgpu::live_allocations(), 1u); // managed memory is device memory
    EXPECT_EQ(zuvovev::hostgpu::live_bytes(), n * sizeof(float));
    for (int i = 0; i < n; ++i)
        pinned[i] = mapped[i] = managed[i] = static_cast<float>(i);
    void* device_view = nullptr;
    ASSERT_EQ(cudaHostGetDevicePointer(&device_view, mapped, 0), cudaSuccess);
    EXPECT_EQ(device_view, mapped);
    for (float* p : {pinned, static_cast<float*>(device_view), managed}) {
        zuvovev::launch(scale, 3, 128, p, n, 2.0f);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(p[i], 2.0f * i);
    }
    // Pointers anywhere inside, and what each is.
    struct Case {
        const void* p;
        cudaMemoryType type;
        bool host_view, device_view;
    };
    int plain = 0;
    const Case cases[] = {{pinned + 7, cudaMemoryTypeHost, true, true},
                          {managed + 299, cudaMemoryTypeManaged, true, true},
                          {&plain, cudaMemoryTypeUnregistered, true, false}};
    for (const Case& c : cases) {
        cudaPointerAttributes a{};
        ASSERT_EQ(cudaPointerGetAttributes(&a, c.p), cudaSuccess);
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(a.hostPointer == c.p, c.host_view);
        EXPECT_EQ(a.devicePointer == c.p, c.device_view);
        EXPECT_EQ(a.device, c.type == cudaMemoryTypeUnregistered ? -2 : 0);
    }
    float* dev = nullptr;
    ASSERT_EQ(cudaMalloc(&dev, 16), cudaSuccess);
    cudaPointerAttributes a{};
    ASSERT_EQ(cudaPointerGetAttributes(&a, dev), cudaSuccess);
    EXPECT_EQ(a.type, cudaMemoryTypeDevice);
    EXPECT_EQ(a.hostPointer, nullptr);
    EXPECT_EQ(cudaPointerGetAttributes(nullptr, dev), cudaErrorInvalidValue);

    // Each is released by its own call; the wrong one is refused.
    EXPECT_EQ(cudaFreeHost(dev), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(pinned), cudaErrorInvalidDevicePointer);
    EXPECT_EQ(cudaFreeHost(pinned + 1), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(mapped), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(nullptr), cudaSuccess);
    EXPECT_EQ(cudaFree(managed), cudaSuccess);
    cudaFree(dev);
    // Freed pinned memory is no longer pinned, and a kernel refuses it.
    ASSERT_EQ(cudaPointerGetAttributes(&a, pinned), cudaSuccess);
    EXPECT_EQ(a.type, cudaMemoryTypeUnregistered);
    EXPECT_EQ(cudaHostAlloc(&pinned, 4, 0x80), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMallocManaged(&managed, 4, 0), cudaErrorInvalidValue);
    // Managed memory counts against the memory limit as device memory does.
    zuvovev::hostgpu::set_memory_limit(100);
    EXPECT_EQ(cudaMallocManaged(&managed, 101), cudaErrorMemoryAllocation);
    EXPECT_EQ(managed, nullptr);
}

TEST_F(RuntimeApi, MemoryInfoFollowsTheLimitAndLiveBytes) {
    zuvovev::hostgpu::set_memory_limit(1 << 20);
    std::size_t free = 0, total = 0;
    ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
    EXPECT_EQ(total, std::size_t{1} << 20);
    EXPECT_EQ(free, total);
    void* p = nullptr;
    ASSERT_EQ(cudaMalloc(&p, 1000), cudaSuccess);
    ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
    EXPECT_EQ(free, total - 1000);
    cudaFree(p);
    zuvovev::hostgpu::set_memory_limit(0);
    ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
    EXPECT_GT(total, std::size_t{1} << 20); // the host's physical memory
    EXPECT_EQ(cudaMemGetInfo(nullptr, &total), cudaErrorInvalidValue);

    // Without a limit, no more is free than the host can give, and an allocation it cannot back
    // fails at once instead of ending the process when touched.
    std::size_t available = 0;
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) available = kib * 1024;
        std::fclose(f);
    }
    if (available != 0) {
        ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
        EXPECT_LE(free, available + available / 4); // what was available a moment before
    }
    void* huge = nullptr;
    EXPECT_EQ(cudaMalloc(&huge, total + (std::size_t{1} << 30)), cudaErrorMemoryAllocation);
    EXPECT_EQ(huge, nullptr);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    void* fits = nullptr;
    ASSERT_EQ(cudaMalloc(&fits, std::size_t{128} << 20), cudaSuccess) << "a large one that fits";
    cudaFree(fits);
}

TEST_F(RuntimeApi, DevicePropertiesDescribeTheStandIn) {
    zuvovev::hostgpu::set_device_count(2);
    zuvovev::hostgpu::set_memory_limit(123456789);
    cudaDeviceProp p{};
    ASSERT_EQ(cudaGetDeviceProperties(&p, 1), cudaSuccess);
    EXPECT_NE(std::string(p.name).find("zuvovev host stand-in"), std::string::npos);
    EXPECT_EQ(p.major, 7);
    EXPECT_EQ(p.minor, 5);
    EXPECT_EQ(p.multiProcessorCount, zuvovev::hostgpu::thread_count());
    EXPECT_EQ(p.totalGlobalMem, 123456789u);
    EXPECT_EQ(p.maxThreadsPerBlock, 1024);
    EXPECT_EQ(p.maxThreadsDim[2], 64);
    EXPECT_EQ(p.maxGridSize[1], 65535);
    EXPECT_EQ(p.sharedMemPerBlock, 48u * 1024);
    EXPECT_EQ(p.sharedMemPerBlockOptin, 64u * 1024);
    EXPECT_EQ(p.warpSize, 32);
    EXPECT_EQ(p.pciBusID, 1);
    // Every attribute agrees with its property.
    struct Case {
        cudaDeviceAttr attr;
        long long want;
    };
    const Case cases[] = {
        {cudaDevAttrMaxThreadsPerBlock, p.maxThreadsPerBlock},
        {cudaDevAttrMaxBlockDimX, p.maxThreadsDim[0]},
        {cudaDevAttrMaxBlockDimY, p.maxThreadsDim[1]},
        {cudaDevAttrMaxBlockDimZ, p.maxThreadsDim[2]},
        {cudaDevAttrMaxGridDimX, p.maxGridSize[0]},
        {cudaDevAttrMaxGridDimY, p.maxGridSize[1]},
        {cudaDevAttrMaxGridDimZ, p.maxGridSize[2]},
        {cudaDevAttrMaxSharedMemoryPerBlock, static_cast<long long>(p.sharedMemPerBlock)},
        {cudaDevAttrWarpSize, p.warpSize},
        {cudaDevAttrMultiProcessorCount, p.multiProcessorCount},
        {cudaDevAttrComputeCapabilityMajor, p.major},
        {cudaDevAttrComputeCapabilityMinor, p.minor},
        {cudaDevAttrMaxSharedMemoryPerBlockOptin, static_cast<long long>(p.sharedMemPerBlockOptin)},
        {cudaDevAttrClockRate, p.clockRate},
        {cudaDevAttrUnifiedAddressing, 1},
        {cudaDevAttrManagedMemory, 1},
        {cudaDevAttrIntegrated, 1},
        {cudaDevAttrMaxThreadsPerMultiProcessor, 1024},
        {cudaDevAttrMaxBlocksPerMultiprocessor, 16},
    };
    for (const Case& c : cases) {
        int v = -1;
        ASSERT_EQ(cudaDeviceGetAttribute(&v, c.attr, 1), cudaSuccess) << c.attr;
        EXPECT_EQ(v, c.want) << c.attr;
    }
    int v = 0;
    EXPECT_EQ(cudaDeviceGetAttribute(&v, cudaDeviceAttr(11111), 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaDeviceGetAttribute(&v, cudaDevAttrWarpSize, 2), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetDeviceProperties(&p, -1), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetDeviceProperties(nullptr, 0), cudaErrorInvalidValue);
    // Device flags are kept.
    unsigned flags = 99;
    ASSERT_EQ(cudaSetDeviceFlags(cudaDeviceMapHost | cudaDeviceScheduleYield), cudaSuccess);
    ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
    EXPECT_EQ(flags, unsigned{cudaDeviceMapHost | cudaDeviceScheduleYield});
    EXPECT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleSpin | cudaDeviceScheduleYield),
              cudaErrorInvalidValue);
    EXPECT_EQ(cudaSetDeviceFlags(0x100), cudaErrorInvalidValue);
}

TEST_F(RuntimeApi, LimitsArePerDeviceAndResetRestoresThem) {
    zuvovev::hostgpu::set_device_count(2);
    struct Case {
        cudaLimit limit;
        std::size_t default_value, set;
    };
    const Case cases[] = {{cudaLimitMallocHeapSize, 8u << 20, 1u << 16},
                          {cudaLimitStackSize, 1024, 4096},
                          {cudaLimitPrintfFifoSize, 1u << 20, 1u << 22}};
    for (const Case& c : cases) {
        std::size_t v = 0;
        ASSERT_EQ(cudaDeviceGetLimit(&v, c.limit), cudaSuccess);
        EXPECT_EQ(v, c.default_value) << c.limit;
        ASSERT_EQ(cudaDeviceSetLimit(c.limit, c.set), cudaSuccess);
        ASSERT_EQ(cudaDeviceGetLimit(&v, c.limit), cudaSuccess);
        EXPECT_EQ(v, c.set);
        cudaSetDevice(1); // the other GPU keeps its own
        ASSERT_EQ(cudaDeviceGetLimit(&v, c.limit), cudaSuccess);
        EXPECT_EQ(v, c.default_value);
        cudaSetDevice(0);
    }
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    for (const Case& c : cases) {
        std::size_t v = 0;
        ASSERT_EQ(cudaDeviceGetLimit(&v, c.limit), cudaSuccess);
        EXPECT_EQ(v, c.default_value) << c.limit;
    }
    // The control reset restores them too, without freeing anything.
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitMallocHeapSize, 4096), cudaSuccess);
    ASSERT_EQ(cudaDeviceEnablePeerAccess(1, 0), cudaSuccess);
    zuvovev::hostgpu::reset();
    zuvovev::hostgpu::set_device_count(2);
    std::size_t heap = 0;
    ASSERT_EQ(cudaDeviceGetLimit(&heap, cudaLimitMallocHeapSize), cudaSuccess);
    EXPECT_EQ(heap, std::size_t{8} << 20);
    EXPECT_EQ(cudaDeviceDisablePeerAccess(1), cudaErrorPeerAccessNotEnabled);
    std::size_t v = 0;
    EXPECT_EQ(cudaDeviceSetLimit(cudaLimitDevRuntimeSyncDepth, 4), cudaErrorUnsupportedLimit);
    EXPECT_EQ(cudaDeviceGetLimit(&v, cudaLimitPersistingL2CacheSize), cudaErrorUnsupportedLimit);
    EXPECT_EQ(cudaDeviceGetLimit(nullptr, cudaLimitStackSize), cudaErrorInvalidValue);
}

__global__ void big_blocks(float*) {}

TEST_F(RuntimeApi, OccupancyFollowsTheMultiprocessorLimits) {
    int min_grid = 0, block = 0;
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, big_blocks), cudaSuccess);
    EXPECT_EQ(block, 1024);
    EXPECT_EQ(min_grid, zuvovev::hostgpu::thread_count());
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, big_blocks, 0, 200),
              cudaSuccess);
    EXPECT_EQ(block, 128); // 8 blocks of 128 fill 1024 threads; 200 leaves 1024 - 5 * 200 idle
    EXPECT_EQ(min_grid, 8 * zuvovev::hostgpu::thread_count());
    // 20 KiB of dynamic shared memory per block: three blocks fit in 64 KiB, so blocks of 256
    // leave a quarter of the threads idle and blocks of 512 fill them.
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, big_blocks, 20 * 1024, 512),
              cudaSuccess);
    EXPECT_EQ(block, 512);
    EXPECT_EQ(min_grid, 2 * zuvovev::hostgpu::thread_count());
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, big_blocks, 20 * 1024, 300),
              cudaSuccess);
    EXPECT_EQ(block, 300); // 3 x 300 threads resident beat 3 x 288 and 3 x 256
    EXPECT_EQ(min_grid, 3 * zuvovev::hostgpu::thread_count());
    struct Case {
        int block;
        std::size_t shared;
        int want;
    };
    const Case cases[] = {{1024, 0, 1}, {256, 0, 4},     {32, 0, 16},
                          {1, 0, 16},   {128, 16384, 4}, {64, 65536, 1}};
    for (const Case& c : cases) {
        int blocks = -1;
        ASSERT_EQ(
            cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, big_blocks, c.block, c.shared),
            cudaSuccess);
        EXPECT_EQ(blocks, c.want) << c.block << " " << c.shared;
    }
    int blocks = 0;
    EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, big_blocks, 1025, 0),
              cudaErrorInvalidValue);
    EXPECT_EQ(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, big_blocks, 65537),
              cudaErrorInvalidValue);
}

TEST_F(RuntimeApi, PeerAccessLetsKernelsUseAnotherGpusMemory) {
    zuvovev::hostgpu::set_device_count(3);
    int can = -1;
    ASSERT_EQ(cudaDeviceCanAccessPeer(&can, 0, 1), cudaSuccess);
    EXPECT_EQ(can, 1);
    ASSERT_EQ(cudaDeviceCanAccessPeer(&can, 2, 2), cudaSuccess);
    EXPECT_EQ(can, 0);
    EXPECT_EQ(cudaDeviceCanAccessPeer(&can, 0, 3), cudaErrorInvalidDevice);

    cudaSetDevice(1);
    int* on1 = nullptr;
    ASSERT_EQ(cudaMalloc(&on1, 64 * sizeof(int)), cudaSuccess);
    cudaMemset(on1, 0, 64 * sizeof(int));
    cudaSetDevice(0);
    zuvovev::launch(add_one, 1, 64, on1, 64);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress); // not mapped yet
    ASSERT_EQ(cudaDeviceEnablePeerAccess(1, 0), cudaSuccess);
    EXPECT_EQ(cudaDeviceEnablePeerAccess(1, 0), cudaErrorPeerAccessAlreadyEnabled);
    EXPECT_EQ(cudaGetLastError(), cudaErrorPeerAccessAlreadyEnabled);
    zuvovev::launch(add_one, 1, 64, on1, 64);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    int* on0 = nullptr;
    ASSERT_EQ(cudaMalloc(&on0, 64 * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMemcpyPeer(on0, 0, on1, 1, 64 * sizeof(int)), cudaSuccess);
    int h[64];
    cudaMemcpy(h, on0, sizeof h, cudaMemcpyDeviceToHost);
    EXPECT_EQ(std::vector<int>(h, h + 64), std::vector<int>(64, 1));
    EXPECT_EQ(cudaMemcpyPeer(on0, 1, on1, 1, 4), cudaErrorInvalidValue); // on0 is on GPU 0
    EXPECT_EQ(cudaMemcpyPeerAsync(on0, 0, on1, 1, 4, nullptr), cudaSuccess);
    // Access is one way: GPU 1's kernels still cannot use GPU 0's memory.
    cudaSetDevice(1);
    zuvovev::launch(add_one, 1, 64, on0, 64);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
    cudaSetDevice(0);
    ASSERT_EQ(cudaDeviceDisablePeerAccess(1), cudaSuccess);
    EXPECT_EQ(cudaDeviceDisablePeerAccess(1), cudaErrorPeerAccessNotEnabled);
    zuvovev::launch(add_one, 1, 64, on1, 64);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
    EXPECT_EQ(cudaDeviceEnablePeerAccess(0, 0), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceEnablePeerAccess(2, 1), cudaErrorInvalidValue);
    // A reset of the GPU takes its peer mappings with it.
    ASSERT_EQ(cudaDeviceEnablePeerAccess(2, 0), cudaSuccess);
    cudaDeviceReset();
    EXPECT_EQ(cudaDeviceDisablePeerAccess(2), cudaErrorPeerAccessNotEnabled);
    cudaSetDevice(1);
    cudaFree(on1);
}

__global__ void uses_shared(int* out) { out[0] = 1; }

TEST_F(RuntimeApi, FunctionAttributesRaiseTheDynamicSharedLimit) {
    int* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, sizeof(int)), cudaSuccess);
    const zuvovev::launch_config big{dim3(1), dim3(32), 60 * 1024, nullptr};
    cudaFuncAttributes a{};
    ASSERT_EQ(cudaFuncGetAttributes(&a, uses_shared), cudaSuccess);
    EXPECT_EQ(a.maxDynamicSharedSizeBytes, 48 * 1024);
    EXPECT_EQ(a.maxThreadsPerBlock, 1024);
    EXPECT_EQ(a.preferredShmemCarveout, -1);
    zuvovev::launch(uses_shared, big, out);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue); // past 48 KiB without the attribute
    ASSERT_EQ(
        cudaFuncSetAttribute(uses_shared, cudaFuncAttributeMaxDynamicSharedMemorySize, 64 * 1024),
        cudaSuccess);
    ASSERT_EQ(cudaFuncSetAttribute(uses_shared, cudaFuncAttributePreferredSharedMemoryCarveout, 50),
              cudaSuccess);
    ASSERT_EQ(cudaFuncGetAttributes(&a, uses_shared), cudaSuccess);
    EXPECT_EQ(a.maxDynamicSharedSizeBytes, 64 * 1024);
    EXPECT_EQ(a.preferredShmemCarveout, 50);
    zuvovev::launch(uses_shared, big, out);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    int got = 0;
    cudaMemcpy(&got, out, sizeof got, cudaMemcpyDeviceToHost);
    EXPECT_EQ(got, 1);
    // Past the 64 KiB a GPU of this kind can give, and bad values.
    EXPECT_EQ(cudaFuncSetAttribute(uses_shared, cudaFuncAttributeMaxDynamicSharedMemorySize,
                                   64 * 1024 + 1),
              cudaErrorInvalidValue);
    EXPECT_EQ(
        cudaFuncSetAttribute(uses_shared, cudaFuncAttributePreferredSharedMemoryCarveout, 101),
        cudaErrorInvalidValue);
    EXPECT_EQ(cudaFuncSetAttribute(static_cast<const void*>(nullptr),
                                   cudaFuncAttributeMaxDynamicSharedMemorySize, 0),
              cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(cudaFuncSetCacheConfig(uses_shared, cudaFuncCachePreferShared), cudaSuccess);
    EXPECT_EQ(cudaFuncGetAttributes(nullptr, uses_shared), cudaErrorInvalidValue);
    // Lowered again, the launch is refused again.
    ASSERT_EQ(
        cudaFuncSetAttribute(uses_shared, cudaFuncAttributeMaxDynamicSharedMemorySize, 48 * 1024),
        cudaSuccess);
    zuvovev::launch(uses_shared, big, out);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    cudaFree(out);
}

TEST_F(RuntimeApi, GraphsAreRefusedAtRunTime) {
    cudaStream_t s = nullptr;
    ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
    cudaStreamCaptureStatus status = cudaStreamCaptureStatusActive;
    ASSERT_EQ(cudaStreamIsCapturing(s, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusNone);
    cudaGraph_t graph = reinterpret_cast<cudaGraph_t>(1);
    cudaGraphExec_t exec = reinterpret_cast<cudaGraphExec_t>(1);
    EXPECT_EQ(cudaStreamBeginCapture(s, cudaStreamCaptureModeGlobal), cudaErrorNotSupported);
    EXPECT_EQ(cudaStreamEndCapture(s, &graph), cudaErrorNotSupported);
    EXPECT_EQ(graph, nullptr);
    EXPECT_EQ(cudaGraphCreate(&graph, 0), cudaErrorNotSupported);
    EXPECT_EQ(cudaGraphInstantiate(&exec, graph), cudaErrorNotSupported);
    EXPECT_EQ(exec, nullptr);
    EXPECT_EQ(cudaGraphLaunch(exec, s), cudaErrorNotSupported);
    EXPECT_EQ(cudaGetLastError(), cudaErrorNotSupported);
    EXPECT_STREQ(cudaGetErrorName(cudaErrorNotSupported), "cudaErrorNotSupported");
    cudaStreamDestroy(s);
}

// Every call on a GPU returns its sticky fault first and does nothing else, until the reset.
TEST_F(RuntimeApi, EveryCallReportsAStickyFault) {
    cudaStream_t s = nullptr;
    cudaEvent_t e = nullptr;
    ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&e), cudaSuccess);
    int* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 64), cudaSuccess);
    zuvovev::launch(poison_context, 1, 1);
    ASSERT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);

    int h[16] = {}, iv = 0;
    float ms = 0;
    unsigned uv = 0;
    std::size_t sv = 0, sv2 = 0;
    void* pv = nullptr;
    cudaDeviceProp prop{};
    cudaPointerAttributes attr{};
    int min_grid = 0, block = 0;
    cudaFuncAttributes func{};
    cudaStreamCaptureStatus capture{};
    cudaGraph_t graph = nullptr;
    const std::vector<std::pair<const char*, cudaError_t>> calls = {
        {"cudaStreamCreate", cudaStreamCreate(&s)},
        {"cudaStreamSynchronize", cudaStreamSynchronize(s)},
        {"cudaStreamQuery", cudaStreamQuery(s)},
        {"cudaStreamWaitEvent", cudaStreamWaitEvent(s, e, 0)},
        {"cudaStreamGetFlags", cudaStreamGetFlags(s, &uv)},
        {"cudaEventCreate", cudaEventCreate(&e)},
        {"cudaEventRecord", cudaEventRecord(e, s)},
        {"cudaEventSynchronize", cudaEventSynchronize(e)},
        {"cudaEventQuery", cudaEventQuery(e)},
        {"cudaEventElapsedTime", cudaEventElapsedTime(&ms, e, e)},
        {"cudaMemcpyAsync", cudaMemcpyAsync(h, d, 4, cudaMemcpyDeviceToHost, s)},
        {"cudaMemsetAsync", cudaMemsetAsync(d, 0, 4, s)},
        {"cudaMemcpy2D", cudaMemcpy2D(h, 8, d, 8, 4, 2, cudaMemcpyDeviceToHost)},
        {"cudaMemset2D", cudaMemset2D(d, 8, 0, 4, 2)},
        {"cudaMallocPitch", cudaMallocPitch(&pv, &sv, 4, 4)},
        {"cudaMemcpyToSymbol", cudaMemcpyToSymbol(device_counter, &iv, 4)},
        {"cudaMemcpyFromSymbol", cudaMemcpyFromSymbol(&iv, device_counter, 4)},
        {"cudaGetSymbolAddress", cudaGetSymbolAddress(&pv, device_counter)},
        {"cudaMallocHost", cudaMallocHost(&pv, 16)},
        {"cudaHostAlloc", cudaHostAlloc(&pv, 16, 0)},
        {"cudaFreeHost", cudaFreeHost(h)},
        {"cudaMallocManaged", cudaMallocManaged(&pv, 16)},
        {"cudaPointerGetAttributes", cudaPointerGetAttributes(&attr, d)},
        {"cudaMemGetInfo", cudaMemGetInfo(&sv, &sv2)},
        {"cudaGetDeviceProperties", cudaGetDeviceProperties(&prop, 0)},
        {"cudaDeviceGetAttribute", cudaDeviceGetAttribute(&iv, cudaDevAttrWarpSize, 0)},
        {"cudaSetDeviceFlags", cudaSetDeviceFlags(0)},
        {"cudaDeviceSetLimit", cudaDeviceSetLimit(cudaLimitStackSize, 2048)},
        {"cudaDeviceGetLimit", cudaDeviceGetLimit(&sv, cudaLimitStackSize)},
        {"cudaOccupancyMaxPotentialBlockSize",
         cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, big_blocks)},
        {"cudaDeviceCanAccessPeer", cudaDeviceCanAccessPeer(&iv, 0, 0)},
        {"cudaDeviceEnablePeerAccess", cudaDeviceEnablePeerAccess(0, 0)},
        {"cudaFuncSetAttribute",
         cudaFuncSetAttribute(uses_shared, cudaFuncAttributeMaxDynamicSharedMemorySize, 0)},
        {"cudaFuncGetAttributes", cudaFuncGetAttributes(&func, uses_shared)},
        {"cudaStreamIsCapturing", cudaStreamIsCapturing(s, &capture)},
        {"cudaGraphCreate", cudaGraphCreate(&graph, 0)},
        {"cudaStreamDestroy", cudaStreamDestroy(s)},
        {"cudaEventDestroy", cudaEventDestroy(e)},
    };
    for (const auto& [name, result] : calls)
        EXPECT_EQ(result, cudaErrorIllegalAddress) << name;
    EXPECT_EQ(pv, nullptr); // no allocating call handed anything out
    EXPECT_EQ(sv, 0u);
    EXPECT_EQ(zuvovev::hostgpu::live_allocations(), 1u);
    // The reset frees the GPU's memory, streams and events, and the calls work again.
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    EXPECT_EQ(zuvovev::hostgpu::live_allocations(), 0u);
    EXPECT_EQ(cudaStreamDestroy(s), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventRecord(e), cudaErrorInvalidResourceHandle);
    ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
}

} // namespace
