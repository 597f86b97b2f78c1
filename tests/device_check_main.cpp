// Links every test kernel with the library under nvcc: a build-time check that all device code
// compiles and device-links. It launches nothing, so it also starts on a machine without a GPU.
// This file itself is plain C++ built by the host compiler: it checks that the umbrella header
// serves host-only translation units of a cuda-backend program too.
#include <zuvovev/zuvovev.hpp>

#include <cstdio>

int main() {
    zuvovev::cuvect3 v(3.0, 4.0, 0.0);
    std::printf("zuvovev device check: all test kernels compiled and device-linked (|v| = %g)\n",
                zuvovev::cuvect3_norm(v));
    return 0;
}
