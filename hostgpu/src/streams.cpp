// Streams and events. Work runs when it is submitted, so a stream only has to be a valid handle
// and an event only has to remember when it was recorded; in async mode (async.cpp) a record is
// kept with the stream's other work, and what waits for a stream or an event runs that work first.
#include "api.hpp"

#include <chrono>
#include <set>

using namespace zuvovev::hostgpu::detail;

// What cudaStreamSetAttribute keeps for a stream, under live_handles' lock.
struct stream_attributes {
    cudaAccessPolicyWindow window{};
    cudaSynchronizationPolicy sync = cudaSyncPolicyAuto;
};

struct CUstream_st {
    int device;
    unsigned flags;
    int priority;
    stream_attributes attributes{};
};

struct CUevent_st {
    int device;
    unsigned flags;
    // Steady-clock nanoseconds of the last record, -1 before the first. Atomic: one host thread
    // may record while another reads the time.
    std::atomic<long long> recorded{-1};
    // Async mode: the stream and submission number of the last record, which waits for the event
    // run up to (0: nothing kept). Set and read under the handles' lock.
    cudaStream_t record_stream = nullptr;
    unsigned long long record_seq = 0;
};

namespace {

// The live handles, so that a destroyed or foreign handle is refused rather than dereferenced.
struct handles {
    // Guards both sets. Code that looks a handle up and then uses its object under one hold of
    // this lock cannot have it destroyed in between.
    std::mutex m;
    std::set<CUstream_st*> streams;
    std::set<CUevent_st*> events;
};

handles& live_handles() {
    static handles h;
    return h;
}

// These three values do not point to a CUstream_st, so they must be sorted out before any set
// lookup or dereference.
bool default_stream(cudaStream_t s) {
    return s == nullptr || s == cudaStreamLegacy || s == cudaStreamPerThread;
}

// The lock is released on return, so the answer holds only for that moment. cudaEventRecord and
// cudaEventElapsedTime, which go on to use the object, do their own lookup under the lock instead.
// A null event is refused because it is never in the set.
cudaError_t check_event(cudaEvent_t e) {
    auto& h = live_handles();
    std::lock_guard<std::mutex> lock(h.m);
    return h.events.count(e) != 0 ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
}

// Async mode: an event's last kept record (seq 0: none, or not a live event).
struct kept_record {
    cudaStream_t stream;
    unsigned long long seq;
};

kept_record kept_record_of(cudaEvent_t e) {
    auto& h = live_handles();
    std::lock_guard<std::mutex> lock(h.m);
    if (h.events.count(e) == 0) return {nullptr, 0};
    return {e->record_stream, e->record_seq};
}

// The steady clock does not jump when the wall clock is adjusted. Its epoch is arbitrary, so only
// differences between two readings mean anything.
long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

cudaError_t create_stream(cudaStream_t* pStream, unsigned flags, int priority) {
    if (const cudaError_t e = context_error()) return e;
    if (pStream == nullptr || (flags & ~unsigned{cudaStreamNonBlocking}) != 0)
        return fail(cudaErrorInvalidValue);
    return guarded([&] {
        auto& h = live_handles();
        std::lock_guard<std::mutex> lock(h.m);
        // Clamped to the range cudaDeviceGetStreamPriorityRange reports; it orders nothing.
        const int kept = priority > 0 ? 0 : priority < -5 ? -5 : priority;
        auto* s = new CUstream_st{current_device, flags, kept};
        try {
            h.streams.insert(s);
        } catch (...) {
            delete s;
            throw;
        }
        *pStream = s;
        return cudaSuccess;
    });
}

} // namespace

namespace zuvovev::hostgpu::detail {

// Accepts a live stream of any GPU, whereas admit_stream also insists on the current one.
cudaError_t check_stream(cudaStream_t stream) {
    if (default_stream(stream)) return cudaSuccess;
    auto& h = live_handles();
    std::lock_guard<std::mutex> lock(h.m);
    return h.streams.count(stream) != 0 ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
}

stream_facts facts_of(cudaStream_t stream) {
    if (default_stream(stream)) return {current_device, false};
    auto& h = live_handles();
    std::lock_guard<std::mutex> lock(h.m);
    if (h.streams.count(stream) == 0) return {current_device, false};
    return {stream->device, (stream->flags & cudaStreamNonBlocking) != 0};
}

// Launches use this stricter test. Liveness is checked before stream->device, so the short circuit
// keeps an unknown handle from being dereferenced.
bool admit_stream(cudaStream_t stream) {
    if (default_stream(stream)) return true;
    auto& h = live_handles();
    std::lock_guard<std::mutex> lock(h.m);
    // A GPU runs a launch only on a stream of its own context.
    if (h.streams.count(stream) == 0 || stream->device != current_device) {
        fail(cudaErrorInvalidResourceHandle);
        return false;
    }
    return true;
}

void reset_streams(int device) {
    reset_stream_attributes(device);
    drop_device_work(device); // kept work may name the handles that go now
    auto& h = live_handles();
    std::lock_guard<std::mutex> lock(h.m);
    for (auto it = h.streams.begin(); it != h.streams.end();) {
        if ((*it)->device != device) {
            ++it;
            continue;
        }
        delete *it;
        it = h.streams.erase(it);
    }
    for (auto it = h.events.begin(); it != h.events.end();) {
        if ((*it)->device != device) {
            ++it;
            continue;
        }
        delete *it;
        it = h.events.erase(it);
    }
}

} // namespace zuvovev::hostgpu::detail

cudaError_t cudaStreamCreate(cudaStream_t* pStream) {
    return create_stream(pStream, cudaStreamDefault, 0);
}

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* pStream, unsigned int flags) {
    return create_stream(pStream, flags, 0);
}

// Any priority is accepted, even one outside the range that cudaDeviceGetStreamPriorityRange
// reports, and has no effect.
cudaError_t cudaStreamCreateWithPriority(cudaStream_t* pStream, unsigned int flags, int priority) {
    return create_stream(pStream, flags, priority);
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
    if (const cudaError_t e = context_error()) return e;
    // A GPU finishes a destroyed stream's work; kept work of it runs before the handle goes.
    if (check_stream(stream) == cudaSuccess && !default_stream(stream)) wait_stream(stream);
    auto& h = live_handles();
    std::lock_guard<std::mutex> lock(h.m);
    if (h.streams.erase(stream) == 0) return fail(cudaErrorInvalidResourceHandle);
    delete stream;
    return cudaSuccess;
}

namespace {

// What waits for `stream`: its kept work runs, and a fault it raised is seen here.
cudaError_t wait_for_stream(cudaStream_t stream) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_stream(stream)) return e;
    wait_stream(stream);
    return context_error();
}

} // namespace

cudaError_t cudaStreamSynchronize(cudaStream_t stream) { return wait_for_stream(stream); }

// The stand-in has no work in flight, so a stream it is asked about has finished: its kept work
// runs first.
cudaError_t cudaStreamQuery(cudaStream_t stream) { return wait_for_stream(stream); }

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
    if (const cudaError_t e = context_error()) return e;
    if (flags != 0) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_stream(stream)) return e;
    if (const cudaError_t e = check_event(event)) return e;
    if (deferring()) {
        // The stream's later work waits for the event's stream up to the record made by now.
        const kept_record r = kept_record_of(event);
        if (r.seq != 0) defer_work(stream, [r] { wait_stream(r.stream, r.seq); });
    }
    return cudaSuccess;
}

cudaError_t cudaStreamGetFlags(cudaStream_t stream, unsigned int* flags) {
    if (const cudaError_t e = context_error()) return e;
    if (flags == nullptr) return fail(cudaErrorInvalidValue);
    // The default streams pass this check but have no object behind them, so the next line reports
    // 0 for them instead of dereferencing.
    if (const cudaError_t e = check_stream(stream)) return e;
    *flags = default_stream(stream) ? 0u : stream->flags;
    return cudaSuccess;
}

cudaError_t cudaStreamGetPriority(cudaStream_t stream, int* priority) {
    if (const cudaError_t e = context_error()) return e;
    if (priority == nullptr) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_stream(stream)) return e;
    *priority = default_stream(stream) ? 0 : stream->priority;
    return cudaSuccess;
}

cudaError_t cudaDeviceGetStreamPriorityRange(int* leastPriority, int* greatestPriority) {
    if (const cudaError_t e = context_error()) return e;
    if (leastPriority != nullptr) *leastPriority = 0;
    if (greatestPriority != nullptr) *greatestPriority = -5;
    return cudaSuccess;
}

cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t fn, void* userData) {
    if (const cudaError_t e = context_error()) return e;
    if (fn == nullptr) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_stream(stream)) return e;
    if (deferring())
        return guarded([&] {
            defer_work(stream, [fn, userData] { fn(userData); });
            return cudaSuccess;
        });
    fn(userData);
    return cudaSuccess;
}

cudaError_t cudaStreamAddCallback(cudaStream_t stream, cudaStreamCallback_t callback,
                                  void* userData, unsigned int flags) {
    if (const cudaError_t e = context_error()) return e;
    if (callback == nullptr || flags != 0) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_stream(stream)) return e;
    const int device = current_device;
    const auto call = [stream, callback, userData, device] {
        callback(stream, sticky_fault(device), userData);
    };
    if (deferring())
        return guarded([&] {
            defer_work(stream, call);
            return cudaSuccess;
        });
    call();
    return cudaSuccess;
}

// A GPU's memory pool: the attributes it keeps.
struct CUmemPoolHandle_st {
    int reuse[3] = {1, 1, 1};
    unsigned long long threshold = 0;
};

namespace {
// The attributes of the default streams, one set per GPU.
stream_attributes default_stream_attributes[max_devices];

// A live stream's attributes (the current GPU's set for a default stream); the caller holds
// live_handles' lock.
stream_attributes& attributes_of(cudaStream_t stream) {
    return default_stream(stream) ? default_stream_attributes[current_device] : stream->attributes;
}

// The pools: one per GPU, its address the handle.
::CUmemPoolHandle_st pools[max_devices];
std::mutex pools_lock;

int pool_device(cudaMemPool_t pool) {
    const auto* p = reinterpret_cast<const CUmemPoolHandle_st*>(pool);
    if (p < pools || p >= pools + max_devices) return -1;
    const int d = static_cast<int>(p - pools);
    return d < zuvovev::hostgpu::device_count() ? d : -1;
}
} // namespace

void zuvovev::hostgpu::detail::reset_stream_attributes(int device) {
    if (device < 0 || device >= max_devices) return;
    {
        auto& h = live_handles();
        std::lock_guard<std::mutex> lock(h.m);
        default_stream_attributes[device] = stream_attributes{};
    }
    std::lock_guard<std::mutex> lock(pools_lock);
    pools[device] = CUmemPoolHandle_st{};
}

cudaError_t cudaStreamSetAttribute(cudaStream_t stream, cudaStreamAttrID attr,
                                   const cudaStreamAttrValue* value) {
    if (const cudaError_t e = context_error()) return e;
    if (value == nullptr) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_stream(stream)) return e;
    if (attr != cudaStreamAttributeAccessPolicyWindow &&
        attr != cudaStreamAttributeSynchronizationPolicy)
        return fail(cudaErrorInvalidValue);
    auto& h = live_handles();
    std::lock_guard<std::mutex> lock(h.m);
    stream_attributes& a = attributes_of(stream);
    if (attr == cudaStreamAttributeAccessPolicyWindow)
        a.window = value->accessPolicyWindow;
    else
        a.sync = value->syncPolicy;
    return cudaSuccess;
}

cudaError_t cudaStreamGetAttribute(cudaStream_t stream, cudaStreamAttrID attr,
                                   cudaStreamAttrValue* value) {
    if (const cudaError_t e = context_error()) return e;
    if (value == nullptr) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_stream(stream)) return e;
    auto& h = live_handles();
    std::lock_guard<std::mutex> lock(h.m);
    const stream_attributes& a = attributes_of(stream);
    if (attr == cudaStreamAttributeAccessPolicyWindow)
        value->accessPolicyWindow = a.window;
    else if (attr == cudaStreamAttributeSynchronizationPolicy)
        value->syncPolicy = a.sync;
    else
        return fail(cudaErrorInvalidValue);
    return cudaSuccess;
}

cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* memPool, int device) {
    if (const cudaError_t e = context_error()) return e;
    if (memPool == nullptr) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_device(device)) return e;
    *memPool = reinterpret_cast<cudaMemPool_t>(&pools[device]);
    return cudaSuccess;
}

cudaError_t cudaDeviceGetMemPool(cudaMemPool_t* memPool, int device) {
    return cudaDeviceGetDefaultMemPool(memPool, device);
}

cudaError_t cudaDeviceSetMemPool(int device, cudaMemPool_t memPool) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_device(device)) return e;
    // The only pool of a GPU is its default.
    return pool_device(memPool) == device ? cudaSuccess : fail(cudaErrorInvalidValue);
}

cudaError_t cudaMemPoolSetAttribute(cudaMemPool_t memPool, cudaMemPoolAttr attr, void* value) {
    if (const cudaError_t e = context_error()) return e;
    const int d = pool_device(memPool);
    if (d < 0 || value == nullptr) return fail(cudaErrorInvalidValue);
    std::lock_guard<std::mutex> lock(pools_lock);
    CUmemPoolHandle_st& p = pools[d];
    switch (attr) {
    case cudaMemPoolReuseFollowEventDependencies:
    case cudaMemPoolReuseAllowOpportunistic:
    case cudaMemPoolReuseAllowInternalDependencies:
        p.reuse[attr - 1] = *static_cast<const int*>(value);
        return cudaSuccess;
    case cudaMemPoolAttrReleaseThreshold:
        p.threshold = *static_cast<const unsigned long long*>(value);
        return cudaSuccess;
    case cudaMemPoolAttrReservedMemHigh:
    case cudaMemPoolAttrUsedMemHigh:
        // Resetting a high-water mark: it follows the current use here.
        return *static_cast<const unsigned long long*>(value) == 0 ? cudaSuccess
                                                                   : fail(cudaErrorInvalidValue);
    default:
        return fail(cudaErrorInvalidValue);
    }
}

cudaError_t cudaMemPoolGetAttribute(cudaMemPool_t memPool, cudaMemPoolAttr attr, void* value) {
    if (const cudaError_t e = context_error()) return e;
    const int d = pool_device(memPool);
    if (d < 0 || value == nullptr) return fail(cudaErrorInvalidValue);
    std::lock_guard<std::mutex> lock(pools_lock);
    const CUmemPoolHandle_st& p = pools[d];
    switch (attr) {
    case cudaMemPoolReuseFollowEventDependencies:
    case cudaMemPoolReuseAllowOpportunistic:
    case cudaMemPoolReuseAllowInternalDependencies:
        *static_cast<int*>(value) = p.reuse[attr - 1];
        return cudaSuccess;
    case cudaMemPoolAttrReleaseThreshold:
        *static_cast<unsigned long long*>(value) = p.threshold;
        return cudaSuccess;
    case cudaMemPoolAttrReservedMemCurrent:
    case cudaMemPoolAttrReservedMemHigh:
    case cudaMemPoolAttrUsedMemCurrent:
    case cudaMemPoolAttrUsedMemHigh: {
        auto& r = registry::get();
        std::lock_guard<std::mutex> registry_lock(r.m);
        *static_cast<unsigned long long*>(value) = r.device[d].used;
        return cudaSuccess;
    }
    }
    return fail(cudaErrorInvalidValue);
}

cudaError_t cudaMemPoolTrimTo(cudaMemPool_t memPool, std::size_t) {
    if (const cudaError_t e = context_error()) return e;
    return pool_device(memPool) >= 0 ? cudaSuccess : fail(cudaErrorInvalidValue);
}

cudaError_t cudaMallocFromPoolAsync(void** ptr, std::size_t size, cudaMemPool_t memPool,
                                    cudaStream_t stream) {
    if (const cudaError_t e = context_error()) return e;
    const int d = pool_device(memPool);
    if (d < 0) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_stream(stream)) return e;
    const int caller = current_device;
    current_device = d; // the pool's GPU owns the memory
    const cudaError_t e = cudaMalloc(ptr, size);
    current_device = caller;
    return e;
}

cudaError_t cudaMallocAsync(void** devPtr, std::size_t size, cudaStream_t stream) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_stream(stream)) return e;
    return cudaMalloc(devPtr, size);
}

cudaError_t cudaFreeAsync(void* devPtr, cudaStream_t stream) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_stream(stream)) return e;
    return cudaFree(devPtr); // after the stream's kept work, as cudaFree waits for it
}

cudaError_t cudaEventCreate(cudaEvent_t* event) {
    return cudaEventCreateWithFlags(event, cudaEventDefault);
}

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
    if (const cudaError_t e = context_error()) return e;
    constexpr unsigned known =
        cudaEventBlockingSync | cudaEventDisableTiming | cudaEventInterprocess;
    // Flag bits outside the known three are refused before anything is allocated.
    if (event == nullptr || (flags & ~known) != 0) return fail(cudaErrorInvalidValue);
    // An interprocess event must also be created without timing, as CUDA requires.
    if ((flags & cudaEventInterprocess) && !(flags & cudaEventDisableTiming))
        return fail(cudaErrorInvalidValue);
    return guarded([&] {
        auto& h = live_handles();
        std::lock_guard<std::mutex> lock(h.m);
        auto* ev = new CUevent_st{current_device, flags};
        // Same rollback as in create_stream: if the insert throws, the event is freed and the
        // caller's handle stays unwritten.
        try {
            h.events.insert(ev);
        } catch (...) {
            delete ev;
            throw;
        }
        *event = ev;
        return cudaSuccess;
    });
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_stream(stream)) return e;
    // On a stream with nothing to wait for a GPU completes the record at once. (Asked before the
    // handles' lock, which looking at the stream takes.)
    const bool keep = deferring() && waits_for_kept(stream);
    auto& h = live_handles();
    {
        std::lock_guard<std::mutex> lock(h.m);
        if (h.events.count(event) == 0) return fail(cudaErrorInvalidResourceHandle);
        if (!keep) {
            event->record_seq = 0;
            event->recorded.store(now_ns(), std::memory_order_release);
            return cudaSuccess;
        }
    }
    // The record is work of the stream: the time is taken when the work before it has run.
    // (Kept outside the handles' lock, which keeping work takes to look at the stream.)
    const unsigned long long seq =
        defer_work(stream, [event] { event->recorded.store(now_ns(), std::memory_order_release); });
    std::lock_guard<std::mutex> lock(h.m);
    if (h.events.count(event) != 0) {
        event->record_stream = stream;
        event->record_seq = seq;
    }
    return cudaSuccess;
}

namespace {

// Runs the kept work up to the event's last record.
void wait_event(cudaEvent_t event) {
    const kept_record r = kept_record_of(event);
    if (r.seq != 0) wait_stream(r.stream, r.seq);
}

cudaError_t wait_for_event(cudaEvent_t event) {
    if (const cudaError_t e = context_error()) return e;
    if (const cudaError_t e = check_event(event)) return e;
    wait_event(event);
    return context_error();
}

} // namespace

cudaError_t cudaEventSynchronize(cudaEvent_t event) { return wait_for_event(event); }

cudaError_t cudaEventQuery(cudaEvent_t event) { return wait_for_event(event); }

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
    if (const cudaError_t e = context_error()) return e;
    if (ms == nullptr) return fail(cudaErrorInvalidValue);
    wait_event(start);
    wait_event(end);
    auto& h = live_handles();
    std::lock_guard<std::mutex> lock(h.m);
    if (h.events.count(start) == 0 || h.events.count(end) == 0)
        return fail(cudaErrorInvalidResourceHandle);
    if ((start->flags | end->flags) & cudaEventDisableTiming)
        return fail(cudaErrorInvalidResourceHandle);
    const long long t0 = start->recorded.load(std::memory_order_acquire);
    const long long t1 = end->recorded.load(std::memory_order_acquire);
    if (t0 < 0 || t1 < 0) return fail(cudaErrorInvalidResourceHandle);
    *ms = static_cast<float>(static_cast<double>(t1 - t0) / 1e6);
    return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
    if (const cudaError_t e = context_error()) return e;
    wait_event(event); // a kept record must not outlive its event
    auto& h = live_handles();
    std::lock_guard<std::mutex> lock(h.m);
    if (h.events.erase(event) == 0) return fail(cudaErrorInvalidResourceHandle);
    delete event;
    return cudaSuccess;
}
