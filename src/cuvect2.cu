// Everything of this module but its self-test is inline in its header, so that kernels in any
// translation unit inline it.
#include "zuvovev/cuvect2.hpp"

namespace zuvovev {

// Nothing to print: the module's behaviour is covered by the test suite.
void test_cuvect2_1() {}

} // namespace zuvovev
