#pragma once

#include "core/navigator.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace kelvo {

// The first screen of the app (view SplashScreen.qml): it shows the logo for at least 2.8 s while
// it decides where the kiosk starts, then replaces itself with that screen: Out of Order, Store
// Closed, Activation, the control panel in payment setup mode (behind the staff PIN sheet), or
// Home. On the way a kiosk with a session fetches a fresh configuration, renews a rejected token
// by a re-login with its device id, starts the configuration poll and the menu pre-cache, resends
// the crash the previous run left behind and reports the app version. It never shows an error:
// every failure leads to one of the first screens, a kiosk without network starts from its
// stored session.
//
// The state starts its work by itself once it is on the navigator (from the event loop), and
// navigates at most once, only while it is still on the navigator's stack.
class SplashScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with its route")
    Q_PROPERTY(int logoAnimationMs READ logoAnimationMs CONSTANT)

public:
    static constexpr int kMinimumStayMs = 2800;
    static constexpr int kLogoAnimationMs = 1200;
    static constexpr int kCrashResendLimitMs = 10'000;
    static constexpr int kConfigTimeoutMs = 5'000;
    static constexpr int kReLoginTimeoutMs = 10'000;
    // The first screen fades in over this long.
    static constexpr int kFadeMs = 500;
    // Payment setup mode: a PIN sheet closed without a PIN comes back after this pause.
    static constexpr int kPinSheetReshowDelayMs = 400;
    // Payment setup mode opens the control panel by its route name (the staff feature lies above).
    static inline const QString kControlPanelRouteName = QStringLiteral("Control Panel Screen");

    static constexpr const char *kConfigPath = "kiosk/config";
    static constexpr const char *kReLoginPath = "kiosk/auto-login";
    static constexpr const char *kVersionPath = "kiosk/update-version";
    static constexpr const char *kVersionPlatform = "windows";
    static inline const QString kView = QStringLiteral("SplashScreen");
    static inline const QString kCrashPrefix = QStringLiteral("[Previous session crash] ");

    // The outcome of the configuration load. config: the session to start with; nothing means
    // there is no usable session.
    struct ConfigResult
    {
        std::optional<QVariantMap> config;
        bool outOfOrder = false;
        bool storeClosed = false;
    };

    enum class FirstScreen { OutOfOrder, StoreClosed, Activation, Home, PaymentSetup };
    Q_ENUM(FirstScreen)

    explicit SplashScreenState(QObject *parent = nullptr);
    ~SplashScreenState() override;

    // The route of the splash under a route name ("/" as the first route, "Splash Screen" later).
    static Route makeRoute(const QString &routeName, int fadeMs);

    int logoAnimationMs() const { return kLogoAnimationMs; }

    // The steps, usable on their own. None of them touches a screen.
    //
    // Loads the stored session, fetches the configuration with its token and starts the kiosk
    // from it (see the .cpp for every answer). tryAutoLogin: whether a 401 may trigger a re-login.
    static QCoro::Task<ConfigResult> loadConfig(bool tryAutoLogin = true);
    // The first screen for a configuration outcome (reads the card payment set-up as it is now).
    static FirstScreen chooseFirstScreen(const ConfigResult &result);
    static Screen screenOf(FirstScreen screen);
    static QString routeNameOf(FirstScreen screen);
    // Resends the crash of the previous run (the pending crash file is deleted first, so a failed
    // send loses it). Never fails.
    static QCoro::Task<> sendPendingCrash();
    // POSTs the app version. Never fails; callers do not wait for it.
    static QCoro::Task<> reportAppVersion();

    // Runs the whole start: the minimum stay, the configuration and the crash resend, then the
    // first screen. Started by the constructor; public for tests that build the state themselves.
    QCoro::Task<> loadAndNavigate();


private:
    enum class ReLogin { Accepted, Rejected, Nothing };
    struct ReLoginOutcome;

    static QCoro::Task<ReLoginOutcome> tryAutoLogin();
    void navigateTo(const ConfigResult &result);
    QCoro::Task<> runPaymentSetup(QVariantMap config);

    bool m_started = false;
};

} // namespace kelvo
