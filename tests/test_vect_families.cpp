// What the 2-D and 4-D families promise alike in both precisions, typed over the four vector and
// matrix pairs, so that a rule written once in their templates is checked once for each: storage
// order, index fallbacks of vectors, exact negation, products with the identity, transposes,
// inverses of exact diagonals, the zero-length cases of normalize and proj, and the rules each
// precision reads from its element type (in-place operators, operand passing).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "zuvovev/cuvect2.hpp"
#include "zuvovev/cuvect2f.hpp"
#include "zuvovev/cuvect4.hpp"
#include "zuvovev/cuvect4f.hpp"

namespace zv = zuvovev;

namespace {

template <typename V_, typename M_, int N_>
struct family {
    using V = V_;
    using M = M_;
    using T = std::remove_reference_t<decltype(V().x)>;
    static constexpr int n = N_;
    static V vector(const T (&c)[N_]) {
        if constexpr (N_ == 2)
            return V(c[0], c[1]);
        else
            return V(c[0], c[1], c[2], c[3]);
    }
    // The matrix with M(i, j) = rows[n*i + j].
    static M rows(const T (&r)[N_ * N_]) {
        M m;
        for (int i = 0; i < N_; ++i)
            for (int j = 0; j < N_; ++j)
                m(i, j) = r[N_ * i + j];
        return m;
    }
};

using Families =
    ::testing::Types<family<zv::cuvect2, zv::cumat2, 2>, family<zv::cuvect2f, zv::cumat2f, 2>,
                     family<zv::cuvect4, zv::cumat4, 4>, family<zv::cuvect4f, zv::cumat4f, 4>>;

template <typename F>
class VectFamilies : public ::testing::Test {};
TYPED_TEST_SUITE(VectFamilies, Families);

template <typename T>
bool same_bits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename F>
bool same_matrix(const typename F::M& a, const typename F::M& b) {
    for (int k = 0; k < F::n * F::n; ++k)
        if (!same_bits(a.data()[k], b.data()[k])) return false;
    return true;
}

template <typename F>
typename F::M identity() {
    typename F::M m;
    for (int i = 0; i < F::n; ++i)
        m(i, i) = 1;
    return m;
}

TYPED_TEST(VectFamilies, StorageIsColumnMajorAndVectorIndicesFallBackToX) {
    using F = TypeParam;
    using T = typename F::T;
    using V = typename F::V;
    using M = typename F::M;
    // The rules of each precision, read from the element type: in-place operators and a matrix
    // from an array only in float, operands by value only in double.
    constexpr bool single = std::is_same<T, float>::value;
    const auto plus_eq = [](auto& a, auto b) -> decltype(a += b) { return a += b; };
    static_assert(std::is_invocable_v<decltype(plus_eq), V&, V> == single);
    static_assert(std::is_invocable_v<decltype(plus_eq), M&, M> == single);
    static_assert(std::is_constructible_v<M, const float*> == single);
    using add = V (V::*)(std::conditional_t<single, const V&, V>) const;
    [[maybe_unused]] const add by_rule = &V::operator+;
    T r[F::n * F::n];
    for (int k = 0; k < F::n * F::n; ++k)
        r[k] = T(k + 1);
    const typename F::M m = F::rows(r);
    for (int i = 0; i < F::n; ++i)
        for (int j = 0; j < F::n; ++j)
            EXPECT_EQ(m.data()[i + F::n * j], r[F::n * i + j]) << i << "," << j;
    T c[F::n];
    for (int k = 0; k < F::n; ++k)
        c[k] = T(10 * (k + 1));
    typename F::V v = F::vector(c);
    for (int k = 0; k < F::n; ++k)
        EXPECT_EQ(v[k], c[k]);
    EXPECT_EQ(v[F::n], c[0]);
    EXPECT_EQ(v[-1], c[0]);
    v[F::n + 3] = T(-1); // writes x
    EXPECT_EQ(v.x, T(-1));
}

TYPED_TEST(VectFamilies, NegationIsExactAndProductsWithTheIdentityAreTheOperand) {
    using F = TypeParam;
    using T = typename F::T;
    T r[F::n * F::n];
    for (int k = 0; k < F::n * F::n; ++k)
        r[k] = k % 3 == 0 ? T(0) : T(0.1) * T(k) - T(1);
    const typename F::M m = F::rows(r);
    const typename F::M neg = -m;
    for (int k = 0; k < F::n * F::n; ++k)
        EXPECT_TRUE(same_bits(neg.data()[k], -m.data()[k])) << k;
    EXPECT_TRUE(std::signbit(neg.data()[0])) << "+0 negates to -0";
    EXPECT_TRUE(same_matrix<F>(-(-m), m));
    EXPECT_TRUE(same_matrix<F>(m * identity<F>(), m));
    EXPECT_TRUE(same_matrix<F>(identity<F>() * m, m));
    EXPECT_TRUE(same_matrix<F>(m.transpose().transpose(), m));
    T c[F::n];
    for (int k = 0; k < F::n; ++k)
        c[k] = T(0.3) * T(k + 1);
    const typename F::V v = F::vector(c);
    const typename F::V iv = identity<F>() * v;
    for (int k = 0; k < F::n; ++k)
        EXPECT_TRUE(same_bits(iv[k], v[k])) << k;
    const typename F::V nv = -v;
    for (int k = 0; k < F::n; ++k)
        EXPECT_TRUE(same_bits(nv[k], -v[k])) << k;
}

TYPED_TEST(VectFamilies, AnExactDiagonalInvertsExactly) {
    using F = TypeParam;
    using T = typename F::T;
    typename F::M d;
    for (int i = 0; i < F::n; ++i)
        d(i, i) = T(2 << i);
    const typename F::M inv = d.inverse();
    for (int i = 0; i < F::n; ++i)
        for (int j = 0; j < F::n; ++j)
            EXPECT_EQ(inv(i, j), i == j ? T(1) / T(2 << i) : T(0)) << i << "," << j;
    EXPECT_TRUE(same_matrix<F>(d * inv, identity<F>()));
    EXPECT_EQ(zv::det(d), T(F::n == 2 ? 8 : 1024));
}

TYPED_TEST(VectFamilies, ZeroLengthsNormalizeAndProjectToZero) {
    using F = TypeParam;
    using T = typename F::T;
    T zero[F::n] = {}, some[F::n];
    for (int k = 0; k < F::n; ++k)
        some[k] = T(k) - T(1.5);
    const typename F::V z = F::vector(zero), s = F::vector(some);
    EXPECT_TRUE(zv::normalize(z) == z);
    EXPECT_TRUE(zv::proj(s, z) == z);
    T nan_c[F::n];
    for (int k = 0; k < F::n; ++k)
        nan_c[k] = std::numeric_limits<T>::quiet_NaN();
    EXPECT_TRUE(zv::normalize(F::vector(nan_c)) == z) << "a NaN length normalizes to zero";
    EXPECT_EQ(zv::norm(s), std::sqrt(zv::dot(s, s)));
}

} // namespace
