// dazaveri2: prints the banner. It runs none of the self-tests (see zuvovev_selftest).
#include "zuvovev/dazaveri2.hpp"

#include <cstdio>

int main() {
    std::puts("DAZAVERI2: Cuda Library Tests.");
    return 0;
}
