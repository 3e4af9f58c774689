#pragma once

// Placing an order on the backend and what follows a placed order, apart from any screen: the
// order log's events, the order request, then the receipt, the kitchen ticket and the success
// screen. Checkout at the counter and a captured card payment both end here, and a placed order
// is printed and confirmed even when the cart that started it is gone.

#include "cart/order_items_json.h"
#include "core/ordered_json.h"

#include <QJsonValue>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace kelvo {

// How an order is paid.
struct OrderPayment
{
    static inline const QString kCounterMethod = QStringLiteral("COD");
    static inline const QString kCardMethod = QStringLiteral("Online");
    static inline const QString kCounterLabel = QStringLiteral("Pay at Counter");
    static inline const QString kCardLabel = QStringLiteral("Pay by Card");

    QString method;      // kCounterMethod or kCardMethod
    QString label;       // kCounterLabel or kCardLabel
    QString paymentType; // the order log's "payment_type": "cod", or the provider that took it
    std::optional<QString> cardReceipt; // a terminal's customer receipt text, printed on the receipt

    static OrderPayment counter();
    // A card order; provider: "dojo", "teya", "worldpay", or "card" for a total of 0.
    static OrderPayment card(const QString &provider, std::optional<QString> cardReceipt = std::nullopt);

    bool isCounter() const { return method == kCounterMethod; }
    int methodCode() const;
};

// What the backend answered for a placed order.
struct PlacedOrder
{
    QString orderNumber;
    QJsonValue orderId; // as the backend gave it; undefined when absent
};

// The backend's record of one checkout, updated step by step. Every update needs the id the
// creation answered with; without one nothing is sent.
class OrderLog
{
public:
    OrderLog() = delete;

    static constexpr const char *kCreatePath = "kiosk/create-order-log";
    static constexpr const char *kUpdatePath = "kiosk/update-order-log/";

    // POSTs the pending log. Its "log_id" as an int, nothing when the answer has none. Throws
    // KioskError as KioskApi::post does, and when "log_id" is there but not a number.
    // idempotencyKey goes in the "Idempotency-Key" header (a fresh one when empty), so that a
    // create whose answer was lost can be sent again, by KioskApi or by the caller under the same
    // key, and the backend answers with the log it made instead of making a second one.
    static QCoro::Task<std::optional<int>> create(OrderedJson body, QString idempotencyKey = {});
    // PUTs one event; throws as KioskApi::post does.
    static QCoro::Task<> update(int logId, OrderedJson body);
    // PUTs one event without waiting; a failure is logged as
    // "[ERROR] update-order-log (<what>) failed: <error>".
    static void send(int logId, OrderedJson body, const QString &what);

    static OrderedJson paymentInitiated(const OrderPayment &payment);
    static OrderedJson orderPlaced(const PlacedOrder &order);
    static OrderedJson orderFailed(const QString &friendlyError);
    // A card payment that ended without money taken. error and receipt: Worldpay's failure text
    // (none: "Worldpay payment failed") and terminal receipt; other providers send neither.
    static OrderedJson paymentFailed(const QString &providerKey, const std::optional<QString> &error = std::nullopt,
                                     const std::optional<QString> &receipt = std::nullopt);
};

class OrderPlacement
{
public:
    OrderPlacement() = delete;

    static constexpr const char *kPlaceOrderPath = "kiosk/place-order";
    // Longest quiet wait for the order's number before a "no_response" report.
    static constexpr int kWatchdogMs = 30'000;
    static inline const QString kNoNumberText =
        QStringLiteral("Order was not assigned a number. Please contact staff.");
    static inline const QString kSuccessRouteName = QStringLiteral("Order Confirmed");

    // POSTs the order. idempotencyKey, when given, goes in the "Idempotency-Key" header so that
    // a repeated request gives the first answer and never a second order. Throws as
    // KioskApi::post does, and KioskError(kNoNumberText) for an answer without an order number.
    static QCoro::Task<PlacedOrder> send(OrderedJson body, QString idempotencyKey = {});

    // After the backend numbered the order: prints the receipt, then the kitchen ticket, reports
    // print failures once ("printer_error"), closes the progress dialog (progressRequestId, 0 for
    // none) and opens the success screen above the first route (unless openSuccessScreen is
    // false: the prints only). Needs no cart.
    static QCoro::Task<> completeOrder(OrderContent content, OrderPayment payment, PlacedOrder placed,
                                       int progressRequestId = 0, bool openSuccessScreen = true);
};

} // namespace kelvo
