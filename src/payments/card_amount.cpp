#include "payments/card_amount.h"

#include "core/kiosk_error.h"
#include "core/money.h"
#include "payments/dojo/dojo_service.h"

#include <cmath>

namespace kelvo {

CardAmount CardAmount::forTotal(double total, const QString &currencySymbol)
{
    CardAmount amount;
    amount.currencyCode = DojoService::currencyCodeFromSymbol(currencySymbol);
    if (!std::isfinite(total) || total < 0)
        throw KioskError(QStringLiteral("The order total cannot be charged to a card."));
    // One rounding: the minor units are those of the amount the header shows.
    const double rounded = Money::round2(total);
    amount.minor = DojoService::toMinorUnits(amount.currencyCode, rounded);
    amount.currencySymbol = currencySymbol;
    amount.amountText = Money::toFixed2(rounded);
    return amount;
}

} // namespace kelvo
