#include "device/cuarray_kernels.hpp"

#include <cstdlib>

namespace zuvovev_tests {
namespace {

template <typename T>
__global__ void read_kernel(zuvovev::cuarray<T>* dq, T* out, int capacity, int* lengths) {
    const int tid = blockIdx.x * blockDim.x + threadIdx.x;
    const int n = dq->length;
    lengths[tid] = n;
    for (int i = tid; i < n && i < capacity; i += blockDim.x * gridDim.x)
        out[i] = dq->values[i];
}

template <typename T>
int read_copy(zuvovev::cuarray<T>* dq, int blocks, int threads, T* out, int capacity,
              int* length_seen) {
    const int total = blocks * threads;
    T* dout = nullptr;
    int* dlengths = nullptr;
    *length_seen = -1;
    if (cudaMalloc(&dout, sizeof(T) * (capacity > 0 ? capacity : 1)) != cudaSuccess ||
        cudaMalloc(&dlengths, sizeof(int) * total) != cudaSuccess) {
        cudaFree(dout);
        return cudaGetLastError();
    }
    // Elements the kernel does not write come back as the caller gave them.
    if (capacity > 0) cudaMemcpy(dout, out, sizeof(T) * capacity, cudaMemcpyHostToDevice);
    zuvovev::launch(read_kernel<T>, blocks, threads, dq, dout, capacity, dlengths);
    cudaDeviceSynchronize();
    const int err = cudaGetLastError();
    if (err == cudaSuccess) {
        if (capacity > 0) cudaMemcpy(out, dout, sizeof(T) * capacity, cudaMemcpyDeviceToHost);
        int* lengths = new int[total];
        cudaMemcpy(lengths, dlengths, sizeof(int) * total, cudaMemcpyDeviceToHost);
        *length_seen = lengths[0];
        for (int i = 1; i < total; ++i)
            if (lengths[i] != lengths[0]) *length_seen = -1;
        delete[] lengths;
    }
    cudaFree(dout);
    cudaFree(dlengths);
    return err;
}

__device__ int sum_of(const zuvovev::cuarray<int>& a) {
    int s = 0;
    for (int i = 0; i < a.length; ++i)
        s += a.values[i];
    return s;
}

__global__ void device_heap_kernel(device_heap_results* r) {
    zuvovev::cuarray<int> a;
    a.values = static_cast<int*>(malloc(5 * sizeof(int)));
    if (a.values == nullptr) return;
    a.length = 5;
    for (int i = 0; i < 5; ++i)
        a.values[i] = i + 1; // 1 .. 5, sum 15

    zuvovev::cuarray<int> b(a); // deep copy on the device heap
    r->copy_length = b.length;
    r->copy_distinct = (b.values != nullptr && b.values != a.values) ? 1 : 0;
    a.values[0] = 100; // must not show in the copy
    r->copy_sum = sum_of(b);

    zuvovev::cuarray<int> c(static_cast<zuvovev::cuarray<int>&&>(b));
    r->moved_length = c.length;
    r->moved_from_null = (b.values == nullptr && b.length == 0) ? 1 : 0;

    c = a; // copy assignment releases c's old storage on the device heap
    r->assigned_sum = sum_of(c);

    zuvovev::cuarray<int> none;
    none.length = 7; // no storage: copies as an empty array
    zuvovev::cuarray<int> none_copy(none);
    r->empty_copy = (none_copy.length == 0 && none_copy.values == nullptr) ? 1 : 0;
    none.length = 0;
} // a, b, c, none, none_copy are destroyed here, in device code

} // namespace

int read_device_copy(zuvovev::cuarray<float>* dq, int blocks, int threads, float* out, int capacity,
                     int* length_seen) {
    return read_copy(dq, blocks, threads, out, capacity, length_seen);
}

int read_device_copy(zuvovev::cuarray<int>* dq, int blocks, int threads, int* out, int capacity,
                     int* length_seen) {
    return read_copy(dq, blocks, threads, out, capacity, length_seen);
}

bool run_device_heap_kernel(device_heap_results* results) {
    *results = device_heap_results{-1, -1, -1, -1, -1, -1, -1};
    device_heap_results* d = nullptr;
    if (cudaMalloc(&d, sizeof(device_heap_results)) != cudaSuccess) return false;
    cudaMemcpy(d, results, sizeof(device_heap_results), cudaMemcpyHostToDevice);
    zuvovev::launch(device_heap_kernel, 1, 1, d);
    cudaDeviceSynchronize();
    const bool ok = cudaGetLastError() == cudaSuccess;
    cudaMemcpy(results, d, sizeof(device_heap_results), cudaMemcpyDeviceToHost);
    cudaFree(d);
    return ok;
}

} // namespace zuvovev_tests
