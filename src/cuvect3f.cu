#include "zuvovev/cuvect3f.hpp"

namespace zuvovev {

// Empty: it holds the place of this module in the set of self-test routines.
void test_cudavectf_logic1() {}

} // namespace zuvovev
