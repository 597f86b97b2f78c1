#include "device/reliability_kernels.hpp"

namespace zuvovev_tests {
namespace {

__global__ void write_mirror_kernel(zuvovev::curarray<int>* q, int salt) {
    if (q == nullptr) return;
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int stride = static_cast<int>(blockDim.x * gridDim.x);
    for (int j = i; j < q->num_arrays; j += stride) {
        int* values = q->dev_arrays[j];
        if (values == nullptr) continue;
        for (int k = 0; k < q->sizes[j]; ++k)
            values[k] = salt + 1000 * j + k;
    }
}

__global__ void write_byte_kernel(unsigned char* p, int back, unsigned char value) {
    if (p != nullptr && blockIdx.x == 0 && threadIdx.x == 0) p[-back] = value;
}

} // namespace

void curarray_write_mirror(zuvovev::curarray<int>* dev_copy, int salt, int blocks, int threads) {
    zuvovev::launch(write_mirror_kernel, blocks, threads, dev_copy, salt);
}

void write_byte(unsigned char* p, int back, unsigned char value, int blocks, int threads) {
    zuvovev::launch(write_byte_kernel, blocks, threads, p, back, value);
}

} // namespace zuvovev_tests
