// What the screenshot programs share: the application set up on a real
// display as at launch, without alerts, and a wait that lets it draw.
#pragma once

#include "DSInstallSubsystems.h"
#include "DSServices.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace screenshot_app {

// Handles events for the given time, so windows are shown and drawn.
inline void waitForEvents(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The program's one argument (a picture or a folder), or null after the usage line.
inline const char *outputArgument(int argc, char **argv, const char *what)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <%s>\n", argv[0], what);
        return nullptr;
    }
    return argv[1];
}

// After the QApplication exists: closing a window does not quit, alerts
// stay quiet and every subsystem is installed, as the application does.
inline void prepareApplication()
{
    QApplication::setQuitOnLastWindowClosed(false);
    qputenv("KORVID_NO_ALERTS", "1");
    ds_install_subsystems(DSServices::shared());
}

} // namespace screenshot_app
