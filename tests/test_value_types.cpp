// The value types as CUDA users of GLM, helper_math.h and std::complex expect them: const
// operands everywhere, literal indices, complex numbers with the std::complex operators and
// conversions, vector conversions to CUDA's built-in types, short names, the full-precision
// variants, and the first-day programs run in a kernel against the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "device/values_kernels.hpp"
#include "support/device_compare.hpp"
#if !ZUVOVEV_BACKEND_CUDA
#include "zuvovev/hostgpu.hpp"
#endif
#include "zuvovev/zuvovev.hpp"

namespace zv = zuvovev;
using zv::cmp::cucomp128;
using zv::cmp::cucomp64;

namespace {

// Gives the IEEE bit pattern of v as an unsigned integer of the same width. T has to be 4 or 8
// bytes wide: the copy takes sizeof v bytes, and any size but 8 gets the 32-bit integer, so a
// wider type would overrun u and a narrower one would leave part of it unset.
template <typename T>
auto bits(T v) {
    using U = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
    U u;
    std::memcpy(&u, &v, sizeof v);
    return u;
}

// Bitwise equality, stricter than == in one way and looser in another: 0.0 and -0.0 differ, while
// two NaNs with the same payload are equal. Both arguments must have the same type, so a float
// compared with a double does not compile.
template <typename T>
bool same(T a, T b) {
    return bits(a) == bits(b);
}

// Overload resolution prefers this more specialised template for complex numbers. The scalar one
// would hand a 16-byte cucomp128 to bits, which copies into a 4-byte integer.
template <typename T>
bool same(zv::cmp::basic_cucomp<T> a, zv::cmp::basic_cucomp<T> b) {
    return same(a.real, b.real) && same(a.imag, b.imag);
}

// Compares the first n elements bit by bit through operator[], so it serves vectors and matrices
// alike. The caller supplies n to suit the type, such as 3 for cuvect3 or 16 for cumat4; a smaller
// n leaves the tail uncompared.
template <typename V>
bool same_vector(const V& a, const V& b, int n) {
    for (int k = 0; k < n; ++k)
        if (!same(a[k], b[k])) return false;
    return true;
}

const double nan_d = std::numeric_limits<double>::quiet_NaN();
const double inf_d = std::numeric_limits<double>::infinity();

// ---- compile-time evaluation -----------------------------------------------------------------

// Dot and cross products, squared norms, determinants, transposes and products of constant
// values are constant expressions in every family, with the run-time bits.
constexpr zv::cuvect3 c3a(1, 2, 3), c3b(-4, 0.5, 2);
// Declared constexpr, so the build fails if the dot product cannot be evaluated by the compiler: 1
// + 4 + 9 = 14.
constexpr double c3_dot = zv::cuvect3_dot(c3a, c3a);
static_assert(c3_dot == 14 && zv::cuvect3f_dot(zv::cuvect3f(1, 2, 3), zv::cuvect3f(1, 2, 3)) == 14);
// By components: 2*2 - 3*0.5 = 2.5, 3*(-4) - 1*2 = -14, 1*0.5 - 2*(-4) = 8.5. All these numbers
// are exact in binary, so == is a fair test.
static_assert(zv::cuvect3_cross(c3a, c3b) == zv::cuvect3(2.5, -14, 8.5));
static_assert(zv::cuvect3f_cross(zv::cuvect3f(1, 0, 0), zv::cuvect3f(0, 1, 0)) ==
              zv::cuvect3f(0, 0, 1));
static_assert(zv::dot(c3a, c3b) == 3 && zv::cross(c3a, c3b)[1] == -14);
static_assert(zv::cuvect2_dot(zv::cuvect2(3, 4), zv::cuvect2(3, 4)) == 25 &&
              zv::cuvect2_cross(zv::cuvect2(1, 0), zv::cuvect2(0, 1)) == 1);
static_assert(zv::cuvect2f_dot(zv::cuvect2f(3, 4), zv::cuvect2f(3, 4)) == 25 &&
              zv::cuvect2f_cross(zv::cuvect2f(1, 0), zv::cuvect2f(0, 1)) == 1);
static_assert(zv::cuvect4_dot(zv::cuvect4(1, 2, 3, 4), zv::cuvect4(1, 2, 3, 4)) == 30 &&
              zv::cuvect4f_dot(zv::cuvect4f(1, 2, 3, 4), zv::cuvect4f(1, 2, 3, 4)) == 30);
// The arguments are given row by row: (2, 0, 0), (0, 3, 0), (1, 0, 4). The lone 1 sits at row 2,
// column 0, which is why the transpose has it at (0, 2) and why the product with (1, 2, 3) ends in
// 1*1 + 4*3 = 13.
constexpr zv::cumat3 c3m(2, 0, 0, 0, 3, 0, 1, 0, 4);
static_assert(zv::det(c3m) == 24 && c3m.det() == 24 && zv::transpose(c3m)(0, 2) == 1);
static_assert((c3m * zv::cumat3_eye()) == c3m && (c3m * c3a) == zv::cuvect3(2, 6, 13));
static_assert((-c3m)(2, 2) == -4 && zv::cumat3f_zeros() == zv::cumat3f());
static_assert(zv::hodge_dual(zv::hodge_dual(c3a)) == c3a);
static_assert(zv::det(zv::cumat2(1, 2, 3, 4)) == -2 && zv::det(zv::cumat2f(1, 2, 3, 4)) == -2);
// Multiplying by the swap matrix on the right exchanges columns, giving rows (2, 1) and (4, 3); on
// the left it would exchange rows and give (3, 4) and (1, 2). The assertion therefore fixes the
// order of the operands.
static_assert((zv::cumat2(1, 2, 3, 4) * zv::cumat2(0, 1, 1, 0)) == zv::cumat2(2, 1, 4, 3));
static_assert((-zv::cumat2f(1, 2, 3, 4))[3] == -4 &&
              zv::transpose(zv::cumat2f(1, 2, 3, 4)) == zv::cumat2f(1, 3, 2, 4));
static_assert(zv::det(zv::cumat4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2)) == 16 &&
              zv::det(zv::cumat4f(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2)) == 16);

// ---- const operands and literal indices ----------------------------------------------------

// Every operation below runs on const objects only; it compiles only when the members are const
// and the free functions take references to const.
template <typename M, typename V, typename S>
V const_pipeline(const M& R, const V* pos, const S& s) {
    // pos must hold at least two elements and s must not be zero, as it divides. Together the two
    // lines use vector minus vector, vector times scalar, matrix times vector, unary minus,
    // division by a scalar and a scalar on the left.
    const V d = pos[1] - pos[0];
    return R * (d * s) + (-d) / s - s * pos[0];
}

TEST(ConstOperands, EveryFamilyComputesOnConstObjects) {
    const zv::cumat3 R3(1, 2, 3, 4, 5, 6, 7, 8, 10);
    const zv::cuvect3 p3[2] = {{0.1, 0.2, 0.3}, {1.5, -2.5, 0.75}};
    zv::cumat3 R3m = R3;
    // The expected value is built from non-const copies and writes the negation and the
    // scalar-on-the-left product out by component. A fault in either of those operators then shows
    // as a bit difference instead of cancelling on both sides.
    zv::cuvect3 d3 = p3[1] - p3[0];
    const zv::cuvect3 want3 = R3m * (d3 * 0.3) + zv::cuvect3(-d3.x, -d3.y, -d3.z) / 0.3 -
                              zv::cuvect3(p3[0].x * 0.3, p3[0].y * 0.3, p3[0].z * 0.3);
    EXPECT_TRUE(same_vector(const_pipeline(R3, p3, 0.3), want3, 3));

    const zv::cumat3f R3f(1, 2, 3, 4, 5, 6, 7, 8, 10);
    const zv::cuvect3f p3f[2] = {{0.1f, 0.2f, 0.3f}, {1.5f, -2.5f, 0.75f}};
    const zv::cuvect3f got3f = const_pipeline(R3f, p3f, 0.3f);
    EXPECT_TRUE(std::isfinite(got3f.x) && std::isfinite(got3f.z));

    const zv::cumat2 R2 = zv::cumat2(1, 2, 3, 4);
    const zv::cuvect2 p2[2] = {{1, 2}, {4, 8}};
    const zv::cuvect2 got2 = const_pipeline(R2, p2, 2.0);
    // R (d * 2) + (-d) / 2 - 2 p0 with d = (3, 6): (30, 66) + (-1.5, -3) - (2, 4).
    EXPECT_EQ(got2.x, 26.5);
    EXPECT_EQ(got2.y, 59.0);

    const zv::cumat2f R2f(1, 2, 3, 4);
    const zv::cuvect2f p2f[2] = {{1, 2}, {4, 8}};
    const zv::cuvect2f got2f = const_pipeline(R2f, p2f, 2.0f);
    EXPECT_EQ(got2f.x, 26.5f);
    EXPECT_EQ(got2f.y, 59.0f);

    const zv::cumat4 R4 = 2.0 * zv::cumat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const zv::cuvect4 p4[2] = {{1, 2, 3, 4}, {2, 4, 6, 8}};
    const zv::cuvect4 got4 = const_pipeline(R4, p4, 2.0);
    // 2 I (2 d) - d / 2 - 2 p0 with d = p0: 4 p0 - p0 / 2 - 2 p0 = 1.5 p0.
    EXPECT_TRUE(same_vector(got4, zv::cuvect4(1.5, 3, 4.5, 6), 4));

    const zv::cumat4f R4f = 2.0f * zv::cumat4f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const zv::cuvect4f p4f[2] = {{1, 2, 3, 4}, {2, 4, 6, 8}};
    EXPECT_TRUE(same_vector(const_pipeline(R4f, p4f, 2.0f), zv::cuvect4f(1.5f, 3, 4.5f, 6), 4));

    // The free functions of the 4-D single family take const vectors and temporaries.
    EXPECT_EQ(zv::cuvect4f_dot(p4f[0], zv::cuvect4f(1, 1, 1, 1)), 10.0f);
    EXPECT_EQ(zv::cuvect4f_norm(zv::cuvect4f(2, 0, 0, 0)), 2.0f);

    // Determinants, transposes and inverses of const matrices.
    EXPECT_EQ(R3.det(), -3.0);
    EXPECT_EQ(R2.det(), -2.0);
    // R4 is twice the identity, so its inverse has 1/2 on the diagonal, exactly.
    EXPECT_EQ(R4.inverse()(2, 2), 0.5);
    EXPECT_EQ(R4f.transpose()(3, 3), 2.0f);
}

TEST(ConstOperands, LiteralIndicesReadAndWrite) {
    cucomp128 z;
    z[0] = 3.0;
    z[1] = -4.0;
    EXPECT_EQ(z.real, 3.0);
    EXPECT_EQ(z.imag, -4.0);
    const cucomp64 zc(1.5f, 2.5f);
    EXPECT_EQ(zc[1], 2.5f);

    zv::cuvect3 v;
    v[2] = 7.0;
    EXPECT_EQ(v.z, 7.0);
    zv::cumat3 m;
    m(1, 2) = 5.0;
    // Storage runs down the columns: row 1, column 2 of a 3x3 matrix is element 1 + 3*2 = 7.
    EXPECT_EQ(m[7], 5.0);
    const zv::cumat2 m2 = zv::cumat2(1, 2, 3, 4);
    // The constructor takes rows but the storage holds columns, so the second argument is read
    // back at (0, 1), while index 1 reaches the third argument, which is element (1, 0).
    EXPECT_EQ(m2(0, 1), 2.0);
    EXPECT_EQ(m2[1], 3.0);
    const zv::cumat4 m4 = zv::cumat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(m4(1, 2), 7.0);
    EXPECT_EQ(m4.at(3, 0), 13.0);
}

// cumat3f and cumat4f name every position by a constant; run-time indices must still reach the
// position they name, reading and writing, with the specified fallbacks.
TEST(ConstOperands, RunTimeIndicesReachTheirPositions) {
    zv::cumat3f m3;
    zv::cumat4f m4;
    // A volatile is read anew at each use, so the compiler cannot fold the indices derived from it
    // into constants and bypass the run-time selection of a position.
    volatile int limit = 16;
    for (int k = 0; k < limit; ++k) {
        // m3 has nine elements while the loop runs to sixteen for m4. Without the guard, index 9
        // and above would fall back to element 0 and overwrite its 1.
        if (k < 9) m3[k] = float(k + 1);
        m4[k] = float(k + 1);
    }
    // Written through operator[] and read through data(), so this also ties each run-time index to
    // its place in raw storage.
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(m3.data()[k], float(k + 1)) << k;
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(m4[k], float(k + 1)) << k;
    // With limit at 16 these are 9, 2 and 1. Index 9 is one past the end of m3 and must give
    // element 0, compared by address because a value could match by chance. Position (2, 1) is
    // element 2 + 3*1 = 5 of m3, holding 6, and element 2 + 4*1 = 6 of m4, holding 7.
    const int outside = limit - 7, i = limit - 14, j = limit - 15;
    EXPECT_EQ(&m3[outside], &m3[0]);
    EXPECT_EQ(m3(i, j), 6.0f);
    EXPECT_EQ(m4(i, j), 7.0f);
    const zv::cumat4f c4 = m4;
    // The const overload needs its own check of the fallback: index 16 is the first outside a 4x4
    // matrix.
    EXPECT_EQ(&c4[limit + 0], &c4[0]);
    EXPECT_EQ(c4[limit - 1], 16.0f);
}

// ---- complex numbers ---------------------------------------------------------------------------

TEST(Complex, BuildsFromPartsAndBraces) {
    const cucomp128 a(1.5, -2.5);
    const cucomp128 b = {1.5, -2.5};
    const cucomp64 c{0.25f, 4.0f};
    EXPECT_TRUE(same(a, b));
    EXPECT_TRUE(same(a, zv::cmp::dtocomp(1.5, -2.5)));
    EXPECT_TRUE(same(c, zv::cmp::dtocomp64(0.25f, 4.0f)));
    static_assert(std::is_trivially_copyable<cucomp128>::value && sizeof(cucomp128) == 16 &&
                      sizeof(cucomp64) == 8,
                  "raw-byte layout");
    // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i, and adding the real 1.0 changes only the
    // real part, giving -4 + 10i.
    constexpr cucomp128 k = cucomp128(1, 2) * cucomp128(3, 4) + 1.0;
    static_assert(k.real == -4 && k.imag == 10, "complex arithmetic at compile time");
}

// Compound assignments give the bits of the binary operators, for complex and real operands,
// with the receiver aliased as an operand too.
TEST(Complex, CompoundAssignmentsMatchTheBinaryOperators) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int n = 0; n < 200; ++n) {
        const cucomp128 a(u(rng), u(rng)), b(u(rng), u(rng));
        // Every seventh round uses a zero scalar, so division by zero and multiplication by zero
        // are compared as well. Infinities and NaNs are no obstacle, since same looks at bits.
        const double x = n % 7 == 0 ? 0.0 : u(rng);
        cucomp128 r;
        EXPECT_TRUE(same(r = a, a));
        // Assigning a first undoes the previous line's change. The value compared is the one the
        // compound operator returns, so its return value is tested along with its arithmetic.
        EXPECT_TRUE(same((r = a) += b, a + b));
        EXPECT_TRUE(same((r = a) -= b, a - b));
        EXPECT_TRUE(same((r = a) *= b, a * b));
        EXPECT_TRUE(same((r = a) /= b, a / b));
        EXPECT_TRUE(same((r = a) += x, a + x));
        EXPECT_TRUE(same((r = a) -= x, a - x));
        EXPECT_TRUE(same((r = a) *= x, a * x));
        EXPECT_TRUE(same((r = a) /= x, a / x));
        r = a;
        // The receiver is its own operand, so the new real part must not be stored before the
        // imaginary part has been computed. For 1 + 2i the square is -3 + 4i; reusing the new real
        // part would give -3*2 + 2*(-3) = -12 as the imaginary part.
        r *= r;
        EXPECT_TRUE(same(r, a * a));
        cucomp64 f(float(a.real), float(a.imag));
        const cucomp64 g(float(b.real), float(b.imag));
        // The division overwrites f, so its old value is kept for the binary form.
        const cucomp64 f0 = f;
        f /= g;
        EXPECT_TRUE(same(f, f0 / g));
    }
    cucomp128 z(3, 4);
    z /= 0.0;
    EXPECT_EQ(z.real, inf_d);
    EXPECT_EQ(z.imag, inf_d);
}

// A real left operand: +, - and * as std::complex computes them, / as the complex quotient of
// (x, 0), so (+inf, +inf) for a zero divisor.
TEST(Complex, RealLeftOperandsFollowStdComplex) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-5, 5);
    for (int n = 0; n < 200; ++n) {
        const double x = u(rng);
        // A negative zero tells two ways of adding a real apart: leaving the imaginary part alone
        // keeps -0.0, whereas adding the +0 of a widened (x, 0) turns it into +0.
        const cucomp128 z(u(rng), n % 9 == 0 ? -0.0 : u(rng));
        const std::complex<double> s(z.real, z.imag);
        const std::complex<double> sum = x + s, diff = x - s, prod = x * s;
        EXPECT_TRUE(same(x + z, cucomp128(sum.real(), sum.imag())));
        EXPECT_TRUE(same(x - z, cucomp128(diff.real(), diff.imag())));
        EXPECT_TRUE(same(x * z, cucomp128(prod.real(), prod.imag())));
        EXPECT_TRUE(same(x / z, cucomp128(x) / z));
        EXPECT_TRUE(same(z * x, x * z));
    }
    EXPECT_TRUE(same(2 * cucomp128(1, 2), cucomp128(2, 4))); // an int converts
    EXPECT_TRUE(same(2.0f * cucomp64(1, 2), cucomp64(2, 4)));
    const cucomp128 q = 1.0 / cucomp128(0, 0);
    EXPECT_EQ(q.real, inf_d);
    EXPECT_EQ(q.imag, inf_d);
    // Comparison with a real is by value: the other side's imaginary part must equal zero, of
    // either sign, and a NaN makes the two unequal.
    EXPECT_TRUE(2.0 == cucomp128(2, 0));
    EXPECT_TRUE(2.0 == cucomp128(2, -0.0));
    EXPECT_TRUE(2.0 != cucomp128(2, 1));
    EXPECT_TRUE(1.0 != cucomp128(nan_d, 0));
}

TEST(Complex, UnaryPlusAndMinus) {
    const cucomp128 z(0.0, -1.5);
    EXPECT_TRUE(same(+z, z));
    // Negation has to flip the sign bit of each part. Computing 0 - x instead would turn 0.0 into
    // +0.0, and EXPECT_EQ on the doubles would not notice because the two zeros compare equal;
    // hence the comparison of bits.
    const cucomp128 n = -z;
    EXPECT_EQ(bits(n.real), bits(-0.0));
    EXPECT_EQ(n.imag, 1.5);
    const cucomp64 f = -cucomp64(1, 0);
    EXPECT_EQ(bits(f.imag), bits(-0.0f));
}

TEST(Complex, WidensImplicitlyAndNarrowsExplicitly) {
    // The second part is the finite float of largest magnitude, so the round trip through double
    // covers the edge of the float range.
    const cucomp64 f(0.1f, -3.4028235e38f);
    const cucomp128 w = f; // exact, so implicit
    EXPECT_EQ(w.real, double(0.1f));
    EXPECT_EQ(w.imag, double(-3.4028235e38f));
    EXPECT_TRUE(same(cucomp64(w), f)); // back bit for bit
    static_assert(std::is_convertible<cucomp64, cucomp128>::value, "widening is implicit");
    static_assert(!std::is_convertible<cucomp128, cucomp64>::value &&
                      std::is_constructible<cucomp64, cucomp128>::value,
                  "narrowing is explicit");
    // Narrowing rounds each part by itself: 0.1 goes to the nearest float, and 1e300 lies beyond
    // the float range and becomes infinity.
    const cucomp64 n(cucomp128(0.1, 1e300));
    EXPECT_EQ(n.real, 0.1f);
    EXPECT_EQ(n.imag, std::numeric_limits<float>::infinity());
    // Mixed arithmetic widens the float operand.
    EXPECT_TRUE(same(cucomp128(1, 2) + cucomp64(0.5f, 0.25f), cucomp128(1.5, 2.25)));
}

TEST(Complex, ConvertsToAndFromStdComplexBitForBit) {
    // The values cover rounding, negative zero, a subnormal, infinity, NaN and the largest double,
    // in all 36 pairs. Converted to float for the second half of the loop, 1e-310 becomes zero and
    // the largest double becomes infinity.
    const double parts[] = {0.1, -0.0, 1e-310, -inf_d, nan_d, 1.7976931348623157e308};
    for (double re : parts)
        for (double im : parts) {
            const cucomp128 z(re, im);
            // Copy initialisation here and for back below compiles only while the conversions are
            // implicit in both directions.
            const std::complex<double> s = z;
            EXPECT_EQ(bits(s.real()), bits(re));
            EXPECT_EQ(bits(s.imag()), bits(im));
            const cucomp128 back = s;
            EXPECT_TRUE(same(back, z));
            const std::complex<float> sf = cucomp64(float(re), float(im));
            const cucomp64 backf(sf);
            EXPECT_TRUE(same(backf, cucomp64(float(re), float(im))));
        }
    // std::complex values enter the library's functions and come back.
    const std::complex<double> s(1, 1);
    const std::complex<double> p = zv::cmp::exp(cucomp128(s));
    EXPECT_EQ(p.real(), zv::cmp::exp(zv::cmp::dtocomp(1, 1)).real);
    static_assert(!std::is_convertible<std::complex<float>, cucomp128>::value,
                  "only a std::complex of the same precision converts");
}

// The principal square root against std::sqrt: exact for perfect squares and on the axes, within
// two units in the last place elsewhere, with the branch cut of std::sqrt.
TEST(Complex, SqrtIsThePrincipalRoot) {
    // Each root can be checked by squaring: (2 + i)^2 = 3 + 4i and (1 + i)^2 = 2i. On the negative
    // real axis the sign of the zero imaginary part chooses the side of the cut, so -4 gives 2i
    // with +0 and -2i with -0. An infinite imaginary part gives (inf, inf) even when the real part
    // is NaN.
    struct exact_case {
        cucomp128 z, root;
    } exact[] = {
        {{4, 0}, {2, 0}},
        {{-4, 0}, {0, 2}},
        {{-4, -0.0}, {0, -2}},
        {{3, 4}, {2, 1}},
        {{3, -4}, {2, -1}},
        {{-3, 4}, {1, 2}},
        {{-3, -4}, {1, -2}},
        {{0, 2}, {1, 1}},
        {{0, -2}, {1, -1}},
        {{0, 0}, {0, 0}},
        {{0, -0.0}, {0, -0.0}},
        {{-0.0, 0}, {0, 0}},
        {{inf_d, 1}, {inf_d, 0}},
        {{-inf_d, 1}, {0, inf_d}},
        {{1, inf_d}, {inf_d, inf_d}},
        {{nan_d, inf_d}, {inf_d, inf_d}},
    };
    for (const auto& c : exact) {
        const cucomp128 r = zv::cmp::sqrt(c.z);
        EXPECT_TRUE(same(r, c.root))
            << c.z.real << " " << c.z.imag << " -> " << r.real << " " << r.imag;
    }
    // With a finite other part, a NaN in either place must reach the result; only the infinite
    // case in the table overrides it.
    EXPECT_TRUE(zv::cmp::sqrt(cucomp128(nan_d, 1)).isnan());
    EXPECT_TRUE(zv::cmp::sqrt(cucomp128(1, nan_d)).isnan());

    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> e(-1000, 1000);
    // Error in units of |b| times epsilon, so the bound is relative to each part of the root. The
    // floor of the smallest subnormal keeps the divisor above zero: when b is 0 and a is too, the
    // result is 0 rather than NaN.
    const auto ulps = [](double a, double b) {
        return std::fabs(a - b) / std::max(std::numeric_limits<double>::denorm_min(),
                                           std::fabs(b) * std::numeric_limits<double>::epsilon());
    };
    for (int n = 0; n < 4000; ++n) {
        // Powers of two from 2^-1000 to 2^1000 spread the samples over nearly the whole double
        // range. At both ends the squares of the parts overflow or underflow, so a root that took
        // the modulus as a plain sum of squares would fail here.
        const double scale = std::ldexp(1.0, e(rng));
        const cucomp128 z(u(rng) * scale, u(rng) * scale);
        const cucomp128 r = zv::cmp::sqrt(z);
        const std::complex<double> want = std::sqrt(std::complex<double>(z.real, z.imag));
        ASSERT_LE(ulps(r.real, want.real()), 2.0) << z.real << " " << z.imag;
        ASSERT_LE(ulps(r.imag, want.imag()), 2.0) << z.real << " " << z.imag;
        // These two lines state what makes the root principal: its real part is not negative, and
        // its imaginary part has the sign of that of z. The ASSERT forms end the test at the first
        // bad sample instead of reporting thousands.
        ASSERT_GE(r.real, 0.0);
        ASSERT_EQ(std::signbit(r.imag), std::signbit(z.imag));
    }
    // The same in float against std::sqrt<float>.
    for (int n = 0; n < 2000; ++n) {
        const cucomp64 z(float(u(rng) * 100), float(u(rng) * 100));
        const cucomp64 r = zv::cmp::sqrt(z);
        const std::complex<float> want = std::sqrt(std::complex<float>(z.real, z.imag));
        // The tolerance scales with the modulus of the whole root, so a part much smaller than the
        // other is held to the size of the root and not to its own.
        ASSERT_NEAR(r.real, want.real(), 2e-6f * std::abs(want));
        ASSERT_NEAR(r.imag, want.imag(), 2e-6f * std::abs(want));
    }
    // Subnormal and huge parts neither underflow to a zero root nor overflow.
    const cucomp128 tiny = zv::cmp::sqrt(cucomp128(0, 4.9406564584124654e-324));
    // The root of iy is sqrt(y/2) in both parts. Here y is the smallest subnormal, and halving it
    // directly would round to zero and lose the root, although the root itself, near 1.6e-162, is
    // an ordinary number.
    EXPECT_GT(tiny.real, 0.0);
    EXPECT_NEAR(tiny.real / tiny.imag, 1.0, 1e-15);
    // The modulus, about 2.06e308, already exceeds the largest double, while the root is only of
    // the order of 1e154. The result is finite only if the argument is scaled before the modulus
    // is formed.
    const cucomp128 huge = zv::cmp::sqrt(cucomp128(-1.7976931348623157e308, 1e308));
    EXPECT_TRUE(std::isfinite(huge.real) && std::isfinite(huge.imag));
}

// pow(z, 0.5) takes half of arg z in [0, 2pi]: it is sqrt(z) on and above the real axis and
// -sqrt(z) below it.
TEST(Complex, PowOfOneHalfIsSqrtOnlyInTheUpperHalfPlane) {
    // Below the axis the argument of -3 - 4i is taken as about 4.07 instead of -2.21. Half of it
    // is about 2.03, in the second quadrant, so the power is -1 + 2i where sqrt gives 1 - 2i.
    const cucomp128 upper(-3, 4), lower(-3, -4);
    const cucomp128 pu = zv::cmp::pow(upper, 0.5), pl = zv::cmp::pow(lower, 0.5);
    EXPECT_NEAR(pu.real, 1, 1e-15);
    EXPECT_NEAR(pu.imag, 2, 1e-15);
    EXPECT_NEAR(pl.real, -1, 1e-15);
    EXPECT_NEAR(pl.imag, 2, 1e-15);
    EXPECT_TRUE(same(zv::cmp::sqrt(lower), cucomp128(1, -2)));
}

// ---- vectors and matrices ----------------------------------------------------------------------

TEST(Vectors, UnaryMinusEqualityAndScalarOnTheLeft) {
    const zv::cuvect3 v(0.0, -1.5, 2.25);
    const zv::cuvect3 n = -v;
    EXPECT_EQ(bits(n.x), bits(-0.0));
    EXPECT_EQ(n.y, 1.5);
    EXPECT_TRUE(n == zv::cuvect3(0, 1.5, -2.25)); // -0 equals +0
    EXPECT_FALSE(n != zv::cuvect3(0, 1.5, -2.25));
    // One NaN component makes a vector unequal even to itself, so == is false and != is true for
    // the same pair.
    const zv::cuvect3 withnan(nan_d, 0, 0);
    EXPECT_FALSE(withnan == withnan);
    EXPECT_TRUE(withnan != withnan);
    // IEEE multiplication commutes exactly, so the scalar on either side must give the same bits,
    // even for 0.1, which is not exact in binary.
    EXPECT_TRUE(same_vector(0.1 * v, v * 0.1, 3));
    EXPECT_TRUE(same_vector(0.1f * zv::cuvect3f(1, 2, 3), zv::cuvect3f(1, 2, 3) * 0.1f, 3));
    EXPECT_TRUE(same_vector(0.1 * zv::cuvect2(1, 3), zv::cuvect2(1, 3) * 0.1, 2));
    EXPECT_TRUE(same_vector(0.1f * zv::cuvect2f(1, 3), zv::cuvect2f(1, 3) * 0.1f, 2));
    EXPECT_TRUE(same_vector(0.1 * zv::cuvect4(1, 3, 5, 7), zv::cuvect4(1, 3, 5, 7) * 0.1, 4));
    EXPECT_TRUE(same_vector(0.1f * zv::cuvect4f(1, 3, 5, 7), zv::cuvect4f(1, 3, 5, 7) * 0.1f, 4));
    EXPECT_TRUE(zv::cuvect2(1, 2) == zv::cuvect2(1, 2) && zv::cuvect2(1, 2) != zv::cuvect2(2, 1));
    EXPECT_TRUE(zv::cuvect4f(1, 2, 3, 4) != zv::cuvect4f(1, 2, 3, 5));
    EXPECT_TRUE(zv::cuvect2f(1, 2) == zv::cuvect2f(1, 2));
    EXPECT_TRUE(zv::cuvect4(1, 2, 3, 4) == zv::cuvect4(1, 2, 3, 4));
}

TEST(Matrices, EqualityAndScalarOnTheLeft) {
    const zv::cumat3 a(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9);
    EXPECT_TRUE(0.3 * a == a * 0.3);
    EXPECT_TRUE(same_vector(0.3 * a, a * 0.3, 9));
    EXPECT_FALSE(a == a * 2.0);
    zv::cumat3 b = a;
    // A NaN away from the first element shows that the comparison reaches the later ones.
    b(2, 1) = nan_d;
    EXPECT_TRUE(b != b);
    const zv::cumat2 m2(0.1, 0.2, 0.3, 0.4);
    EXPECT_TRUE(same_vector(0.7 * m2, m2 * 0.7, 4) && m2 == m2);
    const zv::cumat2f m2f(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_TRUE(same_vector(0.7f * m2f, m2f * 0.7f, 4) && !(m2f != m2f));
    const zv::cumat4 m4 = zv::cumat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16) * 0.1;
    EXPECT_TRUE(same_vector(0.7 * m4, m4 * 0.7, 16) && m4 == m4);
    const zv::cumat4f m4f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_TRUE(same_vector(0.7f * m4f, m4f * 0.7f, 16) && m4f != m4f * 2.0f);
    EXPECT_TRUE(zv::cumat3f(-0.0f, 0, 0, 0, 0, 0, 0, 0, 0) == zv::cumat3f());
}

// The short names give the bits of the named functions, family by family.
TEST(ShortNames, MatchTheNamedFunctions) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int n = 0; n < 100; ++n) {
        // Random operands are compared by bits, so a short name that computed the same quantity in
        // another order of operations could be caught by its rounding, not only by a wrong
        // formula.
        const zv::cuvect3 a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng));
        EXPECT_TRUE(same(zv::dot(a, b), zv::cuvect3_dot(a, b)));
        EXPECT_TRUE(same_vector(zv::cross(a, b), zv::cuvect3_cross(a, b), 3));
        EXPECT_TRUE(same(zv::norm(a), zv::cuvect3_norm(a)));
        EXPECT_TRUE(same_vector(zv::normalize(a), zv::cuvect3_normalize(a), 3));
        EXPECT_TRUE(same_vector(zv::proj(a, b), zv::cuvect3_proj(a, b), 3));
        const zv::cuvect3f af(float(a.x), float(a.y), float(a.z)), bf(float(b.x), 1, 2);
        EXPECT_TRUE(same(zv::norm(af), zv::cuvect3f_norm(af)));
        EXPECT_TRUE(same_vector(zv::cross(af, bf), zv::cuvect3f_cross(af, bf), 3));
        const zv::cumat3 m(u(rng), u(rng), u(rng), u(rng), u(rng), u(rng), u(rng), u(rng), u(rng));
        EXPECT_TRUE(same(zv::det(m), m.det()));
        EXPECT_TRUE(same_vector(zv::inverse(m), m.inverse(), 9));
        EXPECT_TRUE(same_vector(zv::transpose(m), m.transpose(), 9));

        const zv::cuvect2 a2(u(rng), u(rng)), b2(u(rng), u(rng));
        EXPECT_TRUE(same(zv::dot(a2, b2), zv::cuvect2_dot(a2, b2)));
        EXPECT_TRUE(same(zv::cross(a2, b2), zv::cuvect2_cross(a2, b2)));
        EXPECT_TRUE(same(zv::norm(a2), zv::cuvect2_norm(a2)));
        EXPECT_TRUE(same_vector(zv::normalize(a2), zv::cuvect2_normalize(a2), 2));
        const zv::cuvect2f a2f(float(a2.x), float(a2.y));
        EXPECT_TRUE(same(zv::norm(a2f), zv::cuvect2f_norm(a2f)));
        const zv::cumat2f m2f(float(u(rng)), float(u(rng)), float(u(rng)), float(u(rng)));
        EXPECT_TRUE(same(zv::det(m2f), m2f.det()));
        EXPECT_TRUE(same_vector(zv::inverse(m2f), m2f.inverse(), 4));

        // The fixed last component keeps b4 from being the zero vector; with the other three drawn
        // at random, it is the one part whose size is known.
        const zv::cuvect4 a4(u(rng), u(rng), u(rng), u(rng)), b4(u(rng), u(rng), u(rng), 1);
        EXPECT_TRUE(same(zv::dot(a4, b4), zv::cuvect4_dot(a4, b4)));
        EXPECT_TRUE(same(zv::norm(a4), zv::cuvect4_norm(a4)));
        EXPECT_TRUE(same_vector(zv::proj(a4, b4), zv::cuvect4_proj(a4, b4), 4));
        const zv::cuvect4f a4f(float(a4.x), 1, 2, 3);
        EXPECT_TRUE(same(zv::norm(a4f), zv::cuvect4f_norm(a4f)));
        zv::cumat4 m4;
        for (int k = 0; k < 16; ++k)
            m4[k] = u(rng);
        EXPECT_TRUE(same(zv::det(m4), m4.det()));
        EXPECT_TRUE(same_vector(zv::inverse(m4), zv::minverse(m4), 16));
    }
}

// Conversions to CUDA's built-in vectors and back keep every bit, NaN payloads and -0 included.
TEST(BuiltinVectors, RoundTripBitForBit) {
    // Built from its bits because a literal cannot carry a payload. The top mantissa bit is clear,
    // which marks a signalling NaN on common hardware; arithmetic on it would set that bit, so the
    // payload survives only if the conversions merely copy.
    double odd_nan;
    const std::uint64_t payload = 0x7FF4000000000123ull;
    std::memcpy(&odd_nan, &payload, sizeof odd_nan);
    const double d[4] = {odd_nan, -0.0, 1e-310, -inf_d};
    // 1e-40f is subnormal in float, so a conversion that flushed small values to zero would be
    // seen.
    const float f[4] = {float(nan_d), -0.0f, 1e-40f, 0.1f};

    const double2 d2 = static_cast<double2>(zv::cuvect2(d[0], d[1]));
    EXPECT_EQ(bits(d2.x), payload);
    EXPECT_TRUE(same_vector(zv::cuvect2(d2), zv::cuvect2(d[0], d[1]), 2));
    const double3 d3 = static_cast<double3>(zv::cuvect3(d[0], d[1], d[2]));
    EXPECT_EQ(bits(d3.y), bits(-0.0));
    EXPECT_TRUE(same_vector(zv::cuvect3(d3), zv::cuvect3(d[0], d[1], d[2]), 3));
    const zv::cuvect4 v4(d[0], d[1], d[2], d[3]);
    const double4 d4 = static_cast<double4>(v4);
    EXPECT_TRUE(same_vector(zv::cuvect4(d4), v4, 4));
    const double4_32a d4a = static_cast<double4_32a>(v4);
    EXPECT_TRUE(same_vector(zv::cuvect4(d4a), v4, 4));

    const float2 f2 = static_cast<float2>(zv::cuvect2f(f[0], f[1]));
    EXPECT_TRUE(same_vector(zv::cuvect2f(f2), zv::cuvect2f(f[0], f[1]), 2));
    const float3 f3 = static_cast<float3>(zv::cuvect3f(f[1], f[2], f[3]));
    EXPECT_EQ(bits(f3.y), bits(1e-40f));
    EXPECT_TRUE(same_vector(zv::cuvect3f(f3), zv::cuvect3f(f[1], f[2], f[3]), 3));
    const zv::cuvect4f v4f(f[0], f[1], f[2], f[3]);
    const float4 f4 = static_cast<float4>(v4f);
    EXPECT_EQ(bits(f4.w), bits(0.1f));
    EXPECT_TRUE(same_vector(zv::cuvect4f(f4), v4f, 4));

    // Explicit both ways, and only between types of the same element and size.
    static_assert(!std::is_convertible<float3, zv::cuvect3f>::value &&
                      !std::is_convertible<zv::cuvect3f, float3>::value,
                  "conversions are explicit");
    // is_constructible also counts explicit conversions, so these pairs cannot be converted even
    // with a cast, whereas the previous check only rules out implicit ones.
    static_assert(!std::is_constructible<zv::cuvect3, float3>::value &&
                      !std::is_constructible<zv::cuvect3f, double3>::value &&
                      !std::is_constructible<zv::cuvect2, double3>::value &&
                      !std::is_constructible<zv::cuvect4f, int4>::value,
                  "no conversion across precision, size or element type");
    // The layout did not change: the vectors stay packed runs of their element.
    static_assert(sizeof(zv::cuvect4f) == 16 && alignof(zv::cuvect4f) == alignof(float) &&
                      sizeof(zv::cuvect4) == 32 && alignof(zv::cuvect4) == alignof(double),
                  "cuvect4 and cuvect4f keep their element's alignment");
}

TEST(Constexpr, TablesAreBuiltAtCompileTime) {
    // A quarter turn taking (x, y, z) to (-y, x, z), so (1, 2, 3) becomes (-2, 1, 3). Four such
    // turns make the identity, which is why three of them equal the inverse, and the inverse of a
    // rotation is its transpose.
    constexpr zv::cumat3 r = zv::cumat3(0, -1, 0, 1, 0, 0, 0, 0, 1);
    constexpr zv::cuvect3 turned = r * zv::cuvect3(1, 2, 3);
    static_assert(turned.x == -2 && turned.y == 1 && turned.z == 3, "3x3 product");
    static_assert((r * r).det() == 1 && r.transpose() == r * r * r, "det, transpose, product");
    constexpr zv::cumat2f m2(1, 2, 3, 4);
    // The lower right element of the square is 3*2 + 4*4 = 22.
    static_assert(m2.det() == -2 && (m2 * m2)(1, 1) == 22, "2x2 single");
    constexpr zv::cumat4 m4(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8);
    static_assert(m4.det() == 64 && (m4 * zv::cuvect4(1, 1, 1, 1)).w == 8, "4x4");
    constexpr zv::cuvect2 table[] = {zv::cuvect2(1, 2) + zv::cuvect2(3, 4),
                                     2.0 * zv::cuvect2(1, 0)};
    static_assert(table[0].y == 6 && table[1].x == 2, "a constant table of vectors");
    // The assertions above were settled during compilation; this reads one of the constants again
    // at run time.
    EXPECT_EQ(turned.x, -2.0);
}

// ---- the full-precision variants ---------------------------------------------------------------

TEST(Precise, NormAndNormalizeInDouble) {
    // The expected values show where the two norms part: this one keeps 0.1 as a double, while the
    // plain norm below returns 0.1 rounded to float and widened again.
    EXPECT_EQ(zv::cuvect3_norm_precise(zv::cuvect3(0.1, 0, 0)), 0.1);
    EXPECT_EQ(zv::cuvect3_norm(zv::cuvect3(0.1, 0, 0)), 0.10000000149011612); // unchanged
    EXPECT_EQ(zv::norm_precise(zv::cuvect3(3, 4, 12)), 13.0);
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> u(-10, 10);
    double worst_precise = 0, worst_float_root = 0;
    for (int n = 0; n < 1000; ++n) {
        const zv::cuvect3 v(u(rng), u(rng), u(rng));
        // The grouping matters: floating-point addition is not associative, and the check that
        // follows asks for equality without tolerance, so the library must add the squares in this
        // order.
        const double want = std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
        EXPECT_EQ(zv::cuvect3_norm_precise(v), want);
        const zv::cuvect3 p = zv::cuvect3_normalize_precise(v);
        // Each component must be the rounded quotient v / norm. Multiplying by a rounded
        // reciprocal would often differ in the last bit and fail.
        EXPECT_TRUE(same_vector(p, zv::cuvect3(v.x / want, v.y / want, v.z / want), 3));
        worst_precise = std::max(worst_precise, std::fabs(zv::cuvect3_norm_precise(p) - 1));
        const zv::cuvect3 s = zv::cuvect3_normalize(v);
        worst_float_root = std::max(worst_float_root, std::fabs(zv::cuvect3_norm_precise(s) - 1));
        // Projecting on (0, 0, 2) works out as 2z / 4 * 2 = z. Scaling by powers of two does not
        // round, so the result can be compared with ==.
        EXPECT_TRUE(zv::cuvect3_proj_precise(v, zv::cuvect3(0, 0, 2)) == zv::cuvect3(0, 0, v.z));
    }
    // Doubles are spaced 2.2e-16 apart just above 1 and 1.1e-16 just below, so this bound allows a
    // length one step too long or three steps too short.
    EXPECT_LT(worst_precise, 4e-16);
    EXPECT_GT(worst_float_root, 1e-9); // what the precise forms are for
    // A zero vector has no direction and comes back as zero rather than as 0/0; the next check
    // asks the same for a vector holding a NaN.
    EXPECT_TRUE(same_vector(zv::cuvect3_normalize_precise(zv::cuvect3()), zv::cuvect3(), 3));
    EXPECT_TRUE(
        same_vector(zv::cuvect3_normalize_precise(zv::cuvect3(nan_d, 0, 0)), zv::cuvect3(), 3));
    // 1e-30 squared underflows in float but not in double.
    EXPECT_EQ(zv::cuvect3_normalize_precise(zv::cuvect3(1e-30, 0, 0)).x, 1.0);
}

TEST(Precise, RotationIsOrthogonalToDoublePrecision) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> u(-1, 1);
    double worst_precise = 0, worst_specified = 0;
    for (int n = 0; n < 200; ++n) {
        // The axis is drawn without being scaled to unit length, so the rotation functions have to
        // normalise it themselves.
        const zv::cuvect3 axis(u(rng), u(rng), u(rng));
        const double angle = 3 * u(rng);
        const zv::cumat3 p = zv::rotmat_from_axisangle_precise(axis, angle);
        const zv::cumat3 s = zv::rotmat_from_axisangle(axis, angle);
        // For an orthogonal matrix the transpose times the matrix is the identity, so what remains
        // after subtracting it is the error, and the largest element over all samples is kept.
        const zv::cumat3 ep = p.transpose() * p - zv::cumat3_eye();
        const zv::cumat3 es = s.transpose() * s - zv::cumat3_eye();
        for (int k = 0; k < 9; ++k) {
            worst_precise = std::max(worst_precise, std::fabs(ep[k]));
            worst_specified = std::max(worst_specified, std::fabs(es[k]));
        }
        // The same turn as the specified matrix, to its single precision.
        for (int k = 0; k < 9; ++k)
            ASSERT_NEAR(p[k], s[k], 1e-6);
    }
    EXPECT_LT(worst_precise, 4e-15);
    EXPECT_GT(worst_specified, 1e-9);
    // About z by pi/2, under M * w the turn is by minus the angle: (1, 0, 0) goes to (0, -1, 0).
    const zv::cuvect3 t =
        zv::rotmat_from_axisangle_precise(zv::cuvect3(0, 0, 5), zv::pi / 2) * zv::cuvect3(1, 0, 0);
    // The double nearest to pi/2 is not exactly pi/2, so its cosine is about 6e-17 instead of 0
    // and needs a tolerance, while the sine rounds to exactly 1.
    EXPECT_NEAR(t.x, 0, 1e-15);
    EXPECT_EQ(t.y, -1.0);
}

// cumat4f::inverse decides in float what the double comparison with 1e-7 decided: the same
// verdict for every float (all 2^32 were checked once; here every float within 2^20 steps of
// the thresholds and a stride through the rest).
TEST(Inverse4f, FloatThresholdDecidesAsTheDoubleComparison) {
    // The next two checks place 1e-7 strictly between t and the following float. No float lies in
    // that gap, so d > t in float holds for just the values that exceed 1e-7 in double, and by
    // symmetry the same goes for the negative side.
    const float t = zv::detail::inverse4f_threshold;
    EXPECT_LT(double(t), 1e-7);
    EXPECT_GT(double(std::nextafter(t, 1.0f)), 1e-7);
    // Takes the bit pattern of a float and tells whether both forms of the test give the same
    // verdict. A NaN fails all four comparisons, so the two forms agree on it.
    const auto agree = [t](std::uint32_t u) {
        float d;
        std::memcpy(&d, &u, sizeof d);
        const bool in_float = d > t || d < -t;
        const double wide = d;
        const bool in_double = wide > 1e-7 || wide < -1e-7;
        return in_float == in_double;
    };
    std::uint32_t tb;
    std::memcpy(&tb, &t, sizeof tb);
    // For floats of one sign, consecutive bit patterns are consecutive values, so counting in
    // integers walks through the neighbours of t. Setting the top bit repeats the walk around -t.
    for (std::uint32_t sign : {0u, 0x80000000u})
        for (std::uint32_t u = tb - (1u << 20); u != tb + (1u << 20); ++u)
            ASSERT_TRUE(agree(u | sign)) << std::hex << (u | sign);
    // The stride is 2^16 + 1, so step k visits the pattern with k in both its high and its low
    // half, and the 65536 steps meet each sign, exponent and leading mantissa bit combination
    // once. The counter is 64 bits wide because a 32-bit one would wrap before reaching 2^32.
    for (std::uint64_t u = 0; u < (1ull << 32); u += 65537)
        ASSERT_TRUE(agree(static_cast<std::uint32_t>(u))) << std::hex << u;
    // The documented edges of the inverse itself.
    const float near = 1e-7f;
    // The determinant of this diagonal matrix is its first element, so that element alone decides
    // the verdict. Here it is just above the threshold and the true inverse comes back.
    const zv::cumat4f passes(near, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_EQ(passes.inverse()(0, 0), 1.0f / near);
    // A determinant equal to t does not exceed it, so the matrix counts as singular and the result
    // is infinity even at (1, 1), where the true inverse has 1.
    const zv::cumat4f fails(t, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_EQ(fails.inverse()(1, 1), std::numeric_limits<float>::infinity());
    const zv::cumat4f negative(-near, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_EQ(negative.inverse()(1, 1), 1.0f);
}

// ---- the first-day programs in a kernel ------------------------------------------------------

std::vector<zuvovev_tests::values_case> make_values_cases() {
    // Fixed seed, so one build draws the same cases on each run. The order in which constructor
    // arguments are evaluated is unspecified, so another compiler may pair the draws differently;
    // the comparison is unaffected, since kernel and host are given the same vector.
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> u(-2, 2);
    std::vector<zuvovev_tests::values_case> cases(24);
    for (std::size_t n = 0; n < cases.size(); ++n) {
        auto& c = cases[n];
        for (auto& p : c.pos)
            p = zv::cuvect3(u(rng), u(rng), u(rng));
        c.rotation = zv::rotmat_from_axisangle(c.pos[0], u(rng));
        // Cases 0, 6, 12 and 18 lie on the real axis with a negative zero, so for a negative real
        // part the square root is taken on the lower side of its cut.
        c.z = cucomp128(u(rng), n % 6 == 0 ? -0.0 : u(rng));
        c.w = cucomp128(u(rng), u(rng));
        c.s = u(rng);
        for (int q = 0; q < 4; ++q) {
            c.a[q] = float(u(rng));
            c.b[q] = float(u(rng));
        }
        c.zf[0] = float(c.z.real / 2);
        c.zf[1] = float(c.z.imag / 2);
    }
    return cases;
}

TEST(FirstDayPrograms, KernelAndHostAgreeBitForBit) {
#if !ZUVOVEV_BACKEND_CUDA
    // Counted before the kernel runs, so that the comparison at the end of the test shows whether
    // the launch gave back all it allocated.
    const std::size_t live = zv::hostgpu::live_allocations();
#endif
    const auto cases = make_values_cases();
    const int n = static_cast<int>(cases.size());
    std::vector<zuvovev_tests::values_results> device(cases.size()), host(cases.size());
    // Must succeed before anything is compared, as otherwise the device records would hold no
    // results of the kernel.
    ASSERT_TRUE(zuvovev_tests::run_values_kernel(cases.data(), n, device.data()));
    for (int i = 0; i < n; ++i)
        zuvovev_tests::evaluate_values(cases[i], host[i]);
    // Bit for bit on the host backend. On a GPU the programs' products and sums of products
    // contract into FMAs and their rotations, exponentials and roots take CUDA's libm: within
    // 16 + 8 ulp of the case's largest result (8 with ZUVOVEV_CUDA_NO_FMAD); the escape count of
    // the iteration amplifies a last-bit difference without bound, so it is compared only where
    // device code rounds as the host.
    using R = zuvovev_tests::values_results;
    // The records are compared as runs of doubles, so their size must be a whole number of them.
    // The span below relies on the same view: it divides a byte offset by 8 to get the index of
    // the escape count.
    static_assert(sizeof(R) % sizeof(double) == 0, "no padding");
    const zuvovev_tests::record_span escape{
        offsetof(R, escape_step) / sizeof(double), 1, {zuvovev_tests::fma_unbounded, 0}};
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(
            zuvovev_tests::device_record_agrees<double>(device[i], host[i], {16, 8}, {escape}))
            << "case " << i;
    // And the host results mean what they should.
    for (int i = 0; i < n; ++i) {
        const auto& c = cases[i];
        const auto& r = host[i];
        EXPECT_TRUE(same(r.square, c.z * c.z));
        // A rotation keeps lengths, so the rotated vector must be as long as the distance in the
        // record. The tolerance is that of single precision because make_values_cases builds the
        // matrix with the plain rotation function, not the precise one.
        EXPECT_NEAR(zv::cuvect3_norm_precise(r.rotated), r.dist_precise, 1e-6);
        EXPECT_EQ(r.same, 1.0);
        EXPECT_EQ(r.differ, 1.0);
        EXPECT_TRUE(same_vector(r.from_double3, c.pos[2], 3));
        // Widening from float is exact, so narrowing the result again must restore the original
        // bits.
        EXPECT_TRUE(same(cucomp64(r.widened), cucomp64(c.zf[0], c.zf[1])));
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(r.from_float4[q], double(c.a[q]));
        const std::complex<double> root = std::sqrt(std::complex<double>(c.z.real, c.z.imag));
        EXPECT_NEAR(r.root.real, root.real(), 1e-15);
        EXPECT_NEAR(r.root.imag, root.imag(), 1e-15);
    }
#if !ZUVOVEV_BACKEND_CUDA
    EXPECT_EQ(zv::hostgpu::live_allocations(), live);
#endif
}

} // namespace
