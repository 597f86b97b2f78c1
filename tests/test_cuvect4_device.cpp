// Every 4-D operation run in device code, its inputs and results travelling as raw bytes through
// device memory and a matrix as a by-value kernel argument, against the same calls on the host,
// bit for bit (the host backend compiles both sides alike, so even the fused multiply-adds that
// a GPU may use do not enter).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "device/vect4_kernels.hpp"
#include "support/device_compare.hpp"
#if !ZUVOVEV_BACKEND_CUDA
#include "zuvovev/hostgpu.hpp"
#endif
#include "support/device_test.hpp"

namespace zv = zuvovev;
template <typename S>
using vect4_case = zuvovev_tests::vect4_case<S>;
template <typename S>
using vect4_results = zuvovev_tests::vect4_results<S>;

namespace {

// Random matrices, with a few that reach the singular, tiny-determinant and NaN branches of the
// inverses; vectors with a zero and a NaN; scalars with a zero; indices in and out of range.
template <typename Case, typename S>
std::vector<Case> make_cases(bool wild_pairs) {
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> unit(-4, 4);
    std::uniform_int_distribution<int> small(0, 3), wide(-6, 20);
    std::vector<Case> cases(40);
    for (std::size_t n = 0; n < cases.size(); ++n) {
        Case& c = cases[n];
        for (int k = 0; k < 16; ++k) {
            c.a[k] = S(unit(rng));
            c.b[k] = S(unit(rng));
        }
        if (n % 8 == 1)
            for (int k = 0; k < 16; ++k)
                c.a[k] = k % 5 == 0 ? S(1e-4) : S(0); // det 1e-16
        if (n % 8 == 2)
            for (int j = 0; j < 4; ++j)
                c.a[2 + 4 * j] = 0; // a zero row
        if (n % 8 == 3) c.a[6] = std::numeric_limits<S>::quiet_NaN();
        for (int q = 0; q < 4; ++q) {
            c.u[q] = n % 8 == 4 ? S(0) : S(unit(rng));
            c.v[q] = S(unit(rng));
        }
        if (n % 8 == 5) c.v[2] = std::numeric_limits<S>::quiet_NaN();
        c.s = n % 8 == 6 ? S(0) : S(unit(rng));
        c.i = wild_pairs ? wide(rng) : small(rng);
        c.j = wild_pairs ? wide(rng) - 4 : small(rng);
        c.k = wide(rng);
    }
    return cases;
}

// Runs the cases in the kernel and on the host and compares the two records scalar by scalar
// (products and sums of products, which nvcc contracts into FMAs: 16 ulp of the case's largest
// result; bit for bit on the host backend and with ZUVOVEV_CUDA_NO_FMAD); the first differing
// case is reported. Returns the host results.
template <typename S, typename R, typename Case, typename M>
std::vector<R> device_equals_host(const std::vector<Case>& cases, const M& shift) {
    const int n = static_cast<int>(cases.size());
    std::vector<R> device(cases.size()), host(cases.size());
    std::memset(static_cast<void*>(device.data()), 0xA5, device.size() * sizeof(R));
    EXPECT_TRUE(zuvovev_tests::run_vect4_kernel(cases.data(), n, shift, device.data()));
    for (int c = 0; c < n; ++c) {
        zuvovev_tests::evaluate_vect4(cases[c], shift, host[c]);
        const ::testing::AssertionResult same =
            zuvovev_tests::device_record_agrees<S>(device[c], host[c], {16, 0});
        if (!same) {
            ADD_FAILURE() << "case " << c << ", " << same.message();
            break;
        }
    }
    return host;
}

// Leaves the pending error to the tests.
class Vect4Device : public zuvovev_tests::leak_checked {
  protected:
    Vect4Device() : leak_checked_t(zuvovev_tests::pending::ignored) {}
};

TEST_F(Vect4Device, DoubleOperationsMatchTheHost) {
    zv::cumat4 shift;
    for (int k = 0; k < 16; ++k)
        shift[k] = 0.25 * k - 1;
    std::vector<vect4_results<double>> host = device_equals_host<double, vect4_results<double>>(
        make_cases<vect4_case<double>, double>(false), shift);
    // The special cases reach the branches they are meant for (cumat4 has no const accessors).
    EXPECT_EQ(host[1].m_inverse[0], 0.0) << "det 1e-16 inverts to zero";
    EXPECT_EQ(host[2].det, 0.0);
    EXPECT_TRUE(std::isnan(host[3].det));
    EXPECT_NE(host[0].m_inverse[0], 0.0);
}

TEST_F(Vect4Device, FloatOperationsMatchTheHost) {
    std::vector<vect4_case<float>> cases = make_cases<vect4_case<float>, float>(true);
    std::mt19937 rng(5);
    for (vect4_case<float>& c : cases)
        for (float& x : c.p)
            x = float(std::uniform_real_distribution<double>(-9, 9)(rng));
    zv::cumat4f shift;
    for (int k = 0; k < 16; ++k)
        shift[k] = 0.25f * k - 1;
    const std::vector<vect4_results<float>> host =
        device_equals_host<float, vect4_results<float>>(cases, shift);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(host[1].m_inverse[0], inf) << "det 1e-16 inverts to infinities";
    EXPECT_EQ(host[2].det, 0.0f);
    EXPECT_TRUE(std::isnan(host[3].det));
    EXPECT_NE(host[0].m_inverse[0], inf);
}

} // namespace
