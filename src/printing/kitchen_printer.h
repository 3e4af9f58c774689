#pragma once

// The network printer in the kitchen: raw bytes over a TCP connection opened for one document.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>

namespace kelvo {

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
    // attempt. Throws KioskError with the socket's error text (the network markers kept).
    static QCoro::Task<> send(QString address, quint16 port, std::function<QByteArray()> compose);

    // The stored port setting: a whole number from 1 to 65535, else the default port.
    static quint16 portFromSetting(const QVariant &setting);

    // What the customer is shown for a failed send, chosen by the error text.
    static QString failureText(const QString &error, const QString &address, quint16 port);
};

} // namespace kelvo
