#include "app/kiosk_app.h"

#include "app/app_composition.h"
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

int runKiosk(int argc, char *argv[], const char *version, const KioskShownHook &onShown,
             const KioskStartHook &beforeStart)
{
    // The screensaver renders through OpenGL.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    KioskApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Kelvo Kiosk"));
    app.setApplicationVersion(QString::fromLatin1(version));

    KioskConfig::setSiteAddressFromArguments(app.arguments());
    if (beforeStart) {
        if (const int status = beforeStart(app.arguments()))
            return status;
    }
    // The run's services, the screens' routes, the panel's actions and the features' hooks.
    // Created before the shell and the QML engine, so gone after them: their screens and views
    // reach the services until they go.
    AppComposition composition;
    KioskShell shell;
    KioskShell::installTerminateHandler();
    KioskShell::setCrashReporter(CrashReportService::shellReporter());
    ErrorHandler::setReporter(CrashReportService::screenReporter());
    QObject::connect(&shell, &KioskShell::userActivity, &composition.inactivity(), &InactivityService::reset);
    installStaffDoor();
    WorldpayService::installAsPollRenewer();
    shell.setFullScreenFromArguments(app.arguments());
    shell.setAutostartFromArguments(app.arguments());
    shell.prepare();
    if (shell.startupError().isEmpty()) {
        shell.createNavigator();
        // Card payments taken before the last stop become orders before a new one can start.
        composition.capturedPayments().resumeStored();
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
    return app.exec();
}

} // namespace kelvo
