// Built with assertions on in every build type: the tests check what a failed device-side assert
// does.
#undef NDEBUG

#include "device/classic_kernels.hpp"

#include "zuvovev/runtime.hpp"

#include "zuvovev/cuvect3.hpp"
#include "zuvovev/vorcu_comp128.hpp"
#include "zuvovev/vorcu_random.hpp"

#include <cooperative_groups.h>

#include <cassert>
#include <cstddef>

namespace cg = cooperative_groups;

namespace zuvovev_tests {
namespace {

constexpr int tile = 16;

__global__ void matmul_kf(const float* a, const float* b, float* c, int n, int k, int m) {
    __shared__ float as[tile][tile];
    __shared__ float bs[tile][tile];
    const int row = blockIdx.y * tile + threadIdx.y;
    const int col = blockIdx.x * tile + threadIdx.x;
    float acc = 0.0f;
    for (int t0 = 0; t0 < k; t0 += tile) {
        const int ak = t0 + threadIdx.x, bk = t0 + threadIdx.y;
        as[threadIdx.y][threadIdx.x] = row < n && ak < k ? a[row * k + ak] : 0.0f;
        bs[threadIdx.y][threadIdx.x] = bk < k && col < m ? b[bk * m + col] : 0.0f;
        __syncthreads();
        for (int j = 0; j < tile; ++j)
            acc += as[threadIdx.y][j] * bs[j][threadIdx.x];
        __syncthreads();
    }
    if (row < n && col < m) c[row * m + col] = acc;
}

__global__ void tree_reduce_kf(const int* in, int n, int* sums) {
    ZUVOVEV_DYNAMIC_SHARED(int, s);
    const unsigned t = threadIdx.x;
    const unsigned i = blockIdx.x * blockDim.x + t;
    s[t] = i < static_cast<unsigned>(n) ? in[i] : 0;
    __syncthreads();
    for (unsigned half = blockDim.x / 2; half > 0; half /= 2) {
        if (t < half) s[t] += s[t + half];
        __syncthreads();
    }
    if (t == 0) sums[blockIdx.x] = s[0];
}

__device__ int warp_sum(int v) {
    for (int d = 16; d > 0; d /= 2)
        v += __shfl_down_sync(0xffffffffu, v, d);
    return v;
}

__global__ void warp_reduce_kf(const int* in, int n, int* sums) {
    __shared__ int per_warp[32];
    const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned lane = threadIdx.x % 32, warp = threadIdx.x / 32;
    int v = warp_sum(i < static_cast<unsigned>(n) ? in[i] : 0);
    if (lane == 0) per_warp[warp] = v;
    __syncthreads();
    if (warp == 0) {
        v = lane < (blockDim.x + 31) / 32 ? per_warp[lane] : 0;
        v = warp_sum(v);
        if (lane == 0) sums[blockIdx.x] = v;
    }
}

__global__ void scan_kf(const int* in, int n, int* out) {
    __shared__ int buf[2][1024];
    const unsigned t = threadIdx.x;
    const unsigned i = blockIdx.x * blockDim.x + t;
    int from = 0;
    buf[0][t] = i < static_cast<unsigned>(n) ? in[i] : 0;
    __syncthreads();
    for (unsigned d = 1; d < blockDim.x; d *= 2) {
        const int to = 1 - from;
        buf[to][t] = t >= d ? buf[from][t] + buf[from][t - d] : buf[from][t];
        __syncthreads();
        from = to;
    }
    if (i < static_cast<unsigned>(n)) out[i] = buf[from][t];
}

constexpr int radius = 2;

__global__ void stencil_kf(const float* in, int n, float* out) {
    ZUVOVEV_DYNAMIC_SHARED(float, s); // blockDim.x + 2 * radius
    const int g = blockIdx.x * blockDim.x + threadIdx.x;
    const int l = threadIdx.x + radius;
    s[l] = g < n ? in[g] : 0.0f;
    if (threadIdx.x < radius) {
        const int left = g - radius, right = g + static_cast<int>(blockDim.x);
        s[l - radius] = left >= 0 && left < n ? in[left] : 0.0f;
        s[l + blockDim.x] = right < n ? in[right] : 0.0f;
    }
    __syncthreads();
    if (g < n) {
        float r = 0.0f;
        for (int o = -radius; o <= radius; ++o)
            r += s[l + o];
        out[g] = r;
    }
}

__global__ void transpose_kf(const float* in, float* out, int rows, int cols) {
    __shared__ float t[32][33];
    int x = blockIdx.x * 32 + threadIdx.x;
    int y = blockIdx.y * 32 + threadIdx.y;
    for (int j = 0; j < 32; j += 8)
        if (x < cols && y + j < rows) t[threadIdx.y + j][threadIdx.x] = in[(y + j) * cols + x];
    __syncthreads();
    x = blockIdx.y * 32 + threadIdx.x;
    y = blockIdx.x * 32 + threadIdx.y;
    for (int j = 0; j < 32; j += 8)
        if (x < rows && y + j < cols) out[(y + j) * rows + x] = t[threadIdx.x][threadIdx.y + j];
}

__global__ void cg_reduce_kf(const int* in, int n, int* sums) {
    __shared__ int per_tile[32];
    cg::thread_block block = cg::this_thread_block();
    cg::thread_block_tile<32> warp = cg::tiled_partition<32>(block);
    const unsigned i = blockIdx.x * block.size() + block.thread_rank();
    int v = i < static_cast<unsigned>(n) ? in[i] : 0;
    for (int d = warp.size() / 2; d > 0; d /= 2)
        v += warp.shfl_down(v, d);
    if (warp.thread_rank() == 0) per_tile[warp.meta_group_rank()] = v;
    block.sync();
    if (block.thread_rank() == 0) {
        int s = 0;
        for (unsigned w = 0; w < warp.meta_group_size(); ++w)
            s += per_tile[w];
        sums[blockIdx.x] = s;
    }
}

__global__ void barrier_votes_kf(const int* pred, int* out) {
    const int t = threadIdx.x;
    const int c = __syncthreads_count(pred[t]);
    const int a = __syncthreads_and(pred[t]);
    const int o = __syncthreads_or(pred[t]);
    out[3 * t] = c;
    out[3 * t + 1] = a;
    out[3 * t + 2] = o;
}

__global__ void warp_votes_kf(const int* value, int* out, int per_thread) {
    const int t = threadIdx.x;
    const int v = value[t];
    const unsigned full = 0xffffffffu;
    int* o = out + per_thread * t;
    o[0] = static_cast<int>(__ballot_sync(full, v > 0));
    o[1] = __any_sync(full, v > 100);
    o[2] = __all_sync(full, v > -100);
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 700
    o[3] = static_cast<int>(__match_any_sync(full, v % 3));
#else
    o[3] = 0;
#endif
    o[4] = __shfl_xor_sync(full, v, 1);
    o[5] = __shfl_up_sync(full, v, 3);
    o[6] = __shfl_sync(full, v, 5, 8);
    o[7] = __shfl_down_sync(full, v, 2, 16);
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    o[8] = __reduce_add_sync(full, v);
    o[9] = __reduce_max_sync(full, v);
    o[10] = __reduce_min_sync(full, v);
    o[11] = static_cast<int>(__reduce_xor_sync(full, static_cast<unsigned>(v)));
#endif
    __syncwarp();
    o[12] = static_cast<int>(__activemask());
}

__global__ void index_kf(unsigned* out) {
    const unsigned long long block =
        blockIdx.x + gridDim.x * (blockIdx.y + 1ULL * gridDim.y * blockIdx.z);
    const unsigned per_block = blockDim.x * blockDim.y * blockDim.z;
    const unsigned t = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
    unsigned* o = out + 12 * (block * per_block + t);
    const unsigned v[12] = {threadIdx.x, threadIdx.y, threadIdx.z, blockIdx.x,
                            blockIdx.y,  blockIdx.z,  blockDim.x,  blockDim.y,
                            blockDim.z,  gridDim.x,   gridDim.y,   gridDim.z};
    for (int j = 0; j < 12; ++j)
        o[j] = v[j];
}

// Shared memory declared outside the kernel, as some kernels do.
__shared__ int block_total;

__global__ void file_scope_shared_kf(int* out) {
    if (threadIdx.x == 0) block_total = 0;
    __syncthreads();
    atomicAdd(&block_total, static_cast<int>(blockIdx.x));
    __syncthreads();
    out[blockIdx.x * blockDim.x + threadIdx.x] = block_total;
}

__global__ void neighbours_kf(int* out) {
    __shared__ int ids[1024];
    const unsigned t = threadIdx.x;
    ids[t] = static_cast<int>(t);
    __syncthreads();
    out[blockIdx.x * blockDim.x + t] = ids[(t + 1) % blockDim.x];
}

constexpr int bins = 64;

__global__ void histogram_kf(const int* in, int n, unsigned* hist) {
    __shared__ unsigned local[bins];
    for (int b = threadIdx.x; b < bins; b += blockDim.x)
        local[b] = 0;
    __syncthreads();
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x)
        atomicAdd(&local[in[i] & (bins - 1)], 1u);
    __syncthreads();
    for (int b = threadIdx.x; b < bins; b += blockDim.x)
        atomicAdd(&hist[b], local[b]);
}

// The float maximum built from atomicCAS on the bits, as kernels without atomicMax(float*) do.
__device__ float atomic_max_float(float* address, float v) {
    int* bits = reinterpret_cast<int*>(address);
    // Read through an atomic (a compare with 0 that swaps 0 for 0): a plain read would race with
    // the other threads' swaps.
    int old = atomicCAS(bits, 0, 0), assumed;
    do {
        assumed = old;
        if (__int_as_float(assumed) >= v) break;
        old = atomicCAS(bits, assumed, __float_as_int(v));
    } while (old != assumed);
    return __int_as_float(old);
}

__global__ void float_max_kf(const float* in, int n, float* result) {
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x)
        atomic_max_float(result, in[i]);
}

// The library's value types and generator on a 2-D grid: one value per pixel.
__host__ __device__ double pixel_value(int x, int y, int w) {
    int seed = x + w * y + 1;
    const float r = zuvovev::dpr32_randf(&seed);
    const zuvovev::cuvect3 v(x, y, r);
    const zuvovev::cuvect3 c = zuvovev::cuvect3_cross(v, zuvovev::cuvect3(1.0, 2.0, 3.0));
    const zuvovev::cmp::cucomp128 z = zuvovev::cmp::exp(zuvovev::cmp::cucomp128(r, 0.01 * x));
    return zuvovev::cuvect3_dot(c, c) + z.real * z.imag;
}

__global__ void pixels_kf(double* out, int w, int h) {
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x < w && y < h) out[y * w + x] = pixel_value(x, y, w);
}

__global__ void big_shared_kf(int* out, int use_shared) {
    ZUVOVEV_DYNAMIC_SHARED(int, s);
    if (!use_shared) return;
    s[threadIdx.x] = static_cast<int>(threadIdx.x);
    __syncthreads();
    out[threadIdx.x] = s[blockDim.x - 1 - threadIdx.x];
}

__device__ int deep(int depth, volatile int* sink) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    sink[0] = frame[0];
    return depth == 0 ? 0 : deep(depth - 1, sink) + frame[0];
}

// Thread 1 runs on a fiber (thread 0 reached the barrier first) and recurses far past its stack.
__global__ void overflow_kf(int* out, int depth) {
    __syncthreads();
    if (threadIdx.x == 1) out[0] = deep(depth, out);
}

__global__ void divergent_kf(int* out) {
    if (threadIdx.x != 1) __syncthreads();
    out[blockIdx.x * blockDim.x + threadIdx.x] = 1;
}

__global__ void early_exit_kf(int* out) {
    if (threadIdx.x == blockDim.x - 1) return;
    __syncthreads();
    out[blockIdx.x * blockDim.x + threadIdx.x] = 1;
}

__global__ void trap_kf(int* ran_after) {
    if (blockIdx.x == 0 && threadIdx.x == 3) __trap();
    __syncthreads();
    if (threadIdx.x == 0) ran_after[blockIdx.x] = 1;
}

__global__ void assert_kf(int* out) {
    assert(!(blockIdx.x == 1 && threadIdx.x == 0));
    out[blockIdx.x * blockDim.x + threadIdx.x] = 1;
}

__global__ void bad_mask_kf(int* out) {
    // Lane 0 names only lane 1.
    out[threadIdx.x] = __shfl_sync(threadIdx.x == 0 ? 2u : 0xffffffffu, 1, 0);
}

__global__ void warp_divergent_kf(int* out) {
    // The lower half shuffles over the whole warp while the upper half waits at the block barrier.
    if (threadIdx.x < 16)
        out[threadIdx.x] = __shfl_sync(0xffffffffu, 7, 0);
    else
        __syncthreads();
}

// Lanes of one full mask making different calls: half a ballot, half a __syncwarp.
__global__ void ballot_syncwarp_kf(int* out) {
    if (threadIdx.x < 16)
        out[threadIdx.x] = static_cast<int>(__ballot_sync(0xffffffffu, 1));
    else
        __syncwarp(0xffffffffu);
}

// The first five threads leave before the block's first intrinsic; the rest vote.
__global__ void exited_lanes_vote_kf(unsigned* out) {
    if (threadIdx.x < 5) return;
    const unsigned active = __activemask();
    out[2 * threadIdx.x] = active;
    out[2 * threadIdx.x + 1] = __ballot_sync(active, 1);
}

// The usual bounds check before a barrier: threads past n leave first, the rest share a tile.
__global__ void bounds_then_barrier_kf(const int* in, int* out, int n) {
    __shared__ int tile[1024];
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i >= n) return;
    tile[threadIdx.x] = in[i];
    __syncthreads();
    const unsigned j = threadIdx.x + 1;
    const bool right = j < blockDim.x && i + 1 < n;
    out[i] = tile[threadIdx.x] + (right ? tile[j] : 0);
}

// A warp-aggregated atomic: the flagged lanes of a warp take consecutive slots with one atomic,
// while the other lanes go on to the block barrier.
__global__ void aggregated_slots_kf(const int* flags, int n, int* counter, int* slots) {
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n && flags[i] != 0) {
        const unsigned active = __activemask();
        const int leader = __ffs(static_cast<int>(active)) - 1;
        const int lane = static_cast<int>(threadIdx.x % 32);
        int base = 0;
        if (lane == leader) base = atomicAdd(counter, __popc(active));
        base = __shfl_sync(active, base, leader);
        slots[i] = base + __popc(active & ((1u << lane) - 1u));
    }
    __syncthreads();
}

template <typename T>
T* to_device(const std::vector<T>& v) {
    T* d = nullptr;
    if (cudaMalloc(&d, v.size() * sizeof(T) + 1) != cudaSuccess) return nullptr;
    if (!v.empty() &&
        cudaMemcpy(d, v.data(), v.size() * sizeof(T), cudaMemcpyHostToDevice) != cudaSuccess) {
        cudaFree(d);
        return nullptr;
    }
    return d;
}

template <typename T>
T* device_buffer(std::size_t n) {
    T* d = nullptr;
    return cudaMalloc(&d, n * sizeof(T) + 1) == cudaSuccess ? d : nullptr;
}

// Waits, checks the launch, copies n results back and frees the device buffers.
template <typename T, typename... D>
bool finish(T* dout, std::vector<T>& out, std::size_t n, D*... extra) {
    bool ok = dout != nullptr && ((extra != nullptr) && ...) &&
              cudaDeviceSynchronize() == cudaSuccess && cudaPeekAtLastError() == cudaSuccess;
    out.assign(n, T());
    ok = ok && cudaMemcpy(out.data(), dout, n * sizeof(T), cudaMemcpyDeviceToHost) == cudaSuccess;
    cudaFree(dout);
    (cudaFree(const_cast<std::remove_const_t<D>*>(extra)), ...);
    return ok;
}

int blocks_for(std::size_t n, int threads) {
    return static_cast<int>((n + static_cast<std::size_t>(threads) - 1) /
                            static_cast<std::size_t>(threads));
}

} // namespace

bool tiled_matmul(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& c,
                  int n, int k, int m) {
    const float* da = to_device(a);
    const float* db = to_device(b);
    float* dc = device_buffer<float>(static_cast<std::size_t>(n) * m);
    if (da != nullptr && db != nullptr && dc != nullptr)
        zuvovev::launch(matmul_kf, dim3((m + tile - 1) / tile, (n + tile - 1) / tile),
                        dim3(tile, tile), da, db, dc, n, k, m);
    return finish(dc, c, static_cast<std::size_t>(n) * m, da, db);
}

bool tree_reduce(const std::vector<int>& in, std::vector<int>& block_sums, int threads) {
    const int* din = to_device(in);
    const int blocks = blocks_for(in.size(), threads);
    int* dsums = device_buffer<int>(blocks);
    if (din != nullptr && dsums != nullptr)
        zuvovev::launch(
            tree_reduce_kf,
            zuvovev::launch_config{dim3(blocks), dim3(threads), threads * sizeof(int), nullptr},
            din, static_cast<int>(in.size()), dsums);
    return finish(dsums, block_sums, blocks, din);
}

bool warp_reduce(const std::vector<int>& in, std::vector<int>& block_sums, int threads) {
    const int* din = to_device(in);
    const int blocks = blocks_for(in.size(), threads);
    int* dsums = device_buffer<int>(blocks);
    if (din != nullptr && dsums != nullptr)
        zuvovev::launch(warp_reduce_kf, blocks, threads, din, static_cast<int>(in.size()), dsums);
    return finish(dsums, block_sums, blocks, din);
}

bool bounds_then_barrier(const std::vector<int>& in, std::vector<int>& out, int threads) {
    const int* din = to_device(in);
    int* dout = device_buffer<int>(in.size());
    if (din != nullptr && dout != nullptr)
        zuvovev::launch(bounds_then_barrier_kf, dim3(blocks_for(in.size(), threads)), dim3(threads),
                        din, dout, static_cast<int>(in.size()));
    return finish(dout, out, in.size(), din);
}

bool aggregated_slots(const std::vector<int>& flags, int threads, int* count,
                      std::vector<int>& slots) {
    const int* dflags = to_device(flags);
    int* dcount = device_buffer<int>(1);
    int* dslots = device_buffer<int>(flags.size());
    if (dflags == nullptr || dcount == nullptr || dslots == nullptr) {
        cudaFree(const_cast<int*>(dflags));
        cudaFree(dcount);
        cudaFree(dslots);
        return false;
    }
    cudaMemset(dcount, 0, sizeof(int));
    cudaMemset(dslots, 0xFF, flags.size() * sizeof(int)); // -1 where no slot was taken
    zuvovev::launch(aggregated_slots_kf, dim3(blocks_for(flags.size(), threads)), dim3(threads),
                    dflags, static_cast<int>(flags.size()), dcount, dslots);
    const bool copied =
        cudaDeviceSynchronize() == cudaSuccess &&
        cudaMemcpy(count, dcount, sizeof(int), cudaMemcpyDeviceToHost) == cudaSuccess;
    cudaFree(dcount);
    return finish(dslots, slots, flags.size(), dflags) && copied;
}

bool block_scan(const std::vector<int>& in, std::vector<int>& out, int threads) {
    const int* din = to_device(in);
    int* dout = device_buffer<int>(in.size());
    if (din != nullptr && dout != nullptr)
        zuvovev::launch(scan_kf, dim3(blocks_for(in.size(), threads)), dim3(threads), din,
                        static_cast<int>(in.size()), dout);
    return finish(dout, out, in.size(), din);
}

bool stencil5(const std::vector<float>& in, std::vector<float>& out, int threads) {
    const float* din = to_device(in);
    float* dout = device_buffer<float>(in.size());
    if (din != nullptr && dout != nullptr)
        zuvovev::launch(stencil_kf,
                        zuvovev::launch_config{dim3(blocks_for(in.size(), threads)), dim3(threads),
                                               (threads + 2 * radius) * sizeof(float), nullptr},
                        din, static_cast<int>(in.size()), dout);
    return finish(dout, out, in.size(), din);
}

bool transpose(const std::vector<float>& in, std::vector<float>& out, int rows, int cols) {
    const float* din = to_device(in);
    float* dout = device_buffer<float>(in.size());
    if (din != nullptr && dout != nullptr)
        zuvovev::launch(transpose_kf, dim3((cols + 31) / 32, (rows + 31) / 32), dim3(32, 8), din,
                        dout, rows, cols);
    return finish(dout, out, in.size(), din);
}

bool cg_reduce(const std::vector<int>& in, std::vector<int>& block_sums, int threads) {
    const int* din = to_device(in);
    const int blocks = blocks_for(in.size(), threads);
    int* dsums = device_buffer<int>(blocks);
    if (din != nullptr && dsums != nullptr)
        zuvovev::launch(cg_reduce_kf, blocks, threads, din, static_cast<int>(in.size()), dsums);
    return finish(dsums, block_sums, blocks, din);
}

bool barrier_votes(const std::vector<int>& pred, std::vector<int>& out) {
    const int* dpred = to_device(pred);
    int* dout = device_buffer<int>(3 * pred.size());
    if (dpred != nullptr && dout != nullptr)
        zuvovev::launch(barrier_votes_kf, 1, static_cast<int>(pred.size()), dpred, dout);
    return finish(dout, out, 3 * pred.size(), dpred);
}

bool warp_votes(const std::vector<int>& value, std::vector<int>& out, int per_thread) {
    const int* dv = to_device(value);
    int* dout = device_buffer<int>(per_thread * value.size());
    if (dv != nullptr && dout != nullptr) {
        cudaMemset(dout, 0, per_thread * value.size() * sizeof(int));
        zuvovev::launch(warp_votes_kf, 1, static_cast<int>(value.size()), dv, dout, per_thread);
    }
    return finish(dout, out, per_thread * value.size(), dv);
}

bool index_codes(unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by, unsigned bz,
                 std::vector<unsigned>& out) {
    const std::size_t n = 12ULL * gx * gy * gz * bx * by * bz;
    unsigned* dout = device_buffer<unsigned>(n);
    if (dout != nullptr) zuvovev::launch(index_kf, dim3(gx, gy, gz), dim3(bx, by, bz), dout);
    return finish(dout, out, n);
}

bool file_scope_shared(int blocks, int threads, std::vector<int>& out) {
    int* dout = device_buffer<int>(static_cast<std::size_t>(blocks) * threads);
    if (dout != nullptr) zuvovev::launch(file_scope_shared_kf, blocks, threads, dout);
    return finish(dout, out, static_cast<std::size_t>(blocks) * threads);
}

bool shared_neighbours(int blocks, int threads, std::vector<int>& out) {
    int* dout = device_buffer<int>(static_cast<std::size_t>(blocks) * threads);
    if (dout != nullptr) zuvovev::launch(neighbours_kf, blocks, threads, dout);
    return finish(dout, out, static_cast<std::size_t>(blocks) * threads);
}

bool histogram(const std::vector<int>& in, std::vector<unsigned>& hist, int blocks, int threads) {
    const int* din = to_device(in);
    unsigned* dh = device_buffer<unsigned>(bins);
    if (din != nullptr && dh != nullptr) {
        cudaMemset(dh, 0, bins * sizeof(unsigned));
        zuvovev::launch(histogram_kf, blocks, threads, din, static_cast<int>(in.size()), dh);
    }
    return finish(dh, hist, bins, din);
}

bool float_max(const std::vector<float>& in, float& result) {
    const float* din = to_device(in);
    const std::vector<float> start{-1e30f};
    float* dr = to_device(start);
    if (din != nullptr && dr != nullptr)
        zuvovev::launch(float_max_kf, 16, 128, din, static_cast<int>(in.size()), dr);
    std::vector<float> r;
    const bool ok = finish(dr, r, 1, din);
    result = ok ? r[0] : 0.0f;
    return ok;
}

double pixel_reference(int x, int y, int w) { return pixel_value(x, y, w); }

bool pixels(int w, int h, std::vector<double>& out) {
    double* dout = device_buffer<double>(static_cast<std::size_t>(w) * h);
    if (dout != nullptr)
        zuvovev::launch(pixels_kf, dim3((w + 15) / 16, (h + 7) / 8), dim3(16, 8), dout, w, h);
    return finish(dout, out, static_cast<std::size_t>(w) * h);
}

int launch_shape_error(unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by, unsigned bz,
                       std::size_t shared_bytes, std::vector<int>* out) {
    int* d = device_buffer<int>(1024);
    if (d == nullptr) return -1;
    zuvovev::launch(
        big_shared_kf,
        zuvovev::launch_config{dim3(gx, gy, gz), dim3(bx, by, bz), shared_bytes, nullptr}, d,
        static_cast<int>(shared_bytes >= bx * sizeof(int) && by * bz == 1));
    const int e = cudaGetLastError();
    if (out != nullptr) {
        out->assign(bx, 0);
        cudaMemcpy(out->data(), d, bx * sizeof(int), cudaMemcpyDeviceToHost);
    }
    cudaFree(d);
    return e;
}

int launch_raised_shared(std::size_t raise_to, std::size_t shared_bytes) {
    const int set = cudaFuncSetAttribute(big_shared_kf, cudaFuncAttributeMaxDynamicSharedMemorySize,
                                         static_cast<int>(raise_to));
    if (set != cudaSuccess) return set;
    const int e = launch_shape_error(1, 1, 1, 64, 1, 1, shared_bytes, nullptr);
    cudaFuncSetAttribute(big_shared_kf, cudaFuncAttributeMaxDynamicSharedMemorySize, 48 * 1024);
    return e;
}

namespace {
template <typename F>
int fault_of(std::size_t n, F launch_it) {
    int* d = device_buffer<int>(n);
    if (d == nullptr) return -1;
    cudaMemset(d, 0, n * sizeof(int));
    launch_it(d);
    const int e = cudaPeekAtLastError();
    cudaFree(d);
    return e;
}
} // namespace

int launch_divergent_barrier(int blocks, int threads) {
    return fault_of(static_cast<std::size_t>(blocks) * threads,
                    [&](int* d) { zuvovev::launch(divergent_kf, blocks, threads, d); });
}

int launch_early_exit_barrier(int blocks, int threads) {
    return fault_of(static_cast<std::size_t>(blocks) * threads,
                    [&](int* d) { zuvovev::launch(early_exit_kf, blocks, threads, d); });
}

int launch_trap(int blocks, int threads) {
    return fault_of(blocks, [&](int* d) { zuvovev::launch(trap_kf, blocks, threads, d); });
}

int launch_assert(int blocks, int threads) {
    return fault_of(static_cast<std::size_t>(blocks) * threads,
                    [&](int* d) { zuvovev::launch(assert_kf, blocks, threads, d); });
}

int launch_stack_overflow(int depth) {
    return fault_of(2, [&](int* d) { zuvovev::launch(overflow_kf, 1, 2, d, depth); });
}

int launch_bad_mask() {
    return fault_of(32, [&](int* d) { zuvovev::launch(bad_mask_kf, 1, 32, d); });
}

int launch_ballot_syncwarp() {
    return fault_of(32, [&](int* d) { zuvovev::launch(ballot_syncwarp_kf, 1, 32, d); });
}

bool exited_lanes_vote(int threads, std::vector<unsigned>& out) {
    unsigned* d = device_buffer<unsigned>(2 * static_cast<std::size_t>(threads));
    if (d != nullptr) {
        cudaMemset(d, 0, 2 * static_cast<std::size_t>(threads) * sizeof(unsigned));
        zuvovev::launch(exited_lanes_vote_kf, 1, threads, d);
    }
    return finish(d, out, 2 * static_cast<std::size_t>(threads));
}

int launch_warp_divergent() {
    return fault_of(32, [&](int* d) { zuvovev::launch(warp_divergent_kf, 1, 32, d); });
}

namespace {
template <typename T>
__global__ void fill_forms_kf(T* out, T value, int n, int step = 2) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) out[i] = value + static_cast<T>(i * step);
}
__global__ void mark_kf(int* out, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) out[i] = 1;
}
__global__ void mark_kf(double* out, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) out[i] = 2.0;
}
__global__ void flag_kf(volatile int* flag) {
    if (threadIdx.x == 0) *flag = 7;
}
} // namespace

int launch_forms_wrong() {
    const int n = 100;
    float* f = device_buffer<float>(n);
    int* k = device_buffer<int>(n);
    double* d = device_buffer<double>(n);
    if (f == nullptr || k == nullptr || d == nullptr) return -1;
    ZUVOVEV_LAUNCH(fill_forms_kf, 1, 128)(f, 1.5f, n);    // T = float, step = 2
    ZUVOVEV_LAUNCH(mark_kf, dim3(1), dim3(128), 0)(k, n); // the int overload
    ZUVOVEV_LAUNCH(mark_kf, 1, 128, 0, nullptr)(d, n);    // the double overload
    ZUVOVEV_LAUNCH(flag_kf, 1, 32)(static_cast<volatile int*>(k + n - 1));
    if (cudaDeviceSynchronize() != cudaSuccess) return -1;
    std::vector<float> hf(n);
    std::vector<int> hk(n);
    std::vector<double> hd(n);
    cudaMemcpy(hf.data(), f, n * sizeof(float), cudaMemcpyDeviceToHost);
    cudaMemcpy(hk.data(), k, n * sizeof(int), cudaMemcpyDeviceToHost);
    cudaMemcpy(hd.data(), d, n * sizeof(double), cudaMemcpyDeviceToHost);
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        wrong += hf[i] != 1.5f + static_cast<float>(2 * i);
        wrong += hk[i] != (i == n - 1 ? 7 : 1);
        wrong += hd[i] != 2.0;
    }
    cudaFree(f);
    cudaFree(k);
    cudaFree(d);
    return wrong;
}

} // namespace zuvovev_tests
