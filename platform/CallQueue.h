// Main-thread call queue: other threads hand calls to the main thread and wait for them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvia {

// One per process, like the main thread it serves. The main thread drains it from whatever
// loop it runs: a console loop calls RunFor/RunUntil, the Qt event loop calls RunPending
// from the wake hook's posted event. Calls run in the order queued and never overlap.
class CallQueue {
public:
    // Identifies one calling thread so that its waiting calls can be cancelled at tear-down.
    // The caller must outlive every Call made with it.
    class Caller {
    public:
        Caller() = default;
        Caller(const Caller &) = delete;
        Caller &operator=(const Caller &) = delete;

    private:
        friend class CallQueue;
        bool cancelled_ = false; // guarded by the queue's mutex
    };

    static CallQueue &Main();

    // Makes the calling thread the one that runs queued calls. The first use of Main()
    // binds the queue to the thread that made it.
    void BindToCurrentThread();

    // Runs `call` on the main thread and blocks until it has run; from the main thread itself
    // it runs at once. Returns false, without running it, when `caller` is or gets cancelled
    // before the call started. An exception that escapes the call is rethrown here.
    bool Call(Caller &caller, std::function<void()> call);

    // Any thread: releases the caller's waiting calls (they return false) and refuses later
    // ones. A call already running on the main thread is not interrupted.
    void Cancel(Caller &caller);

    // Main thread: runs `task` once the call that `caller` is waiting for, running now, has
    // finished and released the caller; from inside that call, this is where the caller's
    // thread can be joined. Without such a call running, `task` runs at once. Must not throw.
    void AfterCall(Caller &caller, std::function<void()> task);

    // Called from the queuing thread after each new call is queued, without the lock held.
    // The hook only has to make the main thread call RunPending soon; it must not block.
    void SetWakeHook(std::function<void()> hook);

    // Main thread: runs the calls queued so far; returns how many ran.
    std::size_t RunPending();
    // Main thread: runs calls as they come until `done()` holds, Interrupt() is called or
    // the deadline passes; `done` is checked after every call. Returns done().
    bool RunUntil(const std::function<bool()> &done, std::chrono::steady_clock::time_point deadline);
    bool RunFor(std::chrono::steady_clock::duration duration);
    // Any thread: ends the main thread's current RunUntil/RunFor wait early.
    void Interrupt();

private:
    struct Request;

    CallQueue();
    bool RunOne(std::unique_lock<std::mutex> &lock);

    mutable std::mutex mutex_;
    std::condition_variable mainWakeup_;
    std::deque<Request *> pending_;
    std::vector<Request *> running_; // calls in progress, innermost last; main thread only
    std::function<void()> wakeHook_;
    std::thread::id mainThread_;
    bool interrupted_ = false;
    // Mirrors of pending_.size() and interrupted_ for the lock-free spin before blocking.
    std::atomic<std::size_t> pendingCount_{0};
    std::atomic<bool> interruptRequested_{false};
};

} // namespace quorvia
