#include "shell/kiosk_shell.h"

#include "core/navigator.h"
#include "components/video_player_library.h"
#include "core/app_state.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "platform/platform.h"
#include "shell/error_handler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQmlApplicationEngine>
#include <QTimer>

namespace kelvo {

namespace {
KioskShell *g_shell = nullptr;
KioskShell::CrashReporter g_crashReporter;
} // namespace

KioskShell::KioskShell(QObject *parent)
    : QObject(parent)
{
    g_shell = this;
    connectStatusNotifiers();
}

KioskShell::~KioskShell()
{
    if (g_shell == this)
        g_shell = nullptr;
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
    // initialisation cannot fail and autostart is always registered.
    registerAutostart();

    const QString videoError = VideoPlayerLibrary::initialize();
    if (!videoError.isEmpty()) {
        AppState::setStartupError(QStringLiteral("Video player initialisation failed: %1").arg(videoError));
        emit startupErrorChanged();
    }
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

Navigator *KioskShell::createNavigator(const QString &firstRouteName)
{
    if (m_navigator)
        return m_navigator;
    m_navigator = new Navigator(this);
    connect(m_navigator, &Navigator::currentScreenNameChanged, this,
        [this] { AppState::setCurrentScreenName(m_navigator->currentScreenName()); });
    m_navigator->push(makeScreenRoute(firstRouteName));
    return m_navigator;
}

bool KioskShell::show(QQmlApplicationEngine &engine)
{
    // The error page uses nothing of the normal app: no navigator, no first route.
    if (AppState::startupError().isEmpty())
        createNavigator();
    QCoreApplication::instance()->installEventFilter(this);
    connect(&engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &w : warnings)
            handleUiError(w.toString(), QString());
    });
    engine.load(QUrl(QStringLiteral("qrc:/Kelvo/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return false;
    AppState::setShellShown(true);
    return true;
}

void KioskShell::navigateSafe(const QString &routeName, int retryCount)
{
    if (m_navigator) {
        m_navigator->replaceAll(makeScreenRoute(routeName, kStatusFadeMs));
        return;
    }
    if (retryCount >= kNavigateMaxRetries)
        return;
    QTimer::singleShot(TimeScale::scaled(kNavigateRetryMs), this, [this, routeName, retryCount] { navigateSafe(routeName, retryCount + 1); });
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

void KioskShell::handleUncaughtError(const QString &error, const QString &stack)
{
    if (!AppState::shellShown()) {
        AppState::setStartupError(QStringLiteral("Uncaught: ") + error + QLatin1Char('\n') + stack);
        emit startupErrorChanged();
    }
    qCritical().noquote() << "Uncaught error:" << error;
    savePendingCrash(error, stack);
    if (g_crashReporter)
        g_crashReporter(error, QStringLiteral("crash"), stack);
}

void KioskShell::handleUiError(const QString &description, const QString &stack)
{
    ++m_uiErrors;
    if (m_uiErrors == 1)
        qCritical().noquote() << "UI error:" << description << stack;
    else
        qCritical().noquote() << "UI error:" << description.section(QLatin1Char('\n'), 0, 0);
    if (!AppState::shellShown()) {
        AppState::setStartupError(description);
        emit startupErrorChanged();
    }
    savePendingCrash(description, stack);
    if (g_crashReporter)
        g_crashReporter(description, QStringLiteral("crash"), stack);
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
        [this] { navigateSafe(QStringLiteral("Activation Screen")); });
    connect(config, &KioskConfig::kioskInactiveChanged, this, [this](bool inactive) {
        navigateSafe(inactive ? QStringLiteral("Out of Order Screen") : QStringLiteral("Splash Screen"));
    });
    connect(config, &KioskConfig::kioskClosedChanged, this, [this](bool closed) {
        navigateSafe(closed ? QStringLiteral("Store Closed Screen") : QStringLiteral("Splash Screen"));
    });
    // The overlay lives above the navigator in the window, so it needs no navigator to show.
    connect(config, &KioskConfig::internetOfflineChanged, this, [](bool offline) { ErrorHandler::applyOfflineFlag(offline); });
    connect(config, &KioskConfig::brandColorChanged, this, [this] { setBrandColor(KioskConfig::instance()->brandColor()); });
    connect(config, &KioskConfig::configUpdatedChanged, this, [this] { setConfigVersion(KioskConfig::instance()->configUpdated()); });
    setBrandColor(config->brandColor());
    setConfigVersion(config->configUpdated());
}

} // namespace kelvo
