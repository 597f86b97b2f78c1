// Must not compile: the library is built for a fixed set of element types, and any other one is
// refused where it is used, with a message naming the supported types, rather than at link time.
#include <zuvovev/zuvovev.hpp>

#include <cstdio>

int main() {
#if defined(ZUVOVEV_REJECT_CUARRAY)
    zuvovev::cuarray<char> a; // an array of an unsupported type
    return a.length;
#elif defined(ZUVOVEV_REJECT_CURARRAY)
    zuvovev::curarray<bool> r; // a ragged array of one
    zuvovev::curarray_resize(&r, 2);
    return r.num_arrays;
#else
    // Only pointers: no cuarray<short> is ever instantiated, so the writer itself must refuse.
    const zuvovev::cuarray<int>* shape = nullptr;
    const zuvovev::cuarray<short>* elements = nullptr;
    return zuvovev::fwrite_ndarray(stdout, shape, elements);
#endif
}
