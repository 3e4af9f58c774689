#pragma once

// One order as the back office lists receive it from the backend ("control-panel/orders",
// "control-panel/order-logs"), read the same way by the receipt reprint and the order detail.
//
// Orders reach the backend in two shapes and both are read:
//   - the back office shape: an item's choices under "options" (a map, or a list of named
//     entries), "crust" a map, an extra's price under "price", the discount as
//     "discount_amount", the payment method as text ("card", "cash");
//   - the shape this kiosk sends with an order: the choices as keys of the item itself, "crust"
//     a list, an extra's price under "extra_price", the discount as "coupon_amount", the payment
//     method as 1 (counter) or 2 (card).
//
// Money values may be JSON numbers or decimal texts; absent or null counts as missing. A value
// that is present but not a number is an error (KioskError naming the key): printing a guessed
// amount on a receipt would be worse than printing none.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace kelvo {

class OrderMapReader
{
public:
    static inline const QString kVoidOrderText = QStringLiteral("Void Orders");
    static inline const QString kGuest = QStringLiteral("Guest");

    // One item of the order.
    struct Item
    {
        QString name;         // "item_name", else "combo_name", else "name"
        QString quantityText; // "quantity" as text; "1" when absent
        double price = 0;     // "total_price", "item_total_price", "item_price" or "price"
        QStringList optionLines; // the choices, then "Note: " and the special instructions
    };

    explicit OrderMapReader(QVariantMap order);

    const QVariantMap &map() const { return m_order; }

    // The order number, trimmed; empty when absent.
    QString orderNumber() const;
    // "status" "0" or "failed", "payment_status" "failed" in any letter case, or no usable
    // order number ("" or "-").
    bool isVoid() const;
    // The number line of the receipt: kVoidOrderText for a void order, else the number.
    QString orderNumberText() const;
    // "Pay by Card" for "card" (any case) or 2; "Pay at Counter" for none, "" or 1; any other
    // text upper-cased.
    QString paymentLabel() const;
    // "Dine In" for 2 or a text holding "dine"; "Delivery" for 3 or "deli"; "Takeaway" for 1 or
    // none; any other text unchanged.
    QString orderTypeLabel() const;
    // "customer_name", or kGuest when absent or blank.
    QString customerName() const;
    // "created_at" as formatDateTime writes it.
    QString createdAtText() const;

    // Money (throw KioskError when present but not a number).
    double total() const;            // 0 when absent
    double subtotal() const;         // the total when absent
    double deliveryFee() const;      // 0 when absent
    double discountAmount() const;   // "discount_amount", else "coupon_amount"; 0 when absent

    // The items of "items", else of "order_items" (the first that is a non-empty list); elements
    // that are not maps are skipped. currencySymbol is for the prices of extras in option lines.
    QList<Item> items(const QString &currencySymbol) const;
    static Item readItem(const QVariantMap &item, const QString &currencySymbol);
    // The option lines of one item (choices and note), as readItem gives them.
    static QStringList optionLines(const QVariantMap &item, const QString &currencySymbol);

    // A money value: nothing when absent or null, the number when it is one (or a decimal text);
    // throws KioskError naming key otherwise.
    static std::optional<double> money(const QVariant &value, const QString &key);

    // "05 Mar 2025 - 09:07": the date and time as the value states them (no time zone
    // conversion); empty for none; a text that is not a date and time comes back unchanged.
    static QString formatDateTime(const QVariant &value);

    // A date and time as the backend writes it: "2025-03-05T09:07:02", with a space for the
    // "T", seconds and fractions optional, and "Z" or an offset optional.
    struct StatedDateTime
    {
        QDate date;
        QTime time;
        std::optional<int> offsetSeconds; // none: no zone given
    };
    static std::optional<StatedDateTime> parseDateTime(const QString &text);
    // "Jan" to "Dec" (never the locale's names).
    static QString monthName(int month);

private:
    QVariantMap m_order;
};

} // namespace kelvo
