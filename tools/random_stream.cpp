// Writes a generator's numbers to standard output as raw 32-bit words, for statistical test
// suites that read a stream (dieharder -g 200): `random_stream dpr32 SEED` gives each new dpr32
// seed shifted to the top of the word (the 29 bits a uniform number carries), `random_stream
// dpr64 SEED` each new dpr64 seed as it is (32 bits, below 2^32 - 1). Runs until the reader
// stops.
#include "zuvovev/vorcu_random.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "dpr32") != 0 && std::strcmp(argv[1], "dpr64") != 0)) {
        std::fprintf(stderr, "usage: random_stream dpr32|dpr64 SEED\n");
        return 2;
    }
    const bool wide = std::strcmp(argv[1], "dpr64") == 0;
    long seed64 = std::strtol(argv[2], nullptr, 10);
    int seed32 = static_cast<int>(seed64);
    static std::uint32_t block[1 << 14];
    for (;;) {
        for (std::uint32_t& w : block) {
            if (wide) {
                zuvovev::dpr64_nextseed(&seed64);
                w = static_cast<std::uint32_t>(seed64);
            } else {
                zuvovev::dpr32_nextseed(&seed32);
                w = static_cast<std::uint32_t>(seed32) << 3;
            }
        }
        if (std::fwrite(block, sizeof block, 1, stdout) != 1) return 0;
    }
}
