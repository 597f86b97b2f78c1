#include "zuvovev/vorcu_random.hpp"

#include <cstdio>

namespace zuvovev {

namespace {
template <typename Seed, typename Draw>
void print_stream(Seed seed, Draw draw) {
    for (int i = 0; i < 10; ++i) {
        const double r = draw(&seed);
        std::printf("seed: %lld rand: %1.4f\n", static_cast<long long>(seed), r);
    }
}
} // namespace

void test_dprg64() {
    std::puts("Tests for dprg:");
    std::puts("dpr64_randd test");
    print_stream(133L, dpr64_randd);
    std::puts("\n");
    std::puts("dpr64_randf test");
    print_stream(133L, dpr64_randf);
}

void test_dprg32() {
    std::puts("Tests for dprg:");
    std::puts("dpr32_randf test");
    print_stream(133, dpr32_randf);
    std::puts("\n\ndpr32_randnf test");
    print_stream(133, dpr32_randnf);
}

} // namespace zuvovev
