#include "core/kiosk_api.h"

#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "core/network_errors.h"
#include "core/log_masking.h"
#include "core/network_access.h"

#include <QCoreApplication>
#include <QDebug>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QTimer>

#include <QCoroNetworkReply>
#include <QCoroTimer>

#include <chrono>
#include <cstring>
#include <memory>

namespace kelvo {

namespace {

QString &apiRootOverride()
{
    static QString root;
    return root;
}

// ---- one attempt -------------------------------------------------------------------------------

// A request body that can be read once only. Qt's HTTP stack quietly sends a request a second
// time when its connection closes before any byte of the answer arrived; for a request that
// changes things on the backend that may be a second order. A body that cannot be rewound makes
// Qt give up with ContentReSendError instead, which sendOnce() reports as the broken connection it
// is.
class OneShotBody final : public QIODevice
{
public:
    explicit OneShotBody(QByteArray data, QObject *parent)
        : QIODevice(parent)
        , m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return (m_data.size() - m_pos) + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *out, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, m_data.size() - m_pos);
        if (n <= 0)
            return m_pos >= m_data.size() ? -1 : 0;
        std::memcpy(out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

struct RequestSpec {
    QUrl url;
    QByteArray verb;          // "GET", "POST", "PUT", "PATCH"
    bool hasBody = false;
    QByteArray body;
    QString token;
    // False for requests that change things on the backend: Qt must not resend them on its own,
    // and they are retried only after failures that happened before anything was sent.
    bool idempotent = true;
    QByteArray idempotencyKey; // sent as "Idempotency-Key" when not empty
};

// Failures that happen before a single byte of the request reaches the server: no connection
// was made, or TLS failed before the request was written.
bool failsBeforeSending(QNetworkReply::NetworkError code)
{
    const FailureKind kind = NetworkErrors::networkErrorKind(code);
    return kind == FailureKind::Offline || kind == FailureKind::Tls;
}

// An error code that still means "a complete HTTP answer arrived" (4xx and 5xx statuses). Qt
// reports a 400 answer as ProtocolInvalidOperationError; an answer it is all the same.
bool isHttpStatusError(QNetworkReply::NetworkError code)
{
    const int c = int(code);
    return (c >= 201 && c <= 299 && code != QNetworkReply::ContentReSendError) || (c >= 401 && c <= 499)
        || code == QNetworkReply::ProtocolInvalidOperationError;
}

QNetworkRequest buildRequest(const RequestSpec &spec)
{
    QNetworkRequest request(spec.url);
    request.setRawHeader("Authorization", "Bearer " + spec.token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    if (spec.hasBody)
        request.setRawHeader("Content-Type", "application/json");
    if (!spec.idempotencyKey.isEmpty())
        request.setRawHeader("Idempotency-Key", spec.idempotencyKey);
    return request;
}

QCoro::Task<KioskApiReply> attempt(const RequestSpec &spec)
{
    return KioskApi::sendOnce(buildRequest(spec), spec.verb,
                              spec.hasBody ? std::optional<QByteArray>(spec.body) : std::nullopt,
                              KioskApi::kAttemptTimeoutMs, spec.idempotent);
}

// ---- the retry rule ----------------------------------------------------------------------------

// Runs up to kMaxAttempts attempts, kRetryDelayMs apart, keeping the offline flag in step. A failed
// attempt is repeated only after a network error; a request that is not idempotent only when it
// never left the kiosk. Returns the answer or the last failure (answered false).
QCoro::Task<KioskApiReply> executeWithRetry(RequestSpec spec)
{
    for (int n = 1;; ++n) {
        KioskApiReply outcome = co_await attempt(spec);
        if (outcome.answered) {
            if (KioskConfig::internetOffline())
                KioskConfig::setInternetOffline(false);
            co_return outcome;
        }
        if (!isNetworkFailure(outcome.kind))
            co_return outcome;
        KioskConfig::setInternetOffline(true);
        if (n >= KioskApi::kMaxAttempts || (!spec.idempotent && !outcome.neverSent))
            co_return outcome;
        co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(KioskApi::kRetryDelayMs)));
    }
}

// ---- the envelope ------------------------------------------------------------------------------

struct Envelope {
    bool isObject = false;
    QJsonObject object;
};

Envelope parseEnvelope(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return {true, doc.object()};
}

bool succeeded(const QJsonObject &envelope)
{
    const QJsonValue success = envelope.value(QLatin1String("success"));
    return success.isBool() && success.toBool();
}

// "message" when present and not null, else "error" when present and not null, as text, trimmed.
std::optional<QString> envelopeMessage(const QJsonObject &envelope)
{
    for (const char *key : {"message", "error"}) {
        const QJsonValue v = envelope.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull())
            return KioskConfig::textOf(v);
    }
    return std::nullopt;
}

QString jsonTypeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Array: return QStringLiteral("array");
    case QJsonValue::String: return QStringLiteral("text");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::Bool: return QStringLiteral("boolean");
    default: return QStringLiteral("unknown");
    }
}

QByteArray verbFor(const QString &method)
{
    if (method == QLatin1String("PUT"))
        return "PUT";
    if (method == QLatin1String("PATCH"))
        return "PATCH";
    return "POST";
}

void logLine(const QString &line)
{
    qWarning().noquote() << line;
}

// The error of a request that got no answer.
KioskApiError unansweredError(const KioskApiReply &outcome)
{
    if (isNetworkFailure(outcome.kind))
        return KioskApiError(outcome.kind, outcome.errorText);
    // The request could not be made at all (a malformed address, an unknown scheme...).
    return KioskApiError(outcome.kind, QStringLiteral("Network error: ") + outcome.errorText);
}

KioskApiError notAuthenticated()
{
    return KioskApiError(KioskApiError::Kind::NotAuthenticated, QString::fromLatin1(KioskApi::kNotAuthenticatedText));
}

KioskApiError invalidResponse(int status)
{
    return KioskApiError(KioskApiError::Kind::BadAnswer,
                         QStringLiteral("Server returned an invalid response (HTTP %1).").arg(status), status);
}

KioskApiError refusal(const QJsonObject &envelope, int status)
{
    return KioskApiError(KioskApiError::Kind::Server,
                         envelopeMessage(envelope).value_or(QStringLiteral("Server error (HTTP %1).").arg(status)),
                         status);
}

} // namespace

// ---- KioskApi ----------------------------------------------------------------------------------

std::optional<QString> KioskApi::token()
{
    const std::optional<QVariantMap> session = KioskStorage::load();
    if (!session)
        return std::nullopt;
    const QVariant data = session->value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant token = data.toMap().value(QStringLiteral("token"));
    if (!token.isValid() || token.isNull())
        return std::nullopt;
    const QString text = token.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString KioskApi::apiRoot()
{
    const QString &root = apiRootOverride();
    return root.isEmpty() ? KioskConfig::apiRoot() : root;
}

QUrl KioskApi::url(const QString &path, const Query &query)
{
    QUrl url(apiRoot() + path);
    if (!query.isEmpty()) {
        // Every character but the unreserved ones is percent-encoded, "+" included: servers read
        // a bare "+" in a query as a blank.
        QByteArray text;
        for (const KioskApiQuery::Item &item : query.items()) {
            if (!text.isEmpty())
                text += '&';
            text += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
        }
        url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
    }
    return url;
}

void KioskApi::setApiRootForTests(const QString &apiRoot)
{
    apiRootOverride() = apiRoot;
}

void KioskApi::resetForTests()
{
    apiRootOverride().clear();
}

QNetworkAccessManager *KioskApi::network()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = NetworkAccess::create(QCoreApplication::instance());
    }
    return manager;
}

QCoro::Task<KioskApiReply> KioskApi::sendOnce(QNetworkRequest request, QByteArray verb,
                                              std::optional<QByteArray> body, int timeoutMs, bool resendable)
{
    QNetworkAccessManager *manager = network();
    // The time limit is ours, around the whole attempt, not Qt's inactivity timer.
    request.setTransferTimeout(0);
    // Redirects: the manager's rule (NetworkAccess) keeps the token and keys with their own server.

    QNetworkReply *reply = nullptr;
    if (!body) {
        reply = verb == "GET" ? manager->get(request) : manager->sendCustomRequest(request, verb);
    } else if (resendable) {
        reply = manager->sendCustomRequest(request, verb, *body);
    } else {
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        // HTTP/1.1, where this way of refusing the resend is known to hold.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        auto *device = new OneShotBody(*body, nullptr);
        reply = manager->sendCustomRequest(request, verb, device);
        device->setParent(reply);
    }
    // Only our own connection goes with this frame: disconnecting the reply from everything would
    // also cut Qt's internal ones, and an aborted request then keeps its connection busy for good
    // (after six of them the manager queues every later request for ever).
    QList<QSslError> sslErrors;
    const QMetaObject::Connection sslConnection = QObject::connect(reply, &QNetworkReply::sslErrors, reply,
        [&sslErrors](const QList<QSslError> &errors) { sslErrors = errors; });
    const auto release = [sslConnection](QNetworkReply *r) {
        QObject::disconnect(sslConnection);
        r->deleteLater();
    };
    std::unique_ptr<QNetworkReply, decltype(release)> owner(reply, release);

    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    limit.start(TimeScale::scaled(timeoutMs));

    co_await reply;
    limit.stop();

    KioskApiReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError code = reply->error();
    if (!timedOut && status.isValid() && (code == QNetworkReply::NoError || isHttpStatusError(code))) {
        result.answered = true;
        result.status = status.toInt();
        result.body = reply->readAll();
        co_return result;
    }

    result.timedOut = timedOut;
    if (timedOut) {
        result.errorText = NetworkErrors::timeoutErrorText(timeoutMs);
        result.kind = FailureKind::TimedOut;
    } else if (code == QNetworkReply::ContentReSendError) {
        // See OneShotBody: the connection closed after the request was sent, before the answer.
        result.errorText = NetworkErrors::networkErrorText(QNetworkReply::RemoteHostClosedError);
        result.kind = FailureKind::ConnectionLost;
    } else if (code == QNetworkReply::SslHandshakeFailedError && !sslErrors.isEmpty()) {
        result.errorText = NetworkErrors::sslErrorText(sslErrors);
        result.kind = FailureKind::Tls;
    } else {
        result.errorText = NetworkErrors::replyErrorText(reply);
        result.kind = NetworkErrors::networkErrorKind(code);
    }
    result.neverSent = !timedOut && failsBeforeSending(code);
    co_return result;
}

QCoro::Task<QJsonObject> KioskApi::post(const QString &path, const OrderedJson &body, const QString &method,
                                        bool skipSessionExpiry, QByteArray idempotencyKey)
{
    const std::optional<QString> bearer = token();
    if (!bearer)
        throw notAuthenticated();

    RequestSpec spec;
    spec.url = url(path);
    spec.verb = verbFor(method);
    spec.hasBody = true;
    spec.body = body.isNull() ? QByteArray("{}") : body.toJson();
    spec.token = *bearer;
    // A request with a key is answered once by the backend however often it arrives.
    spec.idempotent = !idempotencyKey.isEmpty();
    spec.idempotencyKey = idempotencyKey;

    KioskApiReply outcome;
    try {
        outcome = co_await executeWithRetry(spec);
    } catch (const KioskApiError &) {
        throw;
    } catch (const std::exception &e) {
        throw KioskApiError(KioskApiError::Kind::Other,
                            QStringLiteral("Network error: ") + QString::fromUtf8(e.what()));
    }

    if (!outcome.answered)
        throw unansweredError(outcome);

    const int status = outcome.status;
    const Envelope envelope = parseEnvelope(outcome.body);
    if (!envelope.isObject)
        throw invalidResponse(status);

    if (status == 401) {
        if (!skipSessionExpiry)
            throw KioskApiError(KioskApiError::Kind::SessionExpired, QString::fromLatin1(kSessionExpiredText), status);
        throw KioskApiError(KioskApiError::Kind::SessionExpired,
                            envelopeMessage(envelope.object).value_or(QString::fromLatin1(kInvalidPinText)), status);
    }

    if (status == 200 && succeeded(envelope.object)) {
        const QJsonValue data = envelope.object.value(QLatin1String("data"));
        co_return data.isObject() ? data.toObject() : QJsonObject{};
    }

    throw refusal(envelope.object, status);
}

QCoro::Task<std::optional<QJsonObject>> KioskApi::get(const QString &path, const Query &params)
{
    static const QString kLog = QStringLiteral("[KioskApi.get] ");
    const std::optional<QString> bearer = token();
    if (!bearer)
        throw notAuthenticated();

    RequestSpec spec;
    spec.url = url(path, params);
    spec.verb = "GET";
    spec.token = *bearer;

    const KioskApiReply outcome = co_await executeWithRetry(spec);
    if (!outcome.answered) {
        logLine(kLog + QStringLiteral("ERROR: ") + maskSecrets(outcome.errorText));
        throw unansweredError(outcome);
    }
    const int status = outcome.status;
    if (status == 401)
        throw KioskApiError(KioskApiError::Kind::SessionExpired, QString::fromLatin1(kSessionExpiredText), status);
    const Envelope envelope = parseEnvelope(outcome.body);
    if (status != 200) {
        logLine(kLog + QStringLiteral("HTTP %1. Body: ").arg(status) + maskedForLog(outcome.body));
        if (!envelope.isObject)
            throw invalidResponse(status);
        throw refusal(envelope.object, status);
    }
    if (!envelope.isObject) {
        logLine(kLog + QStringLiteral("ERROR: Invalid JSON answer (HTTP 200): ") + maskedForLog(outcome.body));
        throw invalidResponse(status);
    }
    if (!succeeded(envelope.object)) {
        logLine(kLog + QStringLiteral("Success is false. Body: ") + maskedForLog(outcome.body));
        throw refusal(envelope.object, status);
    }
    const QJsonValue data = envelope.object.value(QLatin1String("data"));
    if (data.isObject())
        co_return data.toObject();
    if (data.isNull() || data.isUndefined())
        co_return std::nullopt;
    logLine(kLog + QStringLiteral("ERROR: \"data\" is a %1, not an object").arg(jsonTypeName(data)));
    throw invalidResponse(status);
}

QCoro::Task<QJsonValue> KioskApi::getData(const QString &path, const Query &params)
{
    static const QString kLog = QStringLiteral("[KioskApi.getData] ");
    const std::optional<QString> bearer = token();
    if (!bearer)
        throw notAuthenticated();

    RequestSpec spec;
    spec.url = url(path, params);
    spec.verb = "GET";
    spec.token = *bearer;

    KioskApiReply outcome;
    try {
        outcome = co_await executeWithRetry(spec);
    } catch (const std::exception &e) {
        throw KioskApiError(KioskApiError::Kind::Other,
                            QStringLiteral("Network error: ") + QString::fromUtf8(e.what()));
    }
    if (!outcome.answered) {
        logLine(kLog + QStringLiteral("ERROR: ") + maskSecrets(outcome.errorText));
        throw unansweredError(outcome);
    }

    const int status = outcome.status;
    if (status == 401)
        throw KioskApiError(KioskApiError::Kind::SessionExpired, QString::fromLatin1(kSessionExpiredText), status);
    const Envelope envelope = parseEnvelope(outcome.body);
    if (!envelope.isObject) {
        logLine(kLog + QStringLiteral("HTTP %1, not a JSON object: ").arg(status) + maskedForLog(outcome.body));
        throw invalidResponse(status);
    }
    if (status != 200 || !succeeded(envelope.object)) {
        logLine(kLog + QStringLiteral("HTTP %1, refused. Body: ").arg(status) + maskedForLog(outcome.body));
        throw refusal(envelope.object, status);
    }
    const QJsonValue data = envelope.object.value(QLatin1String("data"));
    co_return data.isUndefined() ? QJsonValue(QJsonValue::Null) : data;
}

QCoro::Task<QJsonArray> KioskApi::postList(const OrderedJson &body, const Query &query)
{
    static const QString kLog = QStringLiteral("[KioskApi.postList] ");
    const std::optional<QString> bearer = token();
    if (!bearer)
        throw notAuthenticated();

    RequestSpec spec;
    spec.url = url(QString::fromLatin1(kAvailabilityPath), query);
    spec.verb = "POST";
    spec.hasBody = true;
    spec.body = body.isNull() ? QByteArray("{}") : body.toJson();
    spec.token = *bearer;
    // The availability check only reads: sending it twice does no harm.
    spec.idempotent = true;

    const KioskApiReply outcome = co_await executeWithRetry(spec);
    if (!outcome.answered) {
        logLine(kLog + QStringLiteral("ERROR: ") + maskSecrets(outcome.errorText));
        throw unansweredError(outcome);
    }
    const int status = outcome.status;
    const Envelope envelope = parseEnvelope(outcome.body);
    if (status == 401)
        throw KioskApiError(KioskApiError::Kind::SessionExpired, QString::fromLatin1(kSessionExpiredText), status);
    if (status != 200)
        throw envelope.isObject ? refusal(envelope.object, status) : invalidResponse(status);
    if (!envelope.isObject) {
        logLine(kLog + QStringLiteral("ERROR: Invalid JSON answer (HTTP 200): ") + maskedForLog(outcome.body));
        throw invalidResponse(status);
    }
    if (!succeeded(envelope.object))
        throw refusal(envelope.object, status);
    const QJsonValue data = envelope.object.value(QLatin1String("data"));
    if (!data.isArray())
        throw invalidResponse(status);
    co_return data.toArray();
}

} // namespace kelvo
