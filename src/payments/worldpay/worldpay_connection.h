#pragma once

#include "core/kiosk_error.h"
#include "payments/worldpay/stomp_frame.h"

#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

class QWebSocket;

namespace kelvo {

// One STOMP session with the Worldpay gateway over a secure WebSocket. Every operation of
// WorldpayService opens a connection of its own, runs one exchange on it and closes it again.
// A connection owns its heart-beat timer, so that closing one connection (a credential renewal)
// never silences another that is still running (a sale).
//
// Log lines carry the prefix "[Worldpay] " and the operation's name; frames and bodies are never
// logged whole by this class.
class WorldpayConnection : public QObject
{
    Q_OBJECT

public:
    // operation: the name that log lines carry ("register", "refreshToken", ...).
    explicit WorldpayConnection(const QString &operation, QObject *parent = nullptr);
    ~WorldpayConnection() override;

    QString operation() const { return m_operation; }

    // Opens the WebSocket. With a credential, the upgrade request carries "Authorization":
    // the credential when it already begins with "Bearer", else "Bearer " and the credential.
    // Fails (KioskError) when the gateway cannot be reached, refuses the upgrade (the error's
    // httpStatus and text carry the HTTP status), presents a certificate that is not trusted
    // (Tls, "HandshakeException: ..."), or the opening takes longer than kConnectTimeout
    // (TimedOut, "TimeoutException: ..."). Every such failure is of a network kind.
    QCoro::Task<> open(const QUrl &url, const QString &credential = {});

    bool isOpen() const;

    // Sends one frame as one text message.
    void sendFrame(const StompFrame &frame);
    // CONNECT with "accept-version", "host", "heart-beat" and, with a credential,
    // "x-wp-authorization" (the credential without a leading "Bearer").
    void sendConnect(const QString &host, const QString &credential = {});
    // SUBSCRIBE with "id", "destination", "ack" "auto" and, when withReceipt, "receipt" "sub-done".
    void subscribe(const QString &id, const QString &destination, bool withReceipt = false);
    // SEND with "destination", "content-type", fresh correlation and message ids,
    // "x-wp-publisher-id" and "content-length".
    void send(const QString &destination, const QString &posId, const QString &jsonBody);

    // Sends a line feed every kKeepAliveInterval while the socket is open.
    void startHeartbeat();
    void stopHeartbeat();
    bool isHeartbeatRunning() const;

    // Stops the heart-beat and, when the socket is open, sends DISCONNECT, waits
    // kDisconnectGrace and closes with code 1000. Never fails; emits closeFinished() when done.
    void disconnectAndClose();
    // The same, and deletes the connection once the socket has gone (at the latest after
    // kDisposeGrace).
    void disconnectAndDispose();

    // The value sent as "x-wp-authorization": the credential without a leading "Bearer" (any
    // case) and the whitespace after it, trimmed.
    static QString stompAuthorization(const QString &credential);
    // The value of the upgrade's "Authorization" header.
    static QString upgradeAuthorization(const QString &credential);

signals:
    // Frames in the order they arrived; several may come from one message.
    void frameReceived(const kelvo::StompFrame &frame);
    // A failure of the stream after it was open (the first only). The end of the stream is
    // streamClosed(), also when the peer drops the connection without a closing handshake.
    void streamError(const QString &text, kelvo::FailureKind kind);
    void streamClosed();
    void closeFinished();

private:
    void onTextMessage(const QString &message);
    void onBinaryMessage(const QByteArray &message);
    void handleBytes(const QByteArray &bytes);
    void log(const QString &line) const;

    QString m_operation;
    QWebSocket *m_socket = nullptr;
    StompDecoder m_decoder;
    QTimer m_heartbeat;
    bool m_openDone = false;
    bool m_streamErrorSent = false;
    bool m_streamClosedSent = false;
    bool m_closing = false;
    bool m_closeFinished = false;
    QList<QSslError> m_sslErrors;
};

} // namespace kelvo
