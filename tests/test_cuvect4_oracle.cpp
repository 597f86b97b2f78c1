// Both 4-D families against independent references: hand-derived determinants and inverses;
// Eigen, in long double, for the determinant, the inverse and the products of random
// well-conditioned matrices; the documented term order of the determinant, transcribed here term
// by term, for bit-exact sums on matrices where the order shows; and the permutation matrices
// for the sign of every term.
#include "zuvovev/cuvect4.hpp"
#include "zuvovev/cuvect4f.hpp"

#include <gtest/gtest.h>

#include <eigen3/Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zv = zuvovev;

namespace {

// The matrix whose row i is rows[4i] .. rows[4i+3].
template <typename M, typename S>
M from_rows(const S (&rows)[16]) {
    M m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m(i, j) = rows[4 * i + j];
    return m;
}

struct double_family {
    using S = double;
    using M = zv::cumat4;
    using V = zv::cuvect4;
    static M make(const S (&rows)[16]) { return from_rows<M>(rows); }
    static M inverse(M m) { return zv::minverse(m); }
};

struct float_family {
    using S = float;
    using M = zv::cumat4f;
    using V = zv::cuvect4f;
    static M make(const S (&rows)[16]) { return from_rows<M>(rows); }
    static M inverse(M m) { return m.inverse(); }
};

template <typename F>
class Mat4Oracle : public ::testing::Test {};
using families = ::testing::Types<double_family, float_family>;
TYPED_TEST_SUITE(Mat4Oracle, families);

template <typename S>
bool same_bits(S a, S b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// +1 or -1: the parity of the permutation by its inversions.
int parity(const std::array<int, 4>& p) {
    int inversions = 0;
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            inversions += p[a] > p[b];
    return inversions % 2 == 0 ? 1 : -1;
}

// One signed term of the expansion: the column of each row's factor.
struct term {
    int sign;
    std::array<int, 4> col;
};

// The documented summation order: four groups by the factor from row 3, each listing the
// products of the factors from rows 0, 1 and 2 that it multiplies, added in reading order.
const char* const documented_order[4] = {
    "M30: + M03 M12 M21, - M02 M13 M21, - M03 M11 M22, + M01 M13 M22, + M02 M11 M23, - M01 M12 M23",
    "M31: - M03 M12 M20, + M02 M13 M20, + M03 M10 M22, - M00 M13 M22, - M02 M10 M23, + M00 M12 M23",
    "M32: + M03 M11 M20, - M01 M13 M20, - M03 M10 M21, + M00 M13 M21, + M01 M10 M23, - M00 M11 M23",
    "M33: - M02 M11 M20, + M01 M12 M20, + M02 M10 M21, - M00 M12 M21, - M01 M10 M22, + M00 M11 M22",
};

// Parses the order above; fails the test on anything it does not expect.
std::vector<term> parse_documented_order() {
    std::vector<term> terms;
    for (const char* line : documented_order) {
        const std::string s = line;
        EXPECT_EQ(s.substr(0, 2), "M3");
        const int last = s[2] - '0';
        std::size_t pos = 4;
        while (pos < s.size()) {
            while (s[pos] == ' ' || s[pos] == ',')
                ++pos;
            term t{s[pos] == '+' ? 1 : -1, {}};
            EXPECT_TRUE(s[pos] == '+' || s[pos] == '-') << line;
            pos += 2;
            for (int row = 0; row < 3; ++row) {
                EXPECT_EQ(s[pos], 'M');
                EXPECT_EQ(s[pos + 1] - '0', row) << "factors come in row order: " << line;
                t.col[row] = s[pos + 2] - '0';
                pos += 4;
            }
            t.col[3] = last;
            terms.push_back(t);
        }
    }
    return terms;
}

// The sum of the terms in the given order, each product formed left to right in S.
template <typename S>
S expand(const S (&rows)[16], const std::vector<term>& terms) {
    S sum = 0;
    for (std::size_t n = 0; n < terms.size(); ++n) {
        const term& t = terms[n];
        S p = rows[t.col[0]];
        for (int row = 1; row < 4; ++row)
            p = p * rows[4 * row + t.col[row]];
        if (n == 0)
            sum = t.sign > 0 ? p : -p;
        else
            sum = t.sign > 0 ? sum + p : sum - p;
    }
    return sum;
}

// The same 24 terms in lexicographic order of their columns: a plausible order that is not ours.
std::vector<term> lexicographic_order() {
    std::vector<term> terms;
    std::array<int, 4> p = {0, 1, 2, 3};
    do
        terms.push_back({parity(p), p});
    while (std::next_permutation(p.begin(), p.end()));
    return terms;
}

// Hand-derived determinants and inverses, exact in both precisions.
TYPED_TEST(Mat4Oracle, ExactDeterminants) {
    using S = typename TypeParam::S;
    const struct {
        const char* what;
        S rows[16];
        S det;
    } cases[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1},
        {"diagonal", {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 8}, 32},
        {"shear", {1, 3, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1},
        {"rank 2", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0},
        {"block", {2, 1, 0, 0, 1, 2, 0, 0, 0, 0, 3, 1, 0, 0, 2, 1}, 3},
        {"upper triangle", {2, 7, -3, 5, 0, -1, 9, 4, 0, 0, 3, 8, 0, 0, 0, 0.5}, -3},
        {"lower triangle", {2, 0, 0, 0, 7, -1, 0, 0, -3, 9, 3, 0, 5, 4, 8, 0.5}, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypeParam::make(c.rows).det(), c.det) << c.what;
    S with_nan[16] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    with_nan[0] = std::numeric_limits<S>::quiet_NaN();
    EXPECT_TRUE(std::isnan(TypeParam::make(with_nan).det()));
}

TYPED_TEST(Mat4Oracle, InverseTakesCofactorsAtTheTransposedPosition) {
    using S = typename TypeParam::S;
    const struct {
        const char* what;
        S rows[16], inverse[16];
    } cases[] = {
        {"diagonal",
         {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 8},
         {0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.125}},
        // Without the transposition the -3 would land at M(1,0).
        {"shear",
         {1, 3, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {1, -3, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"lower shear",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2, 0, 0, 1}},
        {"permutation",
         {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0},
         {0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
        {"block",
         {2, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 2, 0, 0, 0, 1},
         {1, -1, 0, 0, -1, 2, 0, 0, 0, 0, 1, -2, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        auto m = TypeParam::make(c.rows);
        auto by_member = m.inverse(), by_family = TypeParam::inverse(m);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                EXPECT_EQ(by_member(i, j), c.inverse[4 * i + j]) << c.what << " " << i << j;
                EXPECT_EQ(by_family(i, j), c.inverse[4 * i + j]) << c.what << " " << i << j;
                EXPECT_EQ(m(i, j), c.rows[4 * i + j]) << c.what << ": the receiver is unchanged";
            }
    }
}

TYPED_TEST(Mat4Oracle, PermutationMatricesGiveTheSignOfEveryTerm) {
    using S = typename TypeParam::S;
    std::array<int, 4> p = {0, 1, 2, 3};
    int count = 0;
    do {
        // Distinct primes pin down which element of each row the nonzero term takes.
        const S weight[4] = {2, 3, 5, 7};
        S rows[16] = {};
        for (int i = 0; i < 4; ++i)
            rows[4 * i + p[i]] = weight[i];
        auto m = TypeParam::make(rows);
        EXPECT_EQ(m.det(), S(210 * parity(p))) << p[0] << p[1] << p[2] << p[3];
        ++count;
    } while (std::next_permutation(p.begin(), p.end()));
    EXPECT_EQ(count, 24);
}

TYPED_TEST(Mat4Oracle, DeterminantSumsTheTermsInTheDocumentedOrder) {
    using S = typename TypeParam::S;
    const std::vector<term> terms = parse_documented_order();
    // The transcription is an expansion: all 24 permutations, each with its parity.
    ASSERT_EQ(terms.size(), 24u);
    for (std::size_t a = 0; a < terms.size(); ++a) {
        std::array<int, 4> sorted = terms[a].col;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::array<int, 4>{0, 1, 2, 3})) << "term " << a;
        EXPECT_EQ(terms[a].sign, parity(terms[a].col)) << "term " << a;
        for (std::size_t b = 0; b < a; ++b)
            EXPECT_NE(terms[a].col, terms[b].col);
    }
    const std::vector<term> other = lexicographic_order();

    // Entries of mixed sign and magnitude, so that rounding depends on the order of the sum.
    std::mt19937_64 rng(20260104);
    std::uniform_real_distribution<double> mantissa(1, 2);
    std::uniform_int_distribution<int> exponent(-12, 12);
    std::bernoulli_distribution negative(0.5);
    int order_shows = 0;
    const int trials = 2000;
    for (int n = 0; n < trials; ++n) {
        S rows[16];
        for (S& e : rows)
            e = S((negative(rng) ? -1 : 1) * std::ldexp(mantissa(rng), exponent(rng)));
        auto m = TypeParam::make(rows);
        const S expected = expand(rows, terms);
        ASSERT_TRUE(same_bits(m.det(), expected))
            << "trial " << n << ": " << m.det() << " != " << expected;
        order_shows += !same_bits(expand(rows, other), expected);
    }
    // Otherwise the matrices above could not tell one order from another.
    EXPECT_GT(order_shows, trials / 10);
}

// Ones on the diagonal (M(2,2) = c) and a on the anti-diagonal: the four nonzero terms come in
// the order +a^4, -a^2 c, -a^2, +c, so the big term is first and absorbs the others.
TEST(Mat4Order, BigFirstTermAbsorbsTheLaterOnes) {
    const double a = std::ldexp(1.0, 27); // a^2 = 2^54 is half an ulp of 2^108: ties to 2^108
    double rows[16] = {1, 0, 0, a, 0, 1, a, 0, 0, a, 1, 0, a, 0, 0, 1};
    EXPECT_EQ(double_family::make(rows).det(), std::ldexp(1.0, 108));
    EXPECT_EQ(expand(rows, lexicographic_order()), std::ldexp(1.0, 108) - std::ldexp(1.0, 55));

    const float b = std::ldexp(1.0f, 12); // terms 2^48, -2^23, -2^24, +0.5
    float frows[16] = {1, 0, 0, b, 0, 1, b, 0, 0, b, 0.5f, 0, b, 0, 0, 1};
    EXPECT_EQ(float_family::make(frows).det(), std::ldexp(1.0f, 48) - std::ldexp(1.0f, 24));
    EXPECT_EQ(expand(frows, lexicographic_order()), std::ldexp(1.0f, 48) - std::ldexp(1.0f, 25));
}

using big = Eigen::Matrix<long double, 4, 4>;

// A random well-conditioned matrix: diagonal entries of magnitude 6 to 10 with random signs,
// off-diagonal entries in [-1, 1], rows then permuted. Every row keeps a dominant entry at
// least 3 larger than the rest of it, so the infinity-norm condition number stays below 4.
template <typename S>
void random_well_conditioned(std::mt19937_64& rng, S (&rows)[16]) {
    std::uniform_real_distribution<double> off(-1, 1), on(6, 10);
    std::bernoulli_distribution negative(0.5);
    std::array<int, 4> p = {0, 1, 2, 3};
    std::shuffle(p.begin(), p.end(), rng);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            rows[4 * p[i] + j] = S(i == j ? (negative(rng) ? -on(rng) : on(rng)) : off(rng));
}

template <typename S>
big to_big(const S (&rows)[16]) {
    big b;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            b(i, j) = rows[4 * i + j];
    return b;
}

// The sum of the absolute values of the 24 terms of the determinant.
long double abs_term_sum(const big& a) {
    long double sum = 0;
    for (const term& t : lexicographic_order())
        sum += std::fabs(a(0, t.col[0]) * a(1, t.col[1]) * a(2, t.col[2]) * a(3, t.col[3]));
    return sum;
}

// Tolerances, in units of the family's machine epsilon (the largest errors seen over 5000 such
// matrices are about 4.4 eps of the scales below):
// - det: 16 eps times the sum of the absolute values of the 24 terms (the worst-case bound of
//   24 sums of products of four is about 27 eps times that);
// - inverse: 16 eps times the largest element of the exact inverse (cond < 4, cofactors of six
//   terms, one division or reciprocal);
// - products: 3 eps times the sum of the absolute products of each element (the worst-case bound
//   of a recursive sum of four is 2 eps times it).
TYPED_TEST(Mat4Oracle, MatchesEigenOnRandomWellConditionedMatrices) {
    using S = typename TypeParam::S;
    using V = typename TypeParam::V;
    const long double eps = std::numeric_limits<S>::epsilon();
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int n = 0; n < 500; ++n) {
        S ra[16], rb[16];
        random_well_conditioned(rng, ra);
        random_well_conditioned(rng, rb);
        auto a = TypeParam::make(ra);
        auto b = TypeParam::make(rb);
        const big ea = to_big(ra), eb = to_big(rb);

        const long double det = ea.determinant();
        EXPECT_NEAR(a.det(), det, 16 * eps * abs_term_sum(ea)) << "trial " << n;

        const big inv = ea.inverse();
        auto ours = TypeParam::inverse(a);
        const long double scale = inv.cwiseAbs().maxCoeff();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(ours(i, j), inv(i, j), 16 * eps * scale)
                    << "trial " << n << ", inverse(" << i << "," << j << ")";

        const V v(S(unit(rng)), S(unit(rng)), S(unit(rng)), S(unit(rng)));
        const Eigen::Matrix<long double, 4, 1> ev(v.x, v.y, v.z, v.w);
        V av = a * v;
        const Eigen::Matrix<long double, 4, 1> eav = ea * ev, bound = ea.cwiseAbs() * ev.cwiseAbs();
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(av[i], eav(i), 3 * eps * bound(i)) << "trial " << n << ", (M v)" << i;

        auto ab = a * b;
        const big eab = ea * eb, abound = ea.cwiseAbs() * eb.cwiseAbs();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(ab(i, j), eab(i, j), 3 * eps * abound(i, j))
                    << "trial " << n << ", (A B)(" << i << "," << j << ")";
    }
}

} // namespace
