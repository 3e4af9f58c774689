/*
 * Checks whether a network printer can be reached, sends it a test page, and turns a failure into
 * advice for the screen. Input passes through validate() and portOf(); probe() and sendTestPage()
 * then open a connection through connectTo() and wait on socket signals without blocking the
 * thread. Failures from these steps are thrown as PrinterConnectionFailure, holding a kind, a
 * message and a system code. errorOf() gets that error back from a caught exception, and
 * diagnose() picks the text, by kind first and by code only for socket errors.
 */
#include "printing/network_printer_check.h"

#include "core/time_scale.h"
#include "printing/staff_documents.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpSocket>

#include <QCoroSignal>

#include <cerrno>
#include <chrono>

namespace kelvo {

namespace {

// Fires whenever anything happens on the socket, so that one wait covers progress, state
// changes and errors alike.
class SocketActivity : public QObject
{
    Q_OBJECT

public:
    // Callers declare this after the socket in the same coroutine, so it is destroyed first and
    // its connections end with it.
    explicit SocketActivity(QTcpSocket *socket)
    {
        connect(socket, &QAbstractSocket::stateChanged, this, &SocketActivity::happened);
        connect(socket, &QAbstractSocket::errorOccurred, this, &SocketActivity::happened);
        connect(socket, &QIODevice::bytesWritten, this, [this](qint64 count) {
            // Counted before the signal goes out, so a coroutine woken by it already sees the new
            // total.
            written += count;
            emit happened();
        });
    }

    // Running total of the bytes the socket has reported as written. sendTestPage compares it with
    // the page size, since one page may be reported in several parts.
    qint64 written = 0;

signals:
    void happened();
};

// Waits for one signal, for no longer than what is left of the deadline. Callers loop with the
// same deadline, so a stream of events cannot stretch the limit: with 4000 ms in all and a wake-up
// after 1500, the next wait lasts at most 2500. True only means that something happened, so the
// caller must look at the socket again.
QCoro::Task<bool> nextActivity(SocketActivity *activity, const QDeadlineTimer &deadline)
{
    const qint64 remaining = deadline.remainingTime();
    // A deadline that never expires reports -1 and would therefore also count as passed, so
    // callers need a finite one.
    if (remaining <= 0)
        co_return false;
    const auto fired = co_await qCoro(activity, &SocketActivity::happened, std::chrono::milliseconds(remaining));
    co_return fired.has_value();
}

// One of the fixed descriptions Qt's socket engine gives its failures, as Qt gives it.
QString qtSocketText(const char *text)
{
    // Without a translation installed this returns the text unchanged, so the comparison in
    // fromSocket works either way.
    return QCoreApplication::translate("QNativeSocketEngine", text);
}

// Since this never returns, the code after a call can rely on the check before it, as connectTo
// does when it dereferences the address.
[[noreturn]] void fail(PrinterConnectionError error)
{
    throw PrinterConnectionFailure(std::move(error));
}

QString target(const QString &ip, int port)
{
    return ip + QLatin1Char(':') + QString::number(port);
}

const QRegularExpression &dottedQuad()
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    return form;
}

// Opens the connection within kConnectTimeoutMs; throws on failure.
QCoro::Task<void> connectTo(QTcpSocket &socket, SocketActivity &activity, QString ip, quint16 port)
{
    // Parsed before the socket is touched, so a bad address fails at once instead of using up the
    // time limit. Passing the parsed address on also means that no name lookup takes place.
    const std::optional<QHostAddress> address = NetworkPrinterCheck::addressOf(ip);
    if (!address)
        fail(PrinterConnectionError::other(QStringLiteral("Invalid IP address ") + ip));
    const int limit = TimeScale::scaled(NetworkPrinterCheck::kConnectTimeoutMs);
    const QDeadlineTimer deadline(limit);
    socket.connectToHost(*address, port);
    // The state decides, not the signal: connecting may already have changed it before the first
    // wait. Unconnected ends the loop too, because that is where a failed attempt lands.
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState) {
        if (!co_await nextActivity(&activity, deadline))
            break;
    }
    if (socket.state() == QAbstractSocket::ConnectedState)
        co_return;
    // Still neither connected nor unconnected means that the deadline ended the loop. This must be
    // tested before abort(), which itself makes the socket unconnected.
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        socket.abort();
        fail(PrinterConnectionError::timeout(QStringLiteral("Connection timed out")));
    }
    // Only reached when the socket gave up by itself, so its error and text describe this attempt.
    fail(PrinterConnectionError::fromSocket(socket.error(), socket.errorString()));
}

} // namespace

// ---- (message, code) ---------------------------------------------------------------------------

#ifdef Q_OS_WIN
int PrinterConnectionError::refusedCode() { return 10061; }          // WSAECONNREFUSED
int PrinterConnectionError::networkUnreachableCode() { return 10051; } // WSAENETUNREACH
int PrinterConnectionError::hostUnreachableCode() { return 10065; }  // WSAEHOSTUNREACH
int PrinterConnectionError::accessDeniedCode() { return 10013; }     // WSAEACCES
int PrinterConnectionError::addressInUseCode() { return 10048; }     // WSAEADDRINUSE
int PrinterConnectionError::timedOutCode() { return 10060; }         // WSAETIMEDOUT
int PrinterConnectionError::hostDownCode() { return 10064; }         // WSAEHOSTDOWN
#else
// These numbers differ between systems: a refused connection is 111 on Linux and 61 on macOS,
// which is why diagnose compares with several values.
int PrinterConnectionError::refusedCode() { return ECONNREFUSED; }
int PrinterConnectionError::networkUnreachableCode() { return ENETUNREACH; }
int PrinterConnectionError::hostUnreachableCode() { return EHOSTUNREACH; }
int PrinterConnectionError::accessDeniedCode() { return EACCES; }
int PrinterConnectionError::addressInUseCode() { return EADDRINUSE; }
int PrinterConnectionError::timedOutCode() { return ETIMEDOUT; }
int PrinterConnectionError::hostDownCode() { return EHOSTDOWN; }
#endif

// Rebuilds a system code from Qt's coarser error, so that diagnose can choose by number. The
// message is Qt's own text in every case. An error without a case here stays a socket error with
// no code assigned, and diagnose then falls back to showing that message.
PrinterConnectionError PrinterConnectionError::fromSocket(QAbstractSocket::SocketError error, const QString &errorString)
{
    PrinterConnectionError out;
    out.kind = Kind::Socket;
    out.message = errorString;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        out.code = refusedCode();
        break;
    case QAbstractSocket::SocketAccessError:
        out.code = accessDeniedCode();
        break;
    case QAbstractSocket::AddressInUseError:
        out.code = addressInUseCode();
        break;
    case QAbstractSocket::SocketTimeoutError:
        // The kind changes as well as the code, because diagnose recognises a timeout by its kind,
        // before it looks at codes.
        out.kind = Kind::Timeout;
        out.code = timedOutCode();
        break;
    case QAbstractSocket::NetworkError:
        // Qt folds several of the system's failures into this one error and keeps the system's
        // number to itself; which failure it was shows only in which of its own fixed
        // descriptions it gives. That description is matched whole (in the language Qt speaks),
        // never searched for words.
        if (errorString == qtSocketText("Connection timed out")) {
            out.kind = Kind::Timeout;
            out.code = timedOutCode();
        } else if (errorString == qtSocketText("Network unreachable")) {
            out.code = networkUnreachableCode();
        } else if (errorString == qtSocketText("Host unreachable")) {
            out.code = hostUnreachableCode();
        } else if (errorString == qtSocketText("The bound address is already in use")) {
            out.code = addressInUseCode();
        }
        // A description that matches none of these keeps its kind and gets no code, so its text is
        // what the user sees.
        break;
    default:
        break;
    }
    return out;
}

// For time limits kept by this program: there is no system number to report, and diagnose needs
// none for this kind.
PrinterConnectionError PrinterConnectionError::timeout(const QString &message)
{
    return {Kind::Timeout, message, 0};
}

// For failures that did not come from a socket, such as an address that cannot be parsed. diagnose
// puts the message into its text.
PrinterConnectionError PrinterConnectionError::other(const QString &message)
{
    return {Kind::Other, message, 0};
}

// ---- validation --------------------------------------------------------------------------------

std::optional<QString> NetworkPrinterCheck::validate(const QString &ip, const QString &portText)
{
    // The address is checked before the port, so when both are wrong only the address is reported.
    // An empty result means that both passed.
    if (ip.isEmpty())
        return QStringLiteral("Enter an IP address first.");
    // Blanks around the address are not trimmed and fail here. A group above 255 passes, to be
    // refused later by addressOf and explained by diagnose.
    if (!dottedQuad().match(ip).hasMatch())
        return QStringLiteral("Invalid IP address format. Use: 192.168.x.x");
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    const QString port = portText.isEmpty() ? kDefaultPortText : portText;
    bool ok = false;
    const int value = port.toInt(&ok); // leading zeros allowed; too many digits fail
    // The digit pattern is needed besides toInt, which would also take a sign or surrounding
    // blanks: "+9100" converts but is refused here. "09100" passes as 9100.
    if (!digits.match(port).hasMatch() || !ok || value < 1 || value > 65535)
        return QStringLiteral("Invalid port number. Standard ESC/POS port is 9100.");
    return std::nullopt;
}

// Never reports an error: empty text, "0" and "70000" all give the default port. To have a typing
// mistake reported rather than replaced, validate() must run first.
quint16 NetworkPrinterCheck::portOf(const QString &portText)
{
    bool ok = false;
    const int value = portText.toInt(&ok);
    return ok && value >= 1 && value <= 65535 ? quint16(value) : kDefaultPort;
}

std::optional<QHostAddress> NetworkPrinterCheck::addressOf(const QString &ip)
{
    const QRegularExpressionMatch m = dottedQuad().match(ip);
    if (!m.hasMatch())
        return std::nullopt;
    quint32 value = 0;
    for (int i = 1; i <= 4; ++i) {
        // "010" is read as 10, not as octal 8. Three digits at most always fit an int.
        const int group = m.captured(i).toInt(); // decimal, leading zeros included
        // A larger group would spill into the bits of the group before it.
        if (group > 255)
            return std::nullopt;
        value = (value << 8) | quint32(group);
    }
    return QHostAddress(value);
}

// ---- network steps -----------------------------------------------------------------------------

QCoro::Task<void> NetworkPrinterCheck::probe(QString ip, quint16 port)
{
    QTcpSocket socket;
    SocketActivity activity(&socket);
    // Throws when no connection can be made. Once this line is passed the probe has succeeded, and
    // nothing below turns it into a failure.
    co_await connectTo(socket, activity, ip, port);
    // Nothing to say: the connection itself was the question. Closed politely, but a printer
    // that does not close its side in time is simply cut off.
    socket.disconnectFromHost();
    // Closing gets a deadline of its own, separate from the one used for connecting.
    const QDeadlineTimer deadline(TimeScale::scaled(kCloseTimeoutMs));
    while (socket.state() != QAbstractSocket::UnconnectedState) {
        if (!co_await nextActivity(&activity, deadline))
            break;
    }
    socket.abort();
}

QCoro::Task<void> NetworkPrinterCheck::sendTestPage(QString ip, quint16 port)
{
    QTcpSocket socket;
    SocketActivity activity(&socket);
    co_await connectTo(socket, activity, ip, port);

    // Composed only once the printer has accepted the connection.
    const QByteArray page = printing::testPage();
    // One deadline covers both writing and closing: whatever the writing uses up is missing from
    // the time left to close.
    const QDeadlineTimer deadline(TimeScale::scaled(kTestPageTimeoutMs));
    // This only queues the bytes; the socket passes them on while the coroutine waits, so the
    // count in activity tells when the page has gone out.
    socket.write(page);
    // Checking the state as well ends the wait as soon as the connection drops, instead of sitting
    // out the deadline.
    while (activity.written < page.size() && socket.state() == QAbstractSocket::ConnectedState) {
        if (!co_await nextActivity(&activity, deadline)) {
            socket.abort();
            fail(PrinterConnectionError::timeout(QStringLiteral("Sending the test page timed out")));
        }
    }
    if (activity.written < page.size()) {
        // Read while the socket still holds its error, before abort() resets the connection.
        const PrinterConnectionError error = PrinterConnectionError::fromSocket(socket.error(), socket.errorString());
        socket.abort();
        fail(error);
    }
    socket.disconnectFromHost();
    while (socket.state() != QAbstractSocket::UnconnectedState) {
        // Unlike in probe(), a close that takes too long is a failure here, even though the whole
        // page has been written.
        if (!co_await nextActivity(&activity, deadline)) {
            socket.abort();
            fail(PrinterConnectionError::timeout(QStringLiteral("Closing the connection timed out")));
        }
    }
}

// ---- diagnosis -----------------------------------------------------------------------------------

PrinterConnectionError NetworkPrinterCheck::errorOf(const std::exception &e)
{
    // The most exact source comes first: this exception carries the kind and code from the socket.
    // The others give only a text, so no code can be recovered from them.
    if (const auto *failure = dynamic_cast<const PrinterConnectionFailure *>(&e))
        return failure->error();
    if (failureKindOf(e) == FailureKind::TimedOut)
        return PrinterConnectionError::timeout(QString::fromUtf8(e.what()));
    return PrinterConnectionError::other(QString::fromUtf8(e.what()));
}

QString NetworkPrinterCheck::diagnose(const PrinterConnectionError &error, const QString &ip, int port)
{
    if (const QRegularExpressionMatch m = dottedQuad().match(ip); m.hasMatch()) {
        for (int i = 1; i <= 4; ++i) {
            if (m.captured(i).toInt() > 255)
                return QStringLiteral("Invalid IP address \"") + ip + QStringLiteral("\" \u2014 each part must be 0\u2013255.");
        }
    }
    const QString at = target(ip, port);
    // Decided by kind, since an error made by timeout() has code 0 and would match none of the
    // numbers below.
    if (error.kind == PrinterConnectionError::Kind::Timeout) {
        return QStringLiteral("Connection timed out to ") + at
            + QStringLiteral(".\n\nPossible causes:\n\u2022 Printer is powered off or in sleep mode\n"
                             "\u2022 Wrong IP address \u2014 verify it on the printer's self-test page\n"
                             "\u2022 Printer is on a different network subnet\n"
                             "\u2022 Firewall or router blocking port ")
            + QString::number(port);
    }
    if (error.kind != PrinterConnectionError::Kind::Socket) {
        QString text = error.message;
        if (const qsizetype i = text.indexOf(QLatin1String("Exception: ")); i >= 0)
            text.remove(i, 11);
        if (const qsizetype i = text.indexOf(QLatin1String("SocketException: ")); i >= 0)
            text.remove(i, 17);
        return QStringLiteral("Cannot reach printer at ") + at + QStringLiteral(".\n\n") + text
            + QStringLiteral("\n\nCheck that:\n\u2022 The IP address matches the printer's self-test page\n"
                             "\u2022 Port is correct (usually 9100)\n\u2022 Printer is powered on and connected");
    }

    // The codes of several systems (BSD and macOS, Linux, Windows sockets).
    const int code = error.code;
    if (code == 61 || code == 111 || code == 10061) {
        return QStringLiteral("Connection refused at ") + at
            + QStringLiteral(".\n\nThe printer responded but rejected the connection.\nPossible causes:\n"
                             "\u2022 Wrong port \u2014 standard ESC/POS port is 9100\n"
                             "\u2022 Printer's network printing is disabled in its settings\n"
                             "\u2022 Another device is already using this port");
    }
    // An unreachable network and an unreachable host share one text, as both call for the same
    // checks of subnet, cable and router.
    if (code == 101 || code == 113 || code == 10051 || code == 10065) {
        return QStringLiteral("Network unreachable \u2014 cannot route to ") + at
            + QStringLiteral(".\n\nPossible causes:\n\u2022 Printer and this device are on different network subnets\n"
                             "  (e.g. device is 192.168.1.x but printer is 192.168.2.x)\n"
                             "\u2022 Network cable unplugged or WiFi disconnected\n\u2022 Router or switch issue\n\n"
                             "Verify both devices are on the same network.");
    }
    if (code == 112 || code == 10064) {
        // Names the address without the port, since the host as a whole is silent and not just one
        // port.
        return QStringLiteral("Printer host is not responding at ") + ip
            + QStringLiteral(".\n\nPossible causes:\n\u2022 Printer is powered off\n"
                             "\u2022 Printer is offline or in error state\n\u2022 Incorrect IP address");
    }
    if (code == 13 || code == 10013) {
        return QStringLiteral("Permission denied connecting to ") + at
            + QStringLiteral(".\n\nCheck your device's firewall or network security settings.");
    }
    if (code == 98 || code == 10048) {
        return QStringLiteral("Address ") + at
            + QStringLiteral(" is already in use.\n\nTry again in a few seconds or restart the printer.");
    }
    // Everything without a known code ends here, so the system's own message is included as the
    // only detail available.
    return QStringLiteral("Socket error connecting to ") + at + QStringLiteral(".\n\nSystem: ") + error.message
        + QStringLiteral("\n\nEnsure the printer is powered on and connected to the network.");
}

} // namespace kelvo

#include "network_printer_check.moc"
