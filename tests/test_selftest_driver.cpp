// The self-test driver runs every routine, in order, and leaves the timing test's file behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(SelfTestDriver, RunsEveryRoutineInOrderAndWritesTheTimingFile) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path dir =
        fs::temp_directory_path() / ("zuvovev_selftest_" + std::to_string(::getpid()));
    // Leftovers under a reused process id would otherwise let an old timing file satisfy the size
    // check.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // ZUVOVEV_SELFTEST must be a string literal, since it is joined to its neighbours at compile
    // time. The cd makes the driver's relative output paths land in the scratch directory.
    const std::string cmd = "cd '" + dir.string() + "' && '" ZUVOVEV_SELFTEST "' > out.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    std::ifstream in(dir / "out.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string out = text.str();
    // The first line of each routine, in the library's order.
    const std::vector<std::string> markers = {
        "q1.length=100\n",           "error: res=1\n",
        "sum of array: 4950\n",      "Tests of dbuff_rand_dpr32...\n",
        "pi = 3.1415926535897936\n", "test_vorcurarray1:\n",
        "sizeof cucomp128=128\n",    "sizeof complex=64\n",
        "dpr64_randd test\n",        "dpr32_randnf test\n"};
    // Each search resumes just past the previous match, so a marker printed too early counts as
    // missing.
    std::size_t at = 0;
    for (const std::string& m : markers) {
        const std::size_t found = out.find(m, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << m;
        at = found + m.size();
    }
    // The expected "error: res=1" is skipped by starting one character into it; the loop has
    // already proved it present.
    EXPECT_EQ(out.find("error:", out.find("error: res=1") + 1), std::string::npos)
        << "no runtime error is reported";
    EXPECT_EQ(fs::file_size(dir / "test_scripts" / "test_dbuff_rand_dpr32.bin"), 200000024u);
    fs::remove_all(dir);
}

} // namespace
