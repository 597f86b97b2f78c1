// <cub/cub.cuh> in a host-backend build: CUB's block, warp and device primitives need a GPU's
// execution model and are not provided by zuvovev's CPU stand-in of the CUDA runtime.
#error "CUB (cub/cub.cuh: block, warp and device primitives) is not supported by zuvovev's host backend (the CPU stand-in of the CUDA runtime); build with ZUVOVEV_BACKEND=cuda"
