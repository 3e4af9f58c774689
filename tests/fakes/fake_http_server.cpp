/*
 * Runs a scriptable HTTP/1.x server on a loopback address, over plain TCP or TLS, inside the event
 * loop of the test that owns it. Bytes from a socket collect in its connection object, which cuts
 * out one request at a time and passes it to the server; the server records it, picks an answer
 * from its routes and hands that back to the connection to be sent whole, cut short, late or not
 * at all. Routes, the record and the list of held requests belong to the server and outlive a
 * stop, except for the held ones. Connections can die at almost any moment, so they are referred
 * to through QPointer and checked before use.
 */
#include "fakes/fake_http_server.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kelvo {

namespace {

// Limits that keep a confused client from filling the memory of a test.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// A body of exactly this size is still accepted; parseOne() answers 413 to a larger one, as soon
// as the announced size shows it.
constexpr qsizetype kMaxBodyBytes = 256 * 1024 * 1024;

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool anyMethod(const QByteArray &method)
{
    // Callers may write either form; the routes store the empty one, so that stored methods can be
    // compared with plain equality.
    return method.isEmpty() || method == "*";
}

bool methodMatches(const QByteArray &pattern, const QByteArray &method)
{
    // The two sides are not interchangeable: the wildcard counts in the pattern alone.
    return anyMethod(pattern) || sameName(pattern, method);
}

QByteArray mimeTypeFor(const QString &fileName)
{
    // The suffix is what follows the last dot, in lower case: "photo.min.PNG" gives "png". A name
    // without a known suffix falls through to the generic binary type.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"png")
        return "image/png";
    if (suffix == u"jpg" || suffix == u"jpeg")
        return "image/jpeg";
    if (suffix == u"webp")
        return "image/webp";
    if (suffix == u"gif")
        return "image/gif";
    if (suffix == u"svg")
        return "image/svg+xml";
    if (suffix == u"mp4")
        return "video/mp4";
    if (suffix == u"webm")
        return "video/webm";
    if (suffix == u"json")
        return "application/json";
    if (suffix == u"txt")
        return "text/plain; charset=utf-8";
    if (suffix == u"html" || suffix == u"htm")
        return "text/html; charset=utf-8";
    return "application/octet-stream";
}

} // namespace

// ---- FakeRequest -------------------------------------------------------------------------------

bool FakeRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (sameName(h.first, name))
            return true;
    }
    return false;
}

QByteArray FakeRequest::header(const QByteArray &name) const
{
    // When a header is repeated the first one wins; the later ones remain readable in headers.
    for (const auto &h : headers) {
        if (sameName(h.first, name))
            return h.second;
    }
    return {};
}

QString FakeRequest::bearerToken() const
{
    // Empty both without the header and with another scheme. The scheme is compared with its exact
    // case, and 7 is the length of "Bearer " with its space.
    const QByteArray value = header("Authorization");
    if (!value.startsWith("Bearer "))
        return {};
    return QString::fromUtf8(value.mid(7));
}

// ---- FakeAnswer --------------------------------------------------------------------------------

FakeAnswer FakeAnswer::json(const QJsonObject &object, int status)
{
    return jsonText(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

FakeAnswer FakeAnswer::json(const QJsonArray &array, int status)
{
    return jsonText(QJsonDocument(array).toJson(QJsonDocument::Compact), status);
}

// The text is sent as given and not parsed, so a test can also pass broken JSON under a JSON
// content type.
FakeAnswer FakeAnswer::jsonText(const QByteArray &text, int status)
{
    FakeAnswer a;
    a.status = status;
    a.body = text;
    a.contentType = "application/json";
    return a;
}

FakeAnswer FakeAnswer::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    FakeAnswer a;
    a.status = status;
    a.body = body;
    a.contentType = contentType;
    return a;
}

// Wraps the data as {"success":true,"data":...}; failure() is the counterpart, with a message in
// place of the data.
FakeAnswer FakeAnswer::ok(const QJsonValue &data)
{
    return json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}});
}

FakeAnswer FakeAnswer::failure(const QString &message, int status)
{
    return json(QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}},
                status);
}

FakeAnswer FakeAnswer::drop()
{
    FakeAnswer a;
    a.kind = Kind::Drop;
    return a;
}

// The connection sends the answer without the last half of its body. A body of 0 or 1 bytes has no
// half to leave out (1 / 2 is 0), so it is replaced by a 16-byte one, of which 8 bytes are sent.
FakeAnswer FakeAnswer::truncated(const FakeAnswer &answer)
{
    FakeAnswer a = answer;
    a.kind = Kind::Truncate;
    if (a.body.size() < 2)
        a.body = "{\"success\":true}";
    return a;
}

FakeAnswer FakeAnswer::stalled(const FakeAnswer &answer)
{
    FakeAnswer a = answer;
    a.kind = Kind::Stall;
    return a;
}

FakeAnswer FakeAnswer::hang()
{
    FakeAnswer a;
    a.kind = Kind::Hang;
    return a;
}

// Like withHeader() and closing(), this changes a copy and returns it, so calls can be chained and
// one answer can serve as the base of several.
FakeAnswer FakeAnswer::delayed(int ms) const
{
    FakeAnswer a = *this;
    a.delayMs = ms;
    return a;
}

FakeAnswer FakeAnswer::withHeader(const QByteArray &name, const QByteArray &value) const
{
    FakeAnswer a = *this;
    a.headers.append({name, value});
    return a;
}

// Makes reply() announce "Connection: close" and hang up after the answer, even if the client
// asked to keep the connection.
FakeAnswer FakeAnswer::closing() const
{
    FakeAnswer a = *this;
    a.closeConnection = true;
    return a;
}

// ---- FakeHttpConnection ------------------------------------------------------------------------

// One TCP connection: parses requests one at a time and hands each to the server. While a
// request waits for its answer (a delay or a hang), further bytes stay in the buffer, so answers
// on one connection keep the order of the requests.
class FakeHttpConnection : public QObject
{
public:
    FakeHttpConnection(FakeHttpServer *server, QTcpSocket *socket, int id)
        : QObject(server), m_server(server), m_socket(socket), m_id(id)
    {
        // A socket from nextPendingConnection() starts as a child of the QTcpServer. Without the
        // new parent, stop(), which deletes that server first, would destroy the socket under this
        // object.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            m_buffer += m_socket->readAll();
            processBuffer();
        });
        // Deletion waits for the event loop because the signal can come from inside this object's
        // own calls, such as abort() in drop().
        connect(socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
        // A TLS connection is handed over after its handshake, when the request may already
        // have arrived (and announced itself before anyone listened).
        if (socket->bytesAvailable() > 0) {
            // Queued, since the server adds this connection to its list only after the constructor
            // has returned. If readyRead gets there first, readAll() gives nothing here and the
            // call does no harm.
            QMetaObject::invokeMethod(this, [this] {
                m_buffer += m_socket->readAll();
                processBuffer();
            }, Qt::QueuedConnection);
        }
    }

    int id() const { return m_id; }

    void reply(const FakeRequest &request, const FakeAnswer &answer)
    {
        // No request is waiting for an answer, so one sent now would be taken by the client as the
        // answer to its next request.
        if (!m_busy)
            return;
        // Either side can end the connection: the scripted answer, or the request through its
        // Connection header or HTTP version.
        const bool close = answer.closeConnection || !m_keepAlive;
        m_socket->write(encode(request, answer, close));
        m_busy = false;
        if (close) {
            // Keeps processBuffer() from starting on requests that are still in the buffer;
            // disconnectFromHost() first sends what has been written.
            m_closing = true;
            m_socket->disconnectFromHost();
            return;
        }
        // The next pipelined request, if any, after this call has returned.
        QTimer::singleShot(0, this, [this] { processBuffer(); });
    }

    // The header announces the full length but the stream ends early. With a 100-byte body the
    // client is promised 100 bytes, gets 50 and then sees the connection close.
    void truncate(const FakeRequest &request, const FakeAnswer &answer)
    {
        const QByteArray out = encode(request, answer, false);
        m_socket->write(out.left(out.size() - answer.body.size() / 2));
        // A graceful close, so the partial answer reaches the client before the end of the
        // stream (a reset could discard it).
        m_busy = false;
        m_closing = true;
        m_socket->disconnectFromHost();
    }

    // Sends the same first part as truncate() but leaves the connection open and m_busy set, so
    // the client waits for the rest and later requests on this connection stay in the buffer.
    void stall(const FakeRequest &request, const FakeAnswer &answer)
    {
        const QByteArray out = encode(request, answer, false);
        m_socket->write(out.left(out.size() - answer.body.size() / 2));
    }

    // Ends the connection at once without a byte of answer; abort() discards what is still unsent.
    // The object must outlive this call, which usually runs below its own processBuffer(), hence
    // deleteLater(); a second deleteLater() from the disconnected signal has no further effect.
    void drop()
    {
        m_busy = false;
        m_closing = true;
        m_socket->abort();
        deleteLater();
    }

    // Called by the server's stop(), possibly from a handler while a request of this connection is
    // being dispatched; m_closing then ends the loop in processBuffer().
    void close()
    {
        m_closing = true;
        m_socket->abort();
        deleteLater();
    }

private:
    // NeedMore leaves the buffer untouched, so the next bytes start the parse again from the
    // beginning. Done has removed exactly one request from it. After Error the position of the
    // next request is unknown and the connection is closed.
    enum class Parse { NeedMore, Done, Error };

    static QByteArray encode(const FakeRequest &request, const FakeAnswer &answer, bool close)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' '
                         + FakeHttpServer::reasonPhrase(answer.status) + "\r\n";
        // A Content-Type among the extra headers takes the place of the answer's contentType, so
        // the header is not sent twice.
        bool hasType = false;
        for (const auto &h : answer.headers) {
            if (sameName(h.first, "Content-Type"))
                hasType = true;
            // Both are written below from the real body size and the real fate of the connection;
            // a scripted value is ignored.
            if (sameName(h.first, "Content-Length") || sameName(h.first, "Connection"))
                continue;
            out += h.first + ": " + h.second + "\r\n";
        }
        if (!hasType && !answer.contentType.isEmpty())
            out += "Content-Type: " + answer.contentType + "\r\n";
        // The size of the full body, also for HEAD, where no body follows, and for answers that
        // truncate() and stall() cut afterwards.
        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        out += "\r\n";
        if (!sameName(request.method, "HEAD"))
            out += answer.body;
        return out;
    }

    void processBuffer()
    {
        // Goes on to the next pipelined request only if the last one was answered within
        // dispatch(). A delayed or held request leaves m_busy set and ends the loop; reply()
        // starts it again later.
        while (!m_busy && !m_closing && !m_buffer.isEmpty()) {
            FakeRequest request;
            int errorStatus = 400;
            const Parse result = parseOne(request, errorStatus);
            if (result == Parse::NeedMore)
                return;
            if (result == Parse::Error) {
                // reply() ignores a connection that is not busy, so the flag is set although no
                // request was dispatched. Clearing m_keepAlive makes it close afterwards. Requests
                // that fail here never reach the server's record.
                m_busy = true;
                m_keepAlive = false;
                reply(request, FakeAnswer::raw(errorStatus, FakeHttpServer::reasonPhrase(errorStatus)));
                return;
            }
            m_busy = true;
            request.connectionId = m_id;
            // The server may answer at once (reply() above), later, or never.
            QPointer<FakeHttpConnection> guard(this);
            m_server->dispatch(this, std::move(request));
            // A handler or a slot of requestReceived may have destroyed this object; the loop
            // condition would then read members that no longer exist.
            if (!guard)
                return;
        }
    }

    // Works on the buffer from its start and keeps no progress between calls. First the header up
    // to the blank line, then the body by chunks or by length, and only when all of it is there
    // are the bytes removed and the target and JSON decoded. errorStatus arrives as 400 and is
    // changed just where another status fits better.
    Parse parseOne(FakeRequest &request, int &errorStatus)
    {
        const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (m_buffer.size() > kMaxHeaderBytes) {
                errorStatus = 431;
                return Parse::Error;
            }
            return Parse::NeedMore;
        }
        // Splitting at the line feed leaves a carriage return at the end of each line, which
        // trimmed() takes off.
        const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        // Exactly method, target and version, separated by single spaces; two spaces in a row give
        // an empty fourth part and an error.
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            return Parse::Error;
        }
        request.method = requestLine[0];
        request.target = requestLine[1];
        const bool http10 = requestLine[2] == "HTTP/1.0";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            // -1 means no colon and 0 an empty name; both make the request invalid.
            if (colon <= 0)
                return Parse::Error;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }

        const QByteArray connection = request.header("Connection").toLower();
        // The default depends on the version: HTTP/1.1 stays open unless told "close", HTTP/1.0
        // closes unless told "keep-alive".
        m_keepAlive = http10 ? connection.contains("keep-alive") : !connection.contains("close");

        // Skips the header and the four bytes of the blank line that ends it.
        qsizetype consumed = headerEnd + 4;
        // Chunked encoding takes precedence over a Content-Length; with neither header the request
        // has no body.
        if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
            // Chunks: size in hex, CRLF, data, CRLF; a zero size ends the body (no trailers).
            QByteArray body;
            // Traced with "5 CRLF hello CRLF 0 CRLF CRLF" and pos counted from the body's start:
            // the size line moves pos to 3, the data and its CRLF to 10, the line with 0 to 13 and
            // the closing CRLF to 15, which becomes the end of the request.
            qsizetype pos = consumed;
            for (;;) {
                const qsizetype lineEnd = m_buffer.indexOf("\r\n", pos);
                if (lineEnd < 0)
                    return Parse::NeedMore;
                bool ok = false;
                // The size is hexadecimal ("1a" is 26) and may be followed by extensions after a
                // semicolon, which are dropped.
                const qsizetype size =
                    m_buffer.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0 || body.size() + size > kMaxBodyBytes) {
                    // 400 for a size that is no number, 413 for a number outside the accepted
                    // range.
                    errorStatus = ok ? 413 : 400;
                    return Parse::Error;
                }
                pos = lineEnd + 2;
                // The 2 is the CRLF after the data; the zero chunk needs it as well, so the body
                // is not complete before that has arrived.
                if (m_buffer.size() < pos + size + 2)
                    return Parse::NeedMore;
                body += m_buffer.mid(pos, size);
                pos += size + 2;
                if (size == 0)
                    break;
            }
            request.body = body;
            consumed = pos;
        } else if (request.hasHeader("Content-Length")) {
            bool ok = false;
            const qsizetype length = request.header("Content-Length").toLongLong(&ok);
            if (!ok || length < 0 || length > kMaxBodyBytes) {
                errorStatus = ok ? 413 : 400;
                return Parse::Error;
            }
            if (m_buffer.size() < consumed + length)
                return Parse::NeedMore;
            request.body = m_buffer.mid(consumed, length);
            consumed += length;
        }
        // What remains is the start of the next pipelined request.
        m_buffer.remove(0, consumed);

        QUrl url = QUrl::fromEncoded(request.target);
        // Accepts a path ("/items?x=1") or an absolute URL with a scheme; a bare word such as
        // "items" is an error.
        if (!url.isValid() || (!request.target.startsWith('/') && url.scheme().isEmpty()))
            return Parse::Error;
        request.query = QUrlQuery(url);
        // Percent-encoding is undone before the root is cut off, so routes and records use
        // readable text: under the root "/api/", "/api/a%20b" becomes "a b".
        request.path = m_server->relativePath(url.path(QUrl::FullyDecoded));
        // A body that is not JSON is no error; the request then simply has no JSON document, and
        // its bytes are still in body.
        if (!request.body.isEmpty()) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
            if (error.error == QJsonParseError::NoError)
                request.json = doc;
        }
        return Parse::Done;
    }

    FakeHttpServer *m_server;
    QTcpSocket *m_socket;
    int m_id;
    // Bytes received but not yet taken by a finished request.
    QByteArray m_buffer;
    // True from the moment a request is parsed until it is answered or its connection is dropped;
    // it is what keeps answers in the order of the requests.
    bool m_busy = false;
    // Belongs to the latest request whose header was parsed, and is read when that request is
    // answered.
    bool m_keepAlive = true;
    // Never goes back to false: once set, no further request of this connection is processed.
    bool m_closing = false;
};

// ---- FakeHttpServer ----------------------------------------------------------------------------

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent),
      m_fallback(FakeAnswer::raw(404, "Not found"))
{
}

FakeHttpServer::~FakeHttpServer()
{
    stop();
}

// Reads the files name.pem and name.key from tlsDir. The old pair is cleared first, so an empty
// name or an unreadable file leaves none behind. Call it before start(), which builds the TLS
// configuration; a server already listening keeps the one it has.
void FakeHttpServer::useTls(const QString &tlsDir, const QString &certificateName)
{
    m_tlsCertificate.clear();
    m_tlsKey.clear();
    if (certificateName.isEmpty())
        return;
    QFile certificate(tlsDir + QLatin1Char('/') + certificateName + QStringLiteral(".pem"));
    QFile key(tlsDir + QLatin1Char('/') + certificateName + QStringLiteral(".key"));
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        qWarning() << "FakeHttpServer: no TLS certificate" << certificateName << "in" << tlsDir;
        return;
    }
    m_tlsCertificate = certificate.readAll();
    m_tlsKey = key.readAll();
}

// Stops a running server first. Port 0 lets the system pick a free port. On failure errorString
// tells why, and the earlier address and port are kept for another restart().
bool FakeHttpServer::start(quint16 port, const QHostAddress &address)
{
    stop();
    // Never reachable from outside this machine.
    if (!address.isLoopback()) {
        m_errorString = QStringLiteral("Fake servers listen on loopback addresses only");
        return false;
    }
    if (isTls()) {
        auto *server = new QSslServer(this);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(QSslCertificate::fromData(m_tlsCertificate, QSsl::Pem));
        // Read as an RSA key in PEM form; a key of another algorithm would come out null.
        tls.setPrivateKey(QSslKey(m_tlsKey, QSsl::Rsa));
        // Clients are not asked for a certificate of their own.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(tls);
        // A client that refuses the certificate ends the handshake; nothing to answer then.
        connect(server, &QSslServer::errorOccurred, server, [](QSslSocket *socket, QAbstractSocket::SocketError) {
            socket->deleteLater();
        });
        m_server = server;
        // A TLS connection becomes pending only after its handshake, later than newConnection.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &FakeHttpServer::onNewConnection);
    } else {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    }
    if (!m_server->listen(address, port)) {
        m_errorString = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_address = address;
    // Asked from the socket because the port argument may have been 0; siteAddress() and restart()
    // need the real number.
    m_port = m_server->serverPort();
    m_errorString.clear();
    return true;
}

// Closes the port and cuts open connections without answering them. Routes, their progress through
// queued answers and the recorded requests stay, so stop() followed by restart() plays an outage
// in the middle of a scripted sequence.
void FakeHttpServer::stop()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // The loop runs over a copy, since destroyed connections remove themselves from m_connections.
    const auto connections = m_connections;
    m_connections.clear();
    m_held.clear();
    for (const auto &c : connections) {
        if (c)
            c->close();
    }
}

// Takes the same port again, so URLs the client already holds work once more.
bool FakeHttpServer::restart()
{
    return start(m_port, m_address);
}

bool FakeHttpServer::isListening() const
{
    return m_server && m_server->isListening();
}

QString FakeHttpServer::siteAddress() const
{
    const QString host = m_address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(m_address.toString())
                             : m_address.toString();
    return QStringLiteral("%1://%2:%3").arg(isTls() ? QStringLiteral("https") : QStringLiteral("http"), host).arg(m_port);
}

QUrl FakeHttpServer::rootUrl() const
{
    return QUrl(siteAddress() + m_root);
}

// With the root "/api/", "items" gives ".../api/items" while "/items" starts at the site and gives
// ".../items".
QUrl FakeHttpServer::url(const QString &path) const
{
    if (path.startsWith(u'/'))
        return QUrl(siteAddress() + path);
    return QUrl(siteAddress() + m_root + path);
}

// Brings the root into the form "/api/": "api", "/api" and "api/" all end up there, and an empty
// text becomes "/". The leading slash is needed to append it to siteAddress(), the trailing one
// keeps relativePath() from taking "/apix" for a path under "/api".
void FakeHttpServer::setRoot(const QString &root)
{
    QString r = root;
    if (!r.startsWith(u'/'))
        r.prepend(u'/');
    if (!r.endsWith(u'/'))
        r.append(u'/');
    m_root = r;
}

// A path outside the root comes back whole, with its leading slash; a route for it has to be
// written that way too.
QString FakeHttpServer::relativePath(const QString &fullPath) const
{
    if (fullPath.startsWith(m_root))
        return fullPath.mid(m_root.size());
    return fullPath;
}

bool FakeHttpServer::matches(const QString &pattern, const QString &path)
{
    if (pattern.endsWith(u'*'))
        return path.startsWith(QStringView(pattern).chopped(1));
    return pattern == path;
}

// ---- routes ------------------------------------------------------------------------------------

void FakeHttpServer::addRoute(Route route)
{
    // A new route replaces the one with the same method and path, which also starts its list of
    // answers from the beginning.
    removeRoute(route.method, route.path);
    m_routes.append(std::move(route));
}

void FakeHttpServer::on(const QByteArray &method, const QString &path, const FakeAnswer &answer)
{
    // A list of one: its last answer repeats, so the route gives this answer every time.
    on(method, path, QList<FakeAnswer>{answer});
}

void FakeHttpServer::on(const QByteArray &method, const QString &path,
                        const QList<FakeAnswer> &answers)
{
    Route r;
    // Upper case and the empty form for "any" let removeRoute() find the route by plain equality.
    r.method = anyMethod(method) ? QByteArray() : method.toUpper();
    r.path = path;
    r.answers = answers;
    addRoute(std::move(r));
}

void FakeHttpServer::on(const QByteArray &method, const QString &path, Handler handler)
{
    Route r;
    r.method = anyMethod(method) ? QByteArray() : method.toUpper();
    r.path = path;
    r.handler = std::move(handler);
    addRoute(std::move(r));
}

// The path is compared as text, not as a pattern: removing "items*" does not touch a route for
// "items/1".
void FakeHttpServer::removeRoute(const QByteArray &method, const QString &path)
{
    const QByteArray m = anyMethod(method) ? QByteArray() : method.toUpper();
    m_routes.removeIf([&](const Route &r) { return r.method == m && r.path == path; });
}

void FakeHttpServer::clearRoutes()
{
    m_routes.clear();
}

void FakeHttpServer::serveDirectory(const QString &pathPrefix, const QString &directory)
{
    QString prefix = pathPrefix;
    if (!prefix.endsWith(u'/'))
        prefix.append(u'/');
    auto handler = [prefix, directory](const FakeRequest &request) {
        return fileAnswer(directory, request.path.mid(prefix.size()));
    };
    on("GET", prefix + u'*', handler);
    // HEAD goes through the same file answer, and encode() then leaves out the body but keeps its
    // length.
    on("HEAD", prefix + u'*', handler);
}

FakeAnswer FakeHttpServer::fileAnswer(const QString &directory, const QString &relativePath)
{
    const FakeAnswer notFound = FakeAnswer::raw(404, "Not found");
    // Only plain relative names: no "..", no absolute paths, no back-slashes.
    if (relativePath.isEmpty() || relativePath.startsWith(u'/') || relativePath.contains(u'\\')
        || relativePath.split(u'/').contains(QStringLiteral("..")))
        return notFound;
    const QString root = QFileInfo(directory).canonicalFilePath();
    const QFileInfo info(QDir(directory).filePath(relativePath));
    // canonicalFilePath() resolves links and is empty for a path that does not exist. The slash
    // added to root in the comparison matters: without it "/tmp/site2/x" would count as lying
    // inside "/tmp/site".
    const QString canonical = info.canonicalFilePath();
    // Symbolic links that lead out of the directory are refused as well.
    if (root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + u'/') || !info.isFile())
        return notFound;
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly))
        return notFound;
    return FakeAnswer::raw(200, file.readAll(), mimeTypeFor(canonical));
}

int FakeHttpServer::findRouteIndex(const QByteArray &method, const QString &path) const
{
    // Exact paths before prefixes, longer prefixes before shorter ones, a named method before
    // "any method".
    int best = -1;
    int bestScore = -1;
    for (int i = 0; i < m_routes.size(); ++i) {
        const Route &r = m_routes[i];
        if (!methodMatches(r.method, method) || !matches(r.path, path))
            continue;
        const bool prefix = r.path.endsWith(u'*');
        const int score = (prefix ? 0 : (1 << 24)) + int(r.path.size()) * 2 + (r.method.isEmpty() ? 0 : 1);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

// The fallback answers when no route matches and when a route has neither a handler nor answers. A
// handler takes precedence over a list.
FakeAnswer FakeHttpServer::answerFor(const FakeRequest &request)
{
    const int i = findRouteIndex(request.method, request.path);
    if (i < 0)
        return m_fallback;
    Route &r = m_routes[i];
    if (r.handler) {
        // A copy: the handler may change the routes while it runs.
        const Handler handler = r.handler;
        return handler(request);
    }
    if (r.answers.isEmpty())
        return m_fallback;
    // The last answer repeats: with two answers, served values 0, 1, 2, 3 pick numbers 0, 1, 1, 1.
    const int n = std::min<int>(r.served, int(r.answers.size()) - 1);
    ++r.served;
    return r.answers[n];
}

// ---- dispatch ----------------------------------------------------------------------------------

void FakeHttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        auto *connection = new FakeHttpConnection(this, socket, m_nextConnectionId++);
        m_connections.append(connection);
        // A QPointer is already null when its object emits destroyed, so both lists drop their
        // null entries instead of looking for this connection.
        connect(connection, &QObject::destroyed, this, [this] {
            m_connections.removeIf([](const QPointer<FakeHttpConnection> &c) { return c.isNull(); });
            m_held.removeIf([](const Held &h) { return h.connection.isNull(); });
        });
    }
}

// The order matters: the request is recorded first, so a handler and the slots of requestReceived
// already find it there. The answer is chosen before the signal, so a slot that changes the routes
// affects the next request, not this one.
void FakeHttpServer::dispatch(FakeHttpConnection *connection, FakeRequest request)
{
    // The position in the record; it starts at 0 again after clearRequests().
    request.index = int(m_requests.size());
    m_requests.append(request);
    const FakeAnswer answer = answerFor(request);
    QPointer<FakeHttpConnection> guard(connection);
    emit requestReceived(request);
    if (!guard)
        return;
    if (answer.delayMs > 0) {
        // With the connection as the timer's context, the call is dropped if the connection dies
        // during the delay. Meanwhile it stays busy, which also holds back the requests behind
        // this one.
        QTimer::singleShot(answer.delayMs, connection, [this, guard, request, answer] {
            deliver(guard, request, answer);
        });
        return;
    }
    deliver(guard, request, answer);
}

void FakeHttpServer::deliver(QPointer<FakeHttpConnection> connection, const FakeRequest &request,
                             const FakeAnswer &answer)
{
    if (!connection)
        return;
    switch (answer.kind) {
    case FakeAnswer::Kind::Drop:
        connection->drop();
        return;
    case FakeAnswer::Kind::Truncate:
        connection->truncate(request, answer);
        return;
    case FakeAnswer::Kind::Hang:
        // Nothing is sent and the connection stays busy until releaseHeld() answers, the client
        // hangs up or the server stops.
        m_held.append({connection, request});
        return;
    case FakeAnswer::Kind::Stall:
        connection->stall(request, answer);
        m_held.append({connection, request});
        return;
    case FakeAnswer::Kind::Reply:
        connection->reply(request, answer);
        // Emitted for complete answers alone, not for dropped, cut, stalled or held ones.
        emit answered(request, answer.status);
        return;
    }
}

// Requests whose client has already gone are not counted.
int FakeHttpServer::heldCount(const QString &path) const
{
    int n = 0;
    for (const Held &h : m_held) {
        if (h.connection && matches(path, h.request.path))
            ++n;
    }
    return n;
}

// Answers the oldest held request that matches, one per call; false means that none was waiting.
bool FakeHttpServer::releaseHeld(const QString &path, const FakeAnswer &answer)
{
    for (qsizetype i = 0; i < m_held.size(); ++i) {
        if (!m_held[i].connection || !matches(path, m_held[i].request.path))
            continue;
        // Taken out of the list before delivery, because deliver() can append to m_held, for
        // instance when the new answer is a stall.
        const Held held = m_held.takeAt(i);
        FakeAnswer a = answer;
        // Another hang would put the request straight back among the held ones, so it ends in a
        // dropped connection instead.
        if (a.kind == FakeAnswer::Kind::Hang)
            a = FakeAnswer::drop();
        a.delayMs = 0;
        deliver(held.connection, held.request, a);
        return true;
    }
    return false;
}

// ---- record ------------------------------------------------------------------------------------

QList<FakeRequest> FakeHttpServer::requests(const QString &path, const QByteArray &method) const
{
    QList<FakeRequest> out;
    for (const FakeRequest &r : m_requests) {
        if (methodMatches(method, r.method) && matches(path, r.path))
            out.append(r);
    }
    return out;
}

int FakeHttpServer::count(const QString &path, const QByteArray &method) const
{
    return int(requests(path, method).size());
}

// n counts from 0 among the matching requests; outside the range an empty request comes back, so a
// caller may need count() to tell the difference.
FakeRequest FakeHttpServer::request(const QString &path, int n, const QByteArray &method) const
{
    const QList<FakeRequest> list = requests(path, method);
    return n >= 0 && n < list.size() ? list[n] : FakeRequest{};
}

FakeRequest FakeHttpServer::lastRequest(const QString &path, const QByteArray &method) const
{
    const QList<FakeRequest> list = requests(path, method);
    return list.isEmpty() ? FakeRequest{} : list.last();
}

// Routes keep their place in their lists of answers; just the record is emptied, and later counts
// start from zero.
void FakeHttpServer::clearRequests()
{
    m_requests.clear();
}

// Counts all matching requests on record, not just new ones: with two already there, n = 2 returns
// at once and n = 3 waits for one more. The nested event loop lets this server and a client in the
// same thread work during the wait.
bool FakeHttpServer::waitForRequests(const QString &path, int n, int timeoutMs,
                                     const QByteArray &method)
{
    if (count(path, method) >= n)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Tied to the loop as its receiver, so the connection ends with this call, before the captured
    // locals are gone.
    connect(this, &FakeHttpServer::requestReceived, &loop, [&] {
        if (count(path, method) >= n)
            loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec();
    // Counted again, as the loop ends on success and on timeout alike.
    return count(path, method) >= n;
}

// Lets the system choose a free port and closes it again, so connecting there is refused. Nothing
// reserves the port afterwards, so ask for the URL shortly before using it.
QUrl FakeHttpServer::refusedUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// Also supplies the body of the answers to requests that could not be parsed. A status not listed
// gets a neutral word, since the status line carries the number anyway.
QByteArray FakeHttpServer::reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

} // namespace kelvo
