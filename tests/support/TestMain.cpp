// GoogleTest entry point that makes the test's main thread the one that runs hand-overs.
#include "platform/CallQueue.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    quorvia::CallQueue::Main().BindToCurrentThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
