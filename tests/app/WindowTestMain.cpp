// Entry point of the window tests: a QApplication whose event loop runs the hand-overs.
#include "app/QtCallPump.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs this binary with no environment of ours: never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const quorvia::QtCallPump pump;
    return RUN_ALL_TESTS();
}
