// Every grid-stride kernel of the library, run as the kernel itself (block by block, its own
// grid-stride loop) and in the lockstep form the host backend normally runs instead, gives the
// same bytes: a lockstep body that drifted from its kernel cannot pass.
#include "support/device_test.hpp"
#include "zuvovev/vorcuarray_dops.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace hg = zuvovev::hostgpu;

namespace {

// Lockstep is a process-wide switch that the tests flip, so teardown turns it back on before the
// base class finishes; a test that stops halfway cannot leave later ones in kernel mode.
class LibraryKernels : public zuvovev_tests::leak_checked {
  protected:
    void TearDown() override {
        hg::set_lockstep(true);
        zuvovev_tests::leak_checked::TearDown();
    }
};

// Sizes around the launch-shape thresholds of the reductions (100, 25) and ones that leave
// threads without elements.
const int sizes[] = {1, 7, 25, 26, 100, 101, 1000, 4097, 100003};

// The same n, seed and flag give the same data, so a failure can be reproduced. For unsigned T,
// negative draws wrap to large values.
template <typename T>
std::vector<T> values(int n, unsigned seed, bool nans) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-100000, 100000);
    std::vector<T> v(n);
    for (int i = 0; i < n; ++i) {
        v[i] = static_cast<T>(d(gen));
        if constexpr (std::is_floating_point_v<T>) {
            // Sevenths are mostly not exactly representable, so a sum taken in another order tends
            // to round to other bits.
            v[i] /= T(7);
            // Puts NaN at indices 3, 100, 197 and so on; n = 1 gets none. Integer types never
            // reach this, so their two nans passes use equal data.
            if (nans && i % 97 == 3) v[i] = std::numeric_limits<T>::quiet_NaN();
        }
    }
    return v;
}

// Runs f on a fresh device copy of `in` once in lockstep and once as the kernel itself, and
// returns both results' bytes.
template <typename T, typename R, typename F>
std::pair<std::vector<unsigned char>, std::vector<unsigned char>>
both_ways(const std::vector<T>& in, F f) {
    // out[0] holds the lockstep result and out[1] the kernel's.
    std::vector<unsigned char> out[2];
    for (int way = 0; way < 2; ++way) {
        hg::set_lockstep(way == 0);
        T* d = nullptr;
        EXPECT_EQ(cudaMalloc(&d, in.size() * sizeof(T)), cudaSuccess);
        cudaMemcpy(d, in.data(), in.size() * sizeof(T), cudaMemcpyHostToDevice);
        const R r = f(d, static_cast<int>(in.size()));
        std::vector<T> back(in.size());
        cudaMemcpy(back.data(), d, in.size() * sizeof(T), cudaMemcpyDeviceToHost);
        cudaFree(d);
        // The returned value's bytes come first, then the whole buffer, so a change to the input
        // shows too. Comparing bytes lets identical NaNs match, which == would not, but R must
        // have no padding, whose bytes are unspecified.
        out[way].resize(sizeof r + back.size() * sizeof(T));
        std::memcpy(out[way].data(), &r, sizeof r);
        std::memcpy(out[way].data() + sizeof r, back.data(), back.size() * sizeof(T));
    }
    hg::set_lockstep(true);
    return {out[0], out[1]};
}

template <typename T>
void check_buffer_kernels() {
    for (const int n : sizes) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        for (const bool nans : {false, true}) {
            const auto in = values<T>(n, static_cast<unsigned>(n), nans);
            // Two members of the same type leave no padding, as the byte comparison needs.
            struct pair {
                T lo, hi;
            };
            const auto sums =
                both_ways<T, T>(in, [](T* d, int c) { return zuvovev::dbuff_sum(d, c); });
            EXPECT_EQ(sums.first, sums.second) << "dbuff_sum_kf";
            const auto mm = both_ways<T, pair>(in, [](T* d, int c) {
                pair p{};
                zuvovev::dbuff_minmax(d, c, &p.lo, &p.hi);
                return p;
            });
            EXPECT_EQ(mm.first, mm.second) << "dbuff_minmax_kf";
        }
        const auto in = values<T>(n, 9, false);
        // From one thread that loops over everything to 40 x 256 = 10240 threads, which leaves
        // many idle at the smaller sizes and makes them stride about ten times at 100003.
        for (const auto& [blocks, threads] :
             {std::pair{1, 1}, std::pair{3, 7}, std::pair{40, 256}}) {
            const auto set = both_ways<T, int>(in, [&](T* d, int c) {
                // Leaves the last c / 3 elements outside the count (n = 7 sets 5 and keeps 2), so
                // a write past the end by one form alone shows in the bytes.
                zuvovev::dbuff_setall(d, c - c / 3, T(5), blocks, threads);
                return 0;
            });
            EXPECT_EQ(set.first, set.second) << "dbuff_setall_kf " << blocks << "x" << threads;
        }
    }
}

TEST_F(LibraryKernels, BufferKernelsGiveTheirLockstepBytes) {
    check_buffer_kernels<float>();
    check_buffer_kernels<double>();
    check_buffer_kernels<int>();
    check_buffer_kernels<unsigned>();
    check_buffer_kernels<long long>();
    check_buffer_kernels<unsigned long long>();
}

TEST_F(LibraryKernels, RandomFillKernelsGiveTheirLockstepBytes) {
    for (const int n : {1, 1000, 50001}) {
        for (const auto& [blocks, threads] :
             {std::pair{1, 1}, std::pair{5, 33}, std::pair{64, 128}}) {
            SCOPED_TRACE(testing::Message() << n << " elements, " << blocks << "x" << threads);
            // A uniform start value makes an element that only one form skips stand out.
            const std::vector<float> in(n, -1.0f);
            const auto u = both_ways<float, int>(in, [&](float* d, int c) {
                // The seed is set inside the lambda so both runs start alike, and returned so that
                // its final value is compared as well as the buffer.
                int seed = 15;
                zuvovev::dbuff_rand_dpr32(d, c, &seed, blocks, threads);
                return seed;
            });
            EXPECT_EQ(u.first, u.second) << "dbuff_rand_dpr32_kf";
            const auto g = both_ways<float, int>(in, [&](float* d, int c) {
                int seed = -3;
                zuvovev::dbuff_rand_dpr32n(d, c, &seed, blocks, threads);
                return seed;
            });
            EXPECT_EQ(g.first, g.second) << "dbuff_rand_dpr32n_kf";
            const auto l = both_ways<float, long>(in, [&](float* d, int c) {
                // This seed does not fit in 32 bits, so it exercises the upper half of the 64-bit
                // state.
                long seed = 123456789012L;
                zuvovev::dbuff_rand_dpr64(d, c, &seed, blocks, threads);
                return seed;
            });
            EXPECT_EQ(l.first, l.second) << "dbuff_rand_dpr64_kf";
        }
    }
}

} // namespace
