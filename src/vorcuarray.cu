// cuarray<T>: host members (resize, the device copy's send and release), the self-test and its
// kernel. Instantiated for every element type.
#include "zuvovev/vorculib3.hpp"
#include "zuvovev/vorcuarray.hpp"

#include <cstdio>

namespace zuvovev {

namespace {

// Bytes of n > 0 elements, computed in size_t so that no int product can overflow.
template <typename T>
std::size_t element_bytes(int n) {
    return static_cast<std::size_t>(n) * sizeof(T);
}

// A staging object holds a device object's bytes on the host. Its fields name device memory, so
// they are dropped, never released, before its destructor runs.
template <typename T>
void drop(cuarray<T>& staging) {
    staging.values = nullptr;
    staging.length = 0;
}

} // namespace

template <typename T>
void cuarray<T>::resize(int n) {
    if (n <= 0) {
        // No storage of zero or negative size: the array becomes empty.
        clear();
        return;
    }
    // Array new on the host (throwing before anything has changed). resize is host code, but
    // the host backend cannot refuse a call from a kernel at compile time as nvcc does, so the
    // storage follows the calling side like every other allocation of the class.
    T* fresh = allocate(n);
    if (fresh == nullptr) return; // device heap exhausted (device side only)
    if (values != nullptr) {
        const int keep = length < n ? length : n;
        for (int i = 0; i < keep; ++i)
            fresh[i] = values[i];
        for (int i = length > 0 ? length : 0; i < n; ++i)
            fresh[i] = T(0);
        release(values);
    } else {
        for (int i = 0; i < n; ++i)
            fresh[i] = T(0);
    }
    values = fresh;
    length = n;
}

template <typename T>
void cuarray<T>::device_free(cuarray<T>** dev) {
    if (dev == nullptr || *dev == nullptr) return;
    // Default-constructed, so that if the fetch fails the staging object names nothing and no
    // stray pointer is released.
    cuarray<T> staging;
    cudaMemcpy(&staging, *dev, sizeof(cuarray<T>), cudaMemcpyDeviceToHost);
    if (staging.values != nullptr) cudaFree(staging.values);
    drop(staging);
    cudaFree(*dev);
    *dev = nullptr;
}

template <typename T>
int cuarray<T>::_device_send_overwrite(cuarray<T>** dev) {
    const bool without_storage = length < 0 || values == nullptr;
    // No place to record a device copy: refused as a device object that cannot be made.
    if (dev == nullptr) return without_storage ? cuarray_no_empty_object : cuarray_no_device_object;

    device_free(dev);
    cuarray<T> staging; // length 0, values null

    if (without_storage) {
        if (cudaMalloc(dev, sizeof(cuarray<T>)) != cudaSuccess) {
            *dev = nullptr;
            return cuarray_no_empty_object;
        }
        cudaMemcpy(*dev, &staging, sizeof(cuarray<T>), cudaMemcpyHostToDevice);
        return cuarray_ok;
    }

    if (cudaMalloc(dev, sizeof(cuarray<T>)) != cudaSuccess) {
        *dev = nullptr;
        return cuarray_no_device_object;
    }
    staging.length = length;
    if (cudaMalloc(&staging.values, element_bytes<T>(length)) != cudaSuccess) {
        // The device object stays allocated and *dev points to it, so it is written as an empty
        // array: left unwritten, its bytes (often a freed object's) would be read by the next
        // device_free as a pointer to release.
        drop(staging);
        cudaMemcpy(*dev, &staging, sizeof(cuarray<T>), cudaMemcpyHostToDevice);
        return cuarray_no_device_storage;
    }
    cudaMemcpy(*dev, &staging, sizeof(cuarray<T>), cudaMemcpyHostToDevice);
    const cudaError_t copied =
        cudaMemcpy(staging.values, values, element_bytes<T>(length), cudaMemcpyHostToDevice);
    drop(staging);
    return copied == cudaSuccess ? cuarray_ok : cuarray_copy_failed;
}

template <typename T>
int cuarray<T>::device_send(cuarray<T>** dev) {
    if (dev == nullptr || *dev == nullptr) return _device_send_overwrite(dev);
    cuarray<T> staging;
    cudaMemcpy(&staging, *dev, sizeof(cuarray<T>), cudaMemcpyDeviceToHost);
    // An array without storage (also one with a negative length, which would otherwise ask for a
    // copy of a huge byte count) rebuilds the copy as an empty one.
    const bool has_storage = length > 0 && values != nullptr;
    if (has_storage && staging.length >= length) {
        const cudaError_t copied =
            cudaMemcpy(staging.values, values, element_bytes<T>(length), cudaMemcpyHostToDevice);
        drop(staging);
        return copied == cudaSuccess ? cuarray_ok : cuarray_copy_into_existing_failed;
    }
    drop(staging);
    return _device_send_overwrite(dev);
}

#define ZUVOVEV_CUARRAY_INSTANTIATE(T) template class cuarray<T>;
ZUVOVEV_FOR_EACH_ELEMENT_TYPE(ZUVOVEV_CUARRAY_INSTANTIATE)
#undef ZUVOVEV_CUARRAY_INSTANTIATE

__global__ void test_cuarray_sum_kf(cuarray<float>* dq, float* dres) {
    // The object's fields are read once and the sum kept in a register: the stores to *dres could
    // alias them, which would force a reload of length and values for every element. Same order
    // of additions, same rounding.
    const int n = dq->length;
    const float* const values = dq->values;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum = sum + values[i];
    *dres = sum;
}

float test_cuarray_sum(cuarray<float>* q) {
    float res = 0.0f;
    float* dres = nullptr;
    cuarray<float>* dq = nullptr;
    if (cudaMalloc(&dres, sizeof(float)) != cudaSuccess) dres = nullptr;

    const int sent = q->device_send(&dq);
    std::printf("error: res=%d\n", sent);

    // A kernel given a null result cell or a null device copy would fault; when an allocation has
    // failed the launch is skipped and the allocation's error is the one reported below.
    if (dres != nullptr && dq != nullptr) launch(test_cuarray_sum_kf, 1, 1, dq, dres);
    cudaDeviceSynchronize();
    const cudaError_t err = cudaGetLastError();
    if (err != cudaSuccess) std::printf("test_cuarray_sum Error: %s\n", cudaGetErrorString(err));

    if (dres != nullptr) cudaMemcpy(&res, dres, sizeof(float), cudaMemcpyDeviceToHost);
    q->device_free(&dq);
    cudaFree(dres);
    return res;
}

void test_cuarray() {
    cuarray<float> q1;
    q1.resize(100);
    for (int i = 0; i < 100; ++i)
        q1.values[i] = static_cast<float>(i);
    std::printf("q1.length=%d\n", q1.length);
    std::printf("sum of array: %1.6g\n", static_cast<double>(test_cuarray_sum(&q1)));
}

} // namespace zuvovev
