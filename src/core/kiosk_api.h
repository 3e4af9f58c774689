#pragma once

#include "core/kiosk_error.h"
#include "core/ordered_json.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;

namespace kelvo {

// The query of a backend request: its parameters in the order they were added, which is the order
// they are sent in (backends and their logs read them in the documented order). A key given again
// keeps its place and takes the new value.
class KioskApiQuery
{
public:
    using Item = std::pair<QString, QString>;

    KioskApiQuery() = default;
    KioskApiQuery(std::initializer_list<Item> items)
    {
        for (const Item &item : items)
            insert(item.first, item.second);
    }

    void insert(const QString &key, const QString &value)
    {
        for (Item &item : m_items) {
            if (item.first == key) {
                item.second = value;
                return;
            }
        }
        m_items.append(Item(key, value));
    }
    bool isEmpty() const { return m_items.isEmpty(); }
    bool contains(const QString &key) const
    {
        for (const Item &item : m_items) {
            if (item.first == key)
                return true;
        }
        return false;
    }
    QString value(const QString &key) const
    {
        for (const Item &item : m_items) {
            if (item.first == key)
                return item.second;
        }
        return {};
    }
    const QList<Item> &items() const { return m_items; }
    bool operator==(const KioskApiQuery &other) const { return m_items == other.m_items; }

private:
    QList<Item> m_items;
};

// What every KioskApi call throws: a KioskError (the app's one error for calls outside the kiosk)
// with the kind of failure. message() is fit to be shown to a customer or staff member (after
// NetworkErrors::getFriendlyError, as for every error text); callers decide on kind() and
// httpStatus(), never on the text.
class KioskApiError : public KioskError
{
public:
    using Kind = FailureKind;

    KioskApiError(Kind kind, const QString &message, int httpStatus = -1)
        : KioskError(message, kind, httpStatus)
    {
    }

    QString message() const { return text(); }
};

// The result of one attempt of one request (KioskApi::sendOnce).
struct KioskApiReply
{
    bool answered = false;  // a complete HTTP answer arrived, with any status
    int status = 0;
    QByteArray body;
    QString errorText;      // when not answered: the failure's text for logs
    FailureKind kind = FailureKind::Other; // when not answered: what went wrong
    bool timedOut = false;  // the attempt's time limit ran out
    bool neverSent = false; // it failed before the request left the kiosk (no connection, TLS)
};

// The backend client of an enrolled kiosk. Static and stateless: every call reads the bearer token
// from the stored session (KioskStorage), so a new activation or re-login counts from the next
// call. All calls run on the UI thread over one QNetworkAccessManager and may overlap.
//
// One contract for every call: it returns what the answer holds, or throws KioskApiError with
// the failure's kind. A caller for which a failure means "nothing" catches it and says so.
//
// Every request carries "Authorization: Bearer <token>" and "Accept: application/json" (and
// "Content-Type: application/json" with a body). Each attempt may take 60 s. A request that failed
// with a network error is sent once more after 2 s (see post() for which ones), and every attempt
// keeps KioskConfig::internetOffline in step: a network error sets it, any answer clears it.
//
// The backend's envelope: {"success": true, "data": ..., "message" or "error": text}; only the
// boolean true counts as success.
class KioskApi
{
public:
    KioskApi() = delete;

    static constexpr int kAttemptTimeoutMs = 60'000;
    static constexpr int kRetryDelayMs = 2'000;
    static constexpr int kMaxAttempts = 2;

    static constexpr const char *kNotAuthenticatedText =
        "Kiosk is not authenticated. Please re-activate the device.";
    static constexpr const char *kSessionExpiredText = "Session expired. Please re-activate the device.";
    static constexpr const char *kInvalidPinText = "Invalid PIN. Please try again.";
    static constexpr const char *kAvailabilityPath = "menu/check-availability";

    using Query = KioskApiQuery;

    // Sends body as JSON with method "PUT", "PATCH" or (any other text) "POST" and returns the
    // envelope's "data" object (an empty object when "data" is not an object). Throws
    // KioskApiError; the texts:
    //   no token                      kNotAuthenticatedText (nothing is sent)
    //   body not a JSON object        "Server returned an invalid response (HTTP <status>)."
    //   401                           kSessionExpiredText; with skipSessionExpiry the envelope's
    //                                 message, else kInvalidPinText
    //   other status / success false  the envelope's message, else "Server error (HTTP <status>)."
    //   no answer                     the network error text (ErrorHandler's mapping)
    // A 401 changes no session state.
    //
    // Resending: a POST/PUT/PATCH changes things on the backend (an order, a payment status), so
    // it is sent a second time only when the first attempt certainly never reached the backend
    // (connection refused, host not found, network unreachable). One that timed out or whose
    // connection broke after it was sent fails at once with its network error.
    //
    // idempotencyKey: sent as the "Idempotency-Key" header; the backend gives a request with a
    // key it has seen the first answer again and changes nothing, so such a request is resent
    // like a read.
    static QCoro::Task<QJsonObject> post(const QString &path, const OrderedJson &body = OrderedJson::object(),
                                         const QString &method = QStringLiteral("POST"),
                                         bool skipSessionExpiry = false, QByteArray idempotencyKey = {});

    // GET with params as the query string (none when empty). Returns "data" when it is an object,
    // nothing when it is null or absent. Throws KioskApiError: NotAuthenticated without a token
    // (nothing is sent), SessionExpired on 401, BadAnswer when the body or "data" cannot be read,
    // Server on another status or "success" not true, the network kinds when no answer came.
    // Retried once after any network error or time-out. Failures other than "no token" and 401
    // are logged under "[KioskApi.get] ", with secrets masked and long bodies cut.
    static QCoro::Task<std::optional<QJsonObject>> get(const QString &path, const Query &params = {});

    // GET for callers that show why a load failed (back office lists, the update check): returns
    // the envelope's "data" as it is (object, array, or null when absent), and throws
    // KioskApiError with the same texts as post() on every failure. Retried like get(); a 401
    // changes no session state and reads kSessionExpiredText.
    static QCoro::Task<QJsonValue> getData(const QString &path, const Query &params = {});

    // The cart's availability check: POSTs body to "menu/check-availability" with query. Returns
    // "data", which must be an array; throws KioskApiError like get() (BadAnswer when "data" is
    // no array). It only reads, so it is retried like get().
    static QCoro::Task<QJsonArray> postList(const OrderedJson &body, const Query &query = {});

    // The bearer token of the stored session: "token" of its "data" object, trimmed; nothing when
    // there is no session, "data" is not an object, or "token" is missing, null or blank. Shared by
    // the requests that build their own headers (configuration, crash reports...).
    static std::optional<QString> token();

    // The API root every path is appended to: KioskConfig::apiRoot(), or the test override.
    static QString apiRoot();
    static QUrl url(const QString &path, const Query &query = {});
    // Tests point the client at a fake backend; an empty text goes back to KioskConfig.
    static void setApiRootForTests(const QString &apiRoot);

    // The one network access manager of the UI thread, shared by every backend request.
    static QNetworkAccessManager *network();

    // One attempt, for the requests that build their own headers on the same API root
    // ("kiosk/config", "kiosk/auto-login", crash reports): no retry, the offline flag untouched.
    // body: sent as it is (set "Content-Type" on the request); none for a GET. timeoutMs: the
    // limit of the whole attempt before TimeScale. resendable false: Qt must not send the request
    // a second time on its own when the connection breaks before the answer (see kiosk_api.cpp);
    // such a failure is reported as the broken connection it is.
    static QCoro::Task<KioskApiReply> sendOnce(QNetworkRequest request, QByteArray verb,
                                               std::optional<QByteArray> body, int timeoutMs,
                                               bool resendable = true);

    // Drops the test API root.
    static void resetForTests();
};

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::KioskApiQuery)
