// Must not compile: the buffer operations refuse an element type they are not built for, at
// compile time and with a message that names the types they are built for. Built with
// ZUVOVEV_ELEMENT=float it must compile, so that the failure is the element type's.
#include "zuvovev/vorcuarray_dops.hpp"

#ifndef ZUVOVEV_ELEMENT
#define ZUVOVEV_ELEMENT short
#endif

ZUVOVEV_ELEMENT use(ZUVOVEV_ELEMENT* d, int n) {
    zuvovev::dbuff_setall(d, n, ZUVOVEV_ELEMENT(1), 1, 1);
    ZUVOVEV_ELEMENT lo, hi;
    zuvovev::dbuff_minmax(d, n, &lo, &hi);
    return zuvovev::dbuff_sum(d, n);
}
