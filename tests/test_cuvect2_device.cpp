// Every 2-D operation run in device code, its inputs and results travelling as raw bytes through
// device memory and a matrix as a by-value kernel argument, against the same calls on the host,
// bit for bit, in both precisions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "device/vect2_kernels.hpp"
#include "support/device_compare.hpp"
#if !ZUVOVEV_BACKEND_CUDA
#include "zuvovev/hostgpu.hpp"
#endif

namespace zv = zuvovev;
using zuvovev_tests::vect2_case;
using zuvovev_tests::vect2_family;
using zuvovev_tests::vect2_results;

namespace {

template <typename S>
class Vect2Kernel : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Vect2Kernel, Precisions);

// The matrix with rows (r[0], r[1]) and (r[2], r[3]), through the accessor both families have.
template <typename S>
typename vect2_family<S>::M rows(const S (&r)[4]) {
    typename vect2_family<S>::M m;
    m(0, 0) = r[0];
    m(0, 1) = r[1];
    m(1, 0) = r[2];
    m(1, 1) = r[3];
    return m;
}

// Hand-picked cases that reach the documented results and the singular, NaN, infinite and
// signed-zero paths, then random ones. Matrix indices stay in range in double, where the
// accessors do not test them; in float they also go out of range.
template <typename S>
std::vector<vect2_case<S>> make_cases() {
    const S nan = std::numeric_limits<S>::quiet_NaN(), inf = std::numeric_limits<S>::infinity();
    const bool wild = sizeof(S) == sizeof(float);
    struct In {
        S a[4], b[4], u[2], v[2], s, angle, p[4];
        int i, j, k, vi;
    };
    const In fixed[] = {
        {{1, 2, 3, 4}, {5, 6, 7, 8}, {3, 4}, {1, 0}, 3, S(0.3), {1, 2, 3, 4}, 0, 1, 2, 1},
        {{1, 2, 2, 4}, {-1, -1, -1, -1}, {0, 0}, {0, 3}, -2, S(-1.2), {1, 2, 2, 4}, 1, 0, 3, 7},
        {{nan, 0, 0, 1}, {0, 0, 0, 0}, {nan, 1}, {0, 0}, 0, 0, {-1, 0, 0, 0}, 1, 1, 0, -1},
        {{-0.0, 1, inf, 2},
         {S(1e30), S(1e-30), 3, 4},
         {S(1e20), S(1e20)},
         {-5, 2},
         S(1e-40),
         10,
         {0, 0, 0, 0},
         0,
         0,
         1,
         0},
        {{5, 1, -5, 2}, {0.5, 0.25, 4, 8}, {-1, 2}, {inf, 1}, 3, S(2.5), {4, 0, 0, 2}, 1, 1, 3, 2},
    };
    std::vector<vect2_case<S>> cases;
    for (const In& in : fixed) {
        vect2_case<S> c;
        c.a = rows(in.a);
        c.b = rows(in.b);
        c.u = typename vect2_family<S>::V(in.u[0], in.u[1]);
        c.v = typename vect2_family<S>::V(in.v[0], in.v[1]);
        c.s = in.s;
        c.angle = in.angle;
        for (int q = 0; q < 4; ++q)
            c.p[q] = in.p[q];
        c.i = in.i;
        c.j = in.j;
        c.k = in.k;
        c.vi = in.vi;
        cases.push_back(c);
    }
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(-4, 4);
    std::uniform_int_distribution<int> in_range(0, 1), out_of_range(-3, 5);
    for (int n = 0; n < 30; ++n) {
        vect2_case<S> c;
        S ra[4], rb[4];
        for (int q = 0; q < 4; ++q) {
            ra[q] = S(unit(rng));
            rb[q] = S(unit(rng));
            c.p[q] = S(unit(rng));
        }
        c.a = rows(ra);
        c.b = rows(rb);
        c.u = typename vect2_family<S>::V(S(unit(rng)), S(unit(rng)));
        c.v = typename vect2_family<S>::V(S(unit(rng)), S(unit(rng)));
        c.s = S(unit(rng));
        c.angle = S(unit(rng));
        c.i = wild ? out_of_range(rng) : in_range(rng);
        c.j = wild ? out_of_range(rng) : in_range(rng);
        c.k = wild ? out_of_range(rng) : 2 * in_range(rng) + in_range(rng);
        c.vi = out_of_range(rng);
        cases.push_back(c);
    }
    return cases;
}

TYPED_TEST(Vect2Kernel, EveryOperationMatchesTheHost) {
    using S = TypeParam;
#if !ZUVOVEV_BACKEND_CUDA
    zv::hostgpu::reset();
    const std::size_t live = zv::hostgpu::live_allocations();
    const std::size_t bytes = zv::hostgpu::live_bytes();
#endif

    const std::vector<vect2_case<S>> cases = make_cases<S>();
    const int n = static_cast<int>(cases.size());
    const typename vect2_family<S>::M shift = rows<S>({0.5, -0.5, 2, -0.0});
    std::vector<vect2_results<S>> device(n), host(n);
    ASSERT_TRUE(zuvovev_tests::run_vect2_kernel(cases.data(), n, shift, device.data()));

    // Products and sums of products, which nvcc contracts into FMAs (16 ulp of the case's largest
    // result); the rotations and every product with them also take sin and cos from CUDA's libm
    // (4 ulp more, also with ZUVOVEV_CUDA_NO_FMAD). Bit for bit on the host backend.
    using R = vect2_results<S>;
    constexpr std::size_t rotation = offsetof(R, rotation) / sizeof(S);
    const zuvovev_tests::record_span m_rotation{offsetof(R, m_rotation) / sizeof(S), 4, {16, 4}};
    const zuvovev_tests::record_span rotated{rotation, sizeof(R) / sizeof(S) - rotation, {16, 4}};
    for (int c = 0; c < n; ++c) {
        zuvovev_tests::evaluate_vect2(cases[c], shift, host[c]);
        EXPECT_TRUE(zuvovev_tests::device_record_agrees<S>(device[c], host[c], {16, 0},
                                                           {m_rotation, rotated}))
            << "case " << c;
    }

    // The kernel really ran: results known independently of the code.
    EXPECT_EQ(device[0].det, -2);
    const S inverse[4] = {-2, 1.5, 1, -0.5}, infinite = std::numeric_limits<S>::infinity();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(device[0].m_inverse[k], inverse[k]) << k;
        EXPECT_EQ(device[1].m_inverse[k], infinite) << k;
    }
    EXPECT_EQ(device[0].v_normalized.x, S(0.6));
    EXPECT_EQ(device[0].rows_prod_null[2], 3) << "a null operand leaves the product alone";
    if (sizeof(S) == sizeof(float)) {
        EXPECT_EQ(static_cast<double>(device[4].m_quot[0]), 1.6666666269302368);
        EXPECT_EQ(device[0].m_from_values[1], 3) << "row order in";
        EXPECT_EQ(device[0].m_from_array[1], 2) << "storage order in";
    }
#if !ZUVOVEV_BACKEND_CUDA
    EXPECT_EQ(zv::hostgpu::live_allocations(), live);
    EXPECT_EQ(zv::hostgpu::live_bytes(), bytes);
#endif
}

} // namespace
