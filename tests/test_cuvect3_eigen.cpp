// The 3-D families against Eigen as an independent oracle, on random well-conditioned inputs:
// determinant, inverse, products, cross product, normalisation and the axis-angle rotation.
// Eigen computes in double from the same element values, so for the float family it is a more
// accurate reference. The rotation of this library is the transpose of Eigen's (it turns by minus
// the angle under M * w), and both families take float sines, cosines and roots, so those
// tolerances are float-sized in double too.
#include "zuvovev/cuvect3.hpp"
#include "zuvovev/cuvect3f.hpp"

#include <gtest/gtest.h>

#include <eigen3/Eigen/Dense>

#include <cmath>
#include <random>

#include "device/vect3_kernels.hpp"

namespace zv = zuvovev;

namespace {

// Worst absolute errors allowed, about ten times the worst seen over these trials. Inputs have
// elements of magnitude up to 5 (matrices: entries in [-1, 1] plus 4 on the diagonal, so every
// eigenvalue lies at least 1 from 0; vectors: entries in [-1, 1], or scaled by 10^-3 to 10^3
// for the normalisation). A determinant sums six products of about 64, so its error is a few
// hundred units of epsilon; the inverse's elements are below 1.
template <typename S>
struct tolerance;
template <>
struct tolerance<double> {
    static constexpr double det = 5e-13, inverse = 2e-15, product = 3e-14, cross = 1e-15;
    // The length's root is single precision (relative error about 2^-24 each for rounding the
    // sum and for the root), and so are the rotation's sine and cosine.
    static constexpr double unit = 1.5e-7, rotation = 1e-6;
};
template <>
struct tolerance<float> {
    static constexpr double det = 1e-4, inverse = 1e-6, product = 2e-5, cross = 1e-6;
    static constexpr double unit = 2.5e-7, rotation = 1e-6;
};

template <typename S>
class Vect3Eigen : public ::testing::Test {
  protected:
    using F = zuvovev_tests::vect3_family<S>;
    using V = typename F::V;
    using M = typename F::M;
    using T = tolerance<S>;

    std::mt19937 gen{20240601};
    std::uniform_real_distribution<double> unit_box{-1.0, 1.0};

    M random_matrix() {
        M m;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m(i, j) = static_cast<S>(unit_box(gen) + (i == j ? 4 : 0));
        return m;
    }
    V random_vector(double scale = 1) {
        return V(static_cast<S>(scale * unit_box(gen)), static_cast<S>(scale * unit_box(gen)),
                 static_cast<S>(scale * unit_box(gen)));
    }
    static Eigen::Matrix3d eigen(const M& m) {
        Eigen::Matrix3d e;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                e(i, j) = m(i, j);
        return e;
    }
    static Eigen::Vector3d eigen(const V& v) { return Eigen::Vector3d(v.x, v.y, v.z); }
    static double max_error(const M& m, const Eigen::Matrix3d& e) {
        return (eigen(m) - e).cwiseAbs().maxCoeff();
    }
    static double max_error(const V& v, const Eigen::Vector3d& e) {
        return (eigen(v) - e).cwiseAbs().maxCoeff();
    }
};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Vect3Eigen, Precisions);

constexpr int trials = 500;

TYPED_TEST(Vect3Eigen, DeterminantInverseAndProducts) {
    using T = typename TestFixture::T;
    for (int t = 0; t < trials; ++t) {
        SCOPED_TRACE(t);
        auto m = this->random_matrix(), b = this->random_matrix();
        auto v = this->random_vector();
        const Eigen::Matrix3d em = this->eigen(m), eb = this->eigen(b);
        EXPECT_NEAR(m.det(), em.determinant(), T::det);
        EXPECT_LE(this->max_error(m.inverse(), em.inverse()), T::inverse);
        EXPECT_LE(this->max_error(m * v, em * this->eigen(v)), T::product);
        EXPECT_LE(this->max_error(m * b, em * eb), T::product);
        EXPECT_LE(this->max_error(m.transpose(), em.transpose()), 0);
        if constexpr (std::is_same<TypeParam, double>::value) {
            EXPECT_NEAR(zv::mat3f_det(m.data()), em.determinant(), T::det);
            auto bare = m;
            zv::mat3f_inverse(bare.data());
            EXPECT_LE(this->max_error(bare, em.inverse()), T::inverse);
            EXPECT_LE(this->max_error(zv::mat3f_mult(m.data(), v), em * this->eigen(v)),
                      T::product);
            auto c = m;
            zv::mat3f_mult(m.data(), b.data(), c.data());
            EXPECT_LE(this->max_error(c, em * eb), T::product);
        }
    }
}

TYPED_TEST(Vect3Eigen, CrossAndNormalize) {
    using F = typename TestFixture::F;
    using T = typename TestFixture::T;
    std::uniform_real_distribution<double> decades(-3, 3);
    for (int t = 0; t < trials; ++t) {
        SCOPED_TRACE(t);
        const auto a = this->random_vector(), b = this->random_vector();
        const Eigen::Vector3d ea = this->eigen(a), eb = this->eigen(b);
        EXPECT_LE(this->max_error(F::cross(a, b), ea.cross(eb)), T::cross);
        EXPECT_NEAR(F::dot(a, b), ea.dot(eb), T::cross);
        const auto w = this->random_vector(std::pow(10.0, decades(this->gen)));
        const Eigen::Vector3d ew = this->eigen(w);
        EXPECT_LE(this->max_error(F::normalize(w), ew.normalized()), T::unit);
        EXPECT_NEAR(F::norm(w) / ew.norm(), 1, T::unit);
        EXPECT_LE(this->max_error(F::proj(a, w), ea.dot(ew.normalized()) * ew.normalized()),
                  2 * T::unit);
    }
}

TYPED_TEST(Vect3Eigen, RotationIsTheTransposeOfEigens) {
    using S = TypeParam;
    using T = typename TestFixture::T;
    std::uniform_real_distribution<double> angles(-3.14, 3.14);
    for (int t = 0; t < trials; ++t) {
        SCOPED_TRACE(t);
        const auto axis = this->random_vector(10);
        const S angle = static_cast<S>(angles(this->gen));
        const Eigen::Vector3d u = this->eigen(axis).normalized();
        const Eigen::Matrix3d turn = Eigen::AngleAxisd(angle, u).toRotationMatrix();
        auto r = zv::rotmat_from_axisangle(axis, angle);
        EXPECT_LE(this->max_error(r, turn.transpose()), T::rotation);
        const auto w = this->random_vector();
        const Eigen::Vector3d back = Eigen::AngleAxisd(-angle, u) * this->eigen(w);
        EXPECT_LE(this->max_error(r * w, back), T::rotation);
    }
}

} // namespace
