// The orders of operations that the headers promise, pinned at ordinary inputs whose results are
// not exactly representable (so another order of the same terms gives other bits; each table
// checks that it can tell the orders apart), and the integer special cases of mod and truediv
// with operands the optimiser cannot fold (a missing guard traps there).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "zuvovev/zuvovev.hpp"

namespace zv = zuvovev;

namespace {

template <typename T>
bool same(T a, T b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// fhash1d_su as documented: |x| folded by fmodf into [0, 10000), then three rounds of
// fmodf(q(v) * v (+ c), 10000) with q(v) = v + constant, each step rounded in float.
float hash1d_reference(float x) {
    float a = x > 0 ? x : -x;
    a = std::fmod(a, 10000.0f);
    float t = a + 3678.453f;
    t = t * a;
    t = t + 7890.453f;
    const float b = std::fmod(t, 10000.0f);
    t = b + 8927.214f;
    t = t * b;
    const float c = std::fmod(t, 10000.0f);
    t = c + 3656.234f;
    t = t * c;
    const float d = std::fmod(t, 10000.0f);
    return d / 10000.0f;
}

// The same polynomial expanded (a a + 3678.453 a + 7890.453): equal in exact arithmetic.
float hash1d_expanded(float x) {
    float a = std::fmod(x > 0 ? x : -x, 10000.0f);
    const float b = std::fmod(a * a + 3678.453f * a + 7890.453f, 10000.0f);
    const float c = std::fmod(b * b + 8927.214f * b, 10000.0f);
    const float d = std::fmod(c * c + 3656.234f * c, 10000.0f);
    return d / 10000.0f;
}

float chain_reference(float h, float coordinate) {
    float t = 1000.0f * h;
    t = t * h;
    return hash1d_reference(t + coordinate);
}

TEST(PinnedOrders, HashNoiseAtOrdinaryInputs) {
    const float inputs[] = {0.37f,   12.5f,   123.456f, 999.99f, 4321.5f, -77.7f,
                            9876.5f, 3.1416f, -0.001f,  25.25f,  7777.7f, 1e-3f};
    int told_apart = 0;
    for (float x : inputs) {
        volatile float vx = x; // no folding at compile time
        EXPECT_TRUE(same(zv::fhash1d_su(vx), hash1d_reference(x))) << x;
        told_apart += !same(hash1d_reference(x), hash1d_expanded(x));
    }
    EXPECT_GE(told_apart, 3);
    for (float x : {0.5f, 17.25f, -3.3f})
        for (float y : {2.75f, -100.125f})
            for (float z : {0.1f, 33.3f}) {
                const float h3 = chain_reference(chain_reference(hash1d_reference(z), y), x);
                EXPECT_TRUE(same(zv::fhash3d_su(x, y, z), h3)) << x << " " << y << " " << z;
                const float h4 = chain_reference(
                    chain_reference(chain_reference(hash1d_reference(0.7f), z), y), x);
                EXPECT_TRUE(same(zv::fhash4d_su(x, y, z, 0.7f), h4)) << x << " " << y << " " << z;
            }
}

// The 3x3 determinants: cumat3::det adds M00 M11 M22, M01 M12 M20, M02 M10 M21 to 0 and then
// subtracts M11 M20 M02, M12 M21 M00, M22 M10 M01; mat3f_det subtracts M00 M12 M21, M01 M10 M22,
// M11 M02 M20 instead; each product from left to right.
template <typename M, typename T>
T det_member_reference(const M& m) {
    T d = T(0);
    d = d + m(0, 0) * m(1, 1) * m(2, 2);
    d = d + m(0, 1) * m(1, 2) * m(2, 0);
    d = d + m(0, 2) * m(1, 0) * m(2, 1);
    d = d - m(1, 1) * m(2, 0) * m(0, 2);
    d = d - m(1, 2) * m(2, 1) * m(0, 0);
    d = d - m(2, 2) * m(1, 0) * m(0, 1);
    return d;
}

double det_array_reference(const double* a) {
    const auto m = [a](int i, int j) { return a[i + 3 * j]; };
    double d = 0.0;
    d = d + m(0, 0) * m(1, 1) * m(2, 2);
    d = d + m(0, 1) * m(1, 2) * m(2, 0);
    d = d + m(0, 2) * m(1, 0) * m(2, 1);
    d = d - m(0, 0) * m(1, 2) * m(2, 1);
    d = d - m(0, 1) * m(1, 0) * m(2, 2);
    d = d - m(1, 1) * m(0, 2) * m(2, 0);
    return d;
}

// The six terms summed in another order, to show that the inputs tell orders apart.
template <typename M, typename T>
T det_other_order(const M& m) {
    return (m(0, 0) * m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1) * m(0, 0)) +
           (m(0, 1) * m(1, 2) * m(2, 0) - m(2, 2) * m(1, 0) * m(0, 1)) +
           (m(0, 2) * m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0) * m(0, 2));
}

TEST(PinnedOrders, ThreeByThreeDeterminants) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> u(-3, 3);
    int told_apart = 0, told_apart_f = 0;
    for (int n = 0; n < 200; ++n) {
        zv::cumat3 m;
        zv::cumat3f f;
        for (int k = 0; k < 9; ++k) {
            m[k] = u(rng);
            f[k] = float(u(rng));
        }
        EXPECT_TRUE(same(m.det(), (det_member_reference<zv::cumat3, double>(m)))) << n;
        EXPECT_TRUE(same(zv::mat3f_det(m.data()), det_array_reference(m.data()))) << n;
        EXPECT_TRUE(same(f.det(), (det_member_reference<zv::cumat3f, float>(f)))) << n;
        told_apart += !same(m.det(), det_other_order<zv::cumat3, double>(m));
        told_apart_f += !same(f.det(), det_other_order<zv::cumat3f, float>(f));
    }
    EXPECT_GE(told_apart, 20);
    EXPECT_GE(told_apart_f, 20);
}

// 2x2: cumat2 (0 + M00 M11) - M10 M01, cumat2f (0 + M00 M11) - M01 M10, the bare arrays
// m0 m3 - m2 m1; a fused or reassociated form differs at these inputs.
TEST(PinnedOrders, TwoByTwoDeterminants) {
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int n = 0; n < 200; ++n) {
        const double a = u(rng), b = u(rng), c = u(rng), d = u(rng);
        const zv::cumat2 m(a, b, c, d);
        EXPECT_TRUE(same(m.det(), (0.0 + a * d) - c * b));
        const zv::cumat2f f{float(a), float(b), float(c), float(d)};
        EXPECT_TRUE(same(f.det(), (0.0f + float(a) * float(d)) - float(b) * float(c)));
    }
}

// Integer remainders and quotients at the cases that trap in hardware, with operands read at run
// time: a removed guard raises SIGFPE here and the test program dies.
TEST(PinnedOrders, IntegerSpecialCasesAtRunTime) {
    volatile int int_min = INT_MIN, minus_one = -1, zero = 0, seven = 7;
    volatile long long_min = LONG_MIN, lminus_one = -1, lzero = 0, lseven = 7;
    EXPECT_EQ(zv::mod(int(int_min), int(minus_one)), 0);
    EXPECT_EQ(zv::mod(long(long_min), long(lminus_one)), 0L);
    EXPECT_EQ(zv::truediv(int(int_min), int(minus_one)), INT_MAX);
    EXPECT_EQ(zv::truediv(long(long_min), long(lminus_one)), LONG_MAX);
    EXPECT_EQ(zv::mod(int(seven), int(zero)), 7);
    EXPECT_EQ(zv::mod(long(lseven), long(lzero)), 7L);
    EXPECT_EQ(zv::truediv(int(seven), int(zero)), 0);
    EXPECT_EQ(zv::truediv(long(lseven), long(lzero)), 0L);
    EXPECT_EQ(zv::truediv(int(int_min), int(seven)), -306783379);
    EXPECT_EQ(zv::mod(int(int_min), int(seven)), 5);
    EXPECT_EQ(zv::truediv(int(-seven), int(minus_one)), 7);
    EXPECT_EQ(zv::mod(int(-seven), int(minus_one)), 0);
    // mod(a, b) = a % b + b for a negative remainder, wrapping below INT_MIN as the hardware adds
    // (an overflow without the wrap).
    volatile int big_negative = -(1 << 30) - 1, other = -(1 << 30) - 2;
    EXPECT_EQ(zv::mod(int(big_negative), int(other)), 2147483645);
    // For b > 0 the two are the floor quotient and its remainder: a == q b + r, 0 <= r < b. For
    // b < 0 the quotient is still the floor, the remainder the truncating one plus b when
    // negative (mod(5, -3) is 2).
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX), small(-50, 50);
    for (int n = 0; n < 20000; ++n) {
        volatile int a = any(rng), b = n % 2 ? small(rng) : any(rng);
        if (b == 0 || b == -1) continue;
        const long long q = zv::truediv(int(a), int(b)), r = zv::mod(int(a), int(b));
        ASSERT_EQ(q, static_cast<long long>(std::floor(double(a) / double(b)))) << a << " " << b;
        if (b > 0) {
            ASSERT_EQ(q * b + r, static_cast<long long>(a)) << a << " " << b;
            ASSERT_TRUE(r >= 0 && r < b) << a << " " << b;
        } else {
            // The correction wraps where r + b falls below INT_MIN.
            const long long t = static_cast<long long>(a) % b;
            const long long want = t < 0 ? t + b : t;
            ASSERT_EQ(r, want < INT_MIN ? want + (1ll << 32) : want) << a << " " << b;
        }
    }
}

} // namespace
