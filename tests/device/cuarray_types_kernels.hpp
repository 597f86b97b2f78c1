// Host entry point of a kernel that reads a cuarray device copy of any element type through the
// conveniences (size(), operator[], begin/end), as a user's kernel would.
#pragma once

#include "zuvovev/vorcuarray.hpp"

namespace zuvovev_tests {

// One GPU thread: out[0] = the elements of *dq added in index order through operator[],
// out[1] = the same through a range-based for loop, out[2] = size(). Returns the runtime's last
// error after the launch.
template <typename T>
int sum_device_copy(zuvovev::cuarray<T>* dq, T* out);

} // namespace zuvovev_tests
