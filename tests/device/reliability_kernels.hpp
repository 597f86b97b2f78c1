// Host entry points of the kernels that the reliability checks (fuzz targets) run on the stand-in:
// device code that writes a curarray mirror through its device object, and a kernel that writes
// one byte through a pointer argument, so that a launch's pointer checks decide what is touched.
// Each launches on the current GPU and leaves launch errors as the runtime's last error.
#pragma once

#include "zuvovev/vorcurarray.hpp"

namespace zuvovev_tests {

// Stores salt + 1000 * j + k into element k of every device sub-array j of the mirror whose
// device object is dev_copy (grid-stride over j). A null dev_copy does nothing.
void curarray_write_mirror(zuvovev::curarray<int>* dev_copy, int salt, int blocks, int threads);

// GPU thread 0 of block 0 stores value into p[-back], when p is not null; every other thread only
// runs. The launch's checks (shape, current GPU, pointer p) decide whether anything runs; back = 1
// with a one-past-the-end p writes an allocation's last byte, as kernels given an end pointer do.
void write_byte(unsigned char* p, int back, unsigned char value, int blocks, int threads);

} // namespace zuvovev_tests
