#include "device/core_kernels.hpp"

#include "zuvovev/runtime.hpp"

#include "zuvovev/vorcumath.hpp"
#include "zuvovev/vorcu_random.hpp"

namespace zuvovev_tests {
namespace {

__global__ void scalar_kernel(scalar_results* out, double y, double x) {
    out->arg = zuvovev::arg(y, x);
    out->argf = zuvovev::argf(static_cast<float>(y), static_cast<float>(x));
    out->mod = zuvovev::mod(y, x);
    out->min = zuvovev::min(y, x);
    out->max = zuvovev::max(y, x);
    zuvovev::get_azel(x, y, 0.5, &out->az, &out->el);
}

__global__ void random_kernel(random_results* out, int seed32, long seed64, float x, float y,
                              float z, float w) {
    int s32 = seed32;
    out->uniform32 = zuvovev::dpr32_randf(&s32);
    out->normal32 = zuvovev::dpr32_randnf(&s32);
    out->seed32 = s32;
    long s64 = seed64;
    out->uniform64d = zuvovev::dpr64_randd(&s64);
    out->uniform64f = zuvovev::dpr64_randf(&s64);
    out->seed64 = s64;
    out->hash1 = zuvovev::fhash1d_su(x);
    out->hash3 = zuvovev::fhash3d_su(x, y, z);
    out->hash4 = zuvovev::fhash4d_su(x, y, z, w);
}

template <typename T, typename... Args>
T run_one(void (*kernel)(T*, Args...), Args... args) {
    T result{};
    T* d = nullptr;
    if (cudaMalloc(&d, sizeof(T)) != cudaSuccess) return result;
    zuvovev::launch(kernel, 1, 1, d, args...);
    cudaMemcpy(&result, d, sizeof(T), cudaMemcpyDeviceToHost);
    cudaFree(d);
    return result;
}

} // namespace

scalar_results run_scalar_kernel(double y, double x) { return run_one(scalar_kernel, y, x); }

random_results run_random_kernel(int seed32, long seed64, float x, float y, float z, float w) {
    return run_one(random_kernel, seed32, seed64, x, y, z, w);
}

} // namespace zuvovev_tests
