#include "device/atomics_kernels.hpp"

#include "zuvovev/runtime.hpp"

namespace zuvovev_tests {
namespace {

template <typename T>
__device__ T apply_atomic(atomic_op op, T* p, T v);

// The operations CUDA offers for every integer type; the others are specialised below.
template <typename T>
__device__ T apply_common(atomic_op op, T* p, T v) {
    switch (op) {
    case atomic_op::add:
        return atomicAdd(p, v);
    case atomic_op::add_block:
        return atomicAdd_block(p, v);
    case atomic_op::add_system:
        return atomicAdd_system(p, v);
    case atomic_op::exch:
        return atomicExch(p, v);
    case atomic_op::cas_increment: {
        T old = 0, seen; // a wrong first guess: the failed swap returns the value
        while ((seen = atomicCAS(p, old, static_cast<T>(old + 1))) != old)
            old = seen;
        return old;
    }
    case atomic_op::cas_system_increment: {
        T old = 0, seen; // a wrong first guess: the failed swap returns the value
        while ((seen = atomicCAS_system(p, old, static_cast<T>(old + 1))) != old)
            old = seen;
        return old;
    }
    default:
        return T(0);
    }
}

template <typename T>
__device__ T apply_integer(atomic_op op, T* p, T v) {
    switch (op) {
    case atomic_op::min:
        return atomicMin(p, v);
    case atomic_op::max:
        return atomicMax(p, v);
    case atomic_op::and_:
        return atomicAnd(p, v);
    case atomic_op::or_:
        return atomicOr(p, v);
    case atomic_op::xor_:
        return atomicXor(p, v);
    default:
        return apply_common(op, p, v);
    }
}

template <>
__device__ int apply_atomic<int>(atomic_op op, int* p, int v) {
    return op == atomic_op::sub ? atomicSub(p, v) : apply_integer(op, p, v);
}

template <>
__device__ unsigned apply_atomic<unsigned>(atomic_op op, unsigned* p, unsigned v) {
    switch (op) {
    case atomic_op::sub:
        return atomicSub(p, v);
    case atomic_op::inc:
        return atomicInc(p, v);
    case atomic_op::dec:
        return atomicDec(p, v);
    default:
        return apply_integer(op, p, v);
    }
}

template <>
__device__ unsigned long long apply_atomic<unsigned long long>(atomic_op op, unsigned long long* p,
                                                               unsigned long long v) {
    return apply_integer(op, p, v);
}

template <>
__device__ long long apply_atomic<long long>(atomic_op op, long long* p, long long v) {
    return op == atomic_op::min ? atomicMin(p, v) : op == atomic_op::max ? atomicMax(p, v) : 0;
}

template <>
__device__ float apply_atomic<float>(atomic_op op, float* p, float v) {
    return op == atomic_op::exch        ? atomicExch(p, v)
           : op == atomic_op::add_block ? atomicAdd_block(p, v)
                                        : atomicAdd(p, v);
}

template <>
__device__ double apply_atomic<double>(atomic_op op, double* p, double v) {
    return op == atomic_op::add_system ? atomicAdd_system(p, v) : atomicAdd(p, v);
}

template <typename T>
__global__ void atomic_kernel(atomic_op op, T* target, const T* operands, T* olds, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) olds[i] = apply_atomic(op, target, operands[i]);
}

__global__ void cas16_kernel(unsigned short* halves, int half, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    unsigned short* p = halves + half;
    unsigned short old = 0, seen;
    while ((seen = atomicCAS(p, old, static_cast<unsigned short>(old + 1))) != old)
        old = seen;
}

__global__ void fence_kernel(int* slots, unsigned* arrived, int* failures, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    atomicExch(&slots[i], i + 1);
    __threadfence();
    if (atomicAdd(arrived, 1u) != static_cast<unsigned>(n - 1)) return;
    __threadfence();
    for (int k = 0; k < n; ++k)
        if (atomicAdd(&slots[k], 0) != k + 1) atomicAdd(failures, 1);
}

template <typename T>
T* to_device(const T* host, std::size_t n) {
    T* d = nullptr;
    if (cudaMalloc(&d, n * sizeof(T)) != cudaSuccess) return nullptr;
    cudaMemcpy(d, host, n * sizeof(T), cudaMemcpyHostToDevice);
    return d;
}

} // namespace

template <typename T>
atomic_outcome<T> run_atomic(atomic_op op, T initial, const std::vector<T>& operands, int blocks,
                             int threads) {
    atomic_outcome<T> out{initial, {}};
    const int n = static_cast<int>(operands.size());
    T* target = to_device(&initial, 1);
    T* ops = to_device(operands.data(), operands.size());
    T* olds = nullptr;
    cudaMalloc(&olds, operands.size() * sizeof(T));
    if (target != nullptr && ops != nullptr && olds != nullptr) {
        zuvovev::launch(atomic_kernel<T>, blocks, threads, op, target, ops, olds, n);
        if (cudaDeviceSynchronize() == cudaSuccess && cudaGetLastError() == cudaSuccess) {
            out.olds.resize(operands.size());
            cudaMemcpy(out.olds.data(), olds, operands.size() * sizeof(T), cudaMemcpyDeviceToHost);
            cudaMemcpy(&out.final, target, sizeof(T), cudaMemcpyDeviceToHost);
        }
    }
    cudaFree(target);
    cudaFree(ops);
    cudaFree(olds);
    return out;
}

template atomic_outcome<int> run_atomic(atomic_op, int, const std::vector<int>&, int, int);
template atomic_outcome<unsigned> run_atomic(atomic_op, unsigned, const std::vector<unsigned>&, int,
                                             int);
template atomic_outcome<unsigned long long>
run_atomic(atomic_op, unsigned long long, const std::vector<unsigned long long>&, int, int);
template atomic_outcome<long long> run_atomic(atomic_op, long long, const std::vector<long long>&,
                                              int, int);
template atomic_outcome<float> run_atomic(atomic_op, float, const std::vector<float>&, int, int);
template atomic_outcome<double> run_atomic(atomic_op, double, const std::vector<double>&, int, int);

std::vector<unsigned short> run_cas16_increment(unsigned short low, unsigned short high, int half,
                                                int blocks, int threads) {
    // One 32-bit word, so the two halves share every cache line and machine word.
    unsigned* word = nullptr;
    std::vector<unsigned short> halves{low, high};
    if (cudaMalloc(&word, sizeof(unsigned)) != cudaSuccess) return {};
    cudaMemcpy(word, halves.data(), sizeof(unsigned), cudaMemcpyHostToDevice);
    zuvovev::launch(cas16_kernel, blocks, threads, reinterpret_cast<unsigned short*>(word), half,
                    blocks * threads);
    if (cudaGetLastError() != cudaSuccess)
        halves.clear();
    else
        cudaMemcpy(halves.data(), word, sizeof(unsigned), cudaMemcpyDeviceToHost);
    cudaFree(word);
    return halves;
}

int run_fence_publication(int blocks, int threads) {
    const int n = blocks * threads;
    int* slots = nullptr;
    unsigned* arrived = nullptr;
    int* failures = nullptr;
    int result = -1;
    if (cudaMalloc(&slots, n * sizeof(int)) == cudaSuccess &&
        cudaMalloc(&arrived, sizeof(unsigned)) == cudaSuccess &&
        cudaMalloc(&failures, sizeof(int)) == cudaSuccess) {
        cudaMemset(slots, 0, n * sizeof(int));
        cudaMemset(arrived, 0, sizeof(unsigned));
        cudaMemset(failures, 0, sizeof(int));
        zuvovev::launch(fence_kernel, blocks, threads, slots, arrived, failures, n);
        if (cudaGetLastError() == cudaSuccess)
            cudaMemcpy(&result, failures, sizeof(int), cudaMemcpyDeviceToHost);
    }
    cudaFree(slots);
    cudaFree(arrived);
    cudaFree(failures);
    return result;
}

} // namespace zuvovev_tests
