#include "zuvovev/vorcumath.hpp"

#include <cstdio>

namespace zuvovev {

void test_vorcumath1() { std::printf("pi = %1.16f\n", pi); }

} // namespace zuvovev
