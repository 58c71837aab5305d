// The Qt event loop runs calls that other threads queue on the main-thread call queue.
#include "app/QtCallPump.h"

#include "platform/CallQueue.h"
#include "tests/app/WindowDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvia {
namespace {

// Fails if a call queued from another thread waits for ever under a Qt event loop, or runs
// anywhere but on the GUI thread.
TEST(QtCallPump, EventLoopRunsCallsQueuedByOtherThreads)
{
    CallQueue::Caller caller;
    std::atomic<bool> returned{false};
    std::thread::id ran_on;
    bool ran = false;
    std::thread worker([&] {
        ran = CallQueue::Main().Call(caller, [&] { ran_on = std::this_thread::get_id(); });
        returned = true;
    });
    const bool done = testing::WaitFor([&] { return returned.load(); });
    if (!done)
        CallQueue::Main().Cancel(caller); // release the worker so the test can end
    worker.join();
    ASSERT_TRUE(done) << "the queued call did not run within 10 s";
    EXPECT_TRUE(ran);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

} // namespace
} // namespace quorvia
