// The shaped-array writer beyond float files: records of every element type, byte for byte, and
// writes into a pipe whose reader has gone, which must fail with the write code and leave the
// caller's signal state (mask, handler, pending signals) as it was.
#include "zuvovev/vorcuarray_dops.hpp"
#include "support/device_test.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace zv = zuvovev;

namespace {

template <typename T>
zv::cuarray<T> array_of(const std::vector<T>& v) {
    zv::cuarray<T> a;
    a.resize(static_cast<int>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i)
        a[static_cast<int>(i)] = v[i];
    return a;
}

// The record as the format defines it, built without the writer: D, the extents, the elements'
// own bytes.
template <typename T>
std::vector<unsigned char> record(const std::vector<int>& shape, const std::vector<T>& data) {
    std::vector<unsigned char> out;
    auto put = [&out](const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        out.insert(out.end(), b, b + n);
    };
    const int d = static_cast<int>(shape.size());
    put(&d, sizeof d);
    for (int e : shape)
        put(&e, sizeof e);
    for (const T& x : data)
        put(&x, sizeof x);
    return out;
}

template <typename T>
std::vector<unsigned char> written(const std::vector<int>& shape, const std::vector<T>& data,
                                   int* result) {
    FILE* f = std::tmpfile();
    if (f == nullptr) return {};
    const auto s = array_of(shape);
    const auto a = array_of(data);
    *result = zv::fwrite_ndarray(f, &s, &a);
    std::vector<unsigned char> out(static_cast<std::size_t>(std::ftell(f)));
    std::rewind(f);
    if (!out.empty() && std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
    std::fclose(f);
    return out;
}

template <typename T>
class FwriteNdarrayTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double, int, unsigned, long long, unsigned long long>;
TYPED_TEST_SUITE(FwriteNdarrayTyped, ElementTypes);

TYPED_TEST(FwriteNdarrayTyped, RecordsHoldTheElementsOwnBytes) {
    using T = TypeParam;
    using L = std::numeric_limits<T>;
    const std::vector<T> data = {T(0), T(1), L::max(), L::lowest(), T(42), L::min()};
    struct Case {
        std::vector<int> shape;
        std::vector<T> data;
    };
    const Case cases[] = {
        {{2, 3}, data},
        {{6}, data},
        {{3, 0}, {}},
        {{}, {T(7)}},
    };
    for (const Case& c : cases) {
        int result = 0;
        const auto bytes = written(c.shape, c.data, &result);
        EXPECT_EQ(result, zv::fwrite_ndarray_ok);
        // D <= 0 gives D alone: no element follows.
        EXPECT_EQ(bytes, c.shape.empty() ? record<T>({}, {}) : record(c.shape, c.data));
    }
    int result = 0;
    const std::string printed = zuvovev_tests::stdout_of([&] {
        EXPECT_TRUE(written<T>({2, 2}, {T(1)}, &result).empty());
    });
    EXPECT_EQ(printed, "fwrite_ndarray: buffer is size 1, while shape is size 4\n");
    EXPECT_EQ(result, zv::fwrite_ndarray_size_mismatch);
}

// ---- broken pipes -------------------------------------------------------------------------

std::atomic<int> handled{0};
void count_sigpipe(int) { handled.fetch_add(1); }

bool sigpipe_pending() {
    sigset_t s;
    sigemptyset(&s);
    sigpending(&s);
    return sigismember(&s, SIGPIPE) == 1;
}

bool sigpipe_blocked() {
    sigset_t s;
    sigemptyset(&s);
    pthread_sigmask(SIG_BLOCK, nullptr, &s);
    return sigismember(&s, SIGPIPE) == 1;
}

// A stream on a pipe whose read end is already closed, with the given buffering.
FILE* broken_pipe(int buffering) {
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    close(fds[0]);
    FILE* f = fdopen(fds[1], "wb");
    if (f == nullptr) {
        close(fds[1]);
        return nullptr;
    }
    setvbuf(f, nullptr, buffering, buffering == _IONBF ? 0 : 4096);
    return f;
}

// Closes a broken stream, whose flush would raise SIGPIPE again, without the test being killed
// or the signal reaching the next case.
void close_quietly(FILE* f) {
    sigset_t pipe_set, saved;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    const bool was = sigpipe_pending();
    pthread_sigmask(SIG_BLOCK, &pipe_set, &saved);
    std::fclose(f);
    if (!was && sigpipe_pending()) {
        const timespec zero = {0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

struct broken_case {
    const char* what;
    int buffering;
    int elements; // more than the stream's buffer holds forces the write inside the call
};
const broken_case broken_cases[] = {
    {"unbuffered, small record", _IONBF, 3},
    {"fully buffered, large record", _IOFBF, 1 << 16},
};

int write_into(FILE* f, int elements) {
    const auto shape = array_of<int>({elements});
    const auto data = array_of(std::vector<double>(static_cast<std::size_t>(elements), 1.5));
    return zv::fwrite_ndarray(f, &shape, &data);
}

class FwriteNdarrayBrokenPipe : public ::testing::Test {
  protected:
    void SetUp() override {
        struct sigaction sa = {};
        sa.sa_handler = count_sigpipe;
        sigemptyset(&sa.sa_mask);
        ASSERT_EQ(sigaction(SIGPIPE, &sa, &saved_), 0);
        handled.store(0);
    }
    void TearDown() override { sigaction(SIGPIPE, &saved_, nullptr); }
    struct sigaction saved_ = {};
};

// The caller handles SIGPIPE: the write fails with the code, the handler never runs (the signal
// was consumed, not delivered once the mask came back) and stays installed; the mask is as it was.
TEST_F(FwriteNdarrayBrokenPipe, FailsWithTheWriteCodeAndTheSignalIsConsumed) {
    for (const broken_case& c : broken_cases) {
        SCOPED_TRACE(c.what);
        FILE* f = broken_pipe(c.buffering);
        ASSERT_NE(f, nullptr);
        ASSERT_FALSE(sigpipe_blocked());
        EXPECT_EQ(write_into(f, c.elements), zv::fwrite_ndarray_write_failed);
        EXPECT_FALSE(sigpipe_blocked()) << "the caller's mask is restored";
        EXPECT_FALSE(sigpipe_pending());
        EXPECT_EQ(handled.load(), 0) << "the write's SIGPIPE reached the caller's handler";
        struct sigaction now = {};
        sigaction(SIGPIPE, nullptr, &now);
        EXPECT_EQ(now.sa_handler, &count_sigpipe) << "the caller's handler is untouched";
        close_quietly(f);
        EXPECT_EQ(handled.load(), 0);
    }
    // The handler still works for the caller's own signals.
    ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
    EXPECT_EQ(handled.load(), 1);
}

// A SIGPIPE the caller already had pending (blocked) is not the writer's to consume; the
// caller's blocked mask stays blocked.
TEST_F(FwriteNdarrayBrokenPipe, ASignalPendingBeforeTheCallStaysPending) {
    sigset_t pipe_set, saved;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe_set, &saved), 0);
    ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
    ASSERT_TRUE(sigpipe_pending());
    for (const broken_case& c : broken_cases) {
        SCOPED_TRACE(c.what);
        FILE* f = broken_pipe(c.buffering);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(write_into(f, c.elements), zv::fwrite_ndarray_write_failed);
        EXPECT_TRUE(sigpipe_blocked());
        EXPECT_TRUE(sigpipe_pending()) << "the caller's pending signal was taken";
        std::fclose(f); // blocked: its SIGPIPE merges with the pending one
    }
    const timespec zero = {0, 0};
    EXPECT_EQ(sigtimedwait(&pipe_set, nullptr, &zero), SIGPIPE);
    EXPECT_FALSE(sigpipe_pending());
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    EXPECT_EQ(handled.load(), 0);
}

// With the default disposition a SIGPIPE ends the process: the call must return the code.
TEST(FwriteNdarrayBrokenPipeDeathTest, TheDefaultDispositionDoesNotKillTheWriter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const broken_case& c : broken_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                std::signal(SIGPIPE, SIG_DFL);
                FILE* f = broken_pipe(c.buffering);
                const int result = f == nullptr ? 0 : write_into(f, c.elements);
                std::_Exit(result == zv::fwrite_ndarray_write_failed ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
