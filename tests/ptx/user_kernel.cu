// A user's kernel in its own translation unit: every library call in it must inline, so that the
// PTX nvcc emits for it contains no call instruction.
#include <zuvovev/zuvovev.hpp>

using namespace zuvovev;

__global__ void user_kernel(double* out, int* seeds, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    const double t = dpr32_randf(&seeds[i]);
    cuvect3 axis(t, 1.0 - t, 0.5);
    cumat3 r = rotmat_from_axisangle(axis, t);
    const cuvect3 v = r * cuvect3_normalize(axis);
    cumat4 m;
    for (int k = 0; k < 4; ++k)
        m(k, k) = 1.0 + k * t;
    cumat4 inv = m.inverse(); // members are non-const by design
    const cmp::cucomp128 z = cmp::exp(cmp::dtocomp(v.x, v.y)) * cmp::dtocomp(t, inv(0, 0));
    out[i] = cmp::abs(z) + arg(v.z, v.x) + cuvect3_dot(v, axis) + inv.det();
}
