// The random fills' timing test end to end, in a scratch working directory: its lines, the two
// records it writes, a missing output directory, and every one of its device allocations failing.
#include "zuvovev/vorcuarray_dops.hpp"
#include "zuvovev/vorcu_random.hpp"
#include "zuvovev/hostgpu.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/device_test.hpp"

namespace zv = zuvovev;
namespace fs = std::filesystem;

namespace {

constexpr int side = 5000, n = side * side, threads_total = 256 * 512;
constexpr long record_bytes = 4 + 2 * 4 + 4L * n;
const char* const output = "test_scripts/test_dbuff_rand_dpr32.bin";

using zuvovev_tests::stdout_of;

// Timings vary from run to run; their format does not.
std::string without_times(const std::string& s) {
    return std::regex_replace(s, std::regex(": [0-9]+\\.[0-9]{3} msec\n"), ": # msec\n");
}

std::string timing_lines(const char* fill) {
    return std::string(fill) + " exec time: # msec\ncopy (5000,5000) to host time: # msec\n";
}

const std::string banner = "Tests of dbuff_rand_dpr32...\n";

// Exact residue of the 32-bit seed step.
int step32(int s) {
    const std::int64_t m = 536870912;
    return static_cast<int>(((25137LL * s + 1) % m + m) % m);
}

std::vector<int> thread_seeds(int start) {
    std::vector<int> seeds(threads_total);
    int t = start;
    for (int k = 0; k < threads_total; ++k) {
        t = step32(static_cast<int>(static_cast<std::uint32_t>(t) + k + 1));
        seeds[k] = t;
    }
    return seeds;
}

class TimingTest : public zuvovev_tests::leak_checked {
  protected:
    void SetUp() override {
        leak_checked_t::SetUp();
        home_ = fs::current_path();
        dir_ = zuvovev_tests::private_temp_path(
            std::string("timing_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(home_);
        fs::remove_all(dir_);
        leak_checked_t::TearDown();
    }

    fs::path home_, dir_;
};

// Reads `count` 32-bit values at byte offset `at`.
template <typename T>
std::vector<T> read_at(FILE* f, long at, std::size_t count) {
    std::vector<T> v(count);
    EXPECT_EQ(std::fseek(f, at, SEEK_SET), 0);
    EXPECT_EQ(std::fread(v.data(), sizeof(T), count, f), count);
    return v;
}

TEST_F(TimingTest, PrintsItsLinesAndWritesBothRecords) {
    fs::create_directory("test_scripts");
    // Room for the buffer and one seed array, nothing more: a second device buffer would fail.
    zv::hostgpu::set_memory_limit(4UL * n + 4UL * threads_total);
    const std::string out = stdout_of([] { zv::test_dbuff_rand_dpr32(); });
    EXPECT_EQ(without_times(out),
              banner + timing_lines("dbuff_rand_dpr32") + timing_lines("dbuff_rand_dpr32n"));
    ASSERT_EQ(fs::file_size(output), 2u * record_bytes);
    EXPECT_EQ(2 * record_bytes, 200000024L);

    FILE* f = std::fopen(output, "rb");
    ASSERT_NE(f, nullptr);
    for (long r = 0; r < 2; ++r)
        EXPECT_EQ(read_at<int>(f, r * record_bytes, 3), (std::vector<int>{2, side, side}));
    EXPECT_EQ(read_at<float>(f, 12, 1)[0], 446249024.0f * 0x1p-29f);

    // Uniform from seed 15, then normal from where the first fill left the seed (18022415):
    // thread k's m-th number lands at element k + m * 131072. Check a few whole streams.
    const auto uniform_seeds = thread_seeds(15);
    const auto normal_seeds = thread_seeds(uniform_seeds.back());
    ASSERT_EQ(uniform_seeds.back(), 18022415);
    for (int k : {0, 1, 4097, threads_total - 1}) {
        int su = uniform_seeds[k], sn = normal_seeds[k];
        for (long i = k; i < n; i += threads_total) {
            const float u = zv::dpr32_randf(&su), g = zv::dpr32_randnf(&sn);
            ASSERT_EQ(read_at<float>(f, 12 + 4 * i, 1)[0], u) << "uniform element " << i;
            ASSERT_EQ(read_at<float>(f, record_bytes + 12 + 4 * i, 1)[0], g)
                << "normal element " << i;
        }
    }
    std::fclose(f);
}

// Without the output directory it says so and stops before any runtime call: a pending error and
// an armed allocation failure are both still there afterwards.
TEST_F(TimingTest, MissingDirectoryStopsBeforeAnyRuntimeCall) {
    ASSERT_NE(cudaSetDevice(6), cudaSuccess);
    zv::hostgpu::fail_allocation_after(0);
    const std::string out = stdout_of([] { zv::test_dbuff_rand_dpr32(); });
    EXPECT_EQ(out, banner + "Error: Could not open ./test_scripts/test_dbuff_rand_dpr32.bin for "
                            "writing.\n");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
    float* probe = nullptr;
    EXPECT_EQ(cudaMalloc(&probe, 4), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
}

// Each device allocation of the test failing in turn (the buffer, then each fill's seed array),
// and a disk that is full. The records go to /dev/null or /dev/full through a link, so these runs
// cost no disk.
TEST_F(TimingTest, FailuresAreReportedAndNothingIsLeft) {
    fs::create_directory("test_scripts");
    const std::string oom = cudaGetErrorString(cudaErrorMemoryAllocation);
    struct Case {
        int fail_after;
        const char* target;
        std::string expected;
    };
    const Case cases[] = {
        {0, "/dev/null", banner + "test_dbuff_rand_dpr32 error: " + oom + "\n"},
        {1, "/dev/null",
         banner + "vorcu::dbuff_rand_dpr32 error: " + oom + "\n" +
             timing_lines("dbuff_rand_dpr32") + timing_lines("dbuff_rand_dpr32n")},
        {2, "/dev/null",
         banner + timing_lines("dbuff_rand_dpr32") + "vorcu::dbuff_rand_dpr32 error: " + oom +
             "\n" + timing_lines("dbuff_rand_dpr32n")},
        {-1, "/dev/full",
         banner + timing_lines("dbuff_rand_dpr32") + timing_lines("dbuff_rand_dpr32n") +
             "Error: Could not write ./test_scripts/test_dbuff_rand_dpr32.bin.\n"},
    };
    for (const Case& c : cases) {
        if (!fs::exists(c.target)) continue;
        fs::remove(output);
        fs::create_symlink(c.target, output);
        zv::hostgpu::fail_allocation_after(c.fail_after);
        const std::string out = stdout_of([] { zv::test_dbuff_rand_dpr32(); });
        EXPECT_EQ(without_times(out), c.expected) << "allocation " << c.fail_after;
        EXPECT_EQ(zv::hostgpu::live_allocations(), allocations_);
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    }
}

} // namespace
