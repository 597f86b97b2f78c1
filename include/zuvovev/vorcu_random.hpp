/// @file
/// Seeded generators and hash noise for host and device.
///
/// A random stream is one integer owned by the caller: every call advances it in place and
/// returns a number made from the new value. dpr32 streams step modulo 2^29, dpr64 streams modulo
/// 2^32 - 1. A null seed pointer is allowed: the call works on a fixed local seed and writes
/// nothing.
#pragma once

#include <cmath>

#include "zuvovev/constants.hpp"

namespace zuvovev {

namespace detail {
constexpr int dpr32_mod = 536870912; // 2^29
constexpr int dpr32_mult = 25137;
constexpr long random_dpr64_mod = 4294967295L; // 2^32 - 1
constexpr long random_dpr64_mult = 1201633L;

// (25137 * s + 1) mod 2^29, in [0, 2^29 - 1]. The product wraps in 32 bits; the wrap is done in
// unsigned arithmetic, and since 2^29 divides 2^32 neither it nor the residue's sign fix-up is
// anything but the low 29 bits: a mask, two instructions on a GPU.
__host__ __device__ inline int dpr32_step(int s) {
    return static_cast<int>((static_cast<unsigned>(s) * static_cast<unsigned>(dpr32_mult) + 1u) &
                            static_cast<unsigned>(dpr32_mod - 1));
}

// A 32-bit seed as a uniform number: the seed times 2^-29.
__host__ __device__ inline float dpr32_unit(int s) { return static_cast<float>(s) * 0x1p-29f; }

// An affine map s -> (mul * s + add) mod 2^32 of the 32-bit seed step's arithmetic. The step is
// one (25137, 1) masked to 29 bits; since 2^29 divides 2^32, k steps are the k-th power of that
// map masked once, so a stream can jump ahead in O(log k) instead of k steps.
struct dpr32_affine {
    unsigned mul, add;
    // Applies the map, masked to a seed.
    __host__ __device__ int operator()(int s) const {
        return static_cast<int>((static_cast<unsigned>(s) * mul + add) &
                                static_cast<unsigned>(dpr32_mod - 1));
    }
};

// g after f.
__host__ __device__ inline dpr32_affine dpr32_then(dpr32_affine f, dpr32_affine g) {
    return {g.mul * f.mul, g.mul * f.add + g.add};
}

// k steps of the 32-bit seed step as one map (k = 0: the identity).
__host__ __device__ inline dpr32_affine dpr32_jump(unsigned long long k) {
    dpr32_affine result{1u, 0u}, power{static_cast<unsigned>(dpr32_mult), 1u};
    for (; k != 0; k >>= 1) {
        if (k & 1u) result = dpr32_then(result, power);
        power = dpr32_then(power, power);
    }
    return result;
}

// (1201633 * s + 1) mod (2^32 - 1), in [0, 2^32 - 2], with the product wrapping in 64 bits.
__host__ __device__ inline long dpr64_step(long s) {
    const long p = static_cast<long>(
        static_cast<unsigned long>(s) * static_cast<unsigned long>(random_dpr64_mult) + 1ul);
    const long r = p % random_dpr64_mod;
    return (r >= 0) * r + (r < 0) * (r + random_dpr64_mod);
}

// An affine map s -> (mul * s + add) mod (2^32 - 1) of the 64-bit seed step's arithmetic, for
// seeds in [0, 2^32 - 2] (every seed after a first step): there the step's product stays below
// 2^53, so it is exactly (1201633, 1) mod 2^32 - 1, and k steps are its k-th power. mul and add
// stay below 2^32 - 1, so no product or sum here leaves 64 bits.
struct dpr64_affine {
    unsigned long long mul, add;
    __host__ __device__ long operator()(long s) const {
        return static_cast<long>((mul * static_cast<unsigned long long>(s) + add) %
                                 static_cast<unsigned long long>(random_dpr64_mod));
    }
};

// g after f.
__host__ __device__ inline dpr64_affine dpr64_then(dpr64_affine f, dpr64_affine g) {
    constexpr unsigned long long m = static_cast<unsigned long long>(random_dpr64_mod);
    return {g.mul * f.mul % m, (g.mul * f.add + g.add) % m};
}

// f applied k times (k = 0: the identity).
template <typename Map>
__host__ __device__ inline Map affine_power(Map f, unsigned long long k, Map identity,
                                            Map (*then)(Map, Map)) {
    Map result = identity;
    for (; k != 0; k >>= 1) {
        if (k & 1u) result = then(result, f);
        f = then(f, f);
    }
    return result;
}

// k steps of the 64-bit seed step as one map, valid on seeds in [0, 2^32 - 2].
__host__ __device__ inline dpr64_affine dpr64_jump(unsigned long long k) {
    dpr64_affine result{1u, 0u}, power{static_cast<unsigned long long>(random_dpr64_mult), 1u};
    for (; k != 0; k >>= 1) {
        if (k & 1u) result = dpr64_then(result, power);
        power = dpr64_then(power, power);
    }
    return result;
}
} // namespace detail

/// The dpr32 seed n steps on from seed: what n calls of dpr32_nextseed make of it, in O(log n)
/// (n = 0 returns seed itself). dpr32_randf takes one step a number and dpr32_randnf two. The
/// stream's period is 2^29 steps from any seed, so n counts modulo 2^29.
__host__ __device__ inline int dpr32_skip(int seed, unsigned long long n) {
    return n == 0 ? seed : detail::dpr32_jump(n)(seed);
}

/// The seed of stream k of a family of streams `steps` apart: dpr32_skip(seed, k * steps),
/// without the product overflowing. A thread that draws at most `steps` steps from
/// dpr32_stream_seed(seed, steps, thread index) never reaches the numbers of the next thread's
/// stream, as long as k * steps stays below the period (2^29).
__host__ __device__ inline int dpr32_stream_seed(int seed, unsigned long long steps,
                                                 unsigned long long k) {
    if (steps == 0 || k == 0) return seed;
    return detail::affine_power(detail::dpr32_jump(steps), k, detail::dpr32_affine{1u, 0u},
                                &detail::dpr32_then)(seed);
}

/// Advances a dpr32 seed by one step, s = (25137 s + 1) mod 2^29 with the product wrapping in
/// 32 bits; a null pointer does nothing.
__host__ __device__ inline void dpr32_nextseed(int* seed) {
    if (seed != nullptr) *seed = detail::dpr32_step(*seed);
}

/// Uniform float in [0, 1]: advances the seed one step and returns it times 2^-29 (exactly 1.0 for
/// seeds of 2^29 - 16 and above, where the conversion to float rounds up). A null pointer uses the
/// seed 1.
__host__ __device__ inline float dpr32_randf(int* seed) {
    const int s = detail::dpr32_step(seed != nullptr ? *seed : 1);
    if (seed != nullptr) *seed = s;
    return detail::dpr32_unit(s);
}

/// Standard normal deviate (mean 0, standard deviation 1) by the cosine branch of Box-Muller from
/// two uniform numbers; consumes two steps. A first uniform number of 0 gives an infinite result. A
/// null pointer uses the seed 1.
__host__ __device__ inline float dpr32_randnf(int* seed) {
    int t = seed != nullptr ? *seed : 1;
    const float u1 = dpr32_randf(&t);
    const float u2 = dpr32_randf(&t);
    const float q = ::logf(u1) * (-2.0f);
    const float result = ::sqrtf(q) * ::cosf(u2 * 6.2831855f);
    if (seed != nullptr) *seed = t;
    return result;
}

/// Advances a dpr64 seed by one step, s = (1201633 s + 1) mod (2^32 - 1) with the product
/// wrapping in 64 bits; a null pointer does nothing.
__host__ __device__ inline void dpr64_nextseed(long* seed) {
    if (seed != nullptr) *seed = detail::dpr64_step(*seed);
}

/// The dpr64 seed n steps on from seed: what n calls of dpr64_nextseed make of it, in O(log n)
/// (n = 0 returns seed itself). Every dpr64 function takes one step a number.
__host__ __device__ inline long dpr64_skip(long seed, unsigned long long n) {
    // The first step brings any long into [0, 2^32 - 2], where the jumps hold.
    return n == 0 ? seed : detail::dpr64_jump(n - 1)(detail::dpr64_step(seed));
}

/// The seed of stream k of a family of streams `steps` apart: dpr64_skip(seed, k * steps), the
/// product taken exactly however large (the period is not a power of two, so a wrapped product
/// would land elsewhere).
__host__ __device__ inline long dpr64_stream_seed(long seed, unsigned long long steps,
                                                  unsigned long long k) {
    if (steps == 0 || k == 0) return seed;
    const detail::dpr64_affine rest = detail::affine_power(
        detail::dpr64_jump(steps), k - 1, detail::dpr64_affine{1u, 0u}, &detail::dpr64_then);
    return rest(dpr64_skip(seed, steps));
}

/// Uniform double in [0, 1]: advances the seed one step and returns it divided by 4294967294 (the
/// largest seed), so 1.0 only for that seed. A null pointer uses the seed 0.
__host__ __device__ inline double dpr64_randd(long* seed) {
    const long s = detail::dpr64_step(seed != nullptr ? *seed : 0);
    if (seed != nullptr) *seed = s;
    return static_cast<double>(s) / 4294967294.0;
}

/// Uniform float in [0, 1]: advances the seed one step and returns it converted to float times
/// 2^-32 (a different scale
/// from dpr64_randd; exactly 1.0 for seeds of 2^32 - 128 and above). A null pointer uses seed 0.
__host__ __device__ inline float dpr64_randf(long* seed) {
    const long s = detail::dpr64_step(seed != nullptr ? *seed : 0);
    if (seed != nullptr) *seed = s;
    return static_cast<float>(s) * 0x1p-32f;
}

/// Stateless hash noise: one coordinate to [0, 1); even in x, period 10000 for x >= 0 where
/// x + 10000 is exact. NaN and infinities give NaN. The device build fuses the multiply-add of
/// the first round, so device values can differ clearly from host values.
__host__ __device__ inline float fhash1d_su(float x) {
    float a = static_cast<float>(x > 0) * x - static_cast<float>(x < 0) * x;
    a = ::fmodf(a, 10000.0f);
    const float b = ::fmodf((a + 3678.453f) * a + 7890.453f, 10000.0f);
    const float c = ::fmodf((b + 8927.214f) * b, 10000.0f);
    const float d = ::fmodf((c + 3656.234f) * c, 10000.0f);
    return d / 10000.0f;
}

namespace detail {
__host__ __device__ inline float hash_chain(float h, float coordinate) {
    return fhash1d_su((1000.0f * h) * h + coordinate);
}
} // namespace detail

/// Stateless hash of three coordinates to [0, 1), chained from the last coordinate to the first
/// through fhash1d_su.
__host__ __device__ inline float fhash3d_su(float x, float y, float z) {
    return detail::hash_chain(detail::hash_chain(fhash1d_su(z), y), x);
}

/// Stateless hash of four coordinates to [0, 1), chained from the last coordinate to the first
/// through fhash1d_su.
__host__ __device__ inline float fhash4d_su(float x, float y, float z, float w) {
    return detail::hash_chain(detail::hash_chain(detail::hash_chain(fhash1d_su(w), z), y), x);
}

/// Prints ten dpr64_randd and ten dpr64_randf numbers from seed 133 with their seeds (host only).
void test_dprg64();
/// Prints ten dpr32_randf and ten dpr32_randnf numbers from seed 133 with their seeds (host only).
void test_dprg32();

} // namespace zuvovev
