/*
 * Turns an order total and a currency sign into the figures of a card payment, or throws
 * KioskError when either cannot be used. The currency code is found first because the conversion
 * to minor units takes it.
 */
#include "payments/card_amount.h"

#include "core/kiosk_error.h"
#include "core/money.h"

#include <cmath>

namespace kelvo {

CardAmount CardAmount::forTotal(double total, const QString &currencySymbol)
{
    CardAmount amount;
    amount.currencyCode = currencyCodeOf(currencySymbol);
    // The finite test also catches NaN, which total < 0 alone would let through; a total of 0
    // passes.
    if (!std::isfinite(total) || total < 0)
        throw KioskError(QStringLiteral("The order total cannot be charged to a card."));
    // One rounding: the minor units are those of the amount the header shows.
    const double rounded = Money::round2(total);
    amount.minor = minorUnitsOf(amount.currencyCode, rounded);
    amount.currencySymbol = currencySymbol;
    amount.amountText = Money::toFixed2(rounded);
    return amount;
}

QString CardAmount::currencyCodeOf(const QString &currencySymbol)
{
    if (std::optional<QString> code = Money::currencyCodeFromSymbol(currencySymbol))
        return *code;
    throw KioskError(QStringLiteral("Card payments do not support the currency sign \"%1\".").arg(currencySymbol));
}

qint64 CardAmount::minorUnitsOf(const QString &currencyCode, double amount)
{
    // Tested again because callers can come here without forTotal.
    if (!std::isfinite(amount))
        throw KioskError(QStringLiteral("The amount to charge is not a number."));
    return Money::toMinorUnits(amount, currencyCode);
}

} // namespace kelvo
