// Must not compile on the host backend: grid-wide synchronisation (cooperative launch) is not
// supported, and the message names the feature and the backend. With ZUVOVEV_ELEMENT defined the
// kernel synchronises its block only, which must compile.
#include "zuvovev/runtime.hpp"

#include <cooperative_groups.h>

__global__ void k(int* out) {
#ifdef ZUVOVEV_ELEMENT
    cooperative_groups::this_thread_block().sync();
#else
    cooperative_groups::this_grid().sync();
#endif
    out[0] = 1;
}
