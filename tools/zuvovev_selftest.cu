// zuvovev_selftest: runs every self-test routine of the library, in the library's order, in a
// working directory that has ./test_scripts/ (the random-fill timing test writes there).
// test_cuarray_sum takes an array; test_cuarray runs it on its own 100-element array.
#include "zuvovev/zuvovev.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

int main() {
    std::error_code ec;
    std::filesystem::create_directories("test_scripts", ec);
    if (ec)
        std::printf("zuvovev_selftest: cannot create ./test_scripts: %s\n", ec.message().c_str());

    zuvovev::test_cuarray();
    zuvovev::test_dbuff_rand_dpr32();
    zuvovev::test_vorcumath1();
    zuvovev::test_vorcurarray1();
    zuvovev::cmp::test_cucomp128_1();
    zuvovev::cmp::test_cucomp64_1();
    zuvovev::test_dprg64();
    zuvovev::test_dprg32();
    zuvovev::test_cuvect2_1();
    zuvovev::test_cuvect2f_1();
    zuvovev::test_cudavect_logic1();
    zuvovev::test_cudavectf_logic1();
    return 0;
}
