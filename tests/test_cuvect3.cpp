// 3-D vectors and matrices, what both precisions share (typed over double and float): storage
// order and the row-order constructor, the fallbacks of out-of-range indices, compound
// assignments whose operand aliases the receiver, left-to-right sums, the Sarrus order of det,
// the +inf inverse of a zero determinant, the Hodge duals and the rotation's transposed sign
// convention. Then what only the double family has: lengths, sines and cosines in single
// precision, element-by-element division and the mat3f_* functions on bare arrays.
#include "zuvovev/cuvect3.hpp"
#include "zuvovev/cuvect3f.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "device/vect3_kernels.hpp"
#include "support/device_compare.hpp"
#include "support/device_test.hpp"

namespace zv = zuvovev;
using zuvovev_tests::vect3_family;

namespace {

template <typename S>
bool same_bits(S a, S b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Equal values, NaN matching NaN; with signed_zeros -0 matches only -0.
template <typename S>
bool same_value(S got, S want, bool signed_zeros) {
    if (std::isnan(got) && std::isnan(want)) return true;
    return signed_zeros ? same_bits(got, want) : got == want;
}

// The element type of a vector or matrix, so that braced expected values convert to it.
template <typename A>
using elem_t = std::decay_t<decltype(std::declval<const A&>()[0])>;

// Element by element, rows[3i + j] against M(i, j).
template <typename M>
::testing::AssertionResult matrix_is(const M& m, const elem_t<M> (&rows)[9],
                                     bool signed_zeros = false) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!same_value(m(i, j), rows[3 * i + j], signed_zeros))
                return ::testing::AssertionFailure() << "M(" << i << "," << j << ") is " << m(i, j)
                                                     << ", expected " << rows[3 * i + j];
    return ::testing::AssertionSuccess();
}

template <typename V>
::testing::AssertionResult vector_is(const V& v, elem_t<V> x, elem_t<V> y, elem_t<V> z,
                                     bool signed_zeros = false) {
    const elem_t<V> want[3] = {x, y, z};
    for (int q = 0; q < 3; ++q)
        if (!same_value(v[q], want[q], signed_zeros))
            return ::testing::AssertionFailure()
                   << "component " << q << " is " << v[q] << ", expected " << want[q];
    return ::testing::AssertionSuccess();
}

// v rounded to float and widened back. Out of line: in the rotation test below, GCC 12 at -O2
// (its SLP vectorizer) dropped the two round trips of the expected sine and cosine when written
// inline, comparing against unrounded values.
[[gnu::noinline]] double to_float(double v) { return static_cast<float>(v); }

template <typename S>
class Vect3 : public ::testing::Test {
  protected:
    using F = vect3_family<S>;
    using V = typename F::V;
    using M = typename F::M;
    static M one_to_nine() { return M(1, 2, 3, 4, 5, 6, 7, 8, 9); }
};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Vect3, Precisions);

TYPED_TEST(Vect3, RowOrderConstructorStoresColumnMajor) {
    using S = TypeParam;
    typename TestFixture::M m = TestFixture::one_to_nine();
    EXPECT_EQ(m(0, 1), 2);
    EXPECT_EQ(m(1, 0), 4);
    EXPECT_EQ(m[1], 4);
    EXPECT_EQ(m[3], 2);
    EXPECT_EQ(m.data()[2], 7);
    const S storage[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(m.data()[k], storage[k]) << "position " << k;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(&m(i, j), m.data() + i + 3 * j);
            EXPECT_EQ(&m.at(i, j), m.data() + i + 3 * j);
        }
    EXPECT_TRUE(vector_is(typename TestFixture::V(), S(0), S(0), S(0), true));
    const S zeros[9] = {};
    EXPECT_TRUE(matrix_is(typename TestFixture::M(), zeros, true));
    EXPECT_TRUE(matrix_is(TestFixture::F::zeros(), zeros, true));
    const S eye[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(matrix_is(TestFixture::F::eye(), eye, true));

    // An array of vectors is a packed run of components.
    typename TestFixture::V vs[2] = {{1, 2, 3}, {4, 5, 6}};
    const S* run = &vs[0].x;
    for (int q = 0; q < 6; ++q)
        EXPECT_EQ(run[q], q + 1);
}

TYPED_TEST(Vect3, OutOfRangeIndicesSelectXOrPositionZero) {
    typename TestFixture::M m = TestFixture::one_to_nine();
    const typename TestFixture::M& cm = m;
    const int pairs[][2] = {{3, 0}, {0, -1}, {-1, 0}, {0, 3}, {5, 5}, {INT_MIN, 1}, {1, INT_MAX}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]));
        EXPECT_EQ(&m(p[0], p[1]), m.data());
        EXPECT_EQ(&m.at(p[0], p[1]), m.data());
        EXPECT_EQ(&cm(p[0], p[1]), cm.data());
        EXPECT_EQ(&cm.at(p[0], p[1]), cm.data());
    }
    for (int k : {9, -1, 100, INT_MIN, INT_MAX}) {
        EXPECT_EQ(&m[k], m.data()) << k;
        EXPECT_EQ(&cm[k], cm.data()) << k;
    }
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(&cm[k], cm.data() + k);
    m.at(5, 5) = 10;
    EXPECT_EQ(m(0, 0), 10);
    EXPECT_EQ(m(1, 1), 5) << "nothing else changes";

    typename TestFixture::V v(1, 2, 3);
    const typename TestFixture::V& cv = v;
    EXPECT_EQ(&v[0], &v.x);
    EXPECT_EQ(&v[1], &v.y);
    EXPECT_EQ(&v[2], &v.z);
    for (int k : {3, -1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(&v[k], &v.x) << k;
        EXPECT_EQ(&cv[k], &v.x) << k;
    }
    v[3] = 7;
    EXPECT_TRUE(vector_is(v, TypeParam(7), TypeParam(2), TypeParam(3)));
}

TYPED_TEST(Vect3, ElementwiseOperatorsLeaveOperandsAndReturnTheReceiver) {
    using S = TypeParam;
    using V = typename TestFixture::V;
    using M = typename TestFixture::M;
    V a(1, -2, 4), b(0.5, 8, -3);
    EXPECT_TRUE(vector_is(a + b, S(1.5), S(6), S(1)));
    EXPECT_TRUE(vector_is(a - b, S(0.5), S(-10), S(7)));
    EXPECT_TRUE(vector_is(a * S(-2), S(-2), S(4), S(-8)));
    EXPECT_TRUE(vector_is(a / S(4), S(0.25), S(-0.5), S(1)));
    EXPECT_TRUE(vector_is(a, S(1), S(-2), S(4)));
    EXPECT_TRUE(vector_is(b, S(0.5), S(8), S(-3)));

    V c = a;
    EXPECT_EQ(&(c += b), &c);
    EXPECT_EQ(&(c -= b), &c);
    EXPECT_EQ(&(c *= S(2)), &c);
    EXPECT_EQ(&(c /= S(2)), &c);
    EXPECT_TRUE(vector_is(c, S(1), S(-2), S(4)));
    // Operands that are the receiver, or one of its components, count at their old values.
    c /= c.z;
    EXPECT_TRUE(vector_is(c, S(0.25), S(-0.5), S(1)));
    c *= c.y;
    EXPECT_TRUE(vector_is(c, S(-0.125), S(0.25), S(-0.5)));
    c += c;
    EXPECT_TRUE(vector_is(c, S(-0.25), S(0.5), S(-1)));

    M m = TestFixture::one_to_nine(), n(9, 8, 7, 6, 5, 4, 3, 2, 1);
    const S sum[9] = {10, 10, 10, 10, 10, 10, 10, 10, 10};
    const S diff[9] = {-8, -6, -4, -2, 0, 2, 4, 6, 8};
    const S twice[9] = {2, 4, 6, 8, 10, 12, 14, 16, 18};
    const S half[9] = {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5};
    const S orig[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_TRUE(matrix_is(m + n, sum));
    EXPECT_TRUE(matrix_is(m - n, diff));
    EXPECT_TRUE(matrix_is(m * S(2), twice));
    EXPECT_TRUE(matrix_is(m / S(2), half));
    EXPECT_TRUE(matrix_is(m, orig));
    M e = m;
    EXPECT_EQ(&(e += n), &e);
    EXPECT_TRUE(matrix_is(e, sum));
    EXPECT_EQ(&(e -= n), &e);
    EXPECT_EQ(&(e *= S(2)), &e);
    EXPECT_TRUE(matrix_is(e, twice));
    EXPECT_EQ(&(e /= S(4)), &e);
    EXPECT_TRUE(matrix_is(e, half));
    e *= e[1]; // M(1,0), 2: every element scaled by the old value
    EXPECT_TRUE(matrix_is(e, orig));
    e /= e[0];
    EXPECT_TRUE(matrix_is(e, orig));

    // Unary minus is an exact sign change: +0 becomes -0.
    M z = TestFixture::F::zeros();
    z(0, 1) = -3;
    const S negated[9] = {-0.0, 3, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0};
    EXPECT_TRUE(matrix_is(-z, negated, true));
}

TYPED_TEST(Vect3, ProductsAddLeftToRight) {
    using S = TypeParam;
    using V = typename TestFixture::V;
    using M = typename TestFixture::M;
    // 2^30 + 1 is lost in float and 2^60 + 1 in double: a left-to-right sum of (big, 1, -big)
    // is 0, where any other order would keep the 1.
    const S big = std::is_same<S, float>::value ? S(1 << 30) : S(1LL << 60);
    V a(big, 1, -big), ones(1, 1, 1);
    EXPECT_EQ(TestFixture::F::dot(a, ones), 0);
    M m(big, 1, -big, 0, 0, 0, 1, 2, 3);
    EXPECT_TRUE(vector_is(m * ones, S(0), S(0), S(6)));
    M b(1, 0, 0, 1, 0, 0, 1, 0, 0);
    const S prod[9] = {0, 0, 0, 0, 0, 0, 6, 0, 0};
    EXPECT_TRUE(matrix_is(m * b, prod));

    // The member sums start from their first product: all -0 products give -0.
    M neg(-1, -1, -1, -1, -1, -1, -1, -1, -1);
    V zero;
    EXPECT_TRUE(vector_is(neg * zero, S(-0.0), S(-0.0), S(-0.0), true));
    const S negzeros[9] = {-0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0};
    EXPECT_TRUE(matrix_is(neg * TestFixture::F::zeros(), negzeros, true));

    const S p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    M sq = TestFixture::one_to_nine();
    const S square[9] = {30, 36, 42, 66, 81, 96, 102, 126, 150};
    EXPECT_TRUE(matrix_is(sq * sq, square));
    EXPECT_TRUE(matrix_is(sq, p));
    EXPECT_EQ(&(sq *= sq), &sq);
    EXPECT_TRUE(matrix_is(sq, square)) << "m *= m squares m";
    M r = TestFixture::one_to_nine();
    r *= M(0, 1, 0, 1, 0, 0, 0, 0, 1); // a right product swaps the first two columns
    const S swapped[9] = {2, 1, 3, 5, 4, 6, 8, 7, 9};
    EXPECT_TRUE(matrix_is(r, swapped));

    EXPECT_TRUE(vector_is(TestFixture::F::cross(V(1, 0, 0), V(0, 1, 0)), S(0), S(0), S(1)));
    EXPECT_TRUE(vector_is(TestFixture::F::cross(V(0, 1, 0), V(1, 0, 0)), S(0), S(0), S(-1)));
    EXPECT_TRUE(vector_is(TestFixture::F::cross(V(1, 2, 3), V(4, 5, 6)), S(-3), S(6), S(-3)));
}

// Terms by hand: M00 M11 M22 = M11 M20 M02 = 2^60 and M12 M21 M00 = 1, all others 0, so the
// exact determinant is -1. Subtracting M11 M20 M02 first (det) keeps the -1; subtracting the 1
// first (mat3f_det) loses it against 2^60. In float 2^60 also absorbs 1.
TYPED_TEST(Vect3, DeterminantInSarrusOrder) {
    using S = TypeParam;
    const S p20 = S(1 << 20), m20 = S(1) / p20;
    typename TestFixture::M m(p20, 0, p20, 0, p20, 1, p20, m20, p20);
    EXPECT_EQ(m.det(), -1);
    EXPECT_EQ(TestFixture::one_to_nine().det(), 0);
    EXPECT_EQ(TestFixture::F::eye().det(), 1);
    EXPECT_EQ(typename TestFixture::M(1, 2, 3, 0, 1, 4, 5, 6, 0).det(), 1);
    if constexpr (std::is_same<S, double>::value) {
        EXPECT_EQ(zv::mat3f_det(m.data()), 0);
    }
}

TYPED_TEST(Vect3, InverseIsTheAdjugateOverTheDeterminant) {
    using S = TypeParam;
    using M = typename TestFixture::M;
    const S inf = std::numeric_limits<S>::infinity();
    const S infs[9] = {inf, inf, inf, inf, inf, inf, inf, inf, inf};
    M singular = TestFixture::one_to_nine();
    EXPECT_TRUE(matrix_is(singular.inverse(), infs));
    const S p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_TRUE(matrix_is(singular, p)) << "the receiver is unchanged";
    EXPECT_TRUE(matrix_is(TestFixture::F::zeros().inverse(), infs));

    const S eye[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(matrix_is(TestFixture::F::eye().inverse(), eye));
    // Determinant 1 and an integer inverse: exact in both precisions.
    M m(1, 2, 3, 0, 1, 4, 5, 6, 0);
    const S inv[9] = {-24, 18, 5, 20, -15, -4, -5, 4, 1};
    EXPECT_TRUE(matrix_is(m.inverse(), inv));
    EXPECT_TRUE(matrix_is(m.inverse().inverse(), {1, 2, 3, 0, 1, 4, 5, 6, 0}));
    // No tolerance: a tiny but nonzero determinant is inverted.
    const S tiny = std::numeric_limits<S>::min();
    const S big_inv[9] = {1 / tiny, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(matrix_is(M(tiny, 0, 0, 0, 1, 0, 0, 0, 1).inverse(), big_inv));
    // A NaN determinant is not zero: it goes through the formula.
    M with_nan = TestFixture::F::eye();
    with_nan(1, 1) = std::numeric_limits<S>::quiet_NaN();
    M inv_nan = with_nan.inverse();
    for (int k = 0; k < 9; ++k)
        EXPECT_TRUE(std::isnan(inv_nan[k])) << k;

    M t = TestFixture::one_to_nine();
    EXPECT_TRUE(matrix_is(t.transpose(), {1, 4, 7, 2, 5, 8, 3, 6, 9}));
    EXPECT_TRUE(matrix_is(t, p));
}

TYPED_TEST(Vect3, HodgeDualBothWays) {
    using S = TypeParam;
    using V = typename TestFixture::V;
    using M = typename TestFixture::M;
    M h = zv::hodge_dual(V(1, 2, 3));
    EXPECT_TRUE(matrix_is(h, {0, 3, -2, -3, 0, 1, 2, -1, 0}));
    EXPECT_TRUE(vector_is(h * V(4, 5, 6), S(3), S(-6), S(3)));
    EXPECT_TRUE(vector_is(TestFixture::F::cross(V(4, 5, 6), V(1, 2, 3)), S(3), S(-6), S(3)));
    // The negated entries are sign changes: -0 for a zero component.
    const S z[9] = {0, 0, -0.0, -0.0, 0, 0, 0, -0.0, 0};
    EXPECT_TRUE(matrix_is(zv::hodge_dual(V()), z, true));

    const S big = std::numeric_limits<S>::max() / 4;
    const V round_trips[] = {{1, 2, 3}, {-0.5, 1e-3, 7}, {big, -big, 0}};
    for (const V& v : round_trips) {
        const V back = zv::hodge_dual(zv::hodge_dual(v));
        EXPECT_TRUE(vector_is(back, v.x, v.y, v.z)) << v.x << " " << v.y << " " << v.z;
    }
    EXPECT_TRUE(vector_is(zv::hodge_dual(TestFixture::one_to_nine()), S(-1), S(2), S(-1)));
    EXPECT_TRUE(vector_is(zv::hodge_dual(M(1, 2, 3, 2, 5, 6, 3, 6, 9)), S(0), S(0), S(0)));
}

TYPED_TEST(Vect3, NormalizeAndProjectDegenerateToZero) {
    using S = TypeParam;
    using V = typename TestFixture::V;
    using F = typename TestFixture::F;
    const S inf = std::numeric_limits<S>::infinity();
    const S nan = std::numeric_limits<S>::quiet_NaN();
    EXPECT_EQ(F::norm(V(3, 4, 0)), 5);
    EXPECT_EQ(F::norm(V(0, -3, 4)), 5);
    EXPECT_EQ(F::norm(V()), 0);
    EXPECT_EQ(F::norm(V(S(1e-30), 0, 0)), 0) << "the squared length underflows in float";
    EXPECT_EQ(F::norm(V(S(2e19), 0, 0)), inf) << "the squared length overflows in float";
    EXPECT_TRUE(std::isnan(F::norm(V(nan, 0, 0))));

    const V to_zero[] = {{0, 0, 0}, {nan, 1, 1}, {S(1e-30), 0, 0}, {0, S(-1e-25), S(1e-26)}};
    for (const V& v : to_zero)
        EXPECT_TRUE(vector_is(F::normalize(v), S(0), S(0), S(0), true)) << v.x << " " << v.y;
    EXPECT_TRUE(vector_is(F::normalize(V(0, 3, -4)), S(0), S(3) / S(5), S(-4) / S(5)));

    EXPECT_TRUE(vector_is(F::proj(V(1, 2, 3), V(0, 0, 2)), S(0), S(0), S(3)));
    EXPECT_TRUE(vector_is(F::proj(V(1, 2, 3), V(0, 2, 0)), S(0), S(2), S(0)));
    // Onto a direction that normalises to zero: +0 components, even for an infinite or NaN a.
    const V from[] = {{1, 2, 3}, {-1, -2, -3}, {inf, 2, 3}, {nan, nan, nan}};
    const V onto[] = {{0, 0, 0}, {S(1e-30), 0, 0}, {nan, 0, 0}};
    for (const V& a : from)
        for (const V& b : onto)
            EXPECT_TRUE(vector_is(F::proj(a, b), S(0), S(0), S(0), true)) << a.x << " onto " << b.x;
}

// Under M * w the matrix turns w by minus the angle: about +z, x goes to -y for a quarter turn.
// About +z the rotation is exactly the rows (c, s, 0), (-s, c, 0), (0, 0, 1), with s and c the
// float sine and cosine of the float angle, here from the double functions rounded to float.
TYPED_TEST(Vect3, RotationAboutZUsesFloatSineAndCosine) {
    using S = TypeParam;
    using V = typename TestFixture::V;
    const double angles[] = {0, 0.1, 1, zv::pi / 2, -0.7, 3, zv::pi};
    for (double angle : angles) {
        SCOPED_TRACE(angle);
        const float fa = static_cast<float>(angle);
        const S s = static_cast<S>(to_float(std::sin(static_cast<double>(fa))));
        const S c = static_cast<S>(to_float(std::cos(static_cast<double>(fa))));
        const typename TestFixture::M r = zv::rotmat_from_axisangle(V(0, 0, 5), S(angle));
        EXPECT_TRUE(matrix_is(r, {c, s, 0, -s, c, 0, 0, 0, 1}));
    }
    const typename TestFixture::M quarter = zv::rotmat_from_axisangle(V(0, 0, 5), S(zv::pi / 2));
    const S c = quarter(0, 0);
    EXPECT_NEAR(c, -4.37e-8, 0.01e-8);
    EXPECT_TRUE(matrix_is(quarter, {c, 1, 0, -1, c, 0, 0, 0, 1}));
    typename TestFixture::M q = quarter;
    EXPECT_TRUE(vector_is(q * V(1, 0, 0), c, S(-1), S(0)));

    const S eye[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(matrix_is(zv::rotmat_from_axisangle(V(), S(1)), eye)) << "zero axis";
    EXPECT_TRUE(matrix_is(zv::rotmat_from_axisangle(V(1, 2, 3), S(0)), eye)) << "zero angle";
}

// The double family takes its lengths in single precision.
TEST(Vect3Double, LengthIsAFloatValue) {
    EXPECT_EQ(zv::cuvect3_norm(zv::cuvect3(0.1, 0, 0)), 0.10000000149011612);
    EXPECT_NE(zv::cuvect3_norm(zv::cuvect3(0.1, 0, 0)), 0.1);
    EXPECT_EQ(zv::cuvect3_norm(zv::cuvect3(1, 1, 0)), static_cast<double>(std::sqrt(2.0f)));
    // 1e19 squared is below float's largest value: the sum is formed in double, rounded to
    // float and its root taken there.
    const double n19 = zv::cuvect3_norm(zv::cuvect3(1e19, 0, 0));
    EXPECT_EQ(n19, static_cast<double>(static_cast<float>(n19)));
    EXPECT_NEAR(n19, 1e19, 1e12);
    EXPECT_EQ(zv::cuvect3_norm(zv::cuvect3(1e300, 0, 0)), std::numeric_limits<double>::infinity());
    EXPECT_EQ(zv::cuvect3_norm(zv::cuvect3(1e-23, 0, 0)), 0);

    // Divided in double by the float length widened: not 1/sqrt(2) in double.
    const double n = static_cast<double>(std::sqrt(2.0f));
    EXPECT_TRUE(vector_is(zv::cuvect3_normalize(zv::cuvect3(1, 1, 0)), 1 / n, 1 / n, 0.0));
    EXPECT_NE(1 / n, 1 / std::sqrt(2.0));
    const zv::cuvect3 p = zv::cuvect3_proj(zv::cuvect3(2, 0, 5), zv::cuvect3(1, 1, 0));
    EXPECT_TRUE(vector_is(p, 2 / n * (1 / n), 2 / n * (1 / n), 0.0));
}

// Division by a scalar divides each element: 5 / 3, not 5 times the double nearest 1/3.
TEST(Vect3Double, DivisionIsPerElement) {
    zv::cumat3 fives(5, 5, 5, 5, 5, 5, 5, 5, 5);
    const double q = 5.0 / 3.0;
    ASSERT_NE(q, 5.0 * (1.0 / 3.0));
    EXPECT_TRUE(matrix_is(fives / 3.0, {q, q, q, q, q, q, q, q, q}));
    fives /= 3.0;
    EXPECT_TRUE(matrix_is(fives, {q, q, q, q, q, q, q, q, q}));
    EXPECT_TRUE(vector_is(zv::cuvect3(5, 5, 5) / 3.0, q, q, q));
    // The inverse divides too: element (1,1) is 5 / det with det = 3.
    zv::cumat3 m(1, 0, 0, 0, 1, 1, 0, 2, 5);
    EXPECT_EQ(m.det(), 3);
    EXPECT_EQ(m.inverse()(1, 1), q);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    EXPECT_TRUE(matrix_is(zv::cumat3_eye() / 0.0, {inf, nan, nan, nan, inf, nan, nan, nan, inf}));
    EXPECT_TRUE(
        matrix_is(zv::cumat3_eye() / -0.0, {-inf, nan, nan, nan, -inf, nan, nan, nan, -inf}));
}

// The double rotation rounds its angle to float: at 0.1 the sine differs from the double one.
TEST(Vect3Double, RotationAngleIsRoundedToFloat) {
    const zv::cumat3 r = zv::rotmat_from_axisangle(zv::cuvect3(0, 0, 1), 0.1);
    EXPECT_EQ(r(0, 1), static_cast<double>(std::sin(0.1f)));
    EXPECT_NE(r(0, 1), std::sin(0.1));
}

TEST(Mat3Bare, TransposeAndCopyInPlace) {
    zv::cumat3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    zv::mat3f_transpose(m.data());
    EXPECT_TRUE(matrix_is(m, {1.0, 4, 7, 2, 5, 8, 3, 6, 9}));
    zv::mat3f_transpose(m.data());
    EXPECT_TRUE(matrix_is(m, {1.0, 2, 3, 4, 5, 6, 7, 8, 9}));

    double dst[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    zv::mat3f_copy(dst, nullptr);
    zv::mat3f_copy(nullptr, m.data());
    zv::mat3f_copy(nullptr, nullptr);
    for (double v : dst)
        EXPECT_EQ(v, -1) << "a null pointer copies nothing";
    zv::mat3f_copy(dst, m.data());
    for (int k = 0; k < 9; ++k)
        EXPECT_TRUE(same_bits(dst[k], m[k]));
}

TEST(Mat3Bare, DeterminantAndInverse) {
    zv::cumat3 m(1, 2, 3, 0, 1, 4, 5, 6, 0);
    EXPECT_EQ(zv::mat3f_det(m.data()), 1);
    EXPECT_TRUE(matrix_is(m, {1.0, 2, 3, 0, 1, 4, 5, 6, 0})) << "det changes nothing";
    zv::cumat3 copy = m;
    zv::mat3f_inverse(m.data());
    EXPECT_TRUE(matrix_is(m, {-24.0, 18, 5, 20, -15, -4, -5, 4, 1}));
    zv::cumat3 via_member = copy.inverse();
    for (int k = 0; k < 9; ++k)
        EXPECT_TRUE(same_bits(m[k], via_member[k])) << "the same table, zeros' signs included";

    // No test of the determinant: quotients by zero.
    double zeros[9] = {};
    zv::mat3f_inverse(zeros);
    for (double v : zeros)
        EXPECT_TRUE(std::isnan(v));
    zv::cumat3 singular(1, 2, 3, 4, 5, 6, 7, 8, 9);
    zv::mat3f_inverse(singular.data());
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(matrix_is(singular, {-inf, inf, -inf, inf, -inf, inf, -inf, inf, -inf}));
}

TEST(Mat3Bare, ProductsStartFromZeroAndMayAlias) {
    zv::cumat3 a(1, 2, 3, 4, 5, 6, 7, 8, 9), b(0, 1, 0, 1, 0, 0, 0, 0, 2);
    EXPECT_TRUE(vector_is(zv::mat3f_mult(a.data(), zv::cuvect3(1, -1, 2)), 5.0, 11.0, 17.0));
    zv::cumat3 c;
    zv::mat3f_mult(a.data(), b.data(), c.data());
    const double ab[9] = {2, 1, 6, 5, 4, 12, 8, 7, 18};
    EXPECT_TRUE(matrix_is(c, ab));
    zv::cumat3 left = a;
    zv::mat3f_mult(left.data(), b.data(), left.data());
    EXPECT_TRUE(matrix_is(left, ab));
    zv::cumat3 right = b;
    zv::mat3f_mult(a.data(), right.data(), right.data());
    EXPECT_TRUE(matrix_is(right, ab));
    zv::cumat3 sq = a;
    zv::mat3f_mult(sq.data(), sq.data(), sq.data());
    EXPECT_TRUE(matrix_is(sq, {30.0, 36, 42, 66, 81, 96, 102, 126, 150}));

    // From +0: products that are all -0 sum to +0, where the member operator keeps -0.
    zv::cumat3 neg(-1, -1, -1, -1, -1, -1, -1, -1, -1);
    EXPECT_TRUE(vector_is(zv::mat3f_mult(neg.data(), zv::cuvect3()), 0.0, 0.0, 0.0, true));
    zv::cumat3 z;
    zv::mat3f_mult(neg.data(), z.data(), z.data());
    EXPECT_TRUE(matrix_is(z, {0.0, 0, 0, 0, 0, 0, 0, 0, 0}, true));
    // Left to right from 0, like the member product.
    const double big = 1LL << 60;
    zv::cumat3 rows(big, 1, -big, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(zv::mat3f_mult(rows.data(), zv::cuvect3(1, 1, 1)).x, 0);
}

// The float family's constructor from an array reads storage order, unlike the nine values.
TEST(Vect3Float, ArrayConstructorTakesStorageOrder) {
    const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const zv::cumat3f m(a);
    EXPECT_EQ(m(1, 0), 2);
    EXPECT_EQ(m(0, 1), 4);
    for (int k = 0; k < 9; ++k)
        EXPECT_TRUE(same_bits(m.data()[k], a[k])) << k;
    const zv::cumat3f rows(1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(rows(1, 0), 4);
    EXPECT_EQ(rows(0, 1), 2);
    float b[9] = {-0.0f, 0, 0, 0, 0, 0, 0, 0, std::numeric_limits<float>::quiet_NaN()};
    const zv::cumat3f special(b); // a non-const array converts too
    EXPECT_TRUE(same_bits(special[0], -0.0f));
    EXPECT_TRUE(std::isnan(special(2, 2)));
    static_assert(!std::is_convertible<const float*, zv::cumat3f>::value,
                  "a pointer never becomes a matrix operand implicitly");
    static_assert(!std::is_constructible<zv::cumat3, const double*>::value,
                  "only the float family is built from an array");
}

// Matrix division and the inverse multiply by one float reciprocal: 5 / 3 becomes 5 * (1 / 3),
// 1.66666675, where a division gives the nearest float 1.66666663. Vectors still divide.
TEST(Vect3Float, MatrixDivisionUsesOneReciprocal) {
    const float by_reciprocal = 1.66666675f, by_division = 1.66666663f;
    ASSERT_NE(by_reciprocal, by_division);
    zv::cumat3f fives(5, 5, 5, 5, 5, 5, 5, 5, 5);
    const float r[9] = {by_reciprocal, by_reciprocal, by_reciprocal, by_reciprocal, by_reciprocal,
                        by_reciprocal, by_reciprocal, by_reciprocal, by_reciprocal};
    EXPECT_TRUE(matrix_is(fives / 3.0f, r, true));
    EXPECT_TRUE(matrix_is(fives, {5.f, 5, 5, 5, 5, 5, 5, 5, 5}));
    fives /= 3.0f;
    EXPECT_TRUE(matrix_is(fives, r, true));
    EXPECT_TRUE(vector_is(zv::cuvect3f(5, 5, 5) / 3.0f, by_division, by_division, by_division));
    zv::cuvect3f v(5, 5, 5);
    v /= 3.0f;
    EXPECT_TRUE(vector_is(v, by_division, by_division, by_division));

    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    EXPECT_TRUE(matrix_is(zv::cumat3f_eye() / 0.0f, {inf, nan, nan, nan, inf, nan, nan, nan, inf}));
    EXPECT_TRUE(matrix_is(zv::cumat3f_eye() / 2.0f, {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f}));

    // Determinant 3, element (1,1) of the inverse 5 / 3: times the reciprocal here.
    zv::cumat3f m(1, 0, 0, 0, 1, 1, 0, 2, 5);
    EXPECT_EQ(m.det(), 3);
    EXPECT_EQ(m.inverse()(1, 1), by_reciprocal);
    // Powers of two are exact either way; the zero cofactors keep their signs through the
    // multiplication, -(0 - 0) giving -0.
    zv::cumat3f d(2, 0, 0, 0, 4, 0, 0, 0, 8);
    EXPECT_TRUE(
        matrix_is(d.inverse(), {0.5f, -0.0f, 0, -0.0f, 0.25f, -0.0f, 0, -0.0f, 0.125f}, true));
    const float infs[9] = {inf, inf, inf, inf, inf, inf, inf, inf, inf};
    EXPECT_TRUE(matrix_is(zv::cumat3f(1, 2, 3, 4, 5, 6, 7, 8, 9).inverse(), infs));
}

// All in float: the angle is not rounded from double, and a quarter turn is exactly the float
// pi/2 of the double family's example.
TEST(Vect3Float, QuarterTurnMatchesTheDoubleFamily) {
    const float quarter = 1.5707964f;
    ASSERT_EQ(quarter, static_cast<float>(zv::pi / 2));
    const zv::cumat3f r = zv::rotmat_from_axisangle(zv::cuvect3f(0, 0, 5), quarter);
    const float c = static_cast<float>(to_float(std::cos(static_cast<double>(quarter))));
    EXPECT_TRUE(matrix_is(r, {c, 1, 0, -1, c, 0, 0, 0, 1}));
    const zv::cumat3 rd = zv::rotmat_from_axisangle(zv::cuvect3(0, 0, 5), zv::pi / 2);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(rd[k], static_cast<double>(r[k])) << k;
    EXPECT_EQ(rd(0, 0), -4.3711388286737929e-08) << "the float nearest cos(1.5707964)";
}

// Every operation in a kernel (grid-stride, more cases than GPU threads) against the same calls
// on the host, record by record and bit for bit. The cases mix plain values with zeros,
// infinities and NaN, singular matrices and indices out of range.
TYPED_TEST(Vect3, KernelMatchesHostCalls) {
    using S = TypeParam;
    const S inf = std::numeric_limits<S>::infinity();
    const S nan = std::numeric_limits<S>::quiet_NaN();
    const S values[] = {1, -2, 0.5, 3, -0.0, 7, 0.25, -1.5, 4, 0, 10, -3, 2, 9, -8, 6, 5};
    const int nv = sizeof values / sizeof values[0];
    const int indices[] = {0, 1, 2, 3, -1, 8, 9, 4};
    std::vector<zuvovev_tests::vect3_case<S>> cases(48);
    for (int n = 0; n < static_cast<int>(cases.size()); ++n) {
        auto& c = cases[n];
        const auto at = [&](int q) { return values[(n * 7 + q * 3) % nv]; };
        for (int k = 0; k < 9; ++k) {
            c.a[k] = at(k);
            c.b[k] = at(k + 9);
            c.p[k] = at(k + 18);
        }
        c.u = {at(27), at(28), at(29)};
        c.v = {at(30), at(31), at(32)};
        c.s = at(33);
        c.i = indices[n % 8];
        c.j = indices[(n / 8) % 8];
        c.k = indices[(n + 3) % 8];
    }
    cases[0].a = typename TestFixture::M(1, 2, 3, 4, 5, 6, 7, 8, 9); // singular
    cases[1].u = {};                                                 // zero axis and zero direction
    cases[1].v = {};
    cases[2].a[4] = nan;
    cases[2].u.y = nan;
    cases[3].a[0] = inf;
    cases[3].v.z = -inf;
    cases[3].s = 0;
    cases[4].s = nan;
    cases[5].a = TestFixture::F::zeros();
    const int n = static_cast<int>(cases.size());
    std::vector<zuvovev_tests::vect3_results<S>> device(n), host(n);
    ASSERT_TRUE(zuvovev_tests::run_vect3_kernel(cases.data(), n, device.data()));
    // Products and sums of products: contracted into FMAs by nvcc (16 ulp of the case's largest
    // result); the rotation also takes sin and cos from CUDA's libm (4 ulp more).
    using R = zuvovev_tests::vect3_results<S>;
    const zuvovev_tests::record_span rotation{offsetof(R, rotation) / sizeof(S), 9, {16, 4}};
    static_assert(sizeof(R) % sizeof(S) == 0, "a record holds only S");
    for (int q = 0; q < n; ++q) {
        zuvovev_tests::evaluate_vect3(cases[q], host[q]);
        EXPECT_TRUE(zuvovev_tests::device_record_agrees<S>(device[q], host[q], {16, 0}, {rotation}))
            << "case " << q;
    }
}

TEST(Vect3SelfTests, AreEmpty) {
    const std::string printed = zuvovev_tests::stdout_of([&] {
        zv::test_cudavect_logic1();
        zv::test_cudavectf_logic1();
    });
    EXPECT_EQ(printed, "");
}

} // namespace
