/// @file
/// `curarray<T>`: a ragged array (a table of sub-arrays, each with its own size) kept on the host
/// and mirrored on one GPU. The two copies meet only on request: curarray_push sends the host's
/// structure and contents to the mirror, curarray_pull brings the mirror's back. Kernels take the
/// device address of the mirror's device object (dev_copy) and reach every sub-array through it.
///
/// Every operation that touches the mirror makes the mirror's GPU current for its duration and
/// then restores the caller's current GPU, so the caller may sit on any GPU.
///
/// The operations are defined in the library and instantiated there for every type of
/// is_element_type (float, double, int, unsigned, long long, unsigned long long); any other
/// element type does not compile. The type itself and its construction are header-only,
/// so kernels in any translation unit can read the device object.
#pragma once

#include "zuvovev/element_type.hpp"
#include "zuvovev/vorculib3.hpp"

namespace zuvovev {

/// A ragged array with a GPU mirror. The field order is the layout that host and device share:
/// the device object is a byte copy of a host staging object.
///
/// Host object: sizes, host_arrays and dev_arrays are host tables of num_arrays entries;
/// host_arrays[j] is a host sub-array of sizes[j] elements (null when the size is 0) and
/// dev_arrays[j] its device twin (a device allocation, or null). Device object: device and
/// num_arrays as on the host, sizes and dev_arrays device addresses of device tables,
/// host_arrays and dev_copy null.
template <typename T>
struct curarray {
    static_assert(is_element_type<T>::value, ZUVOVEV_ELEMENT_TYPE_REFUSAL);

    int device;            ///< GPU holding the mirror, -1 when there is none
    curarray<T>* dev_copy; ///< device address of the device object, null when there is no mirror
    int num_arrays;        ///< number of sub-arrays
    int* sizes;            ///< sub-array sizes in elements
    T** host_arrays;       ///< host sub-arrays
    T** dev_arrays;        ///< device sub-arrays (the host's view of them)

    /// An empty array without a mirror (device -1, every other field 0 or null). Construction
    /// and destruction only reset the fields and release nothing: staging objects hold device
    /// addresses they do not own. Release with curarray_clear.
    __host__ __device__ curarray()
        : device(-1), dev_copy(nullptr), num_arrays(0), sizes(nullptr), host_arrays(nullptr),
          dev_arrays(nullptr) {}
    /// Resets the fields as the constructor does and releases nothing (see curarray_clear).
    __host__ __device__ ~curarray() { reset(); }

    /// Shallow copies: the copy names the same tables, sub-arrays and mirror as the original, and
    /// only one of the two may be cleared (clearing the other afterwards is refused where the
    /// runtime can tell, see curarray_clear).
    curarray(const curarray&) = default;
    /// Shallow copy assignment; the target's own storage is not released.
    curarray& operator=(const curarray&) = default;

    /// Takes the fields of `other` and leaves it as constructed, so that only one of the two
    /// still names the storage.
    __host__ __device__ curarray(curarray&& other) noexcept
        : device(other.device), dev_copy(other.dev_copy), num_arrays(other.num_arrays),
          sizes(other.sizes), host_arrays(other.host_arrays), dev_arrays(other.dev_arrays) {
        other.reset();
    }
    /// Takes the fields of `other` and leaves it as constructed. Like copy assignment, it
    /// releases nothing the target named before. Self-assignment does nothing.
    __host__ __device__ curarray& operator=(curarray&& other) noexcept {
        if (this != &other) {
            device = other.device;
            dev_copy = other.dev_copy;
            num_arrays = other.num_arrays;
            sizes = other.sizes;
            host_arrays = other.host_arrays;
            dev_arrays = other.dev_arrays;
            other.reset();
        }
        return *this;
    }

  private:
    __host__ __device__ void reset() {
        device = -1;
        dev_copy = nullptr;
        num_arrays = 0;
        sizes = nullptr;
        host_arrays = nullptr;
        dev_arrays = nullptr;
    }
};

/// Results of curarray_push, curarray_pull and curarray_device_delete.
enum curarray_result {
    curarray_ok = 1,              ///< done
    curarray_null = -1,           ///< the array pointer is null; nothing done
    curarray_no_mirror = -2,      ///< the array has no mirror (dev_copy null); nothing done
    curarray_no_scratch = -3,     ///< host scratch tables could not be allocated; nothing changed
    curarray_count_mismatch = -4, ///< the mirror's num_arrays differs from the host's; nothing
                                  ///< changed (rebuild the mirror with curarray_device_new)
    curarray_device_alloc = -5,   ///< push: a device sub-array could not be allocated; the
                                  ///< mirror records it as empty, the host keeps it, and the
                                  ///< next push tries again
    curarray_host_alloc = -6,     ///< pull: a host sub-array could not be allocated; it is left
                                  ///< null with the device's size, and the next pull tries again
    curarray_runtime_error = -7,  ///< a copy or release failed (see the runtime's last error)
    curarray_switch_failed = -8,  ///< the mirror's GPU could not be made current; nothing done
    curarray_not_pushed = -9,     ///< pull: a host sub-array the mirror never received (a push
                                  ///< could not allocate it, or it was sized on the host and not
                                  ///< pushed since) keeps its host contents and size
    curarray_stale_mirror = -10,  ///< device delete: the device object cannot be read (already
                                  ///< released, as through a copy of a cleared array): nothing
                                  ///< is released through it, and the array forgets its mirror
};

/// Gives the array n empty sub-arrays (all sizes 0, no host or device storage) and no mirror.
/// An array that already has sub-arrays or a mirror releases them first; `device` is kept unless
/// a mirror had to be released. n <= 0 or a failed table allocation leave it with no sub-arrays
/// (num_arrays 0, null tables). A null array, or a mirror that cannot be released (its GPU cannot
/// be made current), changes nothing.
template <typename T>
void curarray_resize(curarray<T>* a, int n);

/// Resizes host sub-array j to m elements, keeping the first min(old, m) values and zeroing the
/// rest; m <= 0 releases it. The mirror follows at the next curarray_push. Does nothing for a
/// null array, j outside [0, num_arrays), a size equal to the current one, or a failed
/// allocation (the sub-array stays as it was).
template <typename T>
void curarray_resize_array(curarray<T>* a, int j, int m);

/// Builds the mirror on the current GPU from the host copy, releasing any existing mirror first
/// (on its own GPU). All or nothing: when a device allocation or a structural copy fails,
/// everything allocated here is released, the array is left without a mirror (device -1,
/// dev_copy and every dev_arrays entry null, host contents untouched) and the runtime's last
/// error holds the cause. If an existing mirror cannot be released, it is kept and nothing is
/// built. A failed copy of sub-array contents leaves the mirror whole, with that error pending.
template <typename T>
void curarray_device_new(curarray<T>* a);

/// Sends structure and contents to the mirror: a device sub-array whose size (or pointer)
/// changed is released and reallocated, every non-empty one receives the host's elements. Ends
/// with cuda_errortrap("curarray_push cuda error:"). Returns curarray_ok, or curarray_null,
/// curarray_no_mirror, curarray_switch_failed, curarray_no_scratch, curarray_count_mismatch,
/// curarray_device_alloc or curarray_runtime_error.
template <typename T>
int curarray_push(curarray<T>* a);

/// Brings structure and contents back from the mirror: the host takes the device's pointers and
/// sizes (reallocating host sub-arrays whose size changed) and copies every sub-array's
/// elements. Error traps print pending runtime errors under the messages `dbg1`, `dbg2`, `dbg3`
/// and `<j> dbg <size>` (sub-array j and its size). A sub-array the mirror never received (the
/// device records it as empty, and the host has contents but no device twin, as after a push that
/// could not allocate it) is not taken from the device: the host keeps it, and the next push sends
/// it. Returns curarray_ok, or curarray_null, curarray_no_mirror, curarray_switch_failed,
/// curarray_no_scratch, curarray_count_mismatch, curarray_host_alloc, curarray_not_pushed or
/// curarray_runtime_error.
template <typename T>
int curarray_pull(curarray<T>* a);

/// Releases the mirror (device sub-arrays, device tables, device object) on its GPU; the host
/// copy stays as it was, with device -1 and dev_copy null. Returns curarray_ok, curarray_null,
/// curarray_no_mirror (nothing to release), curarray_switch_failed (mirror kept),
/// curarray_stale_mirror (the device object cannot be read, as when the mirror was already
/// released through a copy of this array: the host's device pointers are not followed, only the
/// object's own release is attempted, and the array is left without a mirror; the runtime's error
/// stays pending) or curarray_runtime_error (a release failed; the rest is released and the
/// array is left without a mirror).
template <typename T>
int curarray_device_delete(curarray<T>* a);

/// Releases everything, mirror and host storage, and leaves the array as constructed. An array
/// without a mirror is released on the host alone: no GPU switch, no runtime call. A mirror whose
/// GPU cannot be made current is abandoned, not released. A null array does nothing; clearing a
/// cleared array does nothing.
///
/// Copies are shallow, so an array and its copy name one storage, and only one of them may be
/// cleared. When the mirror's device object can no longer be read (it was released through the
/// other one), the clear is refused: it prints `curarray_clear: mirror already released, nothing
/// freed :<runtime's text>`, frees nothing (the host tables it names are then released or
/// owned by the other one) and leaves the array as constructed. A copy without a mirror cannot
/// be told from its original: clearing both releases the host tables twice.
template <typename T>
void curarray_clear(curarray<T>* a);

/// Owns a curarray: releases its host tables and its mirror (curarray_clear) when it goes out of
/// scope, which the curarray itself never does. Move-only, so that exactly one owner clears; the
/// operations take get(), and kernels take device().
///
///     zuvovev::curarray_owner<int> r(100);          // 100 empty sub-arrays
///     zuvovev::curarray_resize_array(r.get(), 0, 5);
///     zuvovev::curarray_device_new(r.get());
///     zuvovev::launch(kernel, blocks, threads, r.device());
///     zuvovev::curarray_pull(r.get());
///     // host and device storage released here
template <typename T>
class curarray_owner {
  public:
    /// An empty array: no sub-arrays, no mirror.
    curarray_owner() = default;
    /// An array of n empty sub-arrays (curarray_resize), without a mirror.
    explicit curarray_owner(int n) { curarray_resize(&array_, n); }
    /// Releases everything the array holds (curarray_clear).
    ~curarray_owner() { curarray_clear(&array_); }

    curarray_owner(const curarray_owner&) = delete;
    curarray_owner& operator=(const curarray_owner&) = delete;
    /// Takes over the array of `other`, which is left empty.
    curarray_owner(curarray_owner&& other) noexcept
        : array_(static_cast<curarray<T>&&>(other.array_)) {}
    /// Releases this owner's array, then takes over the array of `other`, which is left empty.
    curarray_owner& operator=(curarray_owner&& other) noexcept {
        if (this != &other) {
            curarray_clear(&array_);
            array_ = static_cast<curarray<T>&&>(other.array_);
        }
        return *this;
    }

    /// The owned array, for the curarray_* operations.
    curarray<T>* get() { return &array_; }
    /// The owned array, read-only.
    const curarray<T>* get() const { return &array_; }
    /// The owned array's fields.
    curarray<T>* operator->() { return &array_; }
    /// The owned array's fields, read-only.
    const curarray<T>* operator->() const { return &array_; }
    /// Device address of the mirror's device object, for kernels (null without a mirror).
    curarray<T>* device() const { return array_.dev_copy; }

    /// Gives up ownership: returns the array as it is and leaves this owner empty. The caller
    /// then releases it with curarray_clear.
    curarray<T> release() { return static_cast<curarray<T>&&>(array_); }

  private:
    curarray<T> array_;
};

/// Kernel: for every sub-array j (grid-stride over j) stores k into element k, k < sizes[j], of
/// the mirror behind the device object q. A null q does nothing.
__global__ void test_vorcurarray1_kf1(curarray<int>* q);

/// Self-test: builds a 100-sub-array mirror on the current GPU, pushes and pulls it through two
/// size changes and a kernel pass, printing "test_vorcurarray1:" and the sizes of sub-arrays
/// 0 to 4 twice (5 5 5 5 5, then 0 1 2 3 4). Runtime errors print as "debug..." trap lines.
void test_vorcurarray1();

} // namespace zuvovev
