// Work split over streams with pinned buffers, asynchronous copies, a callback and a host
// function in stream order, and events; <cuda.h> included for its result type only, as many
// programs do.
#include <cuda.h>
#include <cuda_runtime.h>

#include <cstdio>
#include <vector>

#define CUDA_CHECK(x)                                                                              \
    do {                                                                                           \
        cudaError_t e_ = (x);                                                                      \
        if (e_ != cudaSuccess) {                                                                   \
            std::printf("%s failed: %s\n", #x, cudaGetErrorString(e_));                            \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)

__global__ void square(float* v, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) v[i] = v[i] * v[i];
}

struct progress {
    int callbacks = 0, host_funcs = 0;
};

void CUDART_CB on_done(cudaStream_t, cudaError_t status, void* data) {
    if (status == cudaSuccess) ++static_cast<progress*>(data)->callbacks;
}
void CUDART_CB on_host(void* data) { ++static_cast<progress*>(data)->host_funcs; }

int main() {
    const int streams = 4, per = 1 << 14, n = streams * per;
    float* host = nullptr;
    float* dev = nullptr;
    CUDA_CHECK(cudaMallocHost(&host, n * sizeof(float)));
    CUDA_CHECK(cudaMalloc(&dev, n * sizeof(float)));
    for (int i = 0; i < n; ++i)
        host[i] = static_cast<float>(i % 97) * 0.5f;
    std::vector<cudaStream_t> s(streams);
    progress p;
    cudaEvent_t start, stop;
    CUDA_CHECK(cudaEventCreate(&start));
    CUDA_CHECK(cudaEventCreate(&stop));
    CUDA_CHECK(cudaEventRecord(start, 0));
    for (int k = 0; k < streams; ++k) {
        CUDA_CHECK(cudaStreamCreateWithFlags(&s[k], cudaStreamNonBlocking));
        float* h = host + k * per;
        float* d = dev + k * per;
        CUDA_CHECK(cudaMemcpyAsync(d, h, per * sizeof(float), cudaMemcpyHostToDevice, s[k]));
        square<<<(per + 255) / 256, 256, 0, s[k]>>>(d, per);
        CUDA_CHECK(cudaMemcpyAsync(h, d, per * sizeof(float), cudaMemcpyDeviceToHost, s[k]));
        CUDA_CHECK(cudaStreamAddCallback(s[k], on_done, &p, 0));
        CUDA_CHECK(cudaLaunchHostFunc(s[k], on_host, &p));
    }
    for (int k = 0; k < streams; ++k)
        CUDA_CHECK(cudaStreamSynchronize(s[k]));
    CUDA_CHECK(cudaEventRecord(stop, 0));
    CUDA_CHECK(cudaEventSynchronize(stop));
    float ms = -1;
    CUDA_CHECK(cudaEventElapsedTime(&ms, start, stop));
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        const float v = static_cast<float>(i % 97) * 0.5f;
        wrong += host[i] != v * v;
    }
    const CUresult driver_ok = CUDA_SUCCESS; // the type alone, from <cuda.h>
    for (int k = 0; k < streams; ++k)
        CUDA_CHECK(cudaStreamDestroy(s[k]));
    CUDA_CHECK(cudaEventDestroy(start));
    CUDA_CHECK(cudaEventDestroy(stop));
    CUDA_CHECK(cudaFreeHost(host));
    CUDA_CHECK(cudaFree(dev));
    const bool ok = wrong == 0 && p.callbacks == streams && p.host_funcs == streams && ms >= 0 &&
                    driver_ok == 0;
    std::printf("streams_callbacks: %s\n", ok ? "PASSED" : "FAILED");
    return ok ? 0 : 1;
}
