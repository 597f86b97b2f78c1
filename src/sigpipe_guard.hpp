// Keeps a write to a pipe whose reader has gone from killing the process: while a guard lives,
// SIGPIPE is blocked in the calling thread, so the write fails with EPIPE instead; a SIGPIPE that
// the guarded writes raised is consumed before the caller's mask comes back. The caller's
// handlers are never touched, and a SIGPIPE that was already pending stays pending.
#pragma once

#if defined(__unix__) || defined(__APPLE__)
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#endif

namespace zuvovev {
namespace detail {

#if defined(__unix__) || defined(__APPLE__)

class sigpipe_guard {
  public:
    sigpipe_guard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        // Pending before the write means not ours: it is left for the caller.
        was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &saved_) == 0;
    }
    ~sigpipe_guard() {
        if (!blocked_) return;
        if (broke_ && !was_pending_) {
            sigset_t pending;
            sigemptyset(&pending);
            if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
                const int saved_errno = errno;
                const timespec zero = {0, 0};
                sigtimedwait(&pipe_, nullptr, &zero);
                errno = saved_errno;
            }
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    sigpipe_guard(const sigpipe_guard&) = delete;
    sigpipe_guard& operator=(const sigpipe_guard&) = delete;

    // Called after a failed write: a broken pipe raised the SIGPIPE that is now pending.
    void write_failed() {
        if (errno == EPIPE) broke_ = true;
    }

  private:
    sigset_t pipe_;
    sigset_t saved_;
    bool was_pending_ = false;
    bool blocked_ = false;
    bool broke_ = false;
};

#else

class sigpipe_guard {
  public:
    void write_failed() {}
};

#endif

} // namespace detail
} // namespace zuvovev
