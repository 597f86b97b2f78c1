// A kernel that converts a float out of int's range: on a GPU the conversion saturates, in C++ it
// is undefined; a target built with ZUVOVEV_UB_CHECKS stops here with the sanitizer's report.
#include <zuvovev/zuvovev.hpp>

#include <cstdio>

__global__ void convert(const float* in, int* out) {
    out[threadIdx.x] = static_cast<int>(in[threadIdx.x]);
}

int main() {
    float* in = nullptr;
    int* out = nullptr;
    cudaMalloc(&in, sizeof(float));
    cudaMalloc(&out, sizeof(int));
    const float big = 1e20f;
    cudaMemcpy(in, &big, sizeof big, cudaMemcpyHostToDevice);
    zuvovev::launch(convert, 1, 1, in, out);
    int got = 0;
    cudaMemcpy(&got, out, sizeof got, cudaMemcpyDeviceToHost);
    std::printf("converted without a check: %d\n", got);
    cudaFree(in);
    cudaFree(out);
    return 0;
}
