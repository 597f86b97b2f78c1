// Single-precision 4-vectors and 4x4 matrices: operands by reference to const (the free vector
// functions by non-const reference), compound assignments that read their operands before
// writing, the combined-index fallback of the matrix accessors, /= by the reciprocal against /,
// products that start from their first term, and the inverse with its |det| > 1e-7 test.
#include "zuvovev/cuvect4f.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace zv = zuvovev;
using zv::cumat4f;
using zv::cuvect4f;

namespace {

// NaN compares unequal even to itself, so the helpers below accept it through std::isnan and not
// through ==.
const float fqnan = std::numeric_limits<float>::quiet_NaN();
const float fpinf = std::numeric_limits<float>::infinity();

// Compares representations: -0 and +0 differ, and a NaN matches only a NaN with the same payload,
// so the callers that expect NaN test for it separately.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

cumat4f diag(float a, float b, float c, float d) {
    return cumat4f(a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, d);
}

// The sixteen-value constructor takes row order, so r[4 * i + j] ends up at M(i,j), the same
// layout that matrix_is reads.
cumat4f from_rows(const float (&r)[16]) {
    return cumat4f(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12],
                   r[13], r[14], r[15]);
}

// Element by element in row order; NaN matches NaN. With signed_zeros, -0 matches only -0.
::testing::AssertionResult matrix_is(const cumat4f& m, const float (&rows)[16],
                                     bool signed_zeros = false) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float got = m(i, j), want = rows[4 * i + j];
            // Plain == treats -0 and +0 as equal, so tests that care about the sign of a zero must
            // pass signed_zeros = true.
            const bool ok = signed_zeros ? same_bits(got, want) : got == want;
            if (!ok && !(std::isnan(got) && std::isnan(want)))
                return ::testing::AssertionFailure()
                       << "M(" << i << "," << j << ") is " << got << ", expected " << want;
        }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult vector_is(const cuvect4f& v, const cuvect4f& e) {
    // Stricter than matrix_is by default: components are compared by bits, so an expected 0 does
    // not accept -0.
    for (int q = 0; q < 4; ++q)
        if (!same_bits(v[q], e[q]) && !(std::isnan(v[q]) && std::isnan(e[q])))
            return ::testing::AssertionFailure()
                   << "component " << q << " is " << v[q] << ", expected " << e[q];
    return ::testing::AssertionSuccess();
}

// The interface, operand passing included: every initialisation below compiles only when the
// member or function exists with exactly this signature.
[[maybe_unused]] float& (cuvect4f::*v_index)(const int&) = &cuvect4f::operator[];
[[maybe_unused]] const float& (cuvect4f::*v_index_const)(const int&) const = &cuvect4f::operator[];
// Where a name is overloaded, the type of the pointer picks the overload, so a changed parameter,
// return type or const stops the build instead of failing at run time.
[[maybe_unused]] cuvect4f (cuvect4f::*v_add)(const cuvect4f&) const = &cuvect4f::operator+;
[[maybe_unused]] cuvect4f (cuvect4f::*v_sub)(const cuvect4f&) const = &cuvect4f::operator-;
[[maybe_unused]] cuvect4f (cuvect4f::*v_mul)(const float&) const = &cuvect4f::operator*;
[[maybe_unused]] cuvect4f (cuvect4f::*v_div)(const float&) const = &cuvect4f::operator/;
[[maybe_unused]] cuvect4f& (cuvect4f::*v_add_eq)(const cuvect4f&) = &cuvect4f::operator+=;
[[maybe_unused]] cuvect4f& (cuvect4f::*v_sub_eq)(const cuvect4f&) = &cuvect4f::operator-=;
[[maybe_unused]] cuvect4f& (cuvect4f::*v_mul_eq)(const float&) = &cuvect4f::operator*=;
[[maybe_unused]] cuvect4f& (cuvect4f::*v_div_eq)(const float&) = &cuvect4f::operator/=;
// These pointers name the overloads that take non-const references; the lambdas further down check
// that const arguments work too.
[[maybe_unused]] float (*v_dot)(cuvect4f&, cuvect4f&) = &zv::cuvect4f_dot;
[[maybe_unused]] float (*v_norm)(cuvect4f&) = &zv::cuvect4f_norm;
[[maybe_unused]] cuvect4f (*v_normalize)(cuvect4f&) = &zv::cuvect4f_normalize;
[[maybe_unused]] cuvect4f (*v_proj)(cuvect4f&, cuvect4f&) = &zv::cuvect4f_proj;
[[maybe_unused]] cuvect4f (*v_neg)(const cuvect4f&) = &zv::operator-;
[[maybe_unused]] float& (cumat4f::*m_index)(const int&) = &cumat4f::operator[];
[[maybe_unused]] const float& (cumat4f::*m_index_const)(const int&) const = &cumat4f::operator[];
[[maybe_unused]] float& (cumat4f::*m_call)(const int&, const int&) = &cumat4f::operator();
[[maybe_unused]] const float& (cumat4f::*m_call_const)(const int&,
                                                       const int&) const = &cumat4f::operator();
[[maybe_unused]] float& (cumat4f::*m_at)(const int&, const int&) = &cumat4f::at;
[[maybe_unused]] const float& (cumat4f::*m_at_const)(const int&, const int&) const = &cumat4f::at;
[[maybe_unused]] cumat4f (cumat4f::*m_add)(const cumat4f&) const = &cumat4f::operator+;
[[maybe_unused]] cumat4f (cumat4f::*m_sub)(const cumat4f&) const = &cumat4f::operator-;
// Three operator* members exist, for a scalar, a vector and a matrix; each of the pointers
// m_scale, m_apply and m_mul selects one by its parameter.
[[maybe_unused]] cumat4f (cumat4f::*m_scale)(const float&) const = &cumat4f::operator*;
[[maybe_unused]] cumat4f (cumat4f::*m_div)(const float&) const = &cumat4f::operator/;
[[maybe_unused]] cuvect4f (cumat4f::*m_apply)(const cuvect4f&) const = &cumat4f::operator*;
[[maybe_unused]] cumat4f (cumat4f::*m_mul)(const cumat4f&) const = &cumat4f::operator*;
[[maybe_unused]] cumat4f& (cumat4f::*m_add_eq)(const cumat4f&) = &cumat4f::operator+=;
[[maybe_unused]] cumat4f& (cumat4f::*m_sub_eq)(const cumat4f&) = &cumat4f::operator-=;
[[maybe_unused]] cumat4f& (cumat4f::*m_mul_eq)(const float&) = &cumat4f::operator*=;
[[maybe_unused]] cumat4f& (cumat4f::*m_div_eq)(const float&) = &cumat4f::operator/=;
[[maybe_unused]] cumat4f& (cumat4f::*m_right_mul_eq)(const cumat4f&) = &cumat4f::operator*=;
[[maybe_unused]] float (cumat4f::*m_det)() const = &cumat4f::det;
[[maybe_unused]] cumat4f (cumat4f::*m_transpose)() const = &cumat4f::transpose;
[[maybe_unused]] cumat4f (cumat4f::*m_inverse)() const = &cumat4f::inverse;
[[maybe_unused]] cumat4f (*m_neg)(const cumat4f&) = &zv::operator-;

// The free vector functions also take const vectors and temporaries.
const auto dot = [](auto&& a, auto&& b) -> decltype(zv::cuvect4f_dot(a, b)) { return 0; };
// The call stands only in the trailing return type, so an argument it rejects makes the lambda
// non-invocable, which is_invocable_v reports as false, and not a hard error. The body is never
// run.
const auto norm = [](auto&& a) -> decltype(zv::cuvect4f_norm(a)) { return 0; };
static_assert(std::is_invocable_v<decltype(dot), cuvect4f&, cuvect4f&> &&
              std::is_invocable_v<decltype(dot), const cuvect4f&, cuvect4f&> &&
              std::is_invocable_v<decltype(norm), const cuvect4f&> &&
              std::is_invocable_v<decltype(norm), cuvect4f>);
static_assert(
    std::is_constructible_v<cumat4f, const float*> &&
    std::is_constructible_v<cumat4f, float, float, float, float, float, float, float, float, float,
                            float, float, float, float, float, float, float>);

TEST(Cumat4f, ConstructorsTakeRowOrderValuesAndStorageOrderArrays) {
    float p[16];
    for (int k = 0; k < 16; ++k)
        p[k] = float(k + 1);
    // The same numbers 1 to 16 go in twice: as row-order arguments here and as a storage-order
    // array next, which makes the two matrices transposes of each other.
    cumat4f rows(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    cumat4f array(p);
    EXPECT_EQ(rows(0, 1), 2);
    EXPECT_EQ(rows(1, 0), 5);
    // Storage runs down the columns: M(i,j) sits at position i + 4 * j, so position 1 is M(1,0) =
    // 5 and position 4 is M(0,1) = 2.
    EXPECT_EQ(rows[1], 5);
    EXPECT_EQ(rows[4], 2);
    EXPECT_EQ(array[1], 2);
    EXPECT_EQ(array(0, 1), 5);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(array[k], p[k]) << k;
        // Position k holds row k % 4 and column k / 4, and p is read in row order: k = 1 gives
        // p[4] = 5, k = 4 gives p[1] = 2.
        EXPECT_EQ(rows[k], p[k % 4 * 4 + k / 4]) << k;
        EXPECT_EQ(&array[k], &array[0] + k) << "the storage is consecutive";
    }
    EXPECT_TRUE(
        matrix_is(array.transpose(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    const float zero[16] = {};
    // The signed comparison requires every element of a default matrix to be +0, not merely equal
    // to zero.
    EXPECT_TRUE(matrix_is(cumat4f(), zero, true));
}

TEST(Cumat4f, OutOfRangeIndicesSelectPositionZero) {
    float p[16];
    for (int k = 0; k < 16; ++k)
        p[k] = float(100 + k);
    cumat4f m(p);
    const cumat4f& cm = m;
    // The position is i + 4 * j when that sum lies in 0 to 15, and 0 otherwise. Only the sum is
    // tested, not each index: (4, 0) gives 4, which is M(0,1), (-1, 1) gives 3 and (5, -1) gives
    // 1, while (0, 4) gives 16 and falls back to 0. The INT_MAX and INT_MIN rows expect 0 although
    // the sum does not fit in an int.
    const struct {
        int i, j, position;
    } pairs[] = {
        {0, 0, 0},  {1, 0, 1},  {0, 1, 4},       {3, 2, 11},      {3, 3, 15},
        {4, 0, 4},  {-1, 1, 3}, {7, 2, 15},      {0, 4, 0},       {-1, 0, 0},
        {16, 0, 0}, {0, -1, 0}, {INT_MAX, 0, 0}, {INT_MAX, 1, 0}, {INT_MIN, INT_MIN, 0},
        {5, -1, 1}, {-4, 1, 0}, {1, INT_MAX, 0},
    };
    for (const auto& c : pairs) {
        // Addresses are compared, not values, so each accessor must return a reference to the
        // stored element itself, for the fallback as well.
        EXPECT_EQ(&m(c.i, c.j), &m[c.position]) << "(" << c.i << ", " << c.j << ")";
        EXPECT_EQ(&m.at(c.i, c.j), &m[c.position]) << "(" << c.i << ", " << c.j << ")";
        EXPECT_EQ(&cm(c.i, c.j), &m[c.position]) << "(" << c.i << ", " << c.j << ")";
        EXPECT_EQ(&cm.at(c.i, c.j), &m[c.position]) << "(" << c.i << ", " << c.j << ")";
    }
    const int outside[] = {16, -1, 100, INT_MIN, INT_MAX};
    for (int k : outside) {
        EXPECT_EQ(&m[k], &m[0]) << k;
        EXPECT_EQ(&cm[k], &m[0]) << k;
    }
    // The combined index is 0 + 4 * 4 = 16, so this write lands on M(0,0), which held 100.
    m.at(0, 4) = 10;
    EXPECT_EQ(m(0, 0), 10);
    EXPECT_EQ(m[1], 101) << "nothing else was written";

    cuvect4f v(1, 2, 3, 4);
    const cuvect4f& cv = v;
    const struct {
        int index;
        float expected;
    } components[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {-1, 1}, {INT_MIN, 1}};
    // A vector index outside 0 to 3 selects component 0, for reading here and for writing through
    // v[-1] below.
    for (const auto& c : components) {
        EXPECT_EQ(v[c.index], c.expected) << c.index;
        EXPECT_EQ(cv[c.index], c.expected) << c.index;
    }
    v[-1] = 9;
    EXPECT_TRUE(vector_is(v, cuvect4f(9, 2, 3, 4)));
}

TEST(Cumat4f, InPlaceDivisionMultipliesByTheReciprocal) {
    // 5 / 3 rounds to 1.6666666269302368; 5 * float(1 / 3) to the next float up.
    const float quotient = 1.6666666269302368f, by_reciprocal = 1.6666667461395264f;
    // If both constants were the same float, the checks below could not tell the two ways of
    // dividing apart.
    ASSERT_NE(quotient, by_reciprocal);
    cumat4f m = diag(5, 5, 5, 5);
    // One off-diagonal 5, at position 2 + 4 * 1 = 6, makes the check cover more than the diagonal.
    m(2, 1) = 5;
    const cumat4f q = m / 3;
    // The in-place division works on a copy, because the loop still needs m to know which
    // positions held a 5.
    cumat4f r = m;
    r /= 3;
    for (int k = 0; k < 16; ++k) {
        const bool five = m[k] == 5;
        EXPECT_EQ(q[k], five ? quotient : 0.0f) << k;
        EXPECT_EQ(r[k], five ? by_reciprocal : 0.0f) << k;
    }
    // Vectors divide in place as they do out of place.
    cuvect4f v(5, 5, 5, 5);
    // Unlike the matrix, the vector's /= must give the directly rounded quotient, so replacing it
    // by a multiplication with the reciprocal would fail here.
    cuvect4f w = v;
    w /= 3;
    EXPECT_TRUE(vector_is(v / 3, cuvect4f(quotient, quotient, quotient, quotient)));
    EXPECT_TRUE(vector_is(w, cuvect4f(quotient, quotient, quotient, quotient)));
    EXPECT_TRUE(vector_is(v, cuvect4f(5, 5, 5, 5)));
}

TEST(Cumat4f, CompoundAssignmentsReadTheirOperandsFirst) {
    const float ra[16] = {1, 2, 0, 0, 0, 1, 0, 3, 4, 0, 1, 0, 0, 0, 2, 1};
    const float rb[16] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0}; // cyclic shift
    const cumat4f a = from_rows(ra), b = from_rows(rb);
    cumat4f m = a;
    // The address check shows that the operator returns the receiver itself and not a copy.
    EXPECT_EQ(&(m += b), &m);
    EXPECT_TRUE(matrix_is(m, {1, 3, 0, 0, 0, 1, 1, 3, 4, 0, 1, 1, 1, 0, 2, 1}));
    m -= b;
    // All values are small integers, which float holds exactly, so subtracting b restores a
    // without rounding.
    EXPECT_TRUE(matrix_is(m, ra));
    m += m;
    EXPECT_TRUE(matrix_is(m, {2, 4, 0, 0, 0, 2, 0, 6, 8, 0, 2, 0, 0, 0, 4, 2}));
    m *= 0.5f;
    EXPECT_TRUE(matrix_is(m, ra));

    // A right product: m * b moves column 3 of m to column 0.
    m *= b;
    // b has its ones at (0,1), (1,2), (2,3) and (3,0), so every column moves one to the right: row
    // 0 goes from 1 2 0 0 to 0 1 2 0. A left product would move rows instead.
    EXPECT_TRUE(matrix_is(m, {0, 1, 2, 0, 3, 0, 1, 0, 0, 4, 0, 1, 1, 0, 0, 2}));
    // m *= m squares: every element from the old m.
    m = a;
    // M(0,3) of the square is 2 * 3 = 6, from the old M(0,1) = 2. Had M(0,1) already been
    // overwritten with its new value 4, the result would be 12.
    m *= m;
    EXPECT_TRUE(matrix_is(m, {1, 4, 0, 6, 0, 1, 6, 6, 8, 8, 1, 0, 8, 0, 4, 1}));

    // A scalar that aliases an element is read once, before the receiver changes.
    m = a;
    // The operand is a reference into m. Read again after M(0,1) had become 4, it would scale the
    // remaining elements by 4 instead of 2.
    m *= m[0 + 4 * 1]; // M(0,1) = 2
    EXPECT_TRUE(matrix_is(m, {2, 4, 0, 0, 0, 2, 0, 6, 8, 0, 2, 0, 0, 0, 4, 2}));
    // Here the aliased divisor itself turns into 1, so reading it late would leave the other
    // elements undivided. The reciprocal 0.5 is exact, so ra comes back exactly.
    m /= m(0, 0); // 2
    EXPECT_TRUE(matrix_is(m, ra));
    cuvect4f v(2, 4, 6, 8);
    v /= v.x;
    EXPECT_TRUE(vector_is(v, cuvect4f(1, 2, 3, 4)));
    // v[1] is 2 and becomes 4; a late read would turn the third component into 12 instead of 6.
    v *= v[1];
    EXPECT_TRUE(vector_is(v, cuvect4f(2, 4, 6, 8)));
    v += v;
    EXPECT_TRUE(vector_is(v, cuvect4f(4, 8, 12, 16)));
    v -= cuvect4f(1, 1, 1, 1);
    EXPECT_TRUE(vector_is(v, cuvect4f(3, 7, 11, 15)));
}

TEST(Cumat4f, ProductsStartFromTheirFirstTerm) {
    cumat4f a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const cumat4f ca = a;
    // Row 0 gives 1 * 1 + 2 * 0 - 3 * 1 + 4 * 2 = 6, and row 1 gives 5 - 7 + 16 = 14.
    EXPECT_TRUE(vector_is(a * cuvect4f(1, 0, -1, 2), cuvect4f(6, 14, 22, 30)));
    // Products that are all -0 keep -0 here (the double family starts from +0).
    cumat4f neg = -ca;
    // Each product is a negative number times +0, so -0, and -0 plus -0 stays -0. A sum started
    // from +0 would end as +0, which the bitwise comparison rejects.
    EXPECT_TRUE(vector_is(neg * cuvect4f(), cuvect4f(-0.0f, -0.0f, -0.0f, -0.0f)));
    const float mz[16] = {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f,
                          -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f};
    EXPECT_TRUE(matrix_is(neg * cumat4f(), mz, true));
    // Negation must flip the sign of a zero; computing 0 - x would give +0 here.
    EXPECT_TRUE(matrix_is(-cumat4f(), mz, true));
    EXPECT_TRUE(vector_is(-cuvect4f(), cuvect4f(-0.0f, -0.0f, -0.0f, -0.0f)));
    EXPECT_TRUE(matrix_is(a, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(Cumat4f, InverseMultipliesEachCofactorByTheReciprocal) {
    // M(1,1) of the inverse of diag(3, 5, 1, 1) is 3 * float(1/15), one float above 3 / 15.
    EXPECT_EQ(diag(3, 5, 1, 1).inverse()(1, 1), 0.20000001788139343f);
    // Guards the line above: if direct division gave the same float, that check could not show
    // which method was used.
    EXPECT_NE(0.20000001788139343f, 3.0f / 15);
}

TEST(Cumat4f, InverseIsInfiniteUnlessTheDeterminantExceedsOneInTenToTheSeven) {
    const float nearest = 1e-7f; // 1.0000000116860974e-07, just above the double 1e-7
    const float below = std::nextafter(nearest, 0.0f);
    // The two neighbouring floats lie on either side of the double 1e-7. A threshold rounded to
    // float would equal nearest, and the strict comparison would then refuse the first case below.
    ASSERT_GT(double(nearest), 1e-7);
    ASSERT_LT(double(below), 1e-7);
    const float all_inf[16] = {fpinf, fpinf, fpinf, fpinf, fpinf, fpinf, fpinf, fpinf,
                               fpinf, fpinf, fpinf, fpinf, fpinf, fpinf, fpinf, fpinf};
    const struct {
        const char* what;
        cumat4f m;
        bool inverted;
        // An empty list leaves zeros, and a zero first entry in an inverted case asks only for
        // finite elements. The threshold is absolute, not relative to the size of the elements:
        // 0.01 times the identity is invertible, yet its determinant of 1e-8 yields infinities.
        float diagonal[4]; // of the inverse when inverted, which has nothing else
    } cases[] = {
        {"det is the float nearest 1e-7", diag(nearest, 1, 1, 1), true, {10000000, 1, 1, 1}},
        {"det is minus that", diag(1, -nearest, 1, 1), true, {1, -10000000, 1, 1}},
        {"det one float below", diag(below, 1, 1, 1), false, {}},
        {"det 1e-8", diag(1e-8f, 1, 1, 1), false, {}},
        {"0.01 times the identity, det 1e-8", diag(0.01f, 0.01f, 0.01f, 0.01f), false, {}},
        {"0.1 times the identity, det 1e-4", diag(0.1f, 0.1f, 0.1f, 0.1f), true, {}},
        {"singular", diag(1, 0, 1, 1), false, {}},
        {"NaN element", diag(1, 1, fqnan, 1), false, {}},
    };
    for (const auto& c : cases) {
        cumat4f m = c.m;
        const cumat4f inv = m.inverse();
        if (!c.inverted) {
            // The NaN case ends here too, because a comparison with a NaN determinant is false and
            // so counts as not exceeding the threshold.
            EXPECT_TRUE(matrix_is(inv, all_inf, true)) << c.what;
            continue;
        }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                // Where no diagonal is given, the inverse is merely finite: not the infinities.
                if (c.diagonal[0] == 0)
                    EXPECT_TRUE(std::isfinite(inv(i, j))) << c.what;
                else
                    EXPECT_EQ(inv(i, j), i == j ? c.diagonal[i] : 0.0f)
                        << c.what << ", M(" << i << "," << j << ")";
            }
    }
}

TEST(Cuvect4f, DotNormNormalizeProject) {
    cuvect4f a(1, 2, 3, 4), b(5, 6, 7, 8);
    EXPECT_EQ(zv::cuvect4f_dot(a, b), 70);
    cuvect4f c(1, 2, 2, 4);
    EXPECT_EQ(zv::cuvect4f_norm(c), 5);
    cuvect4f ones(1, 1, 1, 0);
    // The sum of squares is 3, whose root is inexact, so the norm must round exactly as the float
    // overload of std::sqrt does.
    EXPECT_EQ(zv::cuvect4f_norm(ones), std::sqrt(3.0f));
    // Summed from the left: (1e8 + 1) - 1e8 loses the 1 in float.
    cuvect4f big(1e8f, 1, -1e8f, 1), sel(1, 1, 1, 0);
    // Neighbouring floats near 1e8 are 8 apart, so 1e8 + 1 rounds back to 1e8. Any order that
    // cancels the large terms first would give 1.
    EXPECT_EQ(zv::cuvect4f_dot(big, sel), 0);

    // The first norm is 5, giving 3 / 5 and 4 / 5. A zero or NaN norm must give the zero vector,
    // not NaN components.
    const struct {
        cuvect4f a, expected;
    } normalize[] = {
        {{3, 0, 4, 0}, {0.6f, 0, 0.8f, 0}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{fqnan, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& n : normalize) {
        // n is const, so the copy gives the function a modifiable argument, and the second check
        // can then show that it was not modified.
        cuvect4f x = n.a;
        EXPECT_TRUE(vector_is(zv::cuvect4f_normalize(x), n.expected));
        EXPECT_TRUE(vector_is(x, n.a)) << "the argument is unchanged";
    }
    // The first case projects a on b: dot(a, b) / dot(b, b) = 6 / 4 = 1.5, times b gives 3 in the
    // third component. A zero b must give zeros even when a holds an infinity, where infinity
    // times 0 would make the dot product NaN.
    const struct {
        cuvect4f a, b, expected;
    } proj[] = {
        {{1, 2, 3, 4}, {0, 0, 2, 0}, {0, 0, 3, 0}},
        {{1, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{fpinf, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& p : proj) {
        cuvect4f x = p.a, y = p.b;
        EXPECT_TRUE(vector_is(zv::cuvect4f_proj(x, y), p.expected));
    }
}

} // namespace
