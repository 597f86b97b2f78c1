// Ordinary CUDA kernels (shared memory, barriers, warp intrinsics, cooperative groups, 3-D
// shapes) give what a plain C++ reference gives; faults inside kernels are sticky CUDA errors.
#include "device/classic_kernels.hpp"
#include "support/device_compare.hpp"
#include "support/device_test.hpp"

#include <algorithm>
#include <atomic>
#include <utility>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace zt = zuvovev_tests;

namespace {

// Before each test the fixture runs the leak checker's own setup and, on the host backend, turns
// checking mode on. The tests assume that mode unless they switch it off themselves.
class ClassicKernels : public zt::leak_checked {
  protected:
    void SetUp() override {
        // The override replaces the base version, so the leak checker's setup has to be called by
        // hand.
        zt::leak_checked::SetUp();
#if !ZUVOVEV_BACKEND_CUDA
        // Set again for every test because the warp intrinsics test switches checking off for a
        // partial warp, and a failed ASSERT there returns before switching it back on.
        zuvovev::hostgpu::set_checking(true);
#endif
    }
};

// The CPU thread counts every kernel runs with: one, a few, and the machine's default.
const int cpu_threads[] = {1, 3, 0};

// The body is a plain function pointer, so only lambdas without captures can be passed and each
// builds its own data. A failed ASSERT inside it returns from the body alone: the other thread
// counts still run and the reset after the loop is still reached. With the CUDA backend no count
// is set, and the body simply runs three times.
void each_thread_count(void (*body)()) {
    for (int n : cpu_threads) {
        SCOPED_TRACE(testing::Message() << "CPU threads " << n);
#if !ZUVOVEV_BACKEND_CUDA
        zuvovev::hostgpu::set_thread_count(n);
#endif
        body();
    }
#if !ZUVOVEV_BACKEND_CUDA
    // Zero puts the machine's default back, so the last count tried does not carry over to later
    // tests.
    zuvovev::hostgpu::set_thread_count(0);
#endif
}

// A fixed seed gives the same input at every thread count, so a failure can be repeated. Both lo
// and hi can be drawn.
std::vector<int> random_ints(std::size_t n, unsigned seed, int lo = -1000, int hi = 1000) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<int> v(n);
    for (int& x : v)
        x = d(gen);
    return v;
}

std::vector<float> random_floats(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(gen);
    return v;
}

// The reference for the block reductions. The number of sums is rounded up so that a partial last
// block gets one too: 10017 elements in blocks of 32 give (10017 + 31) / 32 = 314 sums, the last
// of a single element. It needs threads to be above zero.
std::vector<int> block_sums_of(const std::vector<int>& in, int threads) {
    std::vector<int> s((in.size() + threads - 1) / threads, 0);
    for (std::size_t i = 0; i < in.size(); ++i)
        s[i / threads] += in[i];
    return s;
}

TEST_F(ClassicKernels, TiledMatrixMultiplyMatchesTheTripleLoop) {
    each_thread_count([] {
        struct shape {
            int n, k, m;
        };
        // Tiles that divide the matrices and tiles that overhang every edge.
        for (const shape s : {shape{16, 16, 16}, shape{50, 37, 45}, shape{1, 70, 3}}) {
            // The leading 1ULL makes the size and index products 64-bit instead of int.
            const auto a = random_floats(1ULL * s.n * s.k, 1);
            const auto b = random_floats(1ULL * s.k * s.m, 2);
            std::vector<float> c;
            ASSERT_TRUE(zt::tiled_matmul(a, b, c, s.n, s.k, s.m));
            for (int i = 0; i < s.n; ++i)
                for (int j = 0; j < s.m; ++j) {
                    // The kernel's order: sixteen-term tiles, zero-padded past k. On a GPU each
                    // step is one FMA: within k ulp of the sum of the terms' magnitudes.
                    float acc = 0.0f, magnitude = 0.0f;
                    // Steps over whole tiles, so the inner loop can run past k. With k = 37 the
                    // tiles start at 0, 16 and 32, and q reaches 47, which adds eleven padding
                    // terms.
                    for (int t0 = 0; t0 < s.k; t0 += 16)
                        for (int q = t0; q < t0 + 16; ++q) {
                            // The bound on q matters: past k the index into a would land in the
                            // next row, or beyond the end for the last row.
                            const float term = q < s.k
                                                   ? a[1ULL * i * s.k + q] * b[1ULL * q * s.m + j]
                                                   : 0.0f * 0.0f;
                            acc += term;
                            // The tolerance scales with the sum of absolute terms, not with the
                            // result. Positive and negative terms can cancel to nearly zero, where
                            // a bound relative to acc would be far too tight.
                            magnitude += std::fabs(term);
                        }
                    ASSERT_TRUE(zuvovev_tests::device_agrees(c[1ULL * i * s.m + j], acc, {s.k, 0},
                                                             magnitude))
                        << i << "," << j;
                }
        }
    });
}

TEST_F(ClassicKernels, BlockReductionsMatchPerBlockSums) {
    each_thread_count([] {
        for (const int threads : {32, 64, 256, 1024}) {
            SCOPED_TRACE(threads);
            // 10017 is not a multiple of any of the block sizes, so every size also tests a partly
            // filled last block.
            const auto in = random_ints(10000 + 17, 3);
            // Integer sums do not depend on the order of addition, so all three reductions must
            // equal this one reference exactly.
            const auto want = block_sums_of(in, threads);
            std::vector<int> tree, warp, groups;
            ASSERT_TRUE(zt::tree_reduce(in, tree, threads));
            EXPECT_EQ(tree, want) << "shared-memory tree in dynamic shared memory";
            ASSERT_TRUE(zt::warp_reduce(in, warp, threads));
            EXPECT_EQ(warp, want) << "warp shuffles";
            ASSERT_TRUE(zt::cg_reduce(in, groups, threads));
            EXPECT_EQ(groups, want) << "cooperative groups";
        }
    });
}

TEST_F(ClassicKernels, BlockScanMatchesPartialSums) {
    each_thread_count([] {
        for (const int threads : {1, 7, 128, 1024}) {
            const auto in = random_ints(5000, 5);
            std::vector<int> out;
            ASSERT_TRUE(zt::block_scan(in, out, threads));
            std::vector<int> want(in.size());
            // The sum starts afresh at each block and includes the element itself. With 128
            // threads, 5000 elements make 39 full blocks and one of 8, which the min below cuts
            // off at the end of the input.
            for (std::size_t b = 0; b < in.size(); b += threads) {
                const std::size_t e = std::min(in.size(), b + threads);
                std::partial_sum(in.begin() + b, in.begin() + e, want.begin() + b);
            }
            EXPECT_EQ(out, want) << threads << " threads";
        }
    });
}

TEST_F(ClassicKernels, StencilWithHaloCellsMatchesTheDirectSum) {
    each_thread_count([] {
        for (const int threads : {4, 100, 256}) {
            // 3001 is one more than a multiple of 4 and of 100, so for those sizes a single
            // element is left over at the end.
            const auto in = random_floats(3001, 6);
            std::vector<float> out;
            ASSERT_TRUE(zt::stencil5(in, out, threads));
            const int n = static_cast<int>(in.size());
            for (int i = 0; i < n; ++i) {
                float r = 0.0f;
                // Neighbours outside the array count as zero, so element 0 is in[0] + in[1] +
                // in[2]. The terms are added from left to right, and the exact comparison below
                // holds only if the kernel adds them in that order, since float addition is not
                // associative.
                for (int o = -2; o <= 2; ++o)
                    r += i + o >= 0 && i + o < n ? in[i + o] : 0.0f;
                ASSERT_EQ(out[i], r) << i << " with " << threads << " threads";
            }
        }
    });
}

TEST_F(ClassicKernels, PaddedTileTransposeMatchesTheIndexSwap) {
    each_thread_count([] {
        // A square shape, one with two unequal sides and a single row. The output has cols rows of
        // length rows: for 70 by 33, the element at row 1, column 2 moves from in[35] to out[141].
        // Values are only moved, so they compare exactly.
        for (const auto& [rows, cols] : {std::pair{32, 32}, std::pair{70, 33}, std::pair{1, 100}}) {
            const auto in = random_floats(1ULL * rows * cols, 7);
            std::vector<float> out;
            ASSERT_TRUE(zt::transpose(in, out, rows, cols));
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    ASSERT_EQ(out[1ULL * c * rows + r], in[1ULL * r * cols + c]);
        }
    });
}

TEST_F(ClassicKernels, SharedMemoryIsOnePerBlock) {
    // Every block's threads see each other's writes after the barrier, and no other block's.
    each_thread_count([] {
        for (const int threads : {2, 33, 1024}) {
            std::vector<int> out;
            ASSERT_TRUE(zt::shared_neighbours(40, threads, out));
            // Each thread expects its right neighbour's number, and the last one wraps round to
            // thread 0: in a block of 33, thread 32 expects 0.
            for (int b = 0; b < 40; ++b)
                for (int t = 0; t < threads; ++t)
                    ASSERT_EQ(out[1ULL * b * threads + t], (t + 1) % threads) << b << "," << t;
        }
    });
}

TEST_F(ClassicKernels, SharedMemoryOutsideTheKernelIsOnePerBlock) {
    each_thread_count([] {
        std::vector<int> out;
        ASSERT_TRUE(zt::file_scope_shared(50, 96, out));
        // Every thread of a block expects the same value, 96 times the block number, so block 2
        // expects 192 throughout. Since the value differs between blocks, storage shared by two of
        // them would show up here.
        for (int b = 0; b < 50; ++b)
            for (int t = 0; t < 96; ++t)
                ASSERT_EQ(out[b * 96 + t], b * 96) << b << "," << t;
    });
}

TEST_F(ClassicKernels, DynamicSharedMemoryLimitRaisedByAttribute) {
    // The limit is inclusive: a request equal to the raised limit runs, and four bytes more is
    // refused. The third launch has to come after these two, because it checks that raising the
    // limit for one kernel does not last.
    EXPECT_EQ(zt::launch_raised_shared(64 * 1024, 64 * 1024), cudaSuccess);
    EXPECT_EQ(zt::launch_raised_shared(64 * 1024, 64 * 1024 + 4), cudaErrorInvalidValue);
    EXPECT_EQ(zt::launch_shape_error(1, 1, 1, 64, 1, 1, 64 * 1024, nullptr), cudaErrorInvalidValue)
        << "the limit went back to 48 KiB";
}

TEST_F(ClassicKernels, BarrierPredicatesCountEveryThread) {
    for (const int threads : {1, 5, 64, 1024}) {
        for (const int kind : {0, 1, 2}) { // none, some, all true
            // The true values are 3 and -1 rather than 1, so a count that added the predicates up
            // instead of testing them for non-zero would be wrong. With 5 threads the middle kind
            // sets threads 0 and 3; with one thread it sets the only one, so "some" is then also
            // "all".
            std::vector<int> pred(threads);
            for (int t = 0; t < threads; ++t)
                pred[t] = kind == 2 ? 3 : kind == 1 ? (t % 3 == 0 ? -1 : 0) : 0;
            const int count = static_cast<int>(
                std::count_if(pred.begin(), pred.end(), [](int p) { return p != 0; }));
            std::vector<int> out;
            ASSERT_TRUE(zt::barrier_votes(pred, out));
            for (int t = 0; t < threads; ++t) {
                // Each thread has three results in a row: the count, whether all were true and
                // whether any was. Every thread must get the same three.
                EXPECT_EQ(out[3 * t], count);
                EXPECT_EQ(out[3 * t + 1], count == threads ? 1 : 0);
                EXPECT_EQ(out[3 * t + 2], count > 0 ? 1 : 0);
            }
        }
    }
}

TEST_F(ClassicKernels, WarpIntrinsicsFollowTheirDefinitions) {
    // The number of ints each thread writes; thread t's results start at out[13 * t].
    constexpr int per = 13;
#if ZUVOVEV_BACKEND_CUDA
    const int shapes[] = {32, 64}; // 40: the partial warp's shuffles past its end are undefined
#else
    const int shapes[] = {32, 64, 40};
#endif
    for (const int threads : shapes) {
        const auto v = random_ints(threads, 8, -20, 20);
        std::vector<int> out;
#if !ZUVOVEV_BACKEND_CUDA
        // The partial warp of 40 threads shuffles from lanes past the block's end, which checking
        // mode refuses (below); without it they give the lane's own value.
        zuvovev::hostgpu::set_checking(threads % 32 == 0);
#endif
        ASSERT_TRUE(zt::warp_votes(v, out, per));
#if !ZUVOVEV_BACKEND_CUDA
        zuvovev::hostgpu::set_checking(true);
#endif
        for (int t = 0; t < threads; ++t) {
            SCOPED_TRACE(testing::Message() << threads << " threads, thread " << t);
            // Finds the thread's warp and its place in it. Thread 37 of 40 has base 32 and lane 5,
            // in a warp of only 8 lanes.
            const int base = t / 32 * 32, lane = t % 32;
            const int lanes = std::min(32, threads - base);
            unsigned ballot = 0, match = 0;
            bool any = false, all = true;
            // The maximum and minimum start from the warp's first value, not zero, since a warp's
            // values could all have the same sign.
            int sum = 0, mx = v[base], mn = v[base], x = 0;
            for (int l = 0; l < lanes; ++l) {
                const int w = v[base + l];
                ballot |= (w > 0 ? 1u : 0u) << l;
                // The remainder keeps the sign of its left operand, so -1 and 2 are in different
                // groups here: -1 % 3 is -1 and 2 % 3 is 2.
                match |= (w % 3 == v[t] % 3 ? 1u : 0u) << l;
                // Inputs lie between -20 and 20, so any stays false and all stays true.
                any = any || w > 100;
                all = all && w > -100;
                sum += w;
                mx = std::max(mx, w);
                mn = std::min(mn, w);
                x ^= w;
            }
            const int* o = &out[per * t];
            EXPECT_EQ(static_cast<unsigned>(o[0]), ballot);
            EXPECT_EQ(o[1], any ? 1 : 0);
            EXPECT_EQ(o[2], all ? 1 : 0);
            EXPECT_EQ(static_cast<unsigned>(o[3]), match);
            // Source lanes that do not exist (a partial warp) are undefined: skip those.
            if ((lane ^ 1) < lanes) {
                // Flipping the lowest bit swaps lanes in pairs: 0 with 1, 6 with 7.
                EXPECT_EQ(o[4], v[base + (lane ^ 1)]);
            }
            // A shift up by three lanes; lanes 0 to 2 have no source and keep their own value.
            EXPECT_EQ(o[5], lane >= 3 ? v[t - 3] : v[t]);
            // Lane 5 of each group of eight is the source for the whole group, so lane 18 reads
            // lane 16 + 5 = 21.
            if (lane / 8 * 8 + 5 < lanes) {
                EXPECT_EQ(o[6], v[base + lane / 8 * 8 + 5]);
            }
            // A shift down by two within groups of sixteen: lanes 14, 15, 30 and 31 would leave
            // their group and keep their own value. In a warp of 8 lanes, lanes 6 and 7 have no
            // source and are not compared.
            if (lane % 16 + 2 >= 16) {
                EXPECT_EQ(o[7], v[t]);
            } else if (lane + 2 < lanes) {
                EXPECT_EQ(o[7], v[t + 2]);
            }
            EXPECT_EQ(o[8], sum);
            EXPECT_EQ(o[9], mx);
            EXPECT_EQ(o[10], mn);
            EXPECT_EQ(o[11], x);
            // A full warp is handled apart because shifting a 32-bit value by 32 is undefined.
            // Eight lanes give (1 << 8) - 1 = 255.
            EXPECT_EQ(static_cast<unsigned>(o[12]), lanes == 32 ? ~0u : (1u << lanes) - 1);
        }
    }
}

#if !ZUVOVEV_BACKEND_CUDA
// A shuffle from a lane outside its mask, past the block's end or exited is undefined on a GPU:
// checking mode fails the launch with a message instead of giving the lane's own value.
TEST_F(ClassicKernels, ShufflesFromMissingLanesFailInCheckingMode) {
    zuvovev::hostgpu::set_checking(true);
    std::vector<int> out;
    // With 40 threads the second warp has 8 lanes, so the shift by two makes its lane 6 read lane
    // 8, which does not exist.
    EXPECT_FALSE(zt::warp_votes(random_ints(40, 8, -20, 20), out, 13));
    EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
    // The launch failure is sticky, so the device must be reset before the next launch can
    // succeed.
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    EXPECT_TRUE(zt::warp_votes(random_ints(64, 8, -20, 20), out, 13)) << "whole warps read";
}
#endif

TEST_F(ClassicKernels, LaunchFormKeepsWhatACallResolves) { EXPECT_EQ(zt::launch_forms_wrong(), 0); }

TEST_F(ClassicKernels, ThreeDimensionalIndicesCoverTheGrid) {
    struct shape {
        unsigned gx, gy, gz, bx, by, bz;
    };
    for (const shape s : {shape{2, 3, 4, 5, 2, 3}, shape{1, 1, 1, 1024, 1, 1},
                          shape{1, 2, 1, 4, 4, 64}, shape{3, 1, 2, 1, 32, 2}}) {
        std::vector<unsigned> out;
        ASSERT_TRUE(zt::index_codes(s.gx, s.gy, s.gz, s.bx, s.by, s.bz, out));
        // Twelve values per thread are laid out block by block, with x fastest in both the blocks
        // and the threads. The loops must keep this nesting for the running offset to stay in
        // step: the first shape has 24 blocks of 30 threads, or 8640 values.
        std::size_t at = 0;
        for (unsigned bz = 0; bz < s.gz; ++bz)
            for (unsigned by = 0; by < s.gy; ++by)
                for (unsigned bx = 0; bx < s.gx; ++bx)
                    for (unsigned tz = 0; tz < s.bz; ++tz)
                        for (unsigned ty = 0; ty < s.by; ++ty)
                            for (unsigned tx = 0; tx < s.bx; ++tx, at += 12) {
                                const unsigned want[12] = {tx,   ty,   tz,   bx,   by,   bz,
                                                           s.bx, s.by, s.bz, s.gx, s.gy, s.gz};
                                for (int j = 0; j < 12; ++j)
                                    ASSERT_EQ(out[at + j], want[j]) << at << " field " << j;
                            }
    }
}

TEST_F(ClassicKernels, HistogramWithSharedAndGlobalAtomicsCountsEveryElement) {
    each_thread_count([] {
        const auto in = random_ints(200000, 10, 0, 1 << 20);
        std::vector<unsigned> want(64, 0);
        // The bin is the low six bits of the value, so 130 goes to bin 2. The totals do not depend
        // on how blocks and threads divide the input, so one reference serves every layout.
        for (int v : in)
            ++want[v & 63];
        for (const auto& [blocks, threads] :
             {std::pair{1, 1}, std::pair{7, 96}, std::pair{64, 256}}) {
            std::vector<unsigned> hist;
            ASSERT_TRUE(zt::histogram(in, hist, blocks, threads));
            EXPECT_EQ(hist, want) << blocks << "x" << threads;
        }
    });
}

TEST_F(ClassicKernels, CompareAndSwapFloatMaximumFindsTheLargest) {
    each_thread_count([] {
        auto in = random_floats(100000, 11);
        // This lies above the generator's range of -2 to 2, so the maximum is known and occurs
        // once. A maximum is selected rather than computed, which allows the exact comparison.
        in[77777] = 3.5f;
        float m = 0.0f;
        ASSERT_TRUE(zt::float_max(in, m));
        EXPECT_EQ(m, *std::max_element(in.begin(), in.end()));
    });
}

TEST_F(ClassicKernels, LibraryTypesOnATwoDimensionalGrid) {
    each_thread_count([] {
        const int w = 77, h = 45;
        std::vector<double> out;
        ASSERT_TRUE(zt::pixels(w, h, out));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(out[1ULL * y * w + x], zt::pixel_reference(x, y, w)) << x << "," << y;
    });
}

TEST_F(ClassicKernels, LaunchLimitsOfComputeCapability75) {
    // One launch: the grid and block sizes, the dynamic shared memory in bytes, and the error it
    // must give.
    struct limit_case {
        unsigned gx, gy, gz, bx, by, bz;
        std::size_t shared;
        cudaError_t want;
    };
    const limit_case cases[] = {
        {1, 1, 1, 1024, 1, 1, 4096, cudaSuccess},
        {1, 1, 1, 1, 1024, 1, 0, cudaSuccess},
        {1, 1, 1, 1, 1, 64, 0, cudaSuccess},
        {1, 65535, 1, 1, 1, 1, 0, cudaSuccess},
        {1, 1, 1, 32, 1, 1, 48 * 1024, cudaSuccess},
        {1, 1, 1, 1025, 1, 1, 4096, cudaErrorInvalidConfiguration}, // threads per block
        {1, 1, 1, 32, 32, 2, 4096, cudaErrorInvalidConfiguration},  // 2048 threads
        {1, 1, 1, 1, 1, 65, 0, cudaErrorInvalidConfiguration},      // block z
        {1, 1, 1, 1, 1025, 1, 0, cudaErrorInvalidConfiguration},    // block y
        {1, 65536, 1, 1, 1, 1, 0, cudaErrorInvalidConfiguration},   // grid y
        {1, 1, 65536, 1, 1, 1, 0, cudaErrorInvalidConfiguration},   // grid z
        {0, 1, 1, 1, 1, 1, 0, cudaErrorInvalidConfiguration},       // empty grid
        {1, 1, 1, 0, 1, 1, 0, cudaErrorInvalidConfiguration},       // empty block
        {1, 1, 1, 32, 1, 1, 48 * 1024 + 1, cudaErrorInvalidValue},  // dynamic shared memory
    };
    // There is no reset between cases, and the last expects a different error from those before
    // it. A refused launch must therefore leave no sticky error, unlike a fault inside a kernel.
    for (const limit_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.gx << "x" << c.gy << "x" << c.gz << " blocks of " << c.bx << "x" << c.by
                     << "x" << c.bz << ", " << c.shared << " shared bytes");
        std::vector<int> out;
        EXPECT_EQ(zt::launch_shape_error(c.gx, c.gy, c.gz, c.bx, c.by, c.bz, c.shared, &out),
                  c.want);
        // The output is compared only where the launch succeeds, the block extends along x alone
        // and shared memory has room for one int per thread. The first case just fits: 1024 * 4 =
        // 4096 bytes. The expected values are the thread numbers reversed, so out[0] is 1023.
        if (c.want == cudaSuccess && c.shared >= c.bx * sizeof(int) && c.by * c.bz == 1) {
            for (unsigned t = 0; t < c.bx; ++t)
                ASSERT_EQ(out[t], static_cast<int>(c.bx - 1 - t));
        }
    }
}

#if !ZUVOVEV_BACKEND_CUDA

// Faults are sticky: the launch's error stays the GPU's until cudaDeviceReset.
void expect_sticky(int e, cudaError_t want) {
    EXPECT_EQ(e, want) << cudaGetErrorName(static_cast<cudaError_t>(e));
    void* p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, 16), want) << "a later call fails with the fault";
    EXPECT_EQ(cudaGetLastError(), want) << "cudaGetLastError cannot clear it";
    EXPECT_EQ(cudaDeviceSynchronize(), want);
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&p, 16), cudaSuccess) << "the reset context works again";
    cudaFree(p);
}

TEST_F(ClassicKernels, FaultsInsideKernelsAreStickyLaunchErrors) {
    // The launcher is a plain function pointer, so each table entry is a lambda without captures
    // that fixes its own arguments.
    struct fault_case {
        const char* what;
        int (*run)();
        cudaError_t want;
    };
    const fault_case cases[] = {
        {"__trap", [] { return zt::launch_trap(64, 32); }, cudaErrorLaunchFailure},
        {"a failed assert", [] { return zt::launch_assert(8, 16); }, cudaErrorAssert},
        {"a mask without the calling lane", [] { return zt::launch_bad_mask(); },
         cudaErrorIllegalInstruction},
        {"half a warp shuffles, half waits at the block barrier",
         [] { return zt::launch_warp_divergent(); }, cudaErrorLaunchFailure},
        {"half a warp votes, half calls __syncwarp with the same mask",
         [] { return zt::launch_ballot_syncwarp(); }, cudaErrorLaunchFailure},
    };
    // The loop is written out because its body uses n and the table, which a lambda passed to
    // each_thread_count could not capture. Each fault is followed by the reset in expect_sticky,
    // so the next case starts from a working device.
    for (int n : cpu_threads) {
        zuvovev::hostgpu::set_thread_count(n);
        for (const fault_case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", CPU threads " << n);
            expect_sticky(c.run(), c.want);
        }
    }
    zuvovev::hostgpu::set_thread_count(0);
}

// As on Volta and later GPUs, threads that have exited no longer take part in a barrier or a
// warp's __activemask: the common bounds check before __syncthreads and a warp-aggregated atomic
// whose other lanes go on to the barrier both finish with the results a GPU gives.
TEST_F(ClassicKernels, ExitedThreadsNoLongerTakePartInBarriers) {
    each_thread_count([] {
        EXPECT_EQ(zt::launch_divergent_barrier(3, 64), cudaSuccess) << "thread 1 skips and exits";
        EXPECT_EQ(zt::launch_early_exit_barrier(2, 100), cudaSuccess) << "the last thread exits";
        EXPECT_EQ(zt::launch_divergent_barrier(1, 2), cudaSuccess) << "two-thread block";
        for (const int threads : {32, 100, 256}) {
            SCOPED_TRACE(threads);
            const auto in = random_ints(1000, 8);
            std::vector<int> out;
            ASSERT_TRUE(zt::bounds_then_barrier(in, out, threads));
            for (std::size_t i = 0; i < in.size(); ++i) {
                // The right neighbour is added only inside the same block and the array. With 32
                // threads, element 31 is the last of its block and stays alone, as does element
                // 999 at the end of the input.
                const bool right = (i + 1) % threads != 0 && i + 1 < in.size();
                ASSERT_EQ(out[i], in[i] + (right ? in[i + 1] : 0)) << i;
            }
            // Every third element flagged, and whole warps without a flag.
            std::vector<int> flags(1000);
            int want = 0;
            for (std::size_t i = 0; i < flags.size(); ++i) {
                // Warps 1, 5, 9 and so on get no flags at all. Element 42 is a multiple of three
                // but lies in warp 1, so it stays zero.
                flags[i] = i % 3 == 0 && (i / 32) % 4 != 1;
                want += flags[i];
            }
            // Starts at a value that want can never have, so a count that was never written cannot
            // pass.
            int count = -1;
            std::vector<int> slots;
            ASSERT_TRUE(zt::aggregated_slots(flags, threads, &count, slots));
            EXPECT_EQ(count, want);
            std::vector<int> taken;
            for (std::size_t i = 0; i < flags.size(); ++i) {
                if (flags[i] == 0) {
                    ASSERT_EQ(slots[i], -1) << i;
                } else {
                    taken.push_back(slots[i]);
                }
            }
            // Which warp reserves its slots first is not fixed, so only the set can be checked.
            // Once sorted, the slots must be exactly 0 to want - 1, which rules out both
            // duplicates and gaps. The index stays in range because taken has one entry per
            // flagged element.
            std::sort(taken.begin(), taken.end());
            for (int k = 0; k < want; ++k)
                ASSERT_EQ(taken[k], k) << "each slot taken once";
        }
        // Lanes that left before the block's first intrinsic are out of every warp's vote.
        for (const int threads : {32, 40, 64}) {
            std::vector<unsigned> out;
            ASSERT_TRUE(zt::exited_lanes_vote(threads, out));
            for (int t = 0; t < threads; ++t) {
                const int warp_lanes = threads - t / 32 * 32 < 32 ? threads - t / 32 * 32 : 32;
                unsigned live = warp_lanes == 32 ? ~0u : (1u << warp_lanes) - 1;
                // Threads 0 to 4 are the ones that left, so bits 0 to 4 are cleared in the first
                // warp only; a full one becomes 0xFFFFFFE0. With 40 threads the second warp keeps
                // all of its 8 lanes, 0xFF. The threads that left expect zero in both of their
                // entries.
                if (t < 32) live &= ~0x1Fu;
                const unsigned want = t < 5 ? 0u : live;
                ASSERT_EQ(out[2 * t], want) << threads << " threads, thread " << t;
                ASSERT_EQ(out[2 * t + 1], want) << threads << " threads, thread " << t;
            }
        }
    });
}

// Atomic because on this backend a kernel can run on CPU threads other than the one that reads the
// flag.
std::atomic<int> child_ran{0};
__global__ void child_kf() { child_ran = 1; }
// Only thread 0 of each block tries the launch. The shared variable holds the block's number
// across it, and all threads of the block write that same number.
__global__ void parent_kf(int* out) {
    __shared__ int mine;
    mine = static_cast<int>(blockIdx.x);
    if (threadIdx.x == 0) zuvovev::launch(child_kf, 1, 1);
    out[blockIdx.x] = mine;
}

// A launch from device code (dynamic parallelism) cannot get blocks and shared memory of its own
// beside its parent's on the host: it stops the parent with a sticky error and never runs.
TEST_F(ClassicKernels, LaunchesFromDeviceCodeAreRefusedNotNested) {
    int* d = nullptr;
    // One int for each of the four blocks. It needs no cudaFree, because the device reset in
    // expect_sticky releases it.
    ASSERT_EQ(cudaMalloc(&d, 4 * sizeof(int)), cudaSuccess);
    child_ran = 0;
    // The refusal is reported on stderr, so capture has to start before the launch and end before
    // the text is searched.
    testing::internal::CaptureStderr();
    zuvovev::launch(parent_kf, 4, 32, d);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("a launch from device code (dynamic parallelism)"), std::string::npos)
        << err;
    EXPECT_EQ(child_ran.load(), 0) << "the child grid never runs";
    expect_sticky(cudaGetLastError(), cudaErrorNotSupported);
}

// A fiber's stack ends in a guard page: a kernel that overflows it faults at once instead of
// writing over whatever lies below. A shallow recursion runs.
TEST_F(ClassicKernels, FiberStackOverflowFaultsAtTheGuardPage) {
    EXPECT_EQ(zt::launch_stack_overflow(16), cudaSuccess);
    // A GPU thread gets up to 512 KiB of local memory by default: 300 KiB of frames on a fiber
    // after a barrier fit, and a raised cudaLimitStackSize gives the fibers that much more.
    EXPECT_EQ(zt::launch_stack_overflow(300), cudaSuccess);
    // The limit is in bytes while the launch argument counts KiB: 4 << 20 is 4096 KiB, enough for
    // the 3000 KiB below.
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitStackSize, std::size_t{4} << 20), cudaSuccess);
    EXPECT_EQ(zt::launch_stack_overflow(3000), cudaSuccess) << "3000 KiB deep after raising it";
    // Without this the 4 MiB limit would still be in force for the overflow that follows.
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitStackSize, 1024), cudaSuccess);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer reports the overflow itself and ends the process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The overflow runs in a child process, so the sanitizer ends that one and the test program
    // carries on.
    EXPECT_DEATH(zt::launch_stack_overflow(100000), "");
#else
    // As on a GPU the kernel ends with an illegal address and the process goes on.
    expect_sticky(zt::launch_stack_overflow(100000), cudaErrorIllegalAddress);
    // After the reset in expect_sticky a shallow recursion must run again, which shows that the
    // overflow left the process usable.
    EXPECT_EQ(zt::launch_stack_overflow(16), cudaSuccess);
#endif
}

#endif

} // namespace
