#pragma once

#include "core/kiosk_error.h"
#include "payments/worldpay/worldpay_sale.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

namespace kelvo {

class WorldpayConnection;

// What a failure of the gateway's said about itself, taken once where its answer arrives so
// that callers decide on this and never on the wording of the text.
enum class WorldpayRefusal {
    None,
    AccessDenied,    // the gateway refused the credential (an upgrade refused with 401 or 403, or
                     // an ERROR frame denying access)
    GatewayTimedOut, // the gateway's own ERROR frame: it gave up waiting on its side
};

// A failure of a registration or renewal: a KioskError with what the gateway said it was.
class WorldpayError : public KioskError
{
public:
    WorldpayError(const QString &text, FailureKind kind, int httpStatus, WorldpayRefusal refusal)
        : KioskError(text, kind, httpStatus)
        , m_refusal(refusal)
    {
    }
    WorldpayRefusal refusal() const { return m_refusal; }

private:
    WorldpayRefusal m_refusal;
};

// The kiosk's client of the Worldpay payment gateway: STOMP frames carried as text messages on a
// secure WebSocket. Every operation opens a connection of its own (WorldpayConnection), runs one
// exchange on it and closes it again. Static operations only; the little state kept between calls
// (the running payment that cancelSession() aborts) is module state.
//
// Failures are WorldpayError whose what() is fit to show to staff, with their kind, the status of a
// refused upgrade and what the gateway said the refusal was (WorldpayRefusal).
class WorldpayService
{
public:
    WorldpayService() = delete;

    // Durations; each goes through TimeScale::scaled() so that tests can shorten them.
    static constexpr std::chrono::milliseconds kConnectTimeout{15000};
    static constexpr std::chrono::milliseconds kAnswerTimeout{30000};
    static constexpr std::chrono::milliseconds kKeepAliveInterval{10000};
    static constexpr std::chrono::milliseconds kDisconnectGrace{150};
    static constexpr std::chrono::milliseconds kAbortCloseDelay{3000};
    // How long a closed connection waits for the socket to go before it deletes itself.
    static constexpr std::chrono::milliseconds kDisposeGrace{2000};

    // Registers the kiosk as a point of sale with a one-time activation code from the merchant
    // portal and returns the POS credential ("pointOfSaleLicenseKey"). The connection presents no
    // credential. Forgets a payment connection held for cancelSession() (it is not closed).
    // (Named so because "register" is a C++ keyword.)
    static QCoro::Task<QString> registerPointOfSale(QString paypointRef, QString activationCode, QString posId,
                                                    QString posReference, bool isProduction);

    // Trades the current credential (a leading "Bearer " is accepted) for a new one and returns it;
    // stores nothing. Renewals may overlap: each has its own connection and answer.
    static QCoro::Task<QString> refreshToken(QString credential, QString paypointRef, QString posId,
                                             bool isProduction);

    // Starts one card sale on the terminal (WorldpaySale): the returned sale reports the terminal's
    // texts, receipts and its end, and is the handle for giving it up.
    static WorldpaySale *initiatePayment(const WorldpaySaleRequest &request,
                                         WorldpaySale::CaptureCallback onCapture = {},
                                         WorldpaySale::UnknownOutcomeCallback onUnknownOutcome = {});

    // Tells the backend ("kiosk/update-payment-status") that the Worldpay terminal is connected:
    // {"gateway", "status", "terminal_id"} with the POS credential as the terminal id, which the
    // backend keeps. Failures are logged without the answer or the error's text (a refusal may
    // quote the credential) and go no further.
    static QCoro::Task<> reportConnected(QString gateway, QString status, QString credential);

    // Makes this client the configuration poll's credential renewer and its access-denied and
    // expiry checks (called where the app is composed, and by tests that renew through the poll).
    static void installAsPollRenewer();

    // Aborts the running sale, if any: sends the abort frame when its POS id and merchant
    // reference are known and closes the payment connection kAbortCloseDelay later (at once
    // otherwise). Never fails.
    static QCoro::Task<> cancelSession();

    // The JWT's payload (second dot-separated part, Base64URL, JSON object), or nothing.
    static std::optional<QJsonObject> decodeJwtPayload(const QString &credential);
    // True when "exp" (a number, or a decimal text) lies strictly before now, and when the payload
    // or its "exp" cannot be read. A fractional "exp" counts by its whole seconds. Without "exp"
    // (or with a null one) the credential does not expire: false.
    static bool isJwtExpired(const QString &credential);
    // The local date and time at which the credential expires, or nothing.
    static std::optional<QDateTime> jwtExpiryDate(const QString &credential);

    // True when the gateway refused the credential: a WorldpayError whose refusal is
    // AccessDenied, or any KioskError of a refused upgrade (HTTP 401 or 403). Never the text.
    static bool isAccessDeniedError(const std::exception &error);
    static bool isAccessDeniedError(const std::exception_ptr &error);
    // What an ERROR frame's or error message's text says of the refusal. The gateway gives its
    // reason only in these words (the frame's "message" header, else its body), so this is the
    // one place they are read: "access is denied", "access denied", "unauthorized", or the status
    // 401 or 403 as a number of its own (no letter or digit beside it), deny access; "timed out"
    // is the gateway's time-out.
    static WorldpayRefusal refusalOfGatewayText(const QString &gatewayText);
    // The refusal that an upgrade refused with this HTTP status means (-1: none).
    static WorldpayRefusal refusalOfUpgradeStatus(int httpStatus);

    // True for the environment values "prod" and "production", exactly as stored.
    static bool isProductionEnvironment(const QString &environment);

    // The connection address: the chosen gateway base address, "/" and the paypoint reference
    // (percent-encoded, so that it stays one path segment).
    static QString wsUrl(const QString &paypointRef, bool isProduction);
    // The host name that the CONNECT frame names.
    static QString gatewayHost(bool isProduction);

    // The gateway base addresses are installation settings; these are their defaults.
    static QUrl defaultGatewayBaseUrl(bool isProduction);
    static void setGatewayBaseUrl(bool isProduction, const QUrl &baseUrl);
    static QUrl gatewayBaseUrl(bool isProduction);

    // A new message or correlation id (a random UUID, lower case).
    static QString newMessageId();

    // TLS settings for gateway connections: the system's trusted certificate authorities, plus any
    // that a test has added. Verification is never switched off.
    static QSslConfiguration sslConfiguration();

    // ---- tests only --------------------------------------------------------------------------
    // Both environments use this base address (a fake gateway on loopback).
    static void setGatewayUrlOverrideForTests(const QUrl &baseUrl);
    // Certificate authorities trusted in addition to the system's (the fake gateway's test CA).
    static void setExtraCaCertificatesForTests(const QList<QSslCertificate> &certificates);
    // Records a payment connection as the running sale, as the payment exchange does.
    static void setActivePaymentForTests(WorldpayConnection *connection, const QString &posId,
                                         const QString &merchantRef);
    static WorldpayConnection *activeConnectionForTests();
    static void resetForTests();

private:
    struct RequestExchange;
    class ExchangeRun;
    static QCoro::Task<QString> runRequestExchange(RequestExchange spec, QString credential, QString paypointRef,
                                                   QString posId, bool isProduction);

    // The running sale's connection, POS id and merchant reference; cancelSession() aborts it.
    static QPointer<WorldpayConnection> s_activeConnection;
    static QString s_activePosId;
    static QString s_activeMerchantRef;
};

} // namespace kelvo
