#pragma once

#include "core/kiosk_error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace kelvo {

// A failed Teya request. The text is fit to show; the kind tells what failed.
class TeyaError : public KioskError
{
public:
    enum class Delivery {
        Answered,  // an answer arrived (or the request was refused before it was sent)
        NeverSent, // no connection was made: Teya certainly never saw the request
        Lost,      // no answer, and the request may have reached Teya (time-out, broken connection)
    };

    // kind: by default an answer's refusal when it has a status, else Other.
    TeyaError(const QString &text, int httpStatus = -1, Delivery delivery = Delivery::Answered,
              const QString &oauthCode = QString(), std::optional<FailureKind> kind = {})
        : KioskError(text, kind.value_or(httpStatus >= 0 ? FailureKind::Server : FailureKind::Other), httpStatus)
        , m_delivery(delivery)
        , m_oauthCode(oauthCode)
    {
    }
    Delivery delivery() const { return m_delivery; }
    bool isLost() const { return m_delivery == Delivery::Lost; }
    bool neverSent() const { return m_delivery == Delivery::NeverSent; }
    // The identity service's "error" code ("expired_token", ...), whatever its description says.
    QString oauthCode() const { return m_oauthCode; }

private:
    Delivery m_delivery;
    QString m_oauthCode;
};

// The identity service refuses the client-credentials grant for this OAuth client: the setup
// falls back to device authorisation.
class TeyaUnauthorizedClientException : public TeyaError
{
public:
    explicit TeyaUnauthorizedClientException(const QString &message, int httpStatus = -1)
        : TeyaError(message, httpStatus)
    {
    }
    QString message() const { return text(); }
};

// No usable Teya token could be had for a payment: staff must set Teya up again.
class TeyaReAuthRequiredException : public KioskError
{
public:
    static constexpr const char *kText = "Teya session expired. Please re-configure in Control Panel.";
    TeyaReAuthRequiredException()
        : KioskError(QString::fromLatin1(kText))
    {
    }
};

// The OAuth client the kiosk uses with Teya. The secret is never logged or shown.
struct TeyaClient
{
    QString clientId;
    QString clientSecret;
};

// One answer of the device-token poll.
struct TeyaDevicePoll
{
    enum class Kind { Pending, SlowDown, Token };
    Kind kind = Kind::Pending;
    QJsonObject token; // Kind::Token: the whole token answer
};

// The kiosk's client of Teya: the identity service (OAuth 2.0 token endpoint), the backend's start
// of a device authorisation, and the POSLink REST API. Static operations without state, over the
// shared network access manager of the UI thread; the client never retries.
//
// Form fields are percent-encoded one by one (a "+" in a secret arrives as "+"). Ids that go into
// a path are refused unless they look like ids, and are percent-encoded all the same. Neither the
// client secret nor any token is ever written to the log.
class TeyaService
{
public:
    TeyaService() = delete;

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    static constexpr int kTokenTimeoutMs = 15'000;
    static constexpr int kDeviceAuthTimeoutMs = 20'000;
    static constexpr int kListTimeoutMs = 15'000;
    static constexpr int kCreateTimeoutMs = 15'000;
    static constexpr int kStatusTimeoutMs = 10'000;
    static constexpr int kCancelTimeoutMs = 10'000;
    static constexpr int kTerminalsLogChars = 600;

    static constexpr const char *kTokenPath = "/oauth/v2/oauth-token";
    static constexpr const char *kDeviceAuthPath = "kiosk/teya-device-auth";
    static constexpr const char *kScope =
        "poslink/stores/get poslink/stores/id/terminals/get poslink/payment-requests/create "
        "poslink/payment-requests/id/get";
    static constexpr const char *kDeviceGrantType = "urn:ietf:params:oauth:grant-type:device_code";
    static constexpr const char *kUnauthorizedClientFallback = "client_credentials not allowed for this client";

    // Installation settings, looked up like the backend's address: the option, the environment
    // variable, "kelvo-kiosk.ini" next to the executable ([teya] identity_url= / api_url=), else
    // the default. Plain http is taken only for a loopback host.
    static constexpr const char *kDefaultIdentityUrl = "https://id.teya.com";
    static constexpr const char *kDefaultApiUrl = "https://api.teya.com";
    static constexpr const char *kIdentityUrlOption = "--teya-identity-url";
    static constexpr const char *kApiUrlOption = "--teya-api-url";
    static constexpr const char *kIdentityUrlEnvironment = "KELVO_TEYA_IDENTITY_URL";
    static constexpr const char *kApiUrlEnvironment = "KELVO_TEYA_API_URL";
    static constexpr const char *kSettingsIdentityUrlKey = "teya/identity_url";
    static constexpr const char *kSettingsApiUrlKey = "teya/api_url";

    static QString identityBaseUrl();
    static QString apiBaseUrl();
    // Tests and tools; an empty text goes back to the lookup.
    static void setBaseUrls(const QString &identity, const QString &api);
    static void resetForTests();

    // The client of this kiosk: the test payment settings' "teya_client_id" and
    // "teya_client_secret" (trimmed) while test payments are on, else the configuration's. Every
    // token request for the stored token uses this client, the one that issued it.
    static TeyaClient configuredClient();

    // ---- identity service ------------------------------------------------------------------------
    // Client-credentials grant; the whole answer (callers read "access_token", "expires_in").
    // Throws TeyaUnauthorizedClientException when the grant is refused for this client.
    static QCoro::Task<QJsonObject> getAccessTokenResponse(TeyaClient client);
    // The same, only the token.
    static QCoro::Task<QString> getAccessToken(TeyaClient client);
    // One poll of the device authorisation grant (RFC 8628).
    static QCoro::Task<TeyaDevicePoll> pollDeviceToken(TeyaClient client, QString deviceCode);
    // Refresh-token grant; the whole answer.
    static QCoro::Task<QJsonObject> refreshAccessToken(TeyaClient client, QString refreshToken);

    // ---- backend ---------------------------------------------------------------------------------
    // Starts a device authorisation through the kiosk's backend, with the kiosk's bearer token;
    // the answer's "data" object.
    static QCoro::Task<QJsonObject> initiateDeviceAuth(TeyaClient client);

    // ---- POSLink ---------------------------------------------------------------------------------
    static Headers headers(const QString &accessToken, bool json = false);
    static QCoro::Task<QList<QJsonObject>> getStores(QString accessToken);
    static QCoro::Task<QList<QJsonObject>> getTerminals(QString accessToken, QString storeId);
    static QCoro::Task<QJsonObject> createPaymentRequest(QString accessToken, qint64 amountMinor, QString currency,
                                                         QString storeId, QString terminalId);
    static QCoro::Task<QJsonObject> getPaymentStatus(QString accessToken, QString paymentRequestId);
    // Asks Teya to cancel; never throws. The HTTP status, or nothing when no answer arrived.
    static QCoro::Task<std::optional<int>> cancelSession(QString accessToken, QString paymentRequestId);

    // ---- answers ---------------------------------------------------------------------------------
    // "message", else "error_description", else "error" of an error body, as text.
    static std::optional<QString> extractErrorMessage(const std::optional<QJsonObject> &body);
    static QList<QJsonObject> parseStores(const QByteArray &body);
    static QList<QJsonObject> parseTerminals(const QByteArray &body);
    // application/x-www-form-urlencoded, fields in the given order.
    static QByteArray formBody(const QList<QPair<QString, QString>> &fields);
    // An id for a path: refused (TeyaError "Invalid Teya <what>", nothing sent) when empty or not
    // made of letters, digits and "-_.:~" (not starting with a dot); percent-encoded.
    static QString pathId(const QString &id, const char *what);
    static bool isValidPathId(const QString &id);
};

} // namespace kelvo
