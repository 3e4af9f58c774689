/*
 * Keeps order logs, their updates and placed orders in memory and answers the three routes that
 * write them. Each create or place request takes at most one fault from the front of its own
 * queue, which decides whether it fails before anything is stored, is stored but loses its answer,
 * or succeeds. Requests that repeat an idempotency key get the result of the first one, so a
 * client's retries can be checked for duplicates. Updates refer to logs by the id that creation
 * returned.
 */
#include "fakes/fake_orders.h"

namespace kelvo {

FakeOrderBook::FakeOrderBook(QObject *parent)
    : QObject(parent)
{
}

void FakeOrderBook::install(FakeBackend &backend)
{
    // The handlers hold a pointer to this book, so it must outlive the routes.
    backend.on("POST", QString::fromLatin1(kCreateLogPath), [this](const FakeRequest &r) { return createOrderLog(r); });
    backend.on("PUT", QString::fromLatin1(kUpdateLogPath), [this](const FakeRequest &r) { return updateOrderLog(r); });
    backend.on("POST", QString::fromLatin1(kPlaceOrderPath), [this](const FakeRequest &r) { return placeOrder(r); });
}

FakeAnswer FakeOrderBook::createOrderLog(const FakeRequest &request)
{
    auto answerFor = [](int logId) { return FakeAnswer::ok(QJsonObject{{QStringLiteral("log_id"), logId}}); };
    // The fault is used up by this request whatever happens next. After a Drop, Qt's automatic
    // resend arrives as a new request and takes the next fault, or succeeds when the queue is
    // empty.
    const std::optional<Fault> fault = m_logFaults.isEmpty() ? std::nullopt : std::optional(m_logFaults.takeFirst());
    if (fault == Fault::Refuse)
        return FakeAnswer::failure(QString::fromLatin1(kRefusalText), 422);
    if (fault == Fault::Drop)
        return FakeAnswer::drop();
    if (fault == Fault::Hang)
        return FakeAnswer::hang();

    const QByteArray key = request.header("Idempotency-Key");
    if (!key.isEmpty()) {
        // Logs and keys are parallel lists, and a log's id is its index plus one, so the match at
        // index 0 answers with log_id 1.
        for (qsizetype i = 0; i < m_logKeys.size(); ++i) {
            if (m_logKeys.at(i) != key)
                continue;
            // One key, one request, as for orders.
            if (m_logs.at(i) != request.jsonObject())
                return FakeAnswer::failure(QString::fromLatin1(kKeyReusedText), 422);
            return fault == Fault::StoreThenDrop ? FakeAnswer::drop() : answerFor(int(i) + 1);
        }
    }
    // A body that is not an object also reads as an empty object, so this test is what separates
    // it from a genuine {}.
    if (!request.json.isObject())
        return FakeAnswer::failure(QStringLiteral("The order log must be a JSON object."), 422);
    m_logs.append(request.jsonObject());
    // An empty key is stored too, to keep both lists aligned. Such a log cannot be found again, so
    // repeating a request without a key makes a second log.
    m_logKeys.append(key);
    // The log is made; the answer may still be lost on its way.
    if (fault == Fault::StoreThenDrop)
        return FakeAnswer::truncated(answerFor(int(m_logs.size())));
    return answerFor(int(m_logs.size()));
}

FakeAnswer FakeOrderBook::updateOrderLog(const FakeRequest &request)
{
    bool ok = false;
    // The id is the last path segment and must lie between 1 and the number of logs, so an update
    // cannot come before its log.
    const int id = request.path.section(QLatin1Char('/'), -1).toInt(&ok);
    if (!ok || id < 1 || id > m_logs.size())
        return FakeAnswer::failure(QStringLiteral("Order log not found."), 404);
    m_updates[id].append(request.jsonObject());
    return FakeAnswer::ok();
}

QStringList FakeOrderBook::events(int logId) const
{
    QStringList events;
    // An unknown id gives an empty list, and an update without a text event adds an empty string,
    // so positions still match the updates.
    for (const QJsonObject &update : m_updates.value(logId))
        events.append(update.value(QStringLiteral("event")).toString());
    return events;
}

FakeAnswer FakeOrderBook::placeOrder(const FakeRequest &request)
{
    // A proxy that gave up waiting on the backend, in the shape of the backend's own refusals.
    auto gatewayTimeOut = [] {
        return FakeAnswer::json(QJsonObject{{QStringLiteral("success"), false},
                                            {QStringLiteral("message"), QStringLiteral("Gateway Timeout")}},
                                504);
    };
    const QByteArray key = request.header("Idempotency-Key");
    auto answerFor = [](const Order &order) {
        return FakeAnswer::ok(QJsonObject{{QStringLiteral("order_number"), order.number},
                                          {QStringLiteral("order_id"), order.id}});
    };
    // The faults that return before the key lookup store nothing and do not consult earlier
    // orders, so even a repeat of a stored order gets the fault's answer.
    const std::optional<Fault> fault = m_faults.isEmpty() ? std::nullopt : std::optional(m_faults.takeFirst());
    if (fault == Fault::Refuse)
        return FakeAnswer::failure(QString::fromLatin1(kRefusalText), 422);
    if (fault == Fault::Drop)
        return FakeAnswer::drop();
    if (fault == Fault::Hang)
        return FakeAnswer::hang();
    if (fault == Fault::InProgress)
        return FakeAnswer::failure(QString::fromLatin1(kInProgressText), 409);
    if (fault == Fault::NoNumber)
        return FakeAnswer::ok(QJsonObject{{QStringLiteral("order_id"), 0}});
    if (fault == Fault::BadGateway)
        return FakeAnswer::raw(502, QByteArrayLiteral("<html><body><h1>502 Bad Gateway</h1></body></html>"),
                               QByteArrayLiteral("text/html"));

    if (!key.isEmpty()) {
        for (const Order &order : std::as_const(m_orders)) {
            if (order.idempotencyKey != key)
                continue;
            // As backends that honour the header do: a key stands for one request, and another
            // request under it is refused rather than answered as if it were the first.
            if (order.body != request.jsonObject())
                return FakeAnswer::failure(QString::fromLatin1(kKeyReusedText), 422);
            // The order exists already, so a repeat can lose its answer again without a second
            // order being made.
            if (fault == Fault::StoreThenGatewayTimeOut)
                return gatewayTimeOut();
            return fault == Fault::StoreThenDrop ? FakeAnswer::drop() : answerFor(order);
        }
    }
    if (!request.json.isObject())
        return FakeAnswer::failure(QStringLiteral("The order must be a JSON object."), 422);
    Order order;
    order.id = int(m_orders.size()) + 1;
    // Numbers count up from the first number: if that is 100, the third order has id 3 and number
    // 100 + 3 - 1 = 102, after the prefix.
    order.number = m_numberPrefix + QString::number(m_firstNumber + order.id - 1);
    order.idempotencyKey = key;
    order.body = request.jsonObject();
    m_orders.append(order);
    // Emitted after the append, so a directly connected slot finds the order in the book, and
    // before the answer is chosen, so it also fires when the answer is lost. Repeats under the
    // same key return earlier and do not emit.
    emit orderPlaced(order.number);
    // The order is stored; the answer may still be lost on its way.
    if (fault == Fault::StoreThenDrop)
        return FakeAnswer::truncated(answerFor(order));
    if (fault == Fault::StoreThenGatewayTimeOut)
        return gatewayTimeOut();
    return answerFor(order);
}

} // namespace kelvo
