// kelvo-screenshots: the whole kiosk, walked through its screens by the screenshot driver
// (scripts/screenshots.sh starts it against the demo backend).
//
//   kelvo-screenshots --backend-url http://127.0.0.1:PORT --screenshots FOLDER
//                     [--screenshots-previous FOLDER] [the kiosk's own options]

#include "app/kiosk_app.h"
#include "app/screenshots/screenshot_driver.h"
#include "core/detached_task.h"
#include "core/kiosk_config.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <QCoroTask>

#include <cstdio>
#include <exception>
#include <vector>

using kelvo::ScreenshotDriver;

int main(int argc, char *argv[])
{
    // The walk sizes the window itself.
    static char windowed[] = "--windowed";
    std::vector<char *> arguments(argv, argv + argc);
    arguments.push_back(windowed);
    int count = int(arguments.size());
    arguments.push_back(nullptr);

    QString folder;
    QString previous;
    const auto checkArguments = [&](const QStringList &given) -> int {
        bool ok = true;
        folder = ScreenshotDriver::outputFolderFromArguments(given, &ok);
        if (!ok || folder.isEmpty()) {
            fprintf(stderr, "%s%s needs a folder\n", ScreenshotDriver::kLogPrefix, ScreenshotDriver::kOption);
            return 2;
        }
        // The walk activates, orders and changes the kiosk's state as it goes: only ever against
        // a backend on this machine.
        if (!ScreenshotDriver::isLoopbackAddress(kelvo::KioskConfig::siteAddress())) {
            fprintf(stderr, "%sRefused: the backend is not on this machine (use --backend-url http://127.0.0.1:PORT)\n",
                    ScreenshotDriver::kLogPrefix);
            return 2;
        }
        previous = ScreenshotDriver::optionValue(given, ScreenshotDriver::kPreviousOption);
        return 0;
    };
    const auto startWalk = [&](QQuickWindow *window) {
        auto *driver = new ScreenshotDriver(window, folder, ScreenshotDriver::kioskSteps(), QCoreApplication::instance());
        driver->setPreviousFolder(previous);
        kelvo::runDetached([](ScreenshotDriver *driver) -> QCoro::Task<> {
            // Whatever ends the walk ends the program, so that the script never waits in vain.
            bool done = false;
            try {
                done = co_await driver->run();
            } catch (const std::exception &e) {
                fprintf(stderr, "%sStopped by an error: %s\n", ScreenshotDriver::kLogPrefix, e.what());
            }
            QCoreApplication::exit(done ? 0 : 1);
        }(driver), "screenshot walk");
    };
    return kelvo::runKiosk(count, arguments.data(), KELVO_VERSION, startWalk, checkArguments);
}
