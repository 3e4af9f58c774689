#pragma once

// The documents staff print from the control panel and the back office, built as printer bytes
// from plain inputs: the receipt reprint of an order (42 columns), the daily report of a sales
// report row (32 columns) and the kitchen printer's test page (32 columns). All text goes
// through the one Windows-1252 encoder of escpos.h, under the code table the documents select.

#include "printing/order_documents.h"
#include "printing/order_map_reader.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace kelvo::printing {

// The width of the daily report and the test page.
inline constexpr int kReportColumns = 32;

// What the staff documents print besides the order or report: the store header, the kiosk's
// name and the currency symbol.
struct StaffPrintContext
{
    StoreDetails store;
    QString kioskName;
    QString currencySymbol;

    static StaffPrintContext fromConfiguration();
};

// The customer receipt of an order from the back office lists. Throws KioskError when a money
// value of the order is not a number (nothing is built).
QByteArray receiptReprint(const OrderMapReader &order, const StaffPrintContext &context);

// The daily report of one sales report row and that day's order logs, in the order received.
// Throws KioskError for a record amount that is not a number, an order that is not a map, an
// order money value that is not a number or "items" that is not a list.
QByteArray dailyReport(const QVariantMap &record, const QVariantList &orders, const QString &currencySymbol);

// The kitchen printer's test page (115 bytes).
QByteArray testPage();

// "05 Mar 2025": a report date; the text unchanged when it is not a date.
QString reportDateText(const QString &text);
// "05 Mar 2025 09:07": an order's "created_at" on the daily report, in UTC when the value names
// a zone, else as stated; nothing when it is not a date and time.
std::optional<QString> reportDateTimeText(const QString &text);

// The daily report's rows (32 columns): label and value apart with at least one blank; a text
// centred with the blanks before it (none when it is 32 or wider).
QString reportTwoColumns(const QString &label, const QString &value);
QString reportCentred(const QString &text);

} // namespace kelvo::printing
