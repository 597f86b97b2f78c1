// Complex arithmetic and elementary functions against std::complex in a wider type (long double
// for cucomp128, double for cucomp64) at a few thousand random points per function.
//
// Error measure: max(|d re|, |d im|) / (eps * max(|re|, |im|)) of the reference, i.e. ulps of the
// larger part (normwise), so that a part which cancels to near zero is judged against the size of
// the result. Tolerance: 4 such ulps (the worst seen is about 2.3), and 24 for pow, whose error
// grows with |w log z| through the final exponential (worst seen about 15). The points keep away
// from overflow and from the real axis, where both branch cuts lie (ours along the positive half,
// the standard one along the negative half), and from the cancellation of the exponential formulas
// (sin near 0, sinh near the imaginary axis). log, arg and pow use the [0, 2pi] branch: the
// reference adds 2pi i to the standard logarithm below the real axis.
#include "zuvovev/vorcu_comp128.hpp"
#include "zuvovev/vorcu_comp64.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace cmp = zuvovev::cmp;
using cmp::cucomp128;
using cmp::cucomp64;

namespace {

template <typename C>
struct Oracle;

template <>
struct Oracle<cucomp128> {
    using S = double;
    using R = long double;
    static cucomp128 make(S re, S im) { return cmp::dtocomp(re, im); }
};

template <>
struct Oracle<cucomp64> {
    using S = float;
    using R = double;
    static cucomp64 make(S re, S im) { return cmp::dtocomp64(re, im); }
};

constexpr int kPoints = 4000;
constexpr double kTolerance = 4;     // ulps of the larger part
constexpr double kPowTolerance = 24; // exp magnifies the error of w log z

template <typename C>
class ComplexOracle : public ::testing::Test {
  protected:
    using S = typename Oracle<C>::S;
    using R = typename Oracle<C>::R;
    using Ref = std::complex<R>;

    // A value with parts in [lo, hi] and, when min_abs > 0, |part| >= min_abs.
    S part(S lo, S hi, S min_abs = 0) {
        std::uniform_real_distribution<S> d(lo, hi);
        for (;;) {
            const S v = d(rng_);
            if (std::abs(v) >= min_abs) return v;
        }
    }

    static Ref ref(C z) { return Ref(z.real, z.imag); }

    // The standard logarithm moved onto the [0, 2pi] branch.
    static Ref log_ours(Ref z) {
        const R two_pi = 2 * std::acos(R(-1));
        const Ref l = std::log(z);
        return l.imag() < 0 ? Ref(l.real(), l.imag() + two_pi) : l;
    }

    static double ulps(C got, Ref want) {
        const R scale = std::max(std::abs(want.real()), std::abs(want.imag()));
        const R err = std::max(std::abs(got.real - want.real()), std::abs(got.imag - want.imag()));
        return static_cast<double>(err / (scale * std::numeric_limits<S>::epsilon()));
    }

    // Runs kPoints samples of (z, w), reports the worst error and fails above `tolerance` ulps.
    void check(const char* name, double tolerance, const std::function<C()>& sample_z,
               const std::function<C()>& sample_w, const std::function<C(C, C)>& ours,
               const std::function<Ref(Ref, Ref)>& oracle) {
        double worst = 0;
        C worst_z, worst_w;
        for (int k = 0; k < kPoints; ++k) {
            const C z = sample_z();
            const C w = sample_w();
            const double e = ulps(ours(z, w), oracle(ref(z), ref(w)));
            ASSERT_FALSE(std::isnan(e)) << name << " at (" << z.real << ", " << z.imag << ")";
            if (e > worst) {
                worst = e;
                worst_z = z;
                worst_w = w;
            }
        }
        RecordProperty(std::string(name) + "_max_ulps", std::to_string(worst));
        EXPECT_LE(worst, tolerance)
            << name << " worst at z = (" << worst_z.real << ", " << worst_z.imag << "), w = ("
            << worst_w.real << ", " << worst_w.imag << ")";
    }

    std::mt19937_64 rng_{20240611};
};

using Families = ::testing::Types<cucomp128, cucomp64>;
TYPED_TEST_SUITE(ComplexOracle, Families);

TYPED_TEST(ComplexOracle, ProductAndQuotient) {
    using C = TypeParam;
    using Ref = typename TestFixture::Ref;
    using S = typename TestFixture::S;
    const auto any = [this] { return Oracle<C>::make(this->part(-10, 10), this->part(-10, 10)); };
    const auto divisor = [this] {
        return Oracle<C>::make(this->part(-10, 10, S(0.1)), this->part(-10, 10));
    };
    this->check(
        "product", kTolerance, any, any, [](C z, C w) { return z * w; },
        [](Ref z, Ref w) { return z * w; });
    this->check(
        "quotient", kTolerance, any, divisor, [](C z, C w) { return z / w; },
        [](Ref z, Ref w) { return z / w; });
    this->check(
        "quotient_by_real", kTolerance, any, divisor, [](C z, C w) { return z / w.real; },
        [](Ref z, Ref w) { return z / w.real(); });
}

TYPED_TEST(ComplexOracle, ExpAndLog) {
    using C = TypeParam;
    using Ref = typename TestFixture::Ref;
    using S = typename TestFixture::S;
    const auto unused = [] { return C(); };
    const auto for_exp = [this] {
        return Oracle<C>::make(this->part(-20, 20), this->part(-10, 10));
    };
    const auto off_axis = [this] {
        return Oracle<C>::make(this->part(-10, 10), this->part(-10, 10, S(0.5)));
    };
    this->check(
        "exp", kTolerance, for_exp, unused, [](C z, C) { return cmp::exp(z); },
        [](Ref z, Ref) { return std::exp(z); });
    this->check(
        "log", kTolerance, off_axis, unused, [](C z, C) { return cmp::log(z); },
        [](Ref z, Ref) { return TestFixture::log_ours(z); });
    this->check(
        "arg", kTolerance, off_axis, unused, [](C z, C) { return C(cmp::arg(z)); },
        [](Ref z, Ref) { return Ref(TestFixture::log_ours(z).imag()); });
    this->check(
        "abs", kTolerance, off_axis, unused, [](C z, C) { return C(cmp::abs(z)); },
        [](Ref z, Ref) { return Ref(std::abs(z)); });
}

TYPED_TEST(ComplexOracle, TrigonometricAndHyperbolic) {
    using C = TypeParam;
    using Ref = typename TestFixture::Ref;
    using S = typename TestFixture::S;
    const auto unused = [] { return C(); };
    // Off the real axis for the circular functions, off the imaginary axis for the hyperbolic.
    const auto circular = [this] {
        return Oracle<C>::make(this->part(-3, 3), this->part(-3, 3, S(0.5)));
    };
    const auto hyperbolic = [this] {
        return Oracle<C>::make(this->part(-3, 3, S(0.5)), this->part(-3, 3));
    };
    this->check(
        "sin", kTolerance, circular, unused, [](C z, C) { return cmp::sin(z); },
        [](Ref z, Ref) { return std::sin(z); });
    this->check(
        "cos", kTolerance, circular, unused, [](C z, C) { return cmp::cos(z); },
        [](Ref z, Ref) { return std::cos(z); });
    this->check(
        "tan", kTolerance, circular, unused, [](C z, C) { return cmp::tan(z); },
        [](Ref z, Ref) { return std::tan(z); });
    this->check(
        "sinh", kTolerance, hyperbolic, unused, [](C z, C) { return cmp::sinh(z); },
        [](Ref z, Ref) { return std::sinh(z); });
    this->check(
        "cosh", kTolerance, hyperbolic, unused, [](C z, C) { return cmp::cosh(z); },
        [](Ref z, Ref) { return std::cosh(z); });
    this->check(
        "tanh", kTolerance, hyperbolic, unused, [](C z, C) { return cmp::tanh(z); },
        [](Ref z, Ref) { return std::tanh(z); });
}

TYPED_TEST(ComplexOracle, PowOnTheZeroToTwoPiBranch) {
    using C = TypeParam;
    using Ref = typename TestFixture::Ref;
    using S = typename TestFixture::S;
    const auto base = [this] {
        return Oracle<C>::make(this->part(-3, 3), this->part(-3, 3, S(0.5)));
    };
    const auto exponent = [this] {
        return Oracle<C>::make(this->part(-1.5, 1.5), this->part(-1.5, 1.5));
    };
    this->check(
        "pow", kPowTolerance, base, exponent, [](C z, C w) { return cmp::pow(z, w); },
        [](Ref z, Ref w) { return std::exp(w * TestFixture::log_ours(z)); });
}

} // namespace
