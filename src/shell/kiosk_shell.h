#pragma once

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
    Q_PROPERTY(QString startupError READ startupError NOTIFY startupErrorChanged)
    Q_PROPERTY(QColor brandColor READ brandColor NOTIFY brandColorChanged)
    Q_PROPERTY(int configVersion READ configVersion NOTIFY configVersionChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(bool fullScreen READ fullScreen CONSTANT)

public:
    static constexpr int kStatusFadeMs = 500;
    static constexpr int kNavigateRetryMs = 200;
    static constexpr int kNavigateMaxRetries = 5;
    static constexpr int kImageCacheMaxImages = 150;
    static constexpr qint64 kImageCacheMaxBytes = 104'857'600;
    static inline const QString kAutostartValueName = QStringLiteral("QuaddleKiosk");

    explicit KioskShell(QObject *parent = nullptr);
    ~KioskShell() override;
    static KioskShell *instance();

    // Start-up steps before the window exists: version, error reporting and autostart, the video
    // player library. Each fails on its own; only the video player's failure stops the app.
    void prepare();
    // Creates the navigator with the splash screen as the first route "/" and loads the window.
    // With a start-up error, only the error page is shown and nothing of the normal start runs.
    bool show(QQmlApplicationEngine &engine);
    // The navigator and its first route without any window (tests drive flows this way; a test of
    // another screen names a first route of its own so that no splash runs under it).
    Navigator *createNavigator(const QString &firstRouteName = QStringLiteral("/"));

    // Replaces the whole route stack with the named screen, fading in over 500 ms; retried every
    // 200 ms, at most 5 times, while no navigator exists yet, then dropped.
    void navigateSafe(const QString &routeName, int retryCount = 0);

    // Hooks for errors nothing else handled: saved as a pending crash and reported. Before the
    // shell is shown they also become the start-up error page.
    void handleUncaughtError(const QString &error, const QString &stack);
    void handleUiError(const QString &description, const QString &stack);
    // Where crash reports go (the crash report service installs itself here).
    using CrashReporter = std::function<void(const QString &message, const QString &kind, const QString &stack)>;
    static void setCrashReporter(CrashReporter reporter);

    QString startupError() const;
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
    void startupErrorChanged();
    void brandColorChanged();
    void configVersionChanged();
    // Every pointer down, move and up anywhere in the app.
    void userActivity();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void registerAutostart();
    void savePendingCrash(const QString &message, const QString &stack);
    void connectStatusNotifiers();

    QPointer<Navigator> m_navigator;
    QColor m_brandColor = QColor(QStringLiteral("#E4002B"));
    int m_configVersion = 0;
    int m_uiErrors = 0;
#ifdef Q_OS_WIN
    bool m_fullScreen = true;
#else
    bool m_fullScreen = false;
#endif
};

} // namespace kelvo
