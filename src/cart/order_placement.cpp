/*
 * Takes a checkout through its backend calls and what follows them: the order log and its events,
 * the order request, the prints and the success screen. The OrderLog builders only make bodies;
 * update sends one and throws on failure, while send passes it to a detached coroutine that logs
 * the failure instead. OrderPlacement::send turns the answer into a PlacedOrder or throws, and
 * completeOrder needs that result, so it can run only after the order has a number. The coroutines
 * take their data by value, because they go on after the caller's own objects may be gone.
 */
#include "cart/order_placement.h"

#include "cart/order_success_screen_state.h"
#include "core/crash_report_service.h"
#include "core/detached_task.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_error.h"
#include "core/log_masking.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "printing/order_printing.h"

#include <QDebug>
#include <QUuid>

#include <exception>

namespace kelvo {

namespace {

// Rethrows the exception to find out its type, so the pointer must not be null. KioskError is
// tried first so that its own text is used, and the last handler covers things thrown that are no
// std::exception.
QString errorTextOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KioskError &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The parameters are values because this runs on after OrderLog::send has returned; references to
// the caller's arguments could dangle by then. The error text is masked before it reaches the log.
QCoro::Task<> sendLogged(int logId, OrderedJson body, QString what)
{
    try {
        co_await OrderLog::update(logId, std::move(body));
    } catch (...) {
        // Everything: a detached record whose failure is only logged.
        qWarning().noquote() << QStringLiteral("[ERROR] update-order-log (%1) failed: %2")
                                    .arg(what, maskSecrets(errorTextOf(std::current_exception())));
    }
}

} // namespace

// ---- payment ------------------------------------------------------------------------------------

OrderPayment OrderPayment::counter()
{
    // The values are matched to the members by position (method, label, paymentType, cardReceipt),
    // so reordering the struct's fields changes what is set here and in card().
    return {kCounterMethod, kCounterLabel, QStringLiteral("cod"), std::nullopt};
}

OrderPayment OrderPayment::card(const QString &provider, std::optional<QString> cardReceipt)
{
    return {kCardMethod, kCardLabel, provider, std::move(cardReceipt)};
}

// Goes by the method text, so whatever isn't exactly kCounterMethod counts as card, including the
// empty method of a default-constructed OrderPayment.
int OrderPayment::methodCode() const
{
    return isCounter() ? OrderItemsJson::kPayAtCounter : OrderItemsJson::kPayByCard;
}

// ---- order log ----------------------------------------------------------------------------------

QCoro::Task<std::optional<int>> OrderLog::create(OrderedJson body, QString idempotencyKey)
{
    const QString path = QString::fromLatin1(kCreatePath);
    // A generated key isn't handed back, so a caller that may want to repeat the create later has
    // to pass its own.
    if (idempotencyKey.isEmpty())
        idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject data =
        co_await KioskApi::post(path, body, QStringLiteral("POST"), false, idempotencyKey.toUtf8());
    const QJsonValue id = data.value(QStringLiteral("log_id"));
    // A missing id and a null one both count as no log. Other values that aren't numbers, such as
    // the text "42", throw below.
    if (id.isUndefined() || id.isNull())
        co_return std::nullopt;
    if (!id.isDouble())
        throw KioskError(QStringLiteral("Invalid order log id."));
    co_return int(id.toDouble());
}

QCoro::Task<> OrderLog::update(int logId, OrderedJson body)
{
    // The id is the last part of the path: log 42 is updated at "kiosk/update-order-log/42".
    const QString path = QString::fromLatin1(kUpdatePath) + QString::number(logId);
    const QString method = QStringLiteral("PUT");
    co_await KioskApi::post(path, body, method);
}

// The caller can't learn the outcome, and nothing makes two events sent this way arrive in order;
// where that matters, await update instead.
void OrderLog::send(int logId, OrderedJson body, const QString &what)
{
    runDetached(sendLogged(logId, std::move(body), what), "OrderLog::send");
}

OrderedJson OrderLog::paymentInitiated(const OrderPayment &payment)
{
    return OrderedJson::object({{QStringLiteral("payment_method"), payment.methodCode()},
                                {QStringLiteral("payment_type"), payment.paymentType},
                                {QStringLiteral("event"), QStringLiteral("payment_initiated")}});
}

OrderedJson OrderLog::orderPlaced(const PlacedOrder &order)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("status"), QStringLiteral("success"));
    body.insert(QStringLiteral("order_number"), order.orderNumber);
    // Undefined and null differ here: an answer without order_id leaves the key out, while a null
    // one is passed on as null.
    if (!order.orderId.isUndefined())
        body.insert(QStringLiteral("order_id"), OrderedJson(order.orderId));
    body.insert(QStringLiteral("event"), QStringLiteral("order_placed"));
    body.insert(QStringLiteral("event_data"), OrderedJson::object({{QStringLiteral("order_number"), order.orderNumber}}));
    return body;
}

OrderedJson OrderLog::orderFailed(const QString &friendlyError)
{
    return OrderedJson::object({{QStringLiteral("status"), QStringLiteral("failed")},
                                {QStringLiteral("error_message"), friendlyError},
                                {QStringLiteral("event"), QStringLiteral("order_failed")}});
}

OrderedJson OrderLog::paymentFailed(const QString &providerKey, const std::optional<QString> &error,
                                    const std::optional<QString> &receipt)
{
    OrderedJson body = OrderedJson::object({{QStringLiteral("status"), QStringLiteral("failed")},
                                            {QStringLiteral("event"), QStringLiteral("payment_failed")}});
    // The comparison is exact, case included. For other providers the error and the receipt are
    // ignored, even when given.
    if (providerKey == QLatin1String("worldpay")) {
        // An empty error text is treated like a missing one, so error_message always has some
        // text. A receipt is sent whenever there is one, even if empty.
        body.insert(QStringLiteral("error_message"),
                    error && !error->isEmpty() ? *error : QStringLiteral("Worldpay payment failed"));
        if (receipt)
            body.insert(QStringLiteral("event_data"), OrderedJson::object({{QStringLiteral("worldpay_receipt"), *receipt}}));
    }
    return body;
}

// ---- placement ----------------------------------------------------------------------------------

QCoro::Task<PlacedOrder> OrderPlacement::send(OrderedJson body, QString idempotencyKey)
{
    const QString path = QString::fromLatin1(kPlaceOrderPath);
    const QString method = QStringLiteral("POST");
    // Unlike in OrderLog::create, an empty key isn't replaced by a fresh one but passed on as it
    // is.
    const QJsonObject data = co_await KioskApi::post(path, body, method, false, idempotencyKey.toUtf8());
    PlacedOrder placed;
    // A number sent as a JSON number is its decimal text.
    placed.orderNumber = KioskConfig::textOf(data.value(QStringLiteral("order_number")));
    placed.orderId = data.value(QStringLiteral("order_id"));
    // The backend has answered the request by now, so this error means that no number came back,
    // not that no order was made.
    if (placed.orderNumber.isEmpty())
        throw KioskError(kNoNumberText);
    co_return placed;
}

// The progress dialog stays open until both prints have ended, as they are awaited one after the
// other before it is closed. The printout copies what it needs from the content and the payment,
// so the cart isn't read.
QCoro::Task<> OrderPlacement::completeOrder(OrderContent content, OrderPayment payment, PlacedOrder placed,
                                            int progressRequestId, bool openSuccessScreen)
{
    printing::OrderPrintout printout = printing::OrderPrintout::fromConfiguration();
    printout.orderNumber = placed.orderNumber;
    printout.orderType = content.orderType;
    printout.lines = content.lines;
    printout.subtotal = content.amounts.subtotal;
    printout.total = content.amounts.total;
    printout.discount = content.amounts.discount;
    // Decided by the discount and not by the code: a code that took nothing off is still carried
    // along, but doesn't count as applied.
    printout.couponApplied = content.amounts.discount > 0;
    printout.couponCode = content.couponCode;
    printout.paymentLabel = payment.label;
    printout.cardReceipt = payment.cardReceipt;

    // A failed print never undoes or holds up the order: the success screen warns instead.
    std::optional<QString> receiptError;
    // Empty stands for a print without a reported problem. A returned text and a caught exception
    // both end up here as the message.
    std::optional<QString> kitchenError;
    try {
        receiptError = co_await OrderPrinting::printReceipt(printout);
    } catch (...) {
        receiptError = errorTextOf(std::current_exception());
    }
    // A try block of its own, so that a receipt that throws doesn't keep the kitchen from getting
    // its ticket.
    try {
        kitchenError = co_await OrderPrinting::printKitchenTicket(printout);
    } catch (...) {
        kitchenError = errorTextOf(std::current_exception());
    }

    // Two failures are joined into one text, separated by a blank line, so that they make a single
    // report.
    QString report;
    if (receiptError && kitchenError)
        report = QStringLiteral("Customer Receipt Printer Error: ") + *receiptError
            + QStringLiteral("\n\nKitchen Printer Error: ") + *kitchenError;
    else if (receiptError)
        report = QStringLiteral("Customer Receipt Printer Error: ") + *receiptError;
    else if (kitchenError)
        report = QStringLiteral("Kitchen Printer Error: ") + *kitchenError;
    if (!report.isEmpty()) {
        // Not awaited, so that a slow report doesn't hold back the success screen.
        runDetached(CrashReportService::report(report, QString::fromLatin1(CrashReportService::kPrinterError),
                                               QStringLiteral("Menu")),
                    "OrderPlacement::completeOrder");
    }

    // Comes before the return below, because the dialog has to go even when no success screen
    // follows.
    if (progressRequestId)
        Presenter::instance()->close(progressRequestId);
    Navigator *nav = Navigator::instance();
    if (!nav || !openSuccessScreen)
        co_return;
    // The print errors travel with the route, since the screen itself shows the warnings.
    nav->pushAboveFirst(OrderSuccessScreenState::makeRoute(placed.orderNumber, content.amounts.total, payment.label,
                                                           receiptError, kitchenError));
}

} // namespace kelvo
