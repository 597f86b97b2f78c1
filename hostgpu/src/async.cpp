// Async mode: launches and *Async operations are kept, per stream, and run when something waits
// for their stream, as a GPU finishes them in its own time. A missing synchronisation then shows
// on the host as stale data, and a kernel's fault at the wait that would see it.
//
// The pending work of all GPUs is one list in submission order. A wait takes from it what the wait
// must see done and runs it in order: the stream's own items up to a point, closed under the
// legacy default stream's rules (its work waits for every earlier item of a blocking stream, and
// a blocking stream's work for every earlier legacy item) and under stream order. Waits run one at
// a time (the runner lock, recursive because a waited-for item may itself wait, as
// cudaStreamWaitEvent's does); submission only takes the list's lock, so host threads submit
// while another waits. Nothing waits inside a kernel: work submitted there runs at once.
#include "api.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace zuvovev::hostgpu::detail {
namespace {

bool async_default() {
    const char* s = std::getenv("ZUVOVEV_HOST_ASYNC");
    return s != nullptr && std::strcmp(s, "1") == 0;
}

std::atomic<bool> async_on{async_default()};

struct item {
    unsigned long long seq;
    int device;
    cudaStream_t stream; // null for the legacy default stream
    bool blocking;       // the legacy stream, or one created without cudaStreamNonBlocking
    std::function<void()> work;
};

struct work_queue {
    std::mutex m;
    std::vector<item> pending;    // ascending seq
    std::atomic<bool> any{false}; // pending is not empty: waits without kept work take no lock
    // Items taken by a wait and not yet run: a wait that finds nothing kept must still wait for
    // them (another thread's wait may have taken its stream's work).
    std::atomic<std::size_t> in_flight{0};
    unsigned long long next = 1;
    std::recursive_mutex runner;
};

work_queue& queue() {
    static work_queue q;
    return q;
}

cudaStream_t normal(cudaStream_t s) {
    return s == cudaStreamLegacy || s == cudaStreamPerThread ? nullptr : s;
}

// An item of `stream` submitted now, without its work and number.
item on_stream(cudaStream_t stream) {
    stream = normal(stream);
    const stream_facts f = facts_of(stream);
    return item{~0ULL, f.device, stream, !f.non_blocking, {}};
}

// True when item b must be done before item a (b earlier on a's GPU).
bool before(const item& a, const item& b) {
    if (a.device != b.device || b.seq >= a.seq) return false;
    if (a.stream == b.stream) return true;
    return (a.stream == nullptr && b.blocking) || (a.blocking && b.stream == nullptr);
}

// Removes and returns, in order, the items that `wanted` selects and everything they wait for.
template <typename Wanted>
std::vector<item> take(Wanted wanted) {
    auto& q = queue();
    std::lock_guard<std::mutex> lock(q.m);
    std::vector<char> need(q.pending.size(), 0);
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < q.pending.size(); ++i)
        if (wanted(q.pending[i])) {
            need[i] = 1;
            todo.push_back(i);
        }
    while (!todo.empty()) {
        const std::size_t i = todo.back();
        todo.pop_back();
        for (std::size_t j = 0; j < i; ++j)
            if (!need[j] && before(q.pending[i], q.pending[j])) {
                need[j] = 1;
                todo.push_back(j);
            }
    }
    std::vector<item> taken;
    std::vector<item> kept;
    for (std::size_t i = 0; i < q.pending.size(); ++i)
        (need[i] ? taken : kept).push_back(std::move(q.pending[i]));
    q.pending = std::move(kept);
    // In flight before `any` may read false, so that a wait seeing nothing kept sees them.
    q.in_flight.fetch_add(taken.size(), std::memory_order_release);
    q.any.store(!q.pending.empty(), std::memory_order_release);
    return taken;
}

// True when nothing is kept and nothing taken is still running: a wait has nothing to do.
bool idle(work_queue& q) {
    return !q.any.load(std::memory_order_acquire) &&
           q.in_flight.load(std::memory_order_acquire) == 0;
}

template <typename Wanted>
void run_taken(Wanted wanted) {
    auto& q = queue();
    if (idle(q) || kernel_gpu() >= 0) return;
    // Holding the runner also waits for another thread's wait to finish what it took.
    std::lock_guard<std::recursive_mutex> running(q.runner);
    std::vector<item> items = take(wanted);
    for (item& it : items) {
        it.work();
        q.in_flight.fetch_sub(1, std::memory_order_release);
    }
}

} // namespace

bool deferring() { return async_on.load(std::memory_order_relaxed) && kernel_gpu() < 0; }

unsigned long long defer_work(cudaStream_t stream, std::function<void()> work) {
    item it = on_stream(stream);
    it.work = std::move(work);
    auto& q = queue();
    std::lock_guard<std::mutex> lock(q.m);
    it.seq = q.next++;
    q.pending.push_back(std::move(it));
    q.any.store(true, std::memory_order_release);
    return q.pending.back().seq;
}

void wait_stream(cudaStream_t stream, unsigned long long upto) {
    const item of = on_stream(stream);
    run_taken([&](const item& it) {
        return it.device == of.device && it.stream == of.stream && it.seq <= upto;
    });
}

// What work submitted to `stream` now would wait for (kept nowhere itself).
void wait_as_new(cudaStream_t stream) {
    const item now = on_stream(stream);
    run_taken([&](const item& it) { return before(now, it); });
}

bool waits_for_kept(cudaStream_t stream) {
    auto& q = queue();
    if (idle(q)) return false;
    // Work another wait has taken may be this stream's: keep the record behind it.
    if (q.in_flight.load(std::memory_order_acquire) != 0) return true;
    const item now = on_stream(stream);
    std::lock_guard<std::mutex> lock(q.m);
    for (const item& it : q.pending)
        if (before(now, it)) return true;
    return false;
}

void wait_legacy_stream() {
    // As a legacy item submitted now: everything of a blocking stream (the legacy one included).
    const int device = current_device;
    run_taken([&](const item& it) { return it.device == device && it.blocking; });
}

void wait_blocking() {
    run_taken([](const item& it) { return it.blocking; });
}

void wait_device(int device) {
    run_taken([&](const item& it) { return it.device == device; });
}

void wait_all() {
    run_taken([](const item&) { return true; });
}

void drop_device_work(int device) {
    auto& q = queue();
    if (idle(q)) return;
    std::lock_guard<std::recursive_mutex> running(q.runner);
    std::vector<item> dropped = take([&](const item& it) { return it.device == device; });
    // A reset destroys the context's unfinished work.
    q.in_flight.fetch_sub(dropped.size(), std::memory_order_release);
}

void reset_async() {
    wait_all();
    async_on.store(async_default(), std::memory_order_relaxed);
}

} // namespace zuvovev::hostgpu::detail

namespace zuvovev::hostgpu {

void set_async(bool on) {
    // Work kept so far still runs: switching modes loses nothing.
    if (!on) detail::wait_all();
    detail::async_on.store(on, std::memory_order_relaxed);
}

bool async() { return detail::async_on.load(std::memory_order_relaxed); }

} // namespace zuvovev::hostgpu
