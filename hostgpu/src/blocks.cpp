// Block execution: the blocks a CPU thread runs, each block's threads on that one CPU thread, and
// the barriers and warp intrinsics that make those threads meet.
//
// A block starts as a plain loop over its threads on the CPU thread's own stack, as fast as a
// barrier-free kernel can run. When thread m first reaches a barrier or warp intrinsic, threads
// 0..m-1 have already exited and m+1.. have not started: m stays on the CPU thread's stack (the
// "main" thread of the block) and schedules the others, each on a fiber, from inside its
// barrier. Nothing runs twice, so a block's side effects happen once.
//
// Fibers are Boost.Context execution contexts on stacks with a guard page below them (an overflow
// faults instead of corrupting memory). A CPU thread keeps its fibers and reuses them across
// blocks and launches. Under AddressSanitizer every switch is announced, so that it follows the
// stacks. ThreadSanitizer sees a block's fibers as the one CPU thread they run on: a TSan fiber
// context per GPU thread costs about 0.8 MB of its state, more than 1024-thread blocks on every
// core can have, and since the fibers of a block switch only at barriers TSan could not tell
// their accesses apart anyway. Races between blocks, which run on different CPU threads, are
// reported as usual.
#include "faults.hpp"
#include "state.hpp"

#include <boost/context/detail/fcontext.hpp>
#include <boost/context/stack_context.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZUVOVEV_ASAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUVOVEV_ASAN 1
#endif
#endif
#if defined(ZUVOVEV_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

__thread void* zuvovev::hostgpu::detail::dynamic_shared = nullptr;

// The C library's assert failure, defined here under its symbol name so that an assert inside a
// kernel whose <cassert> came after the runtime header (and so is the C library's macro) also
// ends the kernel rather than the process. Outside a kernel it does what the C library does. The
// caller was compiled believing it cannot throw: where the kernel has a destructor to run on the
// way out, the C++ runtime terminates the process instead (after the GPU's message).
extern "C" [[noreturn]] void zuvovev_assert_fail(const char* assertion, const char* file,
                                                 unsigned line,
                                                 const char* function) __asm__("__assert_fail");

namespace zuvovev::hostgpu::detail {

namespace {

namespace bctx = boost::context::detail;

// What ends a GPU thread's kernel early: a trap, an assert, a stopped block. The fault is already
// reported when it is thrown.
struct kernel_abort {};

// A fiber's stack: what a GPU gives a thread at most by default in local memory (512 KiB), or
// the GPU's cudaLimitStackSize when raised above it, plus room for the host frames below the
// kernel (ASan's redzones need more). Reserved, not committed: untouched pages cost no memory.
#if defined(ZUVOVEV_ASAN)
constexpr std::size_t fiber_stack_floor = 1024 * 1024, fiber_host_frames = 128 * 1024;
#else
constexpr std::size_t fiber_stack_floor = 512 * 1024, fiber_host_frames = 64 * 1024;
#endif

std::size_t page_bytes() {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t fiber_stack_bytes(int device) {
    const std::size_t page = page_bytes();
    const std::size_t limit = stack_limit(device);
    const std::size_t want =
        (limit > fiber_stack_floor ? limit : fiber_stack_floor) + fiber_host_frames;
    return (want + page - 1) / page * page;
}

// A fiber stack of `bytes` above one guard page, mapped without reserving swap for it, so that
// a thousand fibers of a block cost address space, not memory, until they touch their pages.
boost::context::stack_context map_stack(std::size_t bytes) {
    const std::size_t page = page_bytes();
    void* p = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (mprotect(p, page, PROT_NONE) != 0) {
        munmap(p, bytes + page);
        throw std::bad_alloc();
    }
    boost::context::stack_context sc;
    sc.size = bytes;
    sc.sp = static_cast<char*>(p) + page + bytes;
    return sc;
}

void unmap_stack(const boost::context::stack_context& sc) {
    const std::size_t page = page_bytes();
    munmap(static_cast<char*>(sc.sp) - sc.size - page, sc.size + page);
}

struct fiber {
    boost::context::stack_context stack{};
    bctx::fcontext_t self = nullptr; // where it resumes
    bctx::fcontext_t back = nullptr; // the context that resumed it last
    const void* back_bottom = nullptr;
    std::size_t back_size = 0;
    block_state* block = nullptr;
    unsigned thread = 0;
    int hold = 0; // its interrupt_hold while suspended
    bool quit = false;
};

void fiber_main(bctx::transfer_t t);

// Runs fiber f until it switches back. Each context keeps its own interrupt_hold.
void resume(fiber* f) {
    const int hold = interrupt_hold;
    interrupt_hold = f->hold;
#if defined(ZUVOVEV_ASAN)
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, static_cast<char*>(f->stack.sp) - f->stack.size,
                                   f->stack.size);
#endif
    const bctx::transfer_t t = bctx::jump_fcontext(f->self, f);
    f->self = t.fctx;
#if defined(ZUVOVEV_ASAN)
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
    f->hold = interrupt_hold;
    interrupt_hold = hold;
}

// On fiber f: switches back to whoever resumed it; returns when resumed again.
void suspend(fiber* f) {
#if defined(ZUVOVEV_ASAN)
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, f->back_bottom, f->back_size);
#endif
    const bctx::transfer_t t = bctx::jump_fcontext(f->back, nullptr);
    f->back = t.fctx;
#if defined(ZUVOVEV_ASAN)
    __sanitizer_finish_switch_fiber(fake, &f->back_bottom, &f->back_size);
#endif
}

// The fibers of one CPU thread, idle between the GPU threads they run.
class fiber_pool {
  public:
    ~fiber_pool() {
        for (fiber* f : idle_)
            destroy(f);
    }
    // A fiber whose stack holds `bytes`; idle ones with smaller stacks (made before the stack
    // limit was raised) are let go.
    fiber* take(std::size_t bytes) {
        while (!idle_.empty() && idle_.back()->stack.size < bytes) {
            destroy(idle_.back());
            idle_.pop_back();
            --made_;
        }
        if (idle_.empty()) {
            // Room for every fiber made to come back, so that give, which runs on the fiber's
            // own stack where nothing may throw, never allocates.
            idle_.reserve(made_ + 1);
            fiber* f = make(bytes);
            ++made_;
            return f;
        }
        fiber* f = idle_.back();
        idle_.pop_back();
        return f;
    }
    void give(fiber* f) noexcept { idle_.push_back(f); }
    // A fiber abandoned where it faulted: its context cannot be resumed, only its stack freed.
    void discard(fiber* f) noexcept {
        unmap_stack(f->stack);
        delete f;
        --made_;
    }

  private:
    static fiber* make(std::size_t bytes) {
        auto f = std::make_unique<fiber>();
        f->stack = map_stack(bytes); // throws std::bad_alloc when the host has no memory left
        // Stack tops all sit at the same offset in their pages; started there, the fibers' live
        // frames would compete for the same cache sets at every switch. Each starts lower by a
        // different multiple of 64 bytes within a page instead.
        static thread_local unsigned made = 0;
        const std::size_t colour = (made++ * 17 % 64) * 64;
        f->self = bctx::make_fcontext(static_cast<char*>(f->stack.sp) - colour,
                                      f->stack.size - colour, &fiber_main);
        return f.release();
    }
    static void destroy(fiber* f) {
        f->quit = true;
        resume(f); // leaves fiber_main's loop
        unmap_stack(f->stack);
        delete f;
    }
    std::vector<fiber*> idle_;
    std::size_t made_ = 0;
};

thread_local fiber_pool fibers;

enum class run_state : unsigned char { fresh, running, at_barrier, at_warp, done };

struct gpu_thread {
    fiber* f = nullptr;
    uint3 idx{};
    run_state state = run_state::fresh;
    bool released = false;
    warp_op op = warp_op::sync;
    unsigned mask = 0;
    int arg = 0, width = 32;
    unsigned long long gen = 0;
    unsigned long long value = 0, result = 0;
};

struct warp_state {
    unsigned waiting = 0, exited = 0, exists = 0;
};

} // namespace

struct block_state {
    thread_fn fn = nullptr;
    const void* context = nullptr;
    const void* kernel = nullptr; // for messages
    const char* name = nullptr;   // the kernel's, where it has no address
    int device = -1;
    dim3 shape;
    unsigned n = 0;
    bool fibers = false;
    bool aborting = false;
    bool stopped = false;        // a fault ended this launch: no further block runs here
    unsigned main = 0;           // the thread on the CPU thread's own stack
    unsigned running = 0;        // the thread running now
    unsigned live = 0;           // threads that have not exited
    std::size_t stack_bytes = 0; // of each fiber, fixed when the block goes on fibers
    std::vector<gpu_thread> threads;
    std::vector<warp_state> warps;
    unsigned long long gen = 0; // barrier generation
    unsigned arrived = 0;
    int count = 0, result = 0;
    // The range's own, restored when it ends (also by a fault's landing).
    block_state* outer = nullptr;
    void* outer_shared = nullptr;
    unsigned long long* shared = nullptr;
    std::size_t shared_bytes = 0;
};

namespace {

thread_local block_state* current = nullptr;
// One block state kept per CPU thread for the next launch (a nested launch makes its own).
thread_local std::unique_ptr<block_state> spare;

bool ready(const block_state& b, const gpu_thread& g) {
    switch (g.state) {
    case run_state::fresh:
        return true;
    case run_state::at_barrier:
        return g.gen != b.gen;
    case run_state::at_warp:
        return g.released;
    default:
        return false;
    }
}

void switch_to(block_state& b, unsigned t) {
    gpu_thread& g = b.threads[t];
    if (g.f == nullptr) {
        g.f = fibers.take(b.stack_bytes);
        g.f->block = &b;
        g.f->thread = t;
    }
    b.running = t;
    threadIdx = g.idx;
    note_progress();
    resume(g.f);
    b.running = b.main;
    threadIdx = b.threads[b.main].idx;
}

void fail_block(block_state& b, const char* why);

// Computes a warp intrinsic for the lanes `need` of warp w, which have all reached it.
void complete(block_state& b, unsigned w, unsigned need) {
    gpu_thread* lane = &b.threads[32 * w];
    const int first = __builtin_ctz(need);
    const warp_op op = lane[first].op;
    unsigned long long all = 0;
    int undefined_read = -1;
    unsigned undefined_source = 0;
    switch (op) {
    case warp_op::ballot:
        for (unsigned m = need; m != 0; m &= m - 1)
            all |= (lane[__builtin_ctz(m)].value != 0 ? 1ULL : 0ULL) << __builtin_ctz(m);
        break;
    case warp_op::add_u:
    case warp_op::add_i:
    case warp_op::xor_u:
    case warp_op::or_u:
        for (unsigned m = need; m != 0; m &= m - 1) {
            const unsigned v = static_cast<unsigned>(lane[__builtin_ctz(m)].value);
            all = op == warp_op::xor_u  ? (all ^ v)
                  : op == warp_op::or_u ? (all | v)
                                        : static_cast<unsigned>(all + v);
        }
        break;
    case warp_op::and_u:
    case warp_op::min_u:
    case warp_op::max_u:
    case warp_op::min_i:
    case warp_op::max_i: {
        unsigned u = static_cast<unsigned>(lane[first].value);
        for (unsigned m = need; m != 0; m &= m - 1) {
            const unsigned v = static_cast<unsigned>(lane[__builtin_ctz(m)].value);
            const int si = static_cast<int>(u), sv = static_cast<int>(v);
            switch (op) {
            case warp_op::and_u:
                u &= v;
                break;
            case warp_op::min_u:
                u = v < u ? v : u;
                break;
            case warp_op::max_u:
                u = v > u ? v : u;
                break;
            case warp_op::min_i:
                u = static_cast<unsigned>(sv < si ? sv : si);
                break;
            default:
                u = static_cast<unsigned>(sv > si ? sv : si);
                break;
            }
        }
        all = u;
        break;
    }
    default:
        break;
    }
    for (unsigned m = need; m != 0; m &= m - 1) {
        const unsigned l = static_cast<unsigned>(__builtin_ctz(m));
        gpu_thread& g = lane[l];
        unsigned src = l;
        const unsigned width = static_cast<unsigned>(g.width);
        const unsigned base = l & ~(width - 1);
        switch (op) {
        case warp_op::shfl:
            src = base + (static_cast<unsigned>(g.arg) & (width - 1));
            break;
        case warp_op::shfl_up:
            src = l - base >= static_cast<unsigned>(g.arg) ? l - static_cast<unsigned>(g.arg) : l;
            break;
        case warp_op::shfl_down:
            src = l - base + static_cast<unsigned>(g.arg) < width ? l + static_cast<unsigned>(g.arg)
                                                                  : l;
            break;
        case warp_op::shfl_xor:
            src = l ^ static_cast<unsigned>(g.arg);
            if (src >= base + width) src = l;
            break;
        default:
            break;
        }
        switch (op) {
        case warp_op::shfl:
        case warp_op::shfl_up:
        case warp_op::shfl_down:
        case warp_op::shfl_xor:
            // A source lane outside the group is undefined on a GPU; here it is the lane's own,
            // and in checking mode the launch fails (the reading lane and its source noted).
            if (src < 32 && (need >> src & 1u)) {
                g.result = lane[src].value;
            } else {
                g.result = g.value;
                if (src != l && undefined_read < 0) {
                    undefined_read = static_cast<int>(l);
                    undefined_source = src;
                }
            }
            break;
        case warp_op::match_any: {
            unsigned same = 0;
            for (unsigned k = need; k != 0; k &= k - 1)
                if (lane[__builtin_ctz(k)].value == g.value) same |= 1u << __builtin_ctz(k);
            g.result = same;
            break;
        }
        case warp_op::match_all: {
            bool same = true;
            for (unsigned k = need; k != 0; k &= k - 1)
                same = same && lane[__builtin_ctz(k)].value == g.value;
            g.result = same ? g.mask : 0;
            break;
        }
        case warp_op::sync:
            g.result = 0;
            break;
        case warp_op::active:
            g.result = need;
            break;
        case warp_op::vote_all: {
            bool every = true;
            for (unsigned k = need; k != 0; k &= k - 1)
                every = every && lane[__builtin_ctz(k)].value != 0;
            g.result = every ? 1 : 0;
            break;
        }
        default:
            g.result = all;
            break;
        }
        g.released = true;
    }
    if (undefined_read >= 0 && checking_on.load(std::memory_order_relaxed)) {
        char why[200];
        std::snprintf(why, sizeof why,
                      "checking mode: lane %d of warp %u shuffles from lane %u, which is outside "
                      "the mask, past the block's end or exited (undefined on a GPU)",
                      undefined_read, w, undefined_source);
        fail_block(b, why);
    }
}

// __activemask: the lanes that reach it together. It completes once no other live lane of the
// warp can still arrive, every one waiting at a barrier or another intrinsic, and gives the lanes
// waiting on it.
bool try_complete_active(block_state& b, unsigned w) {
    warp_state& ws = b.warps[w];
    const gpu_thread* lane = &b.threads[32 * w];
    unsigned present = 0;
    for (unsigned m = ws.waiting; m != 0; m &= m - 1) {
        const unsigned l = static_cast<unsigned>(__builtin_ctz(m));
        if (lane[l].op == warp_op::active) present |= 1u << l;
    }
    if (present == 0) return false;
    for (unsigned m = ws.exists & ~ws.exited & ~present; m != 0; m &= m - 1) {
        // A lane released from its wait, or not started, may still arrive.
        const gpu_thread& g = lane[__builtin_ctz(m)];
        const bool parked = (g.state == run_state::at_barrier && g.gen == b.gen) ||
                            (g.state == run_state::at_warp && !g.released);
        if (!parked) return false;
    }
    complete(b, w, present);
    ws.waiting &= ~present;
    return true;
}

// Completes the group of lanes of warp w that wait with `mask`, when all of them are there.
bool try_complete(block_state& b, unsigned w, unsigned mask) {
    warp_state& ws = b.warps[w];
    const unsigned need = mask & ws.exists & ~ws.exited;
    if (need == 0 || (ws.waiting & need) != need) return false;
    const gpu_thread* lane = &b.threads[32 * w];
    const warp_op op = lane[__builtin_ctz(need)].op;
    for (unsigned m = need; m != 0; m &= m - 1) {
        const gpu_thread& g = lane[__builtin_ctz(m)];
        // Lanes of a group must make the same call with the same mask; anything else never
        // completes and is reported as a stuck block.
        if (g.mask != mask || g.op != op) return false;
    }
    complete(b, w, need);
    ws.waiting &= ~need;
    return true;
}

// Lanes of warp w that wait may be complete now that another lane exited or parked elsewhere.
void recheck_warp(block_state& b, unsigned w) {
    warp_state& ws = b.warps[w];
    for (unsigned m = ws.waiting; m != 0; m &= m - 1) {
        const unsigned l = static_cast<unsigned>(__builtin_ctz(m));
        if ((ws.waiting >> l & 1u) == 0) continue;
        const gpu_thread& g = b.threads[32 * w + l];
        if (g.op == warp_op::active)
            try_complete_active(b, w);
        else
            try_complete(b, w, g.mask);
    }
}

// Releases the block's barrier: every thread that has not exited is there.
void release_barrier(block_state& b) {
    b.result = b.count;
    b.count = 0;
    b.arrived = 0;
    ++b.gen;
}

// Thread t no longer runs: neither barriers nor its warp's intrinsics wait for it.
void mark_exited(block_state& b, unsigned t) {
    b.threads[t].state = run_state::done;
    --b.live;
    warp_state& ws = b.warps[t / 32];
    const unsigned bit = 1u << (t % 32);
    ws.exited |= bit;
    ws.waiting &= ~bit;
}

void exited(block_state& b, unsigned t) {
    mark_exited(b, t);
    recheck_warp(b, t / 32);
    // Exited threads no longer take part in barriers (as on Volta and later GPUs): the last live
    // thread to leave may complete one the others wait at.
    if (b.arrived != 0 && b.arrived == b.live) release_barrier(b);
}

// Stops the block: its threads are unwound, not run on, and no later block of the launch starts.
void stop_block(block_state& b) {
    b.aborting = true;
    b.stopped = true;
}

// Fails the launch from the running block with a one-line reason and stops the block.
void fail_block(block_state& b, const char* why) {
    std::fprintf(stderr,
                 "zuvovev host stand-in: block (%u,%u,%u) stopped: %s; the launch fails "
                 "(cudaErrorLaunchFailure)\n",
                 blockIdx.x, blockIdx.y, blockIdx.z, why);
    report_fault(cudaErrorLaunchFailure);
    stop_block(b);
}

void note_abort(block_state& b) {
    try {
        throw;
    } catch (const kernel_abort&) {
        stop_block(b); // reported where it was thrown
    } catch (...) {
        fail_block(b, "a C++ exception left the kernel");
    }
}

// Runs on a fiber: the GPU thread assigned to it, to its end.
void run_thread(fiber* f) {
    block_state& b = *f->block;
    const unsigned t = f->thread;
    b.threads[t].state = run_state::running;
    try {
        b.fn(b.context);
    } catch (...) {
        note_abort(b);
    }
    b.threads[t].f = nullptr;
    exited(b, t);
    fibers.give(f);
}

void fiber_main(bctx::transfer_t t) {
    auto* f = static_cast<fiber*>(t.data);
    f->back = t.fctx;
#if defined(ZUVOVEV_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &f->back_bottom, &f->back_size);
#endif
    while (!f->quit) {
        run_thread(f);
        suspend(f);
    }
#if defined(ZUVOVEV_ASAN)
    __sanitizer_start_switch_fiber(nullptr, f->back_bottom, f->back_size);
#endif
    bctx::jump_fcontext(f->back, nullptr);
}

// Ends every fiber of the block that is suspended in a barrier (it unwinds from there, so its
// destructors run) and drops the threads that never started.
void unwind(block_state& b) {
    b.aborting = true;
    for (unsigned t = b.main + 1; t < b.n; ++t) {
        gpu_thread& g = b.threads[t];
        if (g.f != nullptr)
            switch_to(b, t);
        else if (g.state != run_state::done)
            exited(b, t);
    }
}

void stuck(block_state& b) {
    fail_block(b, "a barrier or warp intrinsic waits for threads that have exited or wait "
                  "elsewhere (divergent barrier)");
}

// On the CPU thread's own stack: runs the block's fibers until `me` (the main thread, waiting)
// may go on, or, with me null, until every thread has exited.
void schedule(block_state& b, gpu_thread* me) {
    for (;;) {
        if (b.aborting) {
            unwind(b);
            if (me != nullptr) throw kernel_abort{};
            return;
        }
        if (me != nullptr ? ready(b, *me) : b.live == 0) return;
        bool progress = false;
        for (unsigned t = b.main + 1; t < b.n && !b.aborting; ++t) {
            if (!ready(b, b.threads[t])) continue;
            switch_to(b, t);
            progress = true;
        }
        if (!progress && !b.aborting && !(me != nullptr ? ready(b, *me) : b.live == 0)) stuck(b);
    }
}

// The calling thread waits in a barrier or warp intrinsic until ready.
void wait(block_state& b, gpu_thread& me) {
    if (b.running == b.main)
        schedule(b, &me);
    else
        suspend(me.f);
    if (b.aborting) throw kernel_abort{};
}

// The block's first barrier or warp intrinsic, reached by the thread running on the CPU thread's
// stack: it becomes the block's main thread, the threads after it will run on fibers.
void go_fibers(block_state& b) {
    const dim3 s = b.shape;
    const unsigned m = threadIdx.x + s.x * (threadIdx.y + s.y * threadIdx.z);
    // The tables first: if the host cannot give them, the block is still a plain loop that the
    // launch aborts, with no fiber state half made.
    b.threads.assign(b.n, gpu_thread{});
    b.warps.assign((b.n + 31) / 32, warp_state{});
    b.fibers = true;
    b.aborting = false;
    b.stack_bytes = fiber_stack_bytes(b.device);
    b.main = b.running = m;
    b.live = b.n - m;
    b.gen = 0;
    b.arrived = 0;
    b.count = 0;
    uint3 i{0, 0, 0};
    for (unsigned t = 0; t < b.n; ++t) {
        gpu_thread& g = b.threads[t];
        g.idx = i;
        g.state = t < m ? run_state::done : t == m ? run_state::running : run_state::fresh;
        if (++i.x == s.x) {
            i.x = 0;
            if (++i.y == s.y) {
                i.y = 0;
                ++i.z;
            }
        }
    }
    for (unsigned w = 0; w < b.warps.size(); ++w) {
        const unsigned lanes = b.n - 32 * w < 32 ? b.n - 32 * w : 32;
        b.warps[w].exists = lanes == 32 ? ~0u : (1u << lanes) - 1;
        const unsigned done = m > 32 * w ? (m - 32 * w < 32 ? m - 32 * w : 32) : 0;
        b.warps[w].exited = done == 32 ? ~0u : (1u << done) - 1;
    }
}

block_state& in_block(const char* what) {
    if (current == nullptr) {
        std::fprintf(stderr, "zuvovev host stand-in: %s called outside a kernel's block\n", what);
        std::abort();
    }
    if (!current->fibers) go_fibers(*current);
    return *current;
}

// Restores what a block range found and keeps its state for the next one.
void release_state(block_state* s) noexcept {
    current = s->outer;
    dynamic_shared = s->outer_shared;
    if (s->shared != nullptr) ::operator delete (s->shared, std::align_val_t{128});
    s->shared = nullptr;
    if (spare == nullptr)
        spare.reset(s);
    else
        delete s;
}

} // namespace

// The calling thread's block state made before its launch starts, so that a host short of memory
// refuses the launch (nothing has run, the context stays sound) instead of failing it midway.
bool reserve_block_state() noexcept {
    if (spare != nullptr) return true;
    const interrupts_held held;
    try {
        spare.reset(new block_state);
    } catch (...) {
        return false;
    }
    return true;
}

namespace {

// What the block's other threads were doing when the running one stopped making progress: the
// likely wait of a spin loop the host cannot interleave.
void describe_wait(const block_state& b, char* out, std::size_t size) {
    unsigned barrier = 0, warp = 0, fresh = 0, running_lanes = 0;
    if (b.fibers) {
        for (unsigned t = 0; t < b.n; ++t) {
            if (t == b.running) continue;
            switch (b.threads[t].state) {
            case run_state::at_barrier:
                ++barrier;
                break;
            case run_state::at_warp:
                ++warp;
                break;
            case run_state::fresh:
                ++fresh;
                break;
            case run_state::running:
                ++running_lanes;
                break;
            default:
                break;
            }
        }
    } else {
        const uint3 i = threadIdx;
        fresh = b.n - 1 - (i.x + b.shape.x * (i.y + b.shape.y * i.z));
    }
    const unsigned long long blocks = 1ULL * gridDim.x * gridDim.y * gridDim.z;
    if (barrier + warp + fresh + running_lanes == 0) {
        std::snprintf(out, size,
                      "; every other thread of its block has exited: does it wait for another "
                      "block? The host runs the launch's blocks (%llu) in an order of its own, "
                      "at most %d at once",
                      blocks, hostgpu::thread_count());
        return;
    }
    std::snprintf(out, size,
                  "; of its block %u threads wait at __syncthreads, %u at warp intrinsics and %u "
                  "have not started: does it spin on a value another thread or block would set? "
                  "The host runs a block's threads one at a time between barriers and warp "
                  "intrinsics (__syncwarp or __syncthreads in the loop lets them run), and the "
                  "launch's blocks (%llu) at most %d at once",
                  barrier, warp + running_lanes, fresh, blocks, hostgpu::thread_count());
}

// A fault's landing: the frames of the block's run are gone. The thread that was running is
// abandoned with its fiber, the others end where they wait (their destructors run), no further
// block of the range starts and the range's state is restored.
void abandon(void* arg, fault_note& note) {
    const interrupts_held held;
    block_state& b = *static_cast<block_state*>(arg);
    if (!note.told) {
        char name[256], where[400] = {};
        if (b.name != nullptr)
            std::snprintf(name, sizeof name, "%s", b.name);
        else
            kernel_name(b.kernel, name, sizeof name);
        const char* what = note.what;
        char overflow[160];
        if (b.fibers && b.running != b.main && b.threads[b.running].f != nullptr &&
            note.address != nullptr) {
            const boost::context::stack_context& sc = b.threads[b.running].f->stack;
            const char* low = static_cast<const char*>(sc.sp) - sc.size;
            const char* a = static_cast<const char*>(note.address);
            if (a < low && a >= low - 64 * 1024) {
                std::snprintf(overflow, sizeof overflow,
                              "stack overflow: the thread used more than its %zu KiB of stack "
                              "(cudaLimitStackSize raises it)",
                              (b.stack_bytes - fiber_host_frames) / 1024);
                what = overflow;
            }
        }
        if (note.timeout) describe_wait(b, where, sizeof where);
        std::fprintf(stderr,
                     "zuvovev host stand-in: kernel %s, block (%u,%u,%u), thread (%u,%u,%u): "
                     "%s%s; the kernel stops (%s)\n",
                     name, blockIdx.x, blockIdx.y, blockIdx.z, threadIdx.x, threadIdx.y,
                     threadIdx.z, what, where, cudaGetErrorName(note.error));
        note.told = true;
    }
    stop_block(b);
    if (b.fibers) {
        if (b.running != b.main) {
            gpu_thread& g = b.threads[b.running];
            if (g.f != nullptr) fibers.discard(g.f);
            g.f = nullptr;
        }
        // The main thread's frames went with the landing too; neither runs again (and, the
        // block stopping, nothing completes for their leaving).
        for (const unsigned t : {b.running, b.main})
            if (b.threads[t].state != run_state::done) mark_exited(b, t);
        b.running = b.main;
        unwind(b);
        b.fibers = false;
    }
    release_state(&b);
}

} // namespace

block_range::block_range(thread_fn fn, const void* context, std::size_t shared_bytes, int device,
                         const void* kernel, const char* name) {
    const interrupts_held held;
    state_ = spare != nullptr ? spare.release() : new block_state;
    fibers_ = &state_->fibers;
    block_state& b = *state_;
    b.fn = fn;
    b.context = context;
    b.kernel = kernel;
    b.name = name;
    b.device = device;
    b.shape = blockDim;
    b.n = blockDim.x * blockDim.y * blockDim.z;
    b.fibers = false;
    b.aborting = false;
    b.stopped = false;
    b.outer = current;
    b.outer_shared = dynamic_shared;
    b.shared = nullptr;
    b.shared_bytes = shared_bytes;
    if (shared_bytes > 0) {
        // 8-byte words, 128-byte aligned as a GPU's shared memory base is at least.
        const std::size_t words = (shared_bytes + 7) / 8;
        try {
            b.shared =
                static_cast<unsigned long long*>(::operator new (words * 8, std::align_val_t{128}));
        } catch (...) {
            release_state(state_);
            throw;
        }
    }
    dynamic_shared = b.shared;
    current = state_;
    push_cleanup(&abandon, state_);
}

block_range::~block_range() {
    const interrupts_held held;
    pop_cleanup();
    release_state(state_);
}

bool block_range::begin_block(unsigned long long b) {
    const interrupts_held held;
    note_progress();
    block_state& s = *state_;
    if (s.stopped || sticky_fault(s.device) != cudaSuccess) return false;
    const unsigned long long gx = gridDim.x, gy = gridDim.y;
    blockIdx = uint3{static_cast<unsigned>(b % gx), static_cast<unsigned>(b / gx % gy),
                     static_cast<unsigned>(b / (gx * gy))};
    // Checking mode: each block's dynamic shared memory starts as fresh device memory does.
    if (s.shared != nullptr && checking_on.load(std::memory_order_relaxed))
        fill_uninitialised(s.shared, s.shared_bytes);
    return true;
}

void block_range::finish(unsigned) {
    const interrupts_held held;
    block_state& b = *state_;
    exited(b, b.main);
    schedule(b, nullptr);
    b.fibers = false;
}

void block_range::abort(unsigned) {
    const interrupts_held held;
    block_state& b = *state_;
    note_abort(b);
    if (b.fibers) {
        exited(b, b.main);
        unwind(b);
        b.fibers = false;
    }
}

int block_sync(int predicate) {
    const interrupts_held held;
    block_state& b = in_block("__syncthreads");
    gpu_thread& me = b.threads[b.running];
    b.count += predicate != 0;
    // Every thread that has not exited: threads that left the kernel no longer take part.
    if (++b.arrived == b.live) {
        release_barrier(b);
        return b.result;
    }
    me.state = run_state::at_barrier;
    me.gen = b.gen;
    // Lanes of this warp in __activemask no longer wait for this one.
    recheck_warp(b, b.running / 32);
    wait(b, me);
    me.state = run_state::running;
    return b.result;
}

unsigned long long warp_collective(warp_op op, unsigned mask, unsigned long long value, int arg,
                                   int width) {
    const interrupts_held held;
    block_state& b = in_block("a warp intrinsic");
    const unsigned t = b.running, w = t / 32, lane = t % 32;
    if ((mask >> lane & 1u) == 0 || width < 1 || width > 32 || (width & (width - 1)) != 0) {
        std::fprintf(stderr,
                     "zuvovev host stand-in: block (%u,%u,%u) thread (%u,%u,%u): a warp intrinsic "
                     "with mask 0x%08x and width %d (the mask must name the calling lane, the "
                     "width be a power of two up to 32); the launch fails "
                     "(cudaErrorIllegalInstruction)\n",
                     blockIdx.x, blockIdx.y, blockIdx.z, threadIdx.x, threadIdx.y, threadIdx.z,
                     mask, width);
        stop_kernel(cudaErrorIllegalInstruction);
    }
    gpu_thread& me = b.threads[t];
    me.op = op;
    me.mask = mask;
    me.value = value;
    me.arg = arg;
    me.width = width;
    me.released = false;
    me.state = run_state::at_warp;
    b.warps[w].waiting |= 1u << lane;
    const bool done = op == warp_op::active ? try_complete_active(b, w) : try_complete(b, w, mask);
    if (b.aborting) throw kernel_abort{}; // the intrinsic itself failed the block
    if (!done) {
        // Parked at another intrinsic: lanes in __activemask may complete without this one.
        if (op != warp_op::active) try_complete_active(b, w);
        if (!me.released) wait(b, me);
    }
    me.state = run_state::running;
    return me.result;
}

void refuse_device_launch() {
    std::fprintf(stderr,
                 "zuvovev host stand-in: block (%u,%u,%u) thread (%u,%u,%u): a launch from device "
                 "code (dynamic parallelism) is not supported by the host backend; the kernel "
                 "stops (cudaErrorNotSupported)\n",
                 blockIdx.x, blockIdx.y, blockIdx.z, threadIdx.x, threadIdx.y, threadIdx.z);
    stop_kernel(cudaErrorNotSupported);
}

void stop_kernel(cudaError_t e) {
    if (!hostgpu::in_kernel()) {
        std::fprintf(stderr, "zuvovev host stand-in: a kernel fault (%s) outside a kernel\n",
                     cudaGetErrorName(e));
        std::abort();
    }
    report_fault(e);
    throw kernel_abort{};
}

void assert_fail(const char* expr, const char* file, unsigned line, const char* func) {
    if (!hostgpu::in_kernel() || current == nullptr) {
        std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n",
                     program_invocation_short_name, file, line, func, expr);
        std::abort();
    }
    std::fprintf(stderr,
                 "%s:%u: %s: block: [%u,%u,%u], thread: [%u,%u,%u] Assertion `%s` failed.\n", file,
                 line, func, blockIdx.x, blockIdx.y, blockIdx.z, threadIdx.x, threadIdx.y,
                 threadIdx.z, expr);
    stop_kernel(cudaErrorAssert);
}

cudaError_t fail_launch(cudaError_t e) {
    if (const cudaError_t s = context_error(); s != cudaSuccess) return s;
    return fail(e);
}

} // namespace zuvovev::hostgpu::detail

namespace zuvovev::hostgpu {
namespace {
std::atomic<bool> lockstep_on{true};
}
void set_lockstep(bool on) { lockstep_on.store(on, std::memory_order_relaxed); }
bool lockstep() { return lockstep_on.load(std::memory_order_relaxed); }
} // namespace zuvovev::hostgpu

void zuvovev_assert_fail(const char* assertion, const char* file, unsigned line,
                         const char* function) {
    zuvovev::hostgpu::detail::assert_fail(assertion, file, line, function);
}
