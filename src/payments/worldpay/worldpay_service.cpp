/*
 * Registers a point of sale with the Worldpay gateway and renews its credential, reads that
 * credential's expiry, sorts failures into refusals, and decides which address and certificates a
 * gateway connection uses. Registration and renewal fill in a RequestExchange and share
 * ExchangeRun, which opens a connection of its own, subscribes, sends one request after the
 * subscription receipt and returns the first outcome. Card sales are passed on to WorldpaySale.
 * The static active-payment values serve cancelSession(), while the file-level addresses and
 * certificates feed gatewayBaseUrl() and sslConfiguration(). installAsPollRenewer() hands the
 * renewal and both credential checks to ConfigPoller.
 */
#include "payments/worldpay/worldpay_service.h"
#include "core/config_poller.h"
#include "core/kiosk_config.h"
#include "core/kiosk_api.h"
#include "core/ordered_json.h"

#include "core/time_scale.h"
#include "payments/worldpay/worldpay_connection.h"
#include "payments/worldpay/worldpay_redaction.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

#include <QCoroSignal>

#include <cmath>

namespace kelvo {

// A QPointer turns null when its connection is deleted, so cancelSession() can test it instead of
// following a stale address.
QPointer<WorldpayConnection> WorldpayService::s_activeConnection;
// This and the merchant reference outlive a cleared connection; cancelSession() reads them only
// while the connection pointer is still set.
QString WorldpayService::s_activePosId;
QString WorldpayService::s_activeMerchantRef;

namespace {

const QString kLicenseKeyField = QStringLiteral("pointOfSaleLicenseKey");
const QString kStompErrorFallback = QStringLiteral("Worldpay STOMP ERROR");

// An invalid QUrl means "not set" in all three, and gatewayBaseUrl() then moves on to its next
// source.
QUrl g_productionBaseUrl;
QUrl g_testBaseUrl;
QUrl g_overrideBaseUrl;
QList<QSslCertificate> g_extraCaCertificates;

// One JSON string literal, quoted and escaped.
QString jsonString(const QString &value)
{
    // The value is wrapped in a one-element array and the two brackets are cut off again, which
    // leaves the escaping to Qt. The text a"b becomes ["a\"b"] and then "a\"b", quotes included.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The answer's credential as text; absent or null counts as empty.
QString licenseKeyOf(const QJsonObject &object)
{
    const QJsonValue value = object.value(kLicenseKeyField);
    if (value.isString())
        return value.toString();
    // A key sent as a bare number or boolean still counts: 12345 becomes the text "12345". Objects
    // and arrays fall through to empty, which onMessage() reports as a missing key.
    if (value.isDouble() || value.isBool())
        return value.toVariant().toString();
    return {};
}

// Settles an exchange once: the first success or failure wins, later ones are ignored.
class ExchangeOutcome : public QObject
{
    Q_OBJECT
public:
    bool isSettled() const { return m_settled; }
    QString key() const { return m_key; }
    QString error() const { return m_error; }
    FailureKind kind() const { return m_kind; }
    WorldpayRefusal refusal() const { return m_refusal; }

    void succeed(const QString &key)
    {
        if (m_settled)
            return;
        // Set before the signal goes out, because directly connected slots run inside the emit and
        // a further succeed() or fail() from there must find the outcome taken. The values are
        // stored first as well, so that whoever is woken can read them.
        m_settled = true;
        m_key = key;
        emit settled();
    }
    void fail(const QString &error, FailureKind kind, WorldpayRefusal refusal = WorldpayRefusal::None)
    {
        if (m_settled)
            return;
        m_settled = true;
        m_error = error;
        m_kind = kind;
        m_refusal = refusal;
        emit settled();
    }

signals:
    // Emitted at most once per object. Two parties depend on it: the slot that closes the
    // connection and the coroutine waiting in awaitOutcome().
    void settled();

private:
    bool m_settled = false;
    QString m_key;
    QString m_error;
    // Means something only after fail(); a success leaves the kind and the refusal at these
    // defaults.
    FailureKind m_kind = FailureKind::Other;
    WorldpayRefusal m_refusal = WorldpayRefusal::None;
};

} // namespace

// What differs between the registration and the credential renewal; the steps are shared.
struct WorldpayService::RequestExchange {
    // Appears in each log line of the exchange and is also passed to the WorldpayConnection
    // constructor.
    QString operation;
    QString connectedLog;
    QString subscriptionId;
    QString subscriptionDestination;
    QString requestDestination;
    QString requestBody;
    QString requestLog;
    // A pattern whose %1 takes the length of the key; the key itself is not logged.
    QString keyReceivedLog;
    QString closedLogLabel;
    // Reaches the caller with "TimeoutException: " in front of it.
    QString timeoutText;
    QString noKeyText;
    QString invalidText;
    QString closedText;
    // Values that must never reach a log line or an error text (activation code, credential).
    QStringList secrets;
};

// The parameters are taken by value because a coroutine outlives the caller's expression:
// references to temporaries would dangle after the first suspension.
QCoro::Task<QString> WorldpayService::registerPointOfSale(QString paypointRef, QString activationCode, QString posId,
                                                          QString posReference, bool isProduction)
{
    RequestExchange spec;
    spec.operation = QStringLiteral("register");
    spec.connectedLog = QStringLiteral("← CONNECTED. Subscribing + sending registration payload...");
    spec.subscriptionId = QStringLiteral("sub-reg");
    spec.subscriptionDestination = QStringLiteral("/client/v1/pos/registration");
    spec.requestDestination = QStringLiteral("/v1/pos/registration");
    // The placeholders carry no quotes since jsonString() supplies them. The three values go into
    // one arg() call, which replaces in a single pass, so a "%1" inside an activation code stays
    // as typed.
    spec.requestBody = QStringLiteral("{\"pointOfSaleId\":%1,\"pointOfSaleReference\":%2,\"pointOfSaleActivationCode\":%3}")
                           .arg(jsonString(posId), jsonString(posReference), jsonString(activationCode));
    spec.requestLog = QStringLiteral("→ Sending registration request (/v1/pos/registration)");
    spec.keyReceivedLog = QStringLiteral("← license key received (length %1)");
    spec.closedLogLabel = QStringLiteral("licenseKey=");
    spec.timeoutText = QStringLiteral(
        "Worldpay server ignored the registration request. Please verify the activation code is valid and unused.");
    spec.noKeyText = QStringLiteral("No license key in registration response");
    spec.invalidText = QStringLiteral("Invalid registration response");
    spec.closedText = QStringLiteral("Connection closed without a license key");
    spec.secrets = {activationCode};

    // A registration forgets any payment connection (it is not closed), whatever its outcome.
    try {
        // The empty QString is the credential: a new point of sale has none yet. The payment
        // connection is forgotten only after the exchange, so a cancelSession() in the meantime
        // still reaches it.
        QString key = co_await runRequestExchange(std::move(spec), QString(), paypointRef, posId, isProduction);
        s_activeConnection = nullptr;
        co_return key;
    } catch (...) {
        // Everything, and thrown on: only the forgetting happens here.
        s_activeConnection = nullptr;
        throw;
    }
}

// Throws WorldpayError on failure, like the registration, but leaves the active payment connection
// remembered.
QCoro::Task<QString> WorldpayService::refreshToken(QString credential, QString paypointRef, QString posId,
                                                   bool isProduction)
{
    RequestExchange spec;
    spec.operation = QStringLiteral("refreshToken");
    spec.connectedLog = QStringLiteral("← CONNECTED. Subscribing + sending refresh...");
    spec.subscriptionId = QStringLiteral("sub-refresh");
    spec.subscriptionDestination = QStringLiteral("/client/v1/pos/registration/refresh");
    spec.requestDestination = QStringLiteral("/v1/pos/registration/refresh");
    // The request needs no fields, as the old credential is handed to open() and sendConnect()
    // instead.
    spec.requestBody = QStringLiteral("{}");
    spec.requestLog = QStringLiteral("→ Sending Refresh license request (/v1/pos/registration/refresh) body: {}");
    spec.keyReceivedLog = QStringLiteral("← new license key received (length %1)");
    spec.closedLogLabel = QStringLiteral("newKey=");
    spec.timeoutText = QStringLiteral("Worldpay token refresh timed out");
    spec.noKeyText = QStringLiteral("No license key in refresh response");
    spec.invalidText = QStringLiteral("Invalid refresh response");
    spec.closedText = QStringLiteral("Connection closed without a new license key");
    // Covers the old credential only; onMessage() adds the new one as soon as it has been read.
    spec.secrets = {credential};
    co_return co_await runRequestExchange(std::move(spec), credential, paypointRef, posId, isProduction);
}

// One registration or renewal on a connection of its own: open, CONNECT, subscribe, send the
// request, then the first answer, error, close or time-out settles the outcome. Each step below
// is one stage of that; the outcome is taken once.
class WorldpayService::ExchangeRun
{
public:
    // The object has to stay in place until run() is finished, because the callbacks set up in
    // listen() and awaitOutcome() capture its address.
    ExchangeRun(RequestExchange spec, QString credential, QString posId, bool isProduction)
        : m_spec(std::move(spec))
        , m_credential(std::move(credential))
        , m_posId(std::move(posId))
        , m_isProduction(isProduction)
    {
    }

    // The handlers are attached before CONNECT goes out, so that its answer cannot arrive unheard.
    // The reference parameter stays valid across the awaits because it refers to a value in the
    // frame of runRequestExchange(), which waits for this task.
    QCoro::Task<QString> run(const QString &paypointRef)
    {
        co_await open(paypointRef);
        log(QStringLiteral("→ STOMP connection opened"));
        m_connection->startHeartbeat();
        listen();
        sendConnect();
        co_await awaitOutcome();
        co_return result();
    }

private:
    // Redaction runs over the finished line, so secrets inside headers, bodies or error texts are
    // covered too. It uses the list as it stands at that moment: a value must be in m_spec.secrets
    // before a line containing it is logged.
    void log(const QString &line) const
    {
        qInfo().noquote() << redactWorldpaySecrets(QStringLiteral("[Worldpay] %1 %2").arg(m_spec.operation, line),
                                                   m_spec.secrets);
    }

    QCoro::Task<> open(const QString &paypointRef)
    {
        const QString url = wsUrl(paypointRef, m_isProduction);
        log(QStringLiteral("→ connecting to ") + url);
        // The connection deletes itself once it is closed (disconnectAndDispose).
        m_connection = new WorldpayConnection(m_spec.operation);
        try {
            co_await m_connection->open(QUrl(url), m_credential);
        } catch (const KioskError &e) {
            // The exception thrown below skips awaitOutcome(), where the connection is otherwise
            // disposed of, so it has to be released here. deleteLater() postpones that until
            // control is back in the event loop, in case one of the connection's own calls is
            // still running.
            m_connection->deleteLater();
            const QString text = redactWorldpaySecrets(e.text(), m_spec.secrets);
            log(QStringLiteral("→ failed: ") + text);
            // Only this failure carries an HTTP status. A 403 on the upgrade gives AccessDenied, a
            // 500 gives None.
            throw WorldpayError(text, e.kind(), e.httpStatus(), refusalOfUpgradeStatus(e.httpStatus()));
        }
    }

    void listen()
    {
        // Using m_outcome as the receiver ties these connections to the life of this run: once it
        // is destroyed, no lambda can be called with a dead "this".
        QObject::connect(m_connection, &WorldpayConnection::frameReceived, &m_outcome,
                         [this](const StompFrame &frame) { onFrame(frame); });
        QObject::connect(m_connection, &WorldpayConnection::streamError, &m_outcome,
                         [this](const QString &error, FailureKind kind) {
            log(QStringLiteral("← WebSocket error: ") + error);
            // log() redacts only what it prints. The stored text leaves through the exception and
            // needs its own redaction.
            m_outcome.fail(redactWorldpaySecrets(error, m_spec.secrets), kind);
        });
        QObject::connect(m_connection, &WorldpayConnection::streamClosed, &m_outcome, [this] { onClosed(); });
        // The outcome is taken once: from then on nothing more is handled and the connection
        // closes (after an answer it is closing already).
        WorldpayConnection *connection = m_connection;
        // Captured as plain pointers, with the connection as the context object, so the slot
        // depends on neither the run's "this" nor a connection that is already gone.
        ExchangeOutcome *outcome = &m_outcome;
        QObject::connect(&m_outcome, &ExchangeOutcome::settled, connection, [connection, outcome] {
            // Detached before closing, otherwise the closing would come back through onClosed() as
            // if the gateway had hung up.
            QObject::disconnect(connection, nullptr, outcome, nullptr);
            connection->disconnectAndClose();
        });
    }

    void onFrame(const StompFrame &frame)
    {
        log(QStringLiteral("← frame command: ") + frame.command);
        // A second CONNECTED does not subscribe again; it drops through to the "unhandled frame"
        // line at the end.
        if (frame.command == QLatin1String("CONNECTED") && !m_connected)
            return onConnected();
        // Other receipts are only logged. This one releases the request.
        if (frame.command == QLatin1String("RECEIPT") && frame.header(QStringLiteral("receipt-id")) == QLatin1String("sub-done"))
            return onSubscribed();
        if (frame.command == QLatin1String("MESSAGE"))
            return onMessage(frame);
        if (frame.command == QLatin1String("ERROR"))
            return onError(frame);
        log(QStringLiteral("← unhandled frame: ") + frame.command + QStringLiteral(" headers=") + frame.headersText());
    }

    void onConnected()
    {
        m_connected = true;
        log(m_spec.connectedLog);
        // The request is not sent yet. It waits for the receipt, because an answer published
        // before the subscription exists would not be delivered to this connection.
        m_connection->subscribe(m_spec.subscriptionId, m_spec.subscriptionDestination, true);
    }

    void onSubscribed()
    {
        // A repeated receipt must not send the request a second time.
        if (m_requestSent)
            return;
        m_requestSent = true;
        log(m_spec.requestLog);
        m_connection->send(m_spec.requestDestination, m_posId, m_spec.requestBody);
    }

    // The first MESSAGE decides the exchange, whatever it holds. Text that is no JSON, or JSON
    // such as [] that is no object, fails with invalidText; an object without a usable key fails
    // with noKeyText; both are of kind BadAnswer.
    void onMessage(const StompFrame &frame)
    {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(frame.body.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            const QString reason = parseError.error != QJsonParseError::NoError
                ? parseError.errorString() + QStringLiteral(" at offset ") + QString::number(parseError.offset)
                : QStringLiteral("the answer is not a JSON object");
            log(QStringLiteral("← MESSAGE JSON decode error: ") + reason);
            m_outcome.fail(m_spec.invalidText, FailureKind::BadAnswer);
        } else {
            const QString key = licenseKeyOf(doc.object());
            if (!key.isEmpty()) {
                // Added before anything else is logged, so that from here on the new key is masked
                // like the old secrets.
                m_spec.secrets << key;
                log(m_spec.keyReceivedLog.arg(key.size()));
                m_receivedKey = key;
                m_outcome.succeed(key);
            } else {
                log(QStringLiteral("← MESSAGE has no license key. decoded: ")
                    + QString::fromUtf8(QJsonDocument(doc.object()).toJson(QJsonDocument::Compact)));
                m_outcome.fail(m_spec.noKeyText, FailureKind::BadAnswer);
            }
        }
        m_connection->disconnectAndClose();
    }

    void onError(const StompFrame &frame)
    {
        // The body is used only when there is no "message" header at all. A header that is present
        // but empty leads to the fallback text, even if the body says something.
        QString text = frame.hasHeader(QStringLiteral("message")) ? frame.header(QStringLiteral("message")) : frame.body;
        if (text.isEmpty())
            text = kStompErrorFallback;
        log(QStringLiteral("← ERROR frame. message=") + frame.header(QStringLiteral("message"))
            + QStringLiteral(" headers=") + frame.headersText() + QStringLiteral(" body=") + frame.body);
        // Gateways echo the frame they reject, which can hold the activation code; what the echo
        // holds must not decide the refusal either.
        const QString said = redactWorldpaySecrets(text, m_spec.secrets);
        m_outcome.fail(said, FailureKind::Server, refusalOfGatewayText(said));
        m_connection->disconnectAndClose();
    }

    void onClosed()
    {
        // States only whether a key had arrived, not its value.
        log(QStringLiteral("← WebSocket closed. ") + m_spec.closedLogLabel
            + (m_receivedKey.isEmpty() ? QStringLiteral("null") : QStringLiteral("present")));
        if (!m_receivedKey.isEmpty())
            m_outcome.succeed(m_receivedKey);
        else
            m_outcome.fail(m_spec.closedText, FailureKind::ConnectionLost);
    }

    void sendConnect()
    {
        log(m_credential.isEmpty() ? QStringLiteral("→ sending CONNECT frame")
                                   : QStringLiteral("→ sending CONNECT frame (x-wp-authorization)"));
        // The host comes from the same gatewayBaseUrl() lookup as the address in open(), so an
        // override or installed address changes both together.
        m_connection->sendConnect(gatewayHost(m_isProduction), m_credential);
    }

    QCoro::Task<> awaitOutcome()
    {
        // Lives in the coroutine's frame and so lasts through the await. The time limit begins
        // after CONNECT was sent; the time spent opening the connection is not part of it.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &m_outcome, [this] {
            log(QStringLiteral("← TIMEOUT after %1s").arg(kAnswerTimeout.count() / 1000));
            m_outcome.fail(QStringLiteral("TimeoutException: ") + m_spec.timeoutText, FailureKind::TimedOut);
        });
        // TimeScale may change the real duration, whereas the log line above names the unscaled
        // limit.
        limit.start(TimeScale::scaled(kAnswerTimeout));

        // Every way out ends here: answer, ERROR frame, stream error, close and time-out all
        // settle the same object.
        co_await qCoro(&m_outcome, &ExchangeOutcome::settled);
        limit.stop();
        // From here the connection looks after its own deletion and m_connection must not be used
        // again; result() reads only m_spec and m_outcome.
        m_connection->disconnectAndDispose();
    }

    QString result() const
    {
        // Success is recognised by the missing error text, not by the key, so a failure has to be
        // recorded with a text that is not empty.
        if (m_outcome.error().isEmpty()) {
            log(QStringLiteral("→ success"));
            return m_outcome.key();
        }
        log(QStringLiteral("→ failed: ") + m_outcome.error());
        // Failures after the connection opened have no HTTP status.
        throw WorldpayError(m_outcome.error(), m_outcome.kind(), -1, m_outcome.refusal());
    }

    RequestExchange m_spec;
    QString m_credential;
    QString m_posId;
    bool m_isProduction;
    // Not owned through this pointer: the connection deletes itself after disconnectAndDispose(),
    // or through deleteLater() when opening fails.
    WorldpayConnection *m_connection = nullptr;
    // Holds the result and also serves as the receiver for the signals of the connection and the
    // timer.
    ExchangeOutcome m_outcome;
    bool m_connected = false;
    bool m_requestSent = false;
    QString m_receivedKey;
};

QCoro::Task<QString> WorldpayService::runRequestExchange(RequestExchange spec, QString credential,
                                                         QString paypointRef, QString posId, bool isProduction)
{
    // Kept in this coroutine's frame. Awaiting run() here, rather than returning its task, keeps
    // the object alive until the exchange is over.
    ExchangeRun exchange(std::move(spec), std::move(credential), std::move(posId), isProduction);
    co_return co_await exchange.run(paypointRef);
}

// Contains no co_await, so the abort frame is sent or the close requested during the call itself;
// only the delayed close comes later.
QCoro::Task<> WorldpayService::cancelSession()
{
    // A local copy, because the static pointer is cleared before the connection is used.
    const QPointer<WorldpayConnection> connection = s_activeConnection;
    // Forgotten in every case, so that a later cancel does nothing.
    s_activeConnection = nullptr;
    if (!connection)
        co_return;
    try {
        qInfo().noquote() << QStringLiteral("[Worldpay] Cancelling session...");
        // An abort needs the POS id, the merchant reference and an open connection; if one is
        // missing, the connection is closed at once. The delayed close below has the connection as
        // its context object, so it lapses if the connection is deleted first.
        if (!s_activePosId.isEmpty() && !s_activeMerchantRef.isEmpty() && connection->isOpen()) {
            connection->send(QStringLiteral("/v1/payment/abort"), s_activePosId,
                             QStringLiteral("{\"merchantTransactionReference\":%1}").arg(jsonString(s_activeMerchantRef)));
            qInfo().noquote() << QStringLiteral("[Worldpay] Sent cancel frame for ") + s_activeMerchantRef;
            // The delay lets the gateway answer the running sale before the connection goes.
            QTimer::singleShot(TimeScale::scaled(kAbortCloseDelay), connection.data(),
                               [connection] { connection->disconnectAndClose(); });
        } else {
            connection->disconnectAndClose();
        }
    } catch (const std::exception &e) {
        // Failures derived from std::exception end in the log, so a cancel does not fail for its
        // caller because of them.
        qWarning().noquote() << QStringLiteral("[Worldpay] Error cancelling session: ") + QString::fromUtf8(e.what());
    }
    co_return;
}

// Takes the second of the dot-separated parts, decodes it and returns its JSON object. Any step
// that fails gives nullopt, which readExpiry() turns into Unreadable.
std::optional<QJsonObject> WorldpayService::decodeJwtPayload(const QString &credential)
{
    const QStringList parts = credential.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return std::nullopt;
    QString payload = parts.at(1);
    // JWT parts come without padding, so it is restored to a multiple of four: 6 characters leave
    // a remainder of 2 and get "==", 7 leave 3 and get "=". An empty part passes this step and
    // fails later as JSON.
    switch (payload.size() % 4) {
    case 1: return std::nullopt; // no Base64 text has this length
    case 2: payload += QLatin1String("=="); break;
    case 3: payload += QLatin1String("="); break;
    default: break;
    }
    // Without the abort flag Qt skips illegal characters, and a damaged payload would decode to
    // different bytes instead of being turned down.
    const auto decoded = QByteArray::fromBase64Encoding(
        payload.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Stateless makes a character cut off at the end count as an error; a stateful decoder would
    // hold it back for a next call that never comes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

namespace {

// Keeps "cannot be read" apart from "has no expiry", since isJwtExpired() answers true for the
// first and false for the second.
enum class Expiry { Unreadable, None, At };

// Reads "exp" as whole seconds since the epoch: a fraction counts by its whole seconds.
Expiry readExpiry(const std::optional<QJsonObject> &payload, double *seconds)
{
    if (!payload)
        return Expiry::Unreadable;
    // A missing "exp" and an explicit null are treated alike: the credential does not expire.
    const QJsonValue exp = payload->value(QStringLiteral("exp"));
    if (exp.isUndefined() || exp.isNull())
        return Expiry::None;
    double value = 0;
    if (exp.isDouble()) {
        value = exp.toDouble();
    } else if (exp.isString()) {
        // Some issuers write the time as a decimal text.
        bool ok = false;
        // " 1700000000.9 " is trimmed, read as 1700000000.9 and floored below to 1700000000; a
        // word such as "soon" makes it Unreadable.
        value = exp.toString().trimmed().toDouble(&ok);
        if (!ok)
            return Expiry::Unreadable;
    } else {
        return Expiry::Unreadable;
    }
    if (!std::isfinite(value))
        return Expiry::Unreadable;
    *seconds = std::floor(value);
    return Expiry::At;
}

} // namespace

bool WorldpayService::isJwtExpired(const QString &credential)
{
    double seconds = 0;
    switch (readExpiry(decodeJwtPayload(credential), &seconds)) {
    // A credential the kiosk cannot read can never be renewed by it: as good as expired. Its set-up
    // is dropped only when the gateway also denies access (the callers test both).
    case Expiry::Unreadable: return true;
    case Expiry::None: return false;
    case Expiry::At: break;
    }
    // Compared to the microsecond, in a range that no real date leaves.
    const auto nowMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    constexpr double kLimitSeconds = 9.0e12; // beyond this the product below leaves 64 bits
    // At the limit the product is 9.0e12 * 1000000 = 9.0e18, still below the 64-bit maximum of
    // about 9.22e18. Values further out are answered by their sign alone: far future is not
    // expired, far past is.
    if (seconds > kLimitSeconds)
        return false;
    if (seconds < -kLimitSeconds)
        return true;
    const qint64 expMicros = qint64(seconds) * 1000000;
    // Strictly later: with exp = 1700000000 the credential still counts as valid at exactly
    // 1700000000000000 microseconds and as expired one microsecond after.
    return nowMicros > expMicros;
}

// Gives nullopt for an unreadable credential as well as for one without an expiry, so an empty
// result does not say whether it is still valid; isJwtExpired() answers that.
std::optional<QDateTime> WorldpayService::jwtExpiryDate(const QString &credential)
{
    double seconds = 0;
    if (readExpiry(decodeJwtPayload(credential), &seconds) != Expiry::At)
        return std::nullopt;
    constexpr double kLimitSeconds = 9.0e12;
    if (std::abs(seconds) > kLimitSeconds)
        return std::nullopt;
    // "exp" counts from the epoch in UTC. The conversion at the end changes only how the instant
    // is displayed.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
    if (!date.isValid())
        return std::nullopt;
    return date.toLocalTime();
}

WorldpayRefusal WorldpayService::refusalOfGatewayText(const QString &gatewayText)
{
    // A status as a number of its own: "403 Forbidden" is one, a terminal "T-14013" is not, nor
    // digits inside an id the gateway quotes back (the kiosk's own request ids are random hex).
    static const QRegularExpression deniedStatus(QStringLiteral("(?<![0-9A-Za-z])40[13](?![0-9A-Za-z])"));
    const QString text = gatewayText.toLower();
    // Denial is tested before the time-out, so a text that mentions both, such as "access denied,
    // request timed out", counts as AccessDenied.
    if (text.contains(QLatin1String("access is denied")) || text.contains(QLatin1String("access denied"))
        || text.contains(QLatin1String("unauthorized")) || deniedStatus.match(text).hasMatch())
        return WorldpayRefusal::AccessDenied;
    if (text.contains(QLatin1String("timed out")))
        return WorldpayRefusal::GatewayTimedOut;
    return WorldpayRefusal::None;
}

WorldpayRefusal WorldpayService::refusalOfUpgradeStatus(int httpStatus)
{
    // Other values, including the -1 used for "no HTTP status", are no refusal.
    return httpStatus == 401 || httpStatus == 403 ? WorldpayRefusal::AccessDenied : WorldpayRefusal::None;
}

bool WorldpayService::isAccessDeniedError(const std::exception &error)
{
    // The refusal stored in the error decides alone. A denial from an ERROR frame has status -1
    // and would be missed if only the status were looked at.
    if (const auto *gateway = dynamic_cast<const WorldpayError *>(&error))
        return gateway->refusal() == WorldpayRefusal::AccessDenied;
    // Any other KioskError is judged by its HTTP status, and an exception of a different type is
    // not a denial.
    const auto *failure = dynamic_cast<const KioskError *>(&error);
    return failure && refusalOfUpgradeStatus(failure->httpStatus()) == WorldpayRefusal::AccessDenied;
}

bool WorldpayService::isAccessDeniedError(const std::exception_ptr &error)
{
    // std::rethrow_exception() must not be given a null pointer.
    if (!error)
        return false;
    try {
        // An exception_ptr cannot be inspected directly, so it is thrown again here and caught by
        // type.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isAccessDeniedError(e);
    } catch (...) {
        // Not a std::exception: not the gateway's, so no refusal of access.
        return false;
    }
}

bool WorldpayService::isProductionEnvironment(const QString &environment)
{
    return KioskConfig::isWorldpayProduction(environment);
}

// The last resort of gatewayBaseUrl(), when nothing valid has been set by any other means.
QUrl WorldpayService::defaultGatewayBaseUrl(bool isProduction)
{
    return isProduction ? QUrl(QStringLiteral("wss://ipscloud.worldpay.com:443/ipc-app/payment"))
                        : QUrl(QStringLiteral("wss://ws.muat.worldpaypp.com:443/ipc-app/payment"));
}

// Addresses are looked up afresh for each connection, so a change affects the next one and leaves
// open ones alone. An invalid or empty URL brings the default back.
void WorldpayService::setGatewayBaseUrl(bool isProduction, const QUrl &baseUrl)
{
    (isProduction ? g_productionBaseUrl : g_testBaseUrl) = baseUrl;
}

namespace {

// An installation setting: the command-line option, then the environment variable, then the
// settings file next to the executable.
QString installationSetting(const QString &option, const char *environment, const QString &settingsKey)
{
    // Without an application object there are no arguments to search, and the settings file below
    // is skipped too, which leaves the environment variable.
    const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // The option as the very last argument has no value after it and is passed over.
        if (arg == option && i + 1 < arguments.size())
            return arguments.at(i + 1).trimmed();
        // "--worldpay-ca=/x.pem" has 13 characters before the equals sign, so mid(14) yields
        // "/x.pem". An empty value after the sign is returned as it is, and the environment and
        // the settings file are then not consulted.
        if (arg.startsWith(option + QLatin1Char('=')))
            return arg.mid(option.size() + 1).trimmed();
    }
    const QString fromEnvironment = QString::fromUtf8(qgetenv(environment)).trimmed();
    // Unlike an empty command-line value, an empty or blank variable counts as not set.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (QCoreApplication::instance()) {
        const QString path = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QString::fromLatin1(KioskConfig::kSettingsFileName));
        if (QFileInfo::exists(path))
            return QSettings(path, QSettings::IniFormat).value(settingsKey).toString().trimmed();
    }
    return {};
}

// The gateway address of this installation (both environments), when one is set: only a
// secure WebSocket address is taken.
const QUrl &installedGatewayUrl()
{
    // Evaluated once, at the first call, and kept for the life of the process. That call has to
    // come after the application object exists, or the arguments and the settings file are left
    // out for good.
    static const QUrl url = [] {
        const QString text = installationSetting(QStringLiteral("--worldpay-url"), "KELVO_WORLDPAY_URL",
                                                 QStringLiteral("worldpay/url"));
        if (text.isEmpty())
            return QUrl();
        const QUrl candidate(text, QUrl::StrictMode);
        // A rejected address does not stop the kiosk: the empty URL sends gatewayBaseUrl() on to
        // the configured or default address.
        if (!candidate.isValid() || candidate.scheme() != QLatin1String("wss") || candidate.host().isEmpty()) {
            qWarning().noquote() << "[Worldpay] The installed gateway address is not a wss:// address; ignored";
            return QUrl();
        }
        return candidate;
    }();
    return url;
}

// Certificate authorities this installation trusts for the gateway in addition to the system's
// (a stand-in gateway's own authority); never for any other connection.
const QList<QSslCertificate> &installedGatewayAuthorities()
{
    // Read once like the address, so a replaced certificate file takes effect after a restart.
    static const QList<QSslCertificate> authorities = [] {
        const QString path = installationSetting(QStringLiteral("--worldpay-ca"), "KELVO_WORLDPAY_CA",
                                                 QStringLiteral("worldpay/ca"));
        if (path.isEmpty())
            return QList<QSslCertificate>();
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
        if (certificates.isEmpty())
            qWarning().noquote() << "[Worldpay] No certificate could be read from the installed gateway authority file";
        return certificates;
    }();
    return authorities;
}

} // namespace

// Precedence is test override, installed address, address set for the environment, built-in
// default. The first two apply to production and test alike and ignore isProduction.
QUrl WorldpayService::gatewayBaseUrl(bool isProduction)
{
    if (g_overrideBaseUrl.isValid())
        return g_overrideBaseUrl;
    if (installedGatewayUrl().isValid())
        return installedGatewayUrl();
    const QUrl &configured = isProduction ? g_productionBaseUrl : g_testBaseUrl;
    return configured.isValid() ? configured : defaultGatewayBaseUrl(isProduction);
}

QString WorldpayService::wsUrl(const QString &paypointRef, bool isProduction)
{
    QString base = gatewayBaseUrl(isProduction).toString(QUrl::FullyEncoded);
    // Removes all trailing slashes, so that exactly one separates the base from the reference.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Encoding keeps the reference within one path segment: "A/1" becomes "A%2F1" instead of
    // adding a level to the path.
    return base + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(paypointRef));
}

QString WorldpayService::gatewayHost(bool isProduction)
{
    return gatewayBaseUrl(isProduction).host();
}

QString WorldpayService::newMessageId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QSslConfiguration WorldpayService::sslConfiguration()
{
    // A copy of the default, so the additional authorities stay with the connections that use this
    // configuration.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QList<QSslCertificate> extra = g_extraCaCertificates + installedGatewayAuthorities();
    // setCaCertificates() replaces the list rather than extending it, so the system's authorities
    // have to be named again beside the extra ones.
    if (!extra.isEmpty())
        configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    return configuration;
}

void WorldpayService::setGatewayUrlOverrideForTests(const QUrl &baseUrl)
{
    g_overrideBaseUrl = baseUrl;
}

void WorldpayService::setExtraCaCertificatesForTests(const QList<QSslCertificate> &certificates)
{
    g_extraCaCertificates = certificates;
}

// Sets the three values that cancelSession() reads. The connection is not taken over: only a
// QPointer to it is kept.
void WorldpayService::setActivePaymentForTests(WorldpayConnection *connection, const QString &posId,
                                               const QString &merchantRef)
{
    s_activeConnection = connection;
    s_activePosId = posId;
    s_activeMerchantRef = merchantRef;
}

WorldpayConnection *WorldpayService::activeConnectionForTests()
{
    return s_activeConnection.data();
}

// The installed address and authorities are not reset, as they are cached for the whole process.
void WorldpayService::resetForTests()
{
    s_activeConnection = nullptr;
    s_activePosId.clear();
    s_activeMerchantRef.clear();
    g_overrideBaseUrl = QUrl();
    g_productionBaseUrl = QUrl();
    g_testBaseUrl = QUrl();
    g_extraCaCertificates.clear();
}

// The sale deletes itself when it has ended, so a caller who keeps the pointer should hold it in a
// QPointer. It is not entered here as the active payment; abort() on the returned sale is the way
// to give it up.
WorldpaySale *WorldpayService::initiatePayment(const WorldpaySaleRequest &request,
                                               WorldpaySale::CaptureCallback onCapture,
                                               WorldpaySale::UnknownOutcomeCallback onUnknownOutcome)
{
    return WorldpaySale::start(request, std::move(onCapture), std::move(onUnknownOutcome));
}

// The credential travels in the body as "terminal_id".
QCoro::Task<> WorldpayService::reportConnected(QString gateway, QString status, QString credential)
{
    // Built before the await: GCC 12 mis-builds string literals inside a co_await expression.
    const QString path = QString::fromLatin1("kiosk/update-payment-status");
    const QString method = QString::fromLatin1("POST");
    const OrderedJson body = OrderedJson::object({{QString::fromLatin1("gateway"), gateway},
                                                  {QString::fromLatin1("status"), status},
                                                  {QString::fromLatin1("terminal_id"), credential}});
    // A report that fails with a std::exception leaves just a warning, and the caller's await
    // completes normally.
    try {
        co_await KioskApi::post(path, body, method, true);
    } catch (const std::exception &) {
        qWarning().noquote() << QStringLiteral("[Worldpay] Payment status report not accepted");
    }
}

void WorldpayService::installAsPollRenewer()
{
    // The callbacks capture nothing and call static functions, so they stay usable however long
    // the poller keeps them.
    ConfigPoller::setCredentialRenewer(
        [](const QString &licenseKey, const QString &paypointRef, const QString &posId, bool production) {
            return refreshToken(licenseKey, paypointRef, posId, production);
        });
    // The lambda picks the exception_ptr overload of isAccessDeniedError(). The expiry check also
    // answers true for a credential that cannot be read, which is why it is supplied together with
    // the denial check.
    ConfigPoller::setCredentialChecks([](const std::exception_ptr &error) { return isAccessDeniedError(error); },
                                      [](const QString &licenseKey) { return isJwtExpired(licenseKey); });
}

} // namespace kelvo

#include "worldpay_service.moc"
