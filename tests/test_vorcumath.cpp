// Scalar helpers: signed zeros and NaN in the absolute values, the remainder and the rounding-down
// quotient against exact integer references, NaN-aware min/max, the angle and azimuth/elevation.
#include "zuvovev/vorcumath.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "device/core_kernels.hpp"
#include "support/device_compare.hpp"
#include "support/device_test.hpp"

namespace zv = zuvovev;

namespace {

// NaN compares unequal even to itself, so results that should be NaN are checked with std::isnan
// and not with EXPECT_EQ.
const double dnan = std::numeric_limits<double>::quiet_NaN();
const float fqnan = std::numeric_limits<float>::quiet_NaN();

// Compares representations because == cannot do the job: it calls -0.0 and 0.0 equal, which would
// hide a lost sign of zero.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A negative zero has to come back with its sign bit still set, unlike std::fabs, which clears it.
// Swapping in the standard function would break the bit checks here.
TEST(AbsoluteValue, KeepsNegativeZeroAndNaN) {
    EXPECT_TRUE(same_bits(zv::dabs(-0.0), -0.0));
    EXPECT_TRUE(same_bits(zv::dabs(0.0), 0.0));
    EXPECT_EQ(zv::dabs(-3.5), 3.5);
    EXPECT_TRUE(std::isnan(zv::dabs(dnan)));
    EXPECT_EQ(zv::dabs(-INFINITY), INFINITY);
    EXPECT_EQ(zv::fabs(-2.5f), 2.5f);
    EXPECT_TRUE(same_bits(zv::fabs(-0.0f), -0.0f));
    EXPECT_TRUE(std::isnan(zv::fabs(fqnan)));
}

TEST(Mod, AllOverloadsOnTheDocumentedCases) {
    struct Case {
        int a, b, expected;
    };
    // The expected value is C's remainder, plus b when that remainder is negative: -1 % 3 is -1,
    // and adding 3 gives 2. With a negative b this is not the floored remainder: -5 % -3 is -2,
    // and adding -3 gives -5, while 5 % -3 is already 2 and stays.
    const Case cases[] = {{-1, 3, 2}, {7, 3, 1}, {-5, -3, -5}, {5, -3, 2}, {0, 4, 0}, {-6, 3, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(zv::mod(c.a, c.b), c.expected) << c.a << " mod " << c.b;
        EXPECT_EQ(zv::mod(long{c.a}, long{c.b}), c.expected) << c.a << " mod " << c.b;
        EXPECT_EQ(zv::mod(double(c.a), double(c.b)), c.expected) << c.a << " mod " << c.b;
        EXPECT_EQ(zv::mod(float(c.a), float(c.b)), c.expected) << c.a << " mod " << c.b;
    }
    EXPECT_EQ(zv::mod(5.5, 2.0), 1.5);
    EXPECT_EQ(zv::mod(-0.5, 2.0), 1.5);
    EXPECT_EQ(zv::mod(-0.5f, 2.0f), 1.5f);
    // For floating-point operands a zero divisor yields NaN, whereas the integer overloads return
    // the dividend.
    EXPECT_TRUE(std::isnan(zv::mod(1.0, 0.0)));
    EXPECT_TRUE(std::isnan(zv::mod(1.0f, 0.0f)));
    // The exact sum 1 - 1e-20 is not representable and rounds to 1.0, so callers of the
    // floating-point overloads cannot rely on a result strictly below b.
    EXPECT_EQ(zv::mod(-1e-20, 1.0), 1.0) << "a tiny negative remainder rounds up to b";
    // These operands do not fit in 32 bits, so a long overload that narrowed to int would fail;
    // the second case is -5000000000 + 7000000000.
    EXPECT_EQ(zv::mod(5000000000L, 7000000000L), 5000000000L);
    EXPECT_EQ(zv::mod(-5000000000L, 7000000000L), 2000000000L);
}

TEST(Mod, DefinedWhereTheDivisionWouldTrap) {
    EXPECT_EQ(zv::mod(7, 0), 7);
    EXPECT_EQ(zv::mod(-7L, 0L), -7L);
    // The quotient of INT_MIN and -1 overflows, which makes even the built-in % undefined, so this
    // pair needs its own handling although the remainder is simply 0.
    EXPECT_EQ(zv::mod(INT_MIN, -1), 0);
    EXPECT_EQ(zv::mod(LONG_MIN, -1L), 0L);
}

TEST(Truediv, DocumentedCases) {
    struct Case {
        int a, b, expected;
    };
    // Quotients round toward negative infinity, not toward zero as C's division does: -7 / 2 is
    // -3.5 and gives -4 where C gives -3. Exact quotients such as -6 / 3 must not be lowered by
    // one, and a zero divisor gives 0.
    const Case cases[] = {
        {7, 2, 3},   {-7, -2, 3}, {-7, 2, -4}, {7, -2, -4}, {-7, 3, -3}, {7, 0, 0},
        {-6, 3, -2}, {0, -5, 0},  {6, -3, -2}, {0, 5, 0},   {-1, 7, -1}, {INT_MIN, 2, INT_MIN / 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zv::truediv(c.a, c.b), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(zv::truediv(long{c.a}, long{c.b}), c.expected) << c.a << " / " << c.b;
    }
    EXPECT_EQ(zv::truediv(10000000000L, 3L), 3333333333L);
    EXPECT_EQ(zv::truediv(-10000000000L, 3L), -3333333334L);
    EXPECT_EQ(zv::truediv(INT_MIN, -1), INT_MAX) << "the one quotient that does not fit saturates";
    EXPECT_EQ(zv::truediv(LONG_MIN, -1L), LONG_MAX);
    // The exact quotient is about -715827882.67, so the floor lies one below the truncated value.
    EXPECT_EQ(zv::truediv(INT_MIN, 3), -715827883);
}

TEST(Truediv, IsTheFloorAndMatchesModOverAGrid) {
    for (int a = -40; a <= 40; ++a) {
        for (int b = -9; b <= 9; ++b) {
            // The reference divides in double, where a zero divisor gives an infinity or NaN whose
            // conversion to long is undefined.
            if (b == 0) continue;
            const long expected = static_cast<long>(std::floor(static_cast<double>(a) / b));
            ASSERT_EQ(zv::truediv(a, b), expected) << a << " / " << b;
            ASSERT_EQ(zv::truediv(long{a}, long{b}), expected) << a << " / " << b;
            // Quotient and remainder only fit together for positive b. With a = 5 and b = -3,
            // truediv gives -2 and mod gives 2, and -2 * -3 + 2 is 8, not 5.
            if (b > 0) {
                ASSERT_EQ(zv::truediv(a, b) * b + zv::mod(a, b), a) << a << ", " << b;
                ASSERT_GE(zv::mod(a, b), 0);
                ASSERT_LT(zv::mod(a, b), b);
            }
        }
    }
}

TEST(MinMax, NaNLosesAndEqualOperandsPickASide) {
    EXPECT_EQ(zv::min(dnan, 1.0), 1.0);
    EXPECT_EQ(zv::min(1.0, dnan), 1.0);
    EXPECT_EQ(zv::max(dnan, 1.0), 1.0);
    EXPECT_EQ(zv::max(1.0, dnan), 1.0);
    EXPECT_TRUE(std::isnan(zv::max(dnan, dnan)));
    EXPECT_TRUE(std::isnan(zv::min(fqnan, fqnan)));
    EXPECT_EQ(zv::min(2.0, 1.0), 1.0);
    EXPECT_EQ(zv::max(2.0, 1.0), 2.0);
    EXPECT_EQ(zv::min(2.0f, -1.0f), -1.0f);
    EXPECT_EQ(zv::max(fqnan, -3.0f), -3.0f);
    // Signed zeros compare equal, so their bits reveal which operand was returned: min keeps the
    // first on a tie, max the second.
    EXPECT_TRUE(same_bits(zv::min(+0.0, -0.0), +0.0));
    EXPECT_TRUE(same_bits(zv::max(+0.0, -0.0), -0.0));
    EXPECT_TRUE(same_bits(zv::min(-0.0f, +0.0f), -0.0f));
}

TEST(Arg, QuadrantsAndDegenerateInputs) {
    const double two_pi = 6.283185307179587; // 2 * pi with pi one ulp above the nearest
    EXPECT_EQ(zv::arg(1.0, 0.0), std::atan2(1.0, 0.0));
    EXPECT_EQ(zv::arg(0.0, 1.0), 0.0);
    EXPECT_EQ(zv::arg(0.0, -1.0), std::atan2(0.0, -1.0));
    // Negative angles are wrapped by adding 2 pi, so -pi / 2 becomes 3 pi / 2.
    EXPECT_NEAR(zv::arg(-1.0, 0.0), 3 * M_PI / 2, 1e-15);
    EXPECT_NEAR(zv::arg(1.0, 1.0), M_PI / 4, 1e-16);
    EXPECT_NEAR(zv::arg(-1.0, 1.0), 7 * M_PI / 4, 1e-15);
    EXPECT_EQ(zv::arg(0.0, 0.0), 0.0);
    EXPECT_EQ(zv::arg(dnan, 1.0), 0.0);
    EXPECT_EQ(zv::arg(1.0, dnan), 0.0);
    // 1e-200 squared is 1e-400, below the smallest subnormal double, so the point is treated like
    // the origin although atan2 would give pi / 2.
    EXPECT_EQ(zv::arg(1e-200, 0.0), 0.0) << "the squared magnitude underflows";
    EXPECT_EQ(zv::arg(-1e-20, 1.0), two_pi) << "a tiny negative angle rounds up to 2 pi";
    // Negative zero is not less than zero, so it is not wrapped and keeps its sign.
    EXPECT_TRUE(same_bits(zv::arg(-0.0, 1.0), -0.0));
    // A step of 0.25 is exact in binary, so the loop does reach 3.0. Sine and cosine are compared
    // because the result for a negative t is t + 2 pi.
    for (double t = -3.0; t <= 3.0; t += 0.25) {
        const double a = zv::arg(std::sin(t), std::cos(t));
        EXPECT_GE(a, 0.0);
        // The upper bound is inclusive because a tiny negative angle can round to exactly 2 pi.
        EXPECT_LE(a, two_pi);
        EXPECT_NEAR(std::cos(a), std::cos(t), 1e-12);
        EXPECT_NEAR(std::sin(a), std::sin(t), 1e-12);
    }
}

TEST(Arg, FloatInputsGiveADoubleAngle) {
    EXPECT_EQ(zv::argf(1.0f, 0.0f), static_cast<double>(std::atan2(1.0f, 0.0f)));
    EXPECT_EQ(zv::argf(-1e-20f, 1.0f), 6.283185307179587 + static_cast<double>(-1e-20f));
    EXPECT_EQ(zv::argf(0.0f, 0.0f), 0.0);
    EXPECT_EQ(zv::argf(1e-30f, 0.0f), 0.0) << "the squared magnitude underflows in float";
    EXPECT_EQ(zv::argf(fqnan, 1.0f), 0.0);
    // The wrap is done in double: the result is a float angle plus the double 2 pi.
    const double a = zv::argf(-1.0f, -1.0f);
    // Here the float angle is about -3 pi / 4 and the wrapped result about 5 pi / 4.
    EXPECT_EQ(a, static_cast<double>(std::atan2(-1.0f, -1.0f)) + 6.283185307179587);
}

TEST(AzimuthElevation, DirectionsOfTheAxesAndDegenerateOnes) {
    struct Case {
        double x, y, z, az, el;
    };
    const double hp = 1.5707963267948968; // pi / 2 from the library's pi
    // Azimuth runs from the +y axis toward +x, so (0, 1, 0) has azimuth 0 and (1, 0, 0) has pi /
    // 2. On the z axis azimuth is set to 0 and elevation is plus or minus pi / 2. A NaN coordinate
    // zeroes both angles.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {0, 0, 5, 0, hp},
        {0, 0, -5, 0, -hp},
        {0, 1, 0, 0, 0},
        {1, 0, 1, std::atan2(1.0, 0.0), std::atan(1.0)},
        {1, 0, 0, std::atan2(1.0, 0.0), 0},
        {0, -1, 0, std::atan2(0.0, -1.0), 0},
        {-1, 0, 0, std::atan2(-1.0, 0.0) + 6.283185307179587, 0},
        {dnan, 1, 1, 0, 0},
        {1, 1, dnan, 0, 0},
    };
    for (const Case& c : cases) {
        // No case expects 99, so an output left unwritten shows up as a mismatch.
        double az = 99, el = 99;
        zv::get_azel(c.x, c.y, c.z, az, el);
        EXPECT_EQ(az, c.az) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(el, c.el) << c.x << "," << c.y << "," << c.z;
        double paz = 99, pel = 99;
        zv::get_azel(c.x, c.y, c.z, &paz, &pel);
        EXPECT_EQ(paz, c.az);
        EXPECT_EQ(pel, c.el);
        // A null output is skipped in every case; the other one is still written.
        double only_el = 99, only_az = 99;
        zv::get_azel(c.x, c.y, c.z, nullptr, &only_el);
        zv::get_azel(c.x, c.y, c.z, &only_az, nullptr);
        EXPECT_EQ(only_el, c.el);
        EXPECT_EQ(only_az, c.az);
        zv::get_azel(c.x, c.y, c.z, static_cast<double*>(nullptr), nullptr);

        float faz = 99, fel = 99;
        zv::get_azelf(float(c.x), float(c.y), float(c.z), faz, fel);
        EXPECT_NEAR(faz, c.az, 1e-6) << c.x << "," << c.y << "," << c.z;
        EXPECT_NEAR(fel, c.el, 1e-6);
    }
    float az = 9, el = 9;
    zv::get_azelf(0.0f, 0.0f, 2.0f, az, el);
    EXPECT_EQ(az, 0.0f);
    EXPECT_EQ(el, 1.5707964f) << "pif / 2";
}

TEST(SelfTest, PrintsPi) {
    const std::string printed = zuvovev_tests::stdout_of([&] { zv::test_vorcumath1(); });
    EXPECT_EQ(printed, "pi = 3.1415926535897936\n");
}

TEST(DeviceCode, ScalarHelpersMatchHostCalls) {
    // Every ordered pair is tried, including zero divisors for mod, both signs of zero, and
    // magnitudes whose squares underflow.
    const double inputs[] = {-7.25, -1e-20, -0.0, 0.0, 0.5, 1.0, 3.0, 1e-200, 2.5e10};
    for (double y : inputs) {
        for (double x : inputs) {
            const zuvovev_tests::scalar_results dev = zuvovev_tests::run_scalar_kernel(y, x);
            double az = 0, el = 0;
            zv::get_azel(x, y, 0.5, az, el);
            // atan2 (arg, argf, the azimuth and elevation) comes from CUDA's libm on a GPU: 2 ulp
            // there, 1 in glibc; argf's is the float one's, so it is compared as a float. mod's
            // a - b floor(a / b) contracts into an FMA and cancels (2 ulp of its operands).
            // min and max are exact.
            using zuvovev_tests::device_agrees;
            // Cancellation makes mod's error scale with its operands, not its result: for 2.5e10
            // and 3.0 the remainder is at most 3, while neighbouring doubles near 2.5e10 are about
            // 3.8e-6 apart.
            const double operands = std::fmax(std::fabs(y), std::fabs(x));
            EXPECT_TRUE(device_agrees(dev.arg, zv::arg(y, x), {0, 3}, 7.0));
            EXPECT_TRUE(device_agrees(static_cast<float>(dev.argf),
                                      static_cast<float>(zv::argf(float(y), float(x))), {0, 4},
                                      7.0f));
            EXPECT_TRUE(device_agrees(dev.mod, zv::mod(y, x), {2, 0}, operands));
            // A bit comparison also catches a device that picks the other zero when the operands
            // are 0.0 and -0.0.
            EXPECT_TRUE(same_bits(dev.min, zv::min(y, x)));
            EXPECT_TRUE(same_bits(dev.max, zv::max(y, x)));
            EXPECT_TRUE(device_agrees(dev.az, az, {2, 3}, 7.0));
            EXPECT_TRUE(device_agrees(dev.el, el, {2, 3}, 2.0));
        }
    }
}

} // namespace
