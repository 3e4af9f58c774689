#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace kelvo::BackOffice {

// Reading an order map as the back office lists return it, in either of its two shapes: the
// backend's own (an item's choices under "options", a map or a list) and the shape the kiosk
// sends when it places an order (the choice keys on the item itself, "crust" a list).

// The order's items: the first of "items", "order_items", "orderItems", "products" that holds a
// non-empty list; its entries that are maps, in order.
QList<QVariantMap> orderItemsOf(const QVariantMap &order);
// "item_name", else "combo_name", else "name"; empty without any.
QString itemNameOf(const QVariantMap &item);
// The first present of "total_price", "item_total_price", "item_price", "price".
QVariant itemPriceOf(const QVariantMap &item);
// The item's option lines (without their "  · " lead), the note last.
QStringList optionLinesOf(const QVariantMap &item);
// The label of a list-form option type ("size" -> "Size", "extra_cheese" -> "Extra Cheese").
QString formatOptionType(const QString &type);

// One transaction history entry: title ("payment_captured" -> "Payment Captured") and detail line.
QString transactionTitle(const QVariantMap &entry);
QString transactionDetail(const QVariantMap &entry);

// The discount of an order: "discount_amount", else the kiosk's "coupon_amount".
QVariant orderDiscountOf(const QVariantMap &order);
// The payment method as staff read it: the kiosk's 1 and 2 named, anything else unchanged,
// "Unknown" when absent.
QString paymentMethodLabel(const QVariant &method);

} // namespace kelvo::BackOffice
