#include "device/grid_stride_kernels.hpp"

#include "zuvovev/vorculib3.hpp"

namespace zuvovev_tests {
namespace {

struct sum_body {
    struct state {
        float s;
    };
    const float* in;
    int n;
    float* partial;
    __host__ __device__ sum_body(const float* i, int c, float* p) : in(i), n(c), partial(p) {}
    __host__ __device__ long long count() const { return n; }
    __host__ __device__ state begin(long long) const { return {0.0f}; }
    __host__ __device__ void step(state& st, long long i) const { st.s += in[i]; }
    __host__ __device__ void finish(state& st, long long t) const { partial[t] = st.s; }
};

struct mark_body {
    struct state {
        int thread, steps;
    };
    int* marks;
    int n;
    __host__ __device__ mark_body(int* m, int c) : marks(m), n(c) {}
    __host__ __device__ long long count() const { return n; }
    __host__ __device__ state begin(long long t) const { return {static_cast<int>(t), 0}; }
    __host__ __device__ void step(state& st, long long i) const {
        marks[i] = st.thread * 1000 + st.steps++;
    }
    __host__ __device__ void finish(state&, long long) const {}
};

// The same sums with a state that needs construction: the stand-in keeps such states on the stack
// in narrow lane runs instead of its thread-local storage.
struct constructed_sum_body {
    struct state {
        float s;
        __host__ __device__ state() : s(0.0f) {}
    };
    const float* in;
    int n;
    float* partial;
    __host__ __device__ constructed_sum_body(const float* i, int c, float* p)
        : in(i), n(c), partial(p) {}
    __host__ __device__ long long count() const { return n; }
    __host__ __device__ state begin(long long) const { return state(); }
    __host__ __device__ void step(state& st, long long i) const { st.s += in[i]; }
    __host__ __device__ void finish(state& st, long long t) const { partial[t] = st.s; }
};

__global__ void constructed_sum_kf(const float* in, int n, float* partial) {
    zuvovev::run_grid_stride(constructed_sum_body(in, n, partial));
}

__global__ void sum_kf(const float* in, int n, float* partial) {
    zuvovev::run_grid_stride(sum_body(in, n, partial));
}

__global__ void mark_kf(int* marks, int n) { zuvovev::run_grid_stride(mark_body(marks, n)); }

} // namespace

void strided_sums(const float* in, int n, float* partial, int blocks, int threads, bool lockstep) {
    if (lockstep)
        zuvovev::launch_grid_stride<sum_body>(sum_kf, blocks, threads, in, n, partial);
    else
        zuvovev::launch(sum_kf, blocks, threads, in, n, partial);
}

void constructed_strided_sums(const float* in, int n, float* partial, int blocks, int threads) {
    zuvovev::launch_grid_stride<constructed_sum_body>(constructed_sum_kf, blocks, threads, in, n,
                                                      partial);
}

void visit_marks(int* marks, int n, int blocks, int threads, bool lockstep) {
    if (lockstep)
        zuvovev::launch_grid_stride<mark_body>(mark_kf, blocks, threads, marks, n);
    else
        zuvovev::launch(mark_kf, blocks, threads, marks, n);
}

} // namespace zuvovev_tests
