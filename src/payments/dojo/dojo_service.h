#pragma once

#include "core/kiosk_error.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace kelvo {

// The kiosk's client of the Dojo REST API. Static operations without state, over the shared
// network access manager of the UI thread. Every request goes to the Dojo API base address (an
// installation setting, see baseUrl()) followed by the path.
//
// Failures are thrown as DojoError, whose text is fit to show and whose kind tells what failed.
//
// The API key is never written to the log.
class DojoError : public KioskError
{
public:
    // kind: by default an answer's refusal when it has a status, else Other.
    DojoError(const QString &text, int httpStatus = -1, bool lost = false, std::optional<FailureKind> kind = {})
        : KioskError(text, kind.value_or(httpStatus >= 0 ? FailureKind::Server : FailureKind::Other), httpStatus)
        , m_lost(lost)
    {
    }
    // No answer arrived, and the request may have reached Dojo all the same (a time-out or a
    // connection that broke after it was sent).
    bool isLost() const { return m_lost; }

private:
    bool m_lost;
};

struct DojoCredentials
{
    QString apiKey;
    QString resellerId;      // empty: none
    QString softwareHouseId; // empty: none
};

class DojoService
{
public:
    DojoService() = delete;

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    static constexpr int kCreateTimeoutMs = 15'000;
    static constexpr int kSessionTimeoutMs = 10'000;
    static constexpr int kTerminalsTimeoutMs = 15'000;
    static constexpr const char *kApiVersion = "2026-02-27";
    static constexpr const char *kDefaultBaseUrl = "https://api.dojo.tech";
    static constexpr const char *kBaseUrlOption = "--dojo-url";
    static constexpr const char *kBaseUrlEnvironment = "KELVO_DOJO_URL";
    static constexpr const char *kSettingsBaseUrlKey = "dojo/url";
    static constexpr const char *kNoTerminalsApiText = "Could not reach Dojo terminals API";
    // Dojo's idempotency header, as its API reference spells it (no hyphen). Dojo documents it for
    // payment-intent creation (and refunds, captures, reversals), not for terminal sessions.
    static constexpr const char *kIdempotencyHeader = "IdempotencyKey";

    // ---- money (CardAmount's rules, which every provider shares) ----------------------------------
    // The ISO 4217 code of the configured currency sign (Money's table). Throws KioskError naming
    // the sign when it has none.
    static QString currencyCodeFromSymbol(const QString &currencySymbol);
    // The amount in the currency's minor units, rounded half away from zero by Money's one rule
    // (1.005 GBP is 101). Throws KioskError for an amount that is not a finite number.
    static qint64 toMinorUnits(const QString &currencyCode, double amount);

    // ---- the base address ------------------------------------------------------------------------
    // Scheme and host of the Dojo API without a trailing slash, from the first that gives an http(s)
    // address: the address set by setBaseUrl(), the --dojo-url option, the KELVO_DOJO_URL
    // environment variable, "kelvo-kiosk.ini" next to the executable ([dojo] url=...), else
    // kDefaultBaseUrl.
    static QString baseUrl();
    // Tests and tools; an empty text goes back to the lookup.
    static void setBaseUrl(const QString &address);

    // ---- requests --------------------------------------------------------------------------------
    // "Authorization", ["Content-Type"], "Accept", "version", ["software-house-id"], ["reseller-id"],
    // in this order; the bracketed ones only when given.
    static Headers headers(const DojoCredentials &credentials, bool includeContentType = true);

    // POST "/payment-intents". idempotencyKey: sent as kIdempotencyHeader, so that a create that was
    // lost on the way can be sent again without making a second intent. Returns the answer (200 or
    // 201). Throws the extracted error text, "Invalid response from Dojo (<status>)" for a body that
    // is not a JSON object, or the network error (isLost() when it may have arrived).
    static QCoro::Task<QJsonObject> createPaymentIntent(qint64 amount, DojoCredentials credentials,
                                                        QString currencyCode, QString idempotencyKey);
    // POST "/terminal-sessions" for the intent on the terminal; fails like createPaymentIntent. Dojo
    // takes no idempotency key here: a session create is never sent twice for one payment.
    static QCoro::Task<QJsonObject> createTerminalSession(DojoCredentials credentials, QString paymentIntentId,
                                                          QString terminalId);
    // GET "/payment-intents/<id>": the intent with its "status" ("Created", "Authorized",
    // "Captured", "Reversed", "Refunded", "Canceled"). Fails like getSessionStatus.
    static QCoro::Task<QJsonObject> getPaymentIntent(DojoCredentials credentials, QString paymentIntentId);
    // GET "/terminal-sessions/<id>". Throws "Failed to get session status (<status>)" for a status
    // other than 200, "Invalid response from Dojo (200)" for a body that is not a JSON object.
    static QCoro::Task<QJsonObject> getSessionStatus(DojoCredentials credentials, QString sessionId);
    // PUT "/terminal-sessions/<id>/signature" {"action": "Decline"}: the kiosk cannot see a
    // signature, so it never accepts one. Returns the HTTP status (true refusal: 2xx); throws only
    // when no answer arrived.
    static QCoro::Task<int> declineSignature(DojoCredentials credentials, QString sessionId);
    // PUT "/terminal-sessions/<id>/cancel" {} without "reseller-id". Returns the HTTP status, or
    // nothing when no answer arrived (or the id was refused); never throws.
    static QCoro::Task<std::optional<int>> cancelSession(DojoCredentials credentials, QString sessionId);
    // GET "/terminals", then "/connect/terminals" when the first answers 404 or cannot be reached.
    // A 401, 403 or 400 stops at once. Throws an error fit to show.
    static QCoro::Task<QList<QJsonObject>> fetchTerminals(DojoCredentials credentials);

    // ---- answers ---------------------------------------------------------------------------------
    // The object elements of a list, or of the first of "terminals", "items", "data", "results"
    // that is a list; anything else: none.
    static QList<QJsonObject> parseTerminalList(const QJsonDocument &document);
    // The error text of a Dojo error answer; none without an object. Field errors ("errors", else
    // "problemDetails", a non-empty object) give one line per field, "name: value" (a list joined
    // with ", "), in the order of rawBody when given. Otherwise the first of "message", "title",
    // "error" (T) and "detail" (D): "T: D" when both differ, else the one present, else the
    // object as compact JSON ("{}").
    static std::optional<QString> extractErrorMessage(const std::optional<QJsonObject> &body,
                                                      const QByteArray &rawBody = {});
    // An id for a path: refused (KioskError, nothing is sent) unless it is made of letters,
    // digits, "_" and "-" only; then percent-encoded all the same.
    static QString pathId(const QString &id, const char *what);
    static bool isValidPathId(const QString &id);

    static void resetForTests();
};

} // namespace kelvo
