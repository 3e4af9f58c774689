/*
 * Turns loosely typed JSON coupon fields into text first, then decides from that text which order
 * types pass and how much the cart lines lose. Category ids, the coupon type, the price and flags
 * that are not boolean all go through textOf, so 10 and "10" behave alike. evaluate does the
 * arithmetic without looking at the order type, so a caller must ask orderTypeRejection or
 * allowsOrderType separately. No state is kept between calls.
 */
#include "cart/coupon_rules.h"

#include "core/money.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {

// Whole numbers print as integers so that an id cannot come out in exponent form; the 1e15 bound
// keeps the cast to qint64 in range and exact.
QString numberText(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Anything but an array gives an empty list, which evaluate takes as no limit or no exclusion.
QStringList textList(const QJsonValue &value)
{
    QStringList list;
    if (!value.isArray())
        return list;
    for (const QJsonValue &element : value.toArray())
        list.append(CouponRules::textOf(element));
    return list;
}

void addOnce(QStringList &names, const QString &name)
{
    if (!names.contains(name))
        names.append(name);
}

} // namespace

QString CouponRules::textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        // An empty array becomes "[]", not empty text, so flag reads it as true.
        return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

bool CouponRules::flag(const QJsonValue &value)
{
    // A null flag is as good as a missing one.
    if (value.isUndefined() || value.isNull())
        return true;
    if (value.isBool())
        return value.toBool();
    const QString text = textOf(value).toLower();
    return text != QLatin1String("0") && text != QLatin1String("false") && text != QLatin1String("no")
        && !text.isEmpty();
}

QString CouponRules::code(const QJsonObject &coupon)
{
    return textOf(coupon.value(QStringLiteral("coupon_code")));
}

bool CouponRules::isPercent(const QJsonObject &coupon)
{
    return textOf(coupon.value(QStringLiteral("coupon_type"))) == QLatin1String("percent");
}

double CouponRules::price(const QJsonObject &coupon)
{
    const QJsonValue value = coupon.value(QStringLiteral("coupon_price"));
    if (value.isUndefined())
        return 0;
    bool ok = false;
    const double number = textOf(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? number : 0;
}

bool CouponRules::allowsOrderType(const QJsonObject &coupon, int orderType)
{
    return !orderTypeRejection(coupon, orderType).has_value();
}

std::optional<QString> CouponRules::orderTypeRejection(const QJsonObject &coupon, int orderType)
{
    if (orderType == kEatIn && !flag(coupon.value(QStringLiteral("allow_dine_in"))))
        return QStringLiteral("This coupon is not valid for dine-in orders.");
    if (orderType == kTakeaway && !flag(coupon.value(QStringLiteral("allow_takeaway"))))
        return QStringLiteral("This coupon is not valid for takeaway orders.");
    if (orderType == kDelivery && !flag(coupon.value(QStringLiteral("allow_delivery"))))
        return QStringLiteral("This coupon is not valid for delivery orders.");
    return std::nullopt;
}

CouponEvaluation CouponRules::evaluate(const QJsonObject &coupon, const QList<CartItem> &lines)
{
    const QStringList include = textList(coupon.value(QStringLiteral("category_ids")));
    const QStringList exclude = textList(coupon.value(QStringLiteral("exclude_category_ids")));

    CouponEvaluation result;
    for (const CartItem &line : lines) {
        const QString category = line.product().categoryId();
        // Exclusion wins: a category in both lists is not discounted.
        const bool eligible = !exclude.contains(category) && (include.isEmpty() || include.contains(category));
        if (eligible) {
            // Counts cart lines, not products: two lines of the same product add 2 here but one
            // name.
            ++result.eligibleLines;
            result.eligibleSum += line.total();
            addOnce(result.eligibleNames, line.product().name());
        } else {
            result.someExcluded = true;
            addOnce(result.excludedNames, line.product().name());
        }
    }
    // Leaves the discount at 0 with the names already filled in. It also ensures a positive sum
    // below, so the clamp's upper bound cannot fall under 0.
    if (!result.applies())
        return result;

    // 12.5 percent of 9.99 is 1.24875, so 1.25 comes off; a fixed 5.00 over eligible lines of 3.20
    // is cut to 3.20.
    const double amount = isPercent(coupon) ? Money::round2(result.eligibleSum * price(coupon) / 100) : price(coupon);
    // The most a coupon can take off is what the eligible lines cost, to the cent.
    result.discount = std::clamp(Money::round2(amount), 0.0, Money::round2(result.eligibleSum));
    return result;
}

QString CouponRules::infoText(const QJsonObject &coupon, const QString &currencySymbol)
{
    // Shows the coupon's nominal value, which can exceed the discount evaluate grants.
    if (isPercent(coupon))
        return numberText(price(coupon)) + QStringLiteral("% off your order");
    return currencySymbol + Money::toFixed2(price(coupon)) + QStringLiteral(" off your order");
}

} // namespace kelvo
