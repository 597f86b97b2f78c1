#include "device/complex_kernels.hpp"

#include "zuvovev/runtime.hpp"

namespace zuvovev_tests {
namespace {

namespace cmp = zuvovev::cmp;

__device__ cmp::cucomp128 build(double re, double im) { return cmp::dtocomp(re, im); }
__device__ cmp::cucomp64 build(float re, float im) { return cmp::dtocomp64(re, im); }

// a and b are non-const so that the int& indexer and the non-const assignment are the ones used.
template <typename C>
__device__ void evaluate(C a, C b, typename complex_results<C>::S x, complex_results<C>& r) {
    using S = typename complex_results<C>::S;
    const C ca = a;
    const S cx = x;
    int zero = 0, one = 1;
    const int seven = 7;

    r.made = C();
    r.from_real = C(x);
    r.copied = C(ca);
    C t;
    t = a;
    r.assigned = t;
    t = b;
    t = ca;
    r.assigned_const = t;
    t = x;
    r.assigned_real = t;
    t = a;
    t = cx;
    r.assigned_real_const = t;
    t = a;
    t[one] = x;
    r.written = t;
    r.built = build(x, a.real);

    r.sum = a + b;
    r.difference = a - b;
    r.product = a * b;
    r.quotient = a / b;
    r.sum_real = a + x;
    r.difference_real = a - x;
    r.product_real = a * x;
    r.quotient_real = a / x;
    r.negated = -a;
    r.conj_member = a.conj();
    r.conj_free = cmp::conj(a);

    r.exp = cmp::exp(a);
    r.log = cmp::log(a);
    r.sin = cmp::sin(a);
    r.cos = cmp::cos(a);
    r.tan = cmp::tan(a);
    r.sinh = cmp::sinh(a);
    r.cosh = cmp::cosh(a);
    r.tanh = cmp::tanh(a);
    r.pow = cmp::pow(a, b);

    r.index0 = a[zero];
    r.index1 = a[one];
    r.index_const = ca[seven];
    r.arg_member = a.arg();
    r.arg_free = cmp::arg(a);
    r.mag = a.mag();
    r.abs = cmp::abs(a);
    r.real = cmp::real(a);
    r.imag = cmp::imag(a);

    r.eq = a == b;
    r.ne = a != b;
    r.gt = a > b;
    r.lt = a < b;
    r.ge = a >= b;
    r.le = a <= b;
    r.isnan = a.isnan();
    r.isinf = a.isinf();
    r.isreal = a.isreal();
    r.isimag = a.isimag();
    r.iszero = a.iszero();
}

template <typename C>
__global__ void complex_ops_kf(const C* a, const C* b, const typename complex_results<C>::S* x,
                               int n, complex_results<C>* out) {
    const int stride = static_cast<int>(blockDim.x * gridDim.x);
    for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride)
        evaluate(a[i], b[i], x[i], out[i]);
}

template <typename T>
bool to_device(T** d, const T* h, int n) {
    return cudaMalloc(d, sizeof(T) * n) == cudaSuccess &&
           cudaMemcpy(*d, h, sizeof(T) * n, cudaMemcpyHostToDevice) == cudaSuccess;
}

template <typename C>
bool run(const C* a, const C* b, const typename complex_results<C>::S* x, int n,
         complex_results<C>* out) {
    using S = typename complex_results<C>::S;
    C* da = nullptr;
    C* db = nullptr;
    S* dx = nullptr;
    complex_results<C>* dout = nullptr;
    bool ok = to_device(&da, a, n) && to_device(&db, b, n) && to_device(&dx, x, n) &&
              cudaMalloc(&dout, sizeof(complex_results<C>) * n) == cudaSuccess;
    if (ok) {
        // Fewer threads than inputs, so that the stride loop is exercised.
        zuvovev::launch(complex_ops_kf<C>, 2, 8, da, db, dx, n, dout);
        ok = cudaDeviceSynchronize() == cudaSuccess && cudaGetLastError() == cudaSuccess &&
             cudaMemcpy(out, dout, sizeof(complex_results<C>) * n, cudaMemcpyDeviceToHost) ==
                 cudaSuccess;
    }
    cudaFree(da);
    cudaFree(db);
    cudaFree(dx);
    cudaFree(dout);
    return ok;
}

} // namespace

bool run_complex_kernel(const cmp::cucomp128* a, const cmp::cucomp128* b, const double* x, int n,
                        complex_results<cmp::cucomp128>* out) {
    return run(a, b, x, n, out);
}

bool run_complex_kernel(const cmp::cucomp64* a, const cmp::cucomp64* b, const float* x, int n,
                        complex_results<cmp::cucomp64>* out) {
    return run(a, b, x, n, out);
}

} // namespace zuvovev_tests
