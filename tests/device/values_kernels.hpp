// First-day programs on the value types, written as a user would with const operands only: an
// N-body step on cuvect3/cumat3, a DFT term and a Mandelbrot orbit on cucomp128/cucomp64, and the
// built-in vector hand-over, in one host-device function that the tests run in a kernel and on
// the host and compare bit for bit.
#pragma once

#include "zuvovev/zuvovev.hpp"

namespace zuvovev_tests {

struct values_case {
    zuvovev::cuvect3 pos[3];
    zuvovev::cumat3 rotation;
    zuvovev::cmp::cucomp128 z, w;
    double s;
    float a[4], b[4]; // a cuvect4f pair, kept as floats so the record has no padding
    float zf[2];
};

// Only doubles, so the record has no padding to compare.
struct values_results {
    zuvovev::cuvect3 accel, rotated, scaled_left, negated, unit, from_double3;
    double dist, dist_precise, det, same, differ;
    zuvovev::cumat3 inverse, scaled_matrix;
    zuvovev::cmp::cucomp128 square, twice, shifted, accumulated, root, reciprocal, dft, orbit;
    zuvovev::cmp::cucomp128 widened;
    double narrowed[2], dot4, norm4, from_float4[4];
    double escape_step;
};

__host__ __device__ inline void evaluate_values(const values_case& c, values_results& r) {
    using namespace zuvovev;
    using namespace zuvovev::cmp;
    const cuvect3* pos = c.pos;
    const cumat3& R = c.rotation;

    // N-body: softened accelerations on body 0 from bodies 1 and 2.
    cuvect3 accel;
    for (int j = 1; j < 3; ++j) {
        const cuvect3 d = pos[j] - pos[0];
        const double r2 = dot(d, d) + 0.01;
        accel += d * (1.0 / (r2 * ::sqrt(r2)));
    }
    r.accel = accel;
    r.rotated = R * (pos[1] - pos[0]);
    r.scaled_left = c.s * pos[2];
    r.negated = -pos[1];
    r.unit = normalize_precise(pos[2] - pos[1]);
    r.dist = norm(pos[1] - pos[0]);
    r.dist_precise = cuvect3_norm_precise(pos[1] - pos[0]);
    r.det = det(R);
    r.inverse = inverse(R);
    r.scaled_matrix = 2.0 * R - transpose(R);
    r.same = pos[0] == pos[0] ? 1 : 0;
    r.differ = pos[0] != pos[1] ? 1 : 0;
    r.from_double3 = cuvect3(static_cast<double3>(pos[2]));

    // Complex arithmetic on const operands.
    const cucomp128& z = c.z;
    const cucomp128 w = c.w;
    r.square = z * z;
    r.twice = 2.0 * z;
    r.shifted = 1.0 - z;
    cucomp128 acc{0.5, -0.25};
    acc += w;
    acc *= z;
    acc /= 2.0;
    r.accumulated = acc;
    r.root = sqrt(z);
    r.reciprocal = 1.0 / w;
    // One DFT term: w * exp(-2 pi i k n / N) with k n / N = 3 / 8.
    r.dft = w * exp(cucomp128(0.0, -2.0 * pi * 3.0 / 8.0));
    // A Mandelbrot orbit of c = z / 2 in single precision, widened for the record.
    const cucomp64 cf(c.zf[0], c.zf[1]);
    cucomp64 o;
    int escape = 0;
    for (int k = 0; k < 32 && escape == 0; ++k) {
        o = o * o + cf;
        if (o.real * o.real + o.imag * o.imag > 4.0f) escape = k + 1;
    }
    r.orbit = o;
    r.escape_step = escape;
    r.widened = cf;
    const cucomp64 narrowed(z);
    r.narrowed[0] = narrowed.real;
    r.narrowed[1] = narrowed.imag;

    // Built-in vectors handed over and back.
    const cuvect4f a(c.a[0], c.a[1], c.a[2], c.a[3]);
    const cuvect4f b(c.b[0], c.b[1], c.b[2], c.b[3]);
    r.dot4 = cuvect4f_dot(a, b);
    r.norm4 = norm(a);
    const float4 f = static_cast<float4>(a);
    const cuvect4f back(f);
    for (int q = 0; q < 4; ++q)
        r.from_float4[q] = back[q];
}

// Runs evaluate_values over n cases in a kernel and copies the results into out. False when a
// runtime call failed.
bool run_values_kernel(const values_case* cases, int n, values_results* out);

} // namespace zuvovev_tests
