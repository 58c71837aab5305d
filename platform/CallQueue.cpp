// Main-thread call queue.
#include "platform/CallQueue.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quorvia {

struct CallQueue::Request {
    Caller *caller;
    std::function<void()> call;
    std::exception_ptr error;
    std::atomic<bool> finished{false}; // ran, or was dropped; written under the mutex
    bool cancelled = false;            // dropped before it ran
    std::condition_variable done;
    std::vector<std::function<void()>> after; // AfterCall tasks; main thread only
};

namespace {

// A hand-over is a round trip between two threads; sleeping on a futex at each end costs
// tens of microseconds. Spinning briefly first keeps a busy stream of batches cheap, while
// an idle thread still ends up blocked.
constexpr auto kSpinLimit = std::chrono::microseconds(50);

template <typename Ready>
void SpinBriefly(const Ready &ready)
{
    const auto until = std::chrono::steady_clock::now() + kSpinLimit;
    for (unsigned i = 1; !ready(); ++i) {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until)
            return;
    }
}

} // namespace

CallQueue::CallQueue() : mainThread_(std::this_thread::get_id()) {}

CallQueue &CallQueue::Main()
{
    static CallQueue queue;
    return queue;
}

void CallQueue::BindToCurrentThread()
{
    std::lock_guard lock(mutex_);
    mainThread_ = std::this_thread::get_id();
}

bool CallQueue::Call(Caller &caller, std::function<void()> call)
{
    Request request{&caller, std::move(call), nullptr, {}, false, {}, {}};
    std::function<void()> hook;
    {
        std::unique_lock lock(mutex_);
        if (caller.cancelled_)
            return false;
        if (mainThread_ == std::this_thread::get_id()) {
            lock.unlock();
            request.call();
            return true;
        }
        pending_.push_back(&request);
        pendingCount_.store(pending_.size(), std::memory_order_release);
        hook = wakeHook_;
    }
    mainWakeup_.notify_one();
    if (hook)
        hook();

    SpinBriefly([&] { return request.finished.load(std::memory_order_acquire); });
    // Always take the lock before leaving: the main thread may still be notifying `request`.
    std::unique_lock lock(mutex_);
    request.done.wait(lock, [&] { return request.finished.load(std::memory_order_relaxed); });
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
        request->finished.store(true, std::memory_order_release);
        request->done.notify_all();
    }
    pendingCount_.store(pending_.size(), std::memory_order_release);
}

void CallQueue::SetWakeHook(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    wakeHook_ = std::move(hook);
}

bool CallQueue::RunOne(std::unique_lock<std::mutex> &lock)
{
    if (pending_.empty())
        return false;
    Request *request = pending_.front();
    pending_.pop_front();
    pendingCount_.store(pending_.size(), std::memory_order_release);
    lock.unlock();
    // The waiter cannot leave before `finished` is set, so `request` stays valid here.
    running_.push_back(request);
    try {
        request->call();
    } catch (...) {
        request->error = std::current_exception();
    }
    running_.pop_back();
    auto after = std::move(request->after);
    lock.lock();
    request->finished.store(true, std::memory_order_release);
    request->done.notify_all();
    // From here on the caller may leave, and `request` with it. The tasks run, and die,
    // without the lock: they may join threads that still need it.
    if (!after.empty()) {
        lock.unlock();
        for (const auto &task : after)
            task();
        after.clear();
        lock.lock();
    }
    return true;
}

void CallQueue::AfterCall(Caller &caller, std::function<void()> task)
{
    // Searched from the innermost: a nested pump may be running another thread's call.
    for (auto it = running_.rbegin(); it != running_.rend(); ++it) {
        if ((*it)->caller == &caller) {
            (*it)->after.push_back(std::move(task));
            return;
        }
    }
    task();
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
    interruptRequested_.store(false, std::memory_order_release);
    for (;;) {
        lock.unlock();
        if (done())
            return true;
        lock.lock();
        if (interrupted_)
            break;
        if (RunOne(lock))
            continue;
        lock.unlock();
        SpinBriefly([&] {
            return pendingCount_.load(std::memory_order_acquire) != 0 ||
                   interruptRequested_.load(std::memory_order_acquire);
        });
        lock.lock();
        if (!mainWakeup_.wait_until(lock, deadline, [&] { return !pending_.empty() || interrupted_; }))
            break;
    }
    interrupted_ = false;
    interruptRequested_.store(false, std::memory_order_release);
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
        interruptRequested_.store(true, std::memory_order_release);
    }
    mainWakeup_.notify_all();
}

} // namespace quorvia
