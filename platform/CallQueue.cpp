// Main-thread call queue.
#include "platform/CallQueue.h"

#include <algorithm>

namespace quorvia {

struct CallQueue::Request {
    Caller *caller;
    std::function<void()> call;
    std::exception_ptr error;
    bool finished = false;  // ran, or was dropped
    bool cancelled = false; // dropped before it ran
    std::condition_variable done;
};

CallQueue::CallQueue() : main_thread_(std::this_thread::get_id()) {}

CallQueue &CallQueue::Main()
{
    static CallQueue queue;
    return queue;
}

void CallQueue::BindToCurrentThread()
{
    std::lock_guard lock(mutex_);
    main_thread_ = std::this_thread::get_id();
}

bool CallQueue::IsMainThread() const
{
    std::lock_guard lock(mutex_);
    return main_thread_ == std::this_thread::get_id();
}

bool CallQueue::Call(Caller &caller, std::function<void()> call)
{
    Request request{&caller, std::move(call), nullptr, false, false, {}};
    std::function<void()> hook;
    {
        std::unique_lock lock(mutex_);
        if (caller.cancelled_)
            return false;
        if (main_thread_ == std::this_thread::get_id()) {
            lock.unlock();
            request.call();
            return true;
        }
        pending_.push_back(&request);
        hook = wake_hook_;
    }
    main_wakeup_.notify_one();
    if (hook)
        hook();

    std::unique_lock lock(mutex_);
    request.done.wait(lock, [&] { return request.finished; });
    if (request.cancelled)
        return false;
    if (request.error)
        std::rethrow_exception(request.error);
    return true;
}

void CallQueue::Cancel(Caller &caller)
{
    std::lock_guard lock(mutex_);
    caller.cancelled_ = true;
    for (auto it = pending_.begin(); it != pending_.end();) {
        Request *request = *it;
        if (request->caller != &caller) {
            ++it;
            continue;
        }
        it = pending_.erase(it);
        request->cancelled = true;
        request->finished = true;
        request->done.notify_all();
    }
}

void CallQueue::SetWakeHook(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    wake_hook_ = std::move(hook);
}

bool CallQueue::RunOne(std::unique_lock<std::mutex> &lock)
{
    if (pending_.empty())
        return false;
    Request *request = pending_.front();
    pending_.pop_front();
    lock.unlock();
    // The waiter cannot leave before `finished` is set, so `request` stays valid here.
    try {
        request->call();
    } catch (...) {
        request->error = std::current_exception();
    }
    lock.lock();
    request->finished = true;
    request->done.notify_all();
    return true;
}

std::size_t CallQueue::RunPending()
{
    std::unique_lock lock(mutex_);
    // Only what was queued before we started: a call that queues another must not starve
    // the event loop that called us.
    std::size_t budget = pending_.size();
    std::size_t ran = 0;
    while (ran < budget && RunOne(lock))
        ++ran;
    return ran;
}

bool CallQueue::RunUntil(const std::function<bool()> &done, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    interrupted_ = false;
    for (;;) {
        lock.unlock();
        if (done())
            return true;
        lock.lock();
        if (interrupted_)
            break;
        if (RunOne(lock))
            continue;
        if (!main_wakeup_.wait_until(lock, deadline, [&] { return !pending_.empty() || interrupted_; }))
            break;
    }
    interrupted_ = false;
    lock.unlock();
    return done();
}

bool CallQueue::RunFor(std::chrono::steady_clock::duration duration)
{
    return RunUntil([] { return false; }, std::chrono::steady_clock::now() + duration);
}

void CallQueue::Interrupt()
{
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    main_wakeup_.notify_all();
}

} // namespace quorvia
