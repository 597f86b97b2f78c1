// The CPU threads that run kernels: a fixed set of workers plus the launching thread. One job
// occupies the pool at a time; a launch that finds it busy (another host thread's job) runs on
// its caller, so launches from many host threads never wait on each other or deadlock.
#include "state.hpp"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace zuvovev::hostgpu {
namespace detail {
namespace {

thread_local bool running_kernel = false;
thread_local int kernel_device = -1;

// Sets the built-in shape and the kernel context of the calling CPU thread for as long as it
// runs a launch's units, and restores what it found (a launch from inside a kernel's host code
// path, or the launching thread itself, keeps its own state).
class kernel_context {
  public:
    explicit kernel_context(const launch_shape& shape)
        : grid_(gridDim), block_(blockDim), thread_(threadIdx), blockidx_(blockIdx),
          running_(running_kernel), device_(kernel_device) {
        gridDim = shape.grid;
        blockDim = shape.block;
        running_kernel = true;
        kernel_device = shape.device;
    }
    ~kernel_context() {
        gridDim = grid_;
        blockDim = block_;
        threadIdx = thread_;
        blockIdx = blockidx_;
        running_kernel = running_;
        kernel_device = device_;
    }
    kernel_context(const kernel_context&) = delete;
    kernel_context& operator=(const kernel_context&) = delete;

  private:
    dim3 grid_, block_;
    uint3 thread_, blockidx_;
    bool running_;
    int device_;
};

class pool {
  public:
    static pool& get() {
        static pool p;
        return p;
    }

    ~pool() { stop_workers(); }

    void set_threads(int n) {
        std::lock_guard<std::mutex> busy(busy_);
        const int want = n >= 1 ? n : default_threads();
        if (want == threads_) return;
        stop_workers();
        start_workers(want);
    }

    // Read without the pool lock: a launch asks while another host thread's job may be running.
    int threads() const { return published_threads_.load(std::memory_order_relaxed); }

    void run(const launch_shape& shape, unsigned long long units, const void* context,
             range_fn body, unsigned long long grain) {
        if (units == 0) return;
        if (grain == 0) grain = 1;
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock() || workers_.empty() || units <= grain) {
            const kernel_context k(shape);
            body(context, 0, units);
            return;
        }
        // Enough chunks for dynamic balance, but not so small that dispatch dominates.
        const unsigned long long want_chunks = 8ULL * static_cast<unsigned long long>(threads_);
        unsigned long long chunk =
            std::max<unsigned long long>(1, (units + want_chunks - 1) / want_chunks);
        chunk = (chunk + grain - 1) / grain * grain;
        const unsigned long long nchunks = (units + chunk - 1) / chunk;
        const unsigned helpers =
            static_cast<unsigned>(std::min<unsigned long long>(workers_.size(), nchunks - 1));
        if (helpers == 0) {
            const kernel_context k(shape);
            body(context, 0, units);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = job{shape, context, body, units, chunk};
            next_.store(0, std::memory_order_relaxed);
            helpers_ = helpers;
            pending_ = helpers;
            ++generation_;
        }
        wake_.notify_all();
        work(job_);
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

  private:
    struct job {
        launch_shape shape{};
        const void* context = nullptr;
        range_fn body = nullptr;
        unsigned long long units = 0, chunk = 1;
    };

    pool() { start_workers(default_threads()); }

    static int default_threads() {
        const int env = positive_env("ZUVOVEV_HOST_THREADS");
        if (env > 0) return env;
        const unsigned hw = std::thread::hardware_concurrency();
        return hw > 0 ? static_cast<int>(hw) : 1;
    }

    void work(const job& j) {
        const kernel_context k(j.shape);
        for (;;) {
            const unsigned long long first = next_.fetch_add(j.chunk, std::memory_order_relaxed);
            if (first >= j.units) return;
            j.body(j.context, first, std::min(first + j.chunk, j.units));
        }
    }

    // `seen` starts at the generation current when the worker is made: a worker started by
    // set_threads must not mistake the last, finished job for a new one.
    void worker(unsigned index, unsigned long long seen) {
        for (;;) {
            job j;
            {
                std::unique_lock<std::mutex> lock(m_);
                wake_.wait(lock,
                           [&] { return stop_ || (generation_ != seen && index < helpers_); });
                if (stop_) return;
                seen = generation_;
                j = job_;
            }
            work(j);
            std::lock_guard<std::mutex> lock(m_);
            if (--pending_ == 0) done_.notify_one();
        }
    }

    void start_workers(int n) {
        threads_ = n;
        published_threads_.store(n, std::memory_order_relaxed);
        stop_ = false;
        for (int i = 0; i + 1 < n; ++i)
            workers_.emplace_back(&pool::worker, this, i, generation_);
    }

    void stop_workers() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : workers_)
            t.join();
        workers_.clear();
    }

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

void run_parallel(const launch_shape& shape, unsigned long long units, const void* context,
                  range_fn body, unsigned long long grain) {
    pool::get().run(shape, units, context, body, grain);
}

void report_fault(cudaError_t e) {
    // Outside a kernel there is no context to poison; the caller's own error path applies.
    if (running_kernel && kernel_device >= 0) poison(kernel_device, e);
}

} // namespace detail

void set_thread_count(int n) { detail::pool::get().set_threads(n); }
int thread_count() { return detail::pool::get().threads(); }
bool in_kernel() { return detail::running_kernel; }

} // namespace zuvovev::hostgpu
