#include "app/kiosk_app.h"

#include "app/feature_hooks.h"
#include "app/screen_routes.h"
#include "app/screenshot_driver.h"
#include "cart/captured_payment_service.h"

#include "shell/kiosk_shell.h"
#include "core/kiosk_config.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "core/crash_report_service.h"
#include "core/inactivity_service.h"
#include "core/detached_task.h"
#include "shell/error_handler.h"
#include "components/bundled_fonts.h"
#include "staff/control_panel_pin_dialog.h"
#include "components/image_providers.h"
#include "payments/worldpay/worldpay_service.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <exception>


Q_IMPORT_QML_PLUGIN(KelvoPlugin)

namespace kelvo {

bool KioskApplication::notify(QObject *receiver, QEvent *event)
{
    // Errors thrown out of event handlers end here instead of ending the process.
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (...) {
        reportUncaughtError(currentExceptionText(), QStringLiteral("in an event handler"));
    }
    return false;
}

void registerQmlSingletons(KioskShell *shell)
{
    // Registered once per process; tests that build several shells keep the first instances'
    // registrations, so the singletons below must outlive every shell (they do: process-wide).
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterSingletonInstance("Kelvo", 1, 0, "Shell", shell);
    qmlRegisterSingletonInstance("Kelvo", 1, 0, "Presenter", Presenter::instance());
    qmlRegisterSingletonInstance("Kelvo", 1, 0, "KioskConfig", KioskConfig::instance());
    ErrorHandler::registerQmlTypes();
    // The on-screen keyboard and the PIN sheet, used by the start-up screens.
    if (Navigator *nav = Navigator::instance())
        qmlRegisterSingletonInstance("Kelvo", 1, 0, "Navigator", nav);
}

int runKiosk(int argc, char *argv[], const char *version, const KioskShownHook &onShown)
{
    // The screensaver renders through OpenGL.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    KioskApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Kelvo Kiosk"));
    app.setApplicationVersion(QString::fromLatin1(version));

    KioskConfig::setSiteAddressFromArguments(app.arguments());
    // The screenshot walk (scripts/screenshots.sh) activates, orders and changes the kiosk's
    // state as it goes: only ever against a backend on this machine.
    bool screenshotOptionOk = true;
    const QString screenshotFolder = ScreenshotDriver::outputFolderFromArguments(app.arguments(), &screenshotOptionOk);
    if (!screenshotOptionOk) {
        fprintf(stderr, "%s%s needs a folder\n", ScreenshotDriver::kLogPrefix, ScreenshotDriver::kOption);
        return 2;
    }
    if (!screenshotFolder.isEmpty() && !ScreenshotDriver::isLoopbackAddress(KioskConfig::siteAddress())) {
        fprintf(stderr, "%sRefused: the backend is not on this machine (use --backend-url http://127.0.0.1:PORT)\n",
                ScreenshotDriver::kLogPrefix);
        return 2;
    }
    KioskShell shell;
    KioskShell::installTerminateHandler();
    KioskShell::setCrashReporter(CrashReportService::shellReporter());
    ErrorHandler::setReporter(CrashReportService::screenReporter());
    QObject::connect(&shell, &KioskShell::userActivity, InactivityService::instance(), &InactivityService::reset);
    installStaffDoor();
    installScreenRoutes();
    installFeatureHooks();
    WorldpayService::installAsPollRenewer();
    shell.setFullScreenFromArguments(app.arguments());
    if (!screenshotFolder.isEmpty())
        shell.setFullScreenFromArguments({QStringLiteral("--windowed")}); // the walk sizes the window itself
    shell.setAutostartFromArguments(app.arguments());
    shell.prepare();
    if (shell.startupError().isEmpty()) {
        shell.createNavigator();
        // Card payments taken before the last stop become orders before a new one can start.
        CapturedPaymentService::instance()->resumeStored();
    }
    registerQmlSingletons(&shell);
    QQmlApplicationEngine engine;
    // Bundled fonts, and network pictures through the disk cache and the capped decoded cache.
    loadBundledFonts();
    installImageProviders(engine);
    if (!shell.show(engine))
        return 1;
    if (onShown) {
        if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()))
            onShown(window);
    }
    if (!screenshotFolder.isEmpty()) {
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (!window)
            return 1;
        auto *driver = new ScreenshotDriver(window, screenshotFolder, ScreenshotDriver::kioskSteps(), &app);
        driver->setPreviousFolder(ScreenshotDriver::optionValue(app.arguments(), ScreenshotDriver::kPreviousOption));
        runDetached([](ScreenshotDriver *driver) -> QCoro::Task<> {
            // Whatever ends the walk ends the program, so that the script never waits in vain.
            bool done = false;
            try {
                done = co_await driver->run();
            } catch (const std::exception &e) {
                fprintf(stderr, "%sStopped by an error: %s\n", ScreenshotDriver::kLogPrefix, e.what());
            }
            QCoreApplication::exit(done ? 0 : 1);
        }(driver), "screenshot walk");
    }
    return app.exec();
}

} // namespace kelvo
