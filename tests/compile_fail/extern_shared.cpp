// Must not compile on the host backend: `extern __shared__` (dynamic shared memory) has no sound
// CPU form; the error points at the portable macro. With ZUVOVEV_ELEMENT defined the kernel uses
// that macro, which must compile.
#include "zuvovev/runtime.hpp"

__global__ void k(float* out) {
#ifdef ZUVOVEV_ELEMENT
    ZUVOVEV_DYNAMIC_SHARED(ZUVOVEV_ELEMENT, s);
#else
    extern __shared__ float s[];
#endif
    s[threadIdx.x] = 1.0f;
    __syncthreads();
    out[threadIdx.x] = s[0];
}
