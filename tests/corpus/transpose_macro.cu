// A tiled transpose launched through a macro of the program's own, with a padded static
// __shared__ tile, a 2-D grid and a launch inside a function template.
#include <cuda_runtime.h>

#include <cstdio>
#include <vector>

#define TILE 32
#define BLOCK_ROWS 8
#define LAUNCH(kernel, grid, block, ...) kernel<<<grid, block>>>(__VA_ARGS__)

__global__ void transpose(float* odata, const float* idata, int width, int height) {
    __shared__ float tile[TILE][TILE + 1];
    int x = blockIdx.x * TILE + threadIdx.x;
    int y = blockIdx.y * TILE + threadIdx.y;
    for (int j = 0; j < TILE; j += BLOCK_ROWS)
        if (x < width && y + j < height) tile[threadIdx.y + j][threadIdx.x] = idata[(y + j) * width + x];
    __syncthreads();
    x = blockIdx.y * TILE + threadIdx.x;
    y = blockIdx.x * TILE + threadIdx.y;
    for (int j = 0; j < TILE; j += BLOCK_ROWS)
        if (x < height && y + j < width) odata[(y + j) * height + x] = tile[threadIdx.x][threadIdx.y + j];
}

template <typename T>
__global__ void fill(T* out, T value, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) out[i] = value + static_cast<T>(i);
}

template <typename T>
void fill_on_gpu(T* d, int n) {
    fill<T><<<(n + 127) / 128, 128>>>(d, T(1), n);
}

int main() {
    const int w = 100, h = 70;
    float *in = nullptr, *out = nullptr;
    cudaMalloc(&in, w * h * sizeof(float));
    cudaMalloc(&out, w * h * sizeof(float));
    fill_on_gpu(in, w * h);
    const dim3 grid((w + TILE - 1) / TILE, (h + TILE - 1) / TILE), block(TILE, BLOCK_ROWS);
    LAUNCH(transpose, grid, block, out, in, w, h);
    if (cudaDeviceSynchronize() != cudaSuccess) return 1;
    std::vector<float> t(w * h);
    cudaMemcpy(t.data(), out, t.size() * sizeof(float), cudaMemcpyDeviceToHost);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            wrong += t[x * h + y] != 1.0f + static_cast<float>(y * w + x);
    cudaFree(in);
    cudaFree(out);
    std::printf("transpose_macro: %s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
