// Monte Carlo average of a plane wave over the unit sphere.
//
// Every GPU thread draws random points on the unit sphere from its own dpr32 stream, turns them
// with a rotation matrix and stores Re(A exp(i k z)) of each turned point, z being its height.
// The sphere looks the same after any rotation, so the mean must approach Re(A) sin(k) / k
// whatever the axis and angle. The values are summed on the device, checked against the same
// values recomputed on the host, and written to a shaped-array file.
#include <zuvovev/zuvovev.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

using zuvovev::cuvect3;
using zuvovev::cmp::cucomp128;

// One sample; shared by the kernel and the host check so both compute the same numbers. The
// matrix is taken by value: the library's matrix-vector product is a non-const member.
__host__ __device__ float wave_sample(int* seed, zuvovev::cumat3 rot, cucomp128 amplitude,
                                      double k) {
    // Uniform on the sphere: z uniform in [-1, 1], azimuth uniform in [0, 2 pi].
    const double z = 2.0 * zuvovev::dpr32_randf(seed) - 1.0;
    const double phi = 2.0 * zuvovev::pi * zuvovev::dpr32_randf(seed);
    const double r = ::sqrt(1.0 - z * z);
    cuvect3 q = rot * cuvect3(r * ::cos(phi), r * ::sin(phi), z);
    cucomp128 phase = zuvovev::cmp::exp(zuvovev::cmp::dtocomp(0.0, k * q.z));
    return static_cast<float>((amplitude * phase).real);
}

// Grid-stride over out[0 .. n-1]; thread t owns seeds[t] and advances a private copy of it.
__global__ void sphere_wave(float* out, int n, int* seeds, cuvect3 axis, double angle,
                            cucomp128 amplitude, double k) {
    const int t = blockIdx.x * blockDim.x + threadIdx.x;
    const int stride = blockDim.x * gridDim.x;
    int seed = seeds[t];
    const zuvovev::cumat3 rot = zuvovev::rotmat_from_axisangle(axis, angle);
    for (int i = t; i < n; i += stride)
        out[i] = wave_sample(&seed, rot, amplitude, k);
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "sphere_wave.bin";
    const int blocks = 8, threads = 64, nthreads = blocks * threads;
    const int per_thread = 128, n = nthreads * per_thread;
    const cuvect3 axis(1.0, 2.0, 2.0);
    const double angle = 0.7, k = 2.5;
    const cucomp128 amplitude = zuvovev::cmp::dtocomp(0.8, 0.6);

    // One seed per thread, spread out the way the library's own random fills spread theirs.
    std::vector<int> seeds(nthreads);
    int s = 2024;
    for (int t = 0; t < nthreads; ++t) {
        s += t + 1;
        zuvovev::dpr32_nextseed(&s);
        seeds[t] = s;
    }

    float* d_out = nullptr;
    int* d_seeds = nullptr;
    if (cudaMalloc(&d_out, n * sizeof(float)) != cudaSuccess ||
        cudaMalloc(&d_seeds, nthreads * sizeof(int)) != cudaSuccess) {
        std::puts("sphere_wave: cudaMalloc failed");
        return 1;
    }
    cudaMemcpy(d_seeds, seeds.data(), nthreads * sizeof(int), cudaMemcpyHostToDevice);
    zuvovev::launch(sphere_wave, blocks, threads, d_out, n, d_seeds, axis, angle, amplitude, k);
    cudaDeviceSynchronize();
    if (zuvovev::cuda_errortrap("sphere_wave: kernel")) return 1;
    const float dev_sum = zuvovev::dbuff_sum(d_out, n);

    // The same values on the host, in each thread's order. Float partial sums on the device and
    // device maths functions differ from this double sum by rounding only.
    double ref_sum = 0, abs_sum = 0;
    for (int t = 0; t < nthreads; ++t) {
        int seed = seeds[t];
        for (int i = t; i < n; i += nthreads) {
            const float v =
                wave_sample(&seed, zuvovev::rotmat_from_axisangle(axis, angle), amplitude, k);
            ref_sum += v;
            abs_sum += std::fabs(v);
        }
    }

    // Element t + m * nthreads is the m-th sample of thread t: shape {per_thread, nthreads}.
    zuvovev::cuarray<float> data;
    data.resize(n);
    cudaMemcpy(data.values, d_out, n * sizeof(float), cudaMemcpyDeviceToHost);
    cudaFree(d_out);
    cudaFree(d_seeds);
    zuvovev::cuarray<int> shape;
    shape.resize(2);
    shape.values[0] = per_thread;
    shape.values[1] = nthreads;
    FILE* fp = std::fopen(path, "wb");
    const int wrote = zuvovev::fwrite_ndarray(fp, &shape, &data);
    if (fp != nullptr && std::fclose(fp) != 0) return 1;
    long bytes = -1;
    if (wrote == zuvovev::fwrite_ndarray_ok && (fp = std::fopen(path, "rb")) != nullptr) {
        std::fseek(fp, 0, SEEK_END);
        bytes = std::ftell(fp);
        std::fclose(fp);
    }
    const long want_bytes = 4 + 4L * shape.length + 4L * n;

    // The mean against the exact sphere average; |value| <= |A| bounds the standard error.
    const double mean = dev_sum / n, exact = amplitude.real * std::sin(k) / k;
    const double sigma = amplitude.mag() / std::sqrt(static_cast<double>(n));
    const bool sum_ok = std::fabs(dev_sum - ref_sum) <= 1e-5 * abs_sum;
    const bool mean_ok = std::fabs(mean - exact) <= 5 * sigma;
    const bool file_ok = bytes == want_bytes;
    std::printf("sphere_wave (%s backend): %d points, device sum %.4f, host sum %.4f\n",
                ZUVOVEV_BACKEND_NAME, n, dev_sum, ref_sum);
    std::printf("mean %.5f, sphere average %.5f (+- %.5f); %s: %ld bytes (expected %ld)\n", mean,
                exact, sigma, path, bytes, want_bytes);
    const bool ok = sum_ok && mean_ok && file_ok;
    std::puts(ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
