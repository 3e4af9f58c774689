#pragma once

#include "payments/teya/teya_setup.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>

namespace kelvo {

// The first Teya setup page (view TeyaSetupPage.qml): obtains an access token for the kiosk's
// OAuth client and opens the store list with it. First by the client-credentials grant (the token
// is stored for payments as "client_credentials"); when Teya refuses that grant for the client,
// by device authorisation started through the backend: a QR code and a user code, a countdown,
// and a token poll (one poll at a time; "slow_down" adds 5 s to this and every later interval;
// the first token ends it and is stored as "device" with its refresh token and lifetime).
class TeyaSetupPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the control panel")
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString qrImageSource READ qrImageSource NOTIFY changed)
    Q_PROPERTY(QString userCode READ userCode NOTIFY changed)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY changed)
    Q_PROPERTY(QColor brandColor READ brandColor CONSTANT)

public:
    static constexpr const char *kView = "TeyaSetupPage";
    static constexpr const char *kAuthStep = "auth";
    static constexpr const char *kDeviceStep = "device_auth";
    static constexpr int kCountdownTickMs = 1000;
    static constexpr int kDefaultIntervalSeconds = 5;
    static constexpr int kDefaultExpiresInSeconds = 300;
    static constexpr int kSlowDownSeconds = 5;
    static constexpr const char *kInvalidAnswerText = "Invalid device auth response from Teya";
    static constexpr const char *kNotConfiguredText =
        "Teya credentials are not configured for automated login.\n\nPlease log in to the Teya Developer Portal, "
        "open your application, and enable the \"Client Credentials\" grant type for your OAuth client. Then retry.";

    explicit TeyaSetupPageState(std::shared_ptr<TeyaSetupFlow> flow, QObject *parent = nullptr);
    ~TeyaSetupPageState() override;

    // Runs the first authentication; called once the page's route is on the stack.
    void start();

    QString step() const { return m_step; }
    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }
    QString qrImageSource() const { return m_qrImageSource; }
    QString userCode() const { return m_userCode; }
    QString countdownText() const;
    QColor brandColor() const;
    QString accessToken() const { return m_accessToken; }
    int intervalSeconds() const { return m_interval; }
    int expiresIn() const { return m_expiresIn; }
    int elapsedSeconds() const { return m_elapsedSeconds; }
    bool timersRunning() const { return m_countdownTimer.isActive() || m_pollTimer.isActive() || m_pollInFlight; }

    // "Retry": client credentials first again.
    Q_INVOKABLE void authenticate();
    // "Cancel" of the device step: stops both timers and closes the page.
    Q_INVOKABLE void cancel();

    // mm:ss, minutes not capped (6000 gives "100:00").
    static QString formatCountdown(int seconds);
    // The QR code as an image source: a "data:" prefix up to its first "," dropped, the rest
    // decoded as Base64; empty when it is not an image.
    static QString qrImageSourceOf(const QString &qrCode);

signals:
    void changed();

private:
    QCoro::Task<> runAuthenticate();
    QCoro::Task<> startDeviceAuth(int generation);
    QCoro::Task<> pollOnce(int generation);
    void onCountdownTick();
    void stopTimers();
    void schedulePoll();
    void openStoreList();
    void closePage();
    bool isShown() const;

    std::shared_ptr<TeyaSetupFlow> m_flow;
    QString m_step = QString::fromLatin1(kAuthStep);
    bool m_isLoading = false;
    QString m_errorMessage;
    QString m_accessToken;
    QString m_deviceCode;
    QString m_qrImageSource;
    QString m_verificationUrl;
    QString m_userCode;
    int m_interval = kDefaultIntervalSeconds;
    int m_expiresIn = kDefaultExpiresInSeconds;
    int m_elapsedSeconds = 0;
    QTimer m_pollTimer;
    QTimer m_countdownTimer;
    bool m_pollInFlight = false;
    // Each authentication counts up: answers of an earlier one change nothing.
    int m_generation = 0;
};

} // namespace kelvo
