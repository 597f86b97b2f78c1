// Generators and hash noise: the steps against exact integer arithmetic, the documented streams
// from seed 133, the seeds that give exactly 0 and exactly 1, null seeds, and hash properties.
#include "zuvovev/vorcu_random.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "device/core_kernels.hpp"
#include "support/device_compare.hpp"
#include "support/device_test.hpp"

namespace zv = zuvovev;

namespace {

// Exact residues, independent of the library's wrap-around arithmetic.
int reference_step32(int s) {
    // The product is taken in 64 bits, where 25137 times a 32-bit seed cannot overflow. C++
    // division truncates toward zero, so a negative seed leaves a negative remainder until m is
    // added: seed -1 gives -25136, then 536845776.
    const std::int64_t m = 536870912;
    return static_cast<int>(((25137LL * s + 1) % m + m) % m);
}

// The residue is modulo 2^32 - 1, not a power of two, so the 64-bit wrap of a large product
// changes the answer and has to happen before the reduction. Seed -1 gives -1201632, which m lifts
// to 4293765663.
long reference_step64(long s) {
    const __int128 m = 4294967295LL;
    // The product wraps in 64 bits first, as a 64-bit machine multiplies.
    const std::int64_t p =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(s) * 1201633ULL + 1);
    return static_cast<long>(((p % m) + m) % m);
}

// The seed whose step gives `target`: the inverse of the step modulo m.
std::int64_t seed_before(std::int64_t target, std::int64_t mult, std::int64_t m) {
    // Extended Euclid: t * mult stays congruent to r modulo m, and likewise new_t to new_r. When
    // new_r reaches 0, r is the greatest common divisor, so t is the inverse only if mult and m
    // share no factor, which holds for both generators.
    std::int64_t t = 0, new_t = 1, r = m, new_r = mult;
    while (new_r != 0) {
        const std::int64_t q = r / new_r;
        std::int64_t tmp = t - q * new_t;
        t = new_t;
        new_t = tmp;
        tmp = r - q * new_r;
        r = new_r;
        new_r = tmp;
    }
    // Euclid can leave t negative, so it is brought into 0..m-1 before it is used as a factor.
    const std::int64_t inverse = (t % m + m) % m;
    // Adding m keeps the factor non-negative for target 0. With m near 2^32 the product can
    // approach 2^65, hence the 128-bit type. For target 0, multiplier 25137 and m = 2^29 the
    // result is 156125487.
    return static_cast<std::int64_t>((static_cast<__int128>(target - 1 + m) * inverse) % m);
}

// Expected values are compared as rounded text, so a test can quote the same four decimals that
// the self tests print.
std::string four_places(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%1.4f", v);
    return buf;
}

TEST(Step32, MatchesTheExactResidueForEverySign) {
    // INT_MIN is written as a difference because 2147483648 does not fit an int literal.
    const int fixed[] = {0, 1, -1, 133, 2147483647, -2147483647 - 1, 156125487, 536870911};
    for (int s : fixed)
        EXPECT_EQ(zv::detail::dpr32_step(s), reference_step32(s)) << s;
    // A fixed generator seed makes a failing case repeatable with the same standard library.
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> any(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 100000; ++i) {
        const int s = any(gen);
        ASSERT_EQ(zv::detail::dpr32_step(s), reference_step32(s)) << s;
    }
    // -1 and 2147483647 differ by 2^31, a multiple of the modulus 2^29, so both must step to the
    // same residue.
    int s = -1;
    zv::dpr32_nextseed(&s);
    EXPECT_EQ(s, 536845776);
    s = 2147483647;
    zv::dpr32_nextseed(&s);
    EXPECT_EQ(s, 536845776);
    s = 0;
    zv::dpr32_nextseed(&s);
    EXPECT_EQ(s, 1);
    // 25137 * 156125487 + 1 is exactly 7310 * 2^29, so this seed steps to 0.
    s = 156125487;
    zv::dpr32_nextseed(&s);
    EXPECT_EQ(s, 0);
}

TEST(Step64, MatchesTheExactResidue) {
    // 7675698018325 is the largest seed whose product with 1201633, plus 1, still fits a signed
    // 64-bit integer; the next one wraps. Its negative checks the other end without a wrap.
    const long fixed[] = {0, 1, -1, 133, 3447778238L, 4294967294L, 7675698018325L, -7675698018325L};
    for (long s : fixed)
        EXPECT_EQ(zv::detail::dpr64_step(s), reference_step64(s)) << s;
    std::mt19937_64 gen(11);
    std::uniform_int_distribution<long> any(LONG_MIN, LONG_MAX);
    for (int i = 0; i < 100000; ++i) {
        const long s = any(gen);
        const long r = zv::detail::dpr64_step(s);
        ASSERT_EQ(r, reference_step64(s)) << s;
        // The result must lie in 0..4294967294 even after a wrapped product, since the uniform
        // maps reach exactly 1 at the top of that range.
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 4294967294L);
    }
    long s = -1;
    zv::dpr64_nextseed(&s);
    EXPECT_EQ(s, 4293765663L);
    // 1201633 * 3447778238 + 1 is exactly 964609 * 4294967295, so the residue is 0.
    s = 3447778238L;
    zv::dpr64_nextseed(&s);
    EXPECT_EQ(s, 0);
}

// Skipping n steps lands where n single steps land, from seeds of every sign and size.
TEST(Skip, EqualsThatManySingleSteps) {
    const int seeds32[] = {0, 1, 15, -7, INT_MAX, INT_MIN, 536870911};
    const long seeds64[] = {0, 133, -5, 4294967294L, 4294967295L, LONG_MAX, LONG_MIN};
    // Zero steps must return the seed as given, even one outside the modulus such as INT_MIN. The
    // counts around 98304 straddle the length after which dpr64 repeats, and 250001 passes it more
    // than twice.
    const unsigned long long counts[] = {0, 1, 2, 3, 64, 1000, 98303, 98304, 98305, 250001};
    for (unsigned long long n : counts) {
        for (int s : seeds32) {
            int t = s;
            for (unsigned long long k = 0; k < n; ++k)
                zv::dpr32_nextseed(&t);
            EXPECT_EQ(zv::dpr32_skip(s, n), t) << "seed " << s << ", " << n << " steps";
        }
        for (long s : seeds64) {
            long t = s;
            for (unsigned long long k = 0; k < n; ++k)
                zv::dpr64_nextseed(&t);
            EXPECT_EQ(zv::dpr64_skip(s, n), t) << "seed " << s << ", " << n << " steps";
        }
    }
}

// Stream k of a family `steps` apart starts k * steps on, also where that product leaves 64 bits
// (reduced by the period: 2^29 for dpr32; for dpr64 every orbit after the first step repeats
// within 98304 steps).
TEST(Skip, StreamSeedsAreTheirDistanceApart) {
    for (unsigned long long steps : {1ull, 7ull, 5000ull})
        for (unsigned long long k : {0ull, 1ull, 2ull, 31ull}) {
            EXPECT_EQ(zv::dpr32_stream_seed(15, steps, k), zv::dpr32_skip(15, k * steps));
            EXPECT_EQ(zv::dpr64_stream_seed(133, steps, k), zv::dpr64_skip(133, k * steps));
        }
    // The product is about 3 * 2^70, far beyond 64 bits, so the expected distance is formed in 128
    // bits and then reduced.
    const unsigned long long steps = (3ull << 40) + 5, k = (1ull << 30) + 7;
    const unsigned __int128 total = static_cast<unsigned __int128>(steps) * k;
    // Modulo 2^29 the factors are 5 and 7, so the stream must start 35 steps after seed 15.
    EXPECT_EQ(zv::dpr32_stream_seed(15, steps, k),
              zv::dpr32_skip(15, static_cast<unsigned long long>(total % (1u << 29))));
    // A starting seed need not lie on its own cycle, so the first step is kept apart and the
    // remaining total - 1 are reduced. Here total is 32803 modulo 98304, which gives 1 + 32802 =
    // 32803 steps.
    EXPECT_EQ(zv::dpr64_stream_seed(133, steps, k),
              zv::dpr64_skip(133, 1 + static_cast<unsigned long long>((total - 1) % 98304)));
    // Streams drawn side by side never meet within their distance.
    const int a = zv::dpr32_stream_seed(15, 1000, 3), b = zv::dpr32_stream_seed(15, 1000, 4);
    // Walking from the start of stream 3 must miss the start of stream 4 for 1000 states and then
    // land on it, so the two ranges join with neither overlap nor gap.
    int t = a;
    for (int d = 0; d < 1000; ++d) {
        EXPECT_NE(t, b) << "stream 3 reached stream 4 after " << d << " steps";
        zv::dpr32_nextseed(&t);
    }
    EXPECT_EQ(t, b);
}

TEST(Streams, FromSeed133) {
    struct Expect32 {
        int seed;
        const char* value;
    };
    int s = 133;
    for (const Expect32& e : {Expect32{3343222, "0.0062"},
                              {286709143, "0.5340"},
                              {52604904, "0.0980"},
                              {16415593, "0.0306"}}) {
        // The first state is 25137 * 133 + 1 = 3343222, and dividing it by 2^29 gives 0.0062.
        const float r = zv::dpr32_randf(&s);
        EXPECT_EQ(s, e.seed);
        EXPECT_EQ(four_places(r), e.value);
        EXPECT_EQ(r, static_cast<float>(e.seed) * 0x1p-29f) << "advance first, then map";
    }
    s = 133;
    // A normal draw advances the seed twice, so these seeds begin with the second and fourth
    // states of the uniform list above. The first value agrees with sqrt(-2 ln u1) * cos(2 pi u2)
    // for u1 = 0.0062 and u2 = 0.5340.
    for (const Expect32& e :
         {Expect32{286709143, "-3.1145"}, {16415593, "2.1158"}, {439548411, "0.4233"}}) {
        EXPECT_EQ(four_places(zv::dpr32_randnf(&s)), e.value);
        EXPECT_EQ(s, e.seed);
    }
    struct Expect64 {
        long seed;
        const char* value;
    };
    const Expect64 expect64[] = {{159817190, "0.0372"},
                                 {736809936, "0.1716"},
                                 {1985699599, "0.4623"},
                                 {200606033, "0.0467"},
                                 {4084787310L, "0.9511"}};
    // Separate seeds let the double and float draws run in parallel; both must pass through the
    // same states, starting with 1201633 * 133 + 1 = 159817190.
    long d = 133, f = 133;
    for (const Expect64& e : expect64) {
        EXPECT_EQ(four_places(zv::dpr64_randd(&d)), e.value);
        EXPECT_EQ(d, e.seed);
        EXPECT_EQ(four_places(zv::dpr64_randf(&f)), e.value);
        EXPECT_EQ(f, e.seed);
    }
}

TEST(Maps, ExactEndsOfTheUniformRanges) {
    struct Case {
        int seed_after;
        float expected;
    };
    // Floats just below 2^29 are 32 apart. 536870896 is 2^29 - 16, a tie that rounds to even and
    // so up to 2^29, giving 1.0f; one less rounds down to 2^29 - 32, giving 0.99999994f. The
    // uniform range therefore includes 1.
    for (const Case& c : {Case{0, 0.0f},
                          {536870895, 0.99999994f},
                          {536870896, 1.0f},
                          {536870911, 1.0f},
                          {1, 0x1p-29f}}) {
        int s = static_cast<int>(seed_before(c.seed_after, 25137, 536870912));
        EXPECT_EQ(zv::dpr32_randf(&s), c.expected) << c.seed_after;
        EXPECT_EQ(s, c.seed_after);
    }
    int s = 156125487;
    EXPECT_EQ(zv::dpr32_randf(&s), 0.0f);
    // The first step gives the uniform 0, whose logarithm is minus infinity. The second goes from
    // 0 to 1, an angle so small that its cosine is positive, so the result is plus infinity and
    // the seed ends at 1.
    s = 156125487;
    EXPECT_EQ(zv::dpr32_randnf(&s), INFINITY) << "log of 0 is not guarded";
    EXPECT_EQ(s, 1);

    struct Case64 {
        long seed_after;
        double d;
        float f;
    };
    // Floats just below 2^32 are 256 apart, so 4294967168 is a tie that rounds up to 1.0f. For
    // 4294967167 the double quotient would itself round to 1.0f; expecting 0.99999994f pins the
    // float draw to rounding the seed first, not the double result.
    for (const Case64& c : {Case64{4294967294L, 1.0, 1.0f},
                            {4294967293L, 4294967293.0 / 4294967294.0, 1.0f},
                            {4294967168L, 4294967168.0 / 4294967294.0, 1.0f},
                            {4294967167L, 4294967167.0 / 4294967294.0, 0.99999994f},
                            {0, 0.0, 0.0f}}) {
        const long before = seed_before(c.seed_after, 1201633, 4294967295LL);
        long a = before, b = before;
        EXPECT_EQ(zv::dpr64_randd(&a), c.d) << c.seed_after;
        EXPECT_EQ(zv::dpr64_randf(&b), c.f) << c.seed_after;
        EXPECT_EQ(a, c.seed_after);
    }
    EXPECT_LT(4294967293.0 / 4294967294.0, 1.0);
}

TEST(Maps, NullSeedUsesAFixedLocalSeedAndWritesNothing) {
    zv::dpr32_nextseed(nullptr);
    zv::dpr64_nextseed(nullptr);
    // Repeating the calls shows that a null seed carries no state from one draw to the next.
    for (int i = 0; i < 3; ++i) {
        // The local seed behaves as 1, because 25137 * 1 + 1 = 25138. The dpr64 draws below match
        // state 1, which is one step after seed 0.
        EXPECT_EQ(zv::dpr32_randf(nullptr), 25138 * 0x1p-29f);
        EXPECT_NEAR(zv::dpr32_randnf(nullptr), 1.9772f, 5e-5f);
        EXPECT_EQ(zv::dpr64_randd(nullptr), 1.0 / 4294967294.0);
        EXPECT_EQ(zv::dpr64_randf(nullptr), 0x1p-32f);
    }
    int t = 1;
    const float expected = zv::dpr32_randnf(&t);
    EXPECT_EQ(zv::dpr32_randnf(nullptr), expected);
    // Two steps from 1: first 25138, then 25137 * 25138 + 1 = 631893907, less 2^29.
    EXPECT_EQ(t, 95022995);
}

TEST(Maps, NormalDeviatesLookNormal) {
    int s = 12345;
    double sum = 0, sum2 = 0;
    // With 200000 independent draws the standard error is about 0.002 for the mean and 0.003 for
    // the variance, so a tolerance of 0.02 leaves wide room. The fixed seed keeps the outcome
    // repeatable.
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double v = zv::dpr32_randnf(&s);
        sum += v;
        sum2 += v * v;
    }
    const double mean = sum / n, var = sum2 / n - mean * mean;
    EXPECT_NEAR(mean, 0.0, 0.02);
    EXPECT_NEAR(var, 1.0, 0.02);
}

TEST(Hash, ValuesAndSymmetries) {
    EXPECT_EQ(four_places(zv::fhash1d_su(0.0f)), "0.6432");
    EXPECT_EQ(four_places(zv::fhash1d_su(1.0f)), "0.8328");
    EXPECT_EQ(four_places(zv::fhash3d_su(0, 0, 0)), "0.0656");
    EXPECT_EQ(four_places(zv::fhash3d_su(1, 2, 3)), "0.5534");
    EXPECT_EQ(zv::fhash1d_su(1000000.0f), zv::fhash1d_su(0.0f));
    EXPECT_EQ(zv::fhash1d_su(-0.0f), zv::fhash1d_su(0.0f));
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> coord(-50000.0f, 50000.0f);
    for (int i = 0; i < 20000; ++i) {
        const float x = coord(gen), y = coord(gen), z = coord(gen), w = coord(gen);
        const float h = zv::fhash1d_su(x);
        ASSERT_GE(h, 0.0f);
        ASSERT_LT(h, 1.0f);
        ASSERT_EQ(h, zv::fhash1d_su(-x));
        // The period of 10000 is checked on whole numbers because ix + 10000 is then exact in
        // float; with a fraction the addition could round and change the hash.
        const float ix = std::floor(std::fabs(x));
        ASSERT_EQ(zv::fhash1d_su(ix), zv::fhash1d_su(ix + 10000.0f)) << ix;
        const float h4 = zv::fhash4d_su(x, y, z, w);
        ASSERT_GE(h4, 0.0f);
        ASSERT_LT(h4, 1.0f);
        // The four-coordinate hash is the three-coordinate hash of the last three, chained once
        // more.
        const float h3 = zv::fhash3d_su(y, z, w);
        // Equality is exact, so the grouping (1000 * h3) * h3 + x matters: another order can round
        // differently, and the hash magnifies that last bit.
        ASSERT_EQ(h4, zv::fhash1d_su((1000.0f * h3) * h3 + x));
    }
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        EXPECT_TRUE(std::isnan(zv::fhash1d_su(bad)));
        EXPECT_TRUE(std::isnan(zv::fhash3d_su(0, 0, bad)));
        EXPECT_TRUE(std::isnan(zv::fhash4d_su(bad, 0, 0, 0)));
    }
}

// Blank lines are kept as empty strings, while a final newline adds no extra entry, which the line
// counts below depend on.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

template <typename Seed, typename Draw>
void expect_stream(const std::vector<std::string>& lines, std::size_t first, Draw draw) {
    Seed seed = 133;
    for (std::size_t i = 0; i < 10; ++i) {
        // The draw is a statement of its own because the printed seed is the one after the step,
        // and the evaluation order of function arguments is unspecified.
        const double r = draw(&seed);
        char buf[96];
        std::snprintf(buf, sizeof buf, "seed: %lld rand: %1.4f", static_cast<long long>(seed), r);
        // Stops before reading past the end when the output is shorter than expected.
        ASSERT_LT(first + i, lines.size());
        EXPECT_EQ(lines[first + i], buf);
    }
}

TEST(SelfTests, Dprg32PrintsBothStreams) {
    const std::string printed = zuvovev_tests::stdout_of([&] { zv::test_dprg32(); });
    const auto lines = lines_of(printed);
    // Two headings, ten draws, two blank lines, a second heading and ten more draws make 25.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "Tests for dprg:");
    EXPECT_EQ(lines[1], "dpr32_randf test");
    EXPECT_EQ(lines[2], "seed: 3343222 rand: 0.0062");
    expect_stream<int>(lines, 2, zv::dpr32_randf);
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13], "");
    EXPECT_EQ(lines[14], "dpr32_randnf test");
    // The second stream starts again from 133 instead of continuing where the first one stopped.
    expect_stream<int>(lines, 15, zv::dpr32_randnf);
}

TEST(SelfTests, Dprg64PrintsBothStreams) {
    const std::string printed = zuvovev_tests::stdout_of([&] { zv::test_dprg64(); });
    const auto lines = lines_of(printed);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "Tests for dprg:");
    EXPECT_EQ(lines[1], "dpr64_randd test");
    EXPECT_EQ(lines[2], "seed: 159817190 rand: 0.0372");
    expect_stream<long>(lines, 2, zv::dpr64_randd);
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13], "");
    EXPECT_EQ(lines[14], "dpr64_randf test");
    expect_stream<long>(lines, 15, zv::dpr64_randf);
}

TEST(DeviceCode, GeneratorsAndHashMatchHostCalls) {
    const int seeds32[] = {133, 0, -1, 156125487, 2147483647};
    const long seeds64[] = {133, 0, -1, 3447778238L};
    const float coords[] = {0.0f, 1.0f, -17.5f, 4096.25f};
    for (int s32 : seeds32) {
        for (long s64 : seeds64) {
            for (float x : coords) {
                const auto dev = zuvovev_tests::run_random_kernel(s32, s64, x, 2.0f, -3.0f, x);
                // Seeds and uniform draws are integer arithmetic and exact scalings: exact. The
                // normal draw takes logf and cosf from CUDA's libm on a GPU (1 and 2 ulp there,
                // about 1 each in glibc; its largest value is below 8). The hash noise amplifies a
                // contracted multiply-add's last bit through fmodf without bound, so it matches
                // only where device code rounds as the host (ZUVOVEV_CUDA_NO_FMAD).
                using zuvovev_tests::device_agrees;
                // One host seed runs through the uniform draw and then the normal draw, three
                // steps in all, before it is compared with the device seed. Reordering these calls
                // would compare different states.
                int h32 = s32;
                EXPECT_EQ(dev.uniform32, zv::dpr32_randf(&h32));
                EXPECT_TRUE(device_agrees(dev.normal32, zv::dpr32_randnf(&h32), {0, 6}, 8.0f));
                EXPECT_EQ(dev.seed32, h32);
                // The double and float draws share this seed, so the float one maps the second
                // state.
                long h64 = s64;
                EXPECT_EQ(dev.uniform64d, zv::dpr64_randd(&h64));
                EXPECT_EQ(dev.uniform64f, zv::dpr64_randf(&h64));
                EXPECT_EQ(dev.seed64, h64);
                const zuvovev_tests::device_bound hash{zuvovev_tests::fma_unbounded, 0};
                EXPECT_TRUE(device_agrees(dev.hash1, zv::fhash1d_su(x), hash));
                EXPECT_TRUE(device_agrees(dev.hash3, zv::fhash3d_su(x, 2.0f, -3.0f), hash));
                EXPECT_TRUE(device_agrees(dev.hash4, zv::fhash4d_su(x, 2.0f, -3.0f, x), hash));
                // The range is checked separately, since it must hold even where the hash bound
                // lets the device value differ from the host's.
                EXPECT_GE(dev.hash4, 0.0f);
                EXPECT_LT(dev.hash4, 1.0f);
            }
        }
    }
}

} // namespace
