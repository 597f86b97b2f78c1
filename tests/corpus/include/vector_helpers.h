// A vector-math helper header of the kind CUDA samples ship: operators on the built-in vector
// types for host and device, and, for host compilers without CUDA, its own definitions of the
// functions CUDA provides (which the host backend must not clash with).
#pragma once
#include <cuda_runtime.h>

#ifndef __CUDACC__
#include <math.h>
inline float fminf(float a, float b) { return a < b ? a : b; }
inline float fmaxf(float a, float b) { return a > b ? a : b; }
inline int max(int a, int b) { return a > b ? a : b; }
inline int min(int a, int b) { return a < b ? a : b; }
inline float rsqrtf(float x) { return 1.0f / sqrtf(x); }
#endif

inline __host__ __device__ float3 operator+(float3 a, float3 b) {
    return make_float3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline __host__ __device__ float3 operator*(float3 a, float s) {
    return make_float3(a.x * s, a.y * s, a.z * s);
}
inline __host__ __device__ float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline __host__ __device__ float3 normalize(float3 v) { return v * rsqrtf(dot(v, v)); }
inline __host__ __device__ float clampf(float f, float a, float b) { return fmaxf(a, fminf(f, b)); }

// A launch inside a helper, as libraries of samples have them.
template <typename Kernel, typename... Args>
void launch_1d(Kernel kernel, int n, Args... args) {
    kernel<<<(n + 127) / 128, 128>>>(n, args...);
}
