// Everything of this module is inline in its header, so that kernels in any translation unit
// inline it; this source compiles the header on its own under both backends.
#include "zuvovev/cuvect4.hpp"
