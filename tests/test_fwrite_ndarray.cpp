// The shaped-array record: exact bytes for the shapes that matter, the two messages, the 64-bit
// shape product (never wrapped), failed writes and arrays that cannot be read.
#include "zuvovev/vorcuarray_dops.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/device_test.hpp"

namespace zv = zuvovev;
namespace fs = std::filesystem;

namespace {

using zuvovev_tests::stdout_of;

// Sizes the array with resize and then writes through the raw values pointer. An empty vector
// gives resize(0) and no copies, which is how the cases below express a shape with no dimensions.
template <typename T>
zv::cuarray<T> array_of(const std::vector<T>& v) {
    zv::cuarray<T> a;
    a.resize(static_cast<int>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i)
        a.values[i] = v[i];
    return a;
}

// Little-endian bytes of 32-bit values, as the x86-64 host lays them out.
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    // Low byte first, so 2 becomes 02 00 00 00 and -1, cast to unsigned by the caller, becomes FF
    // FF FF FF.
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<unsigned char>(v >> (8 * b)));
}
// Builds the expected bytes without the writer. The header is taken literally, dimension count
// included, so a case can ask for a record whose data differs from the array passed in.
std::vector<unsigned char> record(const std::vector<int>& header, const std::vector<float>& data) {
    std::vector<unsigned char> out;
    for (int x : header)
        put32(out, static_cast<std::uint32_t>(x));
    for (float f : data) {
        // Copying the bits keeps values that a numeric cast would lose: -0.0f must come out as
        // 0x80000000, while converting it to an integer gives 0.
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        put32(out, u);
    }
    return out;
}

class FwriteNdarray : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = zuvovev_tests::private_temp_path(
            std::string("fwrite_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of an earlier run first, so contents() cannot read a stale record.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    static std::vector<unsigned char> contents(const std::string& p) {
        std::vector<unsigned char> out;
        FILE* f = std::fopen(p.c_str(), "rb");
        // A file that cannot be opened looks the same as an empty one, so tests expecting no bytes
        // first assert that their own fopen succeeded.
        if (f == nullptr) return out;
        // Must be an int: a 0xFF byte, as in an extent of -1, has to stay distinct from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
        return out;
    }

    fs::path dir_;
};

TEST_F(FwriteNdarray, RecordsAreExactBytes) {
    struct Case {
        const char* what;
        std::vector<int> shape;
        std::vector<float> data;
        std::vector<unsigned char> expected;
    };
    // An extent of zero or less pairs with an empty array and is still stored as given, -1
    // included. With no dimensions the product is 1, so one element is accepted, yet the record is
    // only the count 0 and the 7 is not written.
    const Case cases[] = {
        {"2 x 3", {2, 3}, {1, 2, 3, 4, 5, 6}, record({2, 2, 3}, {1, 2, 3, 4, 5, 6})},
        {"one dimension",
         {4},
         {-0.0f, 1e-45f, 3.5f, -2},
         record({1, 4}, {-0.0f, 1e-45f, 3.5f, -2})},
        {"3 x 0, empty", {3, 0}, {}, record({2, 3, 0}, {})},
        {"2 x -1, empty", {2, -1}, {}, record({2, 2, -1}, {})},
        {"no dimensions, one element", {}, {7}, record({0}, {})},
        {"1 x 1 x 1", {1, 1, 1}, {9}, record({3, 1, 1, 1}, {9})},
    };
    for (const Case& c : cases) {
        const std::string p = path("r.bin");
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const auto shape = array_of(c.shape);
        const auto data = array_of(c.data);
        int result = 0;
        const std::string out = stdout_of([&] { result = zv::fwrite_ndarray(f, &shape, &data); });
        // Closing flushes the stream; contents() opens the file separately and would otherwise
        // miss buffered bytes.
        std::fclose(f);
        EXPECT_EQ(out, "") << c.what;
        EXPECT_EQ(result, zv::fwrite_ndarray_ok) << c.what;
        EXPECT_EQ(contents(p), c.expected) << c.what;
    }
}

TEST_F(FwriteNdarray, RecordsAppendAtTheCurrentPositionAndTheFileStaysOpen) {
    const std::string p = path("two.bin");
    FILE* f = std::fopen(p.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    std::fputs("xy", f);
    const auto shape = array_of<int>({2});
    const auto a = array_of<float>({1, 2});
    const auto b = array_of<float>({3, 4});
    // The literal 1 pins the numeric success value, which the other tests reach only through its
    // name.
    EXPECT_EQ(zv::fwrite_ndarray(f, &shape, &a), 1);
    EXPECT_EQ(zv::fwrite_ndarray(f, &shape, &b), 1);
    EXPECT_GE(std::fputs("z", f), 0) << "the stream must still be usable";
    std::fclose(f);
    // Two bytes of prefix, two records of 16 bytes (count, extent, two floats) and one trailing
    // byte make 35 in all.
    auto expected = record({1, 2}, {1, 2});
    const auto second = record({1, 2}, {3, 4});
    expected.insert(expected.begin(), {'x', 'y'});
    expected.insert(expected.end(), second.begin(), second.end());
    expected.push_back('z');
    EXPECT_EQ(contents(p), expected);
}

// Element count and shape product disagree: the message with both sizes, nothing written. The
// product is 64-bit, and one beyond 64 bits is a mismatch even where a wrapped product would
// match (2^64 wraps to 0, which an empty array would match).
TEST_F(FwriteNdarray, MismatchIsReportedAndNothingWritten) {
    struct Case {
        std::vector<int> shape;
        int elements;
        const char* message;
    };
    // 5000 x 5000 fits in 32 bits, while (2^20)^3 = 2^60 needs 64 and would wrap to 0 in 32. The
    // last two, 2^64 and about 2^93, do not fit in 64 signed bits and are reported as the largest
    // such value, 2^63 - 1.
    const Case cases[] = {
        {{5000, 5000}, 100, "buffer is size 100, while shape is size 25000000"},
        {{}, 0, "buffer is size 0, while shape is size 1"},
        {{3, 4}, 11, "buffer is size 11, while shape is size 12"},
        {{1 << 20, 1 << 20, 1 << 20},
         5,
         "buffer is size 5, while shape is size 1152921504606846976"},
        {{65536, 65536, 65536, 65536},
         0,
         "buffer is size 0, while shape is size 9223372036854775807"},
        {{2147483647, 2147483647, 2147483647},
         1,
         "buffer is size 1, while shape is size 9223372036854775807"},
    };
    for (const Case& c : cases) {
        const std::string p = path("m.bin");
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const auto shape = array_of(c.shape);
        const auto data = array_of(std::vector<float>(c.elements, 1.0f));
        int result = 0;
        const std::string out = stdout_of([&] { result = zv::fwrite_ndarray(f, &shape, &data); });
        std::fclose(f);
        EXPECT_EQ(out, std::string("fwrite_ndarray: ") + c.message + "\n");
        EXPECT_EQ(result, zv::fwrite_ndarray_size_mismatch) << c.message;
        // Checked after fclose, so a header left in the stream buffer would show up here too.
        EXPECT_TRUE(contents(p).empty()) << c.message;
    }
}

// An extent of 0 zeroes the product whatever the others are, even after an overflow.
TEST_F(FwriteNdarray, ZeroExtentAfterAnOverflowStillGivesAnEmptyRecord) {
    const std::string p = path("z.bin");
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The first four extents multiply to 2^64, past the 64-bit range, before the 0 is reached.
    // Giving up at the overflow would report a mismatch instead of an empty record.
    const auto shape = array_of<int>({65536, 65536, 65536, 65536, 0});
    const zv::cuarray<float> empty;
    EXPECT_EQ(zv::fwrite_ndarray(f, &shape, &empty), zv::fwrite_ndarray_ok);
    std::fclose(f);
    EXPECT_EQ(contents(p), record({5, 65536, 65536, 65536, 65536, 0}, {}));
}

TEST_F(FwriteNdarray, NullFileIsReported) {
    // Shape and data agree, so the null stream is the only reason to refuse.
    const auto shape = array_of<int>({2});
    const auto data = array_of<float>({1, 2});
    int result = 0;
    const std::string out = stdout_of([&] { result = zv::fwrite_ndarray(nullptr, &shape, &data); });
    EXPECT_EQ(out, "fwrite_ndarray: fp=NULL\n");
    EXPECT_EQ(result, zv::fwrite_ndarray_null_file);
}

// Arrays that cannot be read are refused before anything is written.
TEST_F(FwriteNdarray, UnreadableArraysAreRefused) {
    const std::string p = path("u.bin");
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const auto shape = array_of<int>({2});
    const auto data = array_of<float>({1, 2});
    // Setting length by hand, without resize, makes an array that claims two elements but has no
    // storage. Length 0 without storage is a valid empty array, as the zero-extent test shows.
    zv::cuarray<int> hollow_shape;
    hollow_shape.length = 2; // values stay null
    zv::cuarray<float> hollow_data;
    hollow_data.length = 2;
    const std::string out = stdout_of([&] {
        // The cast gives the null pointer an array type, which a bare nullptr lacks.
        EXPECT_EQ(zv::fwrite_ndarray(f, static_cast<const zv::cuarray<int>*>(nullptr), &data),
                  zv::fwrite_ndarray_bad_array);
        EXPECT_EQ(zv::fwrite_ndarray(f, &shape, static_cast<const zv::cuarray<float>*>(nullptr)),
                  zv::fwrite_ndarray_bad_array);
        EXPECT_EQ(zv::fwrite_ndarray(f, &hollow_shape, &data), zv::fwrite_ndarray_bad_array);
        EXPECT_EQ(zv::fwrite_ndarray(f, &shape, &hollow_data), zv::fwrite_ndarray_bad_array);
    });
    // Back to length 0, so the arrays do not reach their destructors claiming elements they never
    // had.
    hollow_shape.length = 0;
    hollow_data.length = 0;
    std::fclose(f);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(contents(p).empty());
}

// A write the stream refuses or cuts short is a failure, never success.
TEST_F(FwriteNdarray, FailedWritesAreReported) {
    const auto shape = array_of<int>({2});
    const auto small = array_of<float>({1, 2});
    const auto big = array_of(std::vector<float>(1 << 18, 1.0f)); // far beyond a stdio buffer
    const auto big_shape = array_of<int>({1 << 18});

    // Opened for reading only.
    const std::string p = path("ro.bin");
    // Creates the empty file, since opening with "rb" fails when it does not exist.
    std::fclose(std::fopen(p.c_str(), "wb"));
    FILE* ro = std::fopen(p.c_str(), "rb");
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(zv::fwrite_ndarray(ro, &shape, &small), zv::fwrite_ndarray_write_failed);
    std::fclose(ro);

    // A full device: unbuffered, the first write fails; buffered, the element block (larger than
    // the buffer) does.
    FILE* full = std::fopen("/dev/full", "wb");
    // The skip leaves the test here; the read-only check above has already run.
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    // Must precede any other operation on the stream. With a buffer, this 16-byte record would fit
    // in it and the error would surface only at fclose, after the call had returned.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(zv::fwrite_ndarray(full, &shape, &small), zv::fwrite_ndarray_write_failed);
    std::fclose(full);
    full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // 2^18 floats are 1 MiB, so the device is reached, and refuses, during the call itself.
    EXPECT_EQ(zv::fwrite_ndarray(full, &big_shape, &big), zv::fwrite_ndarray_write_failed);
    std::fclose(full);
}

} // namespace
