#pragma once

#include "fakes/fake_backend.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

namespace kelvo {

// The backend's orders as a fake, shared by the tests and the demo backend.
//
// "kiosk/create-order-log": POST a pending log, answers {"log_id": n} (1, 2, ...). A create with an
// "Idempotency-Key" the book has seen gets the first log's answer again and makes no second log;
// under that key with another body it is refused (422, kKeyReusedText).
// "kiosk/update-order-log/<id>": PUT one event; recorded per log. An unknown id answers 404.
// "kiosk/place-order": POST an order, answers {"order_number": text, "order_id": n} and numbers
// the orders (numberPrefix + 1, 2, ...). A request with an "Idempotency-Key" header the book has
// seen gets the first answer again and stores no second order; under that key with another body
// it is refused (422, kKeyReusedText).
//
// Faults for the placement (queueFault): each queued fault answers one "kiosk/place-order"
// request instead of the normal answer; StoreThenDrop stores the order, then drops the connection
// so the kiosk never sees the number. queueLogFault does the same for "kiosk/create-order-log"
// (Refuse, Drop, StoreThenDrop, Hang; StoreThenDrop makes the log, then loses the answer).
class FakeOrderBook : public QObject
{
    Q_OBJECT

public:
    struct Order
    {
        int id = 0;
        QString number;
        QByteArray idempotencyKey;
        QJsonObject body;
    };

    // InProgress: 409, as a backend answers a request whose key belongs to a request it is still
    // working on.
    // BadGateway: a proxy's HTML page with 502 before the backend had the order; StoreThenGatewayTimeOut:
    // the order is stored, then the proxy in front answers 504 with a JSON error of its own.
    enum class Fault { Refuse, Drop, StoreThenDrop, Hang, NoNumber, InProgress, BadGateway, StoreThenGatewayTimeOut };

    static constexpr const char *kCreateLogPath = "kiosk/create-order-log";
    static constexpr const char *kUpdateLogPath = "kiosk/update-order-log/*";
    static constexpr const char *kPlaceOrderPath = "kiosk/place-order";
    static constexpr const char *kRefusalText = "Kitchen is closed.";
    static constexpr const char *kKeyReusedText = "This Idempotency-Key was used for another request.";
    static constexpr const char *kInProgressText = "A request with this Idempotency-Key is still being processed.";

    explicit FakeOrderBook(QObject *parent = nullptr);

    // Registers the three routes on the backend; the book must outlive the backend's use.
    void install(FakeBackend &backend);

    FakeAnswer createOrderLog(const FakeRequest &request);
    FakeAnswer updateOrderLog(const FakeRequest &request);
    FakeAnswer placeOrder(const FakeRequest &request);

    void setNumberPrefix(const QString &prefix) { m_numberPrefix = prefix; }
    // The number of the first order (1 unless set).
    void setFirstNumber(int first) { m_firstNumber = first; }
    void queueFault(Fault fault, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            m_faults.append(fault);
    }
    void queueLogFault(Fault fault, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            m_logFaults.append(fault);
    }
    void clearFaults()
    {
        m_faults.clear();
        m_logFaults.clear();
    }

    const QList<Order> &orders() const { return m_orders; }
    QList<QJsonObject> logBodies() const { return m_logs; }
    // The events of one log, in arrival order ("event" of each update body).
    QStringList events(int logId) const;
    QList<QJsonObject> updates(int logId) const { return m_updates.value(logId); }

signals:
    void orderPlaced(const QString &number);

private:
    QString m_numberPrefix;
    int m_firstNumber = 1;
    QList<Fault> m_faults;
    QList<Order> m_orders;
    QList<Fault> m_logFaults;
    QList<QJsonObject> m_logs;
    QList<QByteArray> m_logKeys; // the key each log was made under (empty for none)
    QHash<int, QList<QJsonObject>> m_updates;
};

} // namespace kelvo
