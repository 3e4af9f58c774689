#pragma once

// The rules of a coupon against the cart: which order types may use it, which lines it
// discounts, and how much it takes off. Pure functions over a coupon record and the cart's lines,
// so that the cart screen can apply them when the coupon is verified and again whenever the lines
// change.
//
// A coupon record is the "data" object of "menu/verify-coupon", or an entry of the stored
// "coupons" list:
//   "coupon_code"           the code (any value, read as text)
//   "coupon_type"           exactly "percent" for a percentage; anything else is a fixed amount
//   "coupon_price"          the percentage or the amount (read as text, then as a number; 0 when
//                           missing or not a number)
//   "allow_takeaway", "allow_dine_in", "allow_delivery"
//                           which order types may use it (lenient flags; missing means allowed)
//   "category_ids"          limits the coupon to these categories (not a list: no limit)
//   "exclude_category_ids"  categories never discounted (not a list: none)

#include "core/menu/cart_item.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

struct CouponEvaluation
{
    double eligibleSum = 0;     // unitPrice x quantity over the eligible lines, unrounded
    int eligibleLines = 0;
    QStringList eligibleNames;  // product names (without " - Meal"), each once, first seen first
    QStringList excludedNames;
    bool someExcluded = false;
    double discount = 0;        // rounded to the cent, 0 .. eligibleSum

    // The coupon takes something off these lines.
    bool applies() const { return eligibleLines > 0 && eligibleSum > 0; }
};

class CouponRules
{
public:
    CouponRules() = delete;

    static constexpr int kTakeaway = 1;
    static constexpr int kEatIn = 2;
    static constexpr int kDelivery = 3;

    // A value read as text: strings as they are (not trimmed), numbers in their shortest decimal
    // form (10, 12.5), booleans "true"/"false"; null and absent give "".
    static QString textOf(const QJsonValue &value);
    // The lenient flag: absent is true; a boolean is itself; anything else as lower-case text is
    // false for "0", "false", "no" and "", else true (not trimmed: " no" is true).
    static bool flag(const QJsonValue &value);

    static QString code(const QJsonObject &coupon);
    static bool isPercent(const QJsonObject &coupon);
    // "coupon_price" as a number; 0 when missing, not a number or not finite.
    static double price(const QJsonObject &coupon);

    // Whether the coupon may be used for the order type (other order types always pass).
    static bool allowsOrderType(const QJsonObject &coupon, int orderType);
    // Why the coupon may not be used for the order type; nothing when it may.
    static std::optional<QString> orderTypeRejection(const QJsonObject &coupon, int orderType);

    // The lines the coupon discounts and the discount over them: a percentage of the eligible sum
    // rounded to the cent, or the fixed amount; held to 0 .. the eligible sum (in cents).
    static CouponEvaluation evaluate(const QJsonObject &coupon, const QList<CartItem> &lines);

    // The hint under the coupon field for a stored coupon: "10% off your order",
    // "12.5% off your order", "£5.00 off your order".
    static QString infoText(const QJsonObject &coupon, const QString &currencySymbol);
};

} // namespace kelvo
