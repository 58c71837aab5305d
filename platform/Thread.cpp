// Worker thread with pause/resume, priority and main-thread hand-over.
#include "platform/Thread.h"

#include <future>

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

TThread::TThread()
{
    // Bind the main queue now, from the owner's thread, before any hand-over can be queued.
    CallQueue::Main();
    std::promise<pid_t> started;
    auto tid = started.get_future();
    thread_ = std::thread([this, &started] {
        started.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
        Run();
    });
    tid_ = tid.get();
}

TThread::~TThread() { Stop(); }

void TThread::Run()
{
    {
        std::unique_lock lock(mutex_);
        resumed_.wait(lock, [&] { return !suspended_ || Terminated(); });
        if (Terminated()) {
            finished_.store(true, std::memory_order_release);
            lock.unlock();
            finished_signal_.notify_all();
            return;
        }
    }
    std::exception_ptr fatal;
    try {
        Execute();
    } catch (...) {
        fatal = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        fatal_ = fatal;
        finished_.store(true, std::memory_order_release);
    }
    finished_signal_.notify_all();
}

bool TThread::WaitUntilFinished(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return finished_signal_.wait_for(lock, timeout, [&] { return Finished(); });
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
    {
        std::lock_guard lock(mutex_);
        priority_ = priority;
    }
    ApplyPriority(priority);
}

void TThread::ApplyPriority(TThreadPriority priority)
{
    // Per-thread on Linux: sched_setscheduler and setpriority take a thread id.
    sched_param param{};
    const int policy = priority == TThreadPriority::tpIdle ? SCHED_IDLE : SCHED_OTHER;
    ::sched_setscheduler(tid_, policy, &param);
    const int wanted = NiceValueFor(priority);
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), wanted) == 0 || wanted >= 0)
        return;
    // Refused: take the highest priority RLIMIT_NICE allows without privileges.
    rlimit limit{};
    int nearest = 0;
    if (::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        nearest = 20 - static_cast<int>(limit.rlim_cur);
    if (nearest < wanted)
        nearest = wanted;
    if (nearest > 0)
        nearest = 0;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), nearest);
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
    Terminate();
    if (wake)
        wake();
    if (thread_.joinable())
        thread_.join();
}

bool TThread::WaitWhileSuspended()
{
    std::unique_lock lock(mutex_);
    resumed_.wait(lock, [&] { return !suspended_ || Terminated(); });
    return !Terminated();
}

bool TThread::Synchronize(std::function<void()> call)
{
    return CallQueue::Main().Call(caller_, std::move(call));
}

} // namespace quorvia
