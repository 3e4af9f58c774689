/*
 * Plays the gateway's side of STOMP over a secure WebSocket, with answers taken from a script the
 * test sets beforehand. A TLS server accepts the connection and hands the decrypted socket to a
 * WebSocket server, which upgrades it; the connection then gets a number, the key to its records.
 * Each incoming message is counted as a heart-beat or parsed into a frame, recorded, announced by
 * a signal and then answered. Answers to a SEND are played one after another, with timers for
 * delayed ones. The STOMP version the script sets decides whether headers are escaped, in reading
 * and writing alike.
 */
#include "fakes/fake_worldpay_gateway.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QSslKey>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>
#include <QTimer>

namespace kelvo {

namespace {

// A file that cannot be read gives a warning and empty bytes, and the caller carries on with them,
// so the warning is the first sign of a wrong folder.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("FakeWorldpayGateway: cannot read %s", qPrintable(path));
        return {};
    }
    return f.readAll();
}

// The frames that open a session are exchanged before a version is agreed, so their headers carry
// no escapes in either direction.
bool isConnectCommand(const QString &command)
{
    return command == QLatin1String("CONNECT") || command == QLatin1String("STOMP")
        || command == QLatin1String("CONNECTED");
}

// Works in one pass over the original text, so a backslash it has just written is not escaped
// again. "a:b" becomes "a\cb".
QString escape(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char(':'))
            out += QLatin1String("\\c");
        else
            out += c;
    }
    return out;
}

// The inverse of escape(). The character after a backslash is consumed together with it, so an
// escaped backslash followed by "n" stays a backslash and an "n" and does not become a line feed.
// An unknown escape gives the character itself, which also covers the doubled backslash; a lone
// backslash at the end is kept.
QString unescape(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar n = text.at(++i);
            out += n == QLatin1Char('n') ? QLatin1Char('\n')
                 : n == QLatin1Char('r') ? QLatin1Char('\r')
                 : n == QLatin1Char('c') ? QLatin1Char(':')
                                         : n;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

// One frame as the client wrote it (the client writes one frame per message), read as a gateway
// of the version it named: 1.0 has no escapes.
FakeWorldpayGateway::Frame parse(const QByteArray &raw, bool escapes)
{
    FakeWorldpayGateway::Frame frame;
    frame.raw = raw;
    QByteArray text = raw;
    // The first blank line ends the head. Without one the whole message is read as head and the
    // body stays empty.
    const qsizetype headEnd = text.indexOf("\n\n");
    const QByteArray head = headEnd < 0 ? text : text.left(headEnd);
    QByteArray body = headEnd < 0 ? QByteArray() : text.mid(headEnd + 2);
    const QList<QByteArray> lines = head.split('\n');
    frame.command = QString::fromUtf8(lines.value(0));
    const bool raw1 = isConnectCommand(frame.command) || !escapes;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i));
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Skips lines without a colon and lines with an empty name. Only the first colon
        // separates, so a value may contain more of them.
        if (colon <= 0)
            continue;
        const QString name = raw1 ? line.left(colon) : unescape(line.left(colon));
        const QString value = raw1 ? line.mid(colon + 1) : unescape(line.mid(colon + 1));
        frame.headers.append({name, value});
    }
    bool ok = false;
    // The length counts bytes, so the body is cut before it is decoded from UTF-8. For "{}" and a
    // NUL, a content-length of 2 keeps "{}"; with no length, or one larger than what arrived, such
    // as 9, the closing NUL is removed instead.
    const int length = frame.header(QStringLiteral("content-length")).toInt(&ok);
    if (ok && length <= body.size())
        body = body.left(length);
    else if (body.endsWith('\0'))
        body.chop(1);
    frame.body = QString::fromUtf8(body);
    return frame;
}

} // namespace

FakeWorldpayGateway::Reply FakeWorldpayGateway::Reply::message(const QString &body, bool withContentLength)
{
    Reply r;
    r.kind = Kind::Message;
    r.body = body;
    r.withContentLength = withContentLength;
    return r;
}

FakeWorldpayGateway::Reply FakeWorldpayGateway::Reply::error(const QString &message, const QString &body)
{
    Reply r;
    r.kind = Kind::Error;
    // Tests for null, not for empty: an empty text that is not null still writes a "message"
    // header, with no value.
    if (!message.isNull())
        r.headers.append({QStringLiteral("message"), message});
    r.body = body;
    return r;
}

// A default Reply is already silent. In a list it still takes its turn and its delay:
// silence().after(500) followed by a message sends that message 500 ms later.
FakeWorldpayGateway::Reply FakeWorldpayGateway::Reply::silence()
{
    return Reply();
}

// Ends the script: replies listed after it are not played. The same holds for close().
FakeWorldpayGateway::Reply FakeWorldpayGateway::Reply::drop()
{
    Reply r;
    r.kind = Kind::Drop;
    return r;
}

FakeWorldpayGateway::Reply FakeWorldpayGateway::Reply::close()
{
    Reply r;
    r.kind = Kind::Close;
    return r;
}

FakeWorldpayGateway::Reply FakeWorldpayGateway::Reply::rawText(const QByteArray &text)
{
    Reply r;
    r.kind = Kind::Raw;
    r.raw = text;
    return r;
}

FakeWorldpayGateway::Reply FakeWorldpayGateway::Reply::messageTo(const QString &destination, const QString &body,
                                                              int delayMs)
{
    Reply r = message(body);
    r.destination = destination;
    r.delayMs = delayMs;
    return r;
}

// Returns a changed copy and leaves this reply as it was. The delay is replaced, not added to:
// after(100).after(50) waits 50 ms.
FakeWorldpayGateway::Reply FakeWorldpayGateway::Reply::after(int ms) const
{
    Reply r = *this;
    r.delayMs = ms;
    return r;
}

QString FakeWorldpayGateway::Frame::header(const QString &name) const
{
    QString value;
    for (const auto &h : headers) {
        if (h.first == name)
            value = h.second;
    }
    return value;
}

QList<QSslCertificate> FakeWorldpayGateway::testCaCertificates(const QString &tlsDir)
{
    return QSslCertificate::fromData(readFile(tlsDir + QStringLiteral("/test-ca.pem")), QSsl::Pem);
}

FakeWorldpayGateway::FakeWorldpayGateway(const QString &tlsDir, Certificate certificate, QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("Fake Worldpay gateway"), QWebSocketServer::NonSecureMode, this))
    , m_tls(new QSslServer(this))
{
    const QString name = certificate == Certificate::Trusted ? QStringLiteral("server") : QStringLiteral("untrusted");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(QSslCertificate::fromData(readFile(tlsDir + QLatin1Char('/') + name + QStringLiteral(".pem"))));
    tls.setPrivateKey(QSslKey(readFile(tlsDir + QLatin1Char('/') + name + QStringLiteral(".key")), QSsl::Rsa));
    // The client is not asked for a certificate of its own; only the gateway proves its identity.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    // TLS is ended here, so that an upgrade can also be refused with any HTTP status; the
    // WebSocket server takes the decrypted connections.
    m_tls->setSslConfiguration(tls);
    // This signal comes once a connection is in the pending queue, which for a QSslServer is after
    // the TLS handshake, so onTlsConnection() gets sockets that are already decrypted.
    connect(m_tls, &QTcpServer::pendingConnectionAvailable, this, &FakeWorldpayGateway::onTlsConnection);

    connect(m_server, &QWebSocketServer::newConnection, this, &FakeWorldpayGateway::onNewConnection);
    // The flag is read at each upgrade, so a test can switch it between two connections. The
    // answer must be set during the signal, because the server looks at it straight afterwards.
    connect(m_server, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator *authenticator) { authenticator->setAllowed(!m_rejectUpgrade); });
}

FakeWorldpayGateway::~FakeWorldpayGateway()
{
    for (QWebSocket *s : std::as_const(m_sockets))
        s->abort();
    m_server->close();
    m_tls->close();
}

// Only the TLS server listens. The WebSocket server has no port of its own and lives on the
// sockets passed to it.
bool FakeWorldpayGateway::listen(quint16 port)
{
    return m_tls->listen(QHostAddress::LocalHost, port);
}

quint16 FakeWorldpayGateway::port() const
{
    return m_tls->serverPort();
}

void FakeWorldpayGateway::onTlsConnection()
{
    // Takes all waiting connections, since more than one may be queued by the time this runs.
    while (QTcpSocket *socket = m_tls->nextPendingConnection()) {
        if (m_upgradeStatus == 0) {
            m_server->handleConnection(socket);
            continue;
        }
        // Read the upgrade request's head, then refuse it with the status.
        const int status = m_upgradeStatus;
        // Status and reason are copied for this socket, so a later setUpgradeStatus() does not
        // change a refusal already under way. A 401 without a reason gives "HTTP/1.1 401
        // Unauthorized".
        const QByteArray reason = !m_upgradeReason.isEmpty() ? m_upgradeReason
            : status == 401                                  ? QByteArray("Unauthorized")
                                                             : QByteArray("Refused");
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, socket, [socket, status, reason] {
            // Peeking leaves the bytes in place, so a head that arrives in pieces is looked at
            // again from its start on the next readyRead.
            if (!socket->peek(65536).contains("\r\n\r\n"))
                return;
            socket->readAll();
            socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reason
                          + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            // Closes only after the written answer has gone out; the disconnected signal then
            // deletes the socket.
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Needs a successful listen() first: until then the port is 0, and so is the one in the URL.
QUrl FakeWorldpayGateway::baseUrl() const
{
    return QUrl(QStringLiteral("wss://127.0.0.1:%1/ipc-app/payment").arg(port()));
}

// Replaces an earlier script for the destination. The list is not used up: each SEND to it plays
// the whole list again.
void FakeWorldpayGateway::setReplies(const QString &destination, const QList<Reply> &replies)
{
    m_replies.insert(destination, replies);
}

void FakeWorldpayGateway::onNewConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        // Numbers start at 1 and are not reused, so records stay readable after a connection has
        // closed. Refused upgrades do not get here and take no number.
        const int id = m_nextId++;
        socket->setParent(this);
        m_sockets.insert(id, socket);
        m_paths.insert(id, socket->requestUrl().path());
        QMap<QByteArray, QByteArray> headers;
        const QNetworkRequest request = socket->request();
        // Names are stored in lower case, so look them up that way, whatever case the client
        // wrote.
        for (const QByteArray &name : request.rawHeaderList())
            headers.insert(name.toLower(), request.rawHeader(name));
        m_upgradeHeaders.insert(id, headers);

        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, id, socket](const QString &message) { onMessage(id, socket, message.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, id, socket](const QByteArray &message) { onMessage(id, socket, message); });
        // The code is saved and the socket removed before the signal goes out, so a listener
        // already sees isOpen() as false and can read closeCode(). The socket is deleted later
        // because it is still emitting this signal.
        connect(socket, &QWebSocket::disconnected, this, [this, id, socket] {
            m_closeCodes.insert(id, socket->closeCode());
            m_sockets.remove(id);
            socket->deleteLater();
            emit connectionClosed(id);
        });
    }
}

// False for an unknown number and for a closed connection, and also while a closing handshake is
// still running.
bool FakeWorldpayGateway::isOpen(int connection) const
{
    const QWebSocket *s = m_sockets.value(connection);
    return s && s->state() == QAbstractSocket::ConnectedState;
}

// Adds no closing NUL or line feed, so the caller supplies the complete frame. Does nothing when
// the connection has gone.
void FakeWorldpayGateway::sendRaw(int connection, const QByteArray &text)
{
    if (QWebSocket *s = m_sockets.value(connection))
        s->sendTextMessage(QString::fromUtf8(text));
}

// Frames of all connections in order of arrival; each frame's connection number tells them apart.
QList<FakeWorldpayGateway::Frame> FakeWorldpayGateway::framesWithCommand(const QString &command) const
{
    QList<Frame> out;
    for (const Frame &f : m_frames) {
        if (f.command == command)
            out << f;
    }
    return out;
}

QList<FakeWorldpayGateway::Frame> FakeWorldpayGateway::sendsTo(const QString &destination) const
{
    QList<Frame> out;
    for (const Frame &f : m_frames) {
        if (f.command == QLatin1String("SEND") && f.header(QStringLiteral("destination")) == destination)
            out << f;
    }
    return out;
}

void FakeWorldpayGateway::onMessage(int id, QWebSocket *socket, const QByteArray &message)
{
    // A message of nothing but white space is a heart-beat. It is counted but does not appear
    // among the frames.
    if (message.trimmed().isEmpty()) {
        ++m_heartbeats[id];
        emit heartbeatReceived(id);
        return;
    }
    Frame frame = parse(message, !(m_connectedVersion.isEmpty() || m_connectedVersion == QLatin1String("1.0")));
    frame.connection = id;
    // Recorded before the signal and before the answer, so a listener finds the frame in frames(),
    // and a frame that triggers a drop is recorded too.
    m_frames << frame;
    emit frameReceived(id, frame.command);
    handleFrame(id, socket, frame);
}

void FakeWorldpayGateway::sendFrame(QWebSocket *socket, const QString &command,
                                    const QList<QPair<QString, QString>> &headers, const QString &body,
                                    bool withContentLength)
{
    // The same version rule as in onMessage(): with "1.0" or no version, names and values go out
    // as they are.
    const bool raw = isConnectCommand(command) || m_connectedVersion.isEmpty() || m_connectedVersion == QLatin1String("1.0");
    QByteArray out = command.toUtf8() + '\n';
    for (const auto &h : headers)
        out += (raw ? h.first : escape(h.first)).toUtf8() + ':' + (raw ? h.second : escape(h.second)).toUtf8() + '\n';
    // The length is that of the UTF-8 bytes, not of the characters: a body of "é" gives 2.
    const QByteArray bodyBytes = body.toUtf8();
    if (withContentLength)
        out += "content-length:" + QByteArray::number(bodyBytes.size()) + '\n';
    out += '\n';
    out += bodyBytes;
    out += '\0';
    socket->sendTextMessage(QString::fromUtf8(out));
}

void FakeWorldpayGateway::playReplies(int id, const QList<Reply> &replies, qsizetype index, const QString &replyTo,
                                      const QString &correlationId)
{
    for (; index < replies.size(); ++index) {
        // Looked up anew for each reply, because the connection may have closed during a delay or
        // an earlier send; the remaining replies are then given up.
        QWebSocket *socket = m_sockets.value(id);
        if (!socket)
            return;
        const Reply &reply = replies.at(index);
        if (reply.delayMs > 0) {
            // The rest follows later, unless the connection has gone meanwhile.
            Reply now = reply;
            // Without this the resumed call would meet the same delay and wait again without end.
            // For replies with delays 0, 300 and 0, the first goes at once, the timer resumes at
            // index 1, and the other two go together after 300 ms.
            now.delayMs = 0;
            QList<Reply> rest = replies;
            rest[index] = now;
            // The list is captured by value, so a script changed meanwhile does not affect the
            // replies under way.
            QTimer::singleShot(reply.delayMs, this, [this, id, rest, index, replyTo, correlationId] {
                playReplies(id, rest, index, replyTo, correlationId);
            });
            return;
        }
        switch (reply.kind) {
        case Reply::Kind::Message: {
            const QString to = reply.destination.isEmpty() ? replyTo : reply.destination;
            QList<QPair<QString, QString>> headers{
                {QStringLiteral("destination"), to},
                {QStringLiteral("content-type"), QStringLiteral("application/json")},
                {QStringLiteral("subscription"), m_subscriptions.value(id).value(to)},
                {QStringLiteral("message-id"), QStringLiteral("m-%1").arg(++m_messageCounter)},
                {QStringLiteral("x-wp-correlation-id"), correlationId}};
            // Added after the fixed headers, not in place of them.
            headers += reply.headers;
            sendFrame(socket, QStringLiteral("MESSAGE"), headers, reply.body, reply.withContentLength);
            break;
        }
        case Reply::Kind::Error:
            // For an ERROR the body alone decides on the content-length header; the reply's
            // withContentLength is not consulted.
            sendFrame(socket, QStringLiteral("ERROR"), reply.headers, reply.body, !reply.body.isEmpty());
            break;
        case Reply::Kind::Raw:
            socket->sendTextMessage(QString::fromUtf8(reply.raw));
            break;
        case Reply::Kind::Drop:
            socket->abort();
            return;
        case Reply::Kind::Close:
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            return;
        case Reply::Kind::Silence:
            break;
        }
    }
}

void FakeWorldpayGateway::handleFrame(int id, QWebSocket *socket, const Frame &frame)
{
    // Checked before any other handling, so it works for every command. It is cleared first and
    // therefore acts once.
    if (!m_dropOnNext.isEmpty() && frame.command == m_dropOnNext) {
        m_dropOnNext.clear();
        socket->abort();
        return;
    }
    if (frame.command == QLatin1String("CONNECT") || frame.command == QLatin1String("STOMP")) {
        // Comes before the scripted answers, so an ignored CONNECT does not use one up.
        if (m_ignoreConnect)
            return;
        if (!m_connectAnswers.isEmpty()) {
            // With the entries "denied" and "", the first CONNECT gets an ERROR and the second
            // CONNECTED; once the list is empty, later ones get CONNECTED too.
            const QString error = m_connectAnswers.takeFirst();
            if (!error.isEmpty()) {
                sendFrame(socket, QStringLiteral("ERROR"), {{QStringLiteral("message"), error}});
                return;
            }
        }
        for (int i = 0; i < m_connectedRepeat; ++i) {
            const bool last = i == m_connectedRepeat - 1;
            // Built by hand rather than with sendFrame(), so that a line feed can follow the
            // closing NUL within the same message. Only the last repeat carries it.
            QByteArray out = "CONNECTED\n"
                + (m_connectedVersion.isEmpty() ? QByteArray() : "version:" + m_connectedVersion.toUtf8() + "\n")
                + "heart-beat:" + m_connectedHeartBeat.toUtf8()
                + "\nserver:FakeWorldpay/1.0\n\n" + QByteArray(1, '\0');
            if (last && m_heartBeatAfterConnected)
                out += '\n';
            socket->sendTextMessage(QString::fromUtf8(out));
        }
        return;
    }
    if (frame.command == QLatin1String("SUBSCRIBE")) {
        // Stored before the receipt goes out, so that a SEND following it finds its subscription.
        // Subscribing to the same destination again replaces the id.
        m_subscriptions[id].insert(frame.header(QStringLiteral("destination")), frame.header(QStringLiteral("id")));
        const QString receipt = frame.header(QStringLiteral("receipt"));
        if (!receipt.isEmpty()) {
            for (int i = 0; i < m_receiptRepeat; ++i)
                sendFrame(socket, QStringLiteral("RECEIPT"), {{QStringLiteral("receipt-id"), receipt}});
        }
        return;
    }
    if (frame.command == QLatin1String("SEND")) {
        const QString destination = frame.header(QStringLiteral("destination"));
        // No value means the script from setReplies() applies. An empty list is a choice of its
        // own: nothing is sent.
        std::optional<QList<Reply>> chosen;
        if (m_replyChooser)
            chosen = m_replyChooser(frame);
        // A SEND to "/a/b" is answered on "/client/a/b" unless a reply names its own destination,
        // and its correlation id is returned with each MESSAGE.
        playReplies(id, chosen ? *chosen : m_replies.value(destination), 0, QStringLiteral("/client") + destination,
                    frame.header(QStringLiteral("x-wp-correlation-id")));
        return;
    }
    // Confirms if asked and leaves the closing to the client. Commands not handled above or here
    // are recorded but get no answer.
    if (frame.command == QLatin1String("DISCONNECT")) {
        const QString receipt = frame.header(QStringLiteral("receipt"));
        if (!receipt.isEmpty())
            sendFrame(socket, QStringLiteral("RECEIPT"), {{QStringLiteral("receipt-id"), receipt}});
    }
}

} // namespace kelvo
