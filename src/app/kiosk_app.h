#pragma once

#include <QGuiApplication>

#include <functional>

class QQuickWindow;

namespace kelvo {

class KioskShell;

// The application object of the kiosk: an exception thrown out of an event handler goes to the
// uncaught-error hook (logged, pending crash, report) instead of ending the process.
class KioskApplication : public QGuiApplication
{
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};

// Makes the shell's services reachable from QML as singletons of the module (Shell, Navigator,
// Presenter, ...). Called once per process, before the window is loaded.
void registerQmlSingletons(KioskShell *shell);

// Called once the kiosk's window is loaded, before the event loop runs: the benchmarks watch and
// drive the running kiosk through it (bench/bench_entry.cpp).
using KioskShownHook = std::function<void(QQuickWindow *window)>;

// Called with the program's arguments once the backend's address is known, before the kiosk
// starts anything: a program built around the kiosk (the screenshot walk) checks where it would
// run. A non-zero result ends the program with that status.
using KioskStartHook = std::function<int(const QStringList &arguments)>;

// Runs the whole kiosk: start-up steps, then the app shell until the window closes. version: the
// version the build reports (the demo's update build reports a newer one).
int runKiosk(int argc, char *argv[], const char *version = KELVO_VERSION, const KioskShownHook &onShown = {},
             const KioskStartHook &beforeStart = {});

} // namespace kelvo
