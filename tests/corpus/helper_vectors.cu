// A program built on a helper header in the samples' style (vector operators, its own host
// fallbacks of CUDA's min/max/rsqrtf, a launch inside a helper function template).
#include "include/vector_helpers.h"

#include <cmath>
#include <cstdio>
#include <vector>

__global__ void normalize_all(int n, const float3* in, float3* out, int* clamped) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    const float3 v = normalize(in[i] + make_float3(0.0f, 0.0f, 1.0f));
    out[i] = v;
    if (clampf(v.x, -0.5f, 0.5f) != v.x) atomicAdd(clamped, 1);
    (void)max(i, n);
}

int main() {
    const int n = 1000;
    std::vector<float3> h(n);
    for (int i = 0; i < n; ++i)
        h[i] = make_float3(std::sin(0.01f * i), std::cos(0.02f * i), 0.5f * std::sin(0.03f * i));
    float3 *in, *out;
    int* clamped;
    cudaMalloc(&in, n * sizeof(float3));
    cudaMalloc(&out, n * sizeof(float3));
    cudaMalloc(&clamped, sizeof(int));
    cudaMemset(clamped, 0, sizeof(int));
    cudaMemcpy(in, h.data(), n * sizeof(float3), cudaMemcpyHostToDevice);
    launch_1d(normalize_all, n, in, out, clamped);
    std::vector<float3> got(n);
    cudaMemcpy(got.data(), out, n * sizeof(float3), cudaMemcpyDeviceToHost);
    int gpu_clamped = 0;
    cudaMemcpy(&gpu_clamped, clamped, sizeof(int), cudaMemcpyDeviceToHost);
    int wrong = 0, host_clamped = 0;
    for (int i = 0; i < n; ++i) {
        const float3 w = normalize(h[i] + make_float3(0.0f, 0.0f, 1.0f));
        wrong += std::fabs(got[i].x - w.x) > 1e-6f || std::fabs(got[i].y - w.y) > 1e-6f ||
                 std::fabs(got[i].z - w.z) > 1e-6f;
        host_clamped += clampf(w.x, -0.5f, 0.5f) != w.x;
    }
    wrong += gpu_clamped != host_clamped;
    cudaFree(in);
    cudaFree(out);
    cudaFree(clamped);
    std::printf("helper_vectors: %s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
