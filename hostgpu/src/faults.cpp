// Faults and hangs in kernel code.
//
// A GPU that meets an illegal address in a kernel ends that kernel with a sticky error, and so does
// its watchdog with a kernel that runs too long; the process goes on. Here kernel code runs on CPU
// threads, where the same faults are signals. Each piece of a launch a CPU thread runs is guarded
// by a landing point (sigsetjmp); a handler for SIGSEGV, SIGBUS and SIGFPE raised by kernel code
// jumps back to it, on an alternate signal stack so that a stack overflow lands too. The frames in
// between are abandoned, so what they would have put right is registered beside them as cleanups
// (off the stack, which the landing reuses): the block runner's, which ends the block's other GPU
// threads where they wait and says what happened in one line. The kernel then ends with its GPU's
// sticky error.
//
// The watchdog is one thread that watches the CPU threads running kernel code. A GPU whose CPU
// threads have made no progress (started a block, switched between GPU threads) for the timeout
// has them interrupted by a signal, and they land as from a fault, with cudaErrorLaunchTimeout.
// An interrupt that arrives in the stand-in's own bookkeeping or in a system library (where a
// lock may be held) is dropped and the watchdog asks again shortly.
//
// A fault outside kernel code goes to the handler that was there before ours, as if ours were
// not. Under AddressSanitizer and ThreadSanitizer none is installed: their own report of a fault
// is what such a build is for (and ThreadSanitizer cannot follow a landing from a fiber).
#include "faults.hpp"
#include "api.hpp"
#include "state.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZUVOVEV_SANITIZER_FAULTS 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZUVOVEV_SANITIZER_FAULTS 1
#endif
#endif

namespace zuvovev::hostgpu::detail {

thread_local int interrupt_hold = 0;

namespace {

using clock_type = std::chrono::steady_clock;

// A CPU thread that runs kernel code, as the watchdog and the handler see it.
struct runner {
    pthread_t tid{};
    std::atomic<int> device{-1}; // whose kernel runs here; -1 between kernels
    std::atomic<unsigned long long> beats{0};
    std::atomic<bool> expired{false}; // the watchdog asks this thread to stop
    sigjmp_buf* landing = nullptr;
    // Set by the handler for the landing.
    int signal = 0, code = 0;
    const void* address = nullptr;
    // The watchdog's own, under the registry lock.
    bool watched = false;
    unsigned long long seen = 0;
    clock_type::time_point since{};
    runner* next = nullptr;
    // The alternate signal stack this thread got from us, if it had none.
    void* altstack = nullptr;
    std::size_t altstack_bytes = 0;
};

// Cleanups registered by the frames of the guarded piece running now, oldest first.
struct cleanup {
    void (*fn)(void*, fault_note&);
    void* arg;
};
constexpr unsigned max_cleanups = 16;
thread_local cleanup cleanups[max_cleanups];
thread_local unsigned cleanup_count = 0;

thread_local runner* me = nullptr;

// ---- the registry and the watchdog --------------------------------------------------------

struct registry_t {
    std::mutex lock;
    std::condition_variable wake;
    runner* first = nullptr;
    std::atomic<bool> watchdog{false}; // the thread runs (read without the lock)
    std::atomic<bool> named{false};    // it has its name (before anyone may count threads)
};

registry_t& runners() {
    // Never destroyed: the watchdog may still wait on it while the process exits.
    alignas(registry_t) static unsigned char storage[sizeof(registry_t)];
    static registry_t* const r = new (storage) registry_t;
    return *r;
}

std::atomic<long long> timeout_setting{-1}; // ms; -1: not read yet

// A generous default: no GPU thread of a real kernel goes this long without finishing its block
// or meeting a barrier, while a spin-wait that cannot end is still reported in a test's time.
constexpr long long default_timeout_ms = 120 * 1000;

long long read_timeout() {
    long long t = timeout_setting.load(std::memory_order_relaxed);
    if (t >= 0) return t;
    const long long env = env_number("ZUVOVEV_HOST_TIMEOUT");
    t = env >= 0 ? std::min<long long>(env, 1LL << 40) * 1000 : default_timeout_ms;
    long long expected = -1;
    timeout_setting.compare_exchange_strong(expected, t, std::memory_order_relaxed);
    return timeout_setting.load(std::memory_order_relaxed);
}

int watchdog_signal() { return SIGRTMAX - 3; }

void watchdog_main() {
    pthread_setname_np(pthread_self(), "zuvovev-watch");
    registry_t& r = runners();
    r.named.store(true, std::memory_order_release);
    std::unique_lock<std::mutex> lock(r.lock);
    for (;;) {
        const long long t = read_timeout();
        const long long period = t > 0 ? std::clamp<long long>(t / 8, 5, 500) : 1000;
        r.wake.wait_for(lock, std::chrono::milliseconds(period));
        if (t <= 0) continue;
        const auto now = clock_type::now();
        // Per GPU: the latest progress any of its CPU threads made.
        constexpr int gpus = max_devices;
        clock_type::time_point latest[gpus];
        bool busy[gpus] = {};
        for (runner* p = r.first; p != nullptr; p = p->next) {
            const int d = p->device.load(std::memory_order_relaxed);
            if (d < 0 || d >= gpus) {
                p->watched = false;
                continue;
            }
            const unsigned long long b = p->beats.load(std::memory_order_relaxed);
            if (!p->watched || b != p->seen) {
                p->watched = true;
                p->seen = b;
                p->since = now;
            }
            if (!busy[d] || p->since > latest[d]) latest[d] = p->since;
            busy[d] = true;
        }
        for (runner* p = r.first; p != nullptr; p = p->next) {
            const int d = p->device.load(std::memory_order_relaxed);
            if (d < 0 || d >= gpus || now - latest[d] < std::chrono::milliseconds(t)) continue;
            p->expired.store(true, std::memory_order_relaxed);
            pthread_kill(p->tid, watchdog_signal());
        }
    }
}

[[maybe_unused]] void start_watchdog() {
    registry_t& r = runners();
    std::lock_guard<std::mutex> lock(r.lock);
    if (r.watchdog.load(std::memory_order_relaxed)) return;
    // Blocks every signal it could take from the program, as a helper thread should.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        std::thread(&watchdog_main).detach();
        r.watchdog.store(true, std::memory_order_relaxed);
        // A program that lists its threads right after its first launch sees the watchdog by
        // its name, not the launching thread's it starts with.
        while (!r.named.load(std::memory_order_acquire))
            std::this_thread::yield();
    } catch (...) {
        // No thread or no memory for one: kernels run as they would without a watchdog, and
        // the next launch tries again.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Starts the watchdog when it is on and not running yet. Sanitizer builds have no handler for its
// signal, which would end the process, so there it never runs.
void ensure_watchdog() {
#if !defined(ZUVOVEV_SANITIZER_FAULTS)
    if (read_timeout() > 0 && !runners().watchdog.load(std::memory_order_relaxed)) start_watchdog();
#endif
}

// Progress of the calling CPU thread, which the watchdog compares between its looks.
void beat(runner& r) {
    r.beats.store(r.beats.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// A forked child has only the forking thread: the watchdog and the other runners are gone, and
// the registry's lock may have been held by one of them. (No lock is taken around the fork: a
// job's worker registering itself then would hold up the pool's own wait for that job.)
void after_fork_child() {
    registry_t& r = runners();
    new (&r) registry_t;
    r.first = me;
    if (me != nullptr) me->next = nullptr;
}

// ---- system libraries ---------------------------------------------------------------------

// The code of the system libraries, where an interrupt may find a lock held (the C library's
// stdio and allocator, the unwinder): read once, before any interrupt is sent.
struct code_range {
    std::uintptr_t begin, end;
};
constexpr int max_ranges = 64;
code_range system_code[max_ranges];
int system_ranges = 0;

bool is_system_library(const char* path) {
    const char* base = std::strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    static const char* const names[] = {"libc.so",   "libc-",    "libm.so",   "libm-",
                                        "libstdc++", "libgcc_s", "ld-linux",  "libpthread",
                                        "libdl",     "librt",    "libboost_", "libtsan",
                                        "libubsan",  "ld64.so",  "libc++",    "libunwind"};
    for (const char* n : names)
        if (std::strncmp(base, n, std::strlen(n)) == 0) return true;
    return false;
}

[[maybe_unused]] int collect_range(dl_phdr_info* info, std::size_t, void*) {
    if (info->dlpi_name == nullptr || !is_system_library(info->dlpi_name)) return 0;
    for (int i = 0; i < info->dlpi_phnum && system_ranges < max_ranges; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
        const std::uintptr_t b = info->dlpi_addr + ph.p_vaddr;
        system_code[system_ranges++] = code_range{b, b + ph.p_memsz};
    }
    return 0;
}

std::uintptr_t interrupted_pc(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

bool in_system_code(void* context) {
    const std::uintptr_t pc = interrupted_pc(context);
    if (pc == 0) return true; // cannot tell: never interrupt
    for (int i = 0; i < system_ranges; ++i)
        if (pc >= system_code[i].begin && pc < system_code[i].end) return true;
    return false;
}

// ---- the handler --------------------------------------------------------------------------

struct sigaction previous[3];
const int fault_signals[3] = {SIGSEGV, SIGBUS, SIGFPE};

// A fault that is not kernel code's: to the handler that was there before, or the default
// action (the fault repeats when the handler returns, and ends the process as it would have).
void pass_on(int sig, siginfo_t* info, void* context) {
    for (int i = 0; i < 3; ++i) {
        if (fault_signals[i] != sig) continue;
        const struct sigaction& old = previous[i];
        if ((old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction != nullptr) {
            old.sa_sigaction(sig, info, context);
            return;
        }
        if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
            old.sa_handler(sig);
            return;
        }
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
        if (info->si_code <= 0) raise(sig); // sent, not raised by an instruction: send it again
        return;
    }
}

[[maybe_unused]] void on_signal(int sig, siginfo_t* info, void* context) {
    runner* const r = me;
    const bool landable = r != nullptr && r->landing != nullptr && interrupt_hold == 0;
    if (sig == watchdog_signal()) {
        if (!landable || !r->expired.load(std::memory_order_relaxed) || in_system_code(context))
            return; // the watchdog asks again
        r->signal = sig;
        siglongjmp(*r->landing, 1);
    }
    if (landable && info->si_code > 0) {
        r->signal = sig;
        r->code = info->si_code;
        r->address = info->si_addr;
        siglongjmp(*r->landing, 1);
    }
    const int saved = errno;
    pass_on(sig, info, context);
    errno = saved;
}

void install() {
#if !defined(ZUVOVEV_SANITIZER_FAULTS)
    dl_iterate_phdr(&collect_range, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = &on_signal;
    // SA_NODEFER: the landing leaves the handler by a jump, which would otherwise leave the
    // signal blocked for the next fault.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i)
        sigaction(fault_signals[i], &sa, &previous[i]);
    sigaction(watchdog_signal(), &sa, nullptr);
#endif
    pthread_atfork(nullptr, nullptr, &after_fork_child);
}

// ---- runners ------------------------------------------------------------------------------

// The calling thread's runner, made on its first guarded piece and let go when it exits.
class runner_slot {
  public:
    ~runner_slot() {
        if (!made_) return;
        {
            registry_t& reg = runners();
            std::lock_guard<std::mutex> lock(reg.lock);
            for (runner** p = &reg.first; *p != nullptr; p = &(*p)->next)
                if (*p == &r_) {
                    *p = r_.next;
                    break;
                }
        }
        me = nullptr;
        if (r_.altstack != nullptr) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            munmap(r_.altstack, r_.altstack_bytes);
        }
    }
    runner& get() {
        if (made_) return r_;
        static std::once_flag once;
        std::call_once(once, &install);
        r_.tid = pthread_self();
        // Room for the handler and a stack overflow's landing; a thread that has its own
        // alternate stack keeps it.
        stack_t cur{};
        if (sigaltstack(nullptr, &cur) == 0 && (cur.ss_flags & SS_DISABLE) != 0) {
            const std::size_t bytes = std::max<std::size_t>(64 * 1024, 4 * MINSIGSTKSZ);
            void* p =
                mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED) {
                stack_t ss{};
                ss.ss_sp = p;
                ss.ss_size = bytes;
                if (sigaltstack(&ss, nullptr) == 0) {
                    r_.altstack = p;
                    r_.altstack_bytes = bytes;
                } else {
                    munmap(p, bytes);
                }
            }
        }
        {
            registry_t& reg = runners();
            std::lock_guard<std::mutex> lock(reg.lock);
            r_.next = reg.first;
            reg.first = &r_;
        }
        me = &r_;
        made_ = true;
        return r_;
    }

  private:
    runner r_;
    bool made_ = false;
};

thread_local runner_slot slot;

void describe(const runner& r, fault_note& n) {
    if (r.signal == watchdog_signal()) {
        n.error = cudaErrorLaunchTimeout;
        n.timeout = true;
        std::snprintf(n.what, sizeof n.what,
                      "no progress for %lld ms (the watchdog's timeout, ZUVOVEV_HOST_TIMEOUT)",
                      read_timeout());
        return;
    }
    n.address = r.address;
    switch (r.signal) {
    case SIGFPE:
        // A GPU's integer division by zero gives an unspecified value and goes on; the host's
        // traps, and what the kernel computed there cannot be known.
        n.error = cudaErrorLaunchFailure;
        std::snprintf(n.what, sizeof n.what, "%s",
                      r.code == FPE_INTDIV   ? "integer division by zero (SIGFPE)"
                      : r.code == FPE_INTOVF ? "integer division overflow (SIGFPE)"
                                             : "arithmetic fault (SIGFPE)");
        break;
    case SIGBUS:
        n.error = cudaErrorIllegalAddress;
        std::snprintf(n.what, sizeof n.what, "misaligned or unbacked address %p (SIGBUS)",
                      r.address);
        break;
    default:
        n.error = cudaErrorIllegalAddress;
        std::snprintf(n.what, sizeof n.what, "illegal address %p (segmentation fault)", r.address);
        break;
    }
}

// Puts right what the abandoned frames held and ends the kernel with its error.
void landed(runner& r, unsigned mark) {
    fault_note n;
    describe(r, n);
    r.expired.store(false, std::memory_order_relaxed);
    while (cleanup_count > mark) {
        // (Registrations past the table's end, which nothing nests that deep, were not kept.)
        if (--cleanup_count < max_cleanups)
            cleanups[cleanup_count].fn(cleanups[cleanup_count].arg, n);
    }
    if (!n.told)
        std::fprintf(stderr, "zuvovev host stand-in: kernel code: %s; the kernel stops (%s)\n",
                     n.what, cudaGetErrorName(n.error));
    report_fault(n.error);
}

// The symbol table of the file an address lies in: the name of a function the dynamic symbol
// table does not list (a program's own kernels, unless linked with -rdynamic).
bool symtab_name(const void* address, char* out, std::size_t size) {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr)
        return false;
    const char* path =
        map->l_name != nullptr && map->l_name[0] != '\0' ? map->l_name : "/proc/self/exe";
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool found = false;
    const off_t length = lseek(fd, 0, SEEK_END);
    void* file =
        length > 0 ? mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, fd, 0)
                   : MAP_FAILED;
    close(fd);
    if (file == MAP_FAILED) return false;
    const auto* base = static_cast<const unsigned char*>(file);
    const std::size_t bytes = static_cast<std::size_t>(length);
    const auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(base);
    const std::uintptr_t want = reinterpret_cast<std::uintptr_t>(address) - map->l_addr;
    if (bytes >= sizeof(ElfW(Ehdr)) && std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 &&
        eh->e_shoff + 1ULL * eh->e_shnum * sizeof(ElfW(Shdr)) <= bytes) {
        const auto* sh = reinterpret_cast<const ElfW(Shdr)*>(base + eh->e_shoff);
        for (unsigned i = 0; i < eh->e_shnum && !found; ++i) {
            if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum) continue;
            const ElfW(Shdr)& strings = sh[sh[i].sh_link];
            if (sh[i].sh_offset + sh[i].sh_size > bytes ||
                strings.sh_offset + strings.sh_size > bytes)
                continue;
            const auto* sym = reinterpret_cast<const ElfW(Sym)*>(base + sh[i].sh_offset);
            const std::size_t count = sh[i].sh_size / sizeof(ElfW(Sym));
            for (std::size_t k = 0; k < count; ++k) {
                if (ELF64_ST_TYPE(sym[k].st_info) != STT_FUNC || sym[k].st_value == 0 ||
                    want < sym[k].st_value ||
                    want >= sym[k].st_value + std::max<ElfW(Xword)>(sym[k].st_size, 1) ||
                    sym[k].st_name >= strings.sh_size)
                    continue;
                const char* name =
                    reinterpret_cast<const char*>(base + strings.sh_offset + sym[k].st_name);
                std::snprintf(out, size, "%.*s", static_cast<int>(size - 1), name);
                found = true;
                break;
            }
        }
    }
    munmap(file, bytes);
    return found;
}

} // namespace

void note_progress() noexcept {
    if (runner* r = me) beat(*r);
}

void kernel_name(const void* kernel, char* out, std::size_t size) noexcept {
    char raw[512] = {};
    Dl_info info{};
    if (dladdr(kernel, &info) != 0 && info.dli_sname != nullptr && info.dli_saddr == kernel)
        std::snprintf(raw, sizeof raw, "%s", info.dli_sname);
    else if (!symtab_name(kernel, raw, sizeof raw)) {
        std::snprintf(out, size, "at %p", kernel);
        return;
    }
    int status = 0;
    char* plain = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::snprintf(out, size, "%s", status == 0 && plain != nullptr ? plain : raw);
    std::free(plain);
}

void push_cleanup(void (*fn)(void*, fault_note&), void* arg) noexcept {
    if (cleanup_count < max_cleanups) cleanups[cleanup_count] = cleanup{fn, arg};
    ++cleanup_count;
}

void pop_cleanup() noexcept { --cleanup_count; }

// A thread's first guarded piece: its runner, and the watchdog if it is on and not running yet
// (set_timeout starts it when it is turned on later).
namespace {
runner& first_piece() {
    runner& r = slot.get();
    ensure_watchdog();
    return r;
}
} // namespace

void run_guarded(range_fn body, const void* context, unsigned long long first,
                 unsigned long long last) {
    runner& r = me != nullptr ? *me : first_piece();
    sigjmp_buf here;
    sigjmp_buf* const outer = r.landing;
    const int outer_device = r.device.load(std::memory_order_relaxed);
    const unsigned mark = cleanup_count;
    const int hold = interrupt_hold;
    if (sigsetjmp(here, 0) == 0) {
        r.landing = &here;
        r.expired.store(false, std::memory_order_relaxed);
        r.device.store(kernel_gpu(), std::memory_order_relaxed);
        beat(r);
        body(context, first, last);
    } else {
        // The jump left the handler with the signal still blocked where SA_NODEFER was not
        // honoured (ThreadSanitizer runs handlers from its own): the next fault must land too.
        sigset_t taken;
        sigemptyset(&taken);
        for (const int sig : fault_signals)
            sigaddset(&taken, sig);
        sigaddset(&taken, watchdog_signal());
        pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
        interrupt_hold = hold;
        r.landing = outer;
        landed(r, mark);
    }
    r.landing = outer;
    r.device.store(outer_device, std::memory_order_relaxed);
}

} // namespace zuvovev::hostgpu::detail

namespace zuvovev::hostgpu {

void set_timeout(double seconds) {
    using namespace detail;
    if (seconds < 0 || seconds != seconds) {
        timeout_setting.store(-1, std::memory_order_relaxed);
    } else {
        const double ms = std::min(seconds * 1000.0, 1e12);
        timeout_setting.store(seconds > 0 ? std::max<long long>(1, static_cast<long long>(ms)) : 0,
                              std::memory_order_relaxed);
    }
    // Only once a thread runs kernels: the handler for the watchdog's signal comes with that.
    if (me != nullptr) ensure_watchdog();
    runners().wake.notify_all();
}

double timeout() { return static_cast<double>(detail::read_timeout()) / 1000.0; }

} // namespace zuvovev::hostgpu
