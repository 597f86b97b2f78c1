// zuvovev_gpu_report on the host backend: both sides of every row are the same CPU code, so every
// row reports 0 and no differing result, and the table covers each kind of function.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    std::size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, got);
    *status = ::pclose(p);
    return out;
}

TEST(GpuReport, EveryRowIsZeroOnTheHostBackend) {
    int status = -1;
    const std::string out = run("'" ZUVOVEV_GPU_REPORT "'", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(host backend)"), std::string::npos) << out;
    std::istringstream lines(out);
    std::string line;
    int rows = 0;
    bool in_table = false;
    while (std::getline(lines, line)) {
        if (line.rfind("function", 0) == 0) {
            in_table = true;
            continue;
        }
        if (!in_table || line.empty()) continue;
        if (line.find(" rows") != std::string::npos) break;
        std::istringstream fields(line);
        std::string name, ulp, differing;
        fields >> name >> ulp >> differing;
        EXPECT_EQ(ulp, "0") << line;
        EXPECT_EQ(differing, "0") << line;
        ++rows;
    }
    EXPECT_GT(rows, 0);
    // One row of each kind: vectors, matrices, complex functions, generators, noise, buffers.
    for (const char* name : {"cuvect3_dot ", "cumat4f_inverse ", "cucomp64_functions ",
                             "dpr32_randnf ", "fhash_su ", "dbuff_rand_dpr32n ", "dbuff_minmax "})
        EXPECT_NE(out.find(std::string("\n") + name), std::string::npos) << name;
}

} // namespace
