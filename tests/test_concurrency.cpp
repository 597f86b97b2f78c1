// Eight host threads at once, each on its own simulated GPU setting, with its own buffers, arrays
// and seeds, and deliberate errors on some of them: every thread must get the results a lone
// thread gets, see only its own runtime errors and keep its own current GPU. The host-tsan preset
// runs this under ThreadSanitizer.
#include "zuvovev/vorcuarray.hpp"
#include "zuvovev/vorcuarray_dops.hpp"
#include "zuvovev/vorcurarray.hpp"
#include "zuvovev/vorcu_cudafunctions.hpp"
#include "zuvovev/hostgpu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/curarray_kernels.hpp"
#include "support/device_test.hpp"

namespace zv = zuvovev;
namespace zh = zuvovev::hostgpu;

namespace {

constexpr int threads = 8;
constexpr int gpus = 4;

// What one thread's work produced, compared field by field with a lone run of the same work.
struct result {
    int gpu = -1;        // the thread's current GPU
    int buffer_gpu = -1; // the GPU that owns its buffer
    float sum = -1;      // of a buffer filled with t + 1
    float lo = -1, hi = -1;
    std::vector<float> uniform, uniform_after_refusal;
    int seed = 0;
    long seed64 = 0;
    std::vector<float> uniform64;
    std::vector<int> send_codes;
    std::vector<float> sent; // read back from the cuarray's device copy
    std::vector<int> curarray_codes;
    std::vector<std::vector<int>> pulled;
    int mirror_gpu = -2;
    std::vector<cudaError_t> errors; // the thread's last error at each checkpoint
    bool operator==(const result& o) const {
        return gpu == o.gpu && buffer_gpu == o.buffer_gpu && sum == o.sum && lo == o.lo &&
               hi == o.hi && uniform == o.uniform &&
               uniform_after_refusal == o.uniform_after_refusal && seed == o.seed &&
               seed64 == o.seed64 && uniform64 == o.uniform64 && send_codes == o.send_codes &&
               sent == o.sent && curarray_codes == o.curarray_codes && pulled == o.pulled &&
               mirror_gpu == o.mirror_gpu && errors == o.errors;
    }
};

std::vector<float> from_device(const float* d, int n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    cudaMemcpy(v.data(), d, v.size() * sizeof(float), cudaMemcpyDeviceToHost);
    return v;
}

// Thread t's work. Odd threads launch with a shape the GPU refuses; threads 2 and 6 pass a host
// pointer as a device buffer; threads 3 and 7 pass a buffer of another GPU; threads 0, 3 and 6
// leave a raw runtime error pending and clear it themselves.
result work(int t) {
    result r;
    auto checkpoint = [&r] { r.errors.push_back(cudaPeekAtLastError()); };
    cudaSetDevice(t % gpus);
    cudaGetDevice(&r.gpu);

    const int n = 30000 + 10000 * t;
    float* d = nullptr;
    cudaMalloc(&d, static_cast<std::size_t>(n) * sizeof(float));
    r.buffer_gpu = zh::device_of(d);

    zv::dbuff_setall(d, n, static_cast<float>(t + 1), 3 + t, 64);
    r.sum = zv::dbuff_sum(d, n);
    checkpoint();

    std::vector<float> pattern(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        pattern[static_cast<std::size_t>(i)] = static_cast<float>((i * 31 + t) % 1000 - 500 + t);
    cudaMemcpy(d, pattern.data(), pattern.size() * sizeof(float), cudaMemcpyHostToDevice);
    zv::dbuff_minmax(d, n, &r.lo, &r.hi);
    checkpoint();

    r.seed = t + 1;
    zv::dbuff_rand_dpr32(d, n, &r.seed, 4 + t, 32);
    r.uniform = from_device(d, n);
    if (t % 2 == 1) zv::dbuff_setall(d, n, 9.0f, 0, 32); // refused: zero blocks
    r.uniform_after_refusal = from_device(d, n);
    checkpoint();

    if (t % 4 == 2) {
        std::vector<float> host(64, 1.0f);
        zv::dbuff_sum(host.data(), static_cast<int>(host.size())); // its result has no meaning
    }
    if (t % 4 == 3) {
        float* other = nullptr;
        cudaSetDevice((t + 1) % gpus);
        cudaMalloc(&other, 256 * sizeof(float));
        cudaSetDevice(t % gpus);
        float lo = 0, hi = 0;
        zv::dbuff_minmax(other, 256, &lo, &hi); // another GPU's memory: refused launch
        cudaFree(other);
    }
    checkpoint();

    if (t % 3 == 0) {
        cudaSetDevice(gpus + t); // no such GPU: pending until this thread clears it
        checkpoint();
        checkpoint();
        cudaGetLastError();
    }
    checkpoint();

    r.seed64 = 1000 + t;
    zv::dbuff_rand_dpr64(d, n, &r.seed64, 2, 128);
    r.uniform64 = from_device(d, n);
    checkpoint();
    cudaFree(d);

    // A cuarray and its device copy.
    zv::cuarray<float> q;
    q.resize(5 + t);
    for (int i = 0; i < q.length; ++i)
        q.values[i] = static_cast<float>(100 * t + i);
    zv::cuarray<float>* dq = nullptr;
    r.send_codes.push_back(q.device_send(&dq));
    q.values[0] = -1.0f;
    r.send_codes.push_back(q.device_send(&dq)); // same length: rewritten in place
    zv::cuarray<float> staging;
    cudaMemcpy(&staging, dq, sizeof staging, cudaMemcpyDeviceToHost);
    r.sent = from_device(staging.values, staging.length);
    staging.values = nullptr; // device storage: not the staging object's to release
    staging.length = 0;
    q.device_free(&dq);
    checkpoint();

    // A mirror on the thread's GPU, pushed and pulled from the next GPU.
    zv::curarray<int> a;
    zv::curarray_resize(&a, 3 + t % 3);
    for (int j = 0; j < a.num_arrays; ++j)
        zv::curarray_resize_array(&a, j, j + t);
    zv::curarray_device_new(&a);
    checkpoint();
    for (int j = 0; j < a.num_arrays; ++j)
        zv::curarray_resize_array(&a, j, j + t + 1);
    cudaSetDevice((t + 1) % gpus);
    r.curarray_codes.push_back(zv::curarray_push(&a));
    cudaSetDevice(a.device);
    zuvovev_tests::curarray_mark(&a, 2, 2);
    cudaSetDevice((t + 1) % gpus);
    r.curarray_codes.push_back(zv::curarray_pull(&a));
    r.mirror_gpu = a.device;
    for (int j = 0; j < a.num_arrays; ++j)
        r.pulled.emplace_back(a.host_arrays[j], a.host_arrays[j] + a.sizes[j]);
    zv::curarray_clear(&a);
    cudaSetDevice(t % gpus);
    checkpoint();
    cudaGetDevice(&r.gpu);
    return r;
}

std::vector<std::string> sorted_lines(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string message(const char* op, cudaError_t e) {
    return std::string("vorcu::") + op + " error: " + cudaGetErrorString(e);
}

// Leaves the pending error to the tests.
class Concurrency : public zuvovev_tests::leak_checked {
  protected:
    Concurrency() : leak_checked_t(zuvovev_tests::pending::ignored) {}
};

TEST_F(Concurrency, EightThreadsGetTheirOwnResultsAndErrors) {
    zh::set_device_count(gpus);

    // Alone, one after the other.
    std::vector<result> alone(threads);
    const std::string alone_out = zuvovev_tests::stdout_of([&] {
        for (int t = 0; t < threads; ++t)
            alone[t] = work(t);
    });
    cudaSetDevice(0);

    // What a lone thread must get, from the values it was given.
    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        const result& r = alone[t];
        const int n = 30000 + 10000 * t;
        EXPECT_EQ(r.gpu, t % gpus);
        EXPECT_EQ(r.buffer_gpu, t % gpus);
        EXPECT_EQ(r.sum, static_cast<float>(n * (t + 1)))
            << "exact: every partial sum is an integer";
        EXPECT_EQ(r.lo, -500.0f + t);
        EXPECT_EQ(r.hi, 499.0f + t);
        EXPECT_EQ(r.uniform_after_refusal, r.uniform) << "a refused launch writes nothing";
        EXPECT_EQ(r.send_codes, (std::vector<int>{1, 1}));
        ASSERT_EQ(r.sent.size(), static_cast<std::size_t>(5 + t));
        EXPECT_EQ(r.sent[0], -1.0f);
        EXPECT_EQ(r.sent[1], static_cast<float>(100 * t + 1));
        EXPECT_EQ(r.curarray_codes, (std::vector<int>{zv::curarray_ok, zv::curarray_ok}));
        EXPECT_EQ(r.mirror_gpu, t % gpus);
        ASSERT_EQ(r.pulled.size(), static_cast<std::size_t>(3 + t % 3));
        for (std::size_t j = 0; j < r.pulled.size(); ++j) {
            ASSERT_EQ(r.pulled[j].size(), j + t + 1);
            for (std::size_t k = 0; k < r.pulled[j].size(); ++k)
                ASSERT_EQ(r.pulled[j][k], static_cast<int>(1000 * j + k));
        }
        // Only the raw error of threads 0, 3 and 6 is ever pending, between its two checkpoints.
        std::vector<cudaError_t> errors(4, cudaSuccess);
        if (t % 3 == 0)
            errors.insert(errors.end(), {cudaErrorInvalidDevice, cudaErrorInvalidDevice});
        errors.insert(errors.end(), 5, cudaSuccess);
        EXPECT_EQ(r.errors, errors);
    }
    // Each deliberate error is reported by its operation's message; nothing else is alone_out.
    std::map<std::string, int> expected_lines = {
        {message("dbuff_setall", cudaErrorInvalidConfiguration), 4},
        {message("dbuff_sum", cudaErrorIllegalAddress), 2},
        {message("dbuff_minmax", cudaErrorIllegalAddress), 2}};
    std::map<std::string, int> seen;
    for (const std::string& line : sorted_lines(alone_out))
        ++seen[line];
    EXPECT_EQ(seen, expected_lines);

    // All at once, five times over, each thread released together with the others.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<result> together(threads);
        std::atomic<int> waiting{threads};
        const std::string together_out = zuvovev_tests::stdout_of([&] {
            {
                std::vector<std::thread> pool;
                for (int t = 0; t < threads; ++t) {
                    pool.emplace_back([&, t] {
                        waiting.fetch_sub(1);
                        while (waiting.load() > 0)
                            std::this_thread::yield();
                        together[t] = work(t);
                    });
                }
                for (auto& th : pool)
                    th.join();
            }
        });
        for (int t = 0; t < threads; ++t)
            EXPECT_TRUE(together[t] == alone[t]) << "thread " << t << " differs from its lone run";
        EXPECT_EQ(sorted_lines(together_out), sorted_lines(alone_out))
            << "the same messages, each whole on its line";
        int current = -1;
        cudaGetDevice(&current);
        EXPECT_EQ(current, 0) << "the main thread's GPU is its own";
        EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "no error of another thread";
    }
}

// Errors recorded on one thread are not seen, nor cleared, by another, and the error trap
// reports only its own thread's error.
TEST_F(Concurrency, LastErrorAndCurrentGpuArePerThread) {
    zh::set_device_count(gpus);
    std::vector<cudaError_t> seen(threads, cudaSuccess), after(threads, cudaSuccess);
    std::vector<int> traps(threads, -1), device(threads, -1);
    std::atomic<int> stage1{threads}, stage2{threads};
    auto wait = [](std::atomic<int>& s) {
        s.fetch_sub(1);
        while (s.load() > 0)
            std::this_thread::yield();
    };
    const std::string out = zuvovev_tests::stdout_of([&] {
        {
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t) {
                pool.emplace_back([&, t] {
                    cudaSetDevice(t % gpus);
                    // Even threads record an error; then every thread looks at its own.
                    if (t % 2 == 0)
                        zv::launch(zv::dbuff_setall_kf<float>, 1, 2048, nullptr, 1, 0.0f);
                    wait(stage1);
                    seen[t] = cudaPeekAtLastError();
                    traps[t] = zv::cuda_errortrap(t % 2 == 0 ? "even" : "odd");
                    wait(stage2);
                    after[t] = cudaGetLastError();
                    cudaGetDevice(&device[t]);
                });
            }
            for (auto& th : pool)
                th.join();
        }
    });
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(seen[t], t % 2 == 0 ? cudaErrorInvalidConfiguration : cudaSuccess) << t;
        EXPECT_EQ(traps[t], t % 2 == 0 ? 1 : 0) << t;
        EXPECT_EQ(after[t], cudaSuccess) << t;
        EXPECT_EQ(device[t], t % gpus) << t;
    }
    const std::string line =
        std::string("even :") + cudaGetErrorString(cudaErrorInvalidConfiguration);
    EXPECT_EQ(sorted_lines(out), std::vector<std::string>(threads / 2, line));
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

} // namespace
