// Double-precision 4-vectors and 4x4 matrices: the by-value interface without compound
// assignments, the x fallback of the vector index, the column-major accessors, products that
// start from +0, the transposed cofactors of the inverse and its det^2 > 1e-30 threshold.
#include "zuvovev/cuvect4.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace zv = zuvovev;
using zv::cumat4;
using zv::cuvect4;

namespace {

// NaN compares unequal even to itself, so the helpers below pair it up with isnan instead of
// relying on ==.
const double dnan = std::numeric_limits<double>::quiet_NaN();
const double dinf = std::numeric_limits<double>::infinity();

// Compares representations, not values: 0.0 and -0.0 differ here although == calls them equal. Two
// NaNs match only when their bits agree, which is why both comparison helpers test isnan
// separately.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The matrix whose row i is r[4i] .. r[4i+3].
cumat4 from_rows(const double (&r)[16]) {
    // Elements go in through m(i, j), so the row-order literals in the tests don't depend on the
    // storage order: r[6] becomes row 1, column 2, which is stored at m[9].
    cumat4 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m(i, j) = r[4 * i + j];
    return m;
}

// Writes only the diagonal and relies on the default constructor having zeroed the other twelve
// elements. The determinant is then a * b * c * d, which lets the inverse tests choose it
// directly.
cumat4 diag(double a, double b, double c, double d) {
    cumat4 m;
    m(0, 0) = a;
    m(1, 1) = b;
    m(2, 2) = c;
    m(3, 3) = d;
    return m;
}

// Element by element in row order; NaN matches NaN. With signed_zeros, -0 matches only -0.
::testing::AssertionResult matrix_is(cumat4 m, const double (&rows)[16],
                                     bool signed_zeros = false) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const double got = m(i, j), want = rows[4 * i + j];
            // The default comparison accepts -0 where 0 is expected; tests that care about the
            // sign of a zero must pass signed_zeros = true. A NaN fails either comparison and is
            // accepted only by the isnan pair that follows.
            const bool ok = signed_zeros ? same_bits(got, want) : got == want;
            if (!ok && !(std::isnan(got) && std::isnan(want)))
                return ::testing::AssertionFailure()
                       << "M(" << i << "," << j << ") is " << got << ", expected " << want;
        }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult vector_is(cuvect4 v, cuvect4 e) {
    // There is no loose mode here, unlike in matrix_is: zeros must match in sign, so expected
    // vectors spell out -0.0 where a negative zero is due.
    for (int q = 0; q < 4; ++q)
        if (!same_bits(v[q], e[q]) && !(std::isnan(v[q]) && std::isnan(e[q])))
            return ::testing::AssertionFailure()
                   << "component " << q << " is " << v[q] << ", expected " << e[q];
    return ::testing::AssertionSuccess();
}

// The interface, operand passing included: every initialisation below compiles only when the
// member or function exists with exactly this signature.
[[maybe_unused]] double& (cuvect4::*v_index)(int) = &cuvect4::operator[];
// The pointer type on the left picks the overload, here the const one. Changing a parameter from
// by-value to const reference, or dropping const, therefore breaks the build. The pointers are
// never called, hence maybe_unused.
[[maybe_unused]] const double& (cuvect4::*v_index_const)(int) const = &cuvect4::operator[];
[[maybe_unused]] cuvect4 (cuvect4::*v_add)(cuvect4) const = &cuvect4::operator+;
[[maybe_unused]] cuvect4 (cuvect4::*v_sub)(cuvect4) const = &cuvect4::operator-;
[[maybe_unused]] cuvect4 (cuvect4::*v_mul)(double) const = &cuvect4::operator*;
[[maybe_unused]] cuvect4 (cuvect4::*v_div)(double) const = &cuvect4::operator/;
[[maybe_unused]] double (*v_dot)(cuvect4, cuvect4) = &zv::cuvect4_dot;
[[maybe_unused]] double (*v_norm)(cuvect4) = &zv::cuvect4_norm;
[[maybe_unused]] cuvect4 (*v_normalize)(cuvect4) = &zv::cuvect4_normalize;
[[maybe_unused]] cuvect4 (*v_proj)(cuvect4, cuvect4) = &zv::cuvect4_proj;
[[maybe_unused]] cuvect4 (*v_neg)(cuvect4) = &zv::operator-;
[[maybe_unused]] double& (cumat4::*m_index)(int) = &cumat4::operator[];
[[maybe_unused]] double& (cumat4::*m_call)(int, int) = &cumat4::operator();
[[maybe_unused]] double& (cumat4::*m_at)(int, int) = &cumat4::at;
[[maybe_unused]] cumat4 (cumat4::*m_add)(cumat4) const = &cumat4::operator+;
[[maybe_unused]] cumat4 (cumat4::*m_sub)(cumat4) const = &cumat4::operator-;
[[maybe_unused]] cumat4 (cumat4::*m_scale)(double) const = &cumat4::operator*;
[[maybe_unused]] cumat4 (cumat4::*m_div)(double) const = &cumat4::operator/;
// operator* is overloaded for a scalar, a vector and a matrix, so each overload needs its own
// pointer declaration to be pinned down.
[[maybe_unused]] cuvect4 (cumat4::*m_apply)(cuvect4) const = &cumat4::operator*;
[[maybe_unused]] cumat4 (cumat4::*m_mul)(cumat4) const = &cumat4::operator*;
[[maybe_unused]] double (cumat4::*m_det)() const = &cumat4::det;
[[maybe_unused]] cumat4 (cumat4::*m_transpose)() const = &cumat4::transpose;
[[maybe_unused]] cumat4 (cumat4::*m_inverse)() const = &cumat4::inverse;
[[maybe_unused]] cumat4 (*m_minverse)(cumat4) = &zv::minverse;
[[maybe_unused]] cumat4 (*m_neg)(cumat4) = &zv::operator-;

// What the family leaves out on purpose: compound assignments and a constructor of a matrix from
// an array. The accessors also read const matrices.
const auto plus_eq = [](auto& a, auto b) -> decltype(a += b) { return a += b; };
// The trailing decltype puts the expression into the lambda's signature. When the operator doesn't
// exist, substitution fails quietly and is_invocable_v yields false; with a deduced return type,
// the same query would be a compile error inside the body.
const auto minus_eq = [](auto& a, auto b) -> decltype(a -= b) { return a -= b; };
const auto times_eq = [](auto& a, auto b) -> decltype(a *= b) { return a *= b; };
const auto div_eq = [](auto& a, auto b) -> decltype(a /= b) { return a /= b; };
const auto index = [](auto& a, int k) -> decltype(a[k]) { return a[k]; };
static_assert(!std::is_invocable_v<decltype(plus_eq), cuvect4&, cuvect4> &&
              !std::is_invocable_v<decltype(minus_eq), cuvect4&, cuvect4> &&
              !std::is_invocable_v<decltype(times_eq), cuvect4&, double> &&
              !std::is_invocable_v<decltype(div_eq), cuvect4&, double>);
static_assert(!std::is_invocable_v<decltype(plus_eq), cumat4&, cumat4> &&
              !std::is_invocable_v<decltype(minus_eq), cumat4&, cumat4> &&
              !std::is_invocable_v<decltype(times_eq), cumat4&, double> &&
              !std::is_invocable_v<decltype(times_eq), cumat4&, cumat4> &&
              !std::is_invocable_v<decltype(div_eq), cumat4&, double>);
// The const in the argument type is deduced into auto&, so these hold only if operator[] can be
// called on a const object.
static_assert(std::is_invocable_v<decltype(index), const cuvect4&, int> &&
              std::is_invocable_v<decltype(index), const cumat4&, int>);
// Trivial copyability is what permits copying these types as raw bytes, with memcpy or into device
// memory. A user-written copy constructor or destructor would break it.
static_assert(!std::is_constructible_v<cumat4, const double*> &&
              std::is_trivially_copyable_v<cumat4> && std::is_trivially_copyable_v<cuvect4>);

TEST(Cuvect4, IndexSelectsXOutsideZeroToThree) {
    cuvect4 v(1, 2, 3, 4);
    const cuvect4 cv = v;
    const struct {
        int index;
        double expected;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {-1, 1}, {7, 1}, {1 << 30, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(v[c.index], c.expected) << "v[" << c.index << "]";
        // Comparing addresses shows that the const overload returns a reference into the vector,
        // not to a temporary, and that an index such as 4 or -1 lands on component 0.
        EXPECT_EQ(&cv[c.index], &cv[c.index == 1 ? 1 : c.index == 2 ? 2 : c.index == 3 ? 3 : 0]);
    }
    EXPECT_EQ(&v[0], &v.x);
    EXPECT_EQ(&v[3], &v.w);
    v[7] = 9;
    EXPECT_TRUE(vector_is(v, cuvect4(9, 2, 3, 4))) << "writing through an outside index sets x";
    EXPECT_TRUE(vector_is(cuvect4(), cuvect4(0, 0, 0, 0)));
}

TEST(Cuvect4, ArithmeticIsComponentWiseAndDividesFourTimes) {
    cuvect4 a(1, -2, 0.5, 8), b(4, 3, -0.25, 1);
    EXPECT_TRUE(vector_is(a + b, cuvect4(5, 1, 0.25, 9)));
    EXPECT_TRUE(vector_is(a - b, cuvect4(-3, -5, 0.75, 7)));
    EXPECT_TRUE(vector_is(a * 2, cuvect4(2, -4, 1, 16)));
    EXPECT_TRUE(vector_is(a, cuvect4(1, -2, 0.5, 8))) << "operands are left unchanged";
    // 5 / 3 and 5 * (1 / 3) round to neighbouring doubles.
    cuvect4 five(5, 5, 5, 5);
    EXPECT_TRUE(vector_is(five / 3, cuvect4(5.0 / 3, 5.0 / 3, 5.0 / 3, 5.0 / 3)));
    // The literal pins the quotient itself, since the line above would also pass if test and
    // library shared the same rounding error. The next line confirms that multiplying by the
    // reciprocal gives a different double, so the check can tell the two methods apart.
    EXPECT_EQ((five / 3).x, 1.6666666666666667);
    EXPECT_NE((five / 3).x, 5 * (1.0 / 3));
    EXPECT_TRUE(vector_is(a / 0.0, cuvect4(dinf, -dinf, dinf, dinf)));
    // Negation has to flip the sign bit: computing 0 - x would give +0 for a zero component and
    // fail here.
    EXPECT_TRUE(vector_is(-cuvect4(), cuvect4(-0.0, -0.0, -0.0, -0.0)));
    EXPECT_TRUE(vector_is(-a, cuvect4(-1, 2, -0.5, -8)));
}

TEST(Cuvect4, DotNormNormalizeProject) {
    EXPECT_EQ(zv::cuvect4_dot(cuvect4(1, 2, 3, 4), cuvect4(5, 6, 7, 8)), 70);
    // Summed from the left: (1e16 + 1) - 1e16 loses the 1 that another order would keep.
    EXPECT_EQ(zv::cuvect4_dot(cuvect4(1e16, 1, -1e16, 1), cuvect4(1, 1, 1, 0)), 0);
    EXPECT_EQ(zv::cuvect4_norm(cuvect4(1, 2, 2, 4)), 5);
    // The root must be taken in double: the square root of 3 rounded to single precision is a
    // different value.
    EXPECT_EQ(zv::cuvect4_norm(cuvect4(1, 1, 1, 0)), std::sqrt(3.0));

    // Zero length and NaN both give the zero vector instead of NaN components. The first row also
    // fixes the rounding: 3 / 5 is the double 0.6, whereas 3 * (1.0 / 5) is 0.6000000000000001 and
    // would fail the bitwise comparison.
    const struct {
        cuvect4 a, expected;
    } normalize[] = {
        {{3, 0, 4, 0}, {0.6, 0, 0.8, 0}}, {{0, -2, 0, 0}, {0, -1, 0, 0}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},     {{dnan, 0, 0, 0}, {0, 0, 0, 0}},
        {{1, dnan, 2, 3}, {0, 0, 0, 0}},
    };
    for (const auto& c : normalize)
        EXPECT_TRUE(vector_is(zv::cuvect4_normalize(c.a), c.expected))
            << "normalize(" << c.a.x << ", " << c.a.y << ", " << c.a.z << ", " << c.a.w << ")";

    // The expected value is dot(a, u) * u with u the normalised b. For b = (0, 3, 0, 4), u is (0,
    // 0.6, 0, 0.8) and the dot product is 2 * 0.6 + 4 * 0.8 = 4.4. In the last two rows plain
    // arithmetic would give NaN, because infinity or NaN times 0 is NaN, so the zero result needs
    // a case of its own.
    const struct {
        cuvect4 a, b, expected;
    } proj[] = {
        {{1, 2, 3, 4}, {0, 0, 2, 0}, {0, 0, 3, 0}},
        // u = (0, 0, -1, 0) and dot(a, u) = -3: the zeros of u come back as -0.
        {{1, 2, 3, 4}, {0, 0, -2, 0}, {-0.0, -0.0, 3, -0.0}},
        {{1, 2, 3, 4}, {0, 3, 0, 4}, {0, 0.6 * 4.4, 0, 0.8 * 4.4}},
        {{1, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{1, 2, 3, 4}, {dnan, 0, 0, 0}, {0, 0, 0, 0}},
        // Onto a vector that normalises to zero the projection is zero whatever a holds.
        {{dinf, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{dnan, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : proj)
        EXPECT_TRUE(vector_is(zv::cuvect4_proj(c.a, c.b), c.expected))
            << "proj onto (" << c.b.x << ", " << c.b.y << ", " << c.b.z << ", " << c.b.w << ")";
}

TEST(Cumat4, AccessorsAddressColumnMajorStorage) {
    cumat4 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Element (i, j) lives at i + 4 * j, so (3, 2) is at 3 + 8 = 11, the slot read back
            // below.
            EXPECT_EQ(&m(i, j), &m[i + 4 * j]) << i << "," << j;
            EXPECT_EQ(&m.at(i, j), &m(i, j)) << i << "," << j;
            EXPECT_EQ(m(i, j), 0.0) << "a default matrix is all zeros";
        }
    for (int k = 1; k < 16; ++k)
        EXPECT_EQ(&m[k], &m[0] + k) << "the storage is consecutive";
    // An asymmetric pair of writes: with row-major storage, m[1] would be (0, 1) and the two
    // values would come back swapped.
    m[1] = 5;
    m[4] = 2;
    EXPECT_EQ(m(1, 0), 5);
    EXPECT_EQ(m(0, 1), 2);
    m.at(3, 2) = 7;
    EXPECT_EQ(m[11], 7);
    // Sixteen doubles and nothing more: an added member or padding would change the size of the
    // raw bytes.
    static_assert(sizeof(cumat4) == 16 * sizeof(double));
}

#ifndef NDEBUG
// Compiled only without NDEBUG, because assert vanishes otherwise and nothing would abort. The
// index (4, 0) would map to slot 4, which is inside the storage, so the row has to be checked by
// itself and not just the combined offset. The empty pattern accepts whatever message is printed.
TEST(Cumat4DeathTest, DebugBuildsAssertIndicesInRange) {
    cumat4 m;
    EXPECT_DEATH((void)m[16], "");
    EXPECT_DEATH((void)m(4, 0), "");
    EXPECT_DEATH((void)m.at(0, -1), "");
}
#endif

TEST(Cumat4, ElementWiseOperationsLeaveOperandsUnchanged) {
    const double ra[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // These values and their results with a are exactly representable, so exact comparison is
    // valid. The zeros matter too: scaled by -2 or negated they must become -0, which the checks
    // with signed_zeros look for.
    const double rb[16] = {0.5, 0, -1, 2, 0, 0, 0, 0, 1, 1, 1, 1, -2, 0, 4, 0.25};
    cumat4 a = from_rows(ra), b = from_rows(rb);
    EXPECT_TRUE(matrix_is(a + b, {1.5, 2, 2, 6, 5, 6, 7, 8, 10, 11, 12, 13, 11, 14, 19, 16.25}));
    EXPECT_TRUE(matrix_is(a - b, {0.5, 2, 4, 2, 5, 6, 7, 8, 8, 9, 10, 11, 15, 14, 11, 15.75}));
    EXPECT_TRUE(matrix_is(
        b * -2, {-1, -0.0, 2, -4, -0.0, -0.0, -0.0, -0.0, -2, -2, -2, -2, 4, -0.0, -8, -0.5},
        true));
    EXPECT_TRUE(matrix_is(
        -b, {-0.5, -0.0, 1, -2, -0.0, -0.0, -0.0, -0.0, -1, -1, -1, -1, 2, -0.0, -4, -0.25}, true));
    EXPECT_TRUE(matrix_is(a.transpose(), {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}));
    cumat4 q = a / 3;
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(q[k], a[k] / 3) << "sixteen divisions, at " << k;
    EXPECT_EQ((from_rows({5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) / 3)(0, 0),
              1.6666666666666667);
    EXPECT_TRUE(matrix_is(a, ra));
    EXPECT_TRUE(matrix_is(b, rb));
}

TEST(Cumat4, ProductsAreColumnVectorAndRightProducts) {
    const double ra[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const double rb[16] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0}; // cyclic shift
    cumat4 a = from_rows(ra), b = from_rows(rb);
    // The vector is a column on the right: row 0 gives 1 * 1 + 2 * 0 - 3 * 1 + 4 * 2 = 6. Using
    // columns of a instead would give a different result.
    EXPECT_TRUE(vector_is(a * cuvect4(1, 0, -1, 2), cuvect4(6, 14, 22, 30)));
    // a * b moves column 3 of a to column 0; b * a moves row 1 of a to row 0.
    EXPECT_TRUE(matrix_is(a * b, {4, 1, 2, 3, 8, 5, 6, 7, 12, 9, 10, 11, 16, 13, 14, 15}));
    EXPECT_TRUE(matrix_is(b * a, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4}));
    // Each sum starts from +0, so products that are all -0 sum to +0 (a sum started from the
    // first product would keep -0).
    cumat4 neg = a * -1;
    // Each product here is a negative number times +0, which is -0, and +0 + -0 is +0. vector_is
    // sees the sign unasked, while the matrix check below has to request it.
    EXPECT_TRUE(vector_is(neg * cuvect4(), cuvect4(0, 0, 0, 0)));
    EXPECT_TRUE(matrix_is(neg * cumat4(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true));
    EXPECT_TRUE(matrix_is(a, ra));
}

TEST(Cumat4, InverseDividesEachCofactorByTheDeterminant) {
    // M(1,1) of the inverse of diag(7, 5, 1, 1) is 7 / 35, one double above 7 * (1 / 35).
    EXPECT_EQ(diag(7, 5, 1, 1).inverse()(1, 1), 0.2);
    EXPECT_EQ(zv::minverse(diag(7, 5, 1, 1))(1, 1), 0.2);
    // Guards the test itself: if both ways of computing rounded to the same double, the two checks
    // above would prove nothing about the division.
    EXPECT_NE(0.2, 7 * (1.0 / 35));
}

TEST(Cumat4, InverseIsZeroUnlessTheSquaredDeterminantExceedsOneInTenToTheThirty) {
    // The smallest double above 1e-15, to probe the threshold from its other side.
    const double above = std::nextafter(1e-15, 1.0);
    const double zero[4] = {0, 0, 0, 0};
    // The threshold applies to the determinant's absolute size, not to how well conditioned the
    // matrix is. For 0.5 times the identity the determinant is 0.0625 and each diagonal cofactor
    // 0.125, giving 2. A NaN determinant fails the greater-than comparison and so falls into the
    // zero result; testing the opposite condition with <= would let NaN through.
    const struct {
        const char* what;
        cumat4 m;
        double diagonal[4]; // of the inverse, which has nothing else
    } cases[] = {
        // 1e-15 * 1e-15 rounds to exactly the double 1e-30, which is not above it.
        {"det 1e-15", diag(1e-15, 1, 1, 1), {0, 0, 0, 0}},
        {"det -1e-15", diag(-1e-15, 1, 1, 1), {0, 0, 0, 0}},
        {"det one ulp above 1e-15", diag(above, 1, 1, 1), {1 / above, 1, 1, 1}},
        {"det 1e-14", diag(1e-14, 1, 1, 1), {1e14, 1, 1, 1}},
        {"det -1e-14", diag(1, 1, -1e-14, 1), {1, 1, -1e14, 1}},
        // Invertible, but its determinant 1e-16 is below the threshold.
        {"1e-4 times the identity", diag(1e-4, 1e-4, 1e-4, 1e-4), {0, 0, 0, 0}},
        {"0.5 times the identity", diag(0.5, 0.5, 0.5, 0.5), {2, 2, 2, 2}},
        {"singular", diag(1, 1, 0, 1), {0, 0, 0, 0}},
        {"NaN element", diag(1, 1, 1, dnan), {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        cumat4 m = c.m;
        const double d = c.diagonal[0];
        const double e[16] = {
            d, 0, 0, 0, 0, c.diagonal[1], 0, 0, 0, 0, c.diagonal[2], 0, 0, 0, 0, c.diagonal[3]};
        // The zero matrix is +0 throughout.
        const bool signed_zeros = std::memcmp(c.diagonal, zero, sizeof zero) == 0;
        // Zero signs are checked only for rejected matrices. A true inverse may hold -0 off the
        // diagonal, for instance where a zero cofactor is divided by the determinant -1e-14.
        EXPECT_TRUE(matrix_is(zv::minverse(m), e, signed_zeros)) << c.what;
        EXPECT_TRUE(matrix_is(m.inverse(), e, signed_zeros)) << c.what;
    }
}

} // namespace
