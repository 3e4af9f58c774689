/*
 * Builds the texts and rows of a page about one order from the map given at construction. Each
 * getter reads that map and returns freshly made lists of small maps for QML; none of them changes
 * the object, so they can be called in any order. Finding items, option lines and transaction
 * texts is left to the BackOffice functions, while the labels, fallbacks and row order are chosen
 * here. The currency symbol is read once in the constructor, so the amounts on a page share it.
 */
#include "back_office/order_detail_state.h"

#include "back_office/back_office_format.h"
#include "back_office/order_detail_lines.h"
#include "core/kiosk_config.h"

namespace kelvo {

using namespace BackOffice;

namespace {

QVariantMap row(const QString &icon, const QString &label, const QString &value)
{
    return {{QStringLiteral("icon"), icon}, {QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

// Both flags are stored even when false, so the view finds a bool under each key on every row.
QVariantMap totalsRow(const QString &label, const QString &value, bool bold = false, bool green = false)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}, {QStringLiteral("bold"), bold},
            {QStringLiteral("green"), green}};
}

} // namespace

// The order is kept as the object's own copy. The properties are declared CONSTANT and have no
// change signal, so the map must not be altered after construction.
OrderDetailState::OrderDetailState(const QVariantMap &order, const QColor &brandColor, QObject *parent)
    : QObject(parent),
      m_order(order),
      m_brandColor(brandColor),
      m_symbol(KioskConfig::currencySymbol())
{
}

Route OrderDetailState::makeRoute(const QVariantMap &order, const QColor &brandColor)
{
    return Route::page(QString(), kView, new OrderDetailState(order, brandColor));
}

QString OrderDetailState::totalText() const
{
    return moneyText(m_order.value(QStringLiteral("total")), m_symbol);
}

QVariantList OrderDetailState::facts() const
{
    // The fallback is used only when the key is not present; a present value is shown through
    // textOf, whatever it says.
    auto orDefault = [&](const char *key, const QString &fallback) {
        const QVariant v = m_order.value(QLatin1String(key));
        return isPresent(v) ? textOf(v) : fallback;
    };
    QString kiosk = orDefault("kiosk_name", KioskConfig::kioskName());
    // "K1" is the last resort, when the order has no kiosk name and the configured one is empty.
    // The second test keeps a name that is present on the order from being replaced.
    if (kiosk.isEmpty() && !isPresent(m_order.value(QStringLiteral("kiosk_name"))))
        kiosk = QStringLiteral("K1");
    QVariantList rows{
        row(QStringLiteral("receipt"), QStringLiteral("Order Number"), orderNumberOrVoid(m_order)),
        row(QStringLiteral("dinner_dining"), QStringLiteral("Order Type"), orderTypeLabel(m_order.value(QStringLiteral("order_type")))),
        row(QStringLiteral("clock"), QStringLiteral("Created Date & Time"), formatDetailDateTime(m_order.value(QStringLiteral("created_at")))),
        row(QStringLiteral("tablet"), QStringLiteral("Kiosk Name"), kiosk),
        row(QStringLiteral("person"), QStringLiteral("User Name"), orDefault("customer_name", QStringLiteral("Guest"))),
        row(QStringLiteral("credit_card"), QStringLiteral("Payment Method"), paymentMethodLabel(m_order.value(QStringLiteral("payment_method")))),
        row(QStringLiteral("card"), QStringLiteral("Payment Status"), orDefault("payment_status", QStringLiteral("Pending"))),
        row(QStringLiteral("delivery"), QStringLiteral("Order Status"), orDefault("order_status", QStringLiteral("Pending"))),
    };
    // The rows above are always there, with fallbacks where needed; this one has no useful
    // fallback, so it appears only with a value and comes last.
    if (isPresent(m_order.value(QStringLiteral("transaction_id"))))
        rows.append(row(QStringLiteral("key"), QStringLiteral("Transaction ID"), textOf(m_order.value(QStringLiteral("transaction_id")))));
    return rows;
}

QVariantList OrderDetailState::items() const
{
    QVariantList result;
    for (const QVariantMap &item : orderItemsOf(m_order)) {
        // A quantity of 3 shows as "x3", a missing one as "x1". It is not multiplied into the
        // price, which is shown as itemPriceOf finds it.
        const QVariant qty = item.value(QStringLiteral("quantity"));
        result.append(QVariantMap{
            {QStringLiteral("name"), itemNameOf(item)},
            {QStringLiteral("lines"), optionLinesOf(item)},
            {QStringLiteral("quantity"), QStringLiteral("x") + (isPresent(qty) ? textOf(qty) : QStringLiteral("1"))},
            {QStringLiteral("price"), moneyText(itemPriceOf(item), m_symbol)},
        });
    }
    return result;
}

QVariantList OrderDetailState::summary() const
{
    // Without a subtotal the total stands in, so the first and last rows then show the same
    // amount.
    const QVariant subtotal = m_order.value(QStringLiteral("subtotal"));
    QVariantList rows{totalsRow(QStringLiteral("Subtotal"),
                                moneyText(isPresent(subtotal) ? subtotal : m_order.value(QStringLiteral("total")), m_symbol))};
    const QString fee = amountText(m_order.value(QStringLiteral("delivery_fee")));
    // The test is on the formatted text, so whatever amountText writes as "0.00" adds no row.
    if (fee != QLatin1String("0.00"))
        rows.append(totalsRow(QStringLiteral("Delivery Fee"), m_symbol + fee));
    const QString discount = amountText(orderDiscountOf(m_order));
    // The sign goes before the symbol: with "£" and "2.00" the row reads "-£2.00", and the last
    // argument marks it green.
    if (discount != QLatin1String("0.00"))
        rows.append(totalsRow(QStringLiteral("Discount Amount"), QStringLiteral("-") + m_symbol + discount, false, true));
    // Uses totalText(), so this row cannot differ from the amount in the totalText property.
    rows.append(totalsRow(QStringLiteral("Total Paid"), totalText(), true));
    return rows;
}

QVariantList OrderDetailState::history() const
{
    QVariantList result;
    // Entries keep the order of the log, without sorting; a missing log gives an empty history.
    for (const QVariant &e : m_order.value(QStringLiteral("transaction_log")).toList()) {
        if (e.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = e.toMap();
        // The time is shown as stored, without the date formatting that facts() applies to
        // "created_at".
        result.append(QVariantMap{{QStringLiteral("title"), transactionTitle(entry)},
                                  {QStringLiteral("detail"), transactionDetail(entry)},
                                  {QStringLiteral("time"), textOf(entry.value(QStringLiteral("time")))}});
    }
    return result;
}

} // namespace kelvo
