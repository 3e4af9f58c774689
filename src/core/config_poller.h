#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <exception>
#include <functional>

class QNetworkAccessManager;
class QTimer;

namespace kelvo {

// Keeps the kiosk's configuration current while it runs, and notices what the backend says about
// the kiosk on the way:
//
// - The poll: every 5 s it asks the backend for the configuration with the bearer token it was
//   started with, merges the answer into the session file and applies it (KioskConfig). A
//   rejected token (401) is answered by a silent re-login with the device id; three rejected
//   re-logins in a row end the session. A 403 marks the kiosk inactive, a network failure marks
//   it offline. After each tick the stored Worldpay POS credential is renewed when it is 4
//   minutes old.
// - The forced refresh: one such pass at once, for screens whose user asks for fresh data; its
//   first rejected re-login ends the session.
// - Session expiry: stops the poll, removes the enrolment from the session file and flips
//   KioskConfig::sessionExpired, which the app shell turns into the activation screen.
//
// Both passes talk to the API root directly, with their own headers and time limits, not through
// KioskApi: no retry, no unwrapping of the envelope.
//
// Ticks are not serialised: the timer starts a tick every 5 s even while an earlier one still
// waits for its answers, as the backend may be slow without being gone. What keeps them from
// piling up is that every request has a hard time limit on the whole exchange (a server that
// trickles bytes does not extend it), so no more than a few ticks are ever in flight.
//
// A re-login writes the new enrolment into the session as it is when the answer arrives, not
// into the copy loaded before the request, so that whatever was saved meanwhile (printer
// settings, terminal choices, a renewed credential) survives. Only "data" and "device_id" change.
class ConfigPoller : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 5000;
    static constexpr int kConfigTimeoutMs = 8000;
    static constexpr int kReLoginTimeoutMs = 10000;
    // Consecutive rejected re-logins of the poll that end the session.
    static constexpr int kMaxRejectedReLogins = 3;
    // Age at which the stored Worldpay POS credential is renewed.
    static constexpr qint64 kWorldpayRenewAfterMs = 240000;

    static constexpr const char *kConfigPath = "kiosk/config";
    static constexpr const char *kReLoginPath = "kiosk/auto-login";
    static constexpr const char *kPaymentStatusPath = "kiosk/update-payment-status";

    // Renews a Worldpay POS credential: (current credential, paypoint reference, POS id,
    // production gateway) -> the new credential. Fails by throwing an exception derived from
    // std::exception whose what() is the error text (UTF-8).
    using CredentialRenewer = std::function<QCoro::Task<QString>(
        const QString &licenseKey, const QString &paypointRef, const QString &posId, bool production)>;
    // Whether a renewal's failure means that the gateway refused the credential (decided on the
    // error itself, never on its text).
    using AccessDeniedCheck = std::function<bool(const std::exception_ptr &error)>;
    // Whether a POS credential (a JWT) has expired.
    using ExpiryCheck = std::function<bool(const QString &licenseKey)>;

    static ConfigPoller *instance();

    // Cancels a running poll and starts one that runs a tick with this token every 5 s, the
    // first 5 s from now.
    static void startBackgroundRefresh(const QString &token);
    // Cancels the poll, if one runs. Ticks already in flight finish on their own.
    static void stopBackgroundRefresh();
    static bool isRunning();

    // One pass now with the session's token; completes when it is over; never fails.
    static QCoro::Task<> forceRefresh();

    // Stops the poll, removes "data" from the session and inverts KioskConfig::sessionExpired,
    // so that every expiry reaches the listeners whatever the previous value.
    static void handleSessionExpired();

    // The Worldpay side of the renewal, installed where the app is composed
    // (WorldpayService::installAsPollRenewer). An empty renewer switches the renewal off; without
    // the checks no renewal failure removes the stored Worldpay entries.
    static void setCredentialRenewer(CredentialRenewer renewer);
    static void setCredentialChecks(AccessDeniedCheck isAccessDeniedError, ExpiryCheck isJwtExpired);

    // The configuration answer merged into a copy of the session: the answer's "data" over the
    // session's "data" key by key (nested objects replaced whole), and with withPinsAndPermissions
    // the kiosk's "admin_pin"/"staff_pin" (non-empty texts) and "admin_permissions"/
    // "staff_permissions" (when not null) copied to the top level.
    static QVariantMap mergeConfigAnswer(const QVariantMap &session, const QJsonObject &answer,
                                         bool withPinsAndPermissions);

    // Observation for tests and diagnostics.
    static int autoLoginFailures();
    static int requestsInFlight();
    static bool worldpayRefreshing();

    // No poll, no counts, no renewer; answers still on their way are dropped when they arrive.
    static void resetForTests();

signals:
    // A poll tick has finished (its Worldpay check, when it runs one, may still be going on).
    void tickFinished();
    // A forced refresh has finished.
    void forcedRefreshFinished();
    // A Worldpay renewal attempt has ended: renewed, failed, or skipped for missing settings.
    void worldpayRenewalFinished(bool renewed);

private:
    explicit ConfigPoller(QObject *parent = nullptr);

    struct Answer;
    struct State;
    static State &state();

    // Coroutines take their arguments by value: they outlive their callers' temporaries.
    static QCoro::Task<Answer> send(QByteArray verb, QString path, QList<QPair<QByteArray, QByteArray>> headers,
                                    QByteArray body, int limitMs);
    static QCoro::Task<Answer> fetchConfig(const QString &token);
    static QCoro::Task<Answer> sendReLogin(const QString &deviceId);
    static QCoro::Task<> runTick(QString token);
    static QCoro::Task<> reLogin(QString deviceId, bool forced);
    static QCoro::Task<QString> deviceIdFor(QVariantMap session, bool trimmed);
    static QCoro::Task<> maybeRefreshWorldpayToken();
    static QCoro::Task<> forceRefreshPass();
};

} // namespace kelvo
