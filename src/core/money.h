#pragma once

// Every rounding and formatting of money goes through here.
//
// Amounts are doubles, so a price like 2.675 is stored as 2.67499999999999982236431605997495353221893310546875.
// Rounding that stored value, or multiplying it by 100 first, gives answers a customer would call
// wrong (2.67, 100.49999999999999 minor units for 1.005). Instead, an amount is first written with
// 15 significant digits (all a double holds reliably, which also absorbs the few units of error a
// sum or product of prices collects: 0.1 + 0.2 reads 0.300000000000000) and that decimal text is
// rounded half away from zero. So 2.675 -> 2.68, 1.005 -> 1.01, -2.675 -> -2.68, 0.1 + 0.2 -> 0.30.
//
// An amount that is not a finite number (the result of dividing by a zero quantity, say) counts
// as 0.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace kelvo {

class Money
{
public:
    Money() = delete;

    // The amount rounded to 2 decimal places, half away from zero. This is the number sent to the
    // backend.
    static double round2(double amount);

    // The rounded amount with exactly 2 decimals: "12.50", "-2.68". A value that rounds to zero
    // is "0.00", never "-0.00".
    static QString toFixed2(double amount);

    // The currency symbol followed by the amount with 2 decimals: "£12.50". A negative amount
    // puts its sign before the symbol: "-£2.00".
    static QString format(double amount, const QString &currencySymbol);

    // The amount in a terminal's minor units: the amount rounded to a whole number for the
    // currencies without minor units (JPY, KRW, VND and IDR, compared case-insensitively),
    // otherwise the amount x 100 rounded; halves away from zero. 12.345 GBP -> 1235,
    // 12.345 JPY -> 12. Amounts beyond the 64-bit range are held to its ends.
    static qint64 toMinorUnits(double amount, const QString &currencyCode);

    // The ISO 4217 code for the configured currency symbol, compared exactly: "£" GBP, "€" EUR,
    // "$" USD, "¥" JPY, "₹" INR, "₩" KRW. Any other symbol has none: charging a card in a currency
    // guessed from an unknown sign would take the wrong money.
    static std::optional<QString> currencyCodeFromSymbol(const QString &currencySymbol);

    static bool hasNoMinorUnits(const QString &currencyCode);
};

} // namespace kelvo
