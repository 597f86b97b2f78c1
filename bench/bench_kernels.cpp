// Ordinary CUDA kernels on the host backend next to the OpenMP loops a CPU programmer would write
// for the same work: a tiled 512 x 512 multiply against a cache-blocked multiply, a shared-memory
// tree reduction of 16,000,000 floats against an OpenMP reduction; what one __syncthreads costs
// per GPU thread of a 1024-thread block; and a barrier-free kernel. Names carry the CPU thread
// count (threads:N), so that bench/compare can pair them and take the 1 -> 2 scaling.
#include "zuvovev/hostgpu.hpp"
#include "zuvovev/runtime.hpp"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int tile = 16;
constexpr int mat_n = 512;
constexpr int reduce_n = 16000000;
constexpr int reduce_threads = 256;

__global__ void matmul_kf(const float* a, const float* b, float* c, int n) {
    __shared__ float as[tile][tile];
    __shared__ float bs[tile][tile];
    const int row = blockIdx.y * tile + threadIdx.y;
    const int col = blockIdx.x * tile + threadIdx.x;
    float acc = 0.0f;
    for (int t0 = 0; t0 < n; t0 += tile) {
        as[threadIdx.y][threadIdx.x] = a[row * n + t0 + threadIdx.x];
        bs[threadIdx.y][threadIdx.x] = b[(t0 + threadIdx.y) * n + col];
        __syncthreads();
        for (int j = 0; j < tile; ++j)
            acc += as[threadIdx.y][j] * bs[j][threadIdx.x];
        __syncthreads();
    }
    c[row * n + col] = acc;
}

__global__ void reduce_kf(const float* in, int n, float* sums) {
    ZUVOVEV_DYNAMIC_SHARED(float, s);
    const unsigned t = threadIdx.x;
    // Each thread first adds its grid-stride elements, then the block reduces in shared memory.
    float v = 0.0f;
    for (int i = blockIdx.x * blockDim.x + t; i < n; i += blockDim.x * gridDim.x)
        v += in[i];
    s[t] = v;
    __syncthreads();
    for (unsigned half = blockDim.x / 2; half > 0; half /= 2) {
        if (t < half) s[t] += s[t + half];
        __syncthreads();
    }
    if (t == 0) sums[blockIdx.x] = s[0];
}

__global__ void barriers_kf(int rounds, int* out) {
    int v = threadIdx.x;
    for (int r = 0; r < rounds; ++r) {
        v += r;
        __syncthreads();
    }
    if (v == -1) out[0] = v;
}

__global__ void saxpy_kf(int n, float a, const float* x, float* y) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) y[i] = a * x[i] + y[i];
}

// The host backend and OpenMP on the same number of CPU threads; a pause after a change lets a
// restarted pool settle before the first timed launch.
void use_threads(int n) {
    if (zuvovev::hostgpu::thread_count() != n) {
        zuvovev::hostgpu::set_thread_count(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    omp_set_num_threads(n);
}

template <typename T>
T* device_copy(const std::vector<T>& v) {
    T* d = nullptr;
    if (cudaMalloc(&d, v.size() * sizeof(T)) != cudaSuccess) return nullptr;
    cudaMemcpy(d, v.data(), v.size() * sizeof(T), cudaMemcpyHostToDevice);
    return d;
}

std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(i % 1000) * 0.001f;
    return v;
}

void BM_tiled_matmul_512(benchmark::State& state) {
    use_threads(static_cast<int>(state.range(0)));
    const auto a = ramp(1ULL * mat_n * mat_n), b = ramp(1ULL * mat_n * mat_n);
    float* da = device_copy(a);
    float* db = device_copy(b);
    float* dc = device_copy(a);
    for (auto _ : state) {
        zuvovev::launch(matmul_kf, dim3(mat_n / tile, mat_n / tile), dim3(tile, tile), da, db, dc,
                        mat_n);
        benchmark::DoNotOptimize(cudaDeviceSynchronize());
    }
    if (cudaGetLastError() != cudaSuccess) state.SkipWithError("launch failed");
    cudaFree(da);
    cudaFree(db);
    cudaFree(dc);
}

// Cache-blocked: 64 x 64 blocks of c, the k loop blocked too, the inner loop over contiguous
// rows of b so that it vectorises.
void BM_omp_blocked_matmul_512(benchmark::State& state) {
    use_threads(static_cast<int>(state.range(0)));
    const auto a = ramp(1ULL * mat_n * mat_n), b = ramp(1ULL * mat_n * mat_n);
    std::vector<float> c(1ULL * mat_n * mat_n);
    constexpr int bs = 64;
    for (auto _ : state) {
        float* cp = c.data();
        const float* ap = a.data();
        const float* bp = b.data();
#pragma omp parallel for collapse(2) schedule(static)
        for (int i0 = 0; i0 < mat_n; i0 += bs)
            for (int j0 = 0; j0 < mat_n; j0 += bs) {
                for (int i = i0; i < i0 + bs; ++i)
                    for (int j = j0; j < j0 + bs; ++j)
                        cp[i * mat_n + j] = 0.0f;
                for (int k0 = 0; k0 < mat_n; k0 += bs)
                    for (int i = i0; i < i0 + bs; ++i)
                        for (int k = k0; k < k0 + bs; ++k) {
                            const float aik = ap[i * mat_n + k];
                            for (int j = j0; j < j0 + bs; ++j)
                                cp[i * mat_n + j] += aik * bp[k * mat_n + j];
                        }
            }
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
}

void BM_shared_reduce_16M(benchmark::State& state) {
    use_threads(static_cast<int>(state.range(0)));
    const auto in = ramp(reduce_n);
    float* din = device_copy(in);
    const int blocks = 1024;
    std::vector<float> sums(blocks);
    float* dsums = device_copy(sums);
    for (auto _ : state) {
        zuvovev::launch(reduce_kf,
                        zuvovev::launch_config{dim3(blocks), dim3(reduce_threads),
                                               reduce_threads * sizeof(float), nullptr},
                        din, reduce_n, dsums);
        cudaMemcpy(sums.data(), dsums, blocks * sizeof(float), cudaMemcpyDeviceToHost);
        float total = 0.0f;
        for (float s : sums)
            total += s;
        benchmark::DoNotOptimize(total);
    }
    if (cudaGetLastError() != cudaSuccess) state.SkipWithError("launch failed");
    cudaFree(din);
    cudaFree(dsums);
}

void BM_omp_reduce_16M(benchmark::State& state) {
    use_threads(static_cast<int>(state.range(0)));
    const auto in = ramp(reduce_n);
    for (auto _ : state) {
        float total = 0.0f;
        const float* p = in.data();
#pragma omp parallel for reduction(+ : total) schedule(static)
        for (int i = 0; i < reduce_n; ++i)
            total += p[i];
        benchmark::DoNotOptimize(total);
    }
}

// One block of 1024 threads meeting at `rounds` barriers on one CPU thread; the counter is the
// time per GPU thread per barrier. Smaller blocks (the argument) show what the fibers' working set
// costs.
void BM_syncthreads(benchmark::State& state) {
    use_threads(1);
    constexpr int rounds = 200;
    const int threads = static_cast<int>(state.range(0));
    int* d = nullptr;
    cudaMalloc(&d, sizeof(int));
    for (auto _ : state) {
        zuvovev::launch(barriers_kf, 1, threads, rounds, d);
        benchmark::DoNotOptimize(cudaDeviceSynchronize());
    }
    if (cudaGetLastError() != cudaSuccess) state.SkipWithError("launch failed");
    cudaFree(d);
    state.counters["ns_per_thread_barrier"] =
        benchmark::Counter(1.0 * threads * rounds * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A barrier-free kernel of the ordinary kind: SAXPY on 4,000,000 floats in 256-thread blocks.
void BM_saxpy_4M(benchmark::State& state) {
    use_threads(static_cast<int>(state.range(0)));
    constexpr int n = 4000000;
    const auto x = ramp(n);
    float* dx = device_copy(x);
    float* dy = device_copy(x);
    for (auto _ : state) {
        zuvovev::launch(saxpy_kf, (n + 255) / 256, 256, n, 1.5f, dx, dy);
        benchmark::DoNotOptimize(cudaDeviceSynchronize());
    }
    if (cudaGetLastError() != cudaSuccess) state.SkipWithError("launch failed");
    cudaFree(dx);
    cudaFree(dy);
}

// The CPU thread counts: ZUVOVEV_BENCH_THREADS (comma-separated) or 1, 2 and all.
std::vector<int> thread_counts() {
    std::vector<int> counts;
    if (const char* env = std::getenv("ZUVOVEV_BENCH_THREADS")) {
        std::string s(env);
        for (std::size_t p = 0; p < s.size();) {
            const std::size_t q = s.find(',', p);
            counts.push_back(std::atoi(s.substr(p, q - p).c_str()));
            if (q == std::string::npos) break;
            p = q + 1;
        }
    } else {
        counts = {1, 2, static_cast<int>(std::thread::hardware_concurrency())};
    }
    return counts;
}

void threads_arg(benchmark::internal::Benchmark* b) {
    b->ArgName("threads");
    for (int t : thread_counts())
        b->Arg(t);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_tiled_matmul_512)->Apply(threads_arg);
BENCHMARK(BM_omp_blocked_matmul_512)->Apply(threads_arg);
BENCHMARK(BM_shared_reduce_16M)->Apply(threads_arg);
BENCHMARK(BM_omp_reduce_16M)->Apply(threads_arg);
BENCHMARK(BM_syncthreads)
    ->ArgName("block")
    ->Arg(1024)
    ->Arg(256)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_saxpy_4M)->Apply(threads_arg);

} // namespace
