/// @file
/// Operations on plain device buffers (fill, sum, minimum and maximum, random fills), the random
/// fills' timing test, and the writer of the shaped-array file.
///
/// The buffer operations
/// ---------------------
/// Each takes a raw device pointer and an element count and runs one frame: a guard (a null
/// buffer or n <= 0 gives the neutral result at once, with no runtime call and no message), the
/// launch shape, the scratch arrays, one launch on the default stream, a wait for the whole
/// device, then the runtime's last error, if any, printed once as the operation's message. Then
/// the per-thread partial results are copied back and combined on the host in slot order, and the
/// scratch is released. After a reported error the result has no meaning. No operation returns an
/// error code, raises, or stops the process.
///
/// A scratch array that cannot be allocated is reported by the operation's message and skips the
/// launch (a kernel handed a null scratch pointer would fault); nothing that was allocated
/// survives the call.
///
/// Before anything is allocated or launched, each operation checks that [dbuff, dbuff + n) lies
/// inside one live allocation of the current GPU (a range past the end of its allocation, host
/// memory, freed memory, another GPU's memory). If it does not, the operation prints its message
/// with the runtime's illegal-address text (cudaErrorIllegalAddress), writes nothing, leaves the
/// runtime's last error as it was and delivers its neutral result (the random fills also leave
/// the seed untouched). Under the cuda backend the check asks the runtime for the pointer's
/// allocation (cudaPointerGetAttributes, then the allocation's extent through the driver's
/// cuMemGetAddressRange, found at run time with cudaGetDriverEntryPoint, so that nothing links
/// the driver library); where the driver entry point is not available only the first element's
/// allocation and device are checked.
///
/// Element types: dbuff_setall, dbuff_sum and dbuff_minmax (and their kernels) are built for
/// float, double, int, unsigned, long long and unsigned long long; a call with any other element
/// type does not compile. The random fills write floats.
///
/// Kernels walk their elements with a grid-stride loop whose index is 64-bit internally, so a
/// count close to 2^31 cannot overflow the last stride step. The launch shapes of dbuff_sum and
/// dbuff_minmax depend on n alone, and so does the order in which they add and compare: the same
/// n and content give the same result, bit for bit, on every call.
///
/// The shaped-array file
/// ---------------------
/// One record is the number of dimensions D (a 32-bit int), the D extents (32-bit ints), then the
/// elements, all raw in host byte order, with no header or padding. D <= 0 gives the record D
/// alone; an extent <= 0 makes the element count 0, so the record ends after the extents.
#pragma once

#include <cstdio>
#include <type_traits>

#include "zuvovev/vorculib3.hpp"
#include "zuvovev/vorcuarray.hpp"

namespace zuvovev {

/// Results of fwrite_ndarray, returned as the int values shown.
enum fwrite_ndarray_result : int {
    /// The record was handed to the stream whole.
    fwrite_ndarray_ok = 1,
    /// The file is null (`fwrite_ndarray: fp=NULL` is printed); nothing is written.
    fwrite_ndarray_null_file = -1,
    /// The element count differs from the product of the extents (`fwrite_ndarray: buffer is
    /// size <count>, while shape is size <product>` is printed); nothing is written. A product
    /// beyond 64 bits counts as a mismatch and is printed as 9223372036854775807.
    fwrite_ndarray_size_mismatch = -2,
    /// A write was short or failed (a full disk, a stream not open for writing): the record is
    /// incomplete. A failure the stream meets only when it flushes later is reported by the
    /// caller's fflush or fclose.
    fwrite_ndarray_write_failed = -3,
    /// A null shape or element array, or one whose length is positive while its values are null;
    /// nothing is written and nothing is printed.
    fwrite_ndarray_bad_array = -4,
};

/// Writes one record of the shaped-array file: appends `shape` (D = shape->length extents) and
/// `array` (its elements in index order) at the current position of fp; neither closes nor flushes
/// the file. The element count must equal the product of the extents, computed in 64 bits. Returns
/// one of the fwrite_ndarray_* codes. Instantiated for every type of is_element_type (the
/// element type is not recorded: a reader must know it); any other T does not compile.
///
/// A write to a pipe or socket whose reader has gone fails with fwrite_ndarray_write_failed
/// instead of ending the process: SIGPIPE is blocked in the calling thread for the duration of
/// the call and a SIGPIPE the call's own writes raised is consumed; the caller's signal mask,
/// handlers and already pending signals are left as they were. Bytes still in the stream's buffer
/// when the call returns reach the pipe at the caller's next fflush or fclose, under the caller's
/// own SIGPIPE disposition.
template <typename T>
typename element_result<T, int>::type fwrite_ndarray(FILE* fp, const cuarray<int>* shape,
                                                     const cuarray<T>* array);

namespace detail {
/// @cond INTERNAL
// The element types the buffer operations are built for. Naming any other type in a call is
// refused here, at compile time, rather than by the linker.
template <typename T>
struct dbuff_element {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, int> ||
                      std::is_same_v<T, unsigned> || std::is_same_v<T, long long> ||
                      std::is_same_v<T, unsigned long long>,
                  "dbuff_setall, dbuff_sum and dbuff_minmax are built for float, double, int, "
                  "unsigned, long long and unsigned long long elements only");
    using type = T;
};
template <typename T>
using dbuff_element_t = typename dbuff_element<T>::type;

// The thread seeds of a random fill from the caller's seed, made by a kernel into the device
// array dseeds[0, count): the values the host makes, seeds[k] = t = step(t + k + 1). Returns the
// caller's seed after the fill (the last one). The cuda backend's fills use it.
int device_seeds(int seed, int* dseeds, int count);
long device_seeds(long seed, long* dseeds, int count);
/// @endcond
} // namespace detail

// Kernels of the buffer operations. Thread k (global index) visits k, k + S, k + 2S, ... below n,
// with S the number of threads in the grid.

/// Kernel of dbuff_setall: stores value into every element of dbuff[0, n).
template <typename T, typename = detail::dbuff_element_t<T>>
__global__ void dbuff_setall_kf(T* dbuff, int n, T value);
/// Kernel of dbuff_sum: thread k adds the elements it visits, in increasing index order from 0,
/// into sums[k] (one slot per launched thread); a thread that visits nothing stores 0.
template <typename T, typename = detail::dbuff_element_t<T>>
__global__ void dbuff_sum_kf(T* dbuff, int n, T* sums);
/// Kernel of dbuff_minmax: threads k < n store the largest and smallest element they visit into
/// maxima[k] and minima[k] (strict comparisons from element k on, so a NaN at k sticks and later
/// NaNs are skipped); threads k >= n write nothing. Note the order: maxima before minima.
template <typename T, typename = detail::dbuff_element_t<T>>
__global__ void dbuff_minmax_kf(T* dbuff, int n, T* maxima, T* minima);

/// Fills dbuff[0, n) with value, launched with `blocks` blocks of `threads` threads as
/// given; a shape the device refuses (zero blocks, zero or more than 1024 threads) is reported as
/// `vorcu::dbuff_setall error: <runtime's text>` and leaves the buffer unchanged. Null dbuff or
/// n <= 0: nothing.
template <typename T, typename = detail::dbuff_element_t<T>>
void dbuff_setall(T* dbuff, int n, T value, int blocks, int threads);

/// Sum of dbuff[0, n) in type T. n <= 100 runs one thread; above, 10 blocks of
/// min(512, floor(sqrt(n / 10))) threads add strided partial sums, which the host adds in slot
/// order. Integer sums wrap modulo 2^bits (signed ones as two's complement, as a GPU's adder
/// does; never undefined behaviour). Null dbuff or n <= 0 gives 0. Errors print
/// `vorcu::dbuff_sum error: <text>`.
template <typename T, typename = detail::dbuff_element_t<T>>
T dbuff_sum(T* dbuff, int n);

/// Smallest and largest element of dbuff[0, n), stored through min and max where those are
/// not null (note the order, min first). n <= 25 runs one thread; above, 25 blocks of
/// min(512, floor(sqrt(n / 25))) threads. Comparisons are strict, so a NaN at element 0 gives NaN
/// for both, and a NaN at an index below the thread count hides that thread's later elements;
/// other NaNs are skipped. Null dbuff or n <= 0 stores 0. Errors print
/// `vorcu::dbuff_minmax error: <text>`.
template <typename T, typename = detail::dbuff_element_t<T>>
void dbuff_minmax(T* dbuff, int n, T* min, T* max);

/// @file
/// Random fills
/// ------------
/// One seed per GPU thread, made on the host from the caller's seed: with C = blocks * threads
/// and t the caller's seed (1 for a null pointer in the 32-bit fills, 0 in the 64-bit fill),
/// thread k gets t = step(t + k + 1) for k = 0 .. C - 1 in order (the addition wraps), and the
/// last t is written back through the seed pointer before the launch, so the next call continues
/// with fresh streams even if this launch fails. Thread k then writes the (m + 1)-th number of its
/// stream into element k + m * C. The content depends on the starting seed, n, blocks and threads
/// alone; element 0 is always the first number of the stream of step(t + 1).
///
/// Null dbuff or n <= 0: nothing happens and the seed is untouched. A grid whose thread count
/// blocks * threads is not in [1, 2^31 - 1], or seed arrays that cannot be allocated (host or
/// device), are reported by the operation's message; then nothing is launched and the seed is
/// untouched. Errors of the seed copy, the launch or the kernel are reported by the message after
/// the wait; the seed has then already advanced.

/// Fills dbuff[0, n) with uniform numbers in [0, 1] from dpr32_randf, one stream per GPU
/// thread (see Random fills in the header description). Errors print
/// `vorcu::dbuff_rand_dpr32 error: <text>`.
void dbuff_rand_dpr32(float* dbuff, int n, int* seed, int blocks, int threads);
/// Fills dbuff[0, n) with standard normal deviates from dpr32_randnf (two seed steps per
/// element), one stream per GPU thread. Errors print the same
/// `vorcu::dbuff_rand_dpr32 error: <text>`.
void dbuff_rand_dpr32n(float* dbuff, int n, int* seed, int blocks, int threads);
/// Fills dbuff[0, n) with uniform numbers in [0, 1] from dpr64_randf on 64-bit seeds (step
/// dpr64_nextseed; a null seed pointer starts from 0, as the dpr64 generators do). Errors print
/// `vorcu::dbuff_rand_dpr64 error: <text>`.
void dbuff_rand_dpr64(float* dbuff, int n, long* seed, int blocks, int threads);

/// Kernels of the random fills (uniform, normal, 64-bit uniform): thread k reads seeds[k] (every
/// launched thread does), draws from it in private and never writes it back.
/// @{
__global__ void dbuff_rand_dpr32_kf(float* dbuff, int n, int* seeds);
__global__ void dbuff_rand_dpr32n_kf(float* dbuff, int n, int* seeds);
__global__ void dbuff_rand_dpr64_kf(float* dbuff, int n, long* seeds);
/// @}

/// Timing test of the random fills, which also writes their output as a shaped-array file. It
/// fills 25000000 floats with dbuff_rand_dpr32 and then dbuff_rand_dpr32n from seed 15 on
/// 256 x 512 threads, prints the processor time of each fill and of each copy to the host, and
/// writes both as 5000 x 5000 records (uniform first, 200000024 bytes in all) to
/// `./test_scripts/test_dbuff_rand_dpr32.bin`, after a first line
/// `Tests of dbuff_rand_dpr32...`. If the file cannot be opened it prints
/// `Error: Could not open <path> for writing.` and makes no runtime call; if the device buffer
/// cannot be allocated it says so and writes no record; a failed write is reported as
/// `Error: Could not write <path>.`. Its host arrays come from cuarray::resize, whose
/// std::bad_alloc goes on to the caller, with the file closed.
void test_dbuff_rand_dpr32();

} // namespace zuvovev
