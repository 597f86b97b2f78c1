// Cooperative groups beyond the block: the warp-aggregated atomic on coalesced_threads() in a
// stream compaction, cg::reduce over a tile, and a tile shuffle of a 16-byte value.
#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>
#include <cuda_runtime.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace cg = cooperative_groups;

__device__ int atomic_agg_inc(int* counter) {
    cg::coalesced_group g = cg::coalesced_threads();
    int base = 0;
    if (g.thread_rank() == 0) base = atomicAdd(counter, static_cast<int>(g.size()));
    return g.shfl(base, 0) + static_cast<int>(g.thread_rank());
}

__global__ void keep_positive(const int* src, int n, int* dst, int* count) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n && src[i] > 0) dst[atomic_agg_inc(count)] = src[i];
}

__global__ void tile_stats(const int* in, int* sums, int* maxima, uint4* rotated) {
    cg::thread_block_tile<16> tile = cg::tiled_partition<16>(cg::this_thread_block());
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    const int v = in[i];
    const int s = cg::reduce(tile, v, cg::plus<int>());
    const int m = cg::reduce(tile, v, cg::greater<int>());
    const uint4 mine = make_uint4(i, i + 1, i + 2, i + 3);
    const uint4 other = tile.shfl_xor(mine, 1);
    if (tile.thread_rank() == 0) {
        sums[i / 16] = s;
        maxima[i / 16] = m;
    }
    rotated[i] = other;
}

int main() {
    const int n = 5000;
    std::vector<int> h(n);
    for (int i = 0; i < n; ++i)
        h[i] = (i * 37) % 11 - 5;
    int *src, *dst, *count;
    cudaMalloc(&src, n * sizeof(int));
    cudaMalloc(&dst, n * sizeof(int));
    cudaMalloc(&count, sizeof(int));
    cudaMemcpy(src, h.data(), n * sizeof(int), cudaMemcpyHostToDevice);
    cudaMemset(count, 0, sizeof(int));
    keep_positive<<<(n + 127) / 128, 128>>>(src, n, dst, count);
    int kept = 0;
    cudaMemcpy(&kept, count, sizeof kept, cudaMemcpyDeviceToHost);
    std::vector<int> got(kept > 0 && kept <= n ? kept : 0);
    cudaMemcpy(got.data(), dst, got.size() * sizeof(int), cudaMemcpyDeviceToHost);
    std::vector<int> want;
    for (int v : h)
        if (v > 0) want.push_back(v);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    int wrong = got != want;

    const int m = 256;
    int *sums, *maxima;
    uint4* rotated;
    cudaMalloc(&sums, m / 16 * sizeof(int));
    cudaMalloc(&maxima, m / 16 * sizeof(int));
    cudaMalloc(&rotated, m * sizeof(uint4));
    tile_stats<<<2, 128>>>(src, sums, maxima, rotated);
    std::vector<int> hs(m / 16), hm(m / 16);
    std::vector<uint4> hr(m);
    cudaMemcpy(hs.data(), sums, hs.size() * sizeof(int), cudaMemcpyDeviceToHost);
    cudaMemcpy(hm.data(), maxima, hm.size() * sizeof(int), cudaMemcpyDeviceToHost);
    cudaMemcpy(hr.data(), rotated, hr.size() * sizeof(uint4), cudaMemcpyDeviceToHost);
    for (int t = 0; t < m / 16; ++t) {
        int s = 0, mx = h[16 * t];
        for (int l = 0; l < 16; ++l) {
            s += h[16 * t + l];
            mx = std::max(mx, h[16 * t + l]);
        }
        wrong += hs[t] != s || hm[t] != mx;
    }
    for (int i = 0; i < m; ++i) {
        const unsigned j = static_cast<unsigned>(i ^ 1);
        wrong += hr[i].x != j || hr[i].y != j + 1 || hr[i].z != j + 2 || hr[i].w != j + 3;
    }
    wrong += cudaGetLastError() != cudaSuccess;
    cudaFree(src);
    cudaFree(dst);
    cudaFree(count);
    cudaFree(sums);
    cudaFree(maxima);
    cudaFree(rotated);
    std::printf("groups_aggregate: %s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
