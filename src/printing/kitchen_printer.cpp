#include "printing/kitchen_printer.h"

#include "core/network_errors.h"
#include "core/kiosk_error.h"
#include "core/time_scale.h"
#include "printing/network_printer_check.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpSocket>

#include <QCoroSignal>

#include <chrono>

namespace kelvo {

namespace {

// Fires whenever anything happens on the socket, so that one wait covers progress, state changes
// and errors alike.
class SocketActivity : public QObject
{
    Q_OBJECT

public:
    explicit SocketActivity(QTcpSocket *socket)
    {
        connect(socket, &QAbstractSocket::stateChanged, this, &SocketActivity::happened);
        connect(socket, &QAbstractSocket::errorOccurred, this, &SocketActivity::happened);
        connect(socket, &QIODevice::bytesWritten, this, [this](qint64 count) {
            written += count;
            emit happened();
        });
    }

    qint64 written = 0; // bytes handed to the operating system so far

signals:
    void happened();
};

// Waits for the next activity until the deadline; false when the deadline passed.
QCoro::Task<bool> nextActivity(SocketActivity *activity, const QDeadlineTimer &deadline)
{
    const qint64 remaining = deadline.remainingTime();
    if (remaining <= 0)
        co_return false;
    const auto fired = co_await qCoro(activity, &SocketActivity::happened, std::chrono::milliseconds(remaining));
    co_return fired.has_value();
}

KitchenPrinterFailure socketFailure(const QTcpSocket &socket)
{
    return KitchenPrinterFailure(NetworkErrors::socketErrorText(socket.error(), socket.errorString()),
                                 NetworkErrors::socketErrorKind(socket.error()), socket.error());
}

} // namespace

quint16 KitchenPrinter::portFromSetting(const QVariant &setting)
{
    bool ok = false;
    const int port = setting.toString().trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return kDefaultPort;
    return quint16(port);
}

QString KitchenPrinter::failureText(const std::exception &error, const QString &address, quint16 port)
{
    const FailureKind kind = failureKindOf(error);
    const auto *failure = dynamic_cast<const KitchenPrinterFailure *>(&error);
    const QAbstractSocket::SocketError socketError = failure ? failure->socketError() : QAbstractSocket::UnknownSocketError;
    const QString target = address + QLatin1Char(':') + QString::number(port);
    if (kind == FailureKind::TimedOut)
        return QStringLiteral("Printer connection timed out (") + target
            + QStringLiteral(").\n\nCheck the printer is powered on and connected to the network.");
    if (socketError == QAbstractSocket::ConnectionRefusedError || socketError == QAbstractSocket::ProxyConnectionRefusedError)
        return QStringLiteral("Connection refused by ") + target
            + QStringLiteral(".\n\nVerify the printer IP and port in the Control Panel.");
    // Qt reports an unreachable network and a host with no route alike.
    if (socketError == QAbstractSocket::NetworkError)
        return QStringLiteral("Cannot reach printer at ") + address
            + QStringLiteral(".\n\nEnsure the printer is on the same network.");
    return QStringLiteral("Print failed: ") + NetworkErrors::getFriendlyError(kind, QString::fromUtf8(error.what()));
}

QCoro::Task<> KitchenPrinter::send(QString address, quint16 port, std::function<QByteArray()> compose)
{
    QTcpSocket socket;
    SocketActivity activity(&socket);

    const int connectLimit = TimeScale::scaled(kConnectTimeoutMs);
    QDeadlineTimer connectDeadline(connectLimit);
    // Only a literal address, read as decimal groups: never a name lookup, and never the octal
    // reading a plain host parser gives a group such as "010".
    const std::optional<QHostAddress> host = NetworkPrinterCheck::addressOf(address.trimmed());
    if (!host)
        throw KitchenPrinterFailure(QStringLiteral("Invalid printer IP address ") + address, FailureKind::InvalidRequest);
    socket.connectToHost(*host, port);
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState) {
        if (!co_await nextActivity(&activity, connectDeadline))
            break;
    }
    if (socket.state() != QAbstractSocket::ConnectedState) {
        const bool timedOut = socket.state() != QAbstractSocket::UnconnectedState;
        socket.abort();
        if (timedOut)
            throw KitchenPrinterFailure(NetworkErrors::timeoutErrorText(connectLimit), FailureKind::TimedOut);
        throw socketFailure(socket);
    }

    const QByteArray document = compose();
    socket.write(document);
    const int writeLimit = TimeScale::scaled(kWriteTimeoutMs);
    QDeadlineTimer writeDeadline(writeLimit);
    while (activity.written < document.size() && socket.state() == QAbstractSocket::ConnectedState) {
        if (!co_await nextActivity(&activity, writeDeadline)) {
            socket.abort();
            throw KitchenPrinterFailure(NetworkErrors::timeoutErrorText(writeLimit), FailureKind::TimedOut);
        }
    }
    if (activity.written < document.size()) {
        const KitchenPrinterFailure failure = socketFailure(socket);
        socket.abort();
        throw failure;
    }

    // Everything is with the operating system now; a printer that does not close its side in
    // time is simply cut off.
    socket.disconnectFromHost();
    QDeadlineTimer closeDeadline(TimeScale::scaled(kCloseTimeoutMs));
    while (socket.state() != QAbstractSocket::UnconnectedState) {
        if (!co_await nextActivity(&activity, closeDeadline))
            break;
    }
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
}

} // namespace kelvo

#include "kitchen_printer.moc"
