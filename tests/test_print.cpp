// Stream output of the value types: readable text with the shortest digits that read back to the
// same bits, and input of the same text.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "zuvovev/print.hpp"

namespace zv = zuvovev;
using zv::cmp::cucomp128;
using zv::cmp::cucomp64;

namespace {

template <typename T>
std::string text(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

template <typename T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(Print, ReadableForms) {
    EXPECT_EQ(text(zv::cuvect3(0.1, -0.0, 1.0 / 3)), "(0.1, -0, 0.3333333333333333)");
    EXPECT_EQ(text(zv::cuvect3f(0.1f, 2.0f, -1e-45f)), "(0.1, 2, -1e-45)");
    EXPECT_EQ(text(zv::cuvect2(1e300, -2.5)), "(1e+300, -2.5)");
    EXPECT_EQ(text(zv::cuvect2f(std::numeric_limits<float>::infinity(), 0)), "(inf, 0)");
    EXPECT_EQ(text(zv::cuvect4(1, 2, 3, 4)), "(1, 2, 3, 4)");
    EXPECT_EQ(text(zv::cuvect4f(-1, 0.5f, 3, -std::numeric_limits<float>::infinity())),
              "(-1, 0.5, 3, -inf)");
    EXPECT_EQ(text(cucomp128(1.5, -2)), "(1.5,-2)");
    EXPECT_EQ(text(cucomp64(0.1f, 0)), "(0.1,0)");
    // Matrices row by row, although stored column by column.
    EXPECT_EQ(text(zv::cumat2(1, 2, 3, 4)), "[[1, 2], [3, 4]]");
    EXPECT_EQ(text(zv::cumat2f(1, 2, 3, 4)), "[[1, 2], [3, 4]]");
    EXPECT_EQ(text(zv::cumat3(1, 2, 3, 4, 5, 6, 7, 8, 9)), "[[1, 2, 3], [4, 5, 6], [7, 8, 9]]");
    EXPECT_EQ(text(zv::cumat3f_eye()), "[[1, 0, 0], [0, 1, 0], [0, 0, 1]]");
    EXPECT_EQ(text(zv::cumat4f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)),
              "[[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12], [13, 14, 15, 16]]");
    EXPECT_EQ(text(zv::cumat4()), "[[0, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]]");
    // The same text as std::complex for ordinary values, and std::complex reads it.
    std::ostringstream std_text;
    std_text << std::complex<double>(1.5, -2);
    EXPECT_EQ(text(cucomp128(1.5, -2)), std_text.str());
    std::istringstream is(text(cucomp128(0.1, -1e-300)));
    std::complex<double> s;
    ASSERT_TRUE(static_cast<bool>(is >> s));
    EXPECT_EQ(s.real(), 0.1);
    EXPECT_EQ(s.imag(), -1e-300);
}

TEST(Print, IgnoresTheStreamPrecisionAndLeavesItAlone) {
    std::ostringstream os;
    os << std::setprecision(3) << std::fixed << zv::cuvect2(0.1234567, 2) << ' ' << 0.1234567;
    EXPECT_EQ(os.str(), "(0.1234567, 2) 0.123");
    EXPECT_EQ(os.precision(), 3);
}

template <typename T>
T special(std::mt19937_64& rng) {
    using L = std::numeric_limits<T>;
    const T table[] = {T(0),           -T(0),           L::infinity(), -L::infinity(),
                       L::quiet_NaN(), -L::quiet_NaN(), L::max(),      L::lowest(),
                       L::min(),       L::denorm_min(), T(0.1),        T(1) / T(3)};
    std::uniform_int_distribution<int> pick(0, 2 * int(sizeof table / sizeof table[0]) - 1);
    const int k = pick(rng);
    if (k < int(sizeof table / sizeof table[0])) return table[k];
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> e(L::min_exponent - L::digits, L::max_exponent - 1);
    return static_cast<T>(std::ldexp(u(rng), e(rng)));
}

// NaN reads back as a quiet NaN of its sign; every other value, -0 and subnormals included,
// reads back bit for bit.
template <typename T>
bool same_value(T a, T b) {
    if (std::isnan(a)) return std::isnan(b) && std::signbit(a) == std::signbit(b);
    return same_bits(a, b);
}

template <typename V, typename T, int N>
void round_trip(int rounds) {
    std::mt19937_64 rng(N * 31 + int(sizeof(T)));
    for (int r = 0; r < rounds; ++r) {
        V v;
        for (int k = 0; k < N; ++k)
            v[k] = special<T>(rng);
        std::istringstream is(text(v));
        V back;
        ASSERT_TRUE(static_cast<bool>(is >> back)) << text(v);
        for (int k = 0; k < N; ++k)
            ASSERT_TRUE(same_value(T(v[k]), T(back[k]))) << text(v) << " -> " << text(back);
    }
}

TEST(Print, EveryTypeRoundTrips) {
    round_trip<zv::cuvect2, double, 2>(300);
    round_trip<zv::cuvect2f, float, 2>(300);
    round_trip<zv::cuvect3, double, 3>(300);
    round_trip<zv::cuvect3f, float, 3>(300);
    round_trip<zv::cuvect4, double, 4>(300);
    round_trip<zv::cuvect4f, float, 4>(300);
    round_trip<zv::cumat2, double, 4>(300);
    round_trip<zv::cumat2f, float, 4>(300);
    round_trip<zv::cumat3, double, 9>(300);
    round_trip<zv::cumat3f, float, 9>(300);
    round_trip<zv::cumat4, double, 16>(300);
    round_trip<zv::cumat4f, float, 16>(300);
    round_trip<cucomp128, double, 2>(300);
    round_trip<cucomp64, float, 2>(300);
}

TEST(Print, SeveralValuesReadFromOneStream) {
    std::stringstream s;
    s << zv::cuvect3(1, 2, 3) << "\n" << cucomp128(0.5, -0.25) << " " << zv::cumat2(1, 2, 3, 4);
    zv::cuvect3 v;
    cucomp128 z;
    zv::cumat2 m;
    ASSERT_TRUE(static_cast<bool>(s >> v >> z >> m));
    EXPECT_TRUE(v == zv::cuvect3(1, 2, 3));
    EXPECT_TRUE(z == cucomp128(0.5, -0.25));
    EXPECT_EQ(m(0, 1), 2.0);
    EXPECT_EQ(m(1, 0), 3.0);
}

TEST(Print, MalformedInputFailsAndChangesNothing) {
    const char* bad[] = {"",          "(1, 2",   "1, 2, 3)",   "(1, 2, 3, 4)", "(1; 2; 3)",
                         "(1, x, 3)", "(1, 2,)", "(+1, 2, 3)", "[(1, 2, 3)]"};
    for (const char* b : bad) {
        zv::cuvect3 v(7, 8, 9);
        std::istringstream is(b);
        is >> v;
        EXPECT_TRUE(is.fail()) << b;
        EXPECT_TRUE(v == zv::cuvect3(7, 8, 9)) << b;
    }
    zv::cumat2 m(1, 2, 3, 4);
    std::istringstream is("[[1, 2], [3]]");
    is >> m;
    EXPECT_TRUE(is.fail());
    EXPECT_EQ(m(1, 1), 4.0);
    cucomp64 z(1, 2);
    std::istringstream iz("(1 2)");
    iz >> z;
    EXPECT_TRUE(iz.fail());
    EXPECT_EQ(z.imag, 2.0f);
}

} // namespace
