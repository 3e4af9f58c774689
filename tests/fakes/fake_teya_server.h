#pragma once

#include "fakes/fake_backend.h"
#include "fakes/fake_http_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace kelvo {

// A fake of Teya on 127.0.0.1, for tests and the demo backend: the identity service's token
// endpoint ("oauth/v2/oauth-token") and the POSLink API ("poslink/v1/...", the cancel under
// "poslink/v2/..."), both under baseUrl().
//
// Identity: one OAuth client. The client-credentials grant is allowed or refused (with a scripted
// error code); the device-code grant answers each poll of a device code from a script (pending,
// slow_down, expired_token, ... and finally a token), or, without one, approves after a number of
// polls; refreshes answer with or without a new refresh token. Every token it issues is accepted
// by the POSLink API until it is revoked; any other bearer token gets 401.
//
// POSLink: stores and terminals as raw bodies (so that tests can give any shape); payment
// requests whose status polls follow a scripted lifecycle (each poll serves the next phase, the
// last repeats); a cancel moves an open request to the cancel outcome ("CANCELLED" unless told
// otherwise). Failures: queued answers per method and path, failures by poll number, delays,
// answers cut off after the request was carried out. Every request is recorded.
//
// Paths as recorded are relative to the base: "oauth/v2/oauth-token", "poslink/v1/stores",
// "poslink/v1/payment-requests/pr_1"; in patterns "*" stands for any text.
class FakeTeyaServer : public QObject
{
    Q_OBJECT

public:
    struct Phase
    {
        QString status;      // main status
        QString eventStatus; // a new entry of "statusEvents"; empty: none
    };
    using Lifecycle = QList<Phase>;

    // A scripted device-token poll answer.
    enum class DeviceAnswer { Pending, SlowDown, ExpiredToken, BadDeviceCode, Token };

    explicit FakeTeyaServer(QObject *parent = nullptr);
    ~FakeTeyaServer() override;

    bool start();
    void installOn(FakeHttpServer &server, const QString &prefix);
    QString baseUrl() const;
    FakeHttpServer &http() { return *m_http; }

    // ---- identity ---------------------------------------------------------------------------------
    void setClient(const QString &clientId, const QString &clientSecret);
    // Client credentials allowed (default) or refused with this "error" (and description).
    void setClientCredentialsAllowed(bool allowed, const QString &errorCode = QStringLiteral("unauthorized_client"),
                                     const QString &errorDescription = {});
    void setTokenLifetime(int seconds) { m_tokenLifetime = seconds; }
    // Device-token polls: the script's answers in turn, then a token.
    void setDeviceScript(const QList<DeviceAnswer> &answers) { m_deviceScript = answers; }
    // Without a script: pending until this many polls have been made, then a token.
    void setDevicePollsUntilApproved(int polls) { m_devicePollsUntilApproved = polls; }
    void setDeviceTokenHasRefreshToken(bool on) { m_deviceRefresh = on; }
    // Refreshes answer with a new refresh token (default) or without one.
    void setRefreshIssuesRefreshToken(bool on) { m_refreshIssuesRefresh = on; }
    // A new device authorisation, as the backend's "data" answers it.
    QJsonObject startDeviceAuthorisation(int interval = 5, int expiresIn = 300);
    bool isClient(const QString &clientId, const QString &clientSecret) const;

    // Tokens: issued ones are valid until revoked.
    QString issueAccessToken(const QString &grant);
    QString issueRefreshToken();
    void revokeAccessTokens() { m_accessTokens.clear(); }
    bool isValidAccessToken(const QString &token) const { return m_accessTokens.contains(token); }
    QString lastAccessToken() const { return m_lastAccessToken; }
    QString lastRefreshToken() const { return m_lastRefreshToken; }

    // ---- POSLink ----------------------------------------------------------------------------------
    void setStoresBody(const QByteArray &body) { m_storesBody = body; }
    void setTerminalsBody(const QString &storeId, const QByteArray &body) { m_terminalsBodies.insert(storeId, body); }
    // The status of the create answer (empty: no "status") and the phases of later polls.
    void setCreateStatus(const QString &status) { m_createStatus = status; }
    void setLifecycle(const Lifecycle &lifecycle) { m_lifecycle = lifecycle; }
    void setLifecycleChooser(std::function<Lifecycle(qint64 amountMinor)> chooser) { m_chooser = std::move(chooser); }
    void setPollFailure(int pollNumber, const FakeAnswer &answer) { m_pollFailures.insert(pollNumber, answer); }
    // What a cancel does to an open request; empty: nothing (it stays open).
    void setCancelOutcome(const QString &status) { m_cancelOutcome = status; }

    void queue(const QByteArray &method, const QString &path, const QList<FakeAnswer> &answers);
    void setAnswerDelay(const QByteArray &method, const QString &path, int ms);
    void loseAnswers(const QByteArray &method, const QString &path, int n);

    // ---- records ----------------------------------------------------------------------------------
    QList<FakeRequest> requests(const QString &path = QStringLiteral("*"), const QByteArray &method = {}) const;
    int count(const QString &path, const QByteArray &method = {}) const { return requests(path, method).size(); }
    bool waitForRequests(const QString &path, int n = 1, int timeoutMs = 5000, const QByteArray &method = {});
    // The form fields of a token request, in order.
    static QList<QPair<QString, QString>> formFields(const FakeRequest &request);
    int paymentRequestsCreated() const { return int(m_requests.size()); }
    QString lastPaymentRequestId() const { return m_lastRequestId; }
    QString requestStatus(const QString &id) const;

    // ---- the demo ---------------------------------------------------------------------------------
    static QByteArray demoStores();
    static QByteArray demoTerminals();
    static Lifecycle demoLifecycle(qint64 amountMinor);
    // A small QR-like PNG as Base64.
    static QString sampleQrCode();

private:
    struct PaymentRequest
    {
        QString id;
        qint64 amount = 0;
        Lifecycle lifecycle;
        int polls = 0;
        int served = 0;
        QString outcome;
        QJsonArray events;
    };
    struct DeviceCode
    {
        int polls = 0;
        bool redeemed = false;
    };

    FakeAnswer handle(const FakeRequest &request);
    FakeAnswer answer(const FakeRequest &request, const QString &path);
    FakeAnswer token(const FakeRequest &request);
    FakeAnswer tokenAnswer(const QString &grant, bool withRefresh);
    FakeAnswer create(const FakeRequest &request);
    FakeAnswer poll(PaymentRequest &pr);
    QString relative(const FakeRequest &request) const;
    QString currentStatus(const PaymentRequest &pr) const;

    std::unique_ptr<FakeHttpServer> m_own;
    FakeHttpServer *m_http = nullptr;
    QString m_prefix;

    QString m_clientId = QStringLiteral("teya-client");
    QString m_clientSecret = QStringLiteral("teya-secret");
    bool m_ccAllowed = true;
    QString m_ccError = QStringLiteral("unauthorized_client");
    QString m_ccErrorDescription;
    int m_tokenLifetime = 3600;
    QList<DeviceAnswer> m_deviceScript;
    int m_devicePollsUntilApproved = 0;
    bool m_deviceRefresh = true;
    bool m_refreshIssuesRefresh = true;
    QHash<QString, DeviceCode> m_deviceCodes;
    QSet<QString> m_accessTokens;
    QSet<QString> m_refreshTokens;
    QString m_lastAccessToken;
    QString m_lastRefreshToken;

    QByteArray m_storesBody;
    QHash<QString, QByteArray> m_terminalsBodies;
    QString m_createStatus;
    Lifecycle m_lifecycle;
    std::function<Lifecycle(qint64)> m_chooser;
    QMap<int, FakeAnswer> m_pollFailures;
    QString m_cancelOutcome = QStringLiteral("CANCELLED");
    struct Queued
    {
        QByteArray method;
        QString path;
        QList<FakeAnswer> answers;
    };
    QList<Queued> m_queued;
    struct Tweak
    {
        QByteArray method;
        QString path;
        int delayMs = 0;
        int lose = 0;
    };
    QList<Tweak> m_tweaks;
    std::map<QString, PaymentRequest> m_requests;
    QString m_lastRequestId;
    int m_nextId = 1;
};

// The backend's start of a Teya device authorisation, "kiosk/teya-device-auth": POST
// {"client_id", "client_secret"} with the kiosk's bearer token. Without an accepted token: 401
// "Unauthenticated."; credentials that are not the fake Teya's client: {"success": false,
// "message": "Invalid Teya client credentials"}; otherwise the device authorisation of the fake.
inline constexpr const char *kFakeTeyaDeviceAuthPath = "kiosk/teya-device-auth";
void installTeyaDeviceAuth(FakeBackend &backend, FakeTeyaServer &teya,
                           std::function<bool(const FakeRequest &)> isAuthorised);
FakeAnswer teyaDeviceAuthAnswer(FakeTeyaServer &teya, const std::function<bool(const FakeRequest &)> &isAuthorised,
                                const FakeRequest &request);

} // namespace kelvo
