// The CPU threads that run kernels: a fixed set of workers plus the launching thread.
//
// A job's units are split into one contiguous share per CPU thread taking part; share t goes to
// CPU thread t on every launch of the same size, so the data a thread touched in the last call is
// still in its core's caches, and a thread that has drained its share takes pieces of the others'
// (a late or descheduled worker costs nothing but its own share). The launch returns when every
// piece is done, not when every worker has shown up.
//
// Idle workers spin for a moment (ZUVOVEV_HOST_SPIN_US, 1 ms by default; never when there are
// more threads than CPUs) and then sleep on a futex. A launch wakes one sleeper and the first to
// wake wakes the rest, so the launching thread pays one system call at most.
//
// One job occupies the pool at a time; a launch that finds it busy (another host thread's job, or
// a launch from inside a kernel) runs on its caller, so launches never wait on each other or
// deadlock. The pool never allocates from the heap and is never destroyed: kernels launched from
// static destructors still find it, and exit never waits for a worker.
#include "cpus.hpp"
#include "state.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

#include <pthread.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_THREAD__)
#define ZUVOVEV_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZUVOVEV_TSAN 1
#endif
#endif

namespace zuvovev::hostgpu {
namespace detail {
namespace {

thread_local bool running_kernel = false;
thread_local int kernel_device = -1;
thread_local unsigned job_thread = 0;
thread_local unsigned job_threads = 1;

// ---- waiting ------------------------------------------------------------------------------

using word = std::atomic<std::uint32_t>;
static_assert(sizeof(word) == sizeof(std::uint32_t) && word::is_always_lock_free,
              "a futex word must be a plain 32-bit integer");

// Sleeps while `w` holds `expected` (or until a spurious wake-up: callers re-check).
void sleep_on(word& w, std::uint32_t expected) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&w), FUTEX_WAIT_PRIVATE, expected, nullptr,
            nullptr, 0);
#else
    if (w.load() == expected) std::this_thread::sleep_for(std::chrono::microseconds(50));
#endif
}

void wake_on(word& w, int count) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&w), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
#else
    (void)w;
    (void)count;
#endif
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#else
    std::this_thread::yield();
#endif
}

// Spins until ready() holds or `budget` has passed; true when ready.
template <typename Ready>
bool spin_until(Ready ready, std::chrono::nanoseconds budget) {
    if (ready()) return true;
    if (budget.count() <= 0) return false;
    const auto until = std::chrono::steady_clock::now() + budget;
    for (unsigned i = 1;; ++i) {
        cpu_relax();
        if (ready()) return true;
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
    }
}

// ---- settings -----------------------------------------------------------------------------

int clamp_threads(long long n) {
    return static_cast<int>(std::min<long long>(std::max<long long>(n, 1), max_thread_count));
}

// ZUVOVEV_HOST_THREADS when it holds a positive number (clamped), else the usable CPUs.
int default_threads() {
    const long long env = env_number("ZUVOVEV_HOST_THREADS");
    return clamp_threads(env >= 1 ? env : usable_cpus());
}

std::chrono::nanoseconds spin_setting() {
    const long long us = env_number("ZUVOVEV_HOST_SPIN_US");
    return std::chrono::microseconds(us >= 0 ? std::min<long long>(us, 1000000) : 1000);
}

std::atomic<int> thread_starts_before_failure{-1};

// ---- the kernel context -------------------------------------------------------------------

// Sets the built-in shape and the kernel context of the calling CPU thread for as long as it
// runs a launch's units, and restores what it found (a launch from inside a kernel's host code
// path, or the launching thread itself, keeps its own state).
class kernel_context {
  public:
    kernel_context(const launch_shape& shape, unsigned index, unsigned count)
        : grid_(gridDim), block_(blockDim), thread_(threadIdx), blockidx_(blockIdx),
          running_(running_kernel), device_(kernel_device), index_(job_thread),
          count_(job_threads) {
        gridDim = shape.grid;
        blockDim = shape.block;
        running_kernel = true;
        kernel_device = shape.device;
        job_thread = index;
        job_threads = count;
    }
    ~kernel_context() {
        gridDim = grid_;
        blockDim = block_;
        threadIdx = thread_;
        blockIdx = blockidx_;
        running_kernel = running_;
        kernel_device = device_;
        job_thread = index_;
        job_threads = count_;
    }
    kernel_context(const kernel_context&) = delete;
    kernel_context& operator=(const kernel_context&) = delete;

  private:
    dim3 grid_, block_;
    uint3 thread_, blockidx_;
    bool running_;
    int device_;
    unsigned index_, count_;
};

// ---- the pool -----------------------------------------------------------------------------

// Apart from the adjacent line the hardware prefetches with it.
constexpr std::size_t line = 128;

// Generations are tagged in 32 bits beside a piece index; this tag marks a share being rewritten.
constexpr std::uint32_t closed = 0;

// One CPU thread's share of a job, granules [begin, end), claimed piece by piece from the front by
// its owner and, once they have drained their own, by the others. `next` holds the generation of
// the job in its high half and the next piece in its low half: a claim is a compare-and-swap that
// fails for a thread still acting on an older job, so such a thread can never run a piece of the
// new one with the old job's body, and the launching thread never waits for it to leave.
struct alignas(line) share {
    std::atomic<unsigned long long> next{0};
    std::atomic<unsigned long long> begin{0}, end{0};
    // Granules of this share done, by whoever ran them: one counter per share, so that finishing
    // threads do not queue on one cache line.
    std::atomic<unsigned long long> done{0};
};

// The job on offer. Its fields are atomics because a worker that is late may read them while the
// next job is written; what it read counts only if its claim then succeeds (a sequence lock whose
// check is the claim: the launching thread closes every share before it writes anything, and
// writes with releases what workers read with acquires).
struct job {
    std::atomic<unsigned> grid[3], block[3];
    std::atomic<int> device{0};
    std::atomic<const void*> context{nullptr};
    std::atomic<range_fn> body{nullptr};
    std::atomic<unsigned long long> units{0}, grain{1}, granules{0}, piece{1};
    std::atomic<unsigned> threads{0};
    std::atomic<std::uint32_t> rest_woken{closed};

    // A thread that completes a share while the launching thread sleeps (`caller_sleeps` holds the
    // job's generation then) bumps `finished` and wakes it. The sleeper's condition is the shares'
    // counts themselves: a thread of an earlier job may bump `finished` arbitrarily late, which
    // must wake nobody wrongly and hide no wake-up.
    alignas(line) word finished{0};
    word caller_sleeps{closed};

    share shares[max_thread_count];
};

// A job as one thread read it, for generation `tag`.
struct job_view {
    std::uint32_t tag = closed;
    launch_shape shape{};
    const void* context = nullptr;
    range_fn body = nullptr;
    unsigned long long units = 0, grain = 1, granules = 0, piece = 1;
    unsigned threads = 0;
};

class pool {
  public:
    static pool& get() {
        // Constructed in place and never destroyed (see the file's head).
        alignas(pool) static unsigned char storage[sizeof(pool)];
        static pool* const p = new (storage) pool;
        return *p;
    }

    int threads() {
        if (restart_.load(std::memory_order_relaxed) && !running_kernel) restart();
        return published_.load(std::memory_order_relaxed);
    }

    // Ignored inside a kernel: the pool is busy with that kernel's own job.
    void set_threads(int n) {
        if (running_kernel) return;
        std::lock_guard<std::mutex> busy(busy_);
        restart_.store(false, std::memory_order_relaxed);
        resize(n >= 1 ? clamp_threads(n) : default_threads());
    }

    void run(const launch_shape& shape, unsigned long long units, const void* context,
             range_fn body, const run_options& o) {
        job_view v;
        v.grain = o.grain > 0 ? o.grain : 1;
        v.granules = units / v.grain + (units % v.grain != 0);
        if (v.granules <= 1 || o.max_threads == 1 || running_kernel) {
            run_inline(shape, units, context, body);
            return;
        }
        if (restart_.load(std::memory_order_relaxed)) restart();
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        unsigned long long p = busy.owns_lock() ? static_cast<unsigned>(threads_) : 1;
        p = std::min(p, v.granules);
        if (o.max_threads > 1) p = std::min<unsigned long long>(p, o.max_threads);
        if (p <= 1) {
            run_inline(shape, units, context, body);
            return;
        }
        const unsigned long long per_share = v.granules / p + (v.granules % p != 0);
        const unsigned long long pieces = std::min<unsigned>(o.slices > 0 ? o.slices : 4, 1u << 20);
        v.shape = shape;
        v.context = context;
        v.body = body;
        v.units = units;
        v.piece = std::max<unsigned long long>(1, per_share / pieces + (per_share % pieces != 0));
        v.threads = static_cast<unsigned>(p);
        post(v);
        {
            const kernel_context k(shape, 0, v.threads);
            take_pieces(v, 0);
        }
        wait_done(v);
    }

  private:
    pool() {
        pthread_atfork(&pool::before_fork, &pool::after_fork_parent, &pool::after_fork_child);
        resize(default_threads());
    }

    static void run_inline(const launch_shape& shape, unsigned long long units, const void* context,
                           range_fn body) {
        if (units == 0) return;
        const kernel_context k(shape, 0, 1);
        run_guarded(body, context, 0, units);
    }

    // Writes the next job and rings the bell; fills in v.tag. The caller holds busy_.
    void post(job_view& v) {
        ++generation_;
        v.tag = static_cast<std::uint32_t>(generation_);
        if (v.tag == closed) v.tag = static_cast<std::uint32_t>(++generation_);
        // Every share a late thread could still claim from is closed first. The writes after it
        // are releases, so a thread that reads any of them (acquiring) also sees the share closed,
        // and its claim fails.
        const unsigned shares = std::max(used_shares_, v.threads);
        for (unsigned t = 0; t < shares; ++t)
            j_.shares[t].next.store(0, std::memory_order_relaxed);
        for (int d = 0; d < 3; ++d) {
            j_.grid[d].store((&v.shape.grid.x)[d], std::memory_order_release);
            j_.block[d].store((&v.shape.block.x)[d], std::memory_order_release);
        }
        j_.device.store(v.shape.device, std::memory_order_release);
        j_.context.store(v.context, std::memory_order_release);
        j_.body.store(v.body, std::memory_order_release);
        j_.units.store(v.units, std::memory_order_release);
        j_.grain.store(v.grain, std::memory_order_release);
        j_.granules.store(v.granules, std::memory_order_release);
        j_.piece.store(v.piece, std::memory_order_release);
        j_.threads.store(v.threads, std::memory_order_release);
        const unsigned long long open = static_cast<unsigned long long>(v.tag) << 32;
        for (unsigned t = 0; t < shares; ++t) {
            share& sh = j_.shares[t];
            const bool mine = t < v.threads;
            sh.begin.store(mine ? v.granules * t / v.threads : 0, std::memory_order_release);
            sh.end.store(mine ? v.granules * (t + 1) / v.threads : 0, std::memory_order_release);
            sh.done.store(0, std::memory_order_release);
            sh.next.store(open, std::memory_order_release);
        }
        used_shares_ = v.threads;
        current_.store(v.tag, std::memory_order_seq_cst);
        bell_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) wake_on(bell_, 1);
    }

    // Reads the job of generation `tag`; the read is checked by the claims made with it.
    job_view read_job(std::uint32_t tag) const {
        job_view v;
        v.tag = tag;
        v.shape = launch_shape{dim3(j_.grid[0].load(std::memory_order_acquire),
                                    j_.grid[1].load(std::memory_order_acquire),
                                    j_.grid[2].load(std::memory_order_acquire)),
                               dim3(j_.block[0].load(std::memory_order_acquire),
                                    j_.block[1].load(std::memory_order_acquire),
                                    j_.block[2].load(std::memory_order_acquire)),
                               j_.device.load(std::memory_order_acquire)};
        v.context = j_.context.load(std::memory_order_acquire);
        v.body = j_.body.load(std::memory_order_acquire);
        v.units = j_.units.load(std::memory_order_acquire);
        v.grain = j_.grain.load(std::memory_order_acquire);
        v.granules = j_.granules.load(std::memory_order_acquire);
        v.piece = j_.piece.load(std::memory_order_acquire);
        v.threads = j_.threads.load(std::memory_order_acquire);
        return v;
    }

    enum class claim { piece, drained, stale };

    // Claims the next piece of share `sh` for job v: granules [first, last).
    claim take(const job_view& v, share& sh, unsigned long long& first,
               unsigned long long& last) const {
        unsigned long long w = sh.next.load(std::memory_order_acquire);
        for (;;) {
            if (w >> 32 != v.tag) return claim::stale;
            // The job and these bounds were read with acquire loads: if the claim below succeeds,
            // no newer job had closed this share, so they are v's.
            const unsigned long long b = sh.begin.load(std::memory_order_acquire);
            const unsigned long long e = sh.end.load(std::memory_order_acquire);
            first = b + (w & 0xffffffffULL) * v.piece;
            if (first >= e) return claim::drained;
            if (sh.next.compare_exchange_weak(w, w + 1, std::memory_order_acquire,
                                              std::memory_order_acquire)) {
                last = std::min(first + v.piece, e);
                return claim::piece;
            }
        }
    }

    // Runs pieces of job v, the calling thread's own share first, then the others' in turn. What
    // it ran is counted as done once its own share is drained and after each piece of another's:
    // a thread descheduled while it looks for more work holds up no one.
    void take_pieces(const job_view& v, unsigned self) {
        const unsigned p = v.threads;
        for (unsigned k = 0; k < p; ++k) {
            share& sh = j_.shares[self + k < p ? self + k : self + k - p];
            unsigned long long first = 0, last = 0, ran = 0;
            claim c;
            while ((c = take(v, sh, first, last)) == claim::piece) {
                run_guarded(v.body, v.context, first * v.grain, std::min(last * v.grain, v.units));
                ran += last - first;
                if (k > 0) complete(v, sh, last - first);
            }
            if (k == 0) complete(v, sh, ran);
            if (c == claim::stale) return;
        }
    }

    static unsigned long long share_size(const job_view& v, unsigned t) {
        return v.granules * (t + 1) / v.threads - v.granules * t / v.threads;
    }

    // Counts what a thread ran of share `sh`; one that completes the share wakes the launching
    // thread if it sleeps.
    void complete(const job_view& v, share& sh, unsigned long long ran) {
        if (ran == 0) return;
        const unsigned t = static_cast<unsigned>(&sh - j_.shares);
        if (sh.done.fetch_add(ran, std::memory_order_seq_cst) + ran != share_size(v, t)) return;
        if (j_.caller_sleeps.load(std::memory_order_seq_cst) != v.tag) return;
        j_.finished.fetch_add(1, std::memory_order_seq_cst);
        wake_on(j_.finished, 1);
    }

    std::chrono::nanoseconds spin() const {
        return std::chrono::nanoseconds(spin_.load(std::memory_order_relaxed));
    }

    // Waits until every share of job v is done: spinning first, then asleep.
    void wait_done(const job_view& v) {
        unsigned t = 0;
        const auto all_done = [&] {
            for (; t < v.threads; ++t)
                if (j_.shares[t].done.load(std::memory_order_seq_cst) != share_size(v, t))
                    return false;
            return true;
        };
        if (spin_until(all_done, spin())) return;
        j_.caller_sleeps.store(v.tag, std::memory_order_seq_cst);
        for (;;) {
            const std::uint32_t f = j_.finished.load(std::memory_order_seq_cst);
            if (all_done()) return;
            sleep_on(j_.finished, f);
        }
    }

    // ---- workers ----

    struct start {
        pool* self;
        unsigned index;
        std::uint32_t seen;
    };

    static void* worker_main(void* arg) {
        const start st = *static_cast<start*>(arg);
        st.self->worker(st.index, st.seen);
        return nullptr;
    }

    // Worker `index` runs share index + 1 of every job that has that many threads. `seen` is the
    // generation current when it was made: it must not mistake the last, finished job for a new
    // one.
    void worker(unsigned index, std::uint32_t seen) {
        bool spin = true;
        for (;;) {
            std::uint32_t g = seen;
            const auto ready = [&] {
                g = current_.load(std::memory_order_acquire);
                return g != seen || index >= limit_.load(std::memory_order_acquire);
            };
            if (!spin_until(ready, spin ? this->spin() : std::chrono::nanoseconds(0))) {
                for (;;) {
                    sleepers_.fetch_add(1, std::memory_order_seq_cst);
                    const std::uint32_t b = bell_.load(std::memory_order_seq_cst);
                    if (ready()) {
                        sleepers_.fetch_sub(1, std::memory_order_relaxed);
                        break;
                    }
                    sleep_on(bell_, b);
                    sleepers_.fetch_sub(1, std::memory_order_relaxed);
                    if (ready()) break;
                }
            }
            if (index >= limit_.load(std::memory_order_acquire)) return;
            seen = g;
            const job_view v = read_job(g);
            const bool takes_part = index + 1 < v.threads;
            // The launch woke one sleeper; if more are needed, or one that has no share woke, the
            // first to get here wakes the others.
            if ((v.threads > 2 || !takes_part) && sleepers_.load(std::memory_order_relaxed) > 0 &&
                j_.rest_woken.exchange(g, std::memory_order_relaxed) != g)
                wake_on(bell_, INT_MAX);
            spin = takes_part;
            if (takes_part) {
                const kernel_context k(v.shape, index + 1, v.threads);
                take_pieces(v, index + 1);
            }
        }
    }

    // Starts or stops workers until `want` CPU threads run kernels, the caller included. A worker
    // the system refuses to start ends the growth there: the published count is what runs.
    // The caller holds busy_ (or is the constructor).
    void resize(int want) {
        const unsigned target = static_cast<unsigned>(want - 1);
        if (target < workers_) {
            limit_.store(target, std::memory_order_seq_cst);
            bell_.fetch_add(1, std::memory_order_seq_cst);
            wake_on(bell_, INT_MAX);
            for (unsigned i = target; i < workers_; ++i)
                pthread_join(tids_[i], nullptr);
            workers_ = target;
        } else if (target > workers_) {
            limit_.store(target, std::memory_order_seq_cst);
            for (; workers_ < target && !single_; ++workers_)
                if (!start_thread(workers_)) break;
            limit_.store(workers_, std::memory_order_seq_cst);
        }
        threads_ = static_cast<int>(workers_) + 1;
        published_.store(threads_, std::memory_order_relaxed);
        // Spinning only helps while every thread has a CPU to spin on.
        spin_.store(threads_ <= usable_cpus() ? spin_setting().count() : 0,
                    std::memory_order_relaxed);
    }

    bool start_thread(unsigned index) {
        int armed = thread_starts_before_failure.load(std::memory_order_relaxed);
        while (armed >= 0 && !thread_starts_before_failure.compare_exchange_weak(
                                 armed, armed - 1, std::memory_order_relaxed)) {
        }
        if (armed == 0) return false;
        // The record outlives the call: the worker reads it once it runs.
        starts_[index] = start{this, index, current_.load(std::memory_order_relaxed)};
        return pthread_create(&tids_[index], nullptr, &pool::worker_main, &starts_[index]) == 0;
    }

    // ---- fork ----

    // A child of fork() has only the forking thread: the workers are gone. Forking waits for a
    // running job so that the child's pool is whole, then the child starts its own workers on its
    // first launch. (A fork from inside a kernel does not wait: that would wait for itself.) The
    // memory registry is held across the fork too, so that no other host thread's half-done
    // allocation leaves its lock taken in the child.
    static void before_fork() {
        if (running_kernel) return;
        get().busy_.lock();
        registry::get().m.lock();
        fork_locked_ = true;
    }
    static void after_fork_parent() {
        if (!fork_locked_) return;
        fork_locked_ = false;
        registry::get().m.unlock();
        get().busy_.unlock();
    }
    static void after_fork_child() {
        pool& p = get();
        p.wanted_ = p.threads_;
        p.workers_ = 0;
        p.limit_.store(0, std::memory_order_relaxed);
        p.sleepers_.store(0, std::memory_order_relaxed);
        p.threads_ = 1;
        p.published_.store(1, std::memory_order_relaxed);
#if defined(ZUVOVEV_TSAN)
        // ThreadSanitizer cannot follow threads started after a multithreaded fork: under it a
        // child runs its kernels on the forking thread alone.
        p.single_ = true;
#else
        p.restart_.store(p.wanted_ > 1, std::memory_order_relaxed);
#endif
        if (!fork_locked_) return;
        fork_locked_ = false;
        registry::get().m.unlock();
        p.busy_.unlock();
    }

    void restart() {
        std::lock_guard<std::mutex> busy(busy_);
        if (!restart_.exchange(false, std::memory_order_relaxed)) return;
        resize(wanted_);
    }

    static thread_local bool fork_locked_;

    std::mutex busy_;
    // Written only under busy_.
    int threads_ = 1;
    int wanted_ = 1;
    bool single_ = false; // never start workers
    unsigned workers_ = 0;
    unsigned used_shares_ = 0;
    unsigned long long generation_ = 0;
    // How long idle threads spin before they sleep, in nanoseconds.
    std::atomic<long long> spin_{0};
    std::atomic<int> published_{1};
    std::atomic<bool> restart_{false};
    // Workers with an index at or past it stop.
    std::atomic<unsigned> limit_{0};
    alignas(line) std::atomic<std::uint32_t> current_{closed};
    word bell_{0};
    std::atomic<unsigned> sleepers_{0};
    pthread_t tids_[max_thread_count]{};
    start starts_[max_thread_count]{};
    job j_;
};

thread_local bool pool::fork_locked_ = false;

} // namespace

void run_parallel(const launch_shape& shape, unsigned long long units, const void* context,
                  range_fn body, const run_options& options) {
    if (units == 0) return;
    // A job of one grain (an empty 1 x 1 launch), or a launch from inside a kernel, never looks
    // at the pool.
    if (units <= options.grain || options.max_threads == 1 || running_kernel) {
        const kernel_context k(shape, 0, 1);
        run_guarded(body, context, 0, units);
        return;
    }
    pool::get().run(shape, units, context, body, options);
}

bool reserve_launch(const launch_shape& shape) noexcept {
    // As the kernel's own, like every CPU thread's block state: it outlives the launch.
    const kernel_context k(shape, 0, 1);
    return reserve_block_state();
}

unsigned cpu_thread_index() { return job_thread; }
unsigned cpu_threads() { return job_threads; }

int kernel_gpu() { return running_kernel ? kernel_device : -1; }

void report_fault(cudaError_t e) {
    // Outside a kernel there is no context to poison; the caller's own error path applies.
    if (running_kernel && kernel_device >= 0) poison(kernel_device, e);
}

} // namespace detail

void set_thread_count(int n) { detail::pool::get().set_threads(n); }
int thread_count() { return detail::pool::get().threads(); }
bool in_kernel() { return detail::running_kernel; }
void fail_thread_start_after(int n) {
    detail::thread_starts_before_failure.store(n >= 0 ? n : -1, std::memory_order_relaxed);
}

} // namespace zuvovev::hostgpu
