// Complex numbers cucomp128 and cucomp64: layout, assignment and indexing, the special cases of
// the arithmetic (division by zero, no scaling, signed zeros), the lexicographic order, the exact
// predicates, the [0, 2pi] argument and the elementary functions on their edges, bit for bit; the
// self-tests' output; and the device kernel against the same calls made on the host.
#include "zuvovev/vorcu_comp128.hpp"
#include "zuvovev/vorcu_comp64.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "device/complex_kernels.hpp"
#include "support/device_compare.hpp"
#include "support/device_test.hpp"

namespace cmp = zuvovev::cmp;
using cmp::cucomp128;
using cmp::cucomp64;

namespace {

// What differs between the two families: the builder and where magnitudes leave the range.
template <typename C>
struct Family;

// Base of both Family specialisations, so a test written once can read F::inf and F::nan in the
// family's own precision. The primary Family template is declared but not defined: a complex type
// without a specialisation stops at compile time.
template <typename S>
struct Specials {
    static constexpr S inf = std::numeric_limits<S>::infinity();
    static constexpr S nan = std::numeric_limits<S>::quiet_NaN();
};

// The typed tests take their builder and range limits from here. The limits depend on the
// precision in which squares and exponentials are formed, so they must be chosen again for a new
// scalar type.
template <>
struct Family<cucomp128> : Specials<double> {
    using S = double;
    static cucomp128 make(S re, S im) { return cmp::dtocomp(re, im); }
    static constexpr S largest = 1.7976931348623157e308;
    // 1e-340 lies below the smallest subnormal double, about 4.9e-324.
    static constexpr S square_underflows = 1e-170; // its square is 0
    // 1e310 is past the largest double, about 1.8e308, although the value itself is far inside the
    // range.
    static constexpr S square_overflows = 1e155;   // its square is +inf
    // exp leaves the double range near 709.8, and exp(-800), about 1e-348, is under the smallest
    // subnormal.
    static constexpr S exp_overflows = 800;        // exp is +inf, exp of minus it 0
};

template <>
struct Family<cucomp64> : Specials<float> {
    using S = float;
    static cucomp64 make(S re, S im) { return cmp::dtocomp64(re, im); }
    static constexpr S largest = 3.40282347e38f;
    // Squares to 1e-60, which float rounds to 0 because its smallest subnormal is about 1.4e-45.
    // In double the square survives, a difference the argument test relies on.
    static constexpr S square_underflows = 1e-30f;
    // Squares to 1e40, past the largest float, about 3.4e38.
    static constexpr S square_overflows = 1e20f;
    // Float exp overflows near 88.7, and exp(-200), about 1e-87, rounds to 0.
    static constexpr S exp_overflows = 200;
};

// Equal bits, or both NaN (the sign and payload of a NaN are not fixed).
template <typename S>
bool same(S a, S b) {
    // NaN is the one value unequal to itself, so the first half accepts any pair of NaNs. The byte
    // comparison then tells -0 from +0, which == would take as equal; many expected values below
    // depend on that sign.
    return (a != a && b != b) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Hexadecimal floating point shows the exact bits, so two values one ulp apart print differently.
// A float argument widens to double without loss, and the longest double in this format takes well
// under 64 characters.
std::string show(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

template <typename C>
std::string describe(const C& z) {
    return "(" + show(z.real) + ", " + show(z.imag) + ")";
}

// S is deduced from both re and im and must also match the type of z's parts, as same() takes two
// arguments of one type. That is why callers write S(3) and not a bare 3.
template <typename C, typename S>
::testing::AssertionResult same_parts(const C& z, S re, S im) {
    if (same(z.real, re) && same(z.imag, im)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << describe(z) << ", expected (" << show(re) << ", " << show(im) << ")";
}

// A computed value and the parts it must have, bit for bit.
template <typename C>
struct Expected {
    const char* what;
    C got;
    // Typed through the family and not deduced, so the tables can use plain literals such as 2 or
    // -0.0f and have them converted to the right precision.
    typename Family<C>::S re, im;
};

// Taking the array by reference lets N be deduced, so a new row needs no count to be updated.
// EXPECT and not ASSERT: a failing row does not hide the ones after it.
template <typename C, std::size_t N>
void expect_rows(const Expected<C> (&rows)[N]) {
    for (const Expected<C>& r : rows)
        EXPECT_TRUE(same_parts(r.got, r.re, r.im)) << r.what;
}

// An empty fixture that carries the type parameter; the suite below runs every TYPED_TEST once for
// each family.
template <typename C>
class Complex : public ::testing::Test {};
using Families = ::testing::Types<cucomp128, cucomp64>;
TYPED_TEST_SUITE(Complex, Families);

TYPED_TEST(Complex, IsTwoPartsRealFirstCopiedAsBytes) {
    using C = TypeParam;
    using S = typename Family<C>::S;
    // Two elements and not one, so that the test also sees whether neighbours in an array lie
    // directly after each other: the four scalars must come out as 1, 2, 3, 4.
    const C zs[2] = {Family<C>::make(1, 2), Family<C>::make(3, 4)};
    S parts[4];
    std::memcpy(parts, zs, sizeof zs);
    EXPECT_EQ(parts[0], 1);
    EXPECT_EQ(parts[1], 2);
    EXPECT_EQ(parts[2], 3);
    EXPECT_EQ(parts[3], 4);
    C back[2];
    // The opposite direction: raw scalars copied over existing objects must give usable values.
    // The second element is checked because its position depends on the size of the first.
    std::memcpy(back, parts, sizeof back);
    EXPECT_TRUE(same_parts(back[1], S(3), S(4)));
}

TYPED_TEST(Complex, ConstructionAssignmentAndIndexing) {
    using C = TypeParam;
    using S = typename Family<C>::S;
    EXPECT_TRUE(same_parts(C(), S(0), S(0)));
    EXPECT_TRUE(same_parts(C(S(2.5)), S(2.5), S(0)));

    C z = Family<C>::make(1, 2);
    // Comparing addresses shows that assignment returns z itself and not a copy, so chained
    // assignments act on the original object.
    EXPECT_EQ(&(z = S(2.5)), &z);
    EXPECT_TRUE(same_parts(z, S(2.5), S(0))) << "assigning a real clears the imaginary part";
    // The imaginary part starts as -0 so that the next assignment has something to clear:
    // same_parts would reject a -0 left behind, where == would not.
    z = Family<C>::make(1, -0.0f);
    // A named non-const variable, where the assignment above took a temporary. Likewise w and cw
    // below are a non-const and a const source, so an overload that accepts just one kind of
    // argument is noticed.
    S v = -4;
    EXPECT_EQ(&(z = v), &z);
    EXPECT_TRUE(same_parts(z, S(-4), S(0)));
    C w = Family<C>::make(5, 6);
    EXPECT_EQ(&(z = w), &z);
    EXPECT_TRUE(same_parts(z, S(5), S(6)));
    const C cw = Family<C>::make(7, -0.0f);
    EXPECT_EQ(&(z = cw), &z);
    EXPECT_TRUE(same_parts(z, S(7), S(-0.0)));

    z = Family<C>::make(8, 9);
    const C& cz = z;
    // Index 0 reads the real part and the other values tried, 7 and -1 included, read the
    // imaginary part: there is no range check to trip. The const and the non-const object must
    // agree.
    for (int i : {0, 1, 7, -1}) {
        const S expected = i == 0 ? S(8) : S(9);
        EXPECT_EQ(z[i], expected) << "index " << i;
        EXPECT_EQ(cz[i], expected) << "index " << i;
    }
    // Named variables, because a literal cannot bind to a non-const int&. The imaginary part is
    // written first and with a different value, so swapped parts would show up as (10, 11).
    int one = 1, zero = 0;
    z[one] = 10;
    z[zero] = 11;
    EXPECT_TRUE(same_parts(z, S(11), S(10))) << "the int& indexer writes the part it names";
}

TYPED_TEST(Complex, ArithmeticSpecialCases) {
    using C = TypeParam;
    using F = Family<C>;
    using S = typename F::S;
    const S inf = F::inf, nan = F::nan;
    // Values that are themselves ordinary but whose squares are not, used to show that division
    // and multiplication do no rescaling.
    const S tiny = F::square_underflows, big = F::square_overflows;
    C a = F::make(1, 1), b = F::make(1, -1), p = F::make(1, 2);
    // The operations run while the table is built; expect_rows then just compares. Some rows look
    // inconsistent but are fixed behaviour: a complex divisor holding a NaN gives infinities, a
    // real NaN divisor gives NaN. Mixed operations act on the parts directly: (1-0i)+2 keeps -0,
    // whereas widening 2 to 2+0i would add -0 and +0 and give +0. For big/big the real part is
    // inf/inf, hence NaN, while the imaginary part is 0 over inf, hence 0.
    const Expected<C> rows[] = {
        {"(1+i)+(1-i)", a + b, 2, 0},
        {"(1+i)-(1-i)", a - b, 0, 2},
        {"(1+i)*(1-i)", a * b, 2, 0},
        {"(1+i)/(1-i)", a / b, 0, 1},
        {"(3+4i)/0", F::make(3, 4) / S(0), inf, inf},
        {"(3+4i)/-0", F::make(3, 4) / S(-0.0), inf, inf},
        {"NaN/0 gives the infinities whatever the dividend", F::make(nan, 1) / S(0), inf, inf},
        {"0/(0+0i)", F::make(0, 0) / F::make(0, 0), inf, inf},
        {"(1+i)/(-0-0i)", a / F::make(-0.0f, -0.0f), inf, inf},
        {"(1+i)/tiny: the squared divisor underflows", a / F::make(tiny, 0), inf, inf},
        {"(1+i)/(NaN+0i)", a / F::make(nan, 0), inf, inf},
        {"(1+i)/NaN divides normally", a / nan, nan, nan},
        {"(big)/(big): no scaling, the squared divisor overflows",
         F::make(big, 0) / F::make(big, 0), nan, 0},
        {"(big+big i)^2: inf - inf in the real part", F::make(big, big) * F::make(big, big), nan,
         inf},
        {"(inf+0i)*(1+0i): 0*inf in the imaginary part", F::make(inf, 0) * F::make(1, 0), inf, nan},
        {"(inf+0i)/(1+0i)", F::make(inf, 0) / F::make(1, 0), inf, nan},
        {"(1-0i)+2 keeps the imaginary sign", F::make(1, -0.0f) + S(2), 3, -0.0f},
        {"(1-0i)-2", F::make(1, -0.0f) - S(2), -1, -0.0f},
        {"(1+2i)*3", p * S(3), 3, 6},
        {"(1+2i)*-0", p * S(-0.0), -0.0f, -0.0f},
        {"(2+4i)/2", F::make(2, 4) / S(2), 1, 2},
        {"-(0+0i)", -F::make(0, 0), -0.0f, -0.0f},
        {"-(1-2i)", -F::make(1, -2), -1, 2},
        {"conj(1+0i) member", F::make(1, 0).conj(), 1, -0.0f},
        {"conj(1-2i) free", cmp::conj(F::make(1, -2)), 1, 2},
        {"conj(NaN+0i)", cmp::conj(F::make(nan, 0)), nan, -0.0f},
    };
    expect_rows(rows);
    // a and b are non-const and were operands of several rows, so an operator that worked in place
    // on its left or right side would leave a trace here.
    EXPECT_TRUE(same_parts(a, S(1), S(1))) << "operators leave their operands unchanged";
    EXPECT_TRUE(same_parts(b, S(1), S(-1)));
}

// The real parts decide and the imaginary parts count just when the real parts are equal: (2,-5)
// is greater than (1,9). Signed zeros are equal, so (-0,0) and (0,-0) tie on both parts.
TYPED_TEST(Complex, LexicographicOrderAndExactEquality) {
    using C = TypeParam;
    using F = Family<C>;
    using S = typename F::S;
    const S inf = F::inf, nan = F::nan;
    struct Row {
        C a, b;
        // The rows are filled by position, so this order has to match the columns. ge and le are
        // stored separately because they cannot be derived by negating lt and gt: for (nan,1)
        // against (1,1) all four are false, and just != holds.
        bool eq, ne, gt, lt, ge, le;
    };
    const Row rows[] = {
        {F::make(1, 2), F::make(1, 1), false, true, true, false, true, false},
        {F::make(1, 1), F::make(2, 0), false, true, false, true, false, true},
        {F::make(1, 2), F::make(1, 2), true, false, false, false, true, true},
        {F::make(2, -5), F::make(1, 9), false, true, true, false, true, false},
        {F::make(-0.0f, 0), F::make(0, -0.0f), true, false, false, false, true, true},
        {F::make(-inf, 0), F::make(0, 0), false, true, false, true, false, true},
        {F::make(nan, 1), F::make(nan, 1), false, true, false, false, false, false},
        {F::make(nan, 1), F::make(1, 1), false, true, false, false, false, false},
        {F::make(1, nan), F::make(1, 0), false, true, false, false, false, false},
        // The real parts differ, so the NaN imaginary part does not decide.
        {F::make(2, nan), F::make(1, 0), false, true, true, false, true, false},
        {F::make(0, 0), F::make(1, nan), false, true, false, true, false, true},
    };
    for (const Row& r : rows) {
        // Names the operands in the failure message, since the expectations below share their text
        // across rows.
        SCOPED_TRACE(describe(r.a) + " vs " + describe(r.b));
        EXPECT_EQ(r.a == r.b, r.eq);
        EXPECT_EQ(r.a != r.b, r.ne);
        EXPECT_EQ(r.a > r.b, r.gt);
        EXPECT_EQ(r.a < r.b, r.lt);
        EXPECT_EQ(r.a >= r.b, r.ge);
        EXPECT_EQ(r.a <= r.b, r.le);
    }
    // The same object stands on both sides, unlike in the table, so an equality that took a
    // shortcut on identical addresses would fail here.
    const C z = F::make(nan, 0);
    EXPECT_FALSE(z == z) << "a value with a NaN part is not equal to itself";
}

TYPED_TEST(Complex, PredicatesAreExact) {
    using C = TypeParam;
    using F = Family<C>;
    using S = typename F::S;
    const S inf = F::inf, nan = F::nan;
    // For floating-point types min() is the smallest positive normal number, not the lowest value.
    // It checks that iszero and isimag use no tolerance.
    const S min_normal = std::numeric_limits<S>::min();
    struct Row {
        C z;
        // The flags are independent and several can hold at once. isreal looks at the imaginary
        // part alone, so (nan, 0) is both NaN and real, and (-inf, nan) is both infinite and NaN.
        // Zero counts as real and as imaginary. The row with the largest finite values guards
        // isinf against a threshold below infinity.
        bool isnan, isinf, isreal, isimag, iszero;
    };
    const Row rows[] = {
        {F::make(3, -0.0f), false, false, true, false, false},
        {F::make(0, 0), false, false, true, true, true},
        {F::make(-0.0f, -0.0f), false, false, true, true, true},
        {F::make(0, 2), false, false, false, true, false},
        {F::make(min_normal, 0), false, false, true, false, false},
        {F::make(1, -inf), false, true, false, false, false},
        {F::make(-inf, 0), false, true, true, false, false},
        {F::make(F::largest, -F::largest), false, false, false, false, false},
        {F::make(nan, 1), true, false, false, false, false},
        {F::make(nan, 0), true, false, true, false, false},
        {F::make(0, nan), true, false, false, true, false},
        {F::make(-inf, nan), true, true, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(describe(r.z));
        EXPECT_EQ(r.z.isnan(), r.isnan);
        EXPECT_EQ(r.z.isinf(), r.isinf);
        EXPECT_EQ(r.z.isreal(), r.isreal);
        EXPECT_EQ(r.z.isimag(), r.isimag);
        EXPECT_EQ(r.z.iszero(), r.iszero);
    }
}

TYPED_TEST(Complex, MagnitudeIsUnscaled) {
    using C = TypeParam;
    using F = Family<C>;
    using S = typename F::S;
    // The squares, their sum 25 and its root are exact in both precisions, so equality is a fair
    // demand.
    EXPECT_EQ(cmp::abs(F::make(3, 4)), S(5));
    EXPECT_EQ(F::make(-3, -4).mag(), S(5));
    // The true magnitude, 1e155 or 1e20, is representable, yet the result is infinite because the
    // part is squared first. A hypot-style scaling would break this line and the next one, where a
    // nonzero part has magnitude 0.
    EXPECT_EQ(cmp::abs(F::make(F::square_overflows, 0)), F::inf);
    EXPECT_EQ(cmp::abs(F::make(0, F::square_underflows)), S(0));
    EXPECT_TRUE(std::isnan(cmp::abs(F::make(F::nan, 0))));
    EXPECT_EQ(cmp::real(F::make(3, 4)), S(3));
    EXPECT_EQ(cmp::imag(F::make(3, 4)), S(4));
}

// The angle is the double zuvovev::arg in [0, 2pi], rounded to float for cucomp64. Expected values
// are the doubles named, so the float family expects them rounded to float.
TYPED_TEST(Complex, ArgumentLiesInZeroToTwoPi) {
    using C = TypeParam;
    using F = Family<C>;
    using S = typename F::S;
    const S nan = F::nan;
    const double half_pi = 0x1.921fb54442d18p+0;    // nearest double to pi/2
    const double pi_near = 0x1.921fb54442d18p+1;    // nearest double to pi, atan2(0, -1)
    const double two_pi = 0x1.921fb54442d19p+2;     // 2 * zuvovev::pi, one unit above 2pi
    const double three_half = 0x1.2d97c7f3321d3p+2; // -pi/2 + 2 * zuvovev::pi
    const double pi_below = 0x1.921fb54442d1ap+1;   // -pi + 2 * zuvovev::pi
    struct Row {
        C z;
        // Held in double even for the float family, and narrowed once in the loop, so that the
        // expectation is the named double rounded to float.
        double expected;
    };
    // Negative angles are moved up by 2 * zuvovev::pi. For (1, -1e-20) the angle -1e-20 is lost in
    // that sum, which gives the upper end of the range instead of a value below it. An angle of -0
    // is not negative and stays -0, but (-1, -0) starts from -pi and ends two units above the
    // double nearest to pi. Zero and NaN inputs give 0.
    const Row rows[] = {
        {F::make(1, 0), 0.0},
        {F::make(0, 1), half_pi},
        {F::make(-1, 0), pi_near},
        {F::make(0, -1), three_half},
        {F::make(1, 1), 0x1.921fb54442d18p-1},
        {F::make(0, 0), 0.0},
        {F::make(nan, 1), 0.0},
        {F::make(1, nan), 0.0},
        {F::make(1, -0.0f), -0.0},
        {F::make(-1, -0.0f), pi_below},
        {F::make(1, S(-1e-20)), two_pi},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(describe(r.z));
        // Bitwise and not EXPECT_EQ, or the -0 expected for (1, -0) would also match +0.
        EXPECT_TRUE(same(r.z.arg(), static_cast<S>(r.expected)))
            << show(r.z.arg()) << " vs " << show(static_cast<S>(r.expected));
        EXPECT_TRUE(same(cmp::arg(r.z), r.z.arg()));
    }
}

TEST(ComplexArgument, FloatPartsAreWidenedBeforeTheAngle) {
    // The squared magnitude of 1e-30 underflows in float but not in double: the angle is taken in
    // double, so it is pi/4 and not the 0 of a vanishing magnitude.
    EXPECT_EQ(cmp::dtocomp64(1e-30f, 1e-30f).arg(), static_cast<float>(0x1.921fb54442d18p-1));
    // Here no wider type helps: 1e-170 squares to 0 in double, so the magnitude vanishes and the
    // angle is 0 although both parts are equal.
    EXPECT_EQ(cmp::dtocomp(1e-170, 1e-170).arg(), 0.0);
    // Just below 2pi in double rounds up past 2pi in float.
    EXPECT_EQ(cmp::dtocomp64(1, -1e-20f).arg(), 6.2831855f);
}

TYPED_TEST(Complex, ElementaryFunctionsOnTheirEdges) {
    using C = TypeParam;
    using F = Family<C>;
    using S = typename F::S;
    const S inf = F::inf, nan = F::nan;
    // The constants are rounded from double to S, so one table serves both families. The inputs
    // are edges whose results can be named exactly; general points need a tolerance.
    const S e = static_cast<S>(0x1.5bf0a8b145769p+1);
    const S pi_near = static_cast<S>(0x1.921fb54442d18p+1);
    const S three_half = static_cast<S>(0x1.2d97c7f3321d3p+2);
    const S two_pi = static_cast<S>(0x1.921fb54442d19p+2);
    // Large enough that e^huge is infinite. Multiplying by sin(0) = 0 then gives NaN in the
    // imaginary part, and with -huge both products are 0.
    const S huge = F::exp_overflows;
    // log takes its imaginary part from the [0, 2pi] argument, so log(-i) has 3pi/2 and not -pi/2,
    // and log(1-0i) keeps -0. pow gives 0 for a base of zero magnitude or with a NaN part,
    // whatever the exponent shown: pow(0, 0) and pow(NaN, 0) are 0 here, where std::pow on reals
    // returns 1. A NaN exponent on an ordinary base still gives NaN.
    const Expected<C> rows[] = {
        {"exp(0)", cmp::exp(F::make(0, 0)), 1, 0},
        {"exp(-0-0i)", cmp::exp(F::make(-0.0f, -0.0f)), 1, -0.0f},
        {"exp(1)", cmp::exp(F::make(1, 0)), e, 0},
        {"exp(huge): e^re * sin(0) is inf * 0", cmp::exp(F::make(huge, 0)), inf, nan},
        {"exp(-huge)", cmp::exp(F::make(-huge, 0)), 0, 0},
        {"exp(NaN)", cmp::exp(F::make(nan, 0)), nan, nan},
        {"log(-1)", cmp::log(F::make(-1, 0)), 0, pi_near},
        {"log(-i)", cmp::log(F::make(0, -1)), 0, three_half},
        {"log(0)", cmp::log(F::make(0, 0)), -inf, 0},
        {"log(1-0i)", cmp::log(F::make(1, -0.0f)), 0, -0.0f},
        {"log just below the positive real axis", cmp::log(F::make(1, S(-1e-20))), 0, two_pi},
        {"sin(0)", cmp::sin(F::make(0, 0)), 0, 0},
        {"cos(0)", cmp::cos(F::make(0, 0)), 1, 0},
        {"tan(0)", cmp::tan(F::make(0, 0)), 0, 0},
        {"sinh(0)", cmp::sinh(F::make(0, 0)), 0, 0},
        {"cosh(0)", cmp::cosh(F::make(0, 0)), 1, 0},
        {"tanh(0)", cmp::tanh(F::make(0, 0)), 0, 0},
        // Through the exponentials, an overflowing half turns both parts into NaN.
        {"sin(huge i)", cmp::sin(F::make(0, huge)), nan, nan},
        {"cosh(huge)", cmp::cosh(F::make(huge, 0)), nan, nan},
        // e^(-iz) is (inf, -inf) and the quotient by (2, 0) takes 0 * inf.
        {"cos(1 + huge i)", cmp::cos(F::make(1, huge)), nan, nan},
        {"pow(1, 2)", cmp::pow(F::make(1, 0), F::make(2, 0)), 1, 0},
        {"pow(1, 2) with a real exponent converted", cmp::pow(F::make(1, 0), S(2)), 1, 0},
        {"pow(0, 0)", cmp::pow(F::make(0, 0), F::make(0, 0)), 0, 0},
        {"pow(0, 1)", cmp::pow(F::make(0, 0), F::make(1, 0)), 0, 0},
        {"pow(-0-0i, 2)", cmp::pow(F::make(-0.0f, -0.0f), F::make(2, 0)), 0, 0},
        {"pow(tiny, 0): the magnitude underflows",
         cmp::pow(F::make(F::square_underflows, 0), F::make(0, 0)), 0, 0},
        {"pow(NaN, 0)", cmp::pow(F::make(nan, 0), F::make(0, 0)), 0, 0},
        {"pow(1, NaN)", cmp::pow(F::make(1, 0), F::make(nan, 0)), nan, nan},
    };
    expect_rows(rows);

    // pow(-i, 1/2) on the [0, 2pi] branch is exp(3pi/4 i), not the principal exp(-pi/4 i).
    const C root = cmp::pow(F::make(0, -1), F::make(0.5f, 0));
    // The results are irrational, so they cannot be compared exactly. Near 0.707 one ulp is half
    // an epsilon, which makes this eight ulps.
    const S tol = 4 * std::numeric_limits<S>::epsilon();
    // Both signs are opposite on the principal branch, (0.707, -0.707), so the tolerance cannot
    // hide a change of branch.
    EXPECT_NEAR(root.real, -0.70710678118654752, tol);
    EXPECT_NEAR(root.imag, 0.70710678118654752, tol);
}

// Both self-tests print the same arithmetic on 1 + i and 1 - i after their sizes.
const std::string arithmetic_lines = "a=1.0000 + 1.0000i\n"
                                     "b=1.0000 + -1.0000i\n"
                                     "c=a+b: c=2.0000 + 0.0000i\n"
                                     "c=a-b: c=0.0000 + 2.0000i\n"
                                     "c=a*b: c=2.0000 + 0.0000i\n"
                                     "c=a/b: c=0.0000 + 1.0000i\n"
                                     "abs(a)=1.4142\n";

TEST(ComplexSelfTest, Double) {
    // The self-test reports by printing, so its standard output is captured and compared as a
    // whole: a change of spacing, precision or line order fails.
    const std::string printed = zuvovev_tests::stdout_of([&] { cmp::test_cucomp128_1(); });
    EXPECT_EQ(printed, "sizeof double=64\n"
                       "sizeof double=64\n"
                       "sizeof complex=128\n"
                       "sizeof cucomp128=128\n" +
                           arithmetic_lines);
}

TEST(ComplexSelfTest, Single) {
    const std::string printed = zuvovev_tests::stdout_of([&] { cmp::test_cucomp64_1(); });
    // The sizes are printed in bits: the complex value is two 32-bit floats, 64 in total, against
    // 128 for the double family.
    EXPECT_EQ(printed, "sizeof double=64\n"
                       "sizeof complex=64\n" +
                           arithmetic_lines);
}

// Every operation in a kernel (grid-stride, more inputs than GPU threads) against the same calls
// on the host, bit for bit; the inputs include the special values.
TYPED_TEST(Complex, KernelMatchesHostCalls) {
    using C = TypeParam;
    using F = Family<C>;
    using S = typename F::S;
    const S inf = F::inf, nan = F::nan;
    // Zeros of both signs, units and fractions, so that exact, cancelling and rounded results all
    // occur.
    const S plain[] = {0, -0.0f, 1, -1, 0.5f, -2.25f, 3, 1e-3f, -7.5f};
    const S special[] = {inf, -inf, nan, F::square_underflows, F::square_overflows};
    std::vector<C> a, b;
    std::vector<S> x;
    // a, b and x are parallel arrays, one entry of each per input. The indices wrap modulo 9, so
    // the operands repeat every nine inputs and the rest supply volume for the grid stride. For i
    // = 0, a is (0, -1), b is (-0, 1) and x is -2.25.
    for (std::size_t i = 0; i < 60; ++i) {
        const std::size_t n = sizeof plain / sizeof plain[0];
        a.push_back(F::make(plain[i % n], plain[(i * 7 + 3) % n]));
        b.push_back(F::make(plain[(i * 5 + 1) % n], plain[(i * 3 + 2) % n]));
        x.push_back(plain[(i * 2 + 5) % n]);
    }
    // Two inputs per special value, placing it in either part of a, in either part of b and in x.
    // The three vectors must grow together. With the pair added after the loop, n is 60 + 10 + 1 =
    // 71.
    for (S s : special) {
        a.push_back(F::make(s, 1));
        b.push_back(F::make(1, s));
        x.push_back(s);
        a.push_back(F::make(-1, s));
        b.push_back(F::make(s, s));
        x.push_back(0);
    }
    a.push_back(F::make(1, 2));
    b.push_back(F::make(1, 2)); // equal operands
    x.push_back(-0.0f);
    const int n = static_cast<int>(a.size());
    std::vector<zuvovev_tests::complex_results<C>> out(n);
    // ASSERT, because out holds no kernel results to compare if the run failed.
    ASSERT_TRUE(zuvovev_tests::run_complex_kernel(a.data(), b.data(), x.data(), n, out.data()));

// Expects r and same_value in the enclosing scope, and prints the field's name on failure. It is
// for results that must match bit for bit, on a GPU too.
#define ZV_EXPECT_SAME(field, expected) EXPECT_TRUE(same_value(r.field, expected)) << #field
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        // got is taken by value, so its decltype carries no const or reference and can be compared
        // with C. The branch is chosen at compile time because a scalar has no real or imag
        // member.
        const auto same_value = [](auto got, auto expected) {
            if constexpr (std::is_same_v<decltype(got), C>)
                return same(got.real, expected.real) && same(got.imag, expected.imag);
            else
                return same(got, expected);
        };
        const auto& r = out[i];
        // Non-const copies, so the host calls run on the same values the kernel was given.
        C ai = a[i], bi = b[i];
        const S xi = x[i];
        // Within a bound on a GPU (bit for bit on the host backend): a complex result's parts
        // are held to the bound's ulps of `scale`, the size of the terms they came from.
        const auto near = [](C got, C expected, zuvovev_tests::device_bound b, S scale) {
            // Returns the real part's failure first, so the message describes one part at a time.
            const auto re = zuvovev_tests::device_agrees(got.real, expected.real, b, scale);
            if (!re) return re;
            return zuvovev_tests::device_agrees(got.imag, expected.imag, b, scale);
        };
        // |re| + |im|, a cheap upper bound of the magnitude: 7 for 3+4i, whose magnitude is 5.
        const auto size = [](C z) { return std::fabs(z.real) + std::fabs(z.imag); };
        ZV_EXPECT_SAME(made, F::make(0, 0));
        ZV_EXPECT_SAME(from_real, F::make(xi, 0));
        ZV_EXPECT_SAME(copied, ai);
        ZV_EXPECT_SAME(assigned, ai);
        ZV_EXPECT_SAME(assigned_const, ai);
        ZV_EXPECT_SAME(assigned_real, F::make(xi, 0));
        ZV_EXPECT_SAME(assigned_real_const, F::make(xi, 0));
        // The imaginary part has been overwritten with x while the real part is untouched.
        ZV_EXPECT_SAME(written, F::make(ai.real, xi));
        ZV_EXPECT_SAME(built, F::make(xi, ai.real));
        // A sum has one rounding per part and no product to fuse with, so it stays bit for bit
        // where the product below cannot.
        ZV_EXPECT_SAME(sum, ai + bi);
        ZV_EXPECT_SAME(difference, ai - bi);
        // A product's parts are ac - bd and ad + bc, contracted into FMAs by nvcc; so is the
        // quotient's scaled division.
        EXPECT_TRUE(near(r.product, ai * bi, {2, 0}, size(ai) * size(bi))) << "product";
        // The product's scale is the product of the operands' sizes, not the result, since its
        // terms can cancel: (1+2i) squared has parts 1-4 and 2+2 but a scale of 3*3 = 9. The
        // quotient is scaled by twice its own size.
        EXPECT_TRUE(near(r.quotient, ai / bi, {4, 0}, size(ai / bi) * 2)) << "quotient";
        ZV_EXPECT_SAME(sum_real, ai + xi);
        ZV_EXPECT_SAME(difference_real, ai - xi);
        ZV_EXPECT_SAME(product_real, ai * xi);
        ZV_EXPECT_SAME(quotient_real, ai / xi);
        ZV_EXPECT_SAME(negated, -ai);
        ZV_EXPECT_SAME(conj_member, ai.conj());
        ZV_EXPECT_SAME(conj_free, cmp::conj(ai));
        // The elementary functions: CUDA's libm (up to 4 ulp in float, 2 in double) and glibc's,
        // with the multiply-adds inside them; pow, an exp of a product with a log, more.
        const zuvovev_tests::device_bound elementary{4, 8};
        // From here to pow the scale is the size of the host's result, so a small part is judged
        // against the larger one.
        EXPECT_TRUE(near(r.exp, cmp::exp(ai), elementary, size(cmp::exp(ai)))) << "exp";
        EXPECT_TRUE(near(r.log, cmp::log(ai), elementary, size(cmp::log(ai)))) << "log";
        EXPECT_TRUE(near(r.sin, cmp::sin(ai), elementary, size(cmp::sin(ai)))) << "sin";
        EXPECT_TRUE(near(r.cos, cmp::cos(ai), elementary, size(cmp::cos(ai)))) << "cos";
        EXPECT_TRUE(near(r.tan, cmp::tan(ai), elementary, size(cmp::tan(ai)))) << "tan";
        EXPECT_TRUE(near(r.sinh, cmp::sinh(ai), elementary, size(cmp::sinh(ai)))) << "sinh";
        EXPECT_TRUE(near(r.cosh, cmp::cosh(ai), elementary, size(cmp::cosh(ai)))) << "cosh";
        EXPECT_TRUE(near(r.tanh, cmp::tanh(ai), elementary, size(cmp::tanh(ai)))) << "tanh";
        // Twice the elementary bound, because the error of the logarithm is multiplied by the
        // exponent and then passes through exp.
        EXPECT_TRUE(near(r.pow, cmp::pow(ai, bi), {8, 16}, size(cmp::pow(ai, bi)))) << "pow";
        ZV_EXPECT_SAME(index0, ai.real);
        ZV_EXPECT_SAME(index1, ai.imag);
        ZV_EXPECT_SAME(index_const, ai.imag);
        // The scale 7 is just above 2pi, so the error is measured against the whole range of
        // angles and not against an angle that may be close to 0.
        EXPECT_TRUE(zuvovev_tests::device_agrees(r.arg_member, ai.arg(), {0, 3}, S(7)))
            << "arg_member";
        EXPECT_TRUE(zuvovev_tests::device_agrees(r.arg_free, ai.arg(), {0, 3}, S(7))) << "arg_free";
        EXPECT_TRUE(zuvovev_tests::device_agrees(r.mag, ai.mag(), {2, 0}, size(ai))) << "mag";
        EXPECT_TRUE(zuvovev_tests::device_agrees(r.abs, ai.mag(), {2, 0}, size(ai))) << "abs";
        ZV_EXPECT_SAME(real, ai.real);
        ZV_EXPECT_SAME(imag, ai.imag);
        // Comparisons and predicates do not round, so they must be equal on any backend, NaN
        // inputs included.
        EXPECT_EQ(r.eq, ai == bi);
        EXPECT_EQ(r.ne, ai != bi);
        EXPECT_EQ(r.gt, ai > bi);
        EXPECT_EQ(r.lt, ai < bi);
        EXPECT_EQ(r.ge, ai >= bi);
        EXPECT_EQ(r.le, ai <= bi);
        EXPECT_EQ(r.isnan, ai.isnan());
        EXPECT_EQ(r.isinf, ai.isinf());
        EXPECT_EQ(r.isreal, ai.isreal());
        EXPECT_EQ(r.isimag, ai.isimag());
        EXPECT_EQ(r.iszero, ai.iszero());
    }
#undef ZV_EXPECT_SAME
}

} // namespace
