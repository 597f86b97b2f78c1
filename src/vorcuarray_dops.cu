// Buffer operations, their kernels, the random fills' timing test and the shaped-array writer.
//
// Each kernel's per-thread logic is a grid-stride body (per-thread state, per-element step,
// per-thread finish). The __global__ kernel runs it in the ordinary grid-stride loop; the wrappers
// launch through launch_grid_stride, which on the host backend runs the same body in lockstep
// over runs of consecutive threads, with the same results.
#include "zuvovev/vorculib3.hpp"
#include "zuvovev/vorcuarray_dops.hpp"
#include "zuvovev/vorcu_random.hpp"

#include "sigpipe_guard.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <type_traits>

#if !ZUVOVEV_BACKEND_CUDA && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zuvovev {

namespace {

// ---- grid-stride bodies -------------------------------------------------------------------

// Integer sums wrap as a GPU's adder does: in unsigned arithmetic, so that a signed overflow is
// two's-complement wrap-around on the host too, never undefined behaviour.
template <typename T>
__host__ __device__ inline T plus(T a, T b) {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
    } else {
        return a + b;
    }
}

#if !ZUVOVEV_BACKEND_CUDA
// Non-temporal stores pay off once each CPU thread's share of a buffer is about this large: it
// no longer stays in that core's caches from one call to the next, and streaming it skips
// reading every line before it is overwritten.
constexpr long long streaming_bytes = 8LL << 20;

#if defined(__x86_64__)
// Streaming stores of the 16-byte pattern v over [p, end), p 16-byte aligned: 32 bytes at a time
// where the CPU has AVX (a core's streaming store bandwidth nearly doubles), else 16. Weakly
// ordered, so fenced before the launch counts as done. Returns where they stopped.
__attribute__((target("avx"))) char* stream_pattern_avx(char* p, char* end, __m128i v) {
    if (reinterpret_cast<std::uintptr_t>(p) % 32 != 0 && p + 16 <= end) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
        p += 16;
    }
    const __m256i w = _mm256_set_m128i(v, v);
    for (; p + 32 <= end; p += 32)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), w);
    _mm_sfence();
    return p;
}

char* stream_pattern(char* p, char* end, __m128i v) {
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) return stream_pattern_avx(p, end, v);
    for (; p + 16 <= end; p += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    _mm_sfence();
    return p;
}

#endif

// count copies of value from p on: plain stores, or streaming stores of a 16-byte pattern of the
// value (every element type here is 4 or 8 bytes).
template <typename T>
void fill_slice(T* p, long long count, T value, bool streaming) {
    static_assert(16 % sizeof(T) == 0, "the streaming pattern holds whole elements");
    // A value of one repeated byte (zero above all) is a memset, which stores zeros at up to
    // twice the rate of any other pattern on some machines.
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (std::all_of(bytes, bytes + sizeof(T), [&](unsigned char b) { return b == bytes[0]; })) {
        std::memset(p, bytes[0], static_cast<std::size_t>(count) * sizeof(T));
        return;
    }
#if defined(__x86_64__)
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    if (streaming && address % sizeof(T) == 0) {
        const long long head = static_cast<long long>((16 - address % 16) % 16 / sizeof(T));
        long long i = 0;
        for (; i < head && i < count; ++i)
            p[i] = value;
        T pattern[16 / sizeof(T)];
        for (T& x : pattern)
            x = value;
        __m128i v;
        std::memcpy(&v, pattern, 16);
        char* const end = reinterpret_cast<char*>(p + count);
        i = (stream_pattern(reinterpret_cast<char*>(p + i), end, v) - reinterpret_cast<char*>(p)) /
            static_cast<long long>(sizeof(T));
        for (; i < count; ++i)
            p[i] = value;
        return;
    }
#else
    (void)streaming;
#endif
    for (long long i = 0; i < count; ++i)
        p[i] = value;
}
#endif

template <typename T>
struct setall_body {
    struct state {};
    T* out;
    int n;
    T value;
    __host__ __device__ setall_body(T* o, int c, T v) : out(o), n(c), value(v) {}
    __host__ __device__ long long count() const { return n; }
    __host__ __device__ state begin(long long) const { return {}; }
    __host__ __device__ void step(state&, long long i) const { out[i] = value; }
    __host__ __device__ void finish(state&, long long) const {}
#if !ZUVOVEV_BACKEND_CUDA
    // Every element gets the same value, so the stand-in may write them in any order.
    void host_elements(long long first, long long last, long long) const {
        const long long share =
            1LL * n * static_cast<long long>(sizeof(T)) / hostgpu::thread_count();
        fill_slice(out + first, last - first, value, share >= streaming_bytes);
    }
#endif
};

template <typename T>
struct sum_body {
    struct state {
        T sum;
    };
    const T* in;
    int n;
    T* sums;
    __host__ __device__ sum_body(const T* i, int c, T* s) : in(i), n(c), sums(s) {}
    __host__ __device__ long long count() const { return n; }
    __host__ __device__ state begin(long long) const { return {T(0)}; }
    __host__ __device__ T load(long long i) const { return in[i]; }
    __host__ __device__ const T* stream(long long i) const { return in + i; }
    __host__ __device__ void apply(state& s, T x) const { s.sum = plus(s.sum, x); }
    __host__ __device__ void step(state& s, long long i) const { apply(s, load(i)); }
    // Every thread stores its slot, also one that visited nothing.
    __host__ __device__ void finish(state& s, long long thread) const { sums[thread] = s.sum; }
};

template <typename T>
struct minmax_body {
    struct state {
        T max, min;
    };
    const T* in;
    int n;
    T* maxima;
    T* minima;
    __host__ __device__ minmax_body(const T* i, int c, T* mx, T* mn)
        : in(i), n(c), maxima(mx), minima(mn) {}
    __host__ __device__ long long count() const { return n; }
    // The thread's first element seeds both; its own step then compares it with itself, which
    // changes nothing (also for NaN, which compares false).
    __host__ __device__ state begin(long long thread) const {
        if (thread >= n) return {T(0), T(0)};
        return {in[thread], in[thread]};
    }
    __host__ __device__ T load(long long i) const { return in[i]; }
    __host__ __device__ const T* stream(long long i) const { return in + i; }
    // Selects with the same strict comparisons: identical results (NaN, signed zeros), and
    // branch-free, so the host's lockstep lanes vectorise.
    __host__ __device__ void apply(state& s, T x) const {
        s.max = x > s.max ? x : s.max;
        s.min = x < s.min ? x : s.min;
    }
    __host__ __device__ void step(state& s, long long i) const { apply(s, load(i)); }
    // A thread with no element leaves its slots alone.
    __host__ __device__ void finish(state& s, long long thread) const {
        if (thread >= n) return;
        maxima[thread] = s.max;
        minima[thread] = s.min;
    }
};

// The draws of the random fills, and how far one draw moves a stream: `ahead(m)` maps a thread's
// seed to its state after m draws in one jump of the generator, or `nth(m)` gives draw m + 1
// straight from the seed (host backend only: the stand-in's fills compute each element from its
// thread's seed and its row).
struct uniform32 {
    __host__ __device__ static float draw(int* seed) { return dpr32_randf(seed); }
#if !ZUVOVEV_BACKEND_CUDA
    // The jump and the draw's own step compose into one map, one multiply an element instead of
    // two.
    struct nth {
        detail::dpr32_affine f;
        explicit nth(long long m) : f(detail::dpr32_jump(static_cast<unsigned long long>(m) + 1)) {}
        float operator()(int s) const { return detail::dpr32_unit(f(s)); }
    };
#endif
};
struct normal32 {
    __host__ __device__ static float draw(int* seed) { return dpr32_randnf(seed); }
#if !ZUVOVEV_BACKEND_CUDA
    struct ahead {
        detail::dpr32_affine f;
        explicit ahead(long long m)
            : f(detail::dpr32_jump(2 * static_cast<unsigned long long>(m))) {}
        int operator()(int s) const { return f(s); }
    };
#endif
};
struct uniform64 {
    __host__ __device__ static float draw(long* seed) { return dpr64_randf(seed); }
#if !ZUVOVEV_BACKEND_CUDA
    // The jump holds for seeds in [0, 2^32 - 2], which a seed is after its first step: that one
    // is taken as the generator takes it.
    struct ahead {
        detail::dpr64_affine f;
        explicit ahead(long long m)
            : f(detail::dpr64_jump(static_cast<unsigned long long>(m) - 1)) {}
        long operator()(long s) const { return f(detail::dpr64_step(s)); }
    };
#endif
};

#if !ZUVOVEV_BACKEND_CUDA
template <typename Draw, typename = void>
struct has_nth : std::false_type {};
template <typename Draw>
struct has_nth<Draw, std::void_t<typename Draw::nth>> : std::true_type {};
#endif

// Thread k reads seeds[k] into its state (every launched thread does, whether or not it has an
// element) and draws each of its elements from it; the seed array is never written.
template <typename Seed, typename Draw>
struct random_body {
    using state = Seed;
    float* out;
    int n;
    const Seed* seeds;
    __host__ __device__ random_body(float* o, int c, Seed* s) : out(o), n(c), seeds(s) {}
    __host__ __device__ long long count() const { return n; }
    __host__ __device__ state begin(long long thread) const { return seeds[thread]; }
    __host__ __device__ void step(state& s, long long i) const { out[i] = Draw::draw(&s); }
    __host__ __device__ void finish(state&, long long) const {}
#if !ZUVOVEV_BACKEND_CUDA
    // Element k + m * stride is thread k's (m + 1)-th draw: its seed brought m draws ahead in one
    // jump, then drawn as the thread would. So any slice of whole or partial rows can be made on
    // its own, and each CPU thread writes one contiguous slice.
    // (Plain stores: streaming the slice through a small buffer, as the fill streams its own,
    // measured slower here.)
    void host_elements(long long first, long long last, long long stride) const {
        for (long long i = first; i < last;) {
            const long long m = i / stride, row = m * stride;
            const long long end = last < row + stride ? last : row + stride;
            if constexpr (has_nth<Draw>::value) {
                const typename Draw::nth draw(m);
                for (long long e = i; e < end; ++e)
                    out[e] = draw(seeds[e - row]);
            } else if (m == 0) {
                for (long long e = i; e < end; ++e) {
                    Seed s = seeds[e];
                    out[e] = Draw::draw(&s);
                }
            } else {
                const typename Draw::ahead jump(m);
                for (long long e = i; e < end; ++e) {
                    Seed s = jump(seeds[e - row]);
                    out[e] = Draw::draw(&s);
                }
            }
            i = end;
        }
    }
#endif
};

// The grid-stride loop of a reduction with many loads in flight: each thread loads its next
// `depth` elements before it applies them, in index order, so the result is run_grid_stride's
// bit for bit. A GPU thread of the plain loop keeps about four loads in flight, and the
// reductions' fixed shapes (10 and 25 blocks) leave too few threads to hide the memory's latency
// with that; sixteen per thread fill the memory pipeline without spilling registers.
#if defined(__CUDA_ARCH__)
#define ZUVOVEV_UNROLL _Pragma("unroll")
#elif defined(__CUDACC__) // nvcc's host pass: not the code that runs
#define ZUVOVEV_UNROLL
#elif defined(__clang__)
#define ZUVOVEV_UNROLL _Pragma("clang loop unroll(full)")
#else
#define ZUVOVEV_UNROLL _Pragma("GCC unroll 16")
#endif
template <typename Body>
__host__ __device__ inline void run_grid_stride_loads_ahead(const Body& body) {
    constexpr int depth = 16;
    const long long thread = 1LL * blockIdx.x * blockDim.x + threadIdx.x;
    const long long stride = 1LL * blockDim.x * gridDim.x;
    const long long n = body.count();
    typename Body::state s = body.begin(thread);
    long long i = thread;
    for (; i + (depth - 1) * stride < n; i += depth * stride) {
        decltype(body.load(0)) v[depth];
        ZUVOVEV_UNROLL
        for (int j = 0; j < depth; ++j)
            v[j] = body.load(i + j * stride);
        ZUVOVEV_UNROLL
        for (int j = 0; j < depth; ++j)
            body.apply(s, v[j]);
    }
    for (; i < n; i += stride)
        body.step(s, i);
    body.finish(s, thread);
}
#undef ZUVOVEV_UNROLL

// ---- host side of the call frame ----------------------------------------------------------

void report(const char* op, const char* text) { std::printf("vorcu::%s error: %s\n", op, text); }

// Waits for the device, then prints the runtime's last error, if any, as op's message. The fetch
// clears it, so it is reported once.
bool report_runtime_error(const char* op) {
    cudaDeviceSynchronize();
    const cudaError_t error = cudaGetLastError();
    if (error == cudaSuccess) return false;
    report(op, cudaGetErrorString(error));
    return true;
}

// True when [p, p + bytes) lies inside one live allocation of the current GPU. Leaves the
// runtime's last error as it was.
#if ZUVOVEV_BACKEND_CUDA
// The driver's cuMemGetAddressRange, found at run time: linking the driver library would keep a
// program from starting on a machine without a GPU driver.
using address_range_fn = int (*)(unsigned long long* base, std::size_t* size,
                                 unsigned long long address);

address_range_fn address_range() {
    static const address_range_fn fn = [] {
        void* f = nullptr;
        cudaDriverEntryPointQueryResult found = cudaDriverEntryPointSymbolNotFound;
#if CUDART_VERSION >= 12050
        const cudaError_t e = cudaGetDriverEntryPointByVersion("cuMemGetAddressRange", &f, 3020,
                                                               cudaEnableDefault, &found);
#elif CUDART_VERSION >= 12000
        const cudaError_t e =
            cudaGetDriverEntryPoint("cuMemGetAddressRange", &f, cudaEnableDefault, &found);
#else
        const cudaError_t e = cudaErrorNotSupported;
#endif
        if (e != cudaSuccess || found != cudaDriverEntryPointSuccess) f = nullptr;
        return reinterpret_cast<address_range_fn>(f);
    }();
    return fn;
}

bool device_range(const void* p, std::size_t bytes) {
    int device = -1;
    cudaPointerAttributes a{};
    if (cudaGetDevice(&device) != cudaSuccess || cudaPointerGetAttributes(&a, p) != cudaSuccess) {
        // Both record their failure as the last error, which is the caller's, not ours.
        (void)cudaGetLastError();
        return false;
    }
    if ((a.type != cudaMemoryTypeDevice && a.type != cudaMemoryTypeManaged) || a.device != device)
        return false;
    const address_range_fn range = address_range();
    // Without the driver's entry point only the first element's allocation is known.
    if (range == nullptr) return true;
    unsigned long long base = 0;
    std::size_t size = 0;
    const auto at = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p));
    if (range(&base, &size, at) != 0) return false;
    return at - base < size && bytes <= size - (at - base);
}
#else
bool device_range(const void* p, std::size_t bytes) {
    return hostgpu::detail::current_device_range(p, bytes);
}
#endif

// The check before any launch: a range outside the current GPU's memory would fault inside the
// kernel on a GPU, after writing who knows what. Reported as the fault would be, with nothing
// launched.
template <typename T>
bool buffer_on_device(const char* op, const T* p, int n) {
    if (device_range(p, static_cast<std::size_t>(n) * sizeof(T))) return true;
    report(op, cudaGetErrorString(cudaErrorIllegalAddress));
    return false;
}

// Threads per block of the reductions: floor of the single-precision square root of q, within
// [1, 512]. The launch shape fixes the order of the additions, so it must not change.
int reduction_threads(int q) {
    int b = static_cast<int>(::sqrtf(static_cast<float>(q)));
    if (b > 512) b = 512;
    if (b <= 0) b = 1;
    return b;
}

template <typename T>
T* device_scratch(int count) {
    T* p = nullptr;
    if (cudaMalloc(&p, static_cast<std::size_t>(count) * sizeof(T)) != cudaSuccess) return nullptr;
    return p;
}

// The caller's seed plus k + 1, wrapping in the seed's width.
[[maybe_unused]] int seed_offset(int t, int k) {
    return static_cast<int>(static_cast<unsigned>(t) + static_cast<unsigned>(k) + 1u);
}
long seed_offset(long t, int k) {
    return static_cast<long>(static_cast<unsigned long>(t) + static_cast<unsigned long>(k) + 1ul);
}

[[maybe_unused]] void next_seed(int* t) { dpr32_nextseed(t); }
void next_seed(long* t) { dpr64_nextseed(t); }

// Thread seeds one after another: seeds[k] = t = step(t + k + 1) for k = 0 .. count - 1; returns
// the last t.
template <typename Seed>
Seed serial_seeds(Seed t, Seed* seeds, int from, int count) {
    for (int k = from; k < count; ++k) {
        t = seed_offset(t, k);
        next_seed(&t);
        seeds[k] = t;
    }
    return t;
}

// Both seed recurrences are affine in (t, k), where t is the value before seed k:
// (t, k) -> (a t + a k + a + 1, k + 1). The 32-bit one holds mod 2^32, masked to 29 bits when a
// seed is taken (the mask commutes with the arithmetic, so masking each step changes nothing);
// the 64-bit one holds mod 2^32 - 1 once t is a seed (k >= 1), since its product then stays below
// 2^53 and never wraps. The power J = C steps takes seed k - 1 to seed k - 1 + C in one
// multiply-add, so C interleaved chains, chain c making seeds c, c + C, c + 2C, ..., step side by
// side and store C consecutive seeds at a time: the serial chain's latency is spread over C
// streams, each seed still the same value.
struct ring32 {
    using word = unsigned;
    static constexpr word a = static_cast<word>(detail::dpr32_mult);
    __host__ __device__ static word mul(word x, word y) { return x * y; }
    __host__ __device__ static word add(word x, word y) { return x + y; }
    // x y + z, as the seed it is.
    __host__ __device__ static word muladd_seed(word x, word y, word z) {
        return (x * y + z) & static_cast<word>(detail::dpr32_mod - 1);
    }
};
struct ring64 {
    using word = unsigned long long;
    static constexpr word m = static_cast<word>(detail::random_dpr64_mod);
    static constexpr word a = static_cast<word>(detail::random_dpr64_mult);
    // x mod 2^32 - 1 by folding the high word onto the low one (2^32 = 1 mod m): what % gives,
    // without a 64-bit division, which a GPU does in a long library routine.
    __host__ __device__ static word reduce(word x) {
        x = (x & 0xffffffffull) + (x >> 32);
        x = (x & 0xffffffffull) + (x >> 32);
        return x >= m ? x - m : x;
    }
    // Operands below 2^32 - 1: no product or sum leaves 64 bits.
    __host__ __device__ static word mul(word x, word y) { return reduce(x * y); }
    __host__ __device__ static word add(word x, word y) { return reduce(x + y); }
    __host__ __device__ static word muladd_seed(word x, word y, word z) {
        return reduce(x * y + z);
    }
};

template <typename Ring>
struct seed_recurrence {
    using word = typename Ring::word;
    word p, q, r, d; // t' = p t + q k + r, k' = k + d (d below 2^31)

    // g after f.
    __host__ __device__ static seed_recurrence then(seed_recurrence f, seed_recurrence g) {
        return {Ring::mul(g.p, f.p), Ring::add(Ring::mul(g.p, f.q), g.q),
                Ring::add(Ring::add(Ring::mul(g.p, f.r), Ring::mul(g.q, f.d)), g.r), f.d + g.d};
    }
    __host__ __device__ static seed_recurrence power(unsigned k) {
        seed_recurrence result{1u, 0u, 0u, 0u}, step{Ring::a, Ring::a, Ring::a + 1u, 1u};
        for (; k != 0; k >>= 1) {
            if (k & 1u) result = then(result, step);
            step = then(step, step);
        }
        return result;
    }
};

#if !ZUVOVEV_BACKEND_CUDA
// Seeds [0, count) from t, count >= 2 Chains: the first Chains one after another, the rest in
// chains.
template <typename Ring, int Chains, typename Seed>
inline Seed chained_seeds(Seed t, Seed* seeds, int count) {
    using word = typename Ring::word;
    serial_seeds(t, seeds, 0, Chains);
    const seed_recurrence<Ring> jump = seed_recurrence<Ring>::power(Chains);
    // Chain c holds seed k - 1 and the jump's k term for seed k - 1 + C, with k = c + 1 first.
    word x[Chains], qk[Chains];
    for (int c = 0; c < Chains; ++c) {
        x[c] = static_cast<word>(seeds[c]);
        qk[c] = Ring::add(Ring::mul(jump.q, static_cast<word>(c + 1)), jump.r);
    }
    const word qstep = Ring::mul(jump.q, static_cast<word>(Chains));
    int k = Chains;
    for (; count - k >= Chains; k += Chains)
        for (int c = 0; c < Chains; ++c) {
            x[c] = Ring::muladd_seed(jump.p, x[c], qk[c]);
            qk[c] = Ring::add(qk[c], qstep);
            seeds[k + c] = static_cast<Seed>(x[c]);
        }
    return serial_seeds(seeds[k - 1], seeds, k, count);
}

constexpr int seed_chains32 = 32, seed_chains64 = 8;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__CUDACC__)
// AVX2's 32-bit multiply: the baseline's takes four instructions a lane pair.
__attribute__((target("avx2"), flatten)) int chained_seeds_avx2(int t, int* seeds, int count) {
    return chained_seeds<ring32, seed_chains32>(t, seeds, count);
}
#endif

int make_seeds(int t, int* seeds, int count) {
    if (count < 2 * seed_chains32) return serial_seeds(t, seeds, 0, count);
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__CUDACC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return chained_seeds_avx2(t, seeds, count);
#endif
    return chained_seeds<ring32, seed_chains32>(t, seeds, count);
}

long make_seeds(long t, long* seeds, int count) {
    if (count < 2 * seed_chains64) return serial_seeds(t, seeds, 0, count);
    return chained_seeds<ring64, seed_chains64>(t, seeds, count);
}
#endif

// Seeds on the device. Seed k is the state (seed k, k + 1) that k + 1 steps of the recurrence
// make from (t, 0), so a thread computes its first seed with one power of the recurrence and each
// later one, G seeds on, with the G-th power the host passes in: one multiply-add a seed and no
// host array to copy (512 KiB of pageable copy a fill, more than making them). The 64-bit ring
// holds from seed 0 on, so its seeds start from seed 0 at state (seed 0, 1). Same values as the
// host's chains; the host backend keeps those, which are faster on a CPU.
template <typename Ring>
struct seed_origin {
    using word = typename Ring::word;
    word value; // the state's value at index `index`
    word index;
};

template <typename Ring>
__host__ __device__ inline typename Ring::word seed_from(seed_origin<Ring> o, unsigned k) {
    const seed_recurrence<Ring> f =
        seed_recurrence<Ring>::power(k + 1u - static_cast<unsigned>(o.index));
    return Ring::muladd_seed(f.p, o.value, Ring::add(Ring::mul(f.q, o.index), f.r));
}

template <typename Ring, typename Seed>
__global__ void fill_seeds_kf(seed_origin<Ring> o, seed_recurrence<Ring> stride, Seed* seeds,
                              int count) {
    using word = typename Ring::word;
    const int first = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int step = static_cast<int>(gridDim.x * blockDim.x);
    if (first >= count) return;
    word x = seed_from(o, static_cast<unsigned>(first));
    seeds[first] = static_cast<Seed>(x);
    for (int k = first; count - k > step; k += step) {
        // (seed k, k + 1) -> (seed k + step, k + 1 + step)
        x = Ring::muladd_seed(stride.p, x,
                              Ring::add(Ring::mul(stride.q, static_cast<word>(k + 1)), stride.r));
        seeds[k + step] = static_cast<Seed>(x);
    }
}

template <typename Ring, typename Seed>
Seed device_seeds_from(seed_origin<Ring> o, Seed* dseeds, int count) {
    constexpr int threads = 256;
    const int blocks = count / threads < 128 ? (count + threads - 1) / threads : 128;
    const seed_recurrence<Ring> stride =
        seed_recurrence<Ring>::power(static_cast<unsigned>(blocks * threads));
    launch(fill_seeds_kf<Ring, Seed>, blocks, threads, o, stride, dseeds, count);
    return static_cast<Seed>(seed_from(o, static_cast<unsigned>(count - 1)));
}

// The first thread seed as a state of its recurrence: the 32-bit ring holds from the caller's
// seed on (seed 0 comes one step after it), the 64-bit one from seed 0 on.
seed_origin<ring32> origin_of(int t) { return {static_cast<unsigned>(t), 0u}; }
seed_origin<ring64> origin_of(long t) {
    long first = 0;
    serial_seeds(t, &first, 0, 1);
    return {static_cast<unsigned long long>(first), 1u};
}

// The seed that making count thread seeds from t leaves in the caller's seed, without making
// them: t itself for no threads.
template <typename Seed>
Seed last_seed(Seed t, int count) {
    if (count <= 0) return t;
    return static_cast<Seed>(seed_from(origin_of(t), static_cast<unsigned>(count - 1)));
}

// The frame of the random fills: thread seeds made from the caller's seed (on the host, copied to
// the device; under cuda on the device itself), the caller's seed advanced, then one launch.
template <typename Body, typename Seed>
void random_fill(const char* op, void (*kernel)(float*, int, Seed*), float* dbuff, int n,
                 Seed* seed, int blocks, int threads, Seed null_start) {
    if (dbuff == nullptr || n <= 0) return;
    const long long total = 1LL * blocks * threads;
    if (total <= 0 || total > INT_MAX) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "%d blocks of %d threads is not a thread count from 1 to 2147483647; "
                      "nothing was launched",
                      blocks, threads);
        report(op, text);
        return;
    }
    const int count = static_cast<int>(total);
    if (!buffer_on_device(op, dbuff, n)) {
        // Refused before any seed is made, but the caller's seed advances as a failed launch
        // would leave it, so that a retry never repeats a stream.
        if (seed != nullptr) *seed = last_seed(*seed, count);
        return;
    }
#if ZUVOVEV_BACKEND_CUDA
    // Without a device seed array no seeds are made and the caller's seed stays as it was.
    Seed* dseeds = device_scratch<Seed>(count);
    if (dseeds != nullptr) {
        const Seed t = detail::device_seeds(seed != nullptr ? *seed : null_start, dseeds, count);
        if (seed != nullptr) *seed = t;
        if (cudaPeekAtLastError() == cudaSuccess)
            launch_grid_stride<Body>(kernel, blocks, threads, dbuff, n, dseeds);
    }
    report_runtime_error(op);
    cudaFree(dseeds);
#else
    Seed* seeds = new (std::nothrow) Seed[count];
    if (seeds == nullptr) {
        report(op, "no host memory for the thread seeds; nothing was launched");
        return;
    }
    // Without a device seed array no seeds are made and the caller's seed stays as it was; the
    // allocation's error is reported after the wait like any other runtime error.
    Seed* dseeds = device_scratch<Seed>(count);
    if (dseeds != nullptr) {
        const Seed t = make_seeds(seed != nullptr ? *seed : null_start, seeds, count);
        const cudaError_t copied = cudaMemcpy(
            dseeds, seeds, static_cast<std::size_t>(count) * sizeof(Seed), cudaMemcpyHostToDevice);
        // Before the launch, so that the next call continues with fresh streams even if this one
        // fails.
        if (seed != nullptr) *seed = t;
        // Unwritten seeds would fill the buffer with numbers of no defined stream.
        if (copied == cudaSuccess)
            launch_grid_stride<Body>(kernel, blocks, threads, dbuff, n, dseeds);
    }
    report_runtime_error(op);
    cudaFree(dseeds);
    delete[] seeds;
#endif
}

} // namespace

namespace detail {
int device_seeds(int seed, int* dseeds, int count) {
    if (dseeds == nullptr || count <= 0) return seed;
    return device_seeds_from(origin_of(seed), dseeds, count);
}

long device_seeds(long seed, long* dseeds, int count) {
    if (dseeds == nullptr || count <= 0) return seed;
    return device_seeds_from(origin_of(seed), dseeds, count);
}
} // namespace detail

// ---- shaped-array file --------------------------------------------------------------------

template <typename T>
typename element_result<T, int>::type fwrite_ndarray(FILE* fp, const cuarray<int>* shape,
                                                     const cuarray<T>* array) {
    if (fp == nullptr) {
        std::puts("fwrite_ndarray: fp=NULL");
        return fwrite_ndarray_null_file;
    }
    if (shape == nullptr || array == nullptr) return fwrite_ndarray_bad_array;
    const int d = shape->length;
    if ((d > 0 && shape->values == nullptr) || (array->length > 0 && array->values == nullptr))
        return fwrite_ndarray_bad_array;

    // Product of the extents in 64 bits; an extent <= 0 makes it 0 whatever else it holds, and a
    // product that does not fit can match no element count.
    long product = 1;
    bool zero = false, beyond = false;
    for (int k = 0; k < d; ++k) {
        const int e = shape->values[k];
        if (e <= 0)
            zero = true;
        else if (!beyond && product > LONG_MAX / e)
            beyond = true;
        else if (!beyond)
            product *= e;
    }
    if (zero) {
        product = 0;
        beyond = false;
    }
    const long count = array->length;
    if (beyond || count != product) {
        std::printf("fwrite_ndarray: buffer is size %ld, while shape is size %ld\n", count,
                    beyond ? LONG_MAX : product);
        return fwrite_ndarray_size_mismatch;
    }

    // A reader that has gone would otherwise end the process with SIGPIPE; blocked, the write
    // fails with EPIPE and the caller gets the code.
    detail::sigpipe_guard guard;
    if (std::fwrite(&d, sizeof(int), 1, fp) != 1) {
        guard.write_failed();
        return fwrite_ndarray_write_failed;
    }
    if (d > 0) {
        const std::size_t extents = static_cast<std::size_t>(d);
        const std::size_t elements = static_cast<std::size_t>(count);
        if (std::fwrite(shape->values, sizeof(int), extents, fp) != extents ||
            (elements != 0 && std::fwrite(array->values, sizeof(T), elements, fp) != elements)) {
            guard.write_failed();
            return fwrite_ndarray_write_failed;
        }
    }
    return fwrite_ndarray_ok;
}

#define ZUVOVEV_FWRITE_NDARRAY_INSTANTIATE(T)                                                      \
    template int fwrite_ndarray<T>(FILE*, const cuarray<int>*, const cuarray<T>*);
ZUVOVEV_FOR_EACH_ELEMENT_TYPE(ZUVOVEV_FWRITE_NDARRAY_INSTANTIATE)
#undef ZUVOVEV_FWRITE_NDARRAY_INSTANTIATE

// ---- fill and reductions ------------------------------------------------------------------

template <typename T, typename>
__global__ void dbuff_setall_kf(T* dbuff, int n, T value) {
    run_grid_stride(setall_body<T>(dbuff, n, value));
}

template <typename T, typename>
__global__ void dbuff_sum_kf(T* dbuff, int n, T* sums) {
    run_grid_stride_loads_ahead(sum_body<T>(dbuff, n, sums));
}

template <typename T, typename>
__global__ void dbuff_minmax_kf(T* dbuff, int n, T* maxima, T* minima) {
    run_grid_stride_loads_ahead(minmax_body<T>(dbuff, n, maxima, minima));
}

template <typename T, typename>
void dbuff_setall(T* dbuff, int n, T value, int blocks, int threads) {
    if (dbuff == nullptr || n <= 0) return;
    if (!buffer_on_device("dbuff_setall", dbuff, n)) return;
    launch_grid_stride<setall_body<T>>(dbuff_setall_kf<T>, blocks, threads, dbuff, n, value);
    report_runtime_error("dbuff_setall");
}

template <typename T, typename>
T dbuff_sum(T* dbuff, int n) {
    if (dbuff == nullptr || n <= 0) return T(0);
    if (!buffer_on_device("dbuff_sum", dbuff, n)) return T(0);
    int blocks = 1, threads = 1;
    if (n > 100) {
        blocks = 10;
        threads = reduction_threads(n / 10);
    }
    const int total = blocks * threads;
    T* sums = new (std::nothrow) T[total];
    if (sums == nullptr) {
        report("dbuff_sum", "no host memory for the partial sums; nothing was launched");
        return T(0);
    }
    T* dsums = device_scratch<T>(total);
    if (dsums != nullptr)
        launch_grid_stride<sum_body<T>>(dbuff_sum_kf<T>, blocks, threads, dbuff, n, dsums);
    report_runtime_error("dbuff_sum");

    T result = T(0);
    if (dsums != nullptr && cudaMemcpy(sums, dsums, static_cast<std::size_t>(total) * sizeof(T),
                                       cudaMemcpyDeviceToHost) == cudaSuccess) {
        for (int k = 0; k < total; ++k)
            result = plus(result, sums[k]);
    }
    cudaFree(dsums);
    delete[] sums;
    return result;
}

template <typename T, typename>
void dbuff_minmax(T* dbuff, int n, T* min, T* max) {
    T lo = T(0), hi = T(0);
    if (dbuff != nullptr && n > 0 && buffer_on_device("dbuff_minmax", dbuff, n)) {
        int blocks = 1, threads = 1;
        if (n > 25) {
            blocks = 25;
            threads = reduction_threads(n / 25);
        }
        const int total = blocks * threads;
        const std::size_t bytes = static_cast<std::size_t>(total) * sizeof(T);
        T* maxima = new (std::nothrow) T[total];
        T* minima = new (std::nothrow) T[total];
        if (maxima == nullptr || minima == nullptr) {
            report("dbuff_minmax", "no host memory for the partial results; nothing was launched");
        } else {
            T* dmaxima = device_scratch<T>(total);
            T* dminima = device_scratch<T>(total);
            const bool scratch = dmaxima != nullptr && dminima != nullptr;
            if (scratch)
                launch_grid_stride<minmax_body<T>>(dbuff_minmax_kf<T>, blocks, threads, dbuff, n,
                                                   dmaxima, dminima);
            report_runtime_error("dbuff_minmax");
            if (scratch &&
                cudaMemcpy(maxima, dmaxima, bytes, cudaMemcpyDeviceToHost) == cudaSuccess &&
                cudaMemcpy(minima, dminima, bytes, cudaMemcpyDeviceToHost) == cudaSuccess) {
                hi = maxima[0];
                lo = minima[0];
                for (int k = 1; k < total; ++k) {
                    if (maxima[k] > hi) hi = maxima[k];
                    if (minima[k] < lo) lo = minima[k];
                }
            }
            cudaFree(dmaxima);
            cudaFree(dminima);
        }
        delete[] maxima;
        delete[] minima;
    }
    if (min != nullptr) *min = lo;
    if (max != nullptr) *max = hi;
}

#define ZUVOVEV_DBUFF_INSTANTIATE(T)                                                               \
    template __global__ void dbuff_setall_kf<T>(T*, int, T);                                       \
    template __global__ void dbuff_sum_kf<T>(T*, int, T*);                                         \
    template __global__ void dbuff_minmax_kf<T>(T*, int, T*, T*);                                  \
    template void dbuff_setall<T>(T*, int, T, int, int);                                           \
    template T dbuff_sum<T>(T*, int);                                                              \
    template void dbuff_minmax<T>(T*, int, T*, T*);
ZUVOVEV_DBUFF_INSTANTIATE(float)
ZUVOVEV_DBUFF_INSTANTIATE(double)
ZUVOVEV_DBUFF_INSTANTIATE(int)
ZUVOVEV_DBUFF_INSTANTIATE(unsigned)
ZUVOVEV_DBUFF_INSTANTIATE(long long)
ZUVOVEV_DBUFF_INSTANTIATE(unsigned long long)
#undef ZUVOVEV_DBUFF_INSTANTIATE

// ---- random fills -------------------------------------------------------------------------

__global__ void dbuff_rand_dpr32_kf(float* dbuff, int n, int* seeds) {
    run_grid_stride(random_body<int, uniform32>(dbuff, n, seeds));
}

__global__ void dbuff_rand_dpr32n_kf(float* dbuff, int n, int* seeds) {
    run_grid_stride(random_body<int, normal32>(dbuff, n, seeds));
}

__global__ void dbuff_rand_dpr64_kf(float* dbuff, int n, long* seeds) {
    run_grid_stride(random_body<long, uniform64>(dbuff, n, seeds));
}

void dbuff_rand_dpr32(float* dbuff, int n, int* seed, int blocks, int threads) {
    random_fill<random_body<int, uniform32>>("dbuff_rand_dpr32", dbuff_rand_dpr32_kf, dbuff, n,
                                             seed, blocks, threads, 1);
}

void dbuff_rand_dpr32n(float* dbuff, int n, int* seed, int blocks, int threads) {
    random_fill<random_body<int, normal32>>("dbuff_rand_dpr32", dbuff_rand_dpr32n_kf, dbuff, n,
                                            seed, blocks, threads, 1);
}

void dbuff_rand_dpr64(float* dbuff, int n, long* seed, int blocks, int threads) {
    random_fill<random_body<long, uniform64>>("dbuff_rand_dpr64", dbuff_rand_dpr64_kf, dbuff, n,
                                              seed, blocks, threads, 0L);
}

// ---- timing test --------------------------------------------------------------------------

namespace {
double msec(std::clock_t from, std::clock_t to) {
    return static_cast<double>(to - from) / 1000000.0 * 1000.0;
}
} // namespace

void test_dbuff_rand_dpr32() {
    const char* const path = "./test_scripts/test_dbuff_rand_dpr32.bin";
    const int side = 5000, n = side * side;
    int seed = 15;
    std::puts("Tests of dbuff_rand_dpr32...");
    // Opened first: a missing directory stops the test before any runtime call.
    FILE* fp = std::fopen(path, "w+");
    if (fp == nullptr) {
        std::printf("Error: Could not open %s for writing.\n", path);
        return;
    }
    cuarray<float> host;
    cuarray<int> shape;
    try {
        host.resize(n);
        shape.resize(2);
    } catch (...) {
        // resize raises std::bad_alloc; it goes on to the caller, but not with the file open.
        std::fclose(fp);
        throw;
    }
    shape.values[0] = side;
    shape.values[1] = side;
    float* dbuff = nullptr;
    if (cudaMalloc(&dbuff, static_cast<std::size_t>(n) * sizeof(float)) != cudaSuccess) {
        // No buffer to fill: writing the zeros of the host array would pass for random numbers.
        std::printf("test_dbuff_rand_dpr32 error: %s\n", cudaGetErrorString(cudaGetLastError()));
        std::fclose(fp);
        return;
    }

    struct fill {
        const char* name;
        void (*run)(float*, int, int*, int, int);
    };
    const fill fills[] = {{"dbuff_rand_dpr32", dbuff_rand_dpr32},
                          {"dbuff_rand_dpr32n", dbuff_rand_dpr32n}};
    bool written = true;
    for (const fill& f : fills) {
        const std::clock_t t0 = std::clock();
        f.run(dbuff, n, &seed, vorcu_defnblocks, vorcu_defnthreads);
        const std::clock_t t1 = std::clock();
        cudaMemcpy(host.values, dbuff, static_cast<std::size_t>(n) * sizeof(float),
                   cudaMemcpyDeviceToHost);
        const std::clock_t t2 = std::clock();
        std::printf("%s exec time: %1.3f msec\n", f.name, msec(t0, t1));
        std::printf("copy (%d,%d) to host time: %1.3f msec\n", side, side, msec(t1, t2));
        if (fwrite_ndarray(fp, &shape, &host) != fwrite_ndarray_ok) written = false;
    }
    // The close flushes the last bytes, so it can be where a full disk shows.
    if (std::fclose(fp) != 0) written = false;
    if (!written) std::printf("Error: Could not write %s.\n", path);
    cudaFree(dbuff);
}

} // namespace zuvovev
