#include "zuvovev/vorcu_cudafunctions.hpp"

#include <cstdio>

namespace zuvovev {

int cuda_errortrap(const char* msg) {
    const cudaError_t error = cudaGetLastError();
    if (error == cudaSuccess) return 0;
    std::printf("%s :%s\n", msg != nullptr ? msg : "", cudaGetErrorString(error));
    return 1;
}

} // namespace zuvovev
