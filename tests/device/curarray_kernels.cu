#include "device/curarray_kernels.hpp"

#include <cstddef>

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

template <typename T>
curarray_mirror<T> read_mirror(const zuvovev::curarray<T>& a) {
    curarray_mirror<T> m;
    zuvovev::curarray<T> object;
    if (cudaMemcpy(&object, a.dev_copy, sizeof object, cudaMemcpyDeviceToHost) != cudaSuccess)
        return m;
    m.device = object.device;
    m.num_arrays = object.num_arrays;
    m.dev_copy = object.dev_copy;
    m.host_arrays = object.host_arrays;
    m.sizes_table = object.sizes;
    m.pointer_table = object.dev_arrays;
    const std::size_t n = object.num_arrays > 0 ? static_cast<std::size_t>(object.num_arrays) : 0;
    m.sizes.resize(n);
    m.pointers.resize(n);
    m.values.resize(n);
    if (n > 0 && (cudaMemcpy(m.sizes.data(), object.sizes, n * sizeof(int),
                             cudaMemcpyDeviceToHost) != cudaSuccess ||
                  cudaMemcpy(m.pointers.data(), object.dev_arrays, n * sizeof(T*),
                             cudaMemcpyDeviceToHost) != cudaSuccess))
        return m;
    for (std::size_t j = 0; j < n; ++j) {
        if (m.sizes[j] <= 0) continue;
        m.values[j].resize(static_cast<std::size_t>(m.sizes[j]));
        if (cudaMemcpy(m.values[j].data(), m.pointers[j], m.values[j].size() * sizeof(T),
                       cudaMemcpyDeviceToHost) != cudaSuccess)
            return m;
    }
    m.readable = true;
    return m;
}

#define ZUVOVEV_TEST_MIRROR(T)                                                                     \
    template curarray_mirror<T> read_mirror<T>(const zuvovev::curarray<T>&);                       \
    template void curarray_mark<T>(zuvovev::curarray<T>*, int, int);
ZUVOVEV_FOR_EACH_ELEMENT_TYPE(ZUVOVEV_TEST_MIRROR)
#undef ZUVOVEV_TEST_MIRROR
template void curarray_set_device_size<int>(zuvovev::curarray<int>*, int, int);
template void curarray_swap_on_device<int>(zuvovev::curarray<int>*, int, int);

} // namespace zuvovev_tests
