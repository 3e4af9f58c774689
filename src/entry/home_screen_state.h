#pragma once

#include "core/navigator.h"
#include "components/mpv_player.h"
#include "entry/screen_layouts.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// The attract screen (view HomeScreen.qml, route "Home Screen"): background picture, tagline,
// logo (the staff door) and "Order Now". After 30 s without a touch while it is the top route it
// shows the screensaver (a looping muted video, played from its cached file, or a picture) until
// the next touch. A pull-down refreshes pictures, menu and configuration.
//
// Order Now: waits (bounded) for the first menu categories when the takeaway menu is not cached
// yet, then, by the guest and loyalty flags, asks the loyalty question, registers a guest, or
// opens the get started screen directly.
class HomeScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the navigator")
    Q_PROPERTY(QVariantMap config READ config CONSTANT)
    // The view's size, set by the view: it chooses between the portrait and landscape pictures.
    Q_PROPERTY(QSizeF windowSize READ windowSize WRITE setWindowSize NOTIFY windowSizeChanged)
    Q_PROPERTY(bool landscape READ isLandscape NOTIFY windowSizeChanged)
    Q_PROPERTY(QString backgroundUrl READ backgroundUrl NOTIFY backgroundUrlChanged)
    Q_PROPERTY(QString homePageContent READ homePageContent NOTIFY contentChanged)
    Q_PROPERTY(QStringList taglineLines READ taglineLines NOTIFY contentChanged)
    Q_PROPERTY(bool isRegisteringGuest READ isRegisteringGuest NOTIFY isRegisteringGuestChanged)
    Q_PROPERTY(bool isLoadingMenu READ isLoadingMenu NOTIFY isLoadingMenuChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool orderNowEnabled READ orderNowEnabled NOTIFY orderNowEnabledChanged)
    Q_PROPERTY(bool screensaverActive READ screensaverActive NOTIFY screensaverChanged)
    Q_PROPERTY(bool screensaverIsImage READ screensaverIsImage NOTIFY screensaverChanged)
    Q_PROPERTY(QString screensaverUrl READ screensaverUrl NOTIFY screensaverChanged)
    // Created at the first video screensaver and kept while the screen lives.
    Q_PROPERTY(kelvo::MpvPlayer *player READ player NOTIFY playerChanged)

public:
    static inline const QString kRouteName = QStringLiteral("Home Screen");
    static inline const QString kView = QStringLiteral("HomeScreen");
    static inline const QString kGetStartedRouteName = QStringLiteral("Get Started Screen");
    static inline const QString kTapPrompt = QStringLiteral("Tap below to start your order");
    static inline const QString kMenuWaitTitle = QStringLiteral("Please wait\u2026");
    static inline const QString kMenuWaitText = QStringLiteral("Loading menu, this will only take a moment.");
    // What the customer is told when the first menu categories do not arrive in time.
    static inline const QString kMenuWaitTimeoutText =
        QStringLiteral("The menu is taking too long to load. Please try again.");

    static constexpr int kIdleCheckIntervalMs = 1000;
    static constexpr int kScreensaverIdleMs = 30'000;
    // Order Now waits at most this long for the first menu categories.
    static constexpr int kMenuWaitTimeoutMs = 30'000;
    static constexpr int kGetStartedFadeMs = 350;
    // A video that could not be played safely (refused certificate, not a video, playback failed)
    // is tried again after this long, not at every idle check.
    static constexpr int kVideoRetryMs = 60'000;

    explicit HomeScreenState(const QVariantMap &config = {}, QObject *parent = nullptr);
    ~HomeScreenState() override;

    static Route makeRoute(const QVariantMap &config = {}, int fadeMs = 0);

    // Tests: the clock of the idle check (milliseconds, monotonic); empty for the real one.
    static void setClockForTests(std::function<qint64()> clock);

    QVariantMap config() const { return m_config; }
    QSizeF windowSize() const { return m_windowSize; }
    void setWindowSize(const QSizeF &size);
    // Wider than high; a square window is portrait.
    bool isLandscape() const { return m_windowSize.width() > m_windowSize.height(); }

    // The kiosk block of the last applied configuration, else of the map this screen was opened
    // with: "data"."kiosk", "data", "kiosk" or the map itself, in that order.
    QVariantMap kiosk() const;
    // The first non-blank value of those keys of the kiosk block, trimmed.
    QString field(const QStringList &keys) const;
    QString homePageContent() const;
    // The tagline's non-blank lines, trimmed.
    QStringList taglineLines() const;
    QString backgroundUrl() const;
    // The screensaver for the window's shape: landscape prefers the landscape one, portrait the
    // portrait one; each falls back to the other.
    QString screensaverUrlForShape() const;
    static bool isImageUrl(const QString &url);

    bool isRegisteringGuest() const { return m_isRegisteringGuest; }
    bool isLoadingMenu() const { return m_isLoadingMenu; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool orderNowEnabled() const { return !m_isRegisteringGuest && !m_isLoadingMenu; }
    bool screensaverActive() const { return m_screensaverActive; }
    bool screensaverIsImage() const { return m_screensaverIsImage; }
    QString screensaverUrl() const { return m_screensaverUrl; }
    MpvPlayer *player() const { return m_player; }
    bool isPreparingVideo() const { return m_preparingVideo; }

    // The screen's route is the top route of the navigator (no screen, sheet or dialog above it).
    bool isCurrentRoute() const;
    // The screen is still shown: its route is on the navigator (or there is no navigator).
    bool isMounted() const;

    // Customer activity: hides the screensaver (stopping the video) and restarts the 30 s.
    // The view's sizes for its window size.
    Q_INVOKABLE kelvo::HomeLayout layoutFor(double width, double height) const
    {
        return HomeLayout::forSize(width, height);
    }
    Q_INVOKABLE void resetInactivityTimer();
    // A pointer down, move or up anywhere: restarts the 30 s. While the screensaver shows, the
    // overlay's own tap ends it, so that the touch that ends it presses nothing beneath.
    Q_INVOKABLE void pointerActivity();
    // The one-second check (public so tests can run it without waiting).
    Q_INVOKABLE void runIdleCheck();
    Q_INVOKABLE void orderNow();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void showControlPanelPin();

signals:
    void windowSizeChanged();
    void backgroundUrlChanged();
    void contentChanged();
    void isRegisteringGuestChanged();
    void isLoadingMenuChanged();
    void isRefreshingChanged();
    void orderNowEnabledChanged();
    void screensaverChanged();
    void playerChanged();
    // Tests: a video preparation has ended (shown or not).
    void videoPrepared();
    // Tests: the Order Now flow has ended (wherever it went).
    void orderNowFinished();
    void refreshFinished();

private:
    void activateScreensaver();
    QCoro::Task<> cacheAndPlayVideo(QString url);
    void onPlaybackFailed();
    QCoro::Task<> orderNowFlow();
    QCoro::Task<bool> waitForFirstCategories();
    QCoro::Task<> registerGuestFlow();
    QCoro::Task<> onRefresh();
    void pushGetStarted();
    void setScreensaver(bool active, bool isImage, const QString &url);
    void setLoadingMenu(bool on);
    void setRegisteringGuest(bool on);
    qint64 now() const;

    QVariantMap m_config;
    QSizeF m_windowSize{540, 960};
    bool m_isRegisteringGuest = false;
    bool m_isLoadingMenu = false;
    bool m_isRefreshing = false;
    bool m_screensaverActive = false;
    bool m_screensaverIsImage = false;
    QString m_screensaverUrl;
    bool m_preparingVideo = false;
    // Counts customer activity, so that a video prepared meanwhile is not shown over a customer.
    quint64 m_activityCount = 0;
    QString m_refusedUrl;
    qint64 m_videoRetryAt = 0; // no video preparation before this time (now())
    qint64 m_lastActivity = 0;
    QTimer m_idleCheckTimer;
    MpvPlayer *m_player = nullptr;
};

} // namespace kelvo
