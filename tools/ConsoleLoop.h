// Console main loop for the tools: runs main-thread hand-overs until done, a time limit, or
// Ctrl-C (SIGINT) or SIGTERM.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <signal.h>

namespace quorvia {

// Construct on the main thread before any other thread starts: SIGINT and SIGTERM are
// blocked from then on, and threads started later inherit that, so the signals reach only
// the loop's own waiting thread and a capture can end cleanly instead of being killed.
// The destructor restores the signal mask. One loop at a time per process.
class ConsoleLoop {
public:
    ConsoleLoop();
    ~ConsoleLoop();
    ConsoleLoop(const ConsoleLoop &) = delete;
    ConsoleLoop &operator=(const ConsoleLoop &) = delete;

    // Main thread: runs CallQueue::Main() hand-overs until `done()` holds (checked before the
    // first and after every call), `limit` has passed, or a signal arrived (also one that
    // arrived before Run). Returns done().
    bool Run(const std::function<bool()> &done, std::optional<std::chrono::steady_clock::duration> limit);

    // True once SIGINT or SIGTERM arrived while the loop existed.
    bool Interrupted() const { return interrupted_.load(std::memory_order_acquire); }

private:
    void WaitForSignals();

    sigset_t signals_{};
    sigset_t previous_mask_{};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> stopping_{false};
    std::thread waiter_; // last: started once everything it reads is in place
};

} // namespace quorvia
