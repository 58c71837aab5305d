// QuorviaDemo: starts the main window on the built-in emulated card and runs until it closes.
#include "app/Main.h"
#include "app/QtCallPump.h"
#include "driver/StandardDrivers.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Declaration order is tear-down order in reverse: the window (and with it the capture
    // server and its reader thread) goes first, then the pump, the drivers, the application.
    const auto drivers = quorvia::RegisterStandardDrivers();
    quorvia::QtCallPump pump;
    quorvia::TfrMain frMain;
    frMain.show();
    return app.exec();
}
