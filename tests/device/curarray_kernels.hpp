// Host entry points of kernels that work on a curarray mirror through its device object, as a
// user's kernel would. Each launches on the current GPU (the caller makes the mirror's GPU
// current) and leaves launch errors pending as the runtime's last error.
#pragma once

#include <vector>

#include "zuvovev/vorcurarray.hpp"

namespace zuvovev_tests {

// What the device holds for a mirror, read back through dev_copy with plain copies: the device
// object, its two tables and every sub-array's contents. `readable` is false when any of these
// copies failed (a missing table, a sub-array shorter than its recorded size).
template <typename T>
struct curarray_mirror {
    bool readable = false;
    int device = -2, num_arrays = -1;
    const void* dev_copy = nullptr;
    const void* host_arrays = nullptr;
    const void* sizes_table = nullptr;
    const void* pointer_table = nullptr;
    std::vector<int> sizes;
    std::vector<T*> pointers;
    std::vector<std::vector<T>> values;
};
template <typename T>
curarray_mirror<T> read_mirror(const zuvovev::curarray<T>& a);

// Writes 1000 * j + k into element k of every device sub-array j, grid-stride over j.
template <typename T>
void curarray_mark(zuvovev::curarray<T>* a, int blocks, int threads);

// Device-side structure changes that only a pull makes visible on the host: sets the device's
// recorded size of sub-array j to m, or swaps the device's pointers and sizes of j and k.
template <typename T>
void curarray_set_device_size(zuvovev::curarray<T>* a, int j, int m);
template <typename T>
void curarray_swap_on_device(zuvovev::curarray<T>* a, int j, int k);

} // namespace zuvovev_tests
