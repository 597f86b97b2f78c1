#include "zuvovev/vorcu_comp64.hpp"

#include <cstdio>

namespace zuvovev {
namespace cmp {

void test_cucomp64_1() {
    std::printf("sizeof double=%ld\n", static_cast<long>(8 * sizeof(double)));
    std::printf("sizeof complex=%ld\n", static_cast<long>(8 * sizeof(cucomp64)));
    detail::print_arithmetic(dtocomp64(1, 1), dtocomp64(1, -1));
}

} // namespace cmp
} // namespace zuvovev
