// <cub/block/block_load.cuh> in a host-backend build: see <cub/cub.cuh>.
#error "CUB (cub/block/block_load.cuh) is not supported by zuvovev's host backend (the CPU stand-in of the CUDA runtime); build with ZUVOVEV_BACKEND=cuda"
