#include "device/cuarray_types_kernels.hpp"

namespace zuvovev_tests {
namespace {

template <typename T>
__global__ void sum_kernel(zuvovev::cuarray<T>* dq, T* out) {
    const zuvovev::cuarray<T>& a = *dq;
    T by_index = T(0);
    for (int i = 0; i < a.size(); ++i)
        by_index = by_index + a[i];
    T by_range = T(0);
    for (const T& x : a)
        by_range = by_range + x;
    out[0] = by_index;
    out[1] = by_range;
    out[2] = static_cast<T>(a.size());
}

} // namespace

template <typename T>
int sum_device_copy(zuvovev::cuarray<T>* dq, T* out) {
    zuvovev::launch(sum_kernel<T>, 1, 1, dq, out);
    return static_cast<int>(cudaGetLastError());
}

#define ZUVOVEV_TEST_SUM(T) template int sum_device_copy<T>(zuvovev::cuarray<T>*, T*);
ZUVOVEV_FOR_EACH_ELEMENT_TYPE(ZUVOVEV_TEST_SUM)
#undef ZUVOVEV_TEST_SUM

} // namespace zuvovev_tests
