// Worker thread: paused creation, uncounted pauses, termination and exceptions.
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace quorvia {
namespace {

using namespace std::chrono_literals;

// Counts passes through its pause point; throws when asked.
class CountingThread final : public TThread {
public:
    ~CountingThread() override { Stop(); }
    std::atomic<int> passes{0};
    std::atomic<bool> throw_now{false};

protected:
    void Execute() override
    {
        while (WaitWhileSuspended()) {
            if (throw_now)
                throw std::runtime_error("worker failed");
            ++passes;
            std::this_thread::yield();
        }
    }
};

// Fails if the thread runs before its first resume.
TEST(Thread, CreatedPausedAndStopsCleanlyWithoutEverRunning)
{
    CountingThread thread;
    EXPECT_TRUE(thread.Suspended());
    EXPECT_GT(thread.ThreadId(), 0);
    EXPECT_FALSE(thread.WaitUntilFinished(0ms));
    thread.Stop();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.passes, 0);
}

// Fails if pauses are counted (one resume must restart after several pauses) or if a pause
// blocks its caller.
TEST(Thread, PausesAreNotCounted)
{
    CountingThread thread;
    thread.Resume();
    thread.Suspend();
    thread.Suspend();
    thread.Suspend();
    EXPECT_TRUE(thread.Suspended());
    thread.Resume();
    EXPECT_FALSE(thread.Suspended());
    const int seen = thread.passes;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (thread.passes < seen + 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GE(thread.passes, seen + 3) << "one resume did not restart the thread";
}

// Fails if an exception in Execute() takes the process down instead of ending the thread.
TEST(Thread, ExceptionEndsTheThreadAndIsKept)
{
    CountingThread thread;
    thread.throw_now = true;
    thread.Resume();
    ASSERT_TRUE(thread.WaitUntilFinished(10s));
    ASSERT_TRUE(thread.FatalException());
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

TEST(Thread, NiceValuesFollowTheLevels)
{
    const int expected[] = {19, 10, 5, 0, -5, -10, -20};
    for (int level = 0; level < 7; ++level)
        EXPECT_EQ(NiceValueFor(static_cast<TThreadPriority>(level)), expected[level]) << "level " << level;
}

} // namespace
} // namespace quorvia
