// Worker thread with pause/resume, priority and main-thread hand-over.
#include "platform/Thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvia {

int NiceValueFor(TThreadPriority priority)
{
    switch (priority) {
    case TThreadPriority::tpIdle: return 19;
    case TThreadPriority::tpLowest: return 10;
    case TThreadPriority::tpLower: return 5;
    case TThreadPriority::tpNormal: return 0;
    case TThreadPriority::tpHigher: return -5;
    case TThreadPriority::tpHighest: return -10;
    case TThreadPriority::tpTimeCritical: return -20;
    }
    return 0;
}

namespace {

// The lowest nice a thread may be given without CAP_SYS_NICE: 20 - RLIMIT_NICE's soft limit.
int NiceFloor()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0)
        return 20;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40)
        return -20;
    return 20 - static_cast<int>(limit.rlim_cur);
}

} // namespace

Scheduling NearestAllowed(TThreadPriority priority, Scheduling now, int floor)
{
    const int wanted = NiceValueFor(priority);
    // Raising a nice and entering SCHED_IDLE need no right.
    if (priority == TThreadPriority::tpIdle)
        return {SCHED_IDLE, std::max(wanted, now.nice)};
    // Leaving SCHED_IDLE needs the limit to allow the nice the thread has.
    if (now.policy == SCHED_IDLE && now.nice < floor)
        return now;
    if (wanted >= now.nice)
        return {SCHED_OTHER, wanted};
    // Lowering goes as far as the limit allows, never above where the thread is.
    return {SCHED_OTHER, std::max(wanted, std::min(floor, now.nice))};
}

TThread::TThread()
{
    // Bind the main queue now, from the owner's thread, before any hand-over can be queued.
    CallQueue::Main();
    std::lock_guard lock(mutex_);
    StartThread();
}

TThread::~TThread() { Stop(); }

void TThread::StartThread()
{
    std::promise<pid_t> started;
    auto tid = started.get_future();
    // Shared, so that the old OS thread stays ours if the new one cannot be made.
    auto previous = std::make_shared<std::thread>(std::move(thread_));
    try {
        thread_ = std::thread([this, &started, previous] {
            started.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
            Run(std::move(*previous));
        });
    } catch (...) {
        thread_ = std::move(*previous);
        throw;
    }
    tid_ = tid.get();
    current_ = thread_.get_id();
}

pid_t TThread::ThreadId() const
{
    std::lock_guard lock(mutex_);
    return tid_;
}

void TThread::Run(std::thread previous)
{
    // The old OS thread finishes its last pass first: one Execute() at a time, in order.
    if (previous.joinable())
        previous.join();
    {
        std::unique_lock lock(mutex_);
        resumed_.wait(lock, [&] { return !suspended_ || Terminated() || !Current() || Finished(); });
        // Ended for good before us, or relayed on again before we began: nothing to do.
        if (Finished() || !Current())
            return;
        if (Terminated()) {
            finished_.store(true, std::memory_order_release);
            lock.unlock();
            finishedSignal_.notify_all();
            return;
        }
        relayed_ = false;
    }
    std::exception_ptr fatal;
    try {
        Execute();
    } catch (...) {
        fatal = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        if (!fatal && relayed_ && !Terminated())
            return; // the next OS thread runs Execute() again
        fatal_ = fatal;
        finished_.store(true, std::memory_order_release);
    }
    finishedSignal_.notify_all();
}

bool TThread::WaitUntilFinished(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return finishedSignal_.wait_for(lock, timeout, [&] { return Finished(); });
}

void TThread::Resume()
{
    {
        std::lock_guard lock(mutex_);
        suspended_ = false;
    }
    resumed_.notify_all();
}

void TThread::Suspend()
{
    std::lock_guard lock(mutex_);
    suspended_ = true;
}

bool TThread::Suspended() const
{
    std::lock_guard lock(mutex_);
    return suspended_;
}

TThreadPriority TThread::Priority() const
{
    std::lock_guard lock(mutex_);
    return priority_;
}

void TThread::SetPriority(TThreadPriority priority)
{
    // Under the lock that Run() takes to mark the end: while we hold it and the thread has not
    // finished, it is alive and its id is still its own.
    std::lock_guard lock(mutex_);
    priority_ = priority;
    if (!finished_.load(std::memory_order_relaxed))
        ApplyPriority(priority);
}

void TThread::ApplyPriority(TThreadPriority priority)
{
    // Per-thread on Linux: sched_setscheduler and setpriority take a thread id. The policy
    // first: leaving SCHED_IDLE is judged by the nice the thread has then.
    const auto apply = [](pid_t tid, Scheduling target) {
        const sched_param param{};
        const bool policy = ::sched_setscheduler(tid, target.policy, &param) == 0;
        return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), target.nice) == 0 && policy;
    };
    const auto read = [](pid_t tid, Scheduling &out) {
        errno = 0;
        out = {::sched_getscheduler(tid), ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid))};
        return out.policy >= 0 && errno == 0;
    };
    const int wanted = NiceValueFor(priority);
    if (apply(tid_, {priority == TThreadPriority::tpIdle ? SCHED_IDLE : SCHED_OTHER, wanted}))
        return;
    // Refused, for want of CAP_SYS_NICE: take the nearest that RLIMIT_NICE allows, unless a
    // new thread, which starts at our own scheduling, would get closer.
    const int floor = NiceFloor();
    Scheduling now{}, ours{};
    if (!read(tid_, now))
        return;
    const Scheduling here = NearestAllowed(priority, now, floor);
    if (read(static_cast<pid_t>(::syscall(SYS_gettid)), ours)) {
        const Scheduling fresh = NearestAllowed(priority, ours, floor);
        const bool better = (here.policy == SCHED_IDLE && fresh.policy != SCHED_IDLE) ||
                            (here.policy == fresh.policy && fresh.nice < here.nice);
        if (better) {
            try {
                StartThread();
            } catch (const std::system_error &) {
                apply(tid_, here); // no thread to spare: the old one stays, as near as it may
                return;
            }
            resumed_.notify_all(); // the old OS thread leaves its pause point
            apply(tid_, fresh);
            return;
        }
    }
    apply(tid_, here);
}

void TThread::Terminate()
{
    {
        std::lock_guard lock(mutex_);
        terminated_.store(true, std::memory_order_release);
    }
    resumed_.notify_all();
    CallQueue::Main().Cancel(caller_);
}

std::exception_ptr TThread::FatalException() const
{
    std::lock_guard lock(mutex_);
    return fatal_;
}

void TThread::Stop(const std::function<void()> &wake)
{
    if (InOwnHandOver()) {
        std::fputs("quorvia: TThread::Stop called from inside the thread's own hand-over, which the "
                   "thread waits for: the join could never end (use TThread::Dispose)\n",
                   stderr);
        std::abort();
    }
    Terminate();
    if (wake)
        wake();
    if (thread_.joinable())
        thread_.join();
}

void TThread::Dispose(std::unique_ptr<TThread> thread, const std::function<void()> &wake)
{
    if (!thread)
        return;
    if (!thread->InOwnHandOver()) {
        thread->Stop(wake);
        return;
    }
    thread->Terminate();
    if (wake)
        wake();
    CallQueue::Caller &caller = thread->caller_;
    CallQueue::Main().AfterCall(caller, [dying = std::shared_ptr<TThread>(std::move(thread))] { dying->Stop(); });
}

bool TThread::InOwnHandOver() const
{
    return handOverOn_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool TThread::WaitWhileSuspended()
{
    std::unique_lock lock(mutex_);
    resumed_.wait(lock, [&] { return !suspended_ || Terminated() || !Current(); });
    if (Terminated())
        return false;
    if (!Current()) {
        relayed_ = true;
        return false;
    }
    return true;
}

bool TThread::Synchronize(std::function<void()> call)
{
    return CallQueue::Main().Call(caller_, [this, &call] {
        // Marks the hand-over as ours while it runs, so that Stop and Dispose can tell. We
        // outlive the call even when a handler disposes of us: Dispose defers the delete.
        struct Mark {
            std::atomic<std::thread::id> &on;
            ~Mark() { on.store(std::thread::id(), std::memory_order_release); }
        } mark{handOverOn_};
        handOverOn_.store(std::this_thread::get_id(), std::memory_order_release);
        call();
    });
}

} // namespace quorvia
