// Prints the stand-in's default thread count and exits 0 when it is the expected one (argv[1]),
// after a launch on those threads has given the right result. Run by CTest under `taskset`, so the
// count is the one a process started with that affinity mask gets.
#include "zuvovev/hostgpu.hpp"
#include "zuvovev/runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
__global__ void write_index(unsigned* out) {
    out[blockIdx.x * blockDim.x + threadIdx.x] = blockIdx.x * blockDim.x + threadIdx.x;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s expected-thread-count\n", argv[0]);
        return 2;
    }
    const int expected = std::atoi(argv[1]);
    const int got = zuvovev::hostgpu::thread_count();
    std::printf("thread_count() = %d, expected %d\n", got, expected);
    constexpr int blocks = 40, threads = 100;
    unsigned* d = nullptr;
    if (cudaMalloc(&d, blocks * threads * sizeof(unsigned)) != cudaSuccess) return 3;
    zuvovev::launch(write_index, blocks, threads, d);
    std::vector<unsigned> out(blocks * threads);
    cudaMemcpy(out.data(), d, out.size() * sizeof(unsigned), cudaMemcpyDeviceToHost);
    cudaFree(d);
    for (unsigned i = 0; i < out.size(); ++i)
        if (out[i] != i) {
            std::printf("element %u is %u\n", i, out[i]);
            return 1;
        }
    return got == expected ? 0 : 1;
}
