#include "device/vect2_kernels.hpp"

#include "device/harness.hpp"

namespace zuvovev_tests {
namespace {

struct vect2_evaluation {
    template <typename S>
    __host__ __device__ static void apply(const vect2_case<S>& c, typename vect2_family<S>::M shift,
                                          vect2_results<S>& r) {
        evaluate_vect2(c, shift, r);
    }
};

} // namespace

bool run_vect2_kernel(const vect2_case<double>* cases, int n, const zuvovev::cumat2& shift,
                      vect2_results<double>* out) {
    return run_evaluations<vect2_evaluation>(cases, n, shift, out, 3, 4);
}

bool run_vect2_kernel(const vect2_case<float>* cases, int n, const zuvovev::cumat2f& shift,
                      vect2_results<float>* out) {
    return run_evaluations<vect2_evaluation>(cases, n, shift, out, 3, 4);
}

} // namespace zuvovev_tests
