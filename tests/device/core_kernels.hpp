// Host entry points of the kernels that exercise the scalar helpers and the generators in device
// code (built by nvcc under the cuda backend, run on the stand-in under the host backend).
#pragma once

namespace zuvovev_tests {

struct scalar_results {
    double arg, argf, mod, min, max, az, el;
};

// One GPU thread computes the scalar helpers of (y, x) and the direction (x, y, 0.5).
scalar_results run_scalar_kernel(double y, double x);

struct random_results {
    int seed32;
    float uniform32, normal32;
    long seed64;
    double uniform64d;
    float uniform64f, hash1, hash3, hash4;
};

// One GPU thread draws one number of each generator from the given seeds and hashes (x, y, z, w).
random_results run_random_kernel(int seed32, long seed64, float x, float y, float z, float w);

} // namespace zuvovev_tests
