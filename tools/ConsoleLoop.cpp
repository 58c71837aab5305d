// Console main loop.
#include "tools/ConsoleLoop.h"

#include "platform/CallQueue.h"
#include "tools/ExitStatus.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quorvia {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<int, 2> kStopSignals = {SIGINT, SIGTERM};

// Set by a loop that ended with a stop: it ignores the signals itself, so the next loop (in
// a test process) must not take that for an ignore inherited from the parent.
bool g_ignored_by_loop[NSIG] = {};

void Notify(int fd)
{
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Ends the process by `signal` as if it had never been caught, so the parent sees why.
[[noreturn]] void DieBy(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    std::_Exit(ExitOnSignal(signal));
}

} // namespace

ConsoleLoop::ConsoleLoop(std::chrono::milliseconds stuck_limit) : stuckLimit_(stuck_limit)
{
    sigemptyset(&signals_);
    for (const int signal : kStopSignals) {
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN) {
            if (!g_ignored_by_loop[signal])
                continue; // the parent wants it ignored, as in `quorvia capture &` in a script
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            sigemptyset(&standard.sa_mask);
            ::sigaction(signal, &standard, nullptr);
            g_ignored_by_loop[signal] = false;
        }
        sigaddset(&signals_, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
    signalFd_ = ::signalfd(-1, &signals_, SFD_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    quitFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    waiter_ = std::thread([this] { WaitForSignals(); });
}

ConsoleLoop::~ConsoleLoop()
{
    Notify(quitFd_);
    waiter_.join();
    // A signal that came as the command finished on its own is taken too: unblocked, it
    // would kill a process that has done its work.
    pollfd pending = {signalFd_, POLLIN, 0};
    bool late = false;
    signalfd_siginfo info{};
    while (::poll(&pending, 1, 0) == 1 && ::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        late = true;
    if (Interrupted() || late) {
        // Ignoring also discards a signal still pending, which unblocking would deliver.
        for (const int signal : kStopSignals) {
            if (!sigismember(&signals_, signal))
                continue;
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(signal, &ignore, nullptr);
            g_ignored_by_loop[signal] = true;
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    for (const int fd : {signalFd_, stopFd_, quitFd_})
        if (fd >= 0)
            ::close(fd);
}

void ConsoleLoop::WaitForSignals()
{
    std::optional<Clock::time_point> give_up;
    for (;;) {
        pollfd fds[2] = {{quitFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, give_up ? MillisecondsUntil(*give_up) : -1);
        if (fds[0].revents != 0)
            return;
        if (ready == 0 && give_up && Clock::now() >= *give_up)
            DieBy(Signal());
        if (ready <= 0 || fds[1].revents == 0)
            continue;
        signalfd_siginfo info{};
        if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        int expected = 0;
        if (!signal_.compare_exchange_strong(expected, static_cast<int>(info.ssi_signo), std::memory_order_acq_rel))
            continue; // the stop is under way already
        give_up = Clock::now() + stuckLimit_;
        Notify(stopFd_);
        CallQueue::Main().Interrupt();
    }
}

bool ConsoleLoop::Run(const std::function<bool()> &done, std::optional<std::chrono::steady_clock::duration> limit)
{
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

bool ConsoleLoop::WaitInput(int fd)
{
    constexpr auto kQuiet = std::chrono::milliseconds(200);
    constexpr auto kDrain = std::chrono::seconds(1);
    for (;;) {
        if (Interrupted() && !drainUntil_)
            drainUntil_ = Clock::now() + kDrain;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        int timeout = -1;
        if (drainUntil_)
            timeout = std::min(MillisecondsUntil(*drainUntil_), static_cast<int>(kQuiet.count()));
        const int ready = ::poll(fds, drainUntil_ ? 1 : 2, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return true; // let the read report what is wrong
        if (fds[0].revents != 0)
            return !drainUntil_ || Clock::now() < *drainUntil_;
        if (drainUntil_)
            return false; // quiet for 0.2 s, or out of time
    }
}

} // namespace quorvia
