#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace kelvo::BackOffice {

// Texts and small readings shared by the back office pages. Record fields arrive as JSON: a field
// that is absent and one that is null are the same here.

// "Jan" ... "Dec"; empty outside 1..12.
QString monthAbbreviation(int month);

// Whether the field holds something (not absent, not null).
bool isPresent(const QVariant &value);
// The field as text: numbers without a trailing ".0", booleans "true"/"false", absent "".
QString textOf(const QVariant &value);
// The field as a number: JSON numbers, and texts that read as one; nothing otherwise.
std::optional<double> numberOf(const QVariant &value);

// An ISO 8601 date-time (a date alone counts as its midnight), as the text states it: neither
// "Z" nor an offset converts it, the same reading as the order dates (OrderMapReader). Nothing
// when the text does not read.
std::optional<QDateTime> parseIsoDateTime(const QString &text);

// List cards: "05 Mar 2025 - 09:07" as the receipt reprint writes it (OrderMapReader): the date
// and time as the text states them; absent -> ""; a text that does not read comes back unchanged.
QString formatListDateTime(const QVariant &value);
// Order detail: "05-03-2024    09:07:03", read the same way; same fallbacks.
QString formatDetailDateTime(const QVariant &value);
// Date chips: "05 Mar 2025" from the date's own fields.
QString formatChipDate(const QDate &date);
// Report rows: the text read as a date, "05 Mar 2024"; unchanged when it does not read.
QString formatReportDate(const QString &text);
// Request parameters: "2025-03-05"; "" for an invalid date.
QString formatParamDate(const QDate &date);

// An order counts as void (OrderMapReader) when "status" is "0" or "failed", "payment_status" is
// "failed" in any letter case, or it has no number ("" or "-").
bool isFailedOrder(const QVariantMap &order);
// "Void Orders" for a void order; else the trimmed number.
QString orderNumberOrVoid(const QVariantMap &order);
// The card title: "Void Orders", or the number with "#" before it unless it has one.
QString orderCardTitle(const QVariantMap &order);
// "Dine In", "Delivery", "Takeaway", or the type's own text.
QString orderTypeLabel(const QVariant &type);

// The amount with exactly two decimals; "0.00" when it is absent or not a number.
QString amountText(const QVariant &amount);
// The currency symbol followed directly by amountText.
QString moneyText(const QVariant &amount, const QString &currencySymbol);

} // namespace kelvo::BackOffice
