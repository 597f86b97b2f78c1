#include "zuvovev/vorcurarray.hpp"

#include "zuvovev/vorcu_cudafunctions.hpp"

#include <cstddef>
#include <cstdio>
#include <new>

namespace zuvovev {
namespace {

// Makes `device` current and keeps the caller's GPU in *saved (-1 when it cannot be read, so
// that nothing is restored). False when the switch failed; its error is left pending.
bool enter_device(int device, int* saved) {
    if (cudaGetDevice(saved) != cudaSuccess) *saved = -1;
    return cudaSetDevice(device) == cudaSuccess;
}

void leave_device(int saved) {
    if (saved >= 0) cudaSetDevice(saved);
}

template <typename E>
std::size_t bytes_of(int n) {
    return n > 0 ? static_cast<std::size_t>(n) * sizeof(E) : 0;
}

// Keeps the first failure of an operation that goes on after it.
void note(int* result, int failure) {
    if (*result == curarray_ok) *result = failure;
}

// Reads the device object into a staging object. On failure the staging object stays reset,
// so nothing downstream follows stale addresses.
template <typename T>
bool fetch_device_object(const curarray<T>* a, curarray<T>* staging) {
    if (cudaMemcpy(staging, a->dev_copy, sizeof(curarray<T>), cudaMemcpyDeviceToHost) ==
        cudaSuccess)
        return true;
    *staging = curarray<T>();
    return false;
}

// Host sub-arrays and tables; the device side must already be released (or abandoned).
template <typename T>
void release_host(curarray<T>* a) {
    for (int j = 0; j < a->num_arrays; ++j) {
        if (a->host_arrays != nullptr) {
            delete[] a->host_arrays[j];
            a->host_arrays[j] = nullptr;
        }
        if (a->dev_arrays != nullptr) a->dev_arrays[j] = nullptr;
        if (a->sizes != nullptr) a->sizes[j] = 0;
    }
    delete[] a->sizes;
    delete[] a->host_arrays;
    delete[] a->dev_arrays;
    a->sizes = nullptr;
    a->host_arrays = nullptr;
    a->dev_arrays = nullptr;
    a->num_arrays = 0;
}

// Undoes a partly built mirror: everything curarray_device_new allocated, none of the host copy.
template <typename T>
void abandon_mirror(curarray<T>* a, curarray<T>* staging) {
    cudaFree(a->dev_copy);
    cudaFree(staging->dev_arrays);
    cudaFree(staging->sizes);
    for (int j = 0; j < a->num_arrays; ++j) {
        cudaFree(a->dev_arrays[j]);
        a->dev_arrays[j] = nullptr;
    }
    a->dev_copy = nullptr;
    a->device = -1;
}

// The body of a push, on the mirror's GPU.
template <typename T>
int push_mirror(curarray<T>* a) {
    curarray<T> staging;
    if (!fetch_device_object(a, &staging)) return curarray_runtime_error;
    // Tables of different lengths cannot be matched entry by entry.
    if (staging.num_arrays != a->num_arrays) return curarray_count_mismatch;
    const int n = a->num_arrays;
    T** dev_ptrs = new (std::nothrow) T*[n];
    int* dev_sizes = new (std::nothrow) int[n];
    if (dev_ptrs == nullptr || dev_sizes == nullptr) {
        delete[] dev_ptrs;
        delete[] dev_sizes;
        return curarray_no_scratch;
    }
    int result = curarray_ok;
    if (cudaMemcpy(dev_ptrs, staging.dev_arrays, bytes_of<T*>(n), cudaMemcpyDeviceToHost) !=
            cudaSuccess ||
        cudaMemcpy(dev_sizes, staging.sizes, bytes_of<int>(n), cudaMemcpyDeviceToHost) !=
            cudaSuccess) {
        result = curarray_runtime_error; // nothing changed yet
    } else {
        // The scratch tables end up as the device's new view of every sub-array. They match the
        // host tables except where an allocation failed: that sub-array is recorded on the device
        // as empty, so no kernel writes through a null pointer, and the next push retries it.
        for (int j = 0; j < n; ++j) {
            const int m = a->sizes[j];
            if (m != dev_sizes[j] || a->dev_arrays[j] != dev_ptrs[j]) {
                if (cudaFree(dev_ptrs[j]) != cudaSuccess) note(&result, curarray_runtime_error);
                dev_ptrs[j] = nullptr;
                a->dev_arrays[j] = nullptr;
                dev_sizes[j] = 0;
                if (m > 0) {
                    if (cudaMalloc(&a->dev_arrays[j], bytes_of<T>(m)) != cudaSuccess) {
                        // Skipping the copy keeps the out-of-memory error as the one reported.
                        a->dev_arrays[j] = nullptr;
                        note(&result, curarray_device_alloc);
                        continue;
                    }
                    dev_sizes[j] = m;
                    dev_ptrs[j] = a->dev_arrays[j];
                }
            }
            if (m > 0 && cudaMemcpy(a->dev_arrays[j], a->host_arrays[j], bytes_of<T>(m),
                                    cudaMemcpyHostToDevice) != cudaSuccess)
                note(&result, curarray_runtime_error);
        }
        curarray<T> written;
        written.device = a->device;
        written.num_arrays = n;
        written.sizes = staging.sizes;
        written.dev_arrays = staging.dev_arrays;
        if (cudaMemcpy(staging.sizes, dev_sizes, bytes_of<int>(n), cudaMemcpyHostToDevice) !=
                cudaSuccess ||
            cudaMemcpy(staging.dev_arrays, dev_ptrs, bytes_of<T*>(n), cudaMemcpyHostToDevice) !=
                cudaSuccess ||
            cudaMemcpy(a->dev_copy, &written, sizeof(curarray<T>), cudaMemcpyHostToDevice) !=
                cudaSuccess)
            note(&result, curarray_runtime_error);
    }
    delete[] dev_ptrs;
    delete[] dev_sizes;
    return result;
}

// The body of a pull, on the mirror's GPU, between the "dbg1" trap and the switch back.
template <typename T>
int pull_mirror(curarray<T>* a) {
    curarray<T> staging;
    const bool fetched = fetch_device_object(a, &staging);
    const int n = a->num_arrays;
    const bool matched = fetched && staging.num_arrays == n;
    T** dev_ptrs = matched ? new (std::nothrow) T*[n] : nullptr;
    int* dev_sizes = matched ? new (std::nothrow) int[n] : nullptr;
    cuda_errortrap("dbg2");
    if (!fetched) return curarray_runtime_error;
    if (!matched) return curarray_count_mismatch;
    if (dev_ptrs == nullptr || dev_sizes == nullptr) {
        delete[] dev_ptrs;
        delete[] dev_sizes;
        return curarray_no_scratch;
    }
    const bool copied = cudaMemcpy(dev_ptrs, staging.dev_arrays, bytes_of<T*>(n),
                                   cudaMemcpyDeviceToHost) == cudaSuccess &&
                        cudaMemcpy(dev_sizes, staging.sizes, bytes_of<int>(n),
                                   cudaMemcpyDeviceToHost) == cudaSuccess;
    cuda_errortrap("dbg3");
    int result = copied ? curarray_ok : curarray_runtime_error;
    for (int j = 0; copied && j < n; ++j) {
        const int d = dev_sizes[j];
        // The device records as empty a sub-array a push could not allocate (and one sized on
        // the host since the last push still has no device twin): the device did not change it,
        // it never had it, so the host's contents are the only copy and stay.
        if (d == 0 && dev_ptrs[j] == nullptr && a->dev_arrays[j] == nullptr && a->sizes[j] > 0 &&
            a->host_arrays[j] != nullptr) {
            note(&result, curarray_not_pushed);
            continue;
        }
        if (a->dev_arrays[j] != dev_ptrs[j]) a->dev_arrays[j] = dev_ptrs[j];
        // A sub-array left null by an earlier failed allocation is retried, so that a pull never
        // reports success while the host lacks contents the device has.
        if (a->sizes[j] != d || (d > 0 && a->host_arrays[j] == nullptr)) {
            delete[] a->host_arrays[j];
            a->host_arrays[j] = nullptr;
            if (d <= 0) {
                a->sizes[j] = 0;
                continue;
            }
            // Zeroed, so that a copy that fails below leaves defined values.
            a->host_arrays[j] = new (std::nothrow) T[d]();
            a->sizes[j] = d;
            if (a->host_arrays[j] == nullptr) note(&result, curarray_host_alloc);
        }
        if (a->host_arrays[j] != nullptr && a->dev_arrays[j] != nullptr) {
            if (cudaMemcpy(a->host_arrays[j], a->dev_arrays[j], bytes_of<T>(d),
                           cudaMemcpyDeviceToHost) != cudaSuccess)
                note(&result, curarray_runtime_error);
            char text[50];
            std::snprintf(text, sizeof text, "%d dbg %d", j, a->sizes[j]);
            cuda_errortrap(text);
        }
    }
    delete[] dev_ptrs;
    delete[] dev_sizes;
    return result;
}

} // namespace

template <typename T>
void curarray_resize(curarray<T>* a, int n) {
    if (a == nullptr) return;
    if (a->dev_copy != nullptr) {
        // The tables of a copy whose mirror is gone may be gone too: forget, do not release.
        if (curarray_device_delete(a) == curarray_stale_mirror) *a = curarray<T>();
        // A mirror whose GPU cannot be made current is kept, and with it the host tables that
        // know its sub-arrays.
        if (a->dev_copy != nullptr) return;
    }
    release_host(a);
    if (n <= 0) return;
    int* sizes = new (std::nothrow) int[n];
    T** host_arrays = new (std::nothrow) T*[n];
    T** dev_arrays = new (std::nothrow) T*[n];
    if (sizes == nullptr || host_arrays == nullptr || dev_arrays == nullptr) {
        delete[] sizes;
        delete[] host_arrays;
        delete[] dev_arrays;
        return;
    }
    for (int j = 0; j < n; ++j) {
        sizes[j] = 0;
        host_arrays[j] = nullptr;
        dev_arrays[j] = nullptr;
    }
    a->num_arrays = n;
    a->sizes = sizes;
    a->host_arrays = host_arrays;
    a->dev_arrays = dev_arrays;
}

template <typename T>
void curarray_resize_array(curarray<T>* a, int j, int m) {
    if (a == nullptr || j < 0 || j >= a->num_arrays || a->sizes[j] == m) return;
    if (m <= 0) {
        delete[] a->host_arrays[j];
        a->host_arrays[j] = nullptr;
        a->sizes[j] = 0;
        return;
    }
    T* grown = new (std::nothrow) T[m];
    if (grown == nullptr) return;
    T* old = a->host_arrays[j];
    // A sub-array that a failed pull left without storage has nothing to keep.
    const int kept = old == nullptr ? 0 : (a->sizes[j] < m ? a->sizes[j] : m);
    for (int k = 0; k < kept; ++k)
        grown[k] = old[k];
    for (int k = kept; k < m; ++k)
        grown[k] = T(0);
    delete[] old;
    a->host_arrays[j] = grown;
    a->sizes[j] = m;
}

template <typename T>
void curarray_device_new(curarray<T>* a) {
    if (a == nullptr) return;
    if (a->dev_copy != nullptr) {
        if (curarray_device_delete(a) == curarray_stale_mirror) {
            // Nothing to build from: the host tables may have gone with the mirror.
            *a = curarray<T>();
            return;
        }
        if (a->dev_copy != nullptr) return; // its GPU cannot be made current: keep it
    }
    int current = 0;
    cudaGetDevice(&current);
    a->device = current;
    const int n = a->num_arrays;
    curarray<T> staging;
    staging.device = a->device;
    staging.num_arrays = n;
    // Only the structure decides whether the mirror is usable; a failed copy of contents leaves
    // a whole mirror and its error pending, as a push would.
    bool whole = cudaMalloc(&staging.sizes, bytes_of<int>(n)) == cudaSuccess &&
                 cudaMemcpy(staging.sizes, a->sizes, bytes_of<int>(n), cudaMemcpyHostToDevice) ==
                     cudaSuccess;
    for (int j = 0; whole && j < n; ++j) {
        if (a->dev_arrays[j] != nullptr) {
            cudaFree(a->dev_arrays[j]);
            a->dev_arrays[j] = nullptr;
        }
        if (a->sizes[j] > 0) {
            whole = cudaMalloc(&a->dev_arrays[j], bytes_of<T>(a->sizes[j])) == cudaSuccess;
            if (whole)
                cudaMemcpy(a->dev_arrays[j], a->host_arrays[j], bytes_of<T>(a->sizes[j]),
                           cudaMemcpyHostToDevice);
        }
    }
    whole = whole && cudaMalloc(&staging.dev_arrays, bytes_of<T*>(n)) == cudaSuccess &&
            cudaMemcpy(staging.dev_arrays, a->dev_arrays, bytes_of<T*>(n),
                       cudaMemcpyHostToDevice) == cudaSuccess;
    whole = whole && cudaMalloc(&a->dev_copy, sizeof(curarray<T>)) == cudaSuccess &&
            cudaMemcpy(a->dev_copy, &staging, sizeof(curarray<T>), cudaMemcpyHostToDevice) ==
                cudaSuccess;
    // Half a mirror would leak what only its tables know, and let push, pull and kernels follow
    // null or missing tables; the cause stays pending as the runtime's last error.
    if (!whole) abandon_mirror(a, &staging);
}

template <typename T>
int curarray_push(curarray<T>* a) {
    if (a == nullptr) return curarray_null;
    if (a->dev_copy == nullptr) return curarray_no_mirror;
    int saved = -1;
    const int result = enter_device(a->device, &saved) ? push_mirror(a) : curarray_switch_failed;
    cuda_errortrap("curarray_push cuda error:");
    leave_device(saved);
    return result;
}

template <typename T>
int curarray_pull(curarray<T>* a) {
    if (a == nullptr) return curarray_null;
    if (a->dev_copy == nullptr) return curarray_no_mirror;
    int saved = -1;
    const bool switched = enter_device(a->device, &saved);
    cuda_errortrap("dbg1");
    const int result = switched ? pull_mirror(a) : curarray_switch_failed;
    leave_device(saved);
    return result;
}

template <typename T>
int curarray_device_delete(curarray<T>* a) {
    if (a == nullptr) return curarray_null;
    if (a->dev_copy == nullptr) return curarray_no_mirror;
    int saved = -1;
    if (!enter_device(a->device, &saved)) {
        leave_device(saved);
        return curarray_switch_failed;
    }
    curarray<T> staging;
    if (!fetch_device_object(a, &staging)) {
        // An unreadable device object is one already released, typically through a shallow copy
        // of this array that was cleared: the host tables it shares may be gone as well, so none
        // of their device pointers is followed. Releasing the object itself lets the runtime
        // say what it is (an invalid device pointer, when it was freed).
        cudaFree(a->dev_copy);
        a->device = -1;
        a->dev_copy = nullptr;
        leave_device(saved);
        return curarray_stale_mirror;
    }
    int result = curarray_ok;
    for (int j = 0; j < a->num_arrays; ++j) {
        if (a->dev_arrays[j] != nullptr) {
            if (cudaFree(a->dev_arrays[j]) != cudaSuccess) note(&result, curarray_runtime_error);
            a->dev_arrays[j] = nullptr;
        }
    }
    if (cudaFree(staging.dev_arrays) != cudaSuccess || cudaFree(staging.sizes) != cudaSuccess ||
        cudaFree(a->dev_copy) != cudaSuccess)
        note(&result, curarray_runtime_error);
    a->device = -1;
    a->dev_copy = nullptr;
    leave_device(saved);
    return result;
}

template <typename T>
void curarray_clear(curarray<T>* a) {
    if (a == nullptr) return;
    // Without a mirror there is no GPU to switch to: device is -1, and cudaSetDevice(-1) would
    // leave an error pending for some later, unrelated error trap.
    const bool mirrored = a->dev_copy != nullptr;
    int saved = -1;
    bool stale = false;
    if (mirrored) {
        enter_device(a->device, &saved);
        stale = curarray_device_delete(a) == curarray_stale_mirror;
    }
    // A mirror that could not be released (its GPU cannot be made current) is abandoned here.
    a->device = -1;
    a->dev_copy = nullptr;
    if (stale) {
        // The host tables belong to whichever copy released the mirror: freeing them here would
        // free them twice.
        cuda_errortrap("curarray_clear: mirror already released, nothing freed");
        *a = curarray<T>();
    } else {
        release_host(a);
    }
    if (mirrored) leave_device(saved);
}

__global__ void test_vorcurarray1_kf1(curarray<int>* q) {
    if (q == nullptr) return;
    // 64-bit index and stride: a grid of 2^31 threads or more cannot wrap. The tables are read
    // once per sub-array, not once per element (the stores could alias them otherwise).
    const long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
    const long long stride = static_cast<long long>(blockDim.x) * gridDim.x;
    const long long n = q->num_arrays;
    int* const* const tables = q->dev_arrays;
    const int* const sizes = q->sizes;
    for (long long j = i; j < n; j += stride) {
        int* const values = tables[j];
        const int m = sizes[j];
        if (values == nullptr) continue;
        for (int k = 0; k < m; ++k)
            values[k] = k;
    }
}

namespace {
// Size of sub-array j as the self-test prints it: 0 when the tables could not be made.
int printed_size(const curarray<int>* q, int j) {
    return q->sizes != nullptr && j < q->num_arrays ? q->sizes[j] : 0;
}
} // namespace

void test_vorcurarray1() {
    std::printf("test_vorcurarray1:\n");
    int device = 0;
    cudaGetDevice(&device);

    curarray<int>* q = new (std::nothrow) curarray<int>();
    if (q == nullptr) return;
    q->device = device;
    curarray_resize(q, 100);

    curarray_device_new(q);
    const cudaError_t error = cudaGetLastError();
    if (error != cudaSuccess) std::printf("debug error trap 1: %s\n", cudaGetErrorString(error));

    for (int j = 0; j < 100; ++j)
        curarray_resize_array(q, j, 5);
    curarray_push(q);
    curarray_pull(q);
    cuda_errortrap("debug: error trap 2");
    for (int j = 0; j < 5; ++j)
        std::printf("array[%d], size %d\n", j, printed_size(q, j));

    for (int j = 0; j < 100; ++j) {
        curarray_resize_array(q, j, j % 5);
        cuda_errortrap("debug: error trap resize2");
    }
    curarray_push(q);
    curarray_pull(q);

    launch(test_vorcurarray1_kf1, 128, 1, q->dev_copy);
    cuda_errortrap("debug: error trap kf1");

    curarray_pull(q);
    cuda_errortrap("debug: error trap pull2");
    for (int j = 0; j < 5; ++j)
        std::printf("array[%d], size %d\n", j, printed_size(q, j));

    curarray_clear(q);
    delete q;
    cuda_errortrap("debug: error trap 3");
}

// Every element type; the struct refuses any other at compile time.
#define ZUVOVEV_CURARRAY_INSTANTIATE(T)                                                            \
    template struct curarray<T>;                                                                   \
    template void curarray_resize<T>(curarray<T>*, int);                                           \
    template void curarray_resize_array<T>(curarray<T>*, int, int);                                \
    template void curarray_device_new<T>(curarray<T>*);                                            \
    template int curarray_push<T>(curarray<T>*);                                                   \
    template int curarray_pull<T>(curarray<T>*);                                                   \
    template int curarray_device_delete<T>(curarray<T>*);                                          \
    template void curarray_clear<T>(curarray<T>*);

ZUVOVEV_FOR_EACH_ELEMENT_TYPE(ZUVOVEV_CURARRAY_INSTANTIATE)

#undef ZUVOVEV_CURARRAY_INSTANTIATE

} // namespace zuvovev
