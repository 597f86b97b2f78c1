// A histogram in shared memory (extern __shared__ with __align__, atomics on it), a warp sum
// through cooperative groups, and a volatile flag parameter.
#include <cooperative_groups.h>
#include <cuda_runtime.h>

#include <cstdio>
#include <vector>

namespace cg = cooperative_groups;

__global__ void histogram(const unsigned char* data, int n, unsigned int* bins, volatile int* seen) {
    extern __shared__ __align__(16) unsigned int local[];
    cg::thread_block block = cg::this_thread_block();
    for (int b = threadIdx.x; b < 256; b += blockDim.x)
        local[b] = 0;
    block.sync();
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x)
        atomicAdd(&local[data[i]], 1u);
    block.sync();
    for (int b = threadIdx.x; b < 256; b += blockDim.x)
        atomicAdd(&bins[b], local[b]);
    if (blockIdx.x == 0 && threadIdx.x == 0) *seen = 1;
}

__global__ void warp_sums(const int* in, int* out) {
    cg::thread_block_tile<32> warp = cg::tiled_partition<32>(cg::this_thread_block());
    int v = in[blockIdx.x * blockDim.x + threadIdx.x];
    for (int offset = warp.size() / 2; offset > 0; offset /= 2)
        v += warp.shfl_down(v, offset);
    if (warp.thread_rank() == 0) out[(blockIdx.x * blockDim.x + threadIdx.x) / 32] = v;
}

int main() {
    const int n = 100000;
    std::vector<unsigned char> h(n);
    std::vector<unsigned int> expect(256, 0);
    for (int i = 0; i < n; ++i) {
        h[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
        ++expect[h[i]];
    }
    unsigned char* d = nullptr;
    unsigned int* bins = nullptr;
    int* seen = nullptr;
    cudaMalloc(&d, n);
    cudaMalloc(&bins, 256 * sizeof(unsigned int));
    cudaMalloc(&seen, sizeof(int));
    cudaMemcpy(d, h.data(), n, cudaMemcpyHostToDevice);
    cudaMemset(bins, 0, 256 * sizeof(unsigned int));
    cudaMemset(seen, 0, sizeof(int));
    histogram<<<16, 128, 256 * sizeof(unsigned int)>>>(d, n, bins, seen);
    std::vector<unsigned int> got(256);
    cudaMemcpy(got.data(), bins, 256 * sizeof(unsigned int), cudaMemcpyDeviceToHost);
    int flag = 0;
    cudaMemcpy(&flag, seen, sizeof flag, cudaMemcpyDeviceToHost);

    const int threads = 256, blocks = 8;
    std::vector<int> vin(threads * blocks);
    for (size_t i = 0; i < vin.size(); ++i)
        vin[i] = static_cast<int>(i % 13) - 6;
    int *din = nullptr, *dout = nullptr;
    cudaMalloc(&din, vin.size() * sizeof(int));
    cudaMalloc(&dout, vin.size() / 32 * sizeof(int));
    cudaMemcpy(din, vin.data(), vin.size() * sizeof(int), cudaMemcpyHostToDevice);
    warp_sums<<<blocks, threads>>>(din, dout);
    std::vector<int> sums(vin.size() / 32);
    cudaMemcpy(sums.data(), dout, sums.size() * sizeof(int), cudaMemcpyDeviceToHost);
    int wrong = got != expect || flag != 1;
    for (size_t w = 0; w < sums.size(); ++w) {
        int s = 0;
        for (int l = 0; l < 32; ++l)
            s += vin[w * 32 + l];
        wrong += sums[w] != s;
    }
    wrong += cudaGetLastError() != cudaSuccess;
    cudaFree(d);
    cudaFree(bins);
    cudaFree(seen);
    cudaFree(din);
    cudaFree(dout);
    std::printf("groups_histogram: %s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
