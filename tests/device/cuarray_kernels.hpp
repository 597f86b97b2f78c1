// Host entry points of the kernels that exercise cuarray in device code: reading a device copy
// through its address, and arrays made, copied, moved and destroyed inside a kernel.
#pragma once

#include "zuvovev/vorcuarray.hpp"

namespace zuvovev_tests {

// Launches blocks x threads GPU threads that read the device copy dq: every thread records the
// length it sees, and element i is copied to out[i] (i < capacity) by a grid-stride loop.
// out[i] for the elements not read keeps its value. *length_seen is -1 when the threads
// disagreed about the length. Returns the runtime's last
// error after the launch (cudaSuccess when it ran).
int read_device_copy(zuvovev::cuarray<float>* dq, int blocks, int threads, float* out, int capacity,
                     int* length_seen);
int read_device_copy(zuvovev::cuarray<int>* dq, int blocks, int threads, int* out, int capacity,
                     int* length_seen);

struct device_heap_results {
    int copy_length;     // length of a deep copy of a 5-element array made in the kernel
    int copy_distinct;   // 1 when the copy has storage of its own
    int copy_sum;        // sum of the copy's elements after the source was changed
    int moved_length;    // length of the array the copy was moved into
    int moved_from_null; // 1 when the moved-from array is left empty
    int assigned_sum;    // sum of an array copy-assigned over one that had storage
    int empty_copy;      // 1 when a copy of an array without storage is empty
};

// One GPU thread makes cuarray<int> objects on the device heap, copies, moves, copy-assigns and
// destroys them (every release inside the kernel). Returns false when the launch failed.
bool run_device_heap_kernel(device_heap_results* results);

} // namespace zuvovev_tests
