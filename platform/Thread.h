// Worker thread created paused, with pause/resume, priority and a hand-over to the main thread.
#pragma once

#include "platform/CallQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/types.h>

namespace quorvia {

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Linux scheduling for each level, applied to the one thread only:
//   tpIdle         SCHED_IDLE
//   tpLowest       SCHED_OTHER, nice +10
//   tpLower        SCHED_OTHER, nice +5
//   tpNormal       SCHED_OTHER, nice 0
//   tpHigher       SCHED_OTHER, nice -5
//   tpHighest      SCHED_OTHER, nice -10
//   tpTimeCritical SCHED_OTHER, nice -20
// Real-time classes are never used: a runaway reader must not starve the machine. Without
// CAP_SYS_NICE a negative nice is refused; the thread then gets the nearest value RLIMIT_NICE
// allows (normally 0) and the caller is never told of a failure.
int NiceValueFor(TThreadPriority priority);

// The OS thread starts at construction and waits, paused, until the first Resume(); Execute()
// runs after that. Control calls (Resume, Suspend, SetPriority, Terminate, Stop) come from the
// owner's thread. The derived class must call Stop() in its destructor, before its own members
// go away.
class TThread {
public:
    TThread();
    virtual ~TThread();
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    // Pauses are not counted: one Resume() restarts the thread after any number of Suspend().
    void Resume();
    // Never blocks: the thread stops at its next pause point.
    void Suspend();
    bool Suspended() const;

    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority priority);
    // The kernel's id of the thread, for reading back its scheduling.
    pid_t ThreadId() const { return tid_; }

    // Sets the terminated flag, releases a pause and cancels a waiting hand-over.
    void Terminate();
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    // True once Execute() has returned or thrown.
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Blocks until Execute() has ended or the timeout passed; returns Finished().
    bool WaitUntilFinished(std::chrono::milliseconds timeout) const;
    // The exception that ended Execute(), if any.
    std::exception_ptr FatalException() const;

    // Terminate, then join. `wake` runs between the two and must release whatever blocking
    // call Execute() may be in. Idempotent.
    void Stop(const std::function<void()> &wake = {});

protected:
    virtual void Execute() = 0;

    // Pause point: blocks while the thread is suspended. Returns false once terminated.
    bool WaitWhileSuspended();
    // Runs `call` on the main thread and waits for it; rethrows what escapes the call.
    // Returns false when tear-down cancelled the hand-over (then `call` did not run).
    bool Synchronize(std::function<void()> call);

    // Guards state that a derived thread shares with its owner across pause points.
    std::mutex &StateMutex() const { return mutex_; }

private:
    void Run();
    void ApplyPriority(TThreadPriority priority);

    mutable std::mutex mutex_;
    std::condition_variable resumed_;
    mutable std::condition_variable finished_signal_;
    bool suspended_ = true;
    TThreadPriority priority_ = TThreadPriority::tpNormal;
    std::exception_ptr fatal_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    pid_t tid_ = 0;
    CallQueue::Caller caller_;
    std::thread thread_;
};

} // namespace quorvia
