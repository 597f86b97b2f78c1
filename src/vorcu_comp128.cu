#include "zuvovev/vorcu_comp128.hpp"
#include "zuvovev/vorcu_comp64.hpp"

#include <cstdio>

namespace zuvovev {
namespace cmp {

namespace detail {
namespace {
// Reads the parts through the int& indexer, imaginary part first, and prints the real part first.
template <typename T>
void print_parts(const char* format, basic_cucomp<T> z) {
    int im = 1, re = 0;
    const double y = z[im];
    const double x = z[re];
    std::printf(format, x, y);
}
} // namespace

template <typename T>
void print_arithmetic(basic_cucomp<T> a, basic_cucomp<T> b) {
    print_parts("a=%1.4f + %1.4fi\n", a);
    print_parts("b=%1.4f + %1.4fi\n", b);
    print_parts("c=a+b: c=%1.4f + %1.4fi\n", a + b);
    print_parts("c=a-b: c=%1.4f + %1.4fi\n", a - b);
    print_parts("c=a*b: c=%1.4f + %1.4fi\n", a * b);
    print_parts("c=a/b: c=%1.4f + %1.4fi\n", a / b);
    std::printf("abs(a)=%1.4f\n", static_cast<double>(abs(a)));
}

template void print_arithmetic<double>(basic_cucomp<double>, basic_cucomp<double>);
template void print_arithmetic<float>(basic_cucomp<float>, basic_cucomp<float>);
} // namespace detail

void test_cucomp128_1() {
    // Bit sizes; the double line is printed twice.
    std::printf("sizeof double=%ld\n", static_cast<long>(8 * sizeof(double)));
    std::printf("sizeof double=%ld\n", static_cast<long>(8 * sizeof(double)));
    std::printf("sizeof complex=%ld\n", static_cast<long>(8 * sizeof(cucomp128)));
    std::printf("sizeof cucomp128=%ld\n", static_cast<long>(8 * sizeof(cucomp128)));
    detail::print_arithmetic(dtocomp(1, 1), dtocomp(1, -1));
}

} // namespace cmp
} // namespace zuvovev
