// <cuda_pipeline.h> for host-backend builds: the asynchronous-copy pipeline primitives are not
// provided by zuvovev's CPU stand-in of the CUDA runtime.
#error "The pipeline primitives (cuda_pipeline.h, __pipeline_memcpy_async) are not supported by zuvovev's host backend (the CPU stand-in of the CUDA runtime)"
