#include "shell/kiosk_shell.h"

#include "core/navigator.h"
#include "core/order_session.h"
#include "components/video_player_library.h"
#include "core/app_state.h"
#include "core/detached_task.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "platform/platform.h"
#include "shell/error_handler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QEvent>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <cstdlib>
#include <exception>

namespace kelvo {

namespace {
KioskShell *g_shell = nullptr;
KioskShell::CrashReporter g_crashReporter;
} // namespace

KioskShell::KioskShell(QObject *parent)
    : QObject(parent)
{
    g_shell = this;
    setUncaughtErrorHook([this](const QString &error, const QString &stack) { handleUncaughtError(error, stack); });
    connectStatusNotifiers();
}

KioskShell::~KioskShell()
{
    if (g_shell == this) {
        g_shell = nullptr;
        setUncaughtErrorHook({});
    }
}

KioskShell *KioskShell::instance()
{
    return g_shell;
}

void KioskShell::setCrashReporter(CrashReporter reporter)
{
    g_crashReporter = std::move(reporter);
}

QString KioskShell::startupError() const
{
    return AppState::startupError();
}

QString KioskShell::appVersion() const
{
    return AppState::appVersion();
}

void KioskShell::setFullScreenFromArguments(const QStringList &arguments)
{
    if (arguments.contains(QLatin1String("--fullscreen")))
        m_fullScreen = true;
    if (arguments.contains(QLatin1String("--windowed")))
        m_fullScreen = false;
}

void KioskShell::setAutostartFromArguments(const QStringList &arguments)
{
    if (arguments.contains(QLatin1String(kAutostartOption))) {
        m_registerAutostart = true;
        return;
    }
#ifndef Q_OS_WIN
    // An installed build lives outside the tree it was built in (no CMakeCache.txt beside or
    // above it); the demo and the tests run from the build tree.
    QDir dir(QFileInfo(platform::executablePath()).absolutePath());
    bool inBuildTree = false;
    for (int up = 0; up < 4 && !inBuildTree; ++up) {
        inBuildTree = dir.exists(QStringLiteral("CMakeCache.txt"));
        if (!dir.cdUp())
            break;
    }
    m_registerAutostart = !inBuildTree;
#endif
}

void KioskShell::setBrandColor(const QColor &color)
{
    if (!color.isValid() || color == m_brandColor)
        return;
    m_brandColor = color;
    emit brandColorChanged();
}

void KioskShell::setConfigVersion(int version)
{
    if (version == m_configVersion)
        return;
    m_configVersion = version;
    emit configVersionChanged();
}

void KioskShell::prepare()
{
    // The decoded-image cap is applied by the image provider that every network image uses.
    AppState::setAppVersion(platform::executableVersion(platform::executablePath()));

    // The error-reporting client has no destination: it only keeps what it is handed, so its
    // initialisation cannot fail and autostart is registered whenever it is wanted.
    if (m_registerAutostart)
        registerAutostart();

    const QString videoError = VideoPlayerLibrary::initialize();
    if (!videoError.isEmpty()) {
        // Customers see only the out-of-service page; the details go to the log and the report.
        const QString details = QStringLiteral("Video player initialisation failed: %1").arg(videoError);
        AppState::setStartupError(details);
        qCritical().noquote() << "Start-up failed:" << details;
        recordCrash(details, QStringLiteral("start-up"));
    }

    // Portrait up; the answer is not waited for beyond the call, and a refusal changes nothing.
    const platform::Status portrait = platform::requestPortraitOrientation();
    if (!portrait)
        qInfo().noquote() << "Portrait orientation request refused:" << portrait.error;
}

void KioskShell::registerAutostart()
{
    const platform::ProcessOutput out = platform::registerAutostart(kAutostartValueName, platform::executablePath());
    if (!out.started) {
        qWarning().noquote() << "autostart registry error: " + out.error;
        return;
    }
    if (out.exitCode != 0) {
        qWarning().noquote() << QStringLiteral("Failed to set autostart registry key. Exit code: %1, Error: %2")
                                    .arg(out.exitCode)
                                    .arg(out.standardError.trimmed());
    }
}

Navigator *KioskShell::createNavigator()
{
    // The first route's state is built only for a navigator that does not exist yet.
    if (m_navigator)
        return m_navigator;
    // The window opens on the first route: there is nothing for it to move in over.
    Route first = makeScreenRoute(Screen::First);
    first.transition = RouteTransition::none();
    return createNavigator(std::move(first));
}

Navigator *KioskShell::createNavigator(Route firstRoute)
{
    if (m_navigator) {
        // The state was handed over with the route and nothing else holds it; left alive, a
        // start-up screen's state would run the whole start again beside the running one.
        delete firstRoute.state.data();
        return m_navigator;
    }
    m_navigator = new Navigator(this);
    // What a customer's sign-in stored never outlives their order.
    OrderSession::watch(m_navigator);
    connect(m_navigator, &Navigator::currentScreenNameChanged, this,
        [this] { AppState::setCurrentScreenName(m_navigator->currentScreenName()); });
    m_navigator->push(std::move(firstRoute));
    return m_navigator;
}

bool KioskShell::show(QQmlApplicationEngine &engine)
{
    // The page is decided here, once: failures from now on (QML warnings while the first page is
    // created included) are logged and reported but never replace the running app.
    AppState::setShellShown(true);
    // The error page uses nothing of the normal app: no navigator, no first route.
    if (AppState::startupError().isEmpty())
        createNavigator();
    QCoreApplication::instance()->installEventFilter(this);
    connect(&engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &w : warnings)
            handleUiError(w.toString(), QString());
    });
    engine.load(QUrl(QStringLiteral("qrc:/Kelvo/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

void KioskShell::navigateSafe(Screen screen, int retryCount)
{
    if (m_navigator) {
        m_navigator->replaceAll(makeScreenRoute(screen, kStatusFadeMs));
        return;
    }
    if (retryCount >= kNavigateMaxRetries)
        return;
    QTimer::singleShot(TimeScale::scaled(kNavigateRetryMs), this, [this, screen, retryCount] { navigateSafe(screen, retryCount + 1); });
}

void KioskShell::savePendingCrash(const QString &message, const QString &stack)
{
    KioskStorage::savePendingCrash({
        {QStringLiteral("error_type"), QStringLiteral("crash")},
        {QStringLiteral("error_message"), message},
        {QStringLiteral("stack_trace"), stack},
        {QStringLiteral("current_screen"), AppState::currentScreenName()},
        {QStringLiteral("timestamp"), AppState::reportTimestamp()},
    });
}

void KioskShell::recordCrash(const QString &message, const QString &stack)
{
    savePendingCrash(message, stack);
    if (g_crashReporter)
        g_crashReporter(message, QStringLiteral("crash"), stack);
}

void KioskShell::handleUncaughtError(const QString &error, const QString &stack)
{
    qCritical().noquote() << "Uncaught error:" << error << stack;
    recordCrash(error, stack);
}

void KioskShell::installTerminateHandler()
{
    static std::terminate_handler previous = nullptr;
    previous = std::set_terminate([] {
        static bool entered = false;
        if (!entered) {
            entered = true;
            QString error = QStringLiteral("terminate called");
            if (std::current_exception()) {
                try {
                    std::rethrow_exception(std::current_exception());
                } catch (...) {
                    error = QStringLiteral("terminate called after throwing: ") + currentExceptionText();
                }
            }
            // Storage is synchronous: the file is on disk before the process ends.
            savePendingCrash(error, QStringLiteral("std::terminate"));
        }
        if (previous)
            previous();
        std::abort();
    });
}

void KioskShell::handleUiError(const QString &description, const QString &stack)
{
    ++m_uiErrors;
    if (m_uiErrors == 1)
        qCritical().noquote() << "UI error:" << description << stack;
    else
        qCritical().noquote() << "UI error:" << description.section(QLatin1Char('\n'), 0, 0);
    recordCrash(description, stack);
}

bool KioskShell::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        // The same event reaches the window and then its items: count it once, at the window.
        if (watched->isWindowType())
            emit userActivity();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KioskShell::connectStatusNotifiers()
{
    KioskConfig *config = KioskConfig::instance();
    connect(config, &KioskConfig::sessionExpiredChanged, this,
        [this] { navigateSafe(Screen::Activation); });
    connect(config, &KioskConfig::kioskInactiveChanged, this, [this](bool inactive) {
        navigateSafe(inactive ? Screen::OutOfOrder : Screen::Splash);
    });
    connect(config, &KioskConfig::kioskClosedChanged, this, [this](bool closed) {
        navigateSafe(closed ? Screen::StoreClosed : Screen::Splash);
    });
    // The overlay lives above the navigator in the window, so it needs no navigator to show.
    connect(config, &KioskConfig::internetOfflineChanged, this, [](bool offline) { ErrorHandler::applyOfflineFlag(offline); });
    connect(config, &KioskConfig::brandColorChanged, this, [this] { setBrandColor(KioskConfig::instance()->brandColor()); });
    connect(config, &KioskConfig::configUpdatedChanged, this, [this] { setConfigVersion(KioskConfig::instance()->configUpdated()); });
    setBrandColor(config->brandColor());
    setConfigVersion(config->configUpdated());
}

} // namespace kelvo
