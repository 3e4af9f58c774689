#pragma once

// What the kitchen printer setup does on the network: the connection probe (Connect and "Check
// Printer Status"), the test page, the validation of the typed address and port, and the
// diagnosis that turns a failure into the text staff read.
//
// Qt reports a socket failure as its own error kind and text, without the operating system's
// error number. PrinterConnectionError::fromSocket is the one place that turns Qt's report (its
// error and, where Qt folds several failures into NetworkError, which of its fixed descriptions it
// gave) into (kind, message, code), with the code this system uses for that failure (Linux or
// Windows sockets); the diagnosis decides on the kind and the code (those of several systems)
// alone. No free words of a message decide anything.

#include "core/kiosk_error.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace kelvo {

struct PrinterConnectionError
{
    enum class Kind {
        Socket,  // the operating system refused or failed the connection
        Timeout, // no answer within the time limit
        Other,   // anything else (message is the error's text)
    };
    Kind kind = Kind::Other;
    QString message;
    int code = 0; // the operating system's error number; 0 when none

    static PrinterConnectionError fromSocket(QAbstractSocket::SocketError error, const QString &errorString);
    static PrinterConnectionError timeout(const QString &message);
    static PrinterConnectionError other(const QString &message);

    // The code of a failure kind on this system (Linux errno or Windows sockets).
    static int refusedCode();
    static int networkUnreachableCode();
    static int hostUnreachableCode();
    static int accessDeniedCode();
    static int addressInUseCode();
    static int timedOutCode();
    static int hostDownCode();
};

// A failed probe or test page, carrying what the diagnosis reads.
class PrinterConnectionFailure : public KioskError
{
public:
    explicit PrinterConnectionFailure(PrinterConnectionError error)
        : KioskError(error.message)
        , m_error(std::move(error))
    {
    }
    const PrinterConnectionError &error() const { return m_error; }

private:
    PrinterConnectionError m_error;
};

class NetworkPrinterCheck
{
public:
    NetworkPrinterCheck() = delete;

    static constexpr quint16 kDefaultPort = 9100;
    static inline const QString kDefaultPortText = QStringLiteral("9100");
    // Making the connection (time-scaled in tests).
    static constexpr int kConnectTimeoutMs = 6000;
    // Writing, flushing and closing the test page once connected.
    static constexpr int kTestPageTimeoutMs = 10000;
    // Closing the probe's connection (cut off after that).
    static constexpr int kCloseTimeoutMs = 2000;

    // The typed values, trimmed: a message, or nothing when both are acceptable. The groups'
    // values are not checked here (the diagnosis names a group above 255).
    static std::optional<QString> validate(const QString &ip, const QString &portText);
    // The port a validated port text means (kDefaultPort for an empty text).
    static quint16 portOf(const QString &portText);
    // The address of four dotted decimal groups each 0 to 255; nothing otherwise. Never a name
    // lookup.
    static std::optional<QHostAddress> addressOf(const QString &ip);

    // Connects to ip:port within kConnectTimeoutMs and closes at once, sending nothing. Throws
    // PrinterConnectionFailure.
    static QCoro::Task<void> probe(QString ip, quint16 port);
    // Connects, writes the test page, waits until it is written and the connection closed.
    // Throws PrinterConnectionFailure.
    static QCoro::Task<void> sendTestPage(QString ip, quint16 port);

    // The text for a failed Connect, status check or test page.
    static QString diagnose(const PrinterConnectionError &error, const QString &ip, int port);
    // The same for any exception caught by the sheet.
    static PrinterConnectionError errorOf(const std::exception &e);
};

} // namespace kelvo
