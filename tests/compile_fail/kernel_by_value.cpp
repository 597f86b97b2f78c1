// Must not compile: a kernel that takes a cuarray by value would receive a host object's bytes on
// a GPU; launch refuses it and says what to pass. With ZUVOVEV_ELEMENT defined the kernel takes
// the device copy's address, which must compile.
#include "zuvovev/vorcuarray.hpp"

#ifdef ZUVOVEV_ELEMENT
__global__ void k(zuvovev::cuarray<ZUVOVEV_ELEMENT>* a) { (void)a; }
void use(zuvovev::cuarray<ZUVOVEV_ELEMENT>* dev) { zuvovev::launch(k, 1, 1, dev); }
#else
__global__ void k(zuvovev::cuarray<float> a) { (void)a; }
void use(const zuvovev::cuarray<float>& a) { zuvovev::launch(k, 1, 1, a); }
#endif
