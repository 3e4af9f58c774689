#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QTcpServer;

namespace kelvo {

class FakeHttpConnection;

using FakeHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as the fake received it. The body is kept byte for byte, so tests can check
// the key order of JSON bodies; `json` is the same body parsed, null when it is not JSON.
struct FakeRequest
{
    int index = -1;             // 0, 1, 2... over the server's life; -1 for "no such request"
    int connectionId = -1;      // which TCP connection carried it (1, 2, ... per server)
    QByteArray method;          // "GET", "POST", ...
    QString path;               // relative to the server's root ("kiosk/config"), or the full
                                // path with its leading "/" when it lies outside the root
    QByteArray target;          // the request target exactly as sent ("/a/b?x=1")
    QUrlQuery query;            // the query of the target (empty when there is none)
    FakeHeaders headers;        // in the order sent, names as sent
    QByteArray body;
    QJsonDocument json;

    bool isValid() const { return index >= 0; }
    bool hasHeader(const QByteArray &name) const;
    // The value of the first header with that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray &name) const;
    // The text after "Bearer " in "Authorization", or a null string without such a header.
    QString bearerToken() const;
    QJsonObject jsonObject() const { return json.object(); }
    bool hasQuery() const { return target.contains('?'); }
};

// What the fake does with one request: answer (after an optional delay), drop the
// connection without answering, or hold the request until a test releases it or the client
// gives up.
struct FakeAnswer
{
    enum class Kind { Reply, Drop, Truncate, Hang, Stall };

    Kind kind = Kind::Reply;
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    FakeHeaders headers;          // extra headers of the answer
    int delayMs = 0;              // wait before replying (or dropping)
    bool closeConnection = false; // close the connection after the answer

    // A JSON body. QJsonObject sorts its keys; use jsonText where the order must be kept.
    static FakeAnswer json(const QJsonObject &object, int status = 200);
    static FakeAnswer json(const QJsonArray &array, int status = 200);
    static FakeAnswer jsonText(const QByteArray &text, int status = 200);
    static FakeAnswer raw(int status, const QByteArray &body,
                          const QByteArray &contentType = "text/plain; charset=utf-8");
    // The backend's envelope: {"success": true, "data": data}.
    static FakeAnswer ok(const QJsonValue &data = QJsonObject{});
    // The backend's envelope for a failure: {"success": false, "message": message}.
    static FakeAnswer failure(const QString &message, int status = 200);
    // Closes the connection at once (TCP reset) without a byte of answer. Qt's network stack
    // sends a request that lost its connection before any answer once more on a new connection
    // before it reports RemoteHostClosedError, so the fake sees each such attempt twice.
    static FakeAnswer drop();
    // Sends the status line, the headers and half of the body of `answer`, then closes the
    // connection: the client sees an error after the answer has begun, and does not resend.
    static FakeAnswer truncated(const FakeAnswer &answer = ok());
    // Never answers: the request waits until the client gives up, until a test releases it
    // (FakeHttpServer::releaseHeld) or until the server stops.
    static FakeAnswer hang();
    // Sends the status line, the headers and half of the body of `answer`, then sends nothing
    // more and keeps the connection open (held like a hang): a download that stalls midway.
    static FakeAnswer stalled(const FakeAnswer &answer);

    FakeAnswer delayed(int ms) const;
    FakeAnswer withHeader(const QByteArray &name, const QByteArray &value) const;
    FakeAnswer closing() const;
};

// A small HTTP/1.1 server on 127.0.0.1 for tests and the demo backend. Answers are scripted
// per method and path; every request is recorded.
//
// Paths: a request whose path lies under the root (setRoot) is known by the rest of its path
// ("kiosk/config"); any other by its full path ("/kiosk/images/logo.png"). A route path that
// ends in "*" matches every path that begins with the text before the "*"
// ("kiosk/update-order-log/*"); the same notation filters the record. Method "" or "*" means
// any method.
//
// It is built on QTcpServer with its own request parser rather than on QHttpServer, because
// tests need what QHttpServer does not give: dropping a connection without an answer, holding
// an answer while other requests are served, and one catch-all dispatch by method and path.
class FakeHttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<FakeAnswer(const FakeRequest &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Serves HTTPS from the next start() on, with a certificate of tests/data/tls (tlsDir):
    // "server" (issued by the test CA for 127.0.0.1 and localhost) or "untrusted" (self-signed),
    // which a client that checks certificates must refuse. Empty name: plain HTTP again.
    void useTls(const QString &tlsDir, const QString &certificateName = QStringLiteral("server"));
    bool isTls() const { return !m_tlsCertificate.isEmpty(); }

    // Listens on 127.0.0.1 (or another loopback address) on the port, 0 for a free one.
    bool start(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    // Stops listening and closes every open connection, also held ones. Routes and the record
    // stay, so start(port()) answers again on the same port.
    void stop();
    bool restart();
    bool isListening() const;
    QString errorString() const { return m_errorString; }
    // The last port listened on (kept after stop, so the same port can be reused).
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:PORT" ("https://..." with TLS; no trailing slash).
    QString siteAddress() const;
    QUrl siteUrl() const { return QUrl(siteAddress()); }
    // The site address followed by the root, and by the root and a path.
    QUrl rootUrl() const;
    QUrl url(const QString &path) const;

    // The root under which paths are recorded and routed relative to it. Starts and ends with
    // "/"; default "/".
    void setRoot(const QString &root);
    QString root() const { return m_root; }

    // Scripting. A later route for the same method and path replaces the earlier one.
    void on(const QByteArray &method, const QString &path, const FakeAnswer &answer);
    // The first request gets the first answer, the second the second; the last one repeats.
    void on(const QByteArray &method, const QString &path, const QList<FakeAnswer> &answers);
    void on(const QByteArray &method, const QString &path, Handler handler);
    void removeRoute(const QByteArray &method, const QString &path);
    void clearRoutes();
    // The answer to requests that no route matches.
    void setFallback(const FakeAnswer &answer) { m_fallback = answer; }
    // GET (and HEAD) of pathPrefix + a relative path serve that file of the directory; 404 for
    // missing files and for paths that would leave the directory.
    void serveDirectory(const QString &pathPrefix, const QString &directory);

    // The record.
    QList<FakeRequest> requests() const { return m_requests; }
    QList<FakeRequest> requests(const QString &path, const QByteArray &method = {}) const;
    int count(const QString &path, const QByteArray &method = {}) const;
    // The n-th (from 0) request to the path, or an invalid request.
    FakeRequest request(const QString &path, int n = 0, const QByteArray &method = {}) const;
    FakeRequest lastRequest(const QString &path, const QByteArray &method = {}) const;
    void clearRequests();
    // Runs an event loop until at least n requests to the path have arrived, at most timeoutMs.
    bool waitForRequests(const QString &path, int n = 1, int timeoutMs = 5000,
                         const QByteArray &method = {});

    // Requests held by a hang answer that are still open.
    int heldCount(const QString &path = QStringLiteral("*")) const;
    // Answers the oldest held request to the path; false when none is held.
    bool releaseHeld(const QString &path, const FakeAnswer &answer);

    // A loopback URL ("http://127.0.0.1:PORT") on which nothing listens: a port taken from
    // the system and given back at once.
    static QUrl refusedUrl();

    // A file of a directory as an answer (see serveDirectory); relativePath must stay inside.
    static FakeAnswer fileAnswer(const QString &directory, const QString &relativePath);
    static bool matches(const QString &pattern, const QString &path);
    static QByteArray reasonPhrase(int status);

signals:
    // A request arrived and was recorded; its answer is chosen but not yet sent.
    void requestReceived(const kelvo::FakeRequest &request);
    // The answer to a request was written (not emitted for drops, truncations and hangs).
    void answered(const kelvo::FakeRequest &request, int status);

private:
    friend class FakeHttpConnection;

    struct Route
    {
        QByteArray method;
        QString path;
        QList<FakeAnswer> answers;
        int served = 0;
        Handler handler;
    };
    struct Held
    {
        QPointer<FakeHttpConnection> connection;
        FakeRequest request;
    };

    void addRoute(Route route);
    int findRouteIndex(const QByteArray &method, const QString &path) const;
    FakeAnswer answerFor(const FakeRequest &request);
    void dispatch(FakeHttpConnection *connection, FakeRequest request);
    void deliver(QPointer<FakeHttpConnection> connection, const FakeRequest &request,
                 const FakeAnswer &answer);
    QString relativePath(const QString &fullPath) const;
    void onNewConnection();

    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    QHostAddress m_address = QHostAddress::LocalHost;
    QString m_errorString;
    QByteArray m_tlsCertificate; // PEM; empty: plain HTTP
    QByteArray m_tlsKey;
    QString m_root = QStringLiteral("/");
    QList<Route> m_routes;
    FakeAnswer m_fallback;
    QList<FakeRequest> m_requests;
    QList<Held> m_held;
    QList<QPointer<FakeHttpConnection>> m_connections;
    int m_nextConnectionId = 1;
};

} // namespace kelvo
