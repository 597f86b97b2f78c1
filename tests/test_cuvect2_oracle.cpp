// Both 2-D families against Eigen computing in long double: determinant, inverse and products of
// random well-conditioned matrices, in the column-major reading of the matrix types and the
// row-by-row reading of the bare-array functions, and the rotations against Rotation2D.
#include "zuvovev/cuvect2.hpp"
#include "zuvovev/cuvect2f.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include <eigen3/Eigen/Dense>
#include <eigen3/Eigen/Geometry>

namespace zv = zuvovev;

namespace {

using big = Eigen::Matrix<long double, 2, 2>;
using big_vec = Eigen::Matrix<long double, 2, 1>;
using big_rows = Eigen::Matrix<long double, 2, 2, Eigen::RowMajor>;

// What the oracle test needs of a family, named alike for both.
struct double_family {
    using S = double;
    using V = zv::cuvect2;
    using M = zv::cumat2;
    static M make(const S (&r)[4]) {
        M m;
        m(0, 0) = r[0];
        m(0, 1) = r[1];
        m(1, 0) = r[2];
        m(1, 1) = r[3];
        return m;
    }
    static S at(M& m, int i, int j) { return m(i, j); }
    static void rows_mult(S* a, S* b, S* c) { zv::mat2_mult(a, b, c); }
    static V rows_apply(S* m, V v) { return zv::mat2_mult(m, v); }
    static void array_inverse(S* m) { zv::mat2_inverse(m); }
    static void rotation(S t, S* m) { zv::mat2_rot_from_angle(t, m); }
    static constexpr int max_exponent = 40;
};

struct float_family {
    using S = float;
    using V = zv::cuvect2f;
    using M = zv::cumat2f;
    static M make(const S (&r)[4]) { return M(r[0], r[1], r[2], r[3]); }
    static S at(M& m, int i, int j) { return m(i, j); }
    static void rows_mult(S* a, S* b, S* c) { zv::mat2f_mult(a, b, c); }
    static V rows_apply(S* m, V v) { return zv::mat2f_mult(m, v); }
    static void array_inverse(S* m) { zv::mat2f_inverse(m); }
    static void rotation(S t, S* m) { zv::mat2f_rot_from_angle(t, m); }
    static constexpr int max_exponent = 15;
};

template <typename F>
class Mat2Oracle : public ::testing::Test {};
using Families = ::testing::Types<double_family, float_family>;
TYPED_TEST_SUITE(Mat2Oracle, Families);

// The sum of the absolute values of the two products that make up det, or element (i, j) of a
// product.
long double det_scale(const big& a) {
    return std::fabs(a(0, 0) * a(1, 1)) + std::fabs(a(0, 1) * a(1, 0));
}

// Entries uniform in [-1, 1] times one power of two per matrix, kept only when the determinant
// is at least a quarter of det_scale: then det has lost at most two bits to cancellation and the
// condition number stays small.
template <typename F>
void random_well_conditioned(std::mt19937_64& rng, typename F::S (&r)[4], big& e) {
    using S = typename F::S;
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-F::max_exponent, F::max_exponent);
    for (;;) {
        const int p = exponent(rng);
        for (S& x : r)
            x = static_cast<S>(std::ldexp(unit(rng), p));
        e << r[0], r[1], r[2], r[3];
        if (std::fabs(e.determinant()) >= det_scale(e) / 4) return;
    }
}

::testing::AssertionResult near(long double got, long double want, long double tol) {
    if (std::fabs(got - want) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " vs " << want << ": off by "
                                         << std::fabs(got - want) << ", tolerance " << tol;
}

// A vector with components uniform in [-1, 1], and its long double twin.
template <typename V>
V random_vector(std::mt19937_64& rng, big_vec& e) {
    using S = decltype(V().x);
    std::uniform_real_distribution<double> unit(-1, 1);
    const V v(static_cast<S>(unit(rng)), static_cast<S>(unit(rng)));
    e << v.x, v.y;
    return v;
}

// got against the exact m * v, each component within 2 eps times the sum of the absolute values
// of its two products (the bound derived below).
template <typename V>
::testing::AssertionResult product_near(const V& got, const big& m, const big_vec& v,
                                        long double eps) {
    const big_vec want = m * v, bound = m.cwiseAbs() * v.cwiseAbs();
    ::testing::AssertionResult x = near(got.x, want(0), 2 * eps * bound(0));
    if (!x) return x << " in x";
    ::testing::AssertionResult y = near(got.y, want(1), 2 * eps * bound(1));
    if (!y) return y << " in y";
    return ::testing::AssertionSuccess();
}

// Rounding bounds with u = eps / 2, the unit roundoff of the family:
// - det = p1 - p2 of two rounded products: |error| <= u (|p1| + |p2|) + u |det| <= eps * scale;
//   checked against 2 eps * scale.
// - inverse: one exact negation and one division by det, whose relative error is at most
//   u * scale / |det| + u <= 5u for these matrices; with the division, about 6u = 3 eps
//   relative per element; checked against 4 eps relative.
// - each element of a product is a sum of two rounded products: |error| <= 2u times the sum of
//   their absolute values (plus u^2 terms); checked against 2 eps times it.
// Eigen's long double results carry about 2^-63 relative error, far below these.
TYPED_TEST(Mat2Oracle, MatchesEigenOnRandomWellConditionedMatrices) {
    using F = TypeParam;
    using S = typename F::S;
    using V = typename F::V;
    const long double eps = std::numeric_limits<S>::epsilon();
    std::mt19937_64 rng(2024);
    for (int n = 0; n < 5000; ++n) {
        S ra[4], rb[4];
        big ea, eb;
        random_well_conditioned<F>(rng, ra, ea);
        random_well_conditioned<F>(rng, rb, eb);
        auto a = F::make(ra);
        auto b = F::make(rb);

        ASSERT_TRUE(near(a.det(), ea.determinant(), 2 * eps * det_scale(ea))) << "trial " << n;

        const big inv = ea.inverse();
        auto ai = a.inverse();
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                ASSERT_TRUE(near(F::at(ai, i, j), inv(i, j), 4 * eps * std::fabs(inv(i, j))))
                    << "trial " << n << ", inverse(" << i << "," << j << ")";

        big_vec ev;
        V v = random_vector<V>(rng, ev);
        ASSERT_TRUE(product_near(a * v, ea, ev, eps)) << "trial " << n << ", M v";

        auto ab = a * b;
        const big eab = ea * eb, bound = ea.cwiseAbs() * eb.cwiseAbs();
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                ASSERT_TRUE(near(F::at(ab, i, j), eab(i, j), 2 * eps * bound(i, j)))
                    << "trial " << n << ", (A B)(" << i << "," << j << ")";
    }
}

// The same four numbers as bare arrays, read row by row: ra[0], ra[1] are the first row, which
// is how the random matrices were written.
TYPED_TEST(Mat2Oracle, BareArraysMatchEigenInTheirRowByRowReading) {
    using F = TypeParam;
    using S = typename F::S;
    using V = typename F::V;
    const long double eps = std::numeric_limits<S>::epsilon();
    std::mt19937_64 rng(99);
    for (int n = 0; n < 5000; ++n) {
        S ra[4], rb[4], c[4];
        big ea, eb;
        random_well_conditioned<F>(rng, ra, ea);
        random_well_conditioned<F>(rng, rb, eb);

        F::rows_mult(ra, rb, c);
        const big_rows ec(ea * eb);
        const big_rows bound(ea.cwiseAbs() * eb.cwiseAbs());
        for (int k = 0; k < 4; ++k)
            ASSERT_TRUE(near(c[k], ec.data()[k], 2 * eps * bound.data()[k]))
                << "trial " << n << ", c[" << k << "]";

        big_vec ev;
        const V v = random_vector<V>(rng, ev);
        ASSERT_TRUE(product_near(F::rows_apply(ra, v), ea, ev, eps)) << "trial " << n << ", m v";

        const big_rows einv(ea.inverse());
        F::array_inverse(ra);
        for (int k = 0; k < 4; ++k)
            ASSERT_TRUE(near(ra[k], einv.data()[k], 4 * eps * std::fabs(einv.data()[k])))
                << "trial " << n << ", inverse[" << k << "]";
    }
}

// The rotation array is Rotation2D(t) in the column-major reading (so the matrix types turn
// vectors counter-clockwise with it) and Rotation2D(-t) under the row-by-row mat2_mult. The C
// library's sine and cosine are within one unit in the last place, so elements are checked to
// eps and the products of vectors within the unit square to 3 eps (at most eps for the elements
// and 1.5 eps for the rounding).
TYPED_TEST(Mat2Oracle, RotationArraysMatchRotation2D) {
    using F = TypeParam;
    using S = typename F::S;
    using V = typename F::V;
    const long double eps = std::numeric_limits<S>::epsilon();
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> angle(-10, 10);
    for (int n = 0; n < 2000; ++n) {
        const S t = static_cast<S>(angle(rng));
        S r[4];
        F::rotation(t, r);
        const big er = Eigen::Rotation2D<long double>(t).toRotationMatrix();
        for (int k = 0; k < 4; ++k)
            ASSERT_TRUE(near(r[k], er.data()[k], eps)) << "angle " << t << ", r[" << k << "]";

        auto m = F::make({r[0], r[2], r[1], r[3]});
        big_vec ev;
        const V v = random_vector<V>(rng, ev);
        const V ccw = m * v;
        const big_vec eccw = er * ev;
        ASSERT_TRUE(near(ccw.x, eccw(0), 3 * eps) && near(ccw.y, eccw(1), 3 * eps))
            << "angle " << t;
        const V cw = F::rows_apply(r, v);
        const big_vec ecw = Eigen::Rotation2D<long double>(-static_cast<long double>(t)) * ev;
        ASSERT_TRUE(near(cw.x, ecw(0), 3 * eps) && near(cw.y, ecw(1), 3 * eps)) << "angle " << t;
    }
}

} // namespace
