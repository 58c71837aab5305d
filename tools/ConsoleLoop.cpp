// Console main loop.
#include "tools/ConsoleLoop.h"

#include "platform/CallQueue.h"

#include <pthread.h>

namespace quorvia {

ConsoleLoop::ConsoleLoop()
{
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_mask_);
    waiter_ = std::thread([this] { WaitForSignals(); });
}

ConsoleLoop::~ConsoleLoop()
{
    // Wake the waiter with a signal aimed at it alone; the flag tells it this one is ours.
    stopping_.store(true, std::memory_order_release);
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void ConsoleLoop::WaitForSignals()
{
    for (;;) {
        int signal = 0;
        if (sigwait(&signals_, &signal) != 0)
            continue;
        if (stopping_.load(std::memory_order_acquire))
            return;
        interrupted_.store(true, std::memory_order_release);
        CallQueue::Main().Interrupt();
    }
}

bool ConsoleLoop::Run(const std::function<bool()> &done, std::optional<std::chrono::steady_clock::duration> limit)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Without a limit, wait in long slices: a far-off deadline is not safe to pass to every
    // condition variable implementation.
    constexpr auto kSlice = std::chrono::hours(1);
    auto stop = [&] { return Interrupted() || done(); };
    for (;;) {
        if (stop())
            break;
        const auto now = Clock::now();
        if (limit && now - start >= *limit)
            break;
        const auto deadline = limit ? start + *limit : now + kSlice;
        // The interrupt flag is checked inside `stop`, so a signal that came before this
        // call (whose Interrupt() the queue has already forgotten) still ends the loop.
        CallQueue::Main().RunUntil(stop, deadline);
    }
    return done();
}

} // namespace quorvia
