#pragma once

// The network printer in the kitchen: raw bytes over a TCP connection opened for one document.

#include "core/kiosk_error.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// A failed send, with the socket's own error when the socket reported one (UnknownSocketError
// otherwise: a time limit of ours, an address that is no address).
class KitchenPrinterFailure : public KioskError
{
public:
    KitchenPrinterFailure(const QString &text, FailureKind kind,
                          QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError)
        : KioskError(text, kind)
        , m_socketError(socketError)
    {
    }
    QAbstractSocket::SocketError socketError() const { return m_socketError; }

private:
    QAbstractSocket::SocketError m_socketError;
};

class KitchenPrinter
{
public:
    KitchenPrinter() = delete;

    static constexpr quint16 kDefaultPort = 9100;
    // Time limits (time-scaled in tests): making the connection, writing the document, and
    // closing the connection once written (a close that takes longer is cut short, not failed).
    static constexpr int kConnectTimeoutMs = 4000;
    static constexpr int kWriteTimeoutMs = 10000;
    static constexpr int kCloseTimeoutMs = 2000;

    // Connects to address:port, then asks compose for the document (so nothing is composed for a
    // printer that cannot be reached), writes all of it and closes the connection. Exactly one
    // attempt. Throws KitchenPrinterFailure with the socket's error and its text (the network
    // markers kept).
    static QCoro::Task<> send(QString address, quint16 port, std::function<QByteArray()> compose);

    // The stored port setting: a whole number from 1 to 65535, else the default port.
    static quint16 portFromSetting(const QVariant &setting);

    // What the customer is shown for a failed send, chosen by the failure's kind and socket error.
    static QString failureText(const std::exception &error, const QString &address, quint16 port);
};

} // namespace kelvo
