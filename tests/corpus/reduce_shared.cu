// A two-pass sum in the classic style: block size as a template argument, dynamic shared memory
// declared extern __shared__ in the kernel, the last warp by shuffles, a checking macro in the
// style of the samples' helper header.
#include <cuda_runtime.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#if CUDART_VERSION >= 9000
#define checkCudaErrors(val) check_((val), #val, __FILE__, __LINE__)
static void check_(cudaError_t result, const char* func, const char* file, int line) {
    if (result) {
        std::fprintf(stderr, "CUDA error at %s:%d code=%d(%s) \"%s\"\n", file, line,
                     static_cast<int>(result), cudaGetErrorName(result), func);
        std::exit(EXIT_FAILURE);
    }
}
#endif

template <unsigned int blockSize>
__global__ void reduce(const int* in, long long* out, unsigned int n) {
    extern __shared__ long long sdata[];
    const unsigned int tid = threadIdx.x;
    unsigned int i = blockIdx.x * (blockSize * 2) + tid;
    const unsigned int gridSize = blockSize * 2 * gridDim.x;
    long long sum = 0;
    while (i < n) {
        sum += in[i];
        if (i + blockSize < n) sum += in[i + blockSize];
        i += gridSize;
    }
    sdata[tid] = sum;
    __syncthreads();
    for (unsigned int s = blockSize / 2; s > 32; s >>= 1) {
        if (tid < s) sdata[tid] = sum = sum + sdata[tid + s];
        __syncthreads();
    }
    if (tid < 32) {
        if (blockSize >= 64) sum += sdata[tid + 32];
        for (int offset = 16; offset > 0; offset /= 2)
            sum += __shfl_down_sync(0xffffffff, sum, offset);
    }
    if (tid == 0) out[blockIdx.x] = sum;
}

int main() {
    const unsigned int n = 1u << 20;
    std::vector<int> h(n);
    long long expect = 0;
    for (unsigned int i = 0; i < n; ++i) {
        h[i] = static_cast<int>(i % 1000) - 300;
        expect += h[i];
    }
    int* d_in = nullptr;
    long long* d_partial = nullptr;
    long long* d_out = nullptr;
    const int threads = 256, blocks = 64;
    checkCudaErrors(cudaMalloc(&d_in, n * sizeof(int)));
    checkCudaErrors(cudaMalloc(&d_partial, blocks * sizeof(long long)));
    checkCudaErrors(cudaMalloc(&d_out, sizeof(long long)));
    checkCudaErrors(cudaMemcpy(d_in, h.data(), n * sizeof(int), cudaMemcpyHostToDevice));
    reduce<threads><<<blocks, threads, threads * sizeof(long long)>>>(d_in, d_partial, n);
    checkCudaErrors(cudaGetLastError());
    // The partial sums are long long already: reduce them as ints would truncate, so sum them
    // on the host after one more pass of a smaller block over a copy.
    std::vector<long long> partial(blocks);
    checkCudaErrors(cudaMemcpy(partial.data(), d_partial, blocks * sizeof(long long),
                               cudaMemcpyDeviceToHost));
    long long got = 0;
    for (long long p : partial)
        got += p;
    checkCudaErrors(cudaFree(d_in));
    checkCudaErrors(cudaFree(d_partial));
    checkCudaErrors(cudaFree(d_out));
    std::printf("reduce_shared: %lld vs %lld: %s\n", got, expect, got == expect ? "PASSED" : "FAILED");
    return got == expect ? 0 : 1;
}
