/*
 * Runs a STOMP exchange over a WebSocket, from the handshake to a delayed close. open() comes
 * first and once; it waits on an OpenWaiter that socket signals and a timer race to settle. After
 * it, sendConnect(), subscribe() and send() build frames that leave through sendFrame(), while
 * text and binary messages meet in handleBytes() and go out as frameReceived(). Flags tie the
 * parts together: m_openDone separates opening failures from stream failures, m_streamClosedSent
 * stops frames and sends after the end, and m_closing makes the shutdown run once.
 * disconnectAndDispose() builds on disconnectAndClose() and then deletes the object.
 */
#include "payments/worldpay/worldpay_connection.h"

#include "core/time_scale.h"
#include "core/kiosk_error.h"
#include "core/network_errors.h"
#include "payments/worldpay/worldpay_service.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QWebSocket>

#include <QCoroSignal>

namespace kelvo {

namespace {

// Settles the opening once: the first of connected, error, disconnected and the time limit wins.
class OpenWaiter : public QObject
{
    Q_OBJECT
public:
    // Later calls are dropped, so the first cause is kept: a refused upgrade reports an error and
    // then a disconnection, and the error's text with its HTTP status survives.
    void finish(const CallFailure &failure)
    {
        if (m_done)
            return;
        // Both members are set before the signal, because open() reads failure() when it resumes
        // and checks isDone() when the result came before it was waiting.
        m_done = true;
        m_failure = failure;
        emit done();
    }
    bool isDone() const { return m_done; }
    // Empty text: the socket opened.
    CallFailure failure() const { return m_failure; }

signals:
    void done();

private:
    bool m_done = false;
    CallFailure m_failure;
};

// Several certificates of a chain can fail for the same reason, so repeated texts are merged in
// order of first appearance: A, B, A becomes "A; B".
QString sslErrorsText(const QList<QSslError> &errors)
{
    QStringList texts;
    for (const QSslError &e : errors)
        texts << e.errorString();
    texts.removeDuplicates();
    return texts.join(QStringLiteral("; "));
}

} // namespace

WorldpayConnection::WorldpayConnection(const QString &operation, QObject *parent)
    : QObject(parent)
    , m_operation(operation)
{
    // Sets the interval without starting the timer; startHeartbeat() does that once the session is
    // ready for it.
    m_heartbeat.setInterval(TimeScale::scaled(WorldpayService::kKeepAliveInterval));
    connect(&m_heartbeat, &QTimer::timeout, this, [this] {
        // The timer ends itself once the socket is no longer open, so a lost connection needs no
        // separate stop.
        if (!isOpen()) {
            m_heartbeat.stop();
            return;
        }
        qInfo().noquote() << QStringLiteral("[Worldpay] Sending Heartbeat");
        // A bare line feed is STOMP's heart-beat. It is not a frame and so bypasses sendFrame().
        m_socket->sendTextMessage(QStringLiteral("\n"));
    });
}

WorldpayConnection::~WorldpayConnection()
{
    // The socket is a child object and is deleted after this body. abort() ends it at once,
    // without the closing handshake, because no event loop turn is left to this object.
    m_heartbeat.stop();
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

void WorldpayConnection::log(const QString &line) const
{
    qInfo().noquote() << QStringLiteral("[Worldpay] %1 %2").arg(m_operation, line);
}

QString WorldpayConnection::stompAuthorization(const QString &credential)
{
    // The whitespace is optional in the pattern, so "BEARER  abc " and "bearerabc" both give
    // "abc".
    static const QRegularExpression leadingBearer(QStringLiteral("^bearer\\s*"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QString value = credential;
    value.remove(leadingBearer);
    return value.trimmed();
}

QString WorldpayConnection::upgradeAuthorization(const QString &credential)
{
    if (credential.startsWith(QLatin1String("Bearer")))
        return credential;
    return QStringLiteral("Bearer ") + credential;
}

bool WorldpayConnection::isOpen() const
{
    // False before open() has created the socket and after streamClosed() was announced; the
    // senders and the heart-beat rely on this one test.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && !m_streamClosedSent;
}

QCoro::Task<> WorldpayConnection::open(const QUrl &url, const QString &credential)
{
    // One opening per object: the decoder and the stream flags are not reset, so a new attempt
    // needs a new connection.
    Q_ASSERT(!m_socket);
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setSslConfiguration(WorldpayService::sslConfiguration());

    QNetworkRequest request(url);
    if (!credential.isEmpty())
        request.setRawHeader("Authorization", upgradeAuthorization(credential).toUtf8());

    // Lives in the coroutine's frame and is the context of the opening's connections, so those
    // handlers disappear when open() returns or throws.
    OpenWaiter waiter;
    // Picks the most telling cause first: recorded certificate errors, then another TLS failure,
    // then a refused upgrade with its HTTP status, and last the socket's own text.
    auto failureOf = [this](QAbstractSocket::SocketError error) -> CallFailure {
        if (!m_sslErrors.isEmpty())
            return {QStringLiteral("HandshakeException: ") + sslErrorsText(m_sslErrors), FailureKind::Tls};
        const FailureKind kind = NetworkErrors::socketErrorKind(error);
        if (kind == FailureKind::Tls)
            return {QStringLiteral("HandshakeException: ") + m_socket->errorString(), kind};
        // A refused upgrade: its HTTP status travels with the failure (a 401 or 403 is the gateway
        // refusing the credential) and stays in the text for the logs.
        static const QRegularExpression status(QStringLiteral("status code: (\\d{3})(?: \\(([^)]*)\\))?"),
                                               QRegularExpression::CaseInsensitiveOption);
        // An error text with "status code: 401 (Unauthorized)" gives "401" and "Unauthorized": the
        // message ends in "HTTP status 401 (Unauthorized)" and the failure carries the number 401.
        // Without the parentheses the second capture is empty and is left out.
        const auto m = status.match(m_socket->errorString());
        if (m.hasMatch()) {
            QString text = QStringLiteral("SocketException: WebSocket upgrade rejected with HTTP status ")
                + m.captured(1);
            if (!m.captured(2).isEmpty())
                text += QStringLiteral(" (%1)").arg(m.captured(2));
            return {text, kind, m.captured(1).toInt()};
        }
        return {QStringLiteral("SocketException: ") + m_socket->errorString(), kind};
    };

    // The TLS layer reports certificate problems before the socket error that follows them.
    connect(m_socket, &QWebSocket::sslErrors, &waiter, [this](const QList<QSslError> &errors) {
        // Recorded, not ignored: without a call to ignoreSslErrors() the handshake still fails,
        // and failureOf() then reports these texts.
        m_sslErrors = errors;
    });
    connect(m_socket, &QWebSocket::connected, &waiter, [this, &waiter] {
        // Set before the waiter is settled, so that an error or close arriving from now on counts
        // as the stream's and not as the opening's.
        m_openDone = true;
        waiter.finish(CallFailure{});
    });
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &waiter,
            [&waiter, failureOf](QAbstractSocket::SocketError error) { waiter.finish(failureOf(error)); });
    // The socket may report its error just after the disconnection: let the error speak first.
    connect(
        m_socket, &QWebSocket::disconnected, &waiter,
        [this, &waiter, failureOf] {
            // UnknownSocketError is also what a socket without a recorded error returns, so it
            // selects the plain "closed" text.
            waiter.finish(m_socket->error() != QAbstractSocket::UnknownSocketError
                              ? failureOf(m_socket->error())
                              : CallFailure{QStringLiteral("SocketException: Connection closed before the WebSocket was open"),
                                            FailureKind::ConnectionLost});
        },
        Qt::QueuedConnection);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &waiter, [&waiter] {
        // The text names the unscaled limit in whole seconds, so a count of 15000 reads as 15 s
        // even when TimeScale shortens the timer.
        waiter.finish({QStringLiteral("TimeoutException: Could not connect to the Worldpay gateway within %1 s")
                           .arg(WorldpayService::kConnectTimeout.count() / 1000),
                       FailureKind::TimedOut});
    });

    // After opening, everything the socket reports is passed on queued: the exchange that awaits
    // open() is resumed by a queued call too, so it is listening before the first frame, error
    // or close reaches it, even when they arrived together with the handshake's answer.
    connect(m_socket, &QWebSocket::textMessageReceived, this, &WorldpayConnection::onTextMessage,
            Qt::QueuedConnection);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &WorldpayConnection::onBinaryMessage,
            Qt::QueuedConnection);
    connect(
        m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this](QAbstractSocket::SocketError error) {
            // A peer that drops the connection ends the stream; the close reports it.
            if (!m_openDone || error == QAbstractSocket::RemoteHostClosedError || m_streamErrorSent
                || m_streamClosedSent)
                return;
            // Raised before the signal, so that a second error, even one caused by a receiver of
            // this one, is not reported.
            m_streamErrorSent = true;
            emit streamError(QStringLiteral("SocketException: ") + m_socket->errorString(),
                             NetworkErrors::socketErrorKind(error));
        },
        Qt::QueuedConnection);
    connect(
        m_socket, &QWebSocket::disconnected, this,
        [this] {
            // A disconnection during the opening belongs to open(), which throws for it;
            // announcing it here too would report one failure twice.
            if (!m_openDone || m_streamClosedSent)
                return;
            m_streamClosedSent = true;
            m_heartbeat.stop();
            emit streamClosed();
        },
        Qt::QueuedConnection);

    // Started before the socket, so the limit covers the whole opening up to the gateway's answer
    // to the upgrade.
    limit.start(TimeScale::scaled(WorldpayService::kConnectTimeout));
    m_socket->open(request);
    // A bad address or a missing TLS backend fails inside open() itself, before anything could
    // wait for the signal: take that result instead of waiting for one that never comes.
    // (No co_await inside a conditional expression: GCC 12 mis-builds that.)
    if (!waiter.isDone())
        co_await qCoro(&waiter, &OpenWaiter::done);
    if (const CallFailure failure = waiter.failure(); !failure.text.isEmpty()) {
        // The handshake may complete after the time limit has won but before this coroutine
        // resumes, which sets the flag. Clearing it keeps the disconnection caused by abort() from
        // going out as streamClosed().
        m_openDone = false;
        m_socket->abort();
        throw failure.toError();
    }
}

void WorldpayConnection::onTextMessage(const QString &message)
{
    // Turned back into UTF-8 so that text and binary messages share one byte decoder.
    handleBytes(message.toUtf8());
}

void WorldpayConnection::onBinaryMessage(const QByteArray &message)
{
    handleBytes(message);
}

// Decoding errors are logged and do not stop the frames decoded from the same message.
void WorldpayConnection::handleBytes(const QByteArray &bytes)
{
    if (m_streamClosedSent)
        return;
    const StompDecoder::Result result = m_decoder.feed(bytes);
    for (const QString &error : result.errors)
        qWarning().noquote() << QStringLiteral("[Worldpay] %1 ← %2").arg(m_operation, error);
    // A receiver may delete this connection or end the stream while handling a frame. With two
    // frames in one message, the second is then dropped and no member of a deleted object is read.
    QPointer<WorldpayConnection> guard(this);
    for (const StompFrame &frame : result.frames) {
        emit frameReceived(frame);
        if (!guard || m_streamClosedSent)
            return;
    }
}

void WorldpayConnection::sendFrame(const StompFrame &frame)
{
    // Dropped without notice to the caller when the socket is not open; an exchange learns of the
    // loss through streamClosed() instead.
    if (!isOpen())
        return;
    // Escaped as the gateway reads them: it named its version in CONNECTED (until then only
    // CONNECT goes out, which has no escapes).
    m_socket->sendTextMessage(QString::fromUtf8(Stomp::encode(frame, m_decoder.version())));
}

void WorldpayConnection::sendConnect(const QString &host, const QString &credential)
{
    // The same interval is offered for both directions, so 10000 ms would be sent as
    // "10000,10000". It is not scaled, unlike the timer's.
    const QString beat = QString::number(WorldpayService::kKeepAliveInterval.count());
    StompFrame frame(QStringLiteral("CONNECT"),
                     {{QStringLiteral("accept-version"), QStringLiteral("1.0,1.1")},
                      {QStringLiteral("host"), host},
                      {QStringLiteral("heart-beat"), beat + QLatin1Char(',') + beat}});
    if (!credential.isEmpty())
        frame.headers.append({QStringLiteral("x-wp-authorization"), stompAuthorization(credential)});
    sendFrame(frame);
}

void WorldpayConnection::subscribe(const QString &id, const QString &destination, bool withReceipt)
{
    StompFrame frame(QStringLiteral("SUBSCRIBE"), {{QStringLiteral("id"), id},
                                                   {QStringLiteral("destination"), destination},
                                                   {QStringLiteral("ack"), QStringLiteral("auto")}});
    // The receipt id is fixed, so ask for a receipt on one subscription per connection; the
    // answers to two could not be told apart.
    if (withReceipt)
        frame.headers.append({QStringLiteral("receipt"), QStringLiteral("sub-done")});
    sendFrame(frame);
}

void WorldpayConnection::send(const QString &destination, const QString &posId, const QString &jsonBody)
{
    StompFrame frame(QStringLiteral("SEND"),
                     {{QStringLiteral("destination"), destination},
                      {QStringLiteral("content-type"), QStringLiteral("application/json")},
                      {QStringLiteral("x-wp-correlation-id"), WorldpayService::newMessageId()},
                      {QStringLiteral("x-wp-message-id"), WorldpayService::newMessageId()},
                      {QStringLiteral("x-wp-publisher-id"), posId}},
                     jsonBody);
    // Comes after the body is in the frame, because the length is derived from it.
    frame.setContentLength();
    sendFrame(frame);
}

void WorldpayConnection::startHeartbeat()
{
    // The first beat follows after a full interval, and calling this on a running timer begins the
    // interval anew.
    m_heartbeat.start();
}

void WorldpayConnection::stopHeartbeat()
{
    m_heartbeat.stop();
}

bool WorldpayConnection::isHeartbeatRunning() const
{
    return m_heartbeat.isActive();
}

// May be called repeatedly: the first call does the work, and later ones merely stop the
// heart-beat again.
void WorldpayConnection::disconnectAndClose()
{
    stopHeartbeat();
    if (m_closing)
        return;
    m_closing = true;
    auto finish = [this] {
        m_closeFinished = true;
        emit closeFinished();
    };
    if (!isOpen()) {
        // Queued, so that closeFinished() is emitted after this call has returned on this path
        // too, and a caller may connect to it afterwards.
        QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
        return;
    }
    qInfo().noquote() << QStringLiteral("[Worldpay] Sending DISCONNECT request");
    sendFrame(StompFrame(QStringLiteral("DISCONNECT")));
    // The pause gives DISCONNECT time to leave before the socket closes. With this object as
    // context, the timer's handler is dropped if the connection is deleted first.
    QTimer::singleShot(TimeScale::scaled(WorldpayService::kDisconnectGrace), this, [this, finish] {
        // The gateway may have closed the socket during the pause.
        if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->close(QWebSocketProtocol::CloseCodeNormal);
        qInfo().noquote() << QStringLiteral("[Worldpay] STOMP session closed");
        finish();
    });
}

void WorldpayConnection::disconnectAndDispose()
{
    auto dispose = [this] {
        // An unconnected socket will emit no further disconnected(), so waiting for that signal
        // would leave deletion to the timer or to nobody.
        if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState) {
            deleteLater();
            return;
        }
        // Whichever comes first deletes the object; a second deleteLater() on it does no harm.
        connect(m_socket, &QWebSocket::disconnected, this, &QObject::deleteLater);
        QTimer::singleShot(TimeScale::scaled(WorldpayService::kDisposeGrace), this, &QObject::deleteLater);
    };
    // closeFinished() has been emitted already and will not come again, so the disposal starts
    // directly.
    if (m_closeFinished) {
        dispose();
        return;
    }
    connect(this, &WorldpayConnection::closeFinished, this, dispose);
    disconnectAndClose(); // does nothing more when closing has started already
}

} // namespace kelvo

#include "worldpay_connection.moc"
