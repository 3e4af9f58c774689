#pragma once

#include "components/network_images.h"
#include "core/navigator.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>

class QQmlApplicationEngine;

namespace kelvo {

class Navigator;

// The app shell: start-up steps, the navigator, status navigation, the touch feed of the idle
// timer, the error hooks, and the values QML reads about the app as a whole ("Shell").
class KioskShell : public QObject
{
    Q_OBJECT
    // The start-up error page is decided once, before the window is loaded; customers see only a
    // short out-of-service text, the details go to the log and the crash report.
    Q_PROPERTY(bool startupFailed READ startupFailed CONSTANT)
    Q_PROPERTY(QString outOfServiceText READ outOfServiceText CONSTANT)
    Q_PROPERTY(QColor brandColor READ brandColor NOTIFY brandColorChanged)
    Q_PROPERTY(int configVersion READ configVersion NOTIFY configVersionChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(bool fullScreen READ fullScreen CONSTANT)

public:
    static constexpr int kStatusFadeMs = 500;
    static constexpr int kNavigateRetryMs = 200;
    static constexpr int kNavigateMaxRetries = 5;
    // The decoded-picture cache the shell sets up (kept by the network images).
    static constexpr int kImageCacheMaxImages = NetworkImages::kMemoryCacheMaxImages;
    static constexpr qint64 kImageCacheMaxBytes = NetworkImages::kMemoryCacheMaxBytes;
    static inline const QString kAutostartValueName = QStringLiteral("QuaddleKiosk");
    static inline const QString kOutOfServiceText = QStringLiteral("Sorry, this kiosk is out of service.");
    // Asks for an autostart registration on Linux, where only an installed build registers itself.
    static constexpr const char *kAutostartOption = "--autostart";

    explicit KioskShell(QObject *parent = nullptr);
    ~KioskShell() override;
    static KioskShell *instance();

    // Start-up steps before the window exists: version, error reporting and autostart, the video
    // player library. Each fails on its own; only the video player's failure stops the app: it is
    // the one failure that decides the start-up error page.
    void prepare();
    // Autostart is registered on the kiosk PC (Windows) always; elsewhere only when asked with
    // "--autostart" or when the executable is an installed one (not in a build tree), so that the
    // demo and the tests never leave a login entry behind.
    void setAutostartFromArguments(const QStringList &arguments);
    bool registersAutostart() const { return m_registerAutostart; }
    // Creates the navigator with the splash screen as the first route "/" and loads the window.
    // With a start-up error, only the error page is shown and nothing of the normal start runs.
    bool show(QQmlApplicationEngine &engine);
    // The navigator and its first route without any window (tests drive flows this way; a test of
    // another screen names a first route of its own so that no splash runs under it).
    Navigator *createNavigator();
    // The same with another first route (tests start on a placeholder). When the navigator
    // exists already, the route is dropped with its state.
    Navigator *createNavigator(Route firstRoute);

    // Replaces the whole route stack with the screen, fading in over 500 ms; retried every
    // 200 ms, at most 5 times, while no navigator exists yet, then dropped.
    void navigateSafe(Screen screen, int retryCount = 0);

    // Hooks for errors nothing else handled (the shell installs the first as the uncaught-error
    // hook of detached work and event handlers): logged, saved as a pending crash and reported.
    // They never change the page that is shown.
    void handleUncaughtError(const QString &error, const QString &stack);
    void handleUiError(const QString &description, const QString &stack);
    // Where crash reports go (the crash report service installs itself here).
    using CrashReporter = std::function<void(const QString &message, const QString &kind, const QString &stack)>;
    static void setCrashReporter(CrashReporter reporter);
    // std::terminate (an exception that escaped everything, a throw from noexcept code) writes the
    // pending crash before the process ends, so the next start reports it.
    static void installTerminateHandler();

    // The details of the start-up failure (C++ only; never shown).
    QString startupError() const;
    bool startupFailed() const { return !startupError().isEmpty(); }
    QString outOfServiceText() const { return kOutOfServiceText; }
    QColor brandColor() const { return m_brandColor; }
    int configVersion() const { return m_configVersion; }
    QString appVersion() const;

    // The kiosk PC shows the app full screen; elsewhere it runs in a portrait window unless
    // "--fullscreen" is given ("--windowed" forces a window on the kiosk PC).
    bool fullScreen() const { return m_fullScreen; }
    void setFullScreenFromArguments(const QStringList &arguments);

    void setBrandColor(const QColor &color);
    void setConfigVersion(int version);

signals:
    void brandColorChanged();
    void configVersionChanged();
    // Every pointer down, move and up anywhere in the app.
    void userActivity();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void registerAutostart();
    static void savePendingCrash(const QString &message, const QString &stack);
    void recordCrash(const QString &message, const QString &stack);
    void connectStatusNotifiers();

    QPointer<Navigator> m_navigator;
    QColor m_brandColor = QColor(QStringLiteral("#E4002B"));
    int m_configVersion = 0;
    int m_uiErrors = 0;
#ifdef Q_OS_WIN
    bool m_registerAutostart = true;
#else
    bool m_registerAutostart = false;
#endif
#ifdef Q_OS_WIN
    bool m_fullScreen = true;
#else
    bool m_fullScreen = false;
#endif
};

} // namespace kelvo
