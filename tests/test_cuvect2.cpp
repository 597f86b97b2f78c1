// Double-precision 2-vectors and 2x2 matrices: the packed column-major layout, the x fallback of
// the vector index, products and a determinant that start from +0, the inverse with its all
// +inf answer to a zero determinant, and the bare arrays read row by row by mat2_mult.
#include "zuvovev/cuvect2.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace zv = zuvovev;
using zv::cumat2;
using zv::cuvect2;

namespace {

// Expected values use this NaN only to say that a NaN must appear; same_value ignores its sign and
// payload.
const double dnan = std::numeric_limits<double>::quiet_NaN();
const double dinf = std::numeric_limits<double>::infinity();

// Compares the bytes because == treats 0.0 and -0.0 as equal, and many expectations below turn on
// the sign of a zero.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Bit for bit, except that any NaN matches any NaN.
bool same_value(double a, double b) { return same_bits(a, b) || (std::isnan(a) && std::isnan(b)); }

// The matrix with rows (m00, m01) and (m10, m11), filled through the accessor.
cumat2 rows(double m00, double m01, double m10, double m11) {
    // Arguments come in row order but storage is by columns, so rows(1, 2, 3, 4) is held as 1, 3,
    // 2, 4. Keep this in mind when comparing it with a storage_is list.
    cumat2 m;
    m(0, 0) = m00;
    m(0, 1) = m01;
    m(1, 0) = m10;
    m(1, 1) = m11;
    return m;
}

// Storage positions 0 to 3 against want, bit for bit (NaN matches NaN).
::testing::AssertionResult storage_is(cumat2 m, const double (&want)[4]) {
    // Stops at the first mismatch, so a failure message names the lowest differing position and
    // says nothing about later ones.
    for (int k = 0; k < 4; ++k)
        if (!same_value(m[k], want[k]))
            return ::testing::AssertionFailure()
                   << "position " << k << " is " << m[k] << ", expected " << want[k];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult array_is(const double* a, const double (&want)[4]) {
    // Reads exactly four elements from a, which lets callers pass a pointer into a longer array,
    // as the overlapping copies do with smear + 1.
    for (int k = 0; k < 4; ++k)
        if (!same_value(a[k], want[k]))
            return ::testing::AssertionFailure()
                   << "a[" << k << "] is " << a[k] << ", expected " << want[k];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult vector_is(cuvect2 v, double x, double y) {
    // Both components go through same_value, so an expected 0 rejects -0 and an expected NaN
    // accepts any NaN.
    if (same_value(v.x, x) && same_value(v.y, y)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << v.x << ", " << v.y << "), expected (" << x << ", " << y << ")";
}

TEST(Cuvect2Layout, PackedComponentsAndColumnMajorStorage) {
    // raw has room for four doubles, so copying sizeof vs into it relies on a cuvect2 being two
    // doubles with no padding.
    const cuvect2 vs[2] = {cuvect2(1, 2), cuvect2(3, 4)};
    double raw[4];
    std::memcpy(raw, vs, sizeof vs);
    EXPECT_TRUE(array_is(raw, {1, 2, 3, 4}));

    // Element (1, 0) is 3 and sits at 1 + 2 * 0 = 1; element (0, 1) is 2 and sits at 0 + 2 * 1 =
    // 2. The bytes therefore read 1, 3, 2, 4.
    const cumat2 m = rows(1, 2, 3, 4);
    std::memcpy(raw, &m, sizeof m);
    EXPECT_TRUE(array_is(raw, {1, 3, 2, 4})) << "M(i, j) lives at position i + 2j";

    // Default construction must set every element to +0; the bitwise check would reject -0 as well
    // as leftover memory.
    cumat2 z;
    std::memcpy(raw, &z, sizeof z);
    EXPECT_TRUE(array_is(raw, {0, 0, 0, 0}));
    const cuvect2 o;
    EXPECT_TRUE(vector_is(o, 0, 0));
}

TEST(Cuvect2Layout, AccessorsNameTheSameElements) {
    cumat2 m;
    // Addresses are compared rather than values, so each accessor has to return a reference into
    // the same storage; a returned copy could not satisfy this.
    EXPECT_EQ(&m(0, 0), &m[0]);
    EXPECT_EQ(&m(1, 0), &m[1]);
    EXPECT_EQ(&m(0, 1), &m[2]);
    EXPECT_EQ(&m(1, 1), &m[3]);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_EQ(&m.at(i, j), &m(i, j)) << i << ", " << j;
}

TEST(Cuvect2Index, OneIsYEverythingElseIsX) {
    // The extremes of int are included because no index is out of range for a vector: whatever is
    // not 1 selects x.
    const int indices[] = {0, 1, 2, -1, 7, INT_MIN, INT_MAX};
    for (int i : indices) {
        cuvect2 v(3, 4);
        const cuvect2 cv(3, 4);
        const double want = i == 1 ? 4 : 3;
        EXPECT_EQ(v[i], want) << "index " << i;
        EXPECT_EQ(cv[i], want) << "const, index " << i;
        // The address check shows that the const overload refers to the member itself and not to a
        // temporary with an equal value.
        EXPECT_EQ(&cv[i], i == 1 ? &cv.y : &cv.x) << "const, index " << i;
        // Writing goes through the same fallback as reading: with i = 7 the 9 lands in x and the
        // vector becomes (9, 4), while i = 1 gives (3, 9).
        v[i] = 9;
        EXPECT_TRUE(i == 1 ? vector_is(v, 3, 9) : vector_is(v, 9, 4)) << "writing index " << i;
    }
}

TEST(Cuvect2Functions, DocumentedValues) {
    EXPECT_EQ(zv::cuvect2_dot(cuvect2(1, 2), cuvect2(3, 4)), 11);
    EXPECT_EQ(zv::cuvect2_cross(cuvect2(1, 0), cuvect2(0, 1)), 1) << "b counter-clockwise of a";
    EXPECT_EQ(zv::cuvect2_cross(cuvect2(0, 1), cuvect2(1, 0)), -1);
    // 2 * 5 - 3 * 4 = -2; four distinct non-zero inputs expose swapped components that the unit
    // vectors above could hide.
    EXPECT_EQ(zv::cuvect2_cross(cuvect2(2, 3), cuvect2(4, 5)), -2);
    EXPECT_EQ(zv::cuvect2_norm(cuvect2(3, 4)), 5);
    EXPECT_EQ(zv::cuvect2_norm(cuvect2(1, 1)), std::sqrt(2.0)) << "correctly rounded root";
    // 1e200 squared is 1e400, beyond the largest double, so the sum is already infinite before the
    // root is taken.
    EXPECT_EQ(zv::cuvect2_norm(cuvect2(1e200, 0)), dinf) << "the squares are not scaled";
}

TEST(Cuvect2Functions, NormalizeAndProject) {
    struct Case {
        cuvect2 a;
        double x, y;
        const char* what;
    };
    // A length that is zero or NaN gives (+0, +0) and no division result. 1e-200 squared
    // underflows to 0 and takes that path, while 1e200 gives an infinite length and reaches zero
    // by division, 1e200 / inf.
    const Case normalized[] = {
        {cuvect2(3, 4), 0.6, 0.8, "two divisions by the length"},
        {cuvect2(-3, 0), -1, 0, "sign kept"},
        {cuvect2(0, 0), 0, 0, "zero length"},
        {cuvect2(-0.0, -0.0), 0, 0, "zero length gives +0, not the input's -0"},
        {cuvect2(dnan, 0), 0, 0, "NaN length"},
        {cuvect2(1e-200, 1e-200), 0, 0, "the squares underflow to a zero length"},
        {cuvect2(1e200, 1e200), 0, 0, "an infinite length divides to zero"},
    };
    for (const Case& c : normalized)
        EXPECT_TRUE(vector_is(zv::cuvect2_normalize(c.a), c.x, c.y)) << c.what;

    struct ProjCase {
        cuvect2 a, b;
        double x, y;
        const char* what;
    };
    // The direction b is normalized first and then scaled by its dot product with a. For a = (3,
    // 1), b = (-2, 0) the unit vector is (-1, 0) and the dot product -3, giving (3, -0). With no
    // usable direction the result must be +0 even for an infinite or NaN a, where multiplying by a
    // zero unit vector would yield NaN.
    const ProjCase projected[] = {
        {cuvect2(1, 2), cuvect2(0, 3), 0, 2, "onto the y axis"},
        {cuvect2(3, 1), cuvect2(-2, 0), 3, -0.0, "u * dot: (-1, 0) * -3"},
        {cuvect2(1, 2), cuvect2(0, 0), 0, 0, "onto the zero vector"},
        {cuvect2(1, 2), cuvect2(dnan, 1), 0, 0, "onto a NaN direction"},
        {cuvect2(dinf, 1), cuvect2(0, 0), 0, 0, "an infinite a does not make 0 * inf"},
        {cuvect2(dnan, dnan), cuvect2(0, 0), 0, 0, "a NaN a does not leak through"},
    };
    for (const ProjCase& c : projected)
        EXPECT_TRUE(vector_is(zv::cuvect2_proj(c.a, c.b), c.x, c.y)) << c.what;
}

TEST(Cuvect2Arithmetic, NewValuesAndNegativeZero) {
    cuvect2 a(5, -1), b(2, 0.5);
    EXPECT_TRUE(vector_is(a + b, 7, -0.5));
    EXPECT_TRUE(vector_is(a - b, 3, -1.5)) << "receiver minus argument";
    EXPECT_TRUE(vector_is(a * 2, 10, -2));
    EXPECT_TRUE(vector_is(a / 3, 5.0 / 3, -1.0 / 3));
    // 5 * (1.0 / 3) rounds twice and ends up different from 5.0 / 3, so replacing the division by
    // a multiplication with the reciprocal would fail here.
    EXPECT_FALSE(same_bits((a / 3).x, 5 * (1.0 / 3))) << "a division, not the reciprocal";
    EXPECT_TRUE(vector_is(a, 5, -1)) << "operands unchanged";
    // Negation must flip the sign bit; computing 0 - x would give +0 for a zero component.
    EXPECT_TRUE(vector_is(-cuvect2(), -0.0, -0.0));
    EXPECT_TRUE(vector_is(-a, -5, 1));
    // The divisor is not tested, so 1 / 0 follows IEEE arithmetic to +inf.
    EXPECT_TRUE(vector_is(cuvect2(1, 1) / 0, dinf, dinf));
}

TEST(Cumat2, ElementWiseOperations) {
    cumat2 a = rows(1, 2, 3, 4), b = rows(0.5, -1, 8, 2);
    // Expected lists are in storage order: a is 1, 3, 2, 4 and b is 0.5, 8, -1, 2, so the sum is
    // 1.5, 11, 1, 6.
    EXPECT_TRUE(storage_is(a + b, {1.5, 11, 1, 6}));
    EXPECT_TRUE(storage_is(a - b, {0.5, -5, 3, 2})) << "receiver minus argument";
    EXPECT_TRUE(storage_is(a * -2, {-2, -6, -4, -8}));
    EXPECT_TRUE(storage_is(rows(5, 1, 0, -5) / 3, {5.0 / 3, 0, 1.0 / 3, -5.0 / 3}));
    EXPECT_TRUE(storage_is(a.transpose(), {1, 2, 3, 4}));
    EXPECT_TRUE(storage_is(-a, {-1, -3, -2, -4}));
    EXPECT_TRUE(storage_is(-cumat2(), {-0.0, -0.0, -0.0, -0.0}));
    EXPECT_TRUE(storage_is(a, {1, 3, 2, 4})) << "operands unchanged";
}

TEST(Cumat2, ProductsAreColumnVectorProducts) {
    cumat2 a = rows(1, 2, 3, 4), b = rows(5, 6, 7, 8);
    // Row times column: 1 * 5 + 2 * 6 = 17 and 3 * 5 + 4 * 6 = 39. The transposed reading would
    // give 23 and 34.
    EXPECT_TRUE(vector_is(a * cuvect2(5, 6), 17, 39));
    // The product has rows (19, 22) and (43, 50), listed here by columns.
    EXPECT_TRUE(storage_is(a * b, {19, 43, 22, 50}));
    EXPECT_TRUE(storage_is(b * a, {23, 31, 34, 46})) << "no commutation";
    EXPECT_TRUE(storage_is(a, {1, 3, 2, 4}));
}

// Every sum of products and the determinant start from +0, so terms that are all -0 give +0;
// the single-precision family starts from the first product and keeps -0.
TEST(Cumat2, SumsStartFromPositiveZero) {
    // -1 * 0 is -0, and +0 + -0 is +0. A sum that began with its first product would add -0 to -0
    // and stay -0, which the bitwise comparison rejects.
    cumat2 neg = rows(-1, -1, -1, -1);
    EXPECT_TRUE(vector_is(neg * cuvect2(0, 0), 0, 0));
    EXPECT_TRUE(storage_is(neg * cumat2(), {0, 0, 0, 0}));
    EXPECT_TRUE(same_bits(rows(-1, 0, 0, 0).det(), 0.0)) << "(0 + -0) - 0";
}

TEST(Cumat2, DeterminantAndInverse) {
    struct Case {
        // The elements are given in row order while inv is in storage order, so the two middle
        // numbers swap places between the lists.
        double m00, m01, m10, m11, det;
        double inv[4]; // storage order
        const char* what;
    };
    // 1 + 1 / big is the next double above 1, which makes the determinant 2^-52. That is tiny but
    // not zero, so the inverse must still divide: (1 + 2^-52) / 2^-52 = 2^52 + 1.
    const double big = 4503599627370496.0; // 2^52
    const Case cases[] = {
        {1, 2, 3, 4, -2, {-2, 1.5, 1, -0.5}, "the documented matrix"},
        {2, 0, 0, 4, 8, {0.5, -0.0, -0.0, 0.25}, "off-diagonal zeros negate to -0"},
        {1, 2, 2, 4, 0, {dinf, dinf, dinf, dinf}, "singular: all +inf"},
        {-1, 0, 0, 0, 0, {dinf, dinf, dinf, dinf}, "singular with a -0 product"},
        {0, 0, 0, 0, 0, {dinf, dinf, dinf, dinf}, "zero matrix"},
        {1, 1, 1, 1 + 1 / big, 1 / big, {big + 1, -big, -big, big}, "no tolerance"},
        {dnan, 0, 0, 1, dnan, {dnan, dnan, dnan, dnan}, "a NaN determinant is not 0"},
        {dinf, 0, 0, 1, dinf, {0, -0.0, -0.0, dnan}, "an infinite determinant divides"},
    };
    for (const Case& c : cases) {
        cumat2 m = rows(c.m00, c.m01, c.m10, c.m11);
        EXPECT_TRUE(same_value(m.det(), c.det)) << c.what << ": det " << m.det();
        EXPECT_TRUE(storage_is(m.inverse(), c.inv)) << c.what;
        // inverse() returns a new matrix; the expected list swaps m01 and m10 because it is in
        // storage order.
        EXPECT_TRUE(storage_is(m, {c.m00, c.m10, c.m01, c.m11})) << c.what << ": unchanged";
    }
}

TEST(Mat2Arrays, CopyTransposeInverse) {
    double a[4] = {1, 2, 3, 4}, d[4] = {9, 9, 9, 9};
    // The destination comes first, as in memcpy.
    zv::mat2_copy(d, a);
    EXPECT_TRUE(array_is(d, {1, 2, 3, 4}));
    // Works in place, exchanging positions 1 and 2, and so means the same in either reading of the
    // array.
    zv::mat2_transpose(a);
    EXPECT_TRUE(array_is(a, {1, 3, 2, 4}));

    // Increasing order fixes what overlapping arrays get.
    double run[5] = {1, 2, 3, 4, 5};
    // The source lies one ahead of the destination, so each element is read before it is
    // overwritten and the values shift down.
    zv::mat2_copy(run, run + 1);
    EXPECT_TRUE(array_is(run, {2, 3, 4, 5}));
    double smear[5] = {1, 2, 3, 4, 5};
    // Here each write lands on the next element to be read, so the leading 1 spreads through all
    // four. A copy that loaded everything first would give 1, 2, 3, 4.
    zv::mat2_copy(smear + 1, smear);
    EXPECT_TRUE(array_is(smear + 1, {1, 1, 1, 1}));

    struct Case {
        double m[4], inv[4];
        const char* what;
    };
    // Unlike cumat2::inverse there is no zero test. For {1, 2, 2, 4} D is 4 - 4 = +0 and the signs
    // of the numerators survive: 4 / 0 = inf, -2 / 0 = -inf. For {-1, 0, 0, 0} D is -0, so the
    // zero numerators give NaN and -1 / -0 gives +inf.
    const Case cases[] = {
        {{1, 3, 2, 4}, {-2, 1.5, 1, -0.5}, "either reading"},
        {{1, 2, 2, 4}, {dinf, -dinf, -dinf, dinf}, "D = +0: no test, plain division"},
        {{-1, 0, 0, 0}, {dnan, dnan, dnan, dinf}, "D = -0 - 0 = -0 (no start from +0)"},
        {{0, 0, 0, 0}, {dnan, dnan, dnan, dnan}, "0 / 0"},
        {{4, 0, 0, 2}, {0.25, -0.0, -0.0, 0.5}, "exact sign changes"},
    };
    for (const Case& c : cases) {
        // mat2_inverse overwrites its argument, so each case works on a copy of the const table
        // entry.
        double m[4] = {c.m[0], c.m[1], c.m[2], c.m[3]};
        zv::mat2_inverse(m);
        EXPECT_TRUE(array_is(m, c.inv)) << c.what;
    }
}

TEST(Mat2Arrays, MultReadsRowByRow) {
    double a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {};
    zv::mat2_mult(a, b, c);
    EXPECT_TRUE(array_is(c, {19, 22, 43, 50})) << "a * b with rows (a0, a1), (a2, a3)";
    // In the cumat2 order the same arrays hold the transposes, and the result is b * a.
    cumat2 ca, cb;
    // Filling by position turns the rows of a and b into columns, so ca and cb are the transposes.
    // Then cb * ca is the transpose of a * b, whose column-major storage equals c position by
    // position.
    for (int k = 0; k < 4; ++k) {
        ca[k] = a[k];
        cb[k] = b[k];
    }
    EXPECT_TRUE(array_is(c, {(cb * ca)[0], (cb * ca)[1], (cb * ca)[2], (cb * ca)[3]}));

    EXPECT_TRUE(vector_is(zv::mat2_mult(a, cuvect2(5, 6)), 17, 39));
    EXPECT_TRUE(vector_is(ca.transpose() * cuvect2(5, 6), 17, 39)) << "m^T v in the cumat2 order";

    double x[4] = {1, 2, 3, 4};
    // All results must be computed before the first write to c. If c[0] = 19 were stored early,
    // the next element would become 19 * 6 + 2 * 8 = 130 instead of 22.
    zv::mat2_mult(x, b, x);
    EXPECT_TRUE(array_is(x, {19, 22, 43, 50})) << "c is a";
    double y[4] = {5, 6, 7, 8};
    zv::mat2_mult(a, y, y);
    EXPECT_TRUE(array_is(y, {19, 22, 43, 50})) << "c is b";
    double s[4] = {1, 2, 3, 4};
    zv::mat2_mult(s, s, s);
    EXPECT_TRUE(array_is(s, {7, 10, 15, 22})) << "all three the same array";
}

TEST(Mat2Arrays, MultWithANullPointerDoesNothing) {
    double a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    // Distinct non-zero values reveal any write to c, including one that merely clears it.
    double c[4] = {-1, -2, -3, -4};
    zv::mat2_mult(nullptr, b, c);
    zv::mat2_mult(a, nullptr, c);
    zv::mat2_mult(a, b, nullptr);
    zv::mat2_mult(nullptr, nullptr, nullptr);
    EXPECT_TRUE(array_is(c, {-1, -2, -3, -4}));
    EXPECT_TRUE(array_is(a, {1, 2, 3, 4}));
    EXPECT_TRUE(array_is(b, {5, 6, 7, 8}));
}

// One array, two readings: as cumat2 storage it turns vectors counter-clockwise, under
// mat2_mult clockwise.
TEST(Mat2Arrays, RotationConventions) {
    double r[4];
    zv::mat2_rot_from_angle(0, r);
    EXPECT_TRUE(array_is(r, {1, 0, -0.0, 1})) << "-sin 0 is -0";

    // The set covers both signs, a quarter turn and an angle beyond a full turn.
    const double angles[] = {0.3, -1.2, 2.5, zv::pi / 2, 10};
    for (double t : angles) {
        zv::mat2_rot_from_angle(t, r);
        const double c = std::cos(t), s = std::sin(t);
        EXPECT_TRUE(array_is(r, {c, s, -s, c})) << t;
        cumat2 m;
        for (int k = 0; k < 4; ++k)
            m[k] = r[k];
        // Exact comparison works because multiplying by 1 is exact and the other product is a
        // zero, which leaves a non-zero c or s unchanged.
        EXPECT_TRUE(vector_is(m * cuvect2(1, 0), c, s)) << "counter-clockwise, " << t;
        EXPECT_TRUE(vector_is(m * cuvect2(0, 1), -s, c)) << "counter-clockwise, " << t;
        EXPECT_TRUE(vector_is(zv::mat2_mult(r, cuvect2(1, 0)), c, -s)) << "clockwise, " << t;
        EXPECT_TRUE(vector_is(zv::mat2_mult(r, cuvect2(0, 1)), s, c)) << "clockwise, " << t;
    }
    zv::mat2_rot_from_angle(zv::pi / 2, r);
    const cuvect2 turned = zv::mat2_mult(r, cuvect2(1, 0));
    // The cosine of the double nearest to pi / 2 is a tiny non-zero number, so x gets a tolerance;
    // the sine rounds to 1, so y is checked exactly.
    EXPECT_NEAR(turned.x, 0, 1e-15);
    EXPECT_EQ(turned.y, -1) << "a quarter turn clockwise takes +x to -y";
}

TEST(Cumat2Debug, OutOfRangeIndicesAreAsserted) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    // The threadsafe style runs each death test in a freshly started copy of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cumat2 m;
    EXPECT_DEATH(m[4] = 1, "");
    EXPECT_DEATH(m[-1] = 1, "");
    // (2, 0) would combine to 2 + 2 * 0 = 2, a valid storage position, so this passes only if the
    // row index is checked by itself.
    EXPECT_DEATH(m(2, 0) = 1, "");
    EXPECT_DEATH(m.at(0, -1) = 1, "");
#endif
}

// Passes if the call returns; no result is examined.
TEST(Cumat2Self, TestRoutineIsCallable) { zv::test_cuvect2_1(); }

} // namespace
