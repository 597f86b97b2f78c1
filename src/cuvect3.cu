#include "zuvovev/cuvect3.hpp"

namespace zuvovev {

// Empty: it holds the place of this module in the set of self-test routines.
void test_cudavect_logic1() {}

} // namespace zuvovev
