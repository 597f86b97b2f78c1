/// @file
/// CUDA's atomic functions and memory fences on the CPU stand-in (host backend only).
///
/// Blocks run in parallel on the CPU's cores, so every atomic is a real atomic read-modify-write
/// of the plain memory it is given (GCC's `__atomic` builtins, which ThreadSanitizer understands).
/// They are sequentially consistent: on the CPU that costs nothing over the relaxed order a GPU
/// gives, and it also orders the plain accesses around them, so a program that is correct on a
/// GPU (with its fences) is correct here. The `_block` and `_system` forms are the same
/// operations: the CPU has one coherent memory for every scope. Each function returns the value
/// the memory held before the operation, as in CUDA.
#pragma once

#include "zuvovev/hostgpu_types.hpp"

#include <cmath>

#if defined(__CUDACC__)
#error "hostgpu_atomics.hpp is the CPU stand-in; nvcc builds use CUDA's own atomics"
#endif

/// @cond INTERNAL
namespace zuvovev::hostgpu::detail {

constexpr int atomic_order = __ATOMIC_SEQ_CST;

// Replaces *p with f(*p) atomically and returns the old value: the compare-and-swap loop that
// every operation without a native fetch form uses (floating add, min/max, wrapping inc/dec).
template <typename T, typename F>
inline T atomic_update(T* p, F f) {
    T old;
    __atomic_load(p, &old, __ATOMIC_RELAXED);
    T desired = f(old);
    while (!__atomic_compare_exchange(p, &old, &desired, true, atomic_order, __ATOMIC_RELAXED))
        desired = f(old);
    return old;
}

template <typename T>
inline T atomic_cas(T* p, T compare, T val) {
    __atomic_compare_exchange(p, &compare, &val, false, atomic_order, atomic_order);
    return compare; // on failure the builtin stored the value it found
}

template <typename T>
inline T atomic_min(T* p, T val) {
    return atomic_update(p, [val](T v) { return val < v ? val : v; });
}

template <typename T>
inline T atomic_max(T* p, T val) {
    return atomic_update(p, [val](T v) { return val > v ? val : v; });
}

template <typename T>
inline T atomic_exchange(T* p, T val) {
    T old;
    __atomic_exchange(p, &val, &old, atomic_order);
    return old;
}

} // namespace zuvovev::hostgpu::detail
/// @endcond

/// Atomic addition: *address += val; returns the old value. Floating-point additions are
/// rounded to nearest like the plain operation.
/// @{
inline int atomicAdd(int* address, int val) {
    return __atomic_fetch_add(address, val, __ATOMIC_SEQ_CST);
}
inline unsigned int atomicAdd(unsigned int* address, unsigned int val) {
    return __atomic_fetch_add(address, val, __ATOMIC_SEQ_CST);
}
inline unsigned long long atomicAdd(unsigned long long* address, unsigned long long val) {
    return __atomic_fetch_add(address, val, __ATOMIC_SEQ_CST);
}
/// The float addition flushes subnormal operands and results to zero (of their sign), as a
/// GPU's float atomicAdd does; the double one keeps them.
inline float atomicAdd(float* address, float val) {
    const auto ftz = [](float v) { return std::fpclassify(v) == FP_SUBNORMAL ? v * 0.0f : v; };
    return zuvovev::hostgpu::detail::atomic_update(address,
                                                   [=](float v) { return ftz(ftz(v) + ftz(val)); });
}
inline double atomicAdd(double* address, double val) {
    return zuvovev::hostgpu::detail::atomic_update(address, [val](double v) { return v + val; });
}
/// @}

/// Atomic subtraction: *address -= val (wrapping); returns the old value.
/// @{
inline int atomicSub(int* address, int val) {
    return __atomic_fetch_sub(address, val, __ATOMIC_SEQ_CST);
}
inline unsigned int atomicSub(unsigned int* address, unsigned int val) {
    return __atomic_fetch_sub(address, val, __ATOMIC_SEQ_CST);
}
/// @}

/// Atomic exchange: stores val and returns the old value.
/// @{
inline int atomicExch(int* address, int val) {
    return zuvovev::hostgpu::detail::atomic_exchange(address, val);
}
inline unsigned int atomicExch(unsigned int* address, unsigned int val) {
    return zuvovev::hostgpu::detail::atomic_exchange(address, val);
}
inline unsigned long long atomicExch(unsigned long long* address, unsigned long long val) {
    return zuvovev::hostgpu::detail::atomic_exchange(address, val);
}
inline float atomicExch(float* address, float val) {
    return zuvovev::hostgpu::detail::atomic_exchange(address, val);
}
/// @}

/// Atomic minimum and maximum of integers: *address = min(*address, val) (max); returns the old
/// value.
/// @{
#define ZUVOVEV_HOSTGPU_MINMAX_ATOMICS(T)                                                          \
    inline T atomicMin(T* address, T val) {                                                        \
        return zuvovev::hostgpu::detail::atomic_min(address, val);                                 \
    }                                                                                              \
    inline T atomicMax(T* address, T val) {                                                        \
        return zuvovev::hostgpu::detail::atomic_max(address, val);                                 \
    }
ZUVOVEV_HOSTGPU_MINMAX_ATOMICS(int)
ZUVOVEV_HOSTGPU_MINMAX_ATOMICS(unsigned int)
ZUVOVEV_HOSTGPU_MINMAX_ATOMICS(long long)
ZUVOVEV_HOSTGPU_MINMAX_ATOMICS(unsigned long long)
#undef ZUVOVEV_HOSTGPU_MINMAX_ATOMICS
/// @}

/// Wrapping increment: *address = (old >= val) ? 0 : old + 1; returns the old value.
inline unsigned int atomicInc(unsigned int* address, unsigned int val) {
    return zuvovev::hostgpu::detail::atomic_update(
        address, [val](unsigned int v) { return v >= val ? 0u : v + 1u; });
}
/// Wrapping decrement: *address = (old == 0 || old > val) ? val : old - 1; returns the old value.
inline unsigned int atomicDec(unsigned int* address, unsigned int val) {
    return zuvovev::hostgpu::detail::atomic_update(
        address, [val](unsigned int v) { return (v == 0u || v > val) ? val : v - 1u; });
}

/// Compare and swap: stores val when *address == compare; returns the old value either way.
/// @{
inline int atomicCAS(int* address, int compare, int val) {
    return zuvovev::hostgpu::detail::atomic_cas(address, compare, val);
}
inline unsigned int atomicCAS(unsigned int* address, unsigned int compare, unsigned int val) {
    return zuvovev::hostgpu::detail::atomic_cas(address, compare, val);
}
inline unsigned long long atomicCAS(unsigned long long* address, unsigned long long compare,
                                    unsigned long long val) {
    return zuvovev::hostgpu::detail::atomic_cas(address, compare, val);
}
inline unsigned short int atomicCAS(unsigned short int* address, unsigned short int compare,
                                    unsigned short int val) {
    return zuvovev::hostgpu::detail::atomic_cas(address, compare, val);
}
/// @}

/// Atomic bitwise and, or and exclusive or; return the old value.
/// @{
#define ZUVOVEV_HOSTGPU_BITWISE_ATOMICS(T)                                                         \
    inline T atomicAnd(T* address, T val) {                                                        \
        return __atomic_fetch_and(address, val, __ATOMIC_SEQ_CST);                                 \
    }                                                                                              \
    inline T atomicOr(T* address, T val) {                                                         \
        return __atomic_fetch_or(address, val, __ATOMIC_SEQ_CST);                                  \
    }                                                                                              \
    inline T atomicXor(T* address, T val) {                                                        \
        return __atomic_fetch_xor(address, val, __ATOMIC_SEQ_CST);                                 \
    }
ZUVOVEV_HOSTGPU_BITWISE_ATOMICS(int)
ZUVOVEV_HOSTGPU_BITWISE_ATOMICS(unsigned int)
ZUVOVEV_HOSTGPU_BITWISE_ATOMICS(unsigned long long)
#undef ZUVOVEV_HOSTGPU_BITWISE_ATOMICS
/// @}

/// The block- and system-scope forms (atomicAdd_block, atomicCAS_system, ...): the same
/// operations as the device-scope ones, with the same overloads.
/// @{
#define ZUVOVEV_HOSTGPU_SCOPED_ATOMIC(name)                                                        \
    template <typename T, typename... A>                                                           \
    inline auto name##_block(T* address, A... args)->decltype(name(address, args...)) {            \
        return name(address, args...);                                                             \
    }                                                                                              \
    template <typename T, typename... A>                                                           \
    inline auto name##_system(T* address, A... args)->decltype(name(address, args...)) {           \
        return name(address, args...);                                                             \
    }
ZUVOVEV_HOSTGPU_SCOPED_ATOMIC(atomicAdd)
ZUVOVEV_HOSTGPU_SCOPED_ATOMIC(atomicSub)
ZUVOVEV_HOSTGPU_SCOPED_ATOMIC(atomicExch)
ZUVOVEV_HOSTGPU_SCOPED_ATOMIC(atomicMin)
ZUVOVEV_HOSTGPU_SCOPED_ATOMIC(atomicMax)
ZUVOVEV_HOSTGPU_SCOPED_ATOMIC(atomicInc)
ZUVOVEV_HOSTGPU_SCOPED_ATOMIC(atomicDec)
ZUVOVEV_HOSTGPU_SCOPED_ATOMIC(atomicCAS)
ZUVOVEV_HOSTGPU_SCOPED_ATOMIC(atomicAnd)
ZUVOVEV_HOSTGPU_SCOPED_ATOMIC(atomicOr)
ZUVOVEV_HOSTGPU_SCOPED_ATOMIC(atomicXor)
#undef ZUVOVEV_HOSTGPU_SCOPED_ATOMIC
/// @}

/// Memory fences: every write of the calling GPU thread before the fence is seen by every other
/// thread before any write after it. One full fence for every scope (block, device, system).
/// @{
inline void __threadfence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence_block() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence_system() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
/// @}
