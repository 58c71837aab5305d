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
// the loop's own waiting thread and a command can end cleanly instead of being killed.
//
// The first signal is a stop request: Interrupted() turns true, StopFd() becomes readable
// and Run returns. Later signals change nothing, so a second Ctrl-C cannot cut a clean stop
// short; but a stop that has not finished `stuck_limit` after the request (an output that
// accepts nothing) ends the process by that signal. A signal the process inherited as
// ignored (a background job of a script) stays ignored. The destructor restores the signal
// mask; once a stop was requested it leaves both signals ignored, since the process is ending
// and a late signal must not kill it halfway through. One loop at a time per process.
class ConsoleLoop {
public:
    static constexpr std::chrono::milliseconds kStuckLimit{3000};

    explicit ConsoleLoop(std::chrono::milliseconds stuck_limit = kStuckLimit);
    ~ConsoleLoop();
    ConsoleLoop(const ConsoleLoop &) = delete;
    ConsoleLoop &operator=(const ConsoleLoop &) = delete;

    // Main thread: runs CallQueue::Main() hand-overs until `done()` holds (checked before the
    // first and after every call), `limit` has passed, or a stop was requested (also before
    // Run). Returns done().
    bool Run(const std::function<bool()> &done, std::optional<std::chrono::steady_clock::duration> limit);

    // True once SIGINT or SIGTERM asked the command to stop.
    bool Interrupted() const { return signal_.load(std::memory_order_acquire) != 0; }
    // The signal that asked to stop, 0 before that.
    int Signal() const { return signal_.load(std::memory_order_acquire); }
    // A descriptor that turns readable (and stays so) at the stop request, for a poll() that
    // waits on a pipe or device and must give way to Ctrl-C.
    int StopFd() const { return stopFd_; }

    // Main thread: waits until `fd` (a pipe, FIFO or terminal) has data or is at its end.
    // Before a stop request it waits as long as it takes; after one it still takes what
    // arrives within 0.2 s of the last data, for at most 1 s, so the last words of a pipeline
    // that is stopping as a whole are not lost. False when it is time to stop reading.
    bool WaitInput(int fd);

private:
    void WaitForSignals();

    const std::chrono::milliseconds stuckLimit_;
    sigset_t signals_{};
    sigset_t previousMask_{};
    int signalFd_ = -1; // the blocked signals, read by the waiter
    int stopFd_ = -1;   // written once at the stop request
    int quitFd_ = -1;   // written by the destructor to end the waiter
    std::atomic<int> signal_{0};
    std::optional<std::chrono::steady_clock::time_point> drainUntil_; // main thread only
    std::thread waiter_; // last: started once everything it reads is in place
};

} // namespace quorvia
