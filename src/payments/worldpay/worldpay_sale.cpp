/*
 * Runs one card sale over a STOMP connection to the gateway and settles how it ended: with a
 * result, with a failure before the terminal was asked for anything, or with an unknown outcome.
 * start() journals the attempt and launches run(); after that, incoming frames drive the sale
 * through subscribing, requesting and reading the result. m_saleSent divides two regimes: before
 * it is set, trouble simply fails the sale; afterwards giveUp() sends an abort, over a second
 * connection if need be, and waits a limited time for the result. An ended sale deletes itself
 * once its connections and capture hand-over are finished.
 */
#include "payments/worldpay/worldpay_sale.h"

#include "core/kiosk_error.h"
#include "core/network_errors.h"
#include "core/time_scale.h"
#include "payments/worldpay/stomp_frame.h"
#include "payments/worldpay/worldpay_connection.h"
#include "payments/worldpay/worldpay_redaction.h"
#include "payments/worldpay/worldpay_service.h"

#include <QDateTime>
#include <QDebug>
#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <QCoroSignal>
#include <QCoroTimer>

#include <optional>

namespace kelvo {

namespace {

// Counts the sale objects in existence, including ended ones still waiting to be disposed: the
// constructor adds one and the destructor takes it away.
int g_live = 0;

// These paths are used only for subscribing. Incoming messages are told apart in onMessage() by
// their subscription id ("sub-result" and so on), so an id changed in one place must be changed in
// the other.
const QString kNotificationDestination = QStringLiteral("/client/v1/payment/notification");
const QString kReceiptDestination = QStringLiteral("/client/v1/payment/receipt");
const QString kResultDestination = QStringLiteral("/client/v1/payment/result");
const QString kCompleteDestination = QStringLiteral("/client/v1/payment/complete");
const QString kErrorDestination = QStringLiteral("/client/v1/error");

// A value as text; absent or null counts as empty.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Numbers and booleans become their text, so 12 gives "12" and true gives "true". Objects and
    // arrays fall through to the empty string, like null.
    if (value.isDouble() || value.isBool())
        return value.toVariant().toString();
    return {};
}

// Gives an empty object when "payments" is missing, is not an array or has no entries. Fields read
// from it then come out empty, and an empty outcome leads finishResult() to the unknown ending
// rather than to a refusal.
QJsonObject firstPayment(const QJsonObject &result)
{
    const QJsonValue payments = result.value(QLatin1String("payments"));
    if (!payments.isArray() || payments.toArray().isEmpty())
        return {};
    return payments.toArray().first().toObject();
}

QString cut(const QString &text, int length)
{
    return text.size() > length ? text.left(length) : text;
}

// The gateway refusing the WebSocket upgrade for the credential.
bool isRefusedCredential(const CallFailure &failure)
{
    return WorldpayService::refusalOfUpgradeStatus(failure.httpStatus) == WorldpayRefusal::AccessDenied;
}

} // namespace

// The object is created without a parent, and maybeDispose() deletes it. The three single-shot
// timers limit its phases: m_saleTimer the sale itself, m_abortWindow the wait for an answer after
// giving up, and m_afterResultTimer how long the connection stays open after a result.
WorldpaySale::WorldpaySale(const WorldpaySaleRequest &request, CaptureCallback onCapture,
                           UnknownOutcomeCallback onUnknown)
    : m_request(request)
    , m_onCapture(std::move(onCapture))
    , m_onUnknown(std::move(onUnknown))
{
    ++g_live;
    m_saleTimer.setSingleShot(true);
    connect(&m_saleTimer, &QTimer::timeout, this, &WorldpaySale::onSaleTimeout);
    m_abortWindow.setSingleShot(true);
    connect(&m_abortWindow, &QTimer::timeout, this, [this] {
        if (hasEnded())
            return;
        log(QStringLiteral("← no result within %1s after the abort").arg(kAbortAnswerWindow.count() / 1000));
        // The request went out and nothing confirmed the abort: whatever error came first, the
        // terminal may have taken the card.
        if (!m_pendingError.isEmpty())
            log(QStringLiteral("→ the error before the abort was: ") + m_pendingError);
        finishUnknown();
    });
    m_afterResultTimer.setSingleShot(true);
    // closeConnection() accepts null, so nothing happens here if the connection has already gone
    // by the time the limit is reached.
    connect(&m_afterResultTimer, &QTimer::timeout, this, [this] { closeConnection(m_connection); });
}

WorldpaySale::~WorldpaySale()
{
    --g_live;
}

int WorldpaySale::liveCount()
{
    return g_live;
}

// Matches exact lower case: "aborted" counts here, while "Aborted" does not and is caught by
// isRefusedOutcome() instead.
bool WorldpaySale::isCancelledOutcome(const QString &outcome)
{
    return outcome == QLatin1String("cancelled") || outcome == QLatin1String("aborted")
        || outcome == QLatin1String("user_cancelled");
}

bool WorldpaySale::isRefusedOutcome(const QString &outcome)
{
    // Words that say the card or the terminal turned the sale down, in whatever case they come:
    // no money moved. A cancel word in another case than the gateway's own is one of them too
    // (shown as a decline). A bare "failed" is not: it names no refusal, and a sale can fail after
    // the card was charged, so it stays unknown for staff.
    static const char *const kWords[] = {"declined", "refused", "rejected", "cancelled", "aborted", "user_cancelled"};
    for (const char *word : kWords) {
        if (outcome.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Microseconds since the epoch in base 36, in upper case. A count of about 1.7e15 lies between
// 36^9 (about 1.0e14) and 36^10 (about 3.7e15), so the reference has ten characters. Uniqueness
// rests on the clock: two calls within the same microsecond would give the same text.
QString WorldpaySale::newMerchantRef()
{
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    return QString::number(micros, 36).toUpper();
}

QString WorldpaySale::saleRequestBody(qint64 amountMinor, const QString &merchantRef)
{
    // Written by hand: the gateway reads the keys in this order, and QJsonObject sorts them.
    const QByteArray ref = QJsonDocument(QJsonArray{merchantRef}).toJson(QJsonDocument::Compact);
    // The reference is serialised as a one-element array and the brackets are cut off, which
    // leaves a quoted, escaped JSON string: ["LX3"] becomes "LX3". With 1250 minor units the body
    // holds "merchantTransactionReference":"LX3" and "amount":1250. Both values go into one arg()
    // call, so a percent sign in the reference is not taken for a placeholder.
    return QStringLiteral("{\"paymentType\":\"sale\",\"merchantTransactionReference\":%1,"
                          "\"instruction\":{\"value\":{\"amount\":%2},\"paymentInstrument\":{\"type\":\"card/present\"}}}")
        .arg(QString::fromUtf8(ref.mid(1, ref.size() - 2)), QString::number(amountMinor));
}

// The caller does not own the returned sale, which deletes itself after it has ended, so a pointer
// kept for longer has to be a guarded one such as QPointer.
WorldpaySale *WorldpaySale::start(const WorldpaySaleRequest &request, CaptureCallback onCapture,
                                  UnknownOutcomeCallback onUnknownOutcome)
{
    auto *sale = new WorldpaySale(request, std::move(onCapture), std::move(onUnknownOutcome));
    // On disk before anything can reach the terminal.
    sale->m_journalId = PaymentJournal::begin(QStringLiteral("Worldpay"), request.journal, request.amountMinor,
                                              request.currencyCode, {});
    // Connected before the caller has the pointer. Qt runs directly connected slots in the order
    // of connection, so the journal is settled before the caller's own slots hear of the end.
    connect(sale, &WorldpaySale::ended, sale, &WorldpaySale::settleJournal);
    // The task is dropped on purpose: a QCoro task starts at once and carries on by itself after
    // its first suspension.
    sale->run();
    return sale;
}

QString WorldpaySale::redacted(const QString &text) const
{
    return redactWorldpaySecrets(text, {m_request.credential});
}

// Masks the finished line, so callers can pass gateway text to it as it came.
void WorldpaySale::log(const QString &line) const
{
    qInfo().noquote() << redacted(QStringLiteral("[Worldpay] initiatePayment ") + line);
}

// Opens the connection, prepares the merchant reference and sends CONNECT. The sale request is not
// sent here but in onFrame(), after the gateway has acknowledged the subscriptions.
QCoro::Task<> WorldpaySale::run()
{
    QPointer<WorldpaySale> self(this);
    const QString url = WorldpayService::wsUrl(m_request.paypointRef, m_request.isProduction);
    log(QStringLiteral("→ connecting to ") + url);
    log(QStringLiteral("→ posId: %1, amount: %2, production: %3")
            .arg(m_request.posId, QString::number(m_request.amountMinor),
                 m_request.isProduction ? QStringLiteral("true") : QStringLiteral("false")));

    auto *connection = new WorldpayConnection(QStringLiteral("initiatePayment"), this);
    m_connection = connection;
    std::optional<CallFailure> openError;
    try {
        co_await connection->open(QUrl(url), m_request.credential);
    } catch (const KioskError &e) {
        // Keeps the details of the error, because isRefusedCredential() needs the HTTP status to
        // recognise a refused credential. The handler below has only a text to offer.
        openError = CallFailure::of(e);
    } catch (const std::exception &e) {
        openError = CallFailure{QString::fromUtf8(e.what())};
    }
    // The sale may have been deleted during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    // From here on abort() acts by itself. While m_opening was set it only left its request in
    // m_abortRequested, which the two branches below honour.
    m_opening = false;
    if (openError) {
        openError->text = redacted(openError->text);
        log(QStringLiteral("→ failed: ") + openError->text);
        // The sale has no signals connected to this object yet, so it is deleted directly.
        // Clearing m_connection keeps finishFailed() from closing it again and lets maybeDispose()
        // pass.
        connection->deleteLater();
        m_connection = nullptr;
        if (m_abortRequested)
            finishCancelledBeforeSale();
        else
            finishFailed(*openError, isRefusedCredential(*openError));
        co_return;
    }
    if (m_abortRequested) {
        // Given up while the connection opened: nothing was asked of the terminal.
        finishCancelledBeforeSale();
        co_return;
    }

    log(QStringLiteral("→ STOMP connection opened"));
    connection->startHeartbeat();
    // The reference is made and journalled before CONNECT goes out, so it is on record by the time
    // the terminal can be asked for money. The abort and the check for foreign results both rely
    // on it.
    m_merchantRef = newMerchantRef();
    PaymentJournal::noteProviderId(m_journalId, QStringLiteral("kiosk_reference"), m_merchantRef);
    log(QStringLiteral("→ merchantTransactionReference: ") + m_merchantRef);

    // Connected only after opening has succeeded, so a failure to open is reported once, by the
    // exception above. Each handler carries its connection along, because onFrame() and
    // onConnectionLost() must tell the sale's own connection from the recovery one.
    connect(connection, &WorldpayConnection::frameReceived, this,
            [this, connection](const StompFrame &frame) { onFrame(connection, frame); });
    connect(connection, &WorldpayConnection::streamError, this,
            [this, connection](const QString &error, FailureKind kind) {
                log(QStringLiteral("← WebSocket error: ") + error);
                onConnectionLost(connection, {error, kind});
            });
    connect(connection, &WorldpayConnection::streamClosed, this, [this, connection] {
        log(QStringLiteral("← WebSocket closed"));
        onConnectionLost(connection, {kClosedText, FailureKind::ConnectionLost});
    });
    // Queued so that maybeDispose() runs after the connection's destruction is complete and it no
    // longer counts among the sale's children.
    connect(connection, &QObject::destroyed, this, &WorldpaySale::maybeDispose, Qt::QueuedConnection);

    connection->sendConnect(WorldpayService::gatewayHost(m_request.isProduction), m_request.credential);
    log(QStringLiteral("→ sending CONNECT frame (x-wp-authorization)"));
    // The time limit starts with CONNECT; the time spent opening the WebSocket is not part of it.
    m_saleTimer.start(TimeScale::scaled(kSaleTimeout));
}

// Handles the frames of both connections. The sale's own goes from CONNECTED through the
// subscriptions and their RECEIPT to the sale request; the recovery one takes the same steps but
// ends in an abort, and it never sends a sale.
void WorldpaySale::onFrame(WorldpayConnection *connection, const StompFrame &frame)
{
    // Worked out before anything is closed: closeConnection() clears m_connection, and a
    // comparison made after that would take the sale's own connection for the recovery one.
    const bool recovery = connection != m_connection;
    log(QStringLiteral("← frame command: ") + frame.command);
    // On the sale's own connection only the first CONNECTED counts; a repeated one ends up in the
    // unhandled-frame log and does not subscribe twice. The recovery connection does not use
    // m_connected, which belongs to the first connection.
    if (frame.command == QLatin1String("CONNECTED") && !(recovery ? false : m_connected)) {
        if (recovery) {
            log(QStringLiteral("← CONNECTED. Subscribing to the result + sending abort..."));
            // Subscribes to the result before the abort goes out, so that the gateway's answer to
            // the abort has somewhere to arrive.
            connection->subscribe(QStringLiteral("sub-result"), kResultDestination);
            connection->subscribe(QStringLiteral("sub-error"), kErrorDestination, true);
            return;
        }
        m_connected = true;
        log(QStringLiteral("← CONNECTED. Subscribing to all payment destinations + sending..."));
        connection->subscribe(QStringLiteral("sub-notification"), kNotificationDestination);
        connection->subscribe(QStringLiteral("sub-receipt"), kReceiptDestination);
        connection->subscribe(QStringLiteral("sub-result"), kResultDestination);
        connection->subscribe(QStringLiteral("sub-complete"), kCompleteDestination);
        connection->subscribe(QStringLiteral("sub-error"), kErrorDestination, true);
        return;
    }
    // The acknowledgement that the subscriptions are in place. Sending the sale or the abort
    // earlier could let the result pass before anyone listens for it.
    if (frame.command == QLatin1String("RECEIPT") && frame.header(QStringLiteral("receipt-id")) == QLatin1String("sub-done")) {
        if (recovery) {
            sendAbort(connection);
            return;
        }
        // m_saleSent lets the request out once only; a second receipt cannot charge the customer
        // again.
        if (!m_saleSent && !hasEnded()) {
            if (m_abortRequested) {
                // Cancelled while subscribing: the sale request never goes out.
                closeConnection(connection);
                finishCancelledBeforeSale();
                return;
            }
            // Set before the send: from this moment an error, a lost connection or a timeout must
            // be treated as a possible charge, even if the frame did not get through.
            m_saleSent = true;
            const QString body = saleRequestBody(m_request.amountMinor, m_merchantRef);
            log(QStringLiteral("→ Sending Sale request (Payment request) /v1/payment body: ") + body);
            connection->send(QStringLiteral("/v1/payment"), m_request.posId, body);
        }
        if (!hasEnded())
            emit statusUpdate(QStringLiteral("waiting"));
        return;
    }
    if (frame.command == QLatin1String("MESSAGE")) {
        onMessage(connection, frame);
        return;
    }
    if (frame.command == QLatin1String("ERROR")) {
        const QString text = redacted(frame.hasHeader(QStringLiteral("message")) ? frame.header(QStringLiteral("message"))
                                                                                : frame.body);
        log(QStringLiteral("← ERROR: ") + text);
        // Under STOMP the server closes the connection after an ERROR frame, so it is given up
        // first. If the sale was already sent, giveUp() then finds no open connection and takes
        // its abort to a new one. An ERROR on the recovery connection starts no further attempt;
        // the abort window runs out instead.
        closeConnection(connection);
        if (!recovery)
            gatewayError(text);
        return;
    }
    log(QStringLiteral("← unhandled frame: ") + frame.command + QStringLiteral(" headers=") + frame.headersText());
}

// Sorts messages by subscription id. Only a result that belongs to this sale can complete it; an
// error or an unreadable result on the sale's own connection goes through gatewayFailure(), which
// fails the sale or aborts it depending on m_saleSent.
void WorldpaySale::onMessage(WorldpayConnection *connection, const StompFrame &frame)
{
    const bool recovery = connection != m_connection;
    const QString subscription = frame.header(QStringLiteral("subscription"));
    log(QStringLiteral("← MESSAGE sub=") + subscription + QStringLiteral(" body: ") + cut(frame.body, 300));
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(frame.body.toUtf8(), &parseError);
    const bool isObject = parseError.error == QJsonParseError::NoError && doc.isObject();

    if (subscription == QLatin1String("sub-notification")) {
        if (!isObject)
            return;
        const QString text = textOf(doc.object().value(QLatin1String("notificationText")));
        log(QStringLiteral("← notification: ") + text);
        if (!text.isEmpty() && !hasEnded())
            emit statusUpdate(text);
        return;
    }
    // Receipts are still accepted after the sale has ended, because handCapture() may be waiting
    // for the customer's copy that follows the result.
    if (subscription == QLatin1String("sub-receipt")) {
        if (!isObject) {
            log(QStringLiteral("← receipt decode error: the receipt is not a JSON object"));
            return;
        }
        if (!m_saleSent) {
            // An earlier sale's receipt: it must not be printed for this customer.
            log(QStringLiteral("← receipt ignored: it came before the sale request"));
            return;
        }
        const QString type = textOf(doc.object().value(QLatin1String("type")));
        const QString content = textOf(doc.object().value(QLatin1String("content")));
        if (content.isEmpty())
            return;
        // Strict: a character outside the Base64 alphabet (also one beyond Latin-1, which
        // toLatin1 turns into '?') rejects the receipt.
        const auto bytes = QByteArray::fromBase64Encoding(content.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes) {
            log(QStringLiteral("← receipt decode error: the content is not Base64"));
            return;
        }
        // Stateless makes a character cut off at the end count as an error instead of being kept
        // for a next call. decode() converts only when its value is assigned to a QString, so
        // hasError() has to be asked after the assignment to text.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(*bytes);
        if (utf8.hasError()) {
            log(QStringLiteral("← receipt decode error: the content is not UTF-8"));
            return;
        }
        log(QStringLiteral("← receipt type=") + type);
        // A later customer receipt replaces an earlier one. Receipts of other types are only
        // passed on through the signal.
        if (type == QLatin1String("customer"))
            m_customerReceipt = text;
        emit receiptReceived(type, text);
        return;
    }
    if (subscription == QLatin1String("sub-result")) {
        if (!isObject) {
            log(QStringLiteral("← result decode error: ")
                + (parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                               : QStringLiteral("not a JSON object")));
            // An unreadable result proves nothing about the money. The connection stays open, so
            // if the sale was sent, the abort goes out on it and a readable result can still
            // arrive. On the recovery connection the sale just keeps waiting until the window
            // ends.
            if (!recovery)
                gatewayFailure({kInvalidResultText, FailureKind::BadAnswer}, false);
            return;
        }
        const QJsonObject payment = firstPayment(doc.object());
        log(QStringLiteral("← v1/payment/result received. outcome=") + textOf(payment.value(QLatin1String("outcome")))
            + QStringLiteral(" result=") + textOf(payment.value(QLatin1String("result"))));
        if (!recovery && !m_saleSent) {
            // Nothing was asked of the terminal yet: a result now (one the gateway still held for
            // the paypoint) belongs to an earlier sale, and must not capture this one.
            qWarning().noquote() << QStringLiteral("[Worldpay] Result ignored: it came before the sale request");
            return;
        }
        if (const QString foreign = foreignResultReason(doc.object()); !foreign.isEmpty()) {
            // Another sale's result (an earlier sale on the same paypoint): it neither ends nor
            // captures this one.
            qWarning().noquote() << QStringLiteral("[Worldpay] Result ignored: ") + foreign;
            return;
        }
        // The first matching result decides; a repeated one after the end changes nothing.
        if (!hasEnded())
            finishResult(doc.object());
        // The recovery connection exists only to abort and hear the answer, so it closes here. The
        // sale's own stays open for the receipt and the complete message.
        if (recovery)
            closeConnection(connection);
        return;
    }
    if (subscription == QLatin1String("sub-complete")) {
        log(QStringLiteral("← v1/payment/complete notification received"));
        // Closing here, rather than at the after-result limit, lets the sale be disposed early. It
        // also ends the receipt wait in handCapture(), which runs only while m_connection is set.
        closeConnection(connection);
        return;
    }
    if (subscription == QLatin1String("sub-error")) {
        log(QStringLiteral("← error received: ") + redacted(frame.body));
        closeConnection(connection);
        if (!recovery)
            gatewayError(QStringLiteral("Worldpay Error: ") + redacted(frame.body));
        return;
    }
}

// Returns why a result belongs to another sale, or an empty text if nothing contradicts this one.
// References are compared before amounts, each at the top level and in the first payment. For a
// sale of 1250, a numeric amount of 900 makes the result foreign; a field that is missing, or an
// amount that is not a number, is no evidence either way.
QString WorldpaySale::foreignResultReason(const QJsonObject &result) const
{
    const QJsonObject payment = firstPayment(result);
    for (const QJsonObject &where : {result, payment}) {
        const QJsonValue ref = where.value(QLatin1String("merchantTransactionReference"));
        if (!ref.isUndefined() && !ref.isNull() && textOf(ref) != m_merchantRef)
            return QStringLiteral("merchant reference %1, this sale's is %2").arg(textOf(ref), m_merchantRef);
    }
    for (const QJsonObject &where : {result, payment}) {
        for (const char *key : {"transactionValue", "amount"}) {
            const QJsonValue value = where.value(QLatin1String(key));
            if (value.isDouble() && qint64(value.toDouble()) != m_request.amountMinor)
                return QStringLiteral("amount %1, this sale's is %2").arg(qint64(value.toDouble())).arg(m_request.amountMinor);
        }
    }
    return {};
}

void WorldpaySale::gatewayError(const QString &text)
{
    // The gateway says why only in words: they are read once, here, for a refused credential.
    gatewayFailure({text, FailureKind::Server},
                   WorldpayService::refusalOfGatewayText(text) == WorldpayRefusal::AccessDenied);
}

// Before the sale request a failure is final and can carry the access denial. After it the failure
// text is only remembered for the log, since the sale may still turn out to be paid.
void WorldpaySale::gatewayFailure(const CallFailure &failure, bool accessDenied)
{
    if (hasEnded())
        return;
    if (!m_saleSent) {
        finishFailed(failure, accessDenied);
        return;
    }
    // The request went out: the terminal may still be taking the card. Abort it and see.
    if (m_pendingError.isEmpty())
        m_pendingError = failure.text;
    giveUp(GiveUp::GatewayError);
}

void WorldpaySale::onConnectionLost(WorldpayConnection *connection, const CallFailure &failure)
{
    // A lost recovery connection is replaced while the sale is open. m_recovery has to be cleared
    // first, because reconnectAndAbort() does nothing while it is set.
    if (connection == m_recovery) {
        m_recovery = nullptr;
        connection->disconnectAndDispose();
        if (!hasEnded())
            reconnectAndAbort();
        return;
    }
    // A connection the sale has already let go of has no more say in how it ends.
    if (connection != m_connection)
        return;
    m_connection = nullptr;
    connection->disconnectAndDispose();
    if (hasEnded())
        return;
    if (!m_saleSent) {
        if (m_abortRequested)
            finishCancelledBeforeSale();
        else
            finishFailed({redacted(failure.text), failure.kind});
        return;
    }
    if (m_givingUp) {
        // The abort went out on this connection; its answer now has to come on another.
        reconnectAndAbort();
        return;
    }
    giveUp(GiveUp::LostConnection);
}

// Handles the limit on the whole sale. Once giving up has begun, the abort window is the limit
// that counts.
void WorldpaySale::onSaleTimeout()
{
    if (hasEnded() || m_givingUp)
        return;
    log(QStringLiteral("← TIMEOUT after %1s").arg(kSaleTimeout.count() / 1000));
    if (!m_saleSent) {
        closeConnection(m_connection);
        finishFailed({kTimeoutText, FailureKind::TimedOut});
        return;
    }
    m_pendingError.clear();
    giveUp(GiveUp::Timeout);
}

// The request is remembered in m_abortRequested, so a second call does nothing. What follows
// depends on progress: during the opening run() picks it up, before the sale request the sale ends
// as cancelled, and after it the terminal has to be told.
void WorldpaySale::abort()
{
    if (m_abortRequested || hasEnded())
        return;
    m_abortRequested = true;
    if (m_opening)
        return; // run() ends the sale once the opening has settled
    if (!m_saleSent) {
        closeConnection(m_connection);
        finishCancelledBeforeSale();
        return;
    }
    giveUp(GiveUp::Cancel);
}

// Switches a sent sale from waiting to aborting, once at most: the first reason wins. It does not
// end the sale, because the card may already have been charged; a result or the end of the abort
// window does.
void WorldpaySale::giveUp(GiveUp reason)
{
    if (m_givingUp || hasEnded())
        return;
    m_givingUp = true;
    m_saleTimer.stop();
    const char *why = reason == GiveUp::Cancel ? "cancel"
                    : reason == GiveUp::Timeout ? "time limit"
                    : reason == GiveUp::LostConnection ? "connection lost"
                                                       : "gateway error";
    log(QStringLiteral("→ giving up the sale (%1); aborting ").arg(QLatin1String(why)) + m_merchantRef);
    // Started before the abort is sent, so one window covers the reconnects, their pauses and the
    // wait for the answer together.
    m_abortWindow.start(TimeScale::scaled(kAbortAnswerWindow));
    if (m_connection && m_connection->isOpen())
        sendAbort(m_connection);
    else
        reconnectAndAbort();
}

// Names the sale by its merchant reference, quoted in the same way as in the sale request:
// {"merchantTransactionReference":"LX3"}.
void WorldpaySale::sendAbort(WorldpayConnection *connection)
{
    const QByteArray ref = QJsonDocument(QJsonArray{m_merchantRef}).toJson(QJsonDocument::Compact);
    connection->send(QStringLiteral("/v1/payment/abort"), m_request.posId,
                     QStringLiteral("{\"merchantTransactionReference\":%1}").arg(QString::fromUtf8(ref.mid(1, ref.size() - 2))));
    qInfo().noquote() << QStringLiteral("[Worldpay] Sent cancel frame for ") + m_merchantRef;
}

// Opens a replacement connection for the abort, trying again until one opens, the sale ends or the
// attempts are used up. It stops after CONNECT; onFrame() subscribes and sends the abort when the
// gateway answers.
QCoro::Task<> WorldpaySale::reconnectAndAbort()
{
    QPointer<WorldpaySale> self(this);
    // self is tested first, so no member is read once the sale has gone. The loop also stops as
    // soon as a recovery connection is in place.
    while (self && !hasEnded() && !m_recovery) {
        // The count is kept for the whole sale and not per call, so a recovery connection that
        // opens and is then lost uses up the same allowance.
        if (m_recoveryAttempts >= kReconnectAttempts) {
            log(QStringLiteral("→ abort could not be delivered"));
            // The window decides: an unknown outcome unless the gateway said why it failed.
            co_return;
        }
        // The first attempt goes out at once; later ones pause first. The sale can end or be
        // deleted during the pause, hence the second check.
        if (m_recoveryAttempts > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(kReconnectPause)));
        if (!self || hasEnded() || m_recovery)
            co_return;
        ++m_recoveryAttempts;
        auto *connection = new WorldpayConnection(QStringLiteral("abortPayment"), this);
        const QString url = WorldpayService::wsUrl(m_request.paypointRef, m_request.isProduction);
        qInfo().noquote() << QStringLiteral("[Worldpay] abortPayment → connecting to ") + url;
        bool opened = true;
        try {
            co_await connection->open(QUrl(url), m_request.credential);
        } catch (const std::exception &e) {
            opened = false;
            qWarning().noquote() << QStringLiteral("[Worldpay] abortPayment → failed: ")
                    + redacted(QString::fromUtf8(e.what()));
        }
        if (!self)
            co_return;
        // A connection that opens after the sale has ended is dropped like one that failed, and
        // the loop condition then ends the loop.
        if (!opened || hasEnded()) {
            connection->deleteLater();
            continue;
        }
        m_recovery = connection;
        connection->startHeartbeat();
        connect(connection, &WorldpayConnection::frameReceived, this,
                [this, connection](const StompFrame &frame) { onFrame(connection, frame); });
        // The failure passed on is empty, because onConnectionLost() does not look at it for the
        // recovery connection.
        connect(connection, &WorldpayConnection::streamError, this,
                [this, connection](const QString &, FailureKind) { onConnectionLost(connection, {}); });
        connect(connection, &WorldpayConnection::streamClosed, this,
                [this, connection] { onConnectionLost(connection, {}); });
        connect(connection, &QObject::destroyed, this, &WorldpaySale::maybeDispose, Qt::QueuedConnection);
        connection->sendConnect(WorldpayService::gatewayHost(m_request.isProduction), m_request.credential);
        co_return;
    }
}

// Takes the final result from either connection. The outcome and the gateway reference are stored
// first, since finishUnknown() reports that reference and settleJournal() reads the outcome when
// ended() is emitted.
void WorldpaySale::finishResult(const QJsonObject &result)
{
    const QJsonObject payment = firstPayment(result);
    m_result = result;
    m_outcome = textOf(payment.value(QLatin1String("outcome")));
    m_gatewayRef = textOf(payment.value(QLatin1String("gatewayTransactionReference")));
    log(QStringLiteral("→ payment flow progressing (awaiting complete notification in background). outcome=")
        + (payment.isEmpty() ? QStringLiteral("?") : m_outcome));
    if (!isKnownOutcome(m_outcome)) {
        // A word that says neither paid, nor refused, nor cancelled (or none at all) proves nothing
        // about the money: a new sale could charge the customer twice, so staff must look.
        qWarning().noquote() << QStringLiteral("[Worldpay] Result with an outcome the kiosk does not know: \"")
                + m_outcome + QStringLiteral("\"");
        finishUnknown();
        return;
    }
    m_end = End::Result;
    markEnded();
    // handCapture() runs up to its first wait before returning here, so m_captureInFlight is
    // already set and the sale cannot be disposed while the capture is on its way.
    if (isCapturedOutcome(m_outcome))
        handCapture();
    // After an abort nothing more is expected on the sale's own connection.
    if (m_givingUp)
        closeConnection(m_connection);
    else
        m_afterResultTimer.start(TimeScale::scaled(kAfterResultLimit));
    emit ended();
}

// Reports the captured payment through the callback, with the customer's receipt if it arrives
// within the grace period. It is started without being awaited, so ended() can be emitted before
// the hand-over has finished.
QCoro::Task<> WorldpaySale::handCapture()
{
    m_captureInFlight = true;
    QPointer<WorldpaySale> self(this);
    if (m_customerReceipt.isEmpty() && m_connection && m_connection->isOpen()) {
        // The terminal sends the customer's receipt around the result; it goes with the capture
        // when it comes soon enough. The sale stays alive meanwhile (m_captureInFlight).
        // Counted in ticks of the wait itself rather than read off a clock: a busy machine can only
        // make the grace longer, never end it before its ticks have passed.
        constexpr std::chrono::milliseconds tick{10};
        // A scaled grace of 250 ms gives 25 ticks of 10 ms. One of 4 ms would divide to 0 and is
        // raised to one tick.
        const int ticks = std::max(1, TimeScale::scaled(kReceiptGrace) / int(tick.count()));
        for (int waited = 0; waited < ticks && m_customerReceipt.isEmpty() && m_connection; ++waited)
            co_await QCoro::sleepFor(tick);
    }
    CardCapture capture;
    capture.provider = QStringLiteral("Worldpay");
    // The gateway's reference identifies the payment; the merchant reference is ours and always there.
    capture.reference = m_gatewayRef.isEmpty() ? m_merchantRef : m_gatewayRef;
    capture.amountMinor = m_request.amountMinor;
    capture.currencyCode = m_request.currencyCode;
    capture.customerReceipt = m_customerReceipt;
    // The callback and the journal id are copied into the coroutine, because both are needed until
    // the hand-over has finished, even if the sale is deleted in the meantime.
    const CaptureCallback onCapture = m_onCapture;
    qInfo().noquote() << QStringLiteral("[Worldpay] Payment captured, reference ") + capture.reference;
    const QString journalId = m_journalId;
    if (onCapture) {
        try {
            co_await onCapture(capture);
            // The captured record is written: the started one has done its work.
            PaymentJournal::settled(journalId);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Worldpay] capture hand-over failed: ") + QString::fromUtf8(e.what());
            // Its started record is settled from disk (an unknown outcome staff can resolve).
            PaymentJournal::leaveBehind(journalId);
        }
    }
    if (!self)
        co_return;
    m_captureInFlight = false;
    // The last connection may have gone while the capture was in flight, when its signal could not
    // yet dispose of the sale, so the check is repeated here.
    maybeDispose();
}

void WorldpaySale::finishCancelledBeforeSale()
{
    finishFailed({kCancelledBeforeSaleText, FailureKind::Other});
}

// To be called only while m_saleSent is false: settleJournal() records this ending as one without
// money. A failure after the request has to go through giveUp().
void WorldpaySale::finishFailed(const CallFailure &failure, bool accessDenied)
{
    if (hasEnded())
        return;
    m_failure = failure;
    m_accessDenied = accessDenied;
    m_end = End::Failed;
    log(QStringLiteral("→ failed: ") + failure.text);
    markEnded();
    closeConnection(m_connection);
    closeConnection(m_recovery);
    emit ended();
}

// The ending for a sale that may or may not have charged the card: no usable answer came within
// the abort window, or the result carried an unfamiliar outcome.
void WorldpaySale::finishUnknown()
{
    if (hasEnded())
        return;
    m_end = End::Unknown;
    qWarning().noquote() << QStringLiteral("[Worldpay] Sale ") + m_merchantRef
            + QStringLiteral(" was given up without an answer; its outcome is unknown");
    markEnded();
    closeConnection(m_connection);
    closeConnection(m_recovery);
    // Has to run before ended(), because settleJournal() then closes the started record on the
    // understanding that the unknown outcome has been passed on.
    if (m_onUnknown) {
        CardCapture attempt;
        attempt.provider = QStringLiteral("Worldpay");
        // The gateway's reference where a result named one: staff find the payment by it.
        attempt.reference = m_gatewayRef.isEmpty() ? m_merchantRef : m_gatewayRef;
        attempt.amountMinor = m_request.amountMinor;
        attempt.currencyCode = m_request.currencyCode;
        m_onUnknown(attempt);
    }
    emit ended();
}

// Runs on ended() and closes the journal record according to m_end, so m_end and m_outcome must be
// set before the signal is emitted.
void WorldpaySale::settleJournal()
{
    switch (m_end) {
    case End::Failed:
        // Failures end a sale only where nothing was charged (see above).
        PaymentJournal::endWithoutMoney(m_journalId);
        break;
    case End::Unknown:
        // The unknown outcome is with the captured payments service (m_onUnknown ran first).
        PaymentJournal::settled(m_journalId);
        break;
    case End::Result:
        // finishResult() lets only known outcomes get this far, so one that is not a capture is a
        // refusal or a cancellation.
        if (!isCapturedOutcome(m_outcome))
            PaymentJournal::endWithoutMoney(m_journalId);
        break; // a capture is settled once handed over
    case End::None:
        break;
    }
}

// Stops both limits so that neither can act on an ended sale. The zero timer puts the disposal
// check off until control is back in the event loop, and covers an ending that leaves no
// connection whose destruction would trigger it.
void WorldpaySale::markEnded()
{
    m_saleTimer.stop();
    m_abortWindow.stop();
    QTimer::singleShot(0, this, &WorldpaySale::maybeDispose);
}

// Lets go of either connection; null is accepted. The members are cleared first, so that the rest
// of the sale sees the connection as gone while it is still shutting down.
void WorldpaySale::closeConnection(WorldpayConnection *connection)
{
    if (!connection)
        return;
    if (connection == m_connection)
        m_connection = nullptr;
    if (connection == m_recovery)
        m_recovery = nullptr;
    // Removes every link to this sale, so late frames and close signals no longer reach it. That
    // includes the destroyed signal, which is why it is connected again below; without it nothing
    // might call maybeDispose() when the connection has gone.
    QObject::disconnect(connection, nullptr, this, nullptr);
    connect(connection, &QObject::destroyed, this, &WorldpaySale::maybeDispose, Qt::QueuedConnection);
    connection->disconnectAndDispose();
}

// Can be called at any time and deletes the sale only when nothing depends on it any more. Each
// event that may clear the last obstacle calls it: the end of the sale, a destroyed connection and
// a finished hand-over. m_disposing keeps the deletion from being scheduled twice.
void WorldpaySale::maybeDispose()
{
    if (m_disposing || !hasEnded() || m_connection || m_recovery || m_captureInFlight)
        return;
    // Connections that are closing are children: wait until they have gone.
    if (!findChildren<WorldpayConnection *>(Qt::FindDirectChildrenOnly).isEmpty())
        return;
    m_disposing = true;
    deleteLater();
}

} // namespace kelvo
