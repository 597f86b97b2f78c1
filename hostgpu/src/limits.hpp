// The simulated GPU in one table: the limits of a GPU of compute capability 7.5 that launch
// admission, device properties and attributes, occupancy and function attributes all read, so
// that what the stand-in admits and what it reports can never disagree.
#pragma once

#include <cstddef>

namespace zuvovev::hostgpu::detail::limits {

constexpr int threads_per_block = 1024;
constexpr unsigned block_x = 1024, block_y = 1024, block_z = 64;
constexpr unsigned grid_x = 2147483647u, grid_y = 65535, grid_z = 65535;
constexpr int warp_size = 32;

// Static shared memory, and the dynamic shared memory a kernel may have unless raised.
constexpr std::size_t shared_per_block = 48 * 1024;
// The most a kernel's dynamic shared memory can be raised to (cudaFuncSetAttribute).
constexpr std::size_t optin_shared_per_block = 64 * 1024;
constexpr std::size_t shared_per_multiprocessor = 64 * 1024;
constexpr int threads_per_multiprocessor = 1024;
constexpr int blocks_per_multiprocessor = 16;
constexpr int registers_per_block = 65536;
constexpr int registers_per_multiprocessor = 65536;
constexpr std::size_t constant_memory = 64 * 1024;
constexpr std::size_t memory_pitch = 2147483647;

// cudaDeviceSetLimit's defaults.
constexpr std::size_t heap_bytes = 8 * 1024 * 1024;
constexpr std::size_t stack_bytes = 1024;
constexpr std::size_t printf_fifo_bytes = 1024 * 1024;

} // namespace zuvovev::hostgpu::detail::limits
