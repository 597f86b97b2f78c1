// Links every test kernel with the library under nvcc: a build-time check that all device code
// compiles and device-links. It launches nothing, so it also starts on a machine without a GPU.
#include <cstdio>

int main() {
    std::puts("zuvovev device check: all test kernels compiled and device-linked");
    return 0;
}
