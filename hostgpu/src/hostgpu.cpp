// CPU stand-in of the CUDA runtime: tracked device memory, per-thread runtime state, and a grid
// runner that spreads a kernel's GPU threads over the CPU's cores.
#include "zuvovev/hostgpu.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// One copy per CPU thread, so workers can run different GPU threads at once. Code outside a kernel
// sees these defaults; run_range sets the dimensions for a grid and restores all four afterwards.
__thread uint3 threadIdx = {0, 0, 0};
__thread uint3 blockIdx = {0, 0, 0};
__thread dim3 blockDim = dim3(1, 1, 1);
__thread dim3 gridDim = dim3(1, 1, 1);

namespace zuvovev::hostgpu {
namespace {

constexpr long long max_grid_blocks = 2147483647LL; // as the x dimension of a real grid
constexpr long long max_block_threads = 1024;
constexpr std::size_t alignment = 256; // cudaMalloc's guarantee

// Kept per host thread, so a failure or a cudaSetDevice on one thread is not seen by another.
thread_local cudaError_t last_error = cudaSuccess;
thread_local int current_device = 0;
thread_local bool running_kernel = false;

// Records the error and hands it back, so callers can write return fail(...). Successful calls do
// not clear it; cudaGetLastError and reset do.
cudaError_t fail(cudaError_t e) {
    last_error = e;
    return e;
}

// Returns 0 for unset, empty or unusable text, so callers can fall back to a default. The whole
// string must be a number from 1 to 1048575: "8" gives 8, "8x" gives 0.
int positive_env(const char* name) {
    const char* s = std::getenv(name);
    if (s == nullptr || *s == '\0') return 0;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    return (*end == '\0' && v > 0 && v < 1 << 20) ? static_cast<int>(v) : 0;
}

struct allocation {
    // The size requested, not the padded size actually allocated, so range checks catch accesses
    // that run into the padding.
    std::size_t size;
    int device;
};

// Every live device allocation, keyed by base address. One lock: allocation is not a hot path.
class registry {
  public:
    static registry& get() {
        static registry r;
        return r;
    }

    // Guards the fields below. The methods do not lock; their callers do.
    std::mutex m;
    std::map<std::uintptr_t, allocation> live;
    // bytes is the total over all devices and used splits it by device. Both must change together
    // with live.
    std::size_t bytes = 0;
    std::vector<std::size_t> used;
    // 0 means no limit. The limit is compared with one device's usage, so each device gets the
    // full amount.
    std::size_t limit = 0;
    // The number of cudaMalloc calls still let through before one is made to fail; -1 turns this
    // off.
    int fail_after = -1;
    int devices = 1;

    int default_devices() const {
        const int n = positive_env("ZUVOVEV_HOST_DEVICES");
        return n > 0 ? n : 1;
    }

    void set_devices(int n) {
        devices = n;
        // used grows but never shrinks: blocks on a device that has since been dropped can still
        // be freed, and cudaFree indexes used by their device.
        if (used.size() < static_cast<std::size_t>(n)) used.resize(n, 0);
    }

    // The allocation that holds the whole range [p, p + n), if any. Caller holds the lock.
    const allocation* find(const void* p, std::size_t n) const {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        // upper_bound finds the first block that starts after p, so the one before it is the sole
        // candidate. For a block at 4096 of size 100 and p = 4150, the offset is 54 and 46 bytes
        // remain: n = 46 is found, n = 47 is not. Subtracting from the size avoids an overflow in
        // p + n.
        auto it = live.upper_bound(a);
        if (it == live.begin()) return nullptr;
        --it;
        const std::uintptr_t base = it->first;
        const std::size_t size = it->second.size;
        if (a - base >= size) return nullptr;      // p lies past the end
        if (n > size - (a - base)) return nullptr; // the range runs past the end
        return &it->second;
    }

  private:
    registry() { set_devices(default_devices()); }
};

// Locks the registry itself, so it must not be called with the lock held.
bool device_range(const void* p, std::size_t n) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    return r.find(p, n) != nullptr;
}

// Runs grids on a fixed set of worker threads plus the launching thread. One grid occupies the
// pool at a time; a launch that finds it busy (another host thread's grid) runs on its caller.
class grid_pool {
  public:
    static grid_pool& get() {
        static grid_pool p;
        return p;
    }

    // Workers have to be joined before the vector goes away, since destroying a joinable
    // std::thread terminates the program.
    ~grid_pool() { stop_workers(); }

    void set_threads(int n) {
        // Waits for a running grid to finish, so workers are not replaced under it. A kernel body
        // running on the pool must therefore not call this.
        std::lock_guard<std::mutex> busy(busy_);
        const int want = n >= 1 ? n : default_threads();
        if (want == threads_) return;
        stop_workers();
        start_workers(want);
    }

    // Read without the pool lock: a launch asks while another host thread's grid may be running.
    int threads() const { return published_threads_.load(std::memory_order_relaxed); }

    // Splits the flat range of blocks * threads GPU threads into chunks that the caller and the
    // helpers claim from a shared counter. It returns when the whole grid is done, so context may
    // live on the caller's stack.
    void run(unsigned blocks, unsigned threads, const void* context, detail::range_fn body,
             unsigned granularity) {
        // Widened before multiplying: at the admitted limits the product is about 2^41, too large
        // for unsigned.
        const unsigned long long total = 1ULL * blocks * threads;
        const unsigned long long grain = granularity > 0 ? granularity : 1;
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock() || workers_.empty() || total == 1) {
            run_range(blocks, threads, context, body, 0, total);
            return;
        }
        // Enough chunks for dynamic balance, but not so small that dispatch dominates.
        const unsigned long long want_chunks = 8ULL * static_cast<unsigned long long>(threads_);
        // Rounded up, then raised to a multiple of the granularity so that each range starts on
        // such a boundary. With 100 blocks of 64 threads on 4 CPU threads, 6400 / 32 gives 200; a
        // granularity of 64 makes it 256, hence 25 chunks.
        unsigned long long chunk =
            std::max<unsigned long long>(1, (total + want_chunks - 1) / want_chunks);
        chunk = (chunk + grain - 1) / grain * grain;
        const unsigned long long nchunks = (total + chunk - 1) / chunk;
        // The launching thread works too, so one chunk fewer than the total needs a helper. A
        // single chunk needs none and runs inline.
        const unsigned helpers =
            static_cast<unsigned>(std::min<unsigned long long>(workers_.size(), nchunks - 1));
        if (helpers == 0) {
            run_range(blocks, threads, context, body, 0, total);
            return;
        }
        {
            // The job, the counter and the helper counts are set before the lock is released, so a
            // worker that sees the new generation also sees all of them.
            std::lock_guard<std::mutex> lock(m_);
            job_ = job{blocks, threads, context, body, total, chunk};
            next_.store(0, std::memory_order_relaxed);
            helpers_ = helpers;
            pending_ = helpers;
            ++generation_;
        }
        wake_.notify_all();
        work(job_);
        std::unique_lock<std::mutex> lock(m_);
        // Waits for every chosen helper to check out, even one that found no chunk left. Otherwise
        // a late helper could draw from next_ after the next grid has reset it.
        done_.wait(lock, [this] { return pending_ == 0; });
    }

  private:
    struct job {
        unsigned blocks = 0, threads = 0;
        const void* context = nullptr;
        detail::range_fn body = nullptr;
        unsigned long long total = 0, chunk = 1;
    };

    grid_pool() { start_workers(default_threads()); }

    static int default_threads() {
        // The environment setting takes precedence. hardware_concurrency may return 0 when the
        // count is unknown, hence the fallback to 1.
        const int env = positive_env("ZUVOVEV_HOST_THREADS");
        if (env > 0) return env;
        const unsigned hw = std::thread::hardware_concurrency();
        return hw > 0 ? static_cast<int>(hw) : 1;
    }

    static void run_range(unsigned blocks, unsigned threads, const void* context,
                          detail::range_fn body, unsigned long long first,
                          unsigned long long last) {
        // The thread's previous values are put back after the body, so a grid run inline on a host
        // thread leaves no trace in its globals or in in_kernel.
        const dim3 saved_grid = gridDim, saved_block = blockDim;
        const uint3 saved_thread = threadIdx, saved_blockidx = blockIdx;
        const bool saved_running = running_kernel;
        gridDim = dim3(blocks, 1, 1);
        blockDim = dim3(threads, 1, 1);
        running_kernel = true;
        body(context, first, last);
        running_kernel = saved_running;
        gridDim = saved_grid;
        blockDim = saved_block;
        threadIdx = saved_thread;
        blockIdx = saved_blockidx;
    }

    void work(const job& j) {
        for (;;) {
            // fetch_add gives each caller a distinct start, which is all that is needed from it,
            // so relaxed order is enough; the mutex orders the data. The last range is cut short:
            // total 10 and chunk 4 give 0-4, 4-8 and 8-10.
            const unsigned long long first = next_.fetch_add(j.chunk, std::memory_order_relaxed);
            if (first >= j.total) return;
            run_range(j.blocks, j.threads, j.context, j.body, first,
                      std::min(first + j.chunk, j.total));
        }
    }

    // `seen` starts at the generation current when the worker is made: a worker started by
    // set_threads must not mistake the last, finished job for a new one.
    void worker(unsigned index, unsigned long long seen) {
        for (;;) {
            job j;
            {
                std::unique_lock<std::mutex> lock(m_);
                // Workers beyond the helper count sleep through a grid and keep their old seen
                // value. They can still join a later one, because its generation differs as well.
                wake_.wait(lock,
                           [&] { return stop_ || (generation_ != seen && index < helpers_); });
                if (stop_) return;
                seen = generation_;
                // Copied under the lock, so the worker does not read job_ after releasing it.
                j = job_;
            }
            work(j);
            std::lock_guard<std::mutex> lock(m_);
            // Decremented under m_, so the launching thread cannot miss the signal between testing
            // pending_ and going to sleep.
            if (--pending_ == 0) done_.notify_one();
        }
    }

    void start_workers(int n) {
        threads_ = n;
        published_threads_.store(n, std::memory_order_relaxed);
        stop_ = false;
        // Starts n - 1 workers, as the launching thread is the nth; with n = 1 grids run inline.
        // The current generation is passed as seen.
        for (int i = 0; i + 1 < n; ++i)
            workers_.emplace_back(&grid_pool::worker, this, i, generation_);
    }

    void stop_workers() {
        {
            // stop_ is set under the lock so that a worker about to wait cannot miss it. It stays
            // set until start_workers clears it, after the old workers have been joined.
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : workers_)
            t.join();
        workers_.clear();
    }

    // busy_ is held for a whole grid or a resize, m_ briefly to hand over a job and count helpers.
    // Where both are needed, busy_ is taken first.
    std::mutex busy_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    int threads_ = 1;
    std::atomic<int> published_threads_{1};
    bool stop_ = false;
    job job_;
    std::atomic<unsigned long long> next_{0};
    unsigned helpers_ = 0;
    unsigned pending_ = 0;
    unsigned long long generation_ = 0;
};

} // namespace

void set_device_count(int n) {
    if (n < 1) return;
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    r.set_devices(n);
}

int device_count() {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    return r.devices;
}

void set_memory_limit(std::size_t bytes) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    r.limit = bytes;
}

// With n = 2 the next two cudaMalloc calls go through and the third fails, after which the setting
// is off. Any negative value turns it off.
void fail_allocation_after(int n) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    r.fail_after = n < 0 ? -1 : n;
}

std::size_t live_allocations() {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    return r.live.size();
}

// Counts requested bytes over all devices, without the alignment padding.
std::size_t live_bytes() {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    return r.bytes;
}

// Live allocations are kept and still counted. The current device and last error are thread-local,
// so they are reset for the calling thread alone.
void reset() {
    {
        auto& r = registry::get();
        std::lock_guard<std::mutex> lock(r.m);
        r.set_devices(1);
        r.limit = 0;
        r.fail_after = -1;
    }
    current_device = 0;
    last_error = cudaSuccess;
}

void set_thread_count(int n) { grid_pool::get().set_threads(n); }
int thread_count() { return grid_pool::get().threads(); }
bool in_kernel() { return running_kernel; }

// Accepts any address inside a block. -1 means no live allocation holds it, which callers read as
// host memory.
int device_of(const void* p) {
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    const allocation* a = r.find(p, 1);
    return a != nullptr ? a->device : -1;
}

namespace detail {

// Reports the reason through last_error, since the return value just says yes or no. Null
// arguments are let through, and for the others the address alone is checked, not how far the
// kernel reads from it.
bool admit_launch(long long blocks, long long threads, const void* const* pointers,
                  std::size_t npointers) {
    if (blocks < 1 || blocks > max_grid_blocks || threads < 1 || threads > max_block_threads) {
        fail(cudaErrorInvalidConfiguration);
        return false;
    }
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    // cudaSetDevice checked the number when it was set, but set_device_count may have lowered the
    // count since.
    if (current_device >= r.devices) {
        fail(cudaErrorInvalidDevice);
        return false;
    }
    for (std::size_t i = 0; i < npointers; ++i) {
        if (pointers[i] == nullptr) continue;
        const allocation* a = r.find(pointers[i], 1);
        // A GPU faults on memory it cannot see: host memory, freed memory, another GPU's memory.
        if (a == nullptr || a->device != current_device) {
            fail(cudaErrorIllegalAddress);
            return false;
        }
    }
    return true;
}

void run_grid(unsigned blocks, unsigned threads, const void* context, range_fn body,
              unsigned granularity) {
    grid_pool::get().run(blocks, threads, context, body, granularity);
}

} // namespace detail
} // namespace zuvovev::hostgpu

using zuvovev::hostgpu::alignment;
using zuvovev::hostgpu::current_device;
using zuvovev::hostgpu::fail;
using zuvovev::hostgpu::last_error;
using zuvovev::hostgpu::registry;

// The output is cleared first, so a failed or zero-size request leaves null. The registry stays
// locked throughout, which keeps the limit check and the accounting in one step.
cudaError_t cudaMalloc(void** devPtr, std::size_t size) {
    if (devPtr == nullptr) return fail(cudaErrorInvalidValue);
    *devPtr = nullptr;
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    if (current_device >= r.devices) return fail(cudaErrorInvalidDevice);
    // Comes before the zero-size return, so empty requests use up the countdown too.
    if (r.fail_after >= 0) {
        if (r.fail_after == 0) {
            r.fail_after = -1;
            return fail(cudaErrorMemoryAllocation);
        }
        --r.fail_after;
    }
    if (size == 0) return cudaSuccess;
    std::size_t& used = r.used[current_device];
    // size > limit is tested first so that limit - size cannot wrap. With limit 1000 and 700 used,
    // a request for 400 fails because 700 > 600.
    if (r.limit != 0 && (size > r.limit || used > r.limit - size))
        return fail(cudaErrorMemoryAllocation);
    if (size > SIZE_MAX - alignment) return fail(cudaErrorMemoryAllocation);
    // aligned_alloc is given a multiple of the alignment: 300 bytes become 512. The check above
    // keeps this sum from overflowing.
    const std::size_t padded = (size + alignment - 1) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, padded);
    if (p == nullptr) return fail(cudaErrorMemoryAllocation);
    r.live.emplace(reinterpret_cast<std::uintptr_t>(p),
                   zuvovev::hostgpu::allocation{size, current_device});
    r.bytes += size;
    used += size;
    *devPtr = p;
    return cudaSuccess;
}

// The pointer must be the exact start of a block. Usage is taken off the device that owns it,
// which need not be the current one.
cudaError_t cudaFree(void* devPtr) {
    if (devPtr == nullptr) return cudaSuccess;
    auto& r = registry::get();
    std::lock_guard<std::mutex> lock(r.m);
    const auto it = r.live.find(reinterpret_cast<std::uintptr_t>(devPtr));
    if (it == r.live.end()) return fail(cudaErrorInvalidDevicePointer);
    r.bytes -= it->second.size;
    r.used[it->second.device] -= it->second.size;
    r.live.erase(it);
    std::free(devPtr);
    return cudaSuccess;
}

// Device sides must fit inside one live allocation; host sides are used as given. For the default
// kind, each side is classified by looking up its pointer. memmove allows the two ranges to
// overlap.
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
    using zuvovev::hostgpu::device_range;
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault)
        return fail(cudaErrorInvalidMemcpyDirection);
    if (count == 0) return cudaSuccess;
    if (dst == nullptr || src == nullptr) return fail(cudaErrorInvalidValue);
    bool dst_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
    bool src_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
    if (kind == cudaMemcpyDefault) {
        dst_device = zuvovev::hostgpu::device_of(dst) >= 0;
        src_device = zuvovev::hostgpu::device_of(src) >= 0;
    }
    if (dst_device && !device_range(dst, count)) return fail(cudaErrorInvalidValue);
    if (src_device && !device_range(src, count)) return fail(cudaErrorInvalidValue);
    std::memmove(dst, src, count);
    return cudaSuccess;
}

// Null, host and freed pointers fail the range lookup, so they need no test of their own. A count
// of zero succeeds before the pointer is looked at.
cudaError_t cudaMemset(void* devPtr, int value, std::size_t count) {
    if (count == 0) return cudaSuccess;
    if (!zuvovev::hostgpu::device_range(devPtr, count)) return fail(cudaErrorInvalidValue);
    std::memset(devPtr, value, count);
    return cudaSuccess;
}

// Launches complete before they return, so there is never outstanding work to wait for.
cudaError_t cudaDeviceSynchronize() { return cudaSuccess; }

// Reading clears the error, so a second call returns cudaSuccess; cudaPeekAtLastError leaves it in
// place.
cudaError_t cudaGetLastError() {
    const cudaError_t e = last_error;
    last_error = cudaSuccess;
    return e;
}

cudaError_t cudaPeekAtLastError() { return last_error; }

// Returns string literals, which the caller must not free. Codes without a case get the text after
// the switch.
const char* cudaGetErrorString(cudaError_t error) {
    switch (error) {
    case cudaSuccess:
        return "no error";
    case cudaErrorInvalidValue:
        return "invalid argument (null, out of range, or not device memory)";
    case cudaErrorMemoryAllocation:
        return "out of device memory";
    case cudaErrorInvalidConfiguration:
        return "invalid launch configuration (blocks must be at least 1, threads 1 to 1024)";
    case cudaErrorInvalidDevicePointer:
        return "not a live device allocation";
    case cudaErrorInvalidMemcpyDirection:
        return "invalid copy direction";
    case cudaErrorNoDevice:
        return "no simulated GPU";
    case cudaErrorInvalidDevice:
        return "no such simulated GPU";
    case cudaErrorIllegalAddress:
        return "kernel argument points outside the device memory of the current GPU (illegal "
               "address)";
    }
    return "unrecognized error code";
}

const char* cudaGetErrorName(cudaError_t error) {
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
    case cudaErrorIllegalAddress:
        return "cudaErrorIllegalAddress";
    }
    return "cudaErrorUnknown";
}

cudaError_t cudaGetDevice(int* device) {
    if (device == nullptr) return fail(cudaErrorInvalidValue);
    *device = current_device;
    return cudaSuccess;
}

// The new device applies to the calling thread. Allocation and launch check it again, as the count
// can drop later.
cudaError_t cudaSetDevice(int device) {
    if (device < 0 || device >= zuvovev::hostgpu::device_count())
        return fail(cudaErrorInvalidDevice);
    current_device = device;
    return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count) {
    if (count == nullptr) return fail(cudaErrorInvalidValue);
    *count = zuvovev::hostgpu::device_count();
    return cudaSuccess;
}
