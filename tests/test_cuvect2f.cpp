// Single-precision 2-vectors and 2x2 matrices: constructors in row and storage order, accessors
// that fall back to M(0,0) index by index, compound assignments (aliased operands included),
// divisions that are not reciprocals, products that keep -0, the inverse, both negations, and
// the rotation factory against the bare arrays.
#include "zuvovev/cuvect2f.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace zv = zuvovev;
using zv::cumat2f;
using zv::cuvect2f;

namespace {

// As an expected value this stands for any NaN, except where same_bits is used directly.
const float fqnan = std::numeric_limits<float>::quiet_NaN();
const float finfty = std::numeric_limits<float>::infinity();

// Bytes are compared because == cannot tell 0.0f from -0.0f, and the two matrix families differ in
// exactly that for sums of products.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Bit for bit, except that any NaN matches any NaN.
bool same_value(float a, float b) { return same_bits(a, b) || (std::isnan(a) && std::isnan(b)); }

::testing::AssertionResult array_is(const float* a, const float (&want)[4]) {
    // Reads four elements from a and reports the first one that differs.
    for (int k = 0; k < 4; ++k)
        if (!same_value(a[k], want[k]))
            return ::testing::AssertionFailure()
                   << "position " << k << " is " << a[k] << ", expected " << want[k];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult storage_is(const cumat2f& m, const float (&want)[4]) {
    // Goes through data() rather than the index operators, so the fallback for bad indices plays
    // no part in the comparison.
    return array_is(m.data(), want);
}

::testing::AssertionResult vector_is(const cuvect2f& v, float x, float y) {
    if (same_value(v.x, x) && same_value(v.y, y)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << v.x << ", " << v.y << "), expected (" << x << ", " << y << ")";
}

// The documented interface: operands by reference to const, compound assignments returning the
// receiver, negation of a vector by value.
static_assert(std::is_same<decltype(std::declval<cuvect2f&>() += std::declval<const cuvect2f&>()),
                           cuvect2f&>::value,
              "compound assignments return the receiver");
// This compiles only if overload resolution finds a single best negation for a const matrix;
// making the by_value form visible to ordinary lookup could break it.
static_assert(std::is_same<decltype(-std::declval<const cumat2f&>()), cumat2f>::value,
              "-m is unambiguous");
// Taking the address fixes the exact signature: passing by value, or adding a second overload of
// the name, would stop this from compiling.
static_assert(
    std::is_same<decltype(&zv::cuvect2f_dot), float (*)(const cuvect2f&, const cuvect2f&)>::value,
    "free vector functions take references to const");

TEST(Cumat2fLayout, ConstructorsAndStorageOrder) {
    // The four scalars are rows (1, 2) and (3, 4), so the 2 belongs to M(0,1) at position 2 and
    // the 3 to M(1,0) at position 1.
    const cumat2f m(1, 2, 3, 4);
    EXPECT_TRUE(storage_is(m, {1, 3, 2, 4})) << "row order in, column-major storage";
    EXPECT_EQ(m(0, 1), 2);
    EXPECT_EQ(m(1, 0), 3);
    EXPECT_EQ(m[1], 3);
    EXPECT_EQ(m[2], 2);
    EXPECT_EQ(m.data()[1], 3);
    float raw[4];
    std::memcpy(raw, &m, sizeof m);
    EXPECT_TRUE(array_is(raw, {1, 3, 2, 4})) << "data() is the object's own bytes";

    const float p[4] = {1, 2, 3, 4};
    // The same four numbers given as an array fill positions 0 to 3 directly. That makes q the
    // transpose of m: q(0, 1) is 3 where m(0, 1) is 2.
    const cumat2f q(p);
    EXPECT_TRUE(storage_is(q, {1, 2, 3, 4})) << "an array is read in storage order";
    EXPECT_EQ(q[1], 2);
    EXPECT_EQ(q(0, 1), 3);
    EXPECT_TRUE(storage_is(cumat2f(), {0, 0, 0, 0}));

    // Two adjacent vectors must occupy exactly four floats, which is also all that raw can hold.
    const cuvect2f vs[2] = {cuvect2f(1, 2), cuvect2f(3, 4)};
    std::memcpy(raw, vs, sizeof vs);
    EXPECT_TRUE(array_is(raw, {1, 2, 3, 4}));
}

TEST(Cumat2fAccess, InRangeIndicesAddressTheirElement) {
    cumat2f m(1, 2, 3, 4);
    const cumat2f& cm = m;
    for (int k = 0; k < 4; ++k) {
        // Comparing addresses shows that both overloads return references into the object's
        // storage and not copies.
        EXPECT_EQ(&m[k], m.data() + k);
        EXPECT_EQ(&cm[k], cm.data() + k);
    }
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            // i + 2 * j is the column-major position, so (1, 0) is at 1 and (0, 1) at 2; at() has
            // to agree with the call operator in const and non-const form.
            EXPECT_EQ(&m(i, j), m.data() + i + 2 * j) << i << ", " << j;
            EXPECT_EQ(&m.at(i, j), m.data() + i + 2 * j) << i << ", " << j;
            EXPECT_EQ(&cm(i, j), cm.data() + i + 2 * j) << i << ", " << j;
            EXPECT_EQ(&cm.at(i, j), cm.data() + i + 2 * j) << i << ", " << j;
        }
}

// Each index is tested by itself: (2, 0) is M(0,0), not position 2.
TEST(Cumat2fAccess, OutOfRangeIndicesFallBackToPositionZero) {
    cumat2f m(1, 2, 3, 4);
    const cumat2f& cm = m;
    // 4 and -1 are the nearest misses on each side of the valid range 0 to 3; the int limits catch
    // index arithmetic that might wrap.
    const int positions[] = {4, -1, 5, INT_MIN, INT_MAX};
    for (int k : positions) {
        EXPECT_EQ(&m[k], m.data()) << k;
        EXPECT_EQ(&cm[k], cm.data()) << k;
    }
    // Some pairs would combine to a valid position: (2, 0) gives 2 and (-1, 1) gives -1 + 2 = 1.
    // Checking only the combined value would let these through to the wrong element.
    const int pairs[][2] = {{2, 0}, {0, -1}, {-1, 0},      {0, 2},       {-1, 1},
                            {5, 5}, {1, -2}, {INT_MIN, 0}, {1, INT_MAX}, {INT_MAX, INT_MAX}};
    for (const auto& ij : pairs) {
        EXPECT_EQ(&m(ij[0], ij[1]), m.data()) << ij[0] << ", " << ij[1];
        EXPECT_EQ(&m.at(ij[0], ij[1]), m.data()) << ij[0] << ", " << ij[1];
        EXPECT_EQ(&cm(ij[0], ij[1]), cm.data()) << ij[0] << ", " << ij[1];
        EXPECT_EQ(&cm.at(ij[0], ij[1]), cm.data()) << ij[0] << ", " << ij[1];
    }
    // The fallback applies to writes too: the 10 replaces M(0,0) and the other three elements stay
    // as they were.
    m.at(5, 5) = 10;
    EXPECT_TRUE(storage_is(m, {10, 3, 2, 4}));
}

TEST(Cuvect2fIndex, OneIsYEverythingElseIsX) {
    const int indices[] = {0, 1, 2, -1, INT_MIN, INT_MAX};
    for (int i : indices) {
        cuvect2f v(3, 4);
        const cuvect2f cv(3, 4);
        // The address shows which member was chosen, and that the const overload does not return a
        // copy.
        EXPECT_EQ(&cv[i], i == 1 ? &cv.y : &cv.x) << i;
        v[i] = 9;
        EXPECT_TRUE(i == 1 ? vector_is(v, 3, 9) : vector_is(v, 9, 4)) << i;
    }
}

TEST(Cuvect2fFunctions, DocumentedValues) {
    EXPECT_EQ(zv::cuvect2f_dot(cuvect2f(1, 2), cuvect2f(3, 4)), 11);
    EXPECT_EQ(zv::cuvect2f_cross(cuvect2f(1, 0), cuvect2f(0, 1)), 1);
    EXPECT_EQ(zv::cuvect2f_cross(cuvect2f(0, 1), cuvect2f(1, 0)), -1);
    EXPECT_EQ(zv::cuvect2f_norm(cuvect2f(3, 4)), 5);
    EXPECT_EQ(zv::cuvect2f_norm(cuvect2f(1, 1)), std::sqrt(2.0f)) << "the float root";
    // 2e19 squared is 4e38, above the largest float of about 3.4e38, although the length itself
    // would fit.
    EXPECT_EQ(zv::cuvect2f_norm(cuvect2f(2e19f, 0)), finfty) << "the square overflows float";

    struct Case {
        cuvect2f a;
        float x, y;
        const char* what;
    };
    // Zero and NaN lengths give (+0, +0) instead of a division result. 1e-30 squared is 1e-60,
    // below the smallest positive float, so that non-zero vector also counts as having zero
    // length.
    const Case normalized[] = {
        {cuvect2f(3, 4), 0.6f, 0.8f, "two divisions by the length"},
        {cuvect2f(0, 0), 0, 0, "zero length"},
        {cuvect2f(-0.0f, -0.0f), 0, 0, "zero length gives +0"},
        {cuvect2f(fqnan, 1), 0, 0, "NaN length"},
        {cuvect2f(1e-30f, 0), 0, 0, "the square underflows"},
    };
    for (const Case& c : normalized)
        EXPECT_TRUE(vector_is(zv::cuvect2f_normalize(c.a), c.x, c.y)) << c.what;

    EXPECT_TRUE(vector_is(zv::cuvect2f_proj(cuvect2f(1, 2), cuvect2f(0, 3)), 0, 2));
    EXPECT_TRUE(vector_is(zv::cuvect2f_proj(cuvect2f(1, 2), cuvect2f(0, 0)), 0, 0));
    // The unit direction of a zero b is zero, and multiplying it by an infinite dot product would
    // give NaN; the result has to be +0 instead.
    EXPECT_TRUE(vector_is(zv::cuvect2f_proj(cuvect2f(finfty, 1), cuvect2f(0, 0)), 0, 0))
        << "no 0 * inf";
}

// 5 / 3 in float is 1.6666666269302368; 5 times the float 1/3 is 1.6666667461395264.
TEST(Cuvect2fArithmetic, DivisionsAreNotReciprocals) {
    // Float results are widened to double before comparison, which is exact, so these literals
    // tell two neighbouring floats apart.
    const double quotient = 1.6666666269302368, by_reciprocal = 1.6666667461395264;
    cuvect2f v(5, -5);
    EXPECT_EQ(static_cast<double>((v / 3).x), quotient);
    EXPECT_EQ(static_cast<double>((v / 3).y), -quotient);
    v /= 3;
    EXPECT_EQ(static_cast<double>(v.x), quotient);
    EXPECT_NE(static_cast<double>(v.x), by_reciprocal);

    cumat2f m(5, 1, -5, 0);
    // Both the operator that returns a new matrix and the compound form must divide each element,
    // so q is taken before m is changed and both go through the same checks.
    const cumat2f q = m / 3;
    m /= 3;
    const cumat2f* results[] = {&q, &m};
    for (const cumat2f* r : results) {
        EXPECT_EQ(static_cast<double>((*r)(0, 0)), quotient);
        EXPECT_EQ(static_cast<double>((*r)(1, 0)), -quotient);
        EXPECT_EQ((*r)(0, 1), 1.0f / 3);
        // 0 / 3 is +0; the bitwise check would notice a changed sign.
        EXPECT_TRUE(same_bits((*r)(1, 1), 0.0f));
    }
}

TEST(Cuvect2fArithmetic, OperatorsAndCompoundAssignments) {
    cuvect2f a(5, -1);
    const cuvect2f b(2, 0.5f);
    EXPECT_TRUE(vector_is(a + b, 7, -0.5f));
    EXPECT_TRUE(vector_is(a - b, 3, -1.5f)) << "receiver minus argument";
    EXPECT_TRUE(vector_is(a * 2, 10, -2));
    EXPECT_TRUE(vector_is(a, 5, -1)) << "operands unchanged";
    EXPECT_TRUE(vector_is(-cuvect2f(), -0.0f, -0.0f));

    cuvect2f t(1, 2);
    // Comparing addresses confirms that the operator returns the receiver itself, so chained
    // assignments act on t. The steps that follow build on each other: (3, 2.5), (2, 1.5), (4, 3),
    // (1, 0.75).
    EXPECT_EQ(&(t += b), &t);
    EXPECT_TRUE(vector_is(t, 3, 2.5f));
    EXPECT_EQ(&(t -= cuvect2f(1, 1)), &t);
    EXPECT_TRUE(vector_is(t, 2, 1.5f));
    EXPECT_EQ(&(t *= 2), &t);
    EXPECT_TRUE(vector_is(t, 4, 3));
    EXPECT_EQ(&(t /= 4), &t);
    EXPECT_TRUE(vector_is(t, 1, 0.75f));
    // The argument is the receiver here, and each component must still be exactly doubled.
    t += t;
    EXPECT_TRUE(vector_is(t, 2, 1.5f));
}

// A scalar taken by reference may be an element of the receiver; it is read before any
// element changes.
TEST(Cuvect2fArithmetic, AliasedScalarIsReadOnce) {
    cuvect2f v(4, 2);
    // If the divisor were read again after x had become 1, y would be 2 / 1 = 2 instead of 2 / 4 =
    // 0.5.
    v /= v.x;
    EXPECT_TRUE(vector_is(v, 1, 0.5f));
    cuvect2f w(3, 2);
    // Rereading the factor after x had become 9 would give y = 18 instead of 6.
    w *= w.x;
    EXPECT_TRUE(vector_is(w, 9, 6));

    cumat2f m(2, 4, 6, 8);
    // Position 0 is the revealing choice: it is the first element in storage, so dividing it in
    // place would turn the divisor into 1 for the others.
    m /= m[0];
    EXPECT_TRUE(storage_is(m, {1, 3, 2, 4}));
    cumat2f n(1, 2, 3, 4);
    // The factor is the 4 at position 3, giving 1, 3, 2, 4 times 4 in storage order.
    n *= n(1, 1);
    EXPECT_TRUE(storage_is(n, {4, 12, 8, 16}));
}

TEST(Cumat2f, ElementWiseAndCompoundAssignments) {
    cumat2f a(1, 2, 3, 4);
    const cumat2f b(0.5f, -1, 8, 2);
    EXPECT_TRUE(storage_is(a + b, {1.5f, 11, 1, 6}));
    EXPECT_TRUE(storage_is(a - b, {0.5f, -5, 3, 2}));
    EXPECT_TRUE(storage_is(a * -2, {-2, -6, -4, -8}));
    EXPECT_TRUE(storage_is(a.transpose(), {1, 2, 3, 4}));
    EXPECT_TRUE(storage_is(a, {1, 3, 2, 4})) << "operands unchanged";

    // e is a separate copy, and the values are chosen so that adding and subtracting b, then
    // multiplying and dividing by 3, are exact and return to the start.
    cumat2f e = a;
    EXPECT_EQ(&(e += b), &e);
    EXPECT_TRUE(storage_is(e, {1.5f, 11, 1, 6}));
    EXPECT_EQ(&(e -= b), &e);
    EXPECT_TRUE(storage_is(e, {1, 3, 2, 4}));
    EXPECT_EQ(&(e *= 3), &e);
    EXPECT_TRUE(storage_is(e, {3, 9, 6, 12}));
    EXPECT_EQ(&(e /= 3), &e);
    EXPECT_TRUE(storage_is(e, {1, 3, 2, 4}));
    // x - x is +0 for finite x, so self-subtraction must leave four positive zeros.
    e -= e;
    EXPECT_TRUE(storage_is(e, {0, 0, 0, 0}));
}

TEST(Cumat2f, ProductsAndRightMultiplication) {
    cumat2f a(1, 2, 3, 4);
    const cumat2f b(5, 6, 7, 8);
    EXPECT_TRUE(vector_is(a * cuvect2f(5, 6), 17, 39));
    EXPECT_TRUE(storage_is(a * b, {19, 43, 22, 50}));

    cumat2f r = a;
    // Matrix multiplication does not commute, so the side matters: a * b is stored as 19, 43, 22,
    // 50, while multiplying on the left would give the 23, 31, 34, 46 expected for s below.
    EXPECT_EQ(&(r *= b), &r);
    EXPECT_TRUE(storage_is(r, {19, 43, 22, 50})) << "receiver * B, on the right";
    cumat2f s = b;
    s *= a;
    EXPECT_TRUE(storage_is(s, {23, 31, 34, 46}));
    cumat2f sq = a;
    // Both operands are the receiver. Storing the new M(0,0) = 7 too early would make M(1,0) equal
    // 3 * 7 + 4 * 3 = 33 instead of 3 * 1 + 4 * 3 = 15.
    sq *= sq;
    EXPECT_TRUE(storage_is(sq, {7, 15, 10, 22})) << "m *= m squares from the old values";
}

// Sums of products start from their first product here, so two -0 products stay -0; the
// determinant alone starts from +0.
TEST(Cumat2f, SignedZerosOfProducts) {
    cumat2f neg(-1, -1, -1, -1);
    // -1 * 0 is -0 and -0 + -0 stays -0. Starting the sum from +0 would turn the result into +0
    // and fail, as would sharing the double-precision summation.
    EXPECT_TRUE(vector_is(neg * cuvect2f(0, 0), -0.0f, -0.0f));
    EXPECT_TRUE(storage_is(neg * cumat2f(), {-0.0f, -0.0f, -0.0f, -0.0f}));
    // Beginning with +0 absorbs the -0 product; without that start, -0 - 0 would be -0.
    EXPECT_TRUE(same_bits(cumat2f(-1, 0, 0, 0).det(), 0.0f)) << "(0 + -0) - 0";
}

TEST(Cumat2f, DeterminantAndInverse) {
    struct Case {
        float m00, m01, m10, m11, det;
        // Only this list is in storage order; the elements above are in row order, as the
        // constructor takes them.
        float inv[4]; // storage order
        const char* what;
    };
    // In the no-tolerance case 1 + 2^-23 is the next float above 1, so the determinant is 2^-23
    // and (1 + 2^-23) / 2^-23 = 2^23 + 1, still exact in float. Only a determinant equal to zero
    // gives the all +inf answer; a NaN one goes through the division.
    const Case cases[] = {
        {1, 2, 3, 4, -2, {-2, 1.5f, 1, -0.5f}, "the documented matrix"},
        {2, 0, 0, 4, 8, {0.5f, -0.0f, -0.0f, 0.25f}, "exact sign changes"},
        {1, 2, 2, 4, 0, {finfty, finfty, finfty, finfty}, "singular: all +inf"},
        {-1, 0, 0, 0, 0, {finfty, finfty, finfty, finfty}, "singular with a -0 product"},
        {1,
         1,
         1,
         1 + 0x1p-23f,
         0x1p-23f,
         {0x1p23f + 1, -0x1p23f, -0x1p23f, 0x1p23f},
         "no tolerance"},
        {fqnan, 0, 0, 1, fqnan, {fqnan, fqnan, fqnan, fqnan}, "a NaN determinant is not 0"},
    };
    for (const Case& c : cases) {
        cumat2f m(c.m00, c.m01, c.m10, c.m11);
        EXPECT_TRUE(same_value(m.det(), c.det)) << c.what << ": det " << m.det();
        EXPECT_TRUE(storage_is(m.inverse(), c.inv)) << c.what;
        // inverse() leaves its receiver alone; m10 comes before m01 because the list is in storage
        // order.
        EXPECT_TRUE(storage_is(m, {c.m00, c.m10, c.m01, c.m11})) << c.what << ": unchanged";
    }
}

// -m finds the by-reference form; the by-value form is reached by name and agrees.
TEST(Cumat2f, BothNegationsAgree) {
    // The elements cover both zeros, NaN and both infinities, where a negation done by subtraction
    // from zero could differ from a sign change.
    const cumat2f cases[] = {cumat2f(), cumat2f(1, -2, fqnan, -0.0f),
                             cumat2f(finfty, 3, -finfty, 0.25f)};
    for (const cumat2f& c : cases) {
        const cumat2f by_ref = -c;
        // The by-value overload has to be called by its qualified name, since the minus sign in
        // the line above selects the other one.
        const cumat2f by_value = zv::by_value::operator-(c);
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(same_value(by_ref[k], -c[k])) << k;
            // Stricter than the check before it: the two forms must agree in every bit, even in
            // the sign and payload of a NaN.
            EXPECT_TRUE(same_bits(by_ref[k], by_value[k])) << k;
        }
    }
    EXPECT_TRUE(storage_is(-cumat2f(), {-0.0f, -0.0f, -0.0f, -0.0f}));
}

// The factory and the bare array hold the same four values; the matrix turns vectors
// counter-clockwise, mat2f_mult over the same values clockwise.
TEST(Cumat2fRotation, FactoryAgainstBareArray) {
    float r[4];
    // sin 0 is +0, so position 2, which holds -sin, must come out as -0.
    zv::mat2f_rot_from_angle(0, r);
    EXPECT_TRUE(array_is(r, {1, 0, -0.0f, 1}));
    EXPECT_TRUE(storage_is(zv::cumat2f_rot_from_angle(0), {1, 0, -0.0f, 1}));

    // Both signs, a quarter turn and more than a full turn are covered.
    const float angles[] = {0.3f, -1.2f, 2.5f, zv::pif / 2, 10};
    for (float t : angles) {
        const float c = std::cos(t), s = std::sin(t);
        cumat2f m = zv::cumat2f_rot_from_angle(t);
        // Storage c, s, -s, c read by columns is the matrix with rows (c, -s) and (s, c), the
        // counter-clockwise rotation.
        EXPECT_TRUE(storage_is(m, {c, s, -s, c})) << t;
        EXPECT_EQ(m(1, 0), s) << "M10 is sin t";
        EXPECT_TRUE(vector_is(m * cuvect2f(1, 0), c, s)) << "counter-clockwise, " << t;
        EXPECT_TRUE(vector_is(m * cuvect2f(0, 1), -s, c)) << "counter-clockwise, " << t;
        zv::mat2f_rot_from_angle(t, r);
        EXPECT_TRUE(array_is(r, {c, s, -s, c})) << t;
        // Read by rows, the same array is (c, s), (-s, c), so the x axis goes to (c, -s), the
        // opposite turn.
        EXPECT_TRUE(vector_is(zv::mat2f_mult(r, cuvect2f(1, 0)), c, -s)) << "clockwise, " << t;
        EXPECT_TRUE(vector_is(zv::mat2f_mult(m.data(), cuvect2f(0, 1)), s, c))
            << "mat2f_mult(m.data(), v) is M^T v, " << t;
    }
}

TEST(Mat2fArrays, CopyAndInverse) {
    float a[4] = {1, 2, 3, 4}, d[4] = {9, 9, 9, 9};
    zv::mat2f_copy(d, a);
    EXPECT_TRUE(array_is(d, {1, 2, 3, 4}));
    float run[5] = {1, 2, 3, 4, 5};
    // The ranges overlap with the source one ahead, so copying from the lowest index up reads each
    // value before it is overwritten.
    zv::mat2f_copy(run, run + 1);
    EXPECT_TRUE(array_is(run, {2, 3, 4, 5})) << "increasing order";

    struct Case {
        float m[4], inv[4];
        const char* what;
    };
    // The bare-array inverse divides by D whatever its value. {1, 2, 2, 4} has D = +0 and yields
    // infinities with the signs of the numerators; {-1, 0, 0, 0} has D = -0, so 0 / -0 is NaN and
    // -1 / -0 is +inf.
    const Case cases[] = {
        {{1, 3, 2, 4}, {-2, 1.5f, 1, -0.5f}, "either reading"},
        {{1, 2, 2, 4}, {finfty, -finfty, -finfty, finfty}, "D = +0: no test"},
        {{-1, 0, 0, 0}, {fqnan, fqnan, fqnan, finfty}, "D = -0"},
        {{4, 0, 0, 2}, {0.25f, -0.0f, -0.0f, 0.5f}, "exact sign changes"},
    };
    for (const Case& c : cases) {
        // The inverse is written over the input, so the const table entry is copied first.
        float m[4] = {c.m[0], c.m[1], c.m[2], c.m[3]};
        zv::mat2f_inverse(m);
        EXPECT_TRUE(array_is(m, c.inv)) << c.what;
    }
}

TEST(Mat2fArrays, MultReadsRowByRowAndAllowsAliases) {
    float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {};
    zv::mat2f_mult(a, b, c);
    EXPECT_TRUE(array_is(c, {19, 22, 43, 50}));
    // The array constructor reads storage order, which makes both matrices transposes of the
    // row-by-row ones. Reversing the factors then gives the transpose of a * b, with the same four
    // stored values as c.
    EXPECT_TRUE(storage_is(cumat2f(b) * cumat2f(a), {19, 22, 43, 50})) << "b * a as cumat2f";
    EXPECT_TRUE(vector_is(zv::mat2f_mult(a, cuvect2f(5, 6)), 17, 39));

    float x[4] = {1, 2, 3, 4};
    // The output overlaps an input, so every element must be computed from the old values before
    // any is stored; otherwise 19 would replace x[0] and spoil the second element, 1 * 6 + 2 * 8 =
    // 22.
    zv::mat2f_mult(x, b, x);
    EXPECT_TRUE(array_is(x, {19, 22, 43, 50})) << "c is a";
    float y[4] = {5, 6, 7, 8};
    zv::mat2f_mult(a, y, y);
    EXPECT_TRUE(array_is(y, {19, 22, 43, 50})) << "c is b";

    // The non-zero marks show that a null operand leaves the output untouched rather than cleared;
    // with a null output, the call simply has to return.
    float keep[4] = {-1, -2, -3, -4};
    zv::mat2f_mult(nullptr, b, keep);
    zv::mat2f_mult(a, nullptr, keep);
    zv::mat2f_mult(a, b, nullptr);
    EXPECT_TRUE(array_is(keep, {-1, -2, -3, -4}));
}

// Succeeds if the routine returns, without inspecting anything it computes.
TEST(Cumat2fSelf, TestRoutineIsCallable) { zv::test_cuvect2f_1(); }

} // namespace
