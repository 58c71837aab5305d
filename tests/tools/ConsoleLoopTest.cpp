// Tests of the console loop: hand-overs, time limit, and signals that end it.
#include "tools/ConsoleLoop.h"

#include "platform/CallQueue.h"

#include <gtest/gtest.h>

#include <thread>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace quorvia {
namespace {

using namespace std::chrono_literals;

bool Blocked(int signal)
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// Fails if the loop does not run hand-overs from another thread or misses `done`.
TEST(ConsoleLoop, RunsHandOversUntilDone)
{
    ConsoleLoop loop;
    int calls = 0;
    std::thread worker([&] {
        CallQueue::Caller caller;
        for (int i = 0; i < 3; ++i)
            CallQueue::Main().Call(caller, [&] { ++calls; });
    });
    EXPECT_TRUE(loop.Run([&] { return calls == 3; }, 10s));
    worker.join();
    EXPECT_FALSE(loop.Interrupted());
}

// Fails if the time limit does not end a loop that is never done.
TEST(ConsoleLoop, EndsAtTheTimeLimit)
{
    ConsoleLoop loop;
    EXPECT_FALSE(loop.Run([] { return false; }, 30ms));
    EXPECT_FALSE(loop.Interrupted());
}

class Signals : public ::testing::TestWithParam<int> {};

// Fails if a signal that arrives before Run is forgotten, so Run waits for its limit.
TEST_P(Signals, ArrivedBeforeRunEndsIt)
{
    ConsoleLoop loop;
    ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
    EXPECT_FALSE(loop.Run([] { return false; }, 60s));
    EXPECT_TRUE(loop.Interrupted()) << "Run ended by its limit, not by the signal";
}

// Fails if a signal that arrives while Run waits does not end it, or if it kills the
// process (a thread started after the loop must not take the signal itself).
TEST_P(Signals, ArrivingDuringRunEndsIt)
{
    ConsoleLoop loop;
    std::thread sender([&] {
        CallQueue::Caller caller;
        // Runs only once the main thread is inside Run.
        CallQueue::Main().Call(caller, [] {});
        ::kill(::getpid(), GetParam());
    });
    EXPECT_FALSE(loop.Run([] { return false; }, 60s));
    sender.join();
    EXPECT_TRUE(loop.Interrupted());
}

INSTANTIATE_TEST_SUITE_P(Interrupt, Signals, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto &test) { return test.param == SIGINT ? "SIGINT" : "SIGTERM"; });

// Fails if the loop leaves SIGINT and SIGTERM blocked, so Ctrl-C no longer works afterwards.
TEST(ConsoleLoop, RestoresTheSignalMask)
{
    ASSERT_FALSE(Blocked(SIGINT));
    {
        ConsoleLoop loop;
        EXPECT_TRUE(Blocked(SIGINT));
        EXPECT_TRUE(Blocked(SIGTERM));
    }
    EXPECT_FALSE(Blocked(SIGINT));
    EXPECT_FALSE(Blocked(SIGTERM));
}

} // namespace
} // namespace quorvia
