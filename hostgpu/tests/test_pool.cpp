// The CPU threads that run kernels: how a job's units are handed out (every unit once, in ranges
// of whole grains, whatever the thread count), launches from many host threads and from inside
// kernels, thread counts set, clamped, refused by the system and taken from the CPUs the process
// may use, and launches in a child of fork().
#include "zuvovev/hostgpu.hpp"
#include "zuvovev/runtime.hpp"

#include "../src/cpus.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define POOL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define POOL_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define POOL_TEST_TSAN 1
#endif
#endif

namespace hg = zuvovev::hostgpu;
namespace hd = zuvovev::hostgpu::detail;

namespace {

// Every call a job's body got, checked against the job's contract as it runs.
struct recorder {
    unsigned long long units = 0, grain = 1;
    std::vector<std::atomic<unsigned char>> visits;
    std::atomic<int> misaligned{0}, bad_context{0}, bad_thread{0};
    std::atomic<unsigned> most_threads{0};
    dim3 grid, block;
    int device = 0;

    recorder(unsigned long long n, unsigned long long g, dim3 gr, dim3 bl)
        : units(n), grain(g), visits(n), grid(gr), block(bl) {}

    static void body(const void* context, unsigned long long first, unsigned long long last) {
        auto& r = *static_cast<recorder*>(const_cast<void*>(context));
        const unsigned long long g = r.grain > 0 ? r.grain : 1;
        if (first >= last || last > r.units || first % g != 0 ||
            ((last - first) % g != 0 && last != r.units))
            ++r.misaligned;
        if (!hg::in_kernel() || gridDim.x != r.grid.x || blockDim.x != r.block.x) ++r.bad_context;
        if (hd::cpu_thread_index() >= hd::cpu_threads() ||
            hd::cpu_threads() > static_cast<unsigned>(hg::thread_count()))
            ++r.bad_thread;
        unsigned seen = r.most_threads.load();
        while (seen < hd::cpu_threads() &&
               !r.most_threads.compare_exchange_weak(seen, hd::cpu_threads())) {
        }
        for (unsigned long long u = first; u < last && u < r.units; ++u)
            r.visits[u].fetch_add(1, std::memory_order_relaxed);
    }

    // Units not visited exactly once.
    std::size_t wrong() const {
        std::size_t n = 0;
        for (const auto& v : visits)
            n += v.load() != 1;
        return n;
    }
};

struct job_case {
    const char* name;
    unsigned long long units, grain;
    unsigned slices;
    int max_threads;
};

const job_case job_cases[] = {
    {"one unit", 1, 1, 0, 0},
    {"fewer units than threads", 5, 1, 0, 0},
    {"odd units, grain 1", 9973, 1, 0, 0},
    {"odd units, odd grain", 100003, 37, 0, 0},
    {"grain larger than the job", 1000, 4096, 0, 0},
    {"units one past whole grains", 64 * 15 + 1, 64, 0, 0},
    {"one slice per thread", 131072, 2240, 1, 0},
    {"one slice, odd units", 77777, 1, 1, 0},
    {"many slices", 50000, 3, 16, 0},
    {"at most two threads", 40000, 8, 0, 2},
    {"at most one thread", 40000, 8, 0, 1},
    {"more threads allowed than exist", 40000, 1, 0, 5000},
};

class Pool : public ::testing::Test {
  protected:
    void TearDown() override {
        hg::fail_thread_start_after(-1);
        hg::set_thread_count(0);
    }
};

int all_cpus() {
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? static_cast<int>(hw) : 1;
}

TEST_F(Pool, EveryUnitOnceInWholeGrainsAtAnyThreadCount) {
    for (int threads : {1, 3, 7, all_cpus()}) {
        hg::set_thread_count(threads);
        ASSERT_EQ(hg::thread_count(), threads);
        for (const job_case& c : job_cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " CPU threads");
            for (int round = 0; round < 3; ++round) {
                recorder r(c.units, c.grain, dim3(7), dim3(33));
                hd::run_options o;
                o.grain = c.grain;
                o.slices = c.slices;
                o.max_threads = c.max_threads;
                hd::run_parallel(hd::launch_shape{r.grid, r.block, 0}, c.units, &r, &recorder::body,
                                 o);
                ASSERT_EQ(r.wrong(), 0u);
                EXPECT_EQ(r.misaligned.load(), 0);
                EXPECT_EQ(r.bad_context.load(), 0);
                EXPECT_EQ(r.bad_thread.load(), 0);
                if (c.max_threads > 0) {
                    EXPECT_LE(r.most_threads.load(), static_cast<unsigned>(c.max_threads));
                }
            }
        }
        EXPECT_FALSE(hg::in_kernel()) << "the launching thread's context is restored";
        EXPECT_EQ(hd::cpu_threads(), 1u);
    }
}

TEST_F(Pool, JobOfNoUnitsCallsNothing) {
    recorder r(0, 1, dim3(1), dim3(1));
    hd::run_parallel(hd::launch_shape{dim3(1), dim3(1), 0}, 0, &r, &recorder::body, 1);
    EXPECT_EQ(r.misaligned.load(), 0) << "the body was called";
}

// A launch from inside a body runs on that CPU thread, and its end gives the outer body its own
// context back.
struct nested {
    std::atomic<int> wrong{0};
    static void inner(const void* context, unsigned long long first, unsigned long long last) {
        auto& n = *static_cast<nested*>(const_cast<void*>(context));
        if (hd::cpu_threads() != 1 || gridDim.x != 2) ++n.wrong;
        (void)first;
        (void)last;
    }
    static void outer(const void* context, unsigned long long first, unsigned long long last) {
        auto& n = *static_cast<nested*>(const_cast<void*>(context));
        const unsigned index = hd::cpu_thread_index(), count = hd::cpu_threads();
        for (unsigned long long u = first; u < last; ++u)
            hd::run_parallel(hd::launch_shape{dim3(2), dim3(5), 0}, 10000, &n, &nested::inner, 1);
        if (hd::cpu_thread_index() != index || hd::cpu_threads() != count || gridDim.x != 9 ||
            !hg::in_kernel())
            ++n.wrong;
    }
};

TEST_F(Pool, LaunchesFromInsideKernelsRunInline) {
    hg::set_thread_count(4);
    nested n;
    hd::run_parallel(hd::launch_shape{dim3(9), dim3(1), 0}, 64, &n, &nested::outer, 1);
    EXPECT_EQ(n.wrong.load(), 0);
}

// Each block records the CPU thread that ran it, after a millisecond of work.
__global__ void record_runner(unsigned long long* runner) {
    if (threadIdx.x != 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < until) {
    }
    runner[blockIdx.x] = static_cast<unsigned long long>(pthread_self());
}

// Workers that went to sleep between launches are woken by the next one: its blocks run on more
// than the launching thread.
TEST_F(Pool, ALaunchWakesSleepingWorkers) {
    setenv("ZUVOVEV_HOST_SPIN_US", "0", 1);
    hg::set_thread_count(4);
    constexpr int blocks = 64;
    unsigned long long* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, blocks * sizeof(unsigned long long)), cudaSuccess);
    for (int round = 0; round < 3; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // every worker asleep
        zuvovev::launch(record_runner, blocks, 32, d);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        std::vector<unsigned long long> runner(blocks);
        cudaMemcpy(runner.data(), d, blocks * sizeof(unsigned long long), cudaMemcpyDeviceToHost);
        std::sort(runner.begin(), runner.end());
        const auto distinct = std::unique(runner.begin(), runner.end()) - runner.begin();
        EXPECT_GE(distinct, 2) << "round " << round << ": every block ran on one CPU thread";
    }
    cudaFree(d);
    hg::set_thread_count(0);
    unsetenv("ZUVOVEV_HOST_SPIN_US");
}

// Host threads launching at once while another changes the thread count: every launch visits
// every unit once (ThreadSanitizer checks the hand-offs).
TEST_F(Pool, LaunchesFromManyHostThreadsWhileTheCountChanges) {
    constexpr int launchers = 4, rounds = 150;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread changer([&] {
        const int counts[] = {1, 2, 3, 5, 2};
        for (int i = 0; !stop.load(); ++i) {
            hg::set_thread_count(counts[i % 5]);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < launchers; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                const unsigned long long units = 1000 + 977 * t + round;
                recorder r(units, 1 + round % 5, dim3(3), dim3(4));
                hd::run_parallel(hd::launch_shape{r.grid, r.block, 0}, units, &r, &recorder::body,
                                 r.grain);
                failures += r.wrong() != 0 || r.misaligned != 0 || r.bad_context != 0;
            }
        });
    for (auto& t : threads)
        t.join();
    stop = true;
    changer.join();
    EXPECT_EQ(failures.load(), 0);
}

// Without spinning every hand-off goes through the futexes: the launching thread sleeps until the
// last piece is done, idle workers sleep until the next job, and more threads than CPUs take turns.
TEST_F(Pool, HandOffsThroughSleepsAreNeverLost) {
    setenv("ZUVOVEV_HOST_SPIN_US", "0", 1);
    for (int threads : {2, 3, all_cpus(), 3 * all_cpus()}) {
        hg::set_thread_count(threads);
        SCOPED_TRACE(std::to_string(threads) + " CPU threads");
        int wrong = 0;
        for (int round = 0; round < 1500; ++round) {
            const unsigned long long units = 1 + (round * 7919ULL) % 5000;
            recorder r(units, 1 + round % 3, dim3(2), dim3(3));
            hd::run_parallel(hd::launch_shape{r.grid, r.block, 0}, units, &r, &recorder::body,
                             r.grain);
            wrong += r.wrong() != 0 || r.misaligned != 0;
        }
        EXPECT_EQ(wrong, 0);
    }
    unsetenv("ZUVOVEV_HOST_SPIN_US");
}

__global__ void write_index(unsigned* out) {
    out[blockIdx.x * blockDim.x + threadIdx.x] = blockIdx.x * blockDim.x + threadIdx.x;
}

// Launches write_index on blocks x threads and counts the elements that are wrong (or -1 when the
// launch could not be made).
long long launch_and_count_wrong(int blocks, int threads) {
    const unsigned n = static_cast<unsigned>(blocks * threads);
    unsigned* d = nullptr;
    if (cudaMalloc(&d, n * sizeof(unsigned)) != cudaSuccess) return -1;
    cudaMemset(d, 0xff, n * sizeof(unsigned));
    zuvovev::launch(write_index, blocks, threads, d);
    std::vector<unsigned> out(n);
    const bool ok =
        cudaGetLastError() == cudaSuccess &&
        cudaMemcpy(out.data(), d, n * sizeof(unsigned), cudaMemcpyDeviceToHost) == cudaSuccess;
    cudaFree(d);
    if (!ok) return -1;
    long long wrong = 0;
    for (unsigned i = 0; i < n; ++i)
        wrong += out[i] != i;
    return wrong;
}

// Threads of this process that exist now (the kernel's view, not the pool's).
// The process's threads but the stand-in's watchdog, which is not one of the pool's.
int os_threads() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char path[300], name[32] = {};
            std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
            if (FILE* f = std::fopen(path, "r")) {
                if (std::fgets(name, sizeof name, f) == nullptr) name[0] = '\0';
                std::fclose(f);
            }
            n += std::strncmp(name, "zuvovev-watch", 13) != 0;
        }
        closedir(d);
    }
    return n;
}

// The published count is what runs: the pool's threads appear in /proc (after a moment: a
// joined thread may linger there briefly).
bool os_agrees(int extra_threads) {
    for (int i = 0; i < 200; ++i) {
        if (os_threads() == hg::thread_count() + extra_threads) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(Pool, RequestsAreClampedAndRefusedThreadsAreNotCounted) {
    hg::set_thread_count(1);
    const int others = os_threads() - 1; // threads the test harness or sanitizer runs
    // Clamped; a system that will not give that many threads (strict overcommit, a task limit)
    // leaves fewer, and the count says so.
    hg::set_thread_count(5000);
    EXPECT_LE(hg::thread_count(), hg::max_thread_count);
    EXPECT_GT(hg::thread_count(), 1);
    EXPECT_TRUE(os_agrees(others));
    EXPECT_EQ(launch_and_count_wrong(61, 97), 0);

    hg::set_thread_count(1);
    hg::fail_thread_start_after(2);
    hg::set_thread_count(6);
    EXPECT_EQ(hg::thread_count(), 3) << "two workers started, the third refused";
    EXPECT_TRUE(os_agrees(others));
    EXPECT_EQ(launch_and_count_wrong(61, 97), 0);
    hg::set_thread_count(6);
    EXPECT_EQ(hg::thread_count(), 6) << "the failure was one-shot";
    EXPECT_TRUE(os_agrees(others));

    // Growing keeps the threads that run; a refusal while growing keeps them too.
    hg::fail_thread_start_after(0);
    hg::set_thread_count(9);
    EXPECT_EQ(hg::thread_count(), 6);
    EXPECT_EQ(launch_and_count_wrong(61, 97), 0);
    hg::set_thread_count(-7);
    EXPECT_GE(hg::thread_count(), 1) << "below 1 selects the default";
    EXPECT_LE(hg::thread_count(), hg::max_thread_count);
}

// Runs `body` in a child of fork() and returns its exit code (or 128 + the signal that ended it).
// A child that hangs is ended by an alarm.
int in_child(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        alarm(20);
        int code = 100;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Pool, ChildOfForkLaunches) {
    hg::set_thread_count(4);
    ASSERT_EQ(launch_and_count_wrong(64, 128), 0) << "the parent's workers have run";
    const int code = in_child([] {
        if (launch_and_count_wrong(64, 128) != 0) return 1;
        if (launch_and_count_wrong(33, 1000) != 0) return 2;
#if !defined(POOL_TEST_TSAN)
        // The child runs its own workers (under ThreadSanitizer it runs kernels inline).
        if (hg::thread_count() != 4) return 3;
        if (os_threads() != 4) return 4;
#endif
        hg::set_thread_count(2);
        if (launch_and_count_wrong(64, 128) != 0) return 5;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(launch_and_count_wrong(64, 128), 0) << "the parent's pool is untouched";
    EXPECT_EQ(hg::thread_count(), 4);
}

// Forks while other host threads allocate, free and launch: a child never inherits a lock that
// a thread it does not have was holding.
TEST_F(Pool, ChildOfForkWhileOtherThreadsUseTheRuntime) {
    hg::set_thread_count(3);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> busy;
    for (int t = 0; t < 2; ++t)
        busy.emplace_back([&] {
            while (!stop.load()) {
                void* p = nullptr;
                if (cudaMalloc(&p, 4096) != cudaSuccess) ++failures;
                cudaFree(p);
                if (launch_and_count_wrong(8, 64) != 0) ++failures;
            }
        });
    int bad_children = 0;
    for (int round = 0; round < 40; ++round)
        bad_children += in_child([] {
                            void* p = nullptr;
                            if (cudaMalloc(&p, 256) != cudaSuccess) return 1;
                            if (cudaFree(p) != cudaSuccess) return 2;
                            return launch_and_count_wrong(16, 50) == 0 ? 0 : 3;
                        }) != 0;
    stop = true;
    for (auto& t : busy)
        t.join();
    EXPECT_EQ(bad_children, 0);
    EXPECT_EQ(failures.load(), 0);
}

#if !defined(POOL_TEST_TSAN)
// ThreadSanitizer cannot follow threads started in a child of a multithreaded process, so these
// children, which must start threads, run in the other builds only.

TEST_F(Pool, DefaultCountFollowsTheAffinityMask) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    for (int want : {1, 2, 3}) {
        if (CPU_COUNT(&mine) < want) continue;
        const int code = in_child([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < want; ++cpu)
                if (CPU_ISSET(cpu, &mine)) {
                    CPU_SET(cpu, &set);
                    ++taken;
                }
            if (sched_setaffinity(0, sizeof set, &set) != 0) return 10;
            unsetenv("ZUVOVEV_HOST_THREADS");
            hg::set_thread_count(0);
            const int quota = hd::cgroup_cpu_quota();
            const int expect = quota > 0 && quota < want ? quota : want;
            if (hg::thread_count() != expect) return 20 + hg::thread_count();
            if (launch_and_count_wrong(40, 77) != 0) return 11;
            if (want > 1) return 0;
            setenv("ZUVOVEV_HOST_THREADS", "5", 1); // the variable overrides the mask
            hg::set_thread_count(0);
            if (hg::thread_count() != 5) return 12;
            for (const char* ignored : {"0", "-2", "3x", "", "many"}) {
                setenv("ZUVOVEV_HOST_THREADS", ignored, 1);
                hg::set_thread_count(0);
                if (hg::thread_count() != expect) return 13;
            }
            setenv("ZUVOVEV_HOST_THREADS", "100000000000000000000000", 1);
            hg::set_thread_count(0);
            if (hg::thread_count() > hg::max_thread_count || hg::thread_count() <= 5) return 14;
            if (os_threads() != hg::thread_count()) return 15;
            return 0;
        });
        EXPECT_EQ(code, 0) << want << " CPUs in the mask";
    }
}

#if !defined(POOL_TEST_SANITIZED)
// Under an address-space cap the system refuses thread stacks: the pool keeps what it got,
// reports it, and kernels still run. (The sanitizers' shadow memory does not fit under a cap.)
TEST_F(Pool, AddressSpaceCapLimitsTheThreadsThatStart) {
    hg::set_thread_count(1);
    const int code = in_child([] {
        long pages = 0;
        {
            std::ifstream statm("/proc/self/statm");
            statm >> pages;
        }
        if (pages <= 0) return 10;
        // Room for a few dozen 8 MiB stacks above what the process maps now.
        const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (256u << 20);
        const rlimit limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 11;
        hg::set_thread_count(5000);
        const int n = hg::thread_count();
        if (n < 1 || n >= hg::max_thread_count) return 12;
        if (os_threads() != n) return 13;
        if (launch_and_count_wrong(64, 256) != 0) return 14;
        return 0;
    });
    EXPECT_EQ(code, 0);
}
#endif
#endif

// A fake /proc and /sys under a scratch directory.
class FakeRoot {
  public:
    FakeRoot() {
        char tmpl[] = "/tmp/zuvovev-cgroup-XXXXXX";
        const char* made = mkdtemp(tmpl);
        root_ = made != nullptr ? made : "";
    }
    ~FakeRoot() {
        if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
    }
    const std::string& root() const { return root_; }
    void write(const std::string& path, const std::string& text) const {
        const std::string full = root_ + path;
        std::system(("mkdir -p '" + full.substr(0, full.rfind('/')) + "'").c_str());
        std::ofstream(full) << text;
    }

  private:
    std::string root_;
};

struct quota_case {
    const char* name;
    const char* cgroup;    // /proc/self/cgroup
    const char* mountinfo; // /proc/self/mountinfo
    std::vector<std::pair<const char*, const char*>> files;
    int cpus;
};

const char* v2_mount = "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
const char* v1_mount = "31 1 0:27 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
                       "32 1 0:28 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
const char* hybrid_mount =
    "31 1 0:27 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
    "33 1 0:29 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";

TEST(CpuQuota, ReadFromTheProcesssCgroupAndItsAncestors) {
    const std::vector<quota_case> cases = {
        {"v2, no limit",
         "0::/app\n",
         v2_mount,
         {{"/sys/fs/cgroup/app/cpu.max", "max 100000\n"}},
         0},
        {"v2, 1.5 CPUs round up",
         "0::/app\n",
         v2_mount,
         {{"/sys/fs/cgroup/app/cpu.max", "150000 100000\n"}},
         2},
        {"v2, exactly 3 CPUs",
         "0::/app\n",
         v2_mount,
         {{"/sys/fs/cgroup/app/cpu.max", "300000 100000\n"}},
         3},
        {"v2, a parent's quota is tighter",
         "0::/a/b\n",
         v2_mount,
         {{"/sys/fs/cgroup/a/b/cpu.max", "800000 100000\n"},
          {"/sys/fs/cgroup/a/cpu.max", "200000 100000\n"}},
         2},
        {"v2, a child's quota is tighter",
         "0::/a/b\n",
         v2_mount,
         {{"/sys/fs/cgroup/a/b/cpu.max", "50000 100000\n"},
          {"/sys/fs/cgroup/a/cpu.max", "400000 100000\n"}},
         1},
        {"v2, namespaced: the mount's root is the cgroup",
         "0::/\n",
         v2_mount,
         {{"/sys/fs/cgroup/cpu.max", "250000 100000\n"}},
         3},
        {"v2, mount of a subtree",
         "0::/pod/ctr\n",
         "30 1 0:26 /pod /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {{"/sys/fs/cgroup/ctr/cpu.max", "100000 100000\n"}},
         1},
        {"v2, garbage in cpu.max",
         "0::/app\n",
         v2_mount,
         {{"/sys/fs/cgroup/app/cpu.max", "lots\n"}},
         0},
        {"v1, no quota",
         "3:cpu,cpuacct:/job\n",
         v1_mount,
         {{"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         0},
        {"v1, 4 CPUs",
         "4:memory:/x\n3:cpu,cpuacct:/job\n",
         v1_mount,
         {{"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "400000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         4},
        {"v1, quota of another controller's hierarchy is ignored",
         "4:memory:/x\n3:cpu:/job\n",
         v1_mount,
         {{"/sys/fs/cgroup/memory/x/cpu.cfs_quota_us", "100000\n"},
          {"/sys/fs/cgroup/memory/x/cpu.cfs_period_us", "100000\n"}},
         0},
        {"hybrid: v1 cpu quota with a v2 hierarchy beside it",
         "3:cpu,cpuacct:/job\n0::/job\n",
         hybrid_mount,
         {{"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "120000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         2},
        {"a path with a space",
         "0::/my app\n",
         v2_mount,
         {{"/sys/fs/cgroup/my app/cpu.max", "100000 100000\n"}},
         1},
        {"no cgroup file content", "", v2_mount, {}, 0},
    };
    for (const quota_case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRoot fake;
        ASSERT_FALSE(fake.root().empty());
        fake.write("/proc/self/cgroup", c.cgroup);
        fake.write("/proc/self/mountinfo", c.mountinfo);
        for (const auto& f : c.files)
            fake.write(f.first, f.second);
        EXPECT_EQ(hd::cgroup_cpu_quota(fake.root()), c.cpus);
    }
    EXPECT_EQ(hd::cgroup_cpu_quota("/nonexistent-root"), 0);
}

TEST(CpuQuota, UsableCpusAreTheMaskCappedByTheQuota) {
    const int mask = hd::affinity_cpus(), quota = hd::cgroup_cpu_quota();
    EXPECT_GE(mask, 1);
    EXPECT_EQ(hd::usable_cpus(), quota > 0 && quota < mask ? quota : mask);
    // A fake cgroup with a quota below the mask's count caps it; one above leaves the mask's.
    for (const int cpus : {1, mask + 3}) {
        FakeRoot fake;
        fake.write("/proc/self/cgroup", "0::/app\n");
        fake.write("/proc/self/mountinfo", v2_mount);
        fake.write("/sys/fs/cgroup/app/cpu.max", std::to_string(cpus * 100000) + " 100000\n");
        ASSERT_EQ(hd::cgroup_cpu_quota(fake.root()), cpus);
        EXPECT_EQ(hd::usable_cpus(fake.root()), cpus < mask ? cpus : mask) << "quota " << cpus;
    }
}

} // namespace
