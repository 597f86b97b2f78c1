#include "device/vect4_kernels.hpp"

#include "device/harness.hpp"

namespace zuvovev_tests {
namespace {

struct vect4_evaluation {
    template <typename S>
    __host__ __device__ static void apply(const vect4_case<S>& c, typename vect4_family<S>::M shift,
                                          vect4_results<S>& r) {
        evaluate_vect4(c, shift, r);
    }
};

} // namespace

bool run_vect4_kernel(const vect4_case<double>* cases, int n, const zuvovev::cumat4& shift,
                      vect4_results<double>* out) {
    return run_evaluations<vect4_evaluation>(cases, n, shift, out, 2, 8);
}

bool run_vect4_kernel(const vect4_case<float>* cases, int n, const zuvovev::cumat4f& shift,
                      vect4_results<float>* out) {
    return run_evaluations<vect4_evaluation>(cases, n, shift, out, 2, 8);
}

} // namespace zuvovev_tests
