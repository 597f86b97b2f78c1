/// @file
/// `cuarray<T>`: a one-dimensional array object (an element count and a pointer, nothing else) with
/// the same layout on host and device, and a device copy of it that kernels read.
///
/// Ownership and the two sides
/// ---------------------------
/// A host object owns `values`, made with array new and released with array delete. An object
/// created in device code owns storage from the device heap (malloc) and releases it with the
/// device heap's free. Which of the two an object holds is decided by where it lives: the
/// destructor (and every member that releases or allocates storage) picks the host or the device
/// allocator by the side it runs on. Under nvcc that is the compilation side (`__CUDA_ARCH__`);
/// under the host backend device code runs on the CPU, so the side is asked at run time
/// (zuvovev::in_device_code()). That is sound because an object never crosses sides with its
/// ownership: objects made in a kernel are destroyed in a kernel, host objects on the host.
///
/// A device copy is a separate object in GPU memory (cudaMalloc of the object's size) whose
/// `values` is a second cudaMalloc allocation of `length` elements, or null when empty. It is moved
/// between host and device as raw bytes (which is why the class keeps exactly its two fields and
/// stays standard-layout), is built by device_send / _device_send_overwrite and released only by
/// device_free: no destructor ever runs on it. Kernels receive it by address and may read and write
/// its elements, but must not destroy, reassign or move it, since its storage belongs to cudaMalloc
/// and not to the device heap. (Pass a kernel that address, never a cuarray by value: a by-value
/// copy of a host object would carry host pointers into device code.) Host staging objects that
/// hold a device object's bytes are cleared before their destructor runs, so a destructor never
/// releases a device pointer.
///
/// Copies
/// ------
/// Copying is a deep copy, so that two objects never own the same storage (a member-wise copy
/// would release it twice). On the host the copy is made with array new (the throwing form, like
/// resize: failure raises std::bad_alloc and, for assignment, leaves the target unchanged). In
/// device code it is made on the device heap; if the device heap is exhausted the copy is empty
/// (length 0, values null). An array without storage (values null or length <= 0) copies as an
/// empty array. Moving transfers the storage and leaves the source empty.
///
/// Arrays without storage
/// ----------------------
/// An array whose `values` is null or whose `length` is negative has no storage for every
/// operation. resize(n) with n <= 0 releases any storage and leaves the array empty (length 0,
/// values null).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "zuvovev/detail/device_heap.hpp"
#include "zuvovev/element_type.hpp"
#include "zuvovev/vorculib3.hpp"

namespace zuvovev {

/// Results of cuarray::device_send and cuarray::_device_send_overwrite, returned as the int values
/// shown (-1 names two outcomes, one of each function).
enum cuarray_result : int {
    /// The device copy is up to date.
    cuarray_ok = 1,
    /// device_send: the element copy into the existing device copy failed.
    cuarray_copy_into_existing_failed = -1,
    /// _device_send_overwrite: the device object could not be allocated, or dev is null; *dev is
    /// null.
    cuarray_no_device_object = -1,
    /// The device storage could not be allocated: *dev holds an empty array (release it with
    /// device_free).
    cuarray_no_device_storage = -2,
    /// The element copy failed: the device copy has its full length but undefined elements.
    cuarray_copy_failed = -3,
    /// The device object of an array without storage could not be allocated, or dev is null;
    /// *dev is null.
    cuarray_no_empty_object = -4,
};

/// A one-dimensional array of T: an element count and a pointer to the elements, nothing else,
/// with the same layout on host and device. Deep copies; resize keeps a prefix; device_send
/// builds or refreshes a device copy for kernels and device_free releases it. See the header
/// description for which allocator owns the storage on each side. Instantiated in the library
/// for the types of is_element_type; any other T does not compile.
template <typename T>
class cuarray {
    static_assert(is_element_type<T>::value, ZUVOVEV_ELEMENT_TYPE_REFUSAL);

  public:
    /// Number of elements.
    int length;
    /// The elements, or null when the array has no storage.
    T* values;

    /// An empty array: length 0, values null.
    __host__ __device__ cuarray() : length(0), values(nullptr) {}
    /// n elements, all zero (value-initialised, as std::vector<T>(n)); n <= 0 gives an empty
    /// array. Host code; the throwing array new, so a failed allocation raises std::bad_alloc.
    /// Explicit, so that a number never turns into an array by accident.
    explicit cuarray(int n) : length(0), values(nullptr) { resize(n); }

    /// Releases the storage (array delete on the host, the device heap's free in device code),
    /// then leaves the array empty.
    __host__ __device__ ~cuarray() { clear(); }

    /// Deep copy; see the header description for the allocator used on each side. An array
    /// without storage copies as an empty array.
    __host__ __device__ cuarray(const cuarray& other) : length(0), values(nullptr) {
        copy_from(other);
    }
    /// Deep copy assignment. On the host a failed allocation raises std::bad_alloc and leaves
    /// the target unchanged; in device code an exhausted device heap leaves it empty.
    /// Self-assignment does nothing.
    __host__ __device__ cuarray& operator=(const cuarray& other) {
        if (this != &other) copy_from(other);
        return *this;
    }

    /// Takes the storage of `other`, which is left empty.
    __host__ __device__ cuarray(cuarray&& other) noexcept
        : length(other.length), values(other.values) {
        other.length = 0;
        other.values = nullptr;
    }
    /// Releases this array's storage and takes that of `other`, which is left empty.
    /// Self-assignment does nothing.
    __host__ __device__ cuarray& operator=(cuarray&& other) noexcept {
        if (this != &other) {
            clear();
            length = other.length;
            values = other.values;
            other.length = 0;
            other.values = nullptr;
        }
        return *this;
    }

    /// Number of elements that can be accessed: length, or 0 for an array without storage.
    __host__ __device__ int size() const { return values != nullptr && length > 0 ? length : 0; }
    /// True when size() is 0.
    __host__ __device__ bool empty() const { return size() == 0; }
    /// The elements (values).
    __host__ __device__ T* data() { return values; }
    /// The elements (values).
    __host__ __device__ const T* data() const { return values; }
    /// Element i, unchecked: i must lie in [0, size()).
    __host__ __device__ T& operator[](int i) { return values[i]; }
    /// Element i, unchecked: i must lie in [0, size()).
    __host__ __device__ const T& operator[](int i) const { return values[i]; }
    /// First element, for range-based for loops over [begin(), end()).
    __host__ __device__ T* begin() { return values; }
    /// Past the last element: begin() + size().
    __host__ __device__ T* end() { return values + size(); }
    /// First element, for range-based for loops over [begin(), end()).
    __host__ __device__ const T* begin() const { return values; }
    /// Past the last element: begin() + size().
    __host__ __device__ const T* end() const { return values + size(); }

    /// Gives the array n elements, always in new storage: the first min(length, n) elements are
    /// kept, the others are zero. Allocation uses the throwing array new; on failure the array is
    /// unchanged. n <= 0 releases the storage and leaves the array empty.
    void resize(int n);

    /// Brings the device copy whose address is *dev up to date with this array (building one when
    /// *dev is null, or when the existing copy is too short or this array has no storage). An
    /// existing copy at least as long as this array keeps its object and its length; only its
    /// first `length` elements are rewritten. Returns 1 (cuarray_ok), -1
    /// (cuarray_copy_into_existing_failed) when that element copy fails, or a code of
    /// _device_send_overwrite.
    int device_send(cuarray<T>** dev);

    /// Releases any device copy at *dev and builds a fresh one of this array (codes:
    /// cuarray_result). Returns 1 on success; -1 the device object could not be allocated (*dev is
    /// null); -2 the device storage could not be allocated (*dev points to a device object that
    /// holds an empty array, to be released with device_free); -3 the element copy failed (*dev
    /// points to a device copy whose storage has the full length but undefined elements); -4 the
    /// device object of an array without storage could not be allocated (*dev is null). A null dev
    /// (no place to record a copy) is refused with -1, or -4 for an array without storage, before
    /// any runtime call.
    int _device_send_overwrite(cuarray<T>** dev);

    /// Releases the device copy at *dev (its storage, then the object) and sets *dev to null;
    /// nothing when dev or *dev is null. If *dev is not a readable device object, nothing is read
    /// from it as a pointer: only the object's own release is attempted (and refused by the
    /// runtime), and *dev is still cleared.
    void device_free(cuarray<T>** dev);

  private:
    // Releases the storage with the allocator of the calling side and leaves the array empty.
    __host__ __device__ void clear() {
        if (values != nullptr) release(values);
        values = nullptr;
        length = 0;
    }

    __host__ __device__ void copy_from(const cuarray& other) {
        if (other.values == nullptr || other.length <= 0) {
            clear();
            return;
        }
        const int n = other.length;
        T* fresh = allocate(n);
        if (fresh == nullptr) { // only in device code: the device heap is exhausted
            clear();
            return;
        }
        for (int i = 0; i < n; ++i)
            fresh[i] = other.values[i];
        clear();
        values = fresh;
        length = n;
    }

    // True when the calling code is device code, whose storage is the device heap.
    __host__ __device__ static bool on_device() { return in_device_code(); }

    // n > 0 elements: array new (throwing) on the host, the device heap in device code (null when
    // it is exhausted).
    __host__ __device__ static T* allocate(int n) {
#if defined(__CUDA_ARCH__)
        return static_cast<T*>(detail::device_heap_alloc(static_cast<std::size_t>(n) * sizeof(T)));
#else
        if (on_device())
            return static_cast<T*>(
                detail::device_heap_alloc(static_cast<std::size_t>(n) * sizeof(T)));
        return new T[static_cast<std::size_t>(n)];
#endif
    }

    __host__ __device__ static void release(T* p) {
#if defined(__CUDA_ARCH__)
        detail::device_heap_free(p);
#else
// The compiler sees both allocators reach this point and cannot know that the side decides
// which one made p.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
        if (on_device())
            detail::device_heap_free(p);
        else
            delete[] p;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
    }
};

/// @cond INTERNAL
// The device copy is written and read as raw bytes: the layout must be the two fields, in order,
// on both sides, for every element type.
#define ZUVOVEV_CUARRAY_LAYOUT(T)                                                                  \
    static_assert(std::is_standard_layout<cuarray<T>>::value,                                      \
                  "cuarray must stay standard-layout");                                            \
    static_assert(sizeof(cuarray<T>) == 2 * sizeof(T*), "cuarray holds its two fields only");      \
    static_assert(offsetof(cuarray<T>, length) == 0, "length is the first field");                 \
    static_assert(offsetof(cuarray<T>, values) == sizeof(T*),                                      \
                  "values is the second field, after length and its padding");
ZUVOVEV_FOR_EACH_ELEMENT_TYPE(ZUVOVEV_CUARRAY_LAYOUT)
#undef ZUVOVEV_CUARRAY_LAYOUT

#define ZUVOVEV_CUARRAY_EXTERN(T) extern template class cuarray<T>;
ZUVOVEV_FOR_EACH_ELEMENT_TYPE(ZUVOVEV_CUARRAY_EXTERN)
#undef ZUVOVEV_CUARRAY_EXTERN
/// @endcond

/// Kernel of test_cuarray_sum, one thread: sets *dres to 0, then adds the dq->length elements of
/// dq->values into it in index order, in single precision. Launch with 1 block of 1 thread.
__global__ void test_cuarray_sum_kf(cuarray<float>* dq, float* dres);

/// Sends q to the device (printing `error: res=<result>` and a newline, the result of
/// device_send), sums it there with test_cuarray_sum_kf, releases the device copy and returns
/// the sum. A failed launch or copy prints `test_cuarray_sum Error: <runtime's text>`.
float test_cuarray_sum(cuarray<float>* q);

/// Self-test: an array of 0 to 99 summed on the device; prints its length, the send result and
/// the sum (4950).
void test_cuarray();

} // namespace zuvovev
