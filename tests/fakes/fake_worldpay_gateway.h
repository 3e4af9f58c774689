#pragma once

#include <QHash>
#include <functional>
#include <optional>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

class QSslServer;
class QWebSocket;
class QWebSocketServer;

namespace kelvo {

// A fake Worldpay gateway: STOMP over a secure WebSocket on 127.0.0.1 (a free port), with a server
// certificate issued by the test certificate authority in tests/data/tls (which only the tests
// trust), or a self-signed one that nobody trusts.
//
// It answers CONNECT with CONNECTED (heart-beat negotiation included), SUBSCRIBE with a RECEIPT when
// asked, and SEND with what the script says for the destination: a MESSAGE to the reply
// destination ("/client" + the destination, on the matching subscription), an ERROR frame, silence,
// or a dropped connection. Everything it receives is recorded, heart-beats are counted per
// connection.
//
// Its STOMP reader and writer are its own, so that the client's codec is checked against an
// independent one.
class FakeWorldpayGateway : public QObject
{
    Q_OBJECT

public:
    enum class Certificate { Trusted, Untrusted };

    struct Reply {
        enum class Kind { Message, Error, Silence, Drop, Close, Raw };
        Kind kind = Kind::Silence;
        QList<QPair<QString, QString>> headers; // extra headers of the MESSAGE or ERROR frame
        QString body;
        QByteArray raw; // Kind::Raw: sent as it is, as one text message
        bool withContentLength = true;
        // Kind::Message: the destination the MESSAGE is sent to (on the connection's subscription
        // to it); empty: "/client" + the SEND's destination.
        QString destination;
        // Waits this long after the previous reply before this one goes (0: at once).
        int delayMs = 0;

        static Reply message(const QString &body, bool withContentLength = true);
        // An ERROR frame; "message" is left out when message is null.
        static Reply error(const QString &message, const QString &body = {});
        static Reply silence();
        static Reply drop();  // the TCP connection goes without a closing handshake
        static Reply close(); // a WebSocket close with code 1000
        static Reply rawText(const QByteArray &text);
        // A MESSAGE to a destination of the client's choosing (a sale's notification, receipt,
        // result, complete or error destination).
        static Reply messageTo(const QString &destination, const QString &body, int delayMs = 0);
        Reply after(int ms) const;
    };

    struct Frame {
        int connection = 0;
        QString command;
        QList<QPair<QString, QString>> headers;
        QString body;
        QByteArray raw;

        QString header(const QString &name) const;
    };

    // tlsDir: the folder with test-ca.pem, server.pem/.key and untrusted.pem/.key.
    explicit FakeWorldpayGateway(const QString &tlsDir, Certificate certificate = Certificate::Trusted,
                                 QObject *parent = nullptr);
    ~FakeWorldpayGateway() override;

    static QList<QSslCertificate> testCaCertificates(const QString &tlsDir);

    // On 127.0.0.1; port 0 takes a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // wss://127.0.0.1:<port>/ipc-app/payment
    QUrl baseUrl() const;

    // ---- script ------------------------------------------------------------------------------
    // What follows a SEND to the destination, in order (several replies are sent one after the
    // other). Without a script the gateway stays silent.
    void setReplies(const QString &destination, const QList<Reply> &replies);
    // Chooses the replies to a SEND by its content (the demo's gateway answers by the activation
    // code); nothing falls back to setReplies().
    using ReplyChooser = std::function<std::optional<QList<Reply>>(const Frame &send)>;
    void setReplyChooser(ReplyChooser chooser) { m_replyChooser = std::move(chooser); }
    // The CONNECTED frame's "heart-beat" header (what the gateway sends, what it wants).
    void setConnectedHeartBeat(const QString &value) { m_connectedHeartBeat = value; }
    // The version CONNECTED names ("1.1" by default; empty: no header, which means 1.0). A 1.0
    // gateway writes its headers without escapes.
    void setConnectedVersion(const QString &value) { m_connectedVersion = value; }
    // How many CONNECTED frames answer one CONNECT, and RECEIPT frames one SUBSCRIBE.
    void setConnectedRepeat(int count) { m_connectedRepeat = count; }
    void setReceiptRepeat(int count) { m_receiptRepeat = count; }
    // A line feed (a heart-beat) after the CONNECTED frame, in the same message.
    void setHeartBeatAfterConnected(bool on) { m_heartBeatAfterConnected = on; }
    // How the next CONNECT frames are answered, one entry each in order: an empty text answers
    // CONNECTED as usual, any other text an ERROR frame with that "message" (a STOMP denial).
    void setConnectAnswers(const QStringList &errors) { m_connectAnswers = errors; }
    // Ignore CONNECT: the connection is open but the gateway says nothing.
    void setIgnoreConnect(bool on) { m_ignoreConnect = on; }
    // Refuse the WebSocket upgrade (the origin check fails: HTTP 403).
    void setRejectUpgrade(bool on) { m_rejectUpgrade = on; }
    // Answer every upgrade with this HTTP status instead (401, say), on the same port: the TLS
    // handshake succeeds, the HTTP answer refuses. 0: upgrades are taken again. The reason phrase
    // is free text (RFC 9110); empty: "Unauthorized" for 401, else "Refused".
    void setUpgradeStatus(int status, const QByteArray &reason = {})
    {
        m_upgradeStatus = status;
        m_upgradeReason = reason;
    }
    // Drops the connection (no closing handshake) when the next frame with this command arrives,
    // before answering it; once.
    void dropOnNext(const QString &command) { m_dropOnNext = command; }

    // Sends text to an open connection as one message.
    void sendRaw(int connection, const QByteArray &text);

    // ---- records -----------------------------------------------------------------------------
    const QList<Frame> &frames() const { return m_frames; }
    QList<Frame> framesWithCommand(const QString &command) const;
    QList<Frame> sendsTo(const QString &destination) const;
    int connectionCount() const { return m_nextId - 1; }
    int heartbeatCount(int connection) const { return m_heartbeats.value(connection); }
    bool isOpen(int connection) const;
    // The headers of the connection's upgrade request.
    QMap<QByteArray, QByteArray> upgradeHeaders(int connection) const { return m_upgradeHeaders.value(connection); }
    // The close code the client sent, -1 while none was.
    int closeCode(int connection) const { return m_closeCodes.value(connection, -1); }
    QString requestPath(int connection) const { return m_paths.value(connection); }

signals:
    void frameReceived(int connection, const QString &command);
    void heartbeatReceived(int connection);
    void connectionClosed(int connection);

private:
    void onNewConnection();
    void onTlsConnection();
    void onMessage(int id, QWebSocket *socket, const QByteArray &message);
    void handleFrame(int id, QWebSocket *socket, const Frame &frame);
    void playReplies(int id, const QList<Reply> &replies, qsizetype index, const QString &replyTo,
                     const QString &correlationId);
    void sendFrame(QWebSocket *socket, const QString &command, const QList<QPair<QString, QString>> &headers,
                   const QString &body = {}, bool withContentLength = false);

    QWebSocketServer *m_server = nullptr;
    QHash<int, QWebSocket *> m_sockets;
    QHash<int, QHash<QString, QString>> m_subscriptions; // connection → destination → id
    QHash<QString, QList<Reply>> m_replies;
    QList<Frame> m_frames;
    QHash<int, int> m_heartbeats;
    QHash<int, QMap<QByteArray, QByteArray>> m_upgradeHeaders;
    QHash<int, QString> m_paths;
    QHash<int, int> m_closeCodes;
    QString m_connectedHeartBeat = QStringLiteral("10000,10000");
    QString m_connectedVersion = QStringLiteral("1.1");
    int m_connectedRepeat = 1;
    int m_receiptRepeat = 1;
    bool m_heartBeatAfterConnected = false;
    bool m_ignoreConnect = false;
    bool m_rejectUpgrade = false;
    int m_upgradeStatus = 0;
    QByteArray m_upgradeReason;
    QSslServer *m_tls = nullptr;
    QString m_dropOnNext;
    QStringList m_connectAnswers;
    ReplyChooser m_replyChooser;
    int m_nextId = 1;
    int m_messageCounter = 0;
};

} // namespace kelvo
