// Names of the CUDA runtime that programs written for nvcc use, under the toolkit's header names:
// the include guards and version macros helper headers test, CUDA's constants and intrinsics,
// host functions in stream order, registered host memory, stream-ordered allocation.
#include <cuComplex.h>
#include <cuda.h>
#include <cuda_profiler_api.h>
#include <device_functions.h>
#include <crt/host_defines.h>
#include <cuda_runtime.h>
#include <driver_types.h>
#include <math_constants.h>
#include <vector_functions.h>
#include <vector_types.h>

#include "zuvovev/hostgpu.hpp"
#include "zuvovev/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace hg = zuvovev::hostgpu;

// What a helper header written for nvcc tests before it defines its error-checking macro.
#if defined(__CUDA_RUNTIME_H__) && defined(__DRIVER_TYPES_H__) && CUDART_VERSION >= 11000 &&       \
    CUDA_VERSION == CUDART_VERSION
#define CHECK(call) (call)
#endif

namespace {

// Every test starts and ends with a runtime reset. The number of live allocations after the first
// reset is the baseline, so the check compares two counts and does not need the baseline to be
// zero.
class RuntimeNames : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes before the count is read, so state left by an earlier test is dealt with
        // before the baseline is fixed.
        hg::reset();
        allocations_ = hg::live_allocations();
    }
    void TearDown() override {
        hg::reset();
        EXPECT_EQ(hg::live_allocations(), allocations_) << "test leaked device allocations";
    }
    std::size_t allocations_ = 0;
};

// Two floats alone need an alignment of only 4, so an alignof of 16 can come only from the
// __align__ qualifier.
struct __align__(16) aligned_pair {
    float a, b;
};
// Kernels add to this variable and the host reads it by name, without a copy. The host must wait
// for the device before it reads the result.
__managed__ int managed_counter = 0;

// Every thread adds to the same address, so the addition has to be atomic. A launch of B blocks of
// T threads raises *p by B * T * v, which is how the tests below get their expected sums.
__global__ void add_to(int* p, int v) { atomicAdd(p, v); }
// CUDA accepts __grid_constant__ only on a const parameter of a kernel, so the const belongs to
// the qualifier's use here and cannot be dropped.
__global__ void count_managed(__grid_constant__ const int step) {
    atomicAdd(&managed_counter, step);
}

TEST_F(RuntimeNames, HelperHeaderMacrosAndQualifiersAreThere) {
    int calls = 0;
    // The inner parentheses keep the comma expression together as one macro argument. It counts
    // the evaluation and then yields cudaSuccess, so calls == 1 shows that CHECK evaluates its
    // argument exactly once. Without the guards and version macros tested above, CHECK would not
    // exist and this line would not compile.
    EXPECT_EQ(CHECK((++calls, cudaSuccess)), cudaSuccess) << "the helper's CHECK exists";
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(alignof(aligned_pair), 16u);
    // The counter is a global that outlives a single launch, so it is cleared first. Then 2 blocks
    // of 8 threads each add 3, which makes 48.
    managed_counter = 0;
    zuvovev::launch(count_managed, 2, 8, 3);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(managed_counter, 2 * 8 * 3);
    // These driver API names are checked mainly by compiling: the result code compares with 0, the
    // device pointer acts as an integer, and a CUstream compares with a cudaStream_t.
    const CUresult r = CUDA_SUCCESS;
    const CUdeviceptr p = 0;
    const CUstream s = nullptr;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(s, cudaStream_t{});
    const float2 f = make_float2(1, 2);
    EXPECT_EQ(f.y, 2.0f);
    EXPECT_EQ(cudaProfilerStart(), cudaSuccess);
    EXPECT_EQ(cudaProfilerStop(), cudaSuccess);
    int version = 0;
    ASSERT_EQ(cudaRuntimeGetVersion(&version), cudaSuccess);
    EXPECT_EQ(version, CUDART_VERSION);
    ASSERT_EQ(cudaDriverGetVersion(&version), cudaSuccess);
    EXPECT_GE(version, CUDART_VERSION) << "a driver runs runtimes up to its version";
    EXPECT_EQ(cudaRuntimeGetVersion(nullptr), cudaErrorInvalidValue);
    EXPECT_STREQ(cudaGetErrorName(cudaErrorNotReady), "cudaErrorNotReady");
    EXPECT_STREQ(cudaGetErrorName(cudaErrorLaunchTimeout), "cudaErrorLaunchTimeout");
    // Reading the last error also clears it, so the error provoked by the null pointer above does
    // not linger.
    cudaGetLastError();
}

TEST_F(RuntimeNames, MathConstantsAreTheCorrectlyRoundedValues) {
    const long double pi = 3.141592653589793238462643383279502884L;
    // One row per constant: the double and float macros, and a reference computed in long double
    // from pi or from a library function.
    struct constant {
        const char* name;
        double d;
        float f;
        long double exact;
    } const table[] = {
        {"PI", CUDART_PI, CUDART_PI_F, pi},
        {"2PI", CUDART_2PI, CUDART_2PI_F, 2 * pi},
        {"PIO2", CUDART_PIO2, CUDART_PIO2_F, pi / 2},
        {"PIO4", CUDART_PIO4, CUDART_PIO4_F, pi / 4},
        {"3PIO4", CUDART_3PIO4, CUDART_3PIO4_F, 3 * pi / 4},
        {"2_OVER_PI", CUDART_2_OVER_PI, CUDART_2_OVER_PI_F, 2 / pi},
        {"SQRT_TWO", CUDART_SQRT_TWO, CUDART_SQRT_TWO_F, std::sqrt(2.0L)},
        {"SQRT_HALF", CUDART_SQRT_HALF, CUDART_SQRT_HALF_F, std::sqrt(0.5L)},
        {"SQRT_PI", CUDART_SQRT_PI, CUDART_SQRT_PI_F, std::sqrt(pi)},
        {"SQRT_2PI", CUDART_SQRT_2PI, CUDART_SQRT_2PI_F, std::sqrt(2 * pi)},
        {"THIRD", CUDART_THIRD, CUDART_THIRD_F, 1.0L / 3},
        {"L2E", CUDART_L2E, CUDART_L2E_F, 1 / std::log(2.0L)},
        {"L2T", CUDART_L2T, CUDART_L2T_F, std::log2(10.0L)},
        {"LG2", CUDART_LG2, CUDART_LG2_F, std::log10(2.0L)},
        {"LN2", CUDART_LN2, CUDART_LN2_F, std::log(2.0L)},
        {"LNT", CUDART_LNT, CUDART_LNT_F, std::log(10.0L)},
        {"LNPI", CUDART_LNPI, CUDART_LNPI_F, std::log(pi)},
    };
    for (const constant& c : table) {
        // long double carries 11 bits beyond double: its rounding to double and float is the
        // correctly rounded value for these constants.
        EXPECT_EQ(c.d, static_cast<double>(c.exact)) << c.name;
        // The float is rounded straight from the long double reference. Going through c.d would
        // round twice and could land on a neighbouring float.
        EXPECT_EQ(c.f, static_cast<float>(c.exact)) << c.name;
    }
    // isinf accepts both signs, so the comparison with 0 is needed to pin down positive infinity.
    EXPECT_TRUE(std::isinf(CUDART_INF_F) && CUDART_INF_F > 0);
    EXPECT_TRUE(std::isnan(CUDART_NAN_F));
    EXPECT_TRUE(std::isnan(CUDART_NAN));
    // Negative zero compares equal to 0, so only the sign bit tells it from ordinary zero.
    EXPECT_TRUE(std::signbit(CUDART_NEG_ZERO) && CUDART_NEG_ZERO == 0);
    EXPECT_EQ(CUDART_MIN_DENORM_F, std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(CUDART_MAX_NORMAL_F, std::numeric_limits<float>::max());
}

TEST_F(RuntimeNames, FunnelShiftsAndNamedMinMaxMatchTheirDefinitions) {
    const unsigned lo = 0x89abcdefu, hi = 0x01234567u;
    // The funnel shifts treat hi:lo as one 64-bit value, here 0x0123456789abcdef. For a shift of
    // 4, the left form returns the upper word after shifting, 0x12345678, and the right form the
    // lower word, 0x789abcde.
    const unsigned long long v = (static_cast<unsigned long long>(hi) << 32) | lo;
    for (const unsigned shift : {0u, 1u, 4u, 31u, 32u, 33u, 36u, 63u, 100u}) {
        SCOPED_TRACE(shift);
        // The plain forms take the shift modulo 32, and the c forms stop at 32. A shift of 36
        // therefore acts as 4 in the plain forms, while the clamped left form returns lo and the
        // clamped right form returns hi. At exactly 32 the plain forms shift by 0, giving hi for
        // left and lo for right.
        const unsigned wrapped = shift % 32, clamped = shift < 32 ? shift : 32;
        EXPECT_EQ(__funnelshift_l(lo, hi, shift), static_cast<unsigned>(v << wrapped >> 32));
        EXPECT_EQ(__funnelshift_r(lo, hi, shift), static_cast<unsigned>(v >> wrapped));
        EXPECT_EQ(__funnelshift_lc(lo, hi, shift), static_cast<unsigned>(v << clamped >> 32));
        EXPECT_EQ(__funnelshift_rc(lo, hi, shift), static_cast<unsigned>(v >> clamped));
    }
    // 0xffffffff would be -1 in a signed comparison and would win the minimum, so this pair shows
    // that the comparison is unsigned.
    EXPECT_EQ(umin(3u, 0xffffffffu), 3u);
    EXPECT_EQ(umax(3u, 0xffffffffu), 0xffffffffu);
    EXPECT_EQ(llmin(-5, 2), -5);
    EXPECT_EQ(ullmax(5, 2), 5u);
    int x = 7;
    __stcg(&x, 9);
    // The store replaced 7 by 9, and five loads of 9 add up to 45. A load that returned the old
    // value would change the sum.
    EXPECT_EQ(__ldcg(&x) + __ldcs(&x) + __ldca(&x) + __ldlu(&x) + __ldcv(&x), 45);
    EXPECT_TRUE(signbit(-0.0));
}

TEST_F(RuntimeNames, CuComplexScalesWhereTheTextbookFormulaOverflows) {
    const cuFloatComplex a = make_cuFloatComplex(3, 4), b = make_cuFloatComplex(1, -2);
    EXPECT_EQ(cuCabsf(a), 5.0f);
    // (3 + 4i)(1 - 2i) has real part 3 + 8 = 11 and imaginary part -6 + 4 = -2. Dividing the
    // product by b below must give a back, within float rounding.
    const cuFloatComplex p = cuCmulf(a, b);
    EXPECT_EQ(cuCrealf(p), 11.0f);
    EXPECT_EQ(cuCimagf(p), -2.0f);
    const cuFloatComplex q = cuCdivf(p, b);
    EXPECT_FLOAT_EQ(cuCrealf(q), 3.0f);
    EXPECT_FLOAT_EQ(cuCimagf(q), 4.0f);
    // |(1e30, 1e30)| and (1e30 i) / (1e30 + 1e30 i): the squares would overflow float.
    EXPECT_FLOAT_EQ(cuCabsf(make_cuFloatComplex(1e30f, 1e30f)), 1.41421356e30f);
    // Dividing out the common 1e30 leaves i / (1 + i) = 0.5 + 0.5i. The squares of the parts are
    // about 1e60, far beyond the float maximum of about 3.4e38.
    const cuFloatComplex big =
        cuCdivf(make_cuFloatComplex(0, 1e30f), make_cuFloatComplex(1e30f, 1e30f));
    EXPECT_FLOAT_EQ(cuCrealf(big), 0.5f);
    EXPECT_FLOAT_EQ(cuCimagf(big), 0.5f);
    EXPECT_TRUE(std::isinf(cuCabsf(make_cuFloatComplex(INFINITY, 1))));
    // With both parts zero, a formula that scales by the larger part would compute 0/0, so zero
    // needs an answer of its own.
    EXPECT_EQ(cuCabsf(make_cuFloatComplex(0, 0)), 0.0f);
    // cuCfma computes x * y + z: (1 + 2i)(3 + 4i) = -5 + 10i, and adding 10 + 20i gives 5 + 30i.
    const cuDoubleComplex d = cuCfma(make_cuDoubleComplex(1, 2), make_cuDoubleComplex(3, 4),
                                     make_cuDoubleComplex(10, 20));
    EXPECT_EQ(cuCreal(d), 1.0 * 3 - 2.0 * 4 + 10);
    EXPECT_EQ(cuCimag(d), 1.0 * 4 + 2.0 * 3 + 20);
    EXPECT_EQ(cuCreal(cuConj(cuComplexFloatToDouble(a))), 3.0);
    EXPECT_EQ(cuCimag(cuCdiv(make_cuDoubleComplex(0, 1e300), make_cuDoubleComplex(1e300, 1e300))),
              0.5);
}

TEST_F(RuntimeNames, SimdInWordIntrinsicsWorkLaneByLane) {
    // Each word is a row of independent lanes, so no carry crosses a lane boundary. In vaddss4 the
    // top byte 0x7f + 1 stays at 0x7f and the next, -128 - 1, stays at 0x80. The vcmp forms fill a
    // true lane with ones, while the vset forms put 1 in it. The vsad forms add up the lane
    // differences: vsads2 compares -2 with 2 and 3 with -3, giving 4 + 6. In vavgs2 the halves go
    // upwards: -2.5 becomes -2 and 1.5 becomes 2.
    struct simd_case {
        const char* name;
        unsigned got, want;
    } const cases[] = {
        // Bytes from the low end: 0x7f, 0x01, 0xff (-1), 0x80 (-128).
        {"vabs4 wraps -128", __vabs4(0x80ff017fu), 0x8001017fu},
        {"vabsss4 saturates it", __vabsss4(0x80ff017fu), 0x7f01017fu},
        {"vneg2", __vneg2(0x80000001u), 0x8000ffffu},
        {"vadd4 wraps", __vadd4(0xff7f0102u, 0x01010101u), 0x00800203u},
        {"vaddss4", __vaddss4(0x7f80ff01u, 0x01ff0101u), 0x7f800002u},
        {"vaddus4", __vaddus4(0xfff00102u, 0x01200101u), 0xffff0203u},
        {"vsubus2 stops at 0", __vsubus2(0x00010005u, 0x00020003u), 0x00000002u},
        {"vsubss2", __vsubss2(0x80000005u, 0x00010007u), 0x8000fffeu},
        {"vavgu4 rounds up", __vavgu4(0x000100ffu, 0x000201ffu), 0x000201ffu},
        {"vhaddu4 truncates", __vhaddu4(0x000100ffu, 0x000201ffu), 0x000100ffu},
        {"vavgs2", __vavgs2(0xfffd0003u, 0xfffe0000u), 0xfffe0002u},
        {"vmaxs4", __vmaxs4(0x80017f00u, 0x7fff0001u), 0x7f017f01u},
        {"vminu4", __vminu4(0x80017f00u, 0x7fff0001u), 0x7f010000u},
        {"vcmpgtu2", __vcmpgtu2(0x00010002u, 0x00020001u), 0x0000ffffu},
        {"vcmplts4 signed", __vcmplts4(0xff000000u, 0x01000000u), 0xff000000u},
        {"vcmpltu4 unsigned", __vcmpltu4(0xff000000u, 0x01000000u), 0x00000000u},
        {"vseteq4", __vseteq4(0x01020304u, 0x01000304u), 0x01000101u},
        {"vsetne2", __vsetne2(0x12345678u, 0x12340000u), 0x00000001u},
        {"vsadu4", __vsadu4(0x01020304u, 0x04030201u), 8u},
        {"vsads2", __vsads2(0xfffe0003u, 0x0002fffdu), 4u + 6u},
        {"vabsdiffu4", __vabsdiffu4(0x10ff0001u, 0x2000ff01u), 0x10ffff00u},
    };
    // The failure message repeats the result in hexadecimal, where the lanes can be read off
    // directly.
    for (const simd_case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name << std::hex << ": got 0x" << c.got;
}

// The host functions receive a pointer to this log, not a copy, so it has to stay alive until the
// stream has run them.
struct host_log {
    std::vector<int> seen;
    int* value = nullptr; // managed: read on the host when the function runs
};
// It reads the value at the moment it runs, not when it was queued. The number recorded therefore
// shows which kernels had finished by then.
void CUDART_CB note_value(void* data) {
    auto* log = static_cast<host_log*>(data);
    log->seen.push_back(*log->value);
}
// Unlike note_value, this expects data to point to a vector of int. The cast is unchecked, so each
// function must be queued with its own kind of data.
void CUDART_CB note_status(cudaStream_t, cudaError_t status, void* data) {
    static_cast<std::vector<int>*>(data)->push_back(status);
}

TEST_F(RuntimeNames, HostFunctionsRunInStreamOrder) {
    // The same sequence runs in both modes, since the order within a stream must not depend on
    // whether work is deferred.
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "async mode" : "sync mode");
        hg::set_async(async);
        cudaStream_t s = nullptr;
        ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
        host_log log;
        ASSERT_EQ(cudaMallocManaged(&log.value, sizeof(int)), cudaSuccess);
        *log.value = 0;
        // One block of one thread adds exactly once. The value is therefore 5 at the first host
        // function and 15 at the second; running both functions after both kernels would record 15
        // twice.
        zuvovev::launch(add_to, zuvovev::launch_config{dim3(1), dim3(1), 0, s}, log.value, 5);
        ASSERT_EQ(cudaLaunchHostFunc(s, note_value, &log), cudaSuccess);
        zuvovev::launch(add_to, zuvovev::launch_config{dim3(1), dim3(1), 0, s}, log.value, 10);
        ASSERT_EQ(cudaLaunchHostFunc(s, note_value, &log), cudaSuccess);
        if (async) {
            EXPECT_TRUE(log.seen.empty()) << "kept until the stream is waited for";
        }
        ASSERT_EQ(cudaStreamSynchronize(s), cudaSuccess);
        EXPECT_EQ(log.seen, (std::vector<int>{5, 15}));
        std::vector<int> statuses;
        ASSERT_EQ(cudaStreamAddCallback(s, note_status, &statuses, 0), cudaSuccess);
        ASSERT_EQ(cudaStreamSynchronize(s), cudaSuccess);
        EXPECT_EQ(statuses, (std::vector<int>{cudaSuccess}));
        EXPECT_EQ(cudaLaunchHostFunc(s, nullptr, nullptr), cudaErrorInvalidValue);
        // The last argument of cudaStreamAddCallback is reserved by CUDA and must be 0, so 1 is
        // refused.
        EXPECT_EQ(cudaStreamAddCallback(s, note_status, &statuses, 1), cudaErrorInvalidValue);
        cudaGetLastError();
        ASSERT_EQ(cudaStreamDestroy(s), cudaSuccess);
        EXPECT_EQ(cudaLaunchHostFunc(s, note_value, &log), cudaErrorInvalidResourceHandle);
        cudaGetLastError();
        cudaFree(log.value);
    }
}

TEST_F(RuntimeNames, RegisteredHostMemoryIsPinnedUntilUnregistered) {
    std::vector<int> host(64, 0);
    zuvovev::launch(add_to, 1, 1, host.data(), 1);
    // A launch returns no error here; it is left for cudaGetLastError. Reading it also clears it,
    // so the check after the next launch sees only that launch.
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress) << "ordinary host memory is refused";
    ASSERT_EQ(cudaHostRegister(host.data(), host.size() * sizeof(int), cudaHostRegisterMapped),
              cudaSuccess);
    // The pointer lies inside the registered range, not at its start. 4 blocks of 8 threads each
    // add 1, so host[10] becomes 32.
    zuvovev::launch(add_to, 4, 8, host.data() + 10, 1);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(host[10], 32);
    void* device = nullptr;
    EXPECT_EQ(cudaHostGetDevicePointer(&device, host.data(), 0), cudaSuccess);
    // Registered memory has the same address on host and device, which is why the kernel above
    // could take the host pointer directly.
    EXPECT_EQ(device, host.data());
    cudaPointerAttributes a{};
    ASSERT_EQ(cudaPointerGetAttributes(&a, host.data() + 3), cudaSuccess);
    EXPECT_EQ(a.type, cudaMemoryTypeHost);
    // The new range starts 8 ints into the registered one. Overlap is enough for a refusal; the
    // start addresses need not match.
    EXPECT_EQ(cudaHostRegister(host.data() + 8, 16, 0), cudaErrorHostMemoryAlreadyRegistered);
    EXPECT_EQ(cudaFreeHost(host.data()), cudaErrorInvalidValue) << "the memory is the caller's";
    EXPECT_EQ(cudaHostRegister(nullptr, 16, 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaHostRegister(host.data(), 0, 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaHostRegister(host.data(), 16, 0x100), cudaErrorInvalidValue);
    ASSERT_EQ(cudaHostUnregister(host.data()), cudaSuccess);
    EXPECT_EQ(cudaHostUnregister(host.data()), cudaErrorHostMemoryNotRegistered);
    zuvovev::launch(add_to, 1, 1, host.data(), 1);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress) << "refused again once unregistered";
    int* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 64), cudaSuccess);
    // Memory that the runtime allocated itself counts as registered already.
    EXPECT_EQ(cudaHostRegister(d, 64, 0), cudaErrorHostMemoryAlreadyRegistered);
    cudaFree(d);
    cudaGetLastError();
}

TEST_F(RuntimeNames, StreamOrderedAllocationAndPrefetch) {
    cudaStream_t s = nullptr;
    ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
    int* d = nullptr;
    ASSERT_EQ(cudaMallocAsync(&d, 256 * sizeof(int), s), cudaSuccess);
    EXPECT_EQ(hg::live_allocations(), allocations_ + 1);
    // add_to only adds, so the memory must be zeroed first, in the same stream, for the sum to be
    // predictable.
    ASSERT_EQ(cudaMemsetAsync(d, 0, 256 * sizeof(int), s), cudaSuccess);
    zuvovev::launch(add_to, zuvovev::launch_config{dim3(2), dim3(32), 0, s}, d, 1);
    int sum = 0;
    // Only the first int is copied, the one all 2 * 32 threads added to. No synchronize comes
    // between, so the check relies on the copy seeing the work queued in s.
    ASSERT_EQ(cudaMemcpy(&sum, d, sizeof sum, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(sum, 64);
    ASSERT_EQ(cudaFreeAsync(d, s), cudaSuccess);
    // The count has dropped as soon as the call returns, without waiting for the stream.
    EXPECT_EQ(hg::live_allocations(), allocations_);
    int* m = nullptr;
    ASSERT_EQ(cudaMallocManaged(&m, 1024), cudaSuccess);
    EXPECT_EQ(cudaMemPrefetchAsync(m, 1024, 0, s), cudaSuccess);
    EXPECT_EQ(cudaMemPrefetchAsync(m, 1024, cudaCpuDeviceId, s), cudaSuccess);
    EXPECT_EQ(cudaMemPrefetchAsync(m, 2048, 0, s), cudaErrorInvalidValue) << "past the end";
    EXPECT_EQ(cudaMemPrefetchAsync(m, 1024, 7, s), cudaErrorInvalidValue) << "no such GPU";
    ASSERT_EQ(cudaMalloc(&d, 64), cudaSuccess);
    EXPECT_EQ(cudaMemPrefetchAsync(d, 64, 0, s), cudaErrorInvalidValue) << "not managed";
    cudaFree(d);
    cudaFree(m);
    ASSERT_EQ(cudaStreamDestroy(s), cudaSuccess);
    EXPECT_EQ(cudaMallocAsync(&d, 64, s), cudaErrorInvalidResourceHandle);
    cudaGetLastError();
}

TEST_F(RuntimeNames, PeerAttributesPoolsAndStreamAttributes) {
    // The peer queries and the two pools below need a second GPU, with ordinals 0 and 1.
    hg::set_device_count(2);
    int v = -1;
    ASSERT_EQ(cudaDeviceGetP2PAttribute(&v, cudaDevP2PAttrAccessSupported, 0, 1), cudaSuccess);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(cudaDeviceGetP2PAttribute(&v, cudaDevP2PAttrCudaArrayAccessSupported, 1, 0),
              cudaSuccess);
    EXPECT_EQ(v, 0);
    // A GPU is not its own peer, so equal ordinals are refused, as is ordinal 2, which does not
    // exist here.
    EXPECT_EQ(cudaDeviceGetP2PAttribute(&v, cudaDevP2PAttrAccessSupported, 1, 1),
              cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceGetP2PAttribute(&v, cudaDevP2PAttrAccessSupported, 0, 2),
              cudaErrorInvalidDevice);
    cudaDeviceProp p{};
    ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
    EXPECT_EQ(p.computeMode, cudaComputeModeDefault);

    cudaMemPool_t pool0 = nullptr, pool1 = nullptr, current = nullptr;
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&pool0, 0), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&pool1, 1), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetMemPool(&current, 1), cudaSuccess);
    EXPECT_NE(pool0, pool1);
    EXPECT_EQ(current, pool1);
    // The attribute goes through an untyped pointer, so the variable must have the 64-bit unsigned
    // type the runtime expects.
    unsigned long long threshold = 1 << 20, got = 0;
    ASSERT_EQ(cudaMemPoolSetAttribute(pool1, cudaMemPoolAttrReleaseThreshold, &threshold),
              cudaSuccess);
    ASSERT_EQ(cudaMemPoolGetAttribute(pool1, cudaMemPoolAttrReleaseThreshold, &got), cudaSuccess);
    EXPECT_EQ(got, threshold);
    void* d = nullptr;
    ASSERT_EQ(cudaMallocFromPoolAsync(&d, 4096, pool1, nullptr), cudaSuccess);
    EXPECT_EQ(hg::device_of(d), 1) << "the pool's GPU owns the memory";
    ASSERT_EQ(cudaMemPoolGetAttribute(pool1, cudaMemPoolAttrUsedMemCurrent, &got), cudaSuccess);
    EXPECT_EQ(got, 4096u);
    // Trimming to 0 releases only unused memory. The block d is still in use, and the successful
    // cudaFree below confirms that it survived.
    EXPECT_EQ(cudaMemPoolTrimTo(pool1, 0), cudaSuccess);
    EXPECT_EQ(cudaDeviceSetMemPool(0, pool1), cudaErrorInvalidValue) << "another GPU's pool";
    EXPECT_EQ(cudaDeviceSetMemPool(1, pool1), cudaSuccess);
    // The address of v is a readable address but not a pool, so the handle has to be recognised as
    // unknown.
    EXPECT_EQ(cudaMemPoolGetAttribute(reinterpret_cast<cudaMemPool_t>(&v),
                                      cudaMemPoolAttrReleaseThreshold, &got),
              cudaErrorInvalidValue);
    // cudaDeviceReset acts on the current GPU, so GPU 1 is selected first. d is freed before the
    // reset, and GPU 0 is selected again for the stream checks.
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    ASSERT_EQ(cudaMemPoolGetAttribute(pool1, cudaMemPoolAttrReleaseThreshold, &got), cudaSuccess);
    EXPECT_EQ(got, 0u) << "a reset GPU's pool has its defaults again";
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);

    std::vector<char> buffer(1024);
    // These two handles name built-in streams that the test does not create, while own is created
    // and destroyed in each pass. Both kinds must hold a window.
    for (cudaStream_t s : {cudaStream_t{}, cudaStreamPerThread}) {
        cudaStream_t own = nullptr;
        ASSERT_EQ(cudaStreamCreate(&own), cudaSuccess);
        for (cudaStream_t stream : {s, own}) {
            cudaStreamAttrValue set{};
            set.accessPolicyWindow = {buffer.data(), buffer.size(), 0.6f,
                                      cudaAccessPropertyPersisting, cudaAccessPropertyStreaming};
            ASSERT_EQ(cudaStreamSetAttribute(stream, cudaStreamAttributeAccessPolicyWindow, &set),
                      cudaSuccess);
            cudaStreamAttrValue read{};
            ASSERT_EQ(cudaStreamGetAttribute(stream, cudaStreamAttributeAccessPolicyWindow, &read),
                      cudaSuccess);
            EXPECT_EQ(read.accessPolicyWindow.base_ptr, buffer.data());
            EXPECT_EQ(read.accessPolicyWindow.num_bytes, buffer.size());
            EXPECT_EQ(read.accessPolicyWindow.hitProp, cudaAccessPropertyPersisting);
            EXPECT_EQ(cudaStreamGetAttribute(stream, static_cast<cudaStreamAttrID>(99), &read),
                      cudaErrorInvalidValue);
        }
        ASSERT_EQ(cudaStreamDestroy(own), cudaSuccess);
        cudaStreamAttrValue read{};
        EXPECT_EQ(cudaStreamGetAttribute(own, cudaStreamAttributeAccessPolicyWindow, &read),
                  cudaErrorInvalidResourceHandle);
        // The built-in streams still exist after the reset, so the query succeeds and shows the
        // window cleared, whereas the destroyed stream is refused.
        ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
        ASSERT_EQ(cudaStreamGetAttribute(s, cudaStreamAttributeAccessPolicyWindow, &read),
                  cudaSuccess);
        EXPECT_EQ(read.accessPolicyWindow.base_ptr, nullptr) << "reset to no window";
    }
    cudaGetLastError();
}

TEST_F(RuntimeNames, PropertiesAndPrioritiesHaveNumbersToWorkWith) {
    cudaDeviceProp p{};
    ASSERT_EQ(cudaGetDeviceProperties_v2(&p, 0), cudaSuccess);
    EXPECT_GT(p.memoryClockRate, 0);
    EXPECT_GT(p.memoryBusWidth, 0);
    EXPECT_GT(p.l2CacheSize, 0);
    int v = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&v, cudaDevAttrL2CacheSize, 0), cudaSuccess);
    EXPECT_EQ(v, p.l2CacheSize);
    // Both start at 1, a value that neither result may have, so a call that wrote nothing would
    // fail the checks below.
    int least = 1, greatest = 1;
    ASSERT_EQ(cudaDeviceGetStreamPriorityRange(&least, &greatest), cudaSuccess);
    EXPECT_EQ(least, 0);
    EXPECT_LT(greatest, least) << "a lower number is a higher priority";
    // -100 and 7 lie outside the range and are clamped to greatest and to 0. greatest, -1 and 0
    // lie inside, because greatest is below 0, and come back unchanged.
    for (const int asked : {-100, greatest, -1, 0, 7}) {
        cudaStream_t s = nullptr;
        ASSERT_EQ(cudaStreamCreateWithPriority(&s, cudaStreamNonBlocking, asked), cudaSuccess);
        int got = 1;
        ASSERT_EQ(cudaStreamGetPriority(s, &got), cudaSuccess);
        EXPECT_EQ(got, asked < greatest ? greatest : asked > least ? least : asked) << asked;
        cudaStreamDestroy(s);
    }
}

} // namespace
