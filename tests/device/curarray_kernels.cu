#include "device/curarray_kernels.hpp"

namespace zuvovev_tests {
namespace {

template <typename T>
__global__ void mark_kernel(zuvovev::curarray<T>* q) {
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int stride = static_cast<int>(blockDim.x * gridDim.x);
    for (int j = i; j < q->num_arrays; j += stride)
        for (int k = 0; k < q->sizes[j]; ++k)
            q->dev_arrays[j][k] = static_cast<T>(1000 * j + k);
}

template <typename T>
__global__ void set_size_kernel(zuvovev::curarray<T>* q, int j, int m) {
    q->sizes[j] = m;
}

template <typename T>
__global__ void swap_kernel(zuvovev::curarray<T>* q, int j, int k) {
    T* p = q->dev_arrays[j];
    q->dev_arrays[j] = q->dev_arrays[k];
    q->dev_arrays[k] = p;
    const int s = q->sizes[j];
    q->sizes[j] = q->sizes[k];
    q->sizes[k] = s;
}

} // namespace

template <typename T>
void curarray_mark(zuvovev::curarray<T>* a, int blocks, int threads) {
    zuvovev::launch(mark_kernel<T>, blocks, threads, a->dev_copy);
}

template <typename T>
void curarray_set_device_size(zuvovev::curarray<T>* a, int j, int m) {
    zuvovev::launch(set_size_kernel<T>, 1, 1, a->dev_copy, j, m);
}

template <typename T>
void curarray_swap_on_device(zuvovev::curarray<T>* a, int j, int k) {
    zuvovev::launch(swap_kernel<T>, 1, 1, a->dev_copy, j, k);
}

template void curarray_mark<int>(zuvovev::curarray<int>*, int, int);
template void curarray_mark<double>(zuvovev::curarray<double>*, int, int);
template void curarray_set_device_size<int>(zuvovev::curarray<int>*, int, int);
template void curarray_swap_on_device<int>(zuvovev::curarray<int>*, int, int);

} // namespace zuvovev_tests
