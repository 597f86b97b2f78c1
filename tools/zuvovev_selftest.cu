// zuvovev_selftest: runs every self-test routine of the library, in the library's order, in a
// working directory that has ./test_scripts/ (the random-fill timing test writes there).
#include "zuvovev/zuvovev.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

int main() {
    std::error_code ec;
    std::filesystem::create_directories("test_scripts", ec);
    if (ec)
        std::printf("zuvovev_selftest: cannot create ./test_scripts: %s\n", ec.message().c_str());

    zuvovev::test_vorcumath1();
    zuvovev::test_dprg64();
    zuvovev::test_dprg32();
    return 0;
}
