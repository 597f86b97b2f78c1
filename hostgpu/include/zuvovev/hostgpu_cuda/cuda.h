// <cuda.h> in a host-backend build: the CUDA driver API (cu* calls, modules, contexts) is not
// provided by zuvovev's CPU stand-in, which implements the runtime API of <cuda_runtime.h>.
#error "The CUDA driver API (cuda.h) is not supported by zuvovev's host backend (the CPU stand-in of the CUDA runtime); include <cuda_runtime.h>, or build with ZUVOVEV_BACKEND=cuda"
