// The 32-bit seed step against its defining form (a signed remainder with a sign fix-up) for
// every one of the 2^32 inputs, and jumps of the step against repeated steps.
#include "zuvovev/vorcu_random.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace zv = zuvovev;

namespace {

// (25137 s + 1) mod 2^29 as first written: the product wraps in 32 bits, then a signed
// remainder, then the residue made non-negative.
int defining_step(int s) {
    const int p = static_cast<int>(static_cast<unsigned>(s) * 25137u + 1u);
    const int r = p % 536870912;
    return r < 0 ? r + 536870912 : r;
}

TEST(SeedStep32, EqualsTheDefiningFormForAll2To32Inputs) {
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<unsigned long long> mismatches{0};
    std::atomic<long long> first_bad{-1};
    std::vector<std::thread> pool;
    const std::uint64_t span = (std::uint64_t(1) << 32) / workers + 1;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&, w] {
            const std::uint64_t from = w * span;
            const std::uint64_t to = std::min<std::uint64_t>(from + span, std::uint64_t(1) << 32);
            unsigned long long bad = 0;
            for (std::uint64_t u = from; u < to; ++u) {
                const int s = static_cast<int>(static_cast<std::uint32_t>(u));
                if (zv::detail::dpr32_step(s) != defining_step(s)) {
                    if (bad++ == 0) first_bad.store(static_cast<long long>(u));
                }
            }
            mismatches += bad;
        });
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(mismatches.load(), 0u) << "first at input " << first_bad.load();
}

TEST(SeedStep32, JumpEqualsRepeatedSteps) {
    const int seeds[] = {0, 1, -1, 15, 133, 2147483647, -2147483647 - 1, 536870911, 536870912};
    std::mt19937_64 gen(3);
    std::vector<unsigned long long> jumps = {0, 1, 2, 3, 4, 5, 31, 32, 33, 1000, 131071, 131072};
    for (int i = 0; i < 5; ++i)
        jumps.push_back(gen() % 300000);
    for (int s0 : seeds)
        for (unsigned long long k : jumps) {
            int s = s0;
            for (unsigned long long j = 0; j < k; ++j)
                s = defining_step(s);
            // k = 0 is the identity on the raw value; from one step on, a seed below 2^29.
            const int want = k == 0 ? static_cast<int>(static_cast<unsigned>(s0) & 0x1FFFFFFFu) : s;
            EXPECT_EQ(zv::detail::dpr32_jump(k)(s0), want) << "seed " << s0 << " jump " << k;
        }
    // Jumps compose: j then k is j + k.
    const auto a = zv::detail::dpr32_jump(12345), b = zv::detail::dpr32_jump(678);
    const auto ab = zv::detail::dpr32_then(a, b), whole = zv::detail::dpr32_jump(12345 + 678);
    for (int s0 : seeds)
        EXPECT_EQ(ab(s0), whole(s0)) << s0;
    // Far beyond 2^29 steps the masked map is periodic with period 2^29 (a full-period
    // generator): jumping 2^29 is the identity on seeds.
    EXPECT_EQ(zv::detail::dpr32_jump(1ULL << 29)(402193), 402193);
}

} // namespace
