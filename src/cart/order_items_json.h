#pragma once

// The order as the backend receives it: the items of the cart lines and the two bodies that carry
// them, the pending order log ("kiosk/create-order-log") and the order itself
// ("kiosk/place-order"). The backend stores the items as they are sent and the back office and
// the receipt reprint read them back, so key names, key order and number forms are a stored
// format: built with OrderedJson, money rounded through Money only.

#include "core/menu/cart_item.h"
#include "core/ordered_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace kelvo {

// The money of one order, each amount rounded to 2 places once, when the order is taken.
struct OrderAmounts
{
    double subtotal = 0;
    double total = 0;    // subtotal less discount, never below 0
    double discount = 0; // 0 without a coupon

    // From the unrounded cart figures.
    static OrderAmounts from(double subtotal, double discount);
};

// What one order is made of, apart from how it is paid.
struct OrderContent
{
    int orderType = 1;
    QList<CartItem> lines;
    OrderAmounts amounts;
    QString couponCode;
    std::optional<QString> guestRef;
};

class OrderItemsJson
{
public:
    OrderItemsJson() = delete;

    // Payment method codes of the order body.
    static constexpr int kPayAtCounter = 1;
    static constexpr int kPayByCard = 2;

    // One item per line, in cart order.
    static OrderedJson buildOrderItems(const QList<CartItem> &lines);
    // The customization keys of one line (an empty object without an addon).
    static OrderedJson extractCustomizations(const CartItem &line, const std::optional<ProductAddon> &addon);

    // {"order_type", "total", "subtotal", ["coupon_amount"], ["coupon_code"], ["guest_ref"],
    //  "status": "pending", "items"}
    static OrderedJson orderLogBody(const OrderContent &order);
    // {"order_type", "payment_method", "total", "subtotal", ["coupon_amount"], ["coupon_code"],
    //  ["guest_ref"], "items", ["order_log_id"]}
    static OrderedJson orderBody(const OrderContent &order, int paymentMethod, std::optional<int> orderLogId);
};

} // namespace kelvo
