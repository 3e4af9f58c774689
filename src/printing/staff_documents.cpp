/*
 * Builds the printer bytes for the staff's documents: a reprinted receipt, the daily report and a
 * test page. Nothing is sent from here; each builder fills a local Document and returns its data.
 * Amounts are read through OrderMapReader, which throws on a bad value, so a failed build returns
 * no partial document. The report lays out its rows with reportTwoColumns and reportCentred, while
 * the reprint uses the row helpers of escpos.
 */
#include "printing/staff_documents.h"

#include "core/kiosk_config.h"
#include "core/kiosk_error.h"
#include "core/money.h"
#include "printing/escpos.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

namespace kelvo::printing {

using escpos::Align;
using escpos::Document;

namespace {

constexpr int kReprintClosingFeed = 8;
constexpr int kReportClosingFeed = 3;
// "TOTALS" sits in the middle of the report's 32 columns.
constexpr int kTotalsIndent = 13;

// A negative count is held at 0, giving an empty text.
QString blanks(qsizetype count)
{
    return QString(std::max<qsizetype>(count, 0), QLatin1Char(' '));
}

QString fixed(double amount, const QString &symbol)
{
    return symbol + Money::toFixed2(amount);
}

bool isMap(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantMap;
}

bool isList(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

// Gives an empty text for absent, null, map and list values, so callers can test isEmpty() to
// leave a row out. A whole double loses its decimals: an order number of 17.0 prints as "17".
QString text(const QVariantMap &map, const char *key)
{
    const QVariant v = map.value(QString::fromLatin1(key));
    if (!v.isValid() || v.isNull() || isMap(v) || isList(v))
        return {};
    if (v.typeId() == QMetaType::Double && v.toDouble() == double(qint64(v.toDouble())))
        return QString::number(qint64(v.toDouble()));
    return v.toString();
}

// A record amount: "0.00" when absent; an error naming the key when it is not a number.
double recordAmount(const QVariantMap &record, const char *key)
{
    return OrderMapReader::money(record.value(QString::fromLatin1(key)), QString::fromLatin1(key)).value_or(0);
}

// The payment method as the report prints it: upper-cased; this kiosk's own codes by name.
QString paymentText(const QString &method)
{
    if (method == QLatin1String("1"))
        return QStringLiteral("COUNTER");
    if (method == QLatin1String("2"))
        return QStringLiteral("CARD");
    return method.toUpper();
}

// Writes one order of the daily report, closed by a separator. It throws before its first row if
// the items or an amount cannot be read.
void reportOrderBlock(Document &doc, const QVariantMap &order, const QString &symbol)
{
    const OrderMapReader reader(order);
    const QVariant items = order.value(QStringLiteral("items"));
    // Missing or null items are accepted and counted as 0 below; just a value of another type is
    // an error.
    if (items.isValid() && !items.isNull() && !isList(items))
        throw KioskError(QStringLiteral("The order's \"items\" is not a list."));
    // Read every amount first: a bad one stops the report before the block is half written.
    const double total = reader.total();
    const double itemTotal = reader.subtotal();
    const double discount = reader.discountAmount();

    const QString kiosk = text(order, "kiosk_name");
    if (!kiosk.isEmpty())
        doc.text(reportCentred(kiosk));
    // A missing or unreadable time leaves the whole row out, unlike on the reprint, where the row
    // stays and shows the text as it came.
    if (const auto when = reportDateTimeText(text(order, "created_at")))
        doc.text(reportTwoColumns(QStringLiteral("Date & Time:"), *when));
    doc.emphasis(true).text(reportTwoColumns(QStringLiteral("Order No:"), QLatin1Char('#') + text(order, "order_number")));
    doc.emphasis(false);
    const QString customer = text(order, "customer_name");
    if (!customer.isEmpty())
        doc.text(reportTwoColumns(QStringLiteral("Customer:"), customer));
    doc.text(reportTwoColumns(QStringLiteral("Payment:"), paymentText(text(order, "payment_method"))));
    // Counts the entries of the list, not their quantities: two entries with a quantity of 3 each
    // print 2.
    doc.text(reportTwoColumns(QStringLiteral("No of Items:"), QString::number(isList(items) ? items.toList().size() : 0)));
    doc.text(reportTwoColumns(QStringLiteral("Item Total:"), fixed(itemTotal, symbol)));
    // The discount is held as a positive amount and gets its minus sign here, so 1.5 prints as
    // "-£1.50".
    if (discount > 0)
        doc.text(reportTwoColumns(QStringLiteral("Discount:"), QLatin1Char('-') + fixed(discount, symbol)));
    doc.emphasis(true).text(reportTwoColumns(QStringLiteral("Amount:"), fixed(total, symbol))).emphasis(false);
    doc.separator(kReportColumns);
}

} // namespace

StaffPrintContext StaffPrintContext::fromConfiguration()
{
    const OrderPrintout configured = OrderPrintout::fromConfiguration();
    return {configured.store, configured.kioskName, configured.currencySymbol};
}

// Pushes the value to the right edge: "Cash:" (5) and "£12.50" (6) leave 32 - 11 = 21 blanks
// between them. A pair too long for the row keeps one blank and runs over the width, so label and
// value never touch and nothing is cut.
QString reportTwoColumns(const QString &label, const QString &value)
{
    const qsizetype gap = std::max<qsizetype>(kReportColumns - label.size() - value.size(), 1);
    return label + blanks(gap) + value + QLatin1Char('\n');
}

// Centres with leading blanks, which works whatever alignment the printer has: "05 Mar 2025" has
// 11 characters and gets (32 - 11) / 2 = 10 of them. A text that fills the row or exceeds it
// starts at the left edge uncut.
QString reportCentred(const QString &text)
{
    if (text.size() < kReportColumns)
        return blanks((kReportColumns - text.size()) / 2) + text + QLatin1Char('\n');
    return text + QLatin1Char('\n');
}

// Accepts a full date and time or a bare "2025-03-05" and gives "05 Mar 2025". The date is taken
// as stated, without regard to an offset, so the day cannot shift.
QString reportDateText(const QString &text)
{
    QDate date;
    if (const auto stated = OrderMapReader::parseDateTime(text))
        date = stated->date;
    else
        date = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
    // Reached with an invalid date when neither form fits; the text then comes back unchanged.
    if (!date.isValid())
        return text;
    return QStringLiteral("%1 %2 %3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(OrderMapReader::monthName(date.month()))
        .arg(date.year());
}

std::optional<QString> reportDateTimeText(const QString &text)
{
    const auto stated = OrderMapReader::parseDateTime(text);
    if (!stated)
        return std::nullopt;
    QDate date = stated->date;
    QTime time = stated->time;
    // A stated offset moves the time to UTC, and the date must follow: "2025-03-05T00:30+01:00"
    // prints as "04 Mar 2025 23:30". Without an offset the time is printed as stated.
    if (stated->offsetSeconds) {
        const QDateTime utc =
            QDateTime(date, time, QTimeZone(*stated->offsetSeconds)).toUTC();
        date = utc.date();
        time = utc.time();
    }
    return QStringLiteral("%1 %2 %3 %4:%5")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(OrderMapReader::monthName(date.month()))
        .arg(date.year())
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QByteArray receiptReprint(const OrderMapReader &order, const StaffPrintContext &context)
{
    const QString &symbol = context.currencySymbol;
    // Every amount is read before anything is built: a bad one prints nothing.
    const QList<OrderMapReader::Item> items = order.items(symbol);
    const double total = order.total();
    const double subtotal = order.subtotal();
    const double delivery = order.deliveryFee();
    const double discount = order.discountAmount();

    Document doc;
    doc.open();
    // Print modes stay in force until changed, so each heading is followed by the return to
    // normal; otherwise the rows below would come out enlarged.
    doc.printMode(escpos::kModeEmphasisedDoubleSize).line(QStringLiteral("CUSTOMER RECEIPT")).printMode(escpos::kModeNormal);
    doc.separator();

    doc.characterSize(escpos::kSizeTriple).emphasis(true).line(order.orderNumberText());
    doc.emphasis(false).characterSize(escpos::kSizeNormal).feed();
    doc.printMode(escpos::kModeDoubleHeight).line(order.paymentLabel()).line(order.orderTypeLabel());
    doc.printMode(escpos::kModeNormal);
    doc.separator();

    doc.align(Align::Centre);
    // Empty store details are skipped, so an incomplete configuration leaves no blank lines in the
    // heading.
    for (const QString &line : {context.store.storeLine(), context.store.address, context.store.phone, context.store.email}) {
        if (!line.isEmpty())
            doc.line(line);
    }
    doc.align(Align::Left);
    doc.separator();

    doc.text(escpos::labelRow(QStringLiteral("Date & Time:"), order.createdAtText()));
    doc.text(escpos::labelRow(QStringLiteral("Customer:"), order.customerName()));
    if (!context.kioskName.isEmpty())
        doc.text(escpos::labelRow(QStringLiteral("Kiosk:"), context.kioskName));
    doc.separator();

    for (qsizetype i = 0; i < items.size(); ++i) {
        const OrderMapReader::Item &item = items.at(i);
        // The row arrives as finished printer bytes and so goes in through bytes(), not through
        // text().
        doc.bytes(escpos::pricedItemRow(item.name, QStringLiteral("x") + item.quantityText, fixed(item.price, symbol)));
        for (const QString &option : item.optionLines)
            doc.line(QStringLiteral("  - ") + option);
        // A gap goes between items but not after the last one, where the separator follows.
        if (i + 1 < items.size())
            doc.feed();
    }
    doc.separator();

    doc.text(escpos::amountRow(QStringLiteral("Subtotal"), fixed(subtotal, symbol)));
    // Delivery and discount rows appear just above 0, while subtotal and total are printed even
    // when they are 0.
    if (delivery > 0)
        doc.text(escpos::amountRow(QStringLiteral("Delivery"), escpos::amountText(delivery, symbol)));
    if (discount > 0)
        doc.text(escpos::amountRow(QStringLiteral("Discount"), QLatin1Char('-') + escpos::amountText(discount, symbol)));
    doc.emphasis(true).text(escpos::amountRow(QStringLiteral("TOTAL"), fixed(total, symbol))).emphasis(false);
    doc.separator();

    doc.align(Align::Centre).line(QStringLiteral("Thank you for your order!")).align(Align::Left);
    doc.feed(kReprintClosingFeed).cut();
    return doc.data();
}

// The closing totals come from the record and are not summed from the orders, so the two can
// differ if the list does not match the record. They are read first, so that a bad one fails
// before any order is worked through.
QByteArray dailyReport(const QVariantMap &record, const QVariantList &orders, const QString &currencySymbol)
{
    const double cash = recordAmount(record, "cash_amount");
    const double card = recordAmount(record, "card_amount");
    const double total = recordAmount(record, "total_amount");

    Document doc;
    doc.open().printMode(escpos::kModeEmphasisedDoubleHeight);
    doc.line(QStringLiteral("DAILY REPORT"));
    doc.printMode(escpos::kModeNormal);
    doc.text(reportCentred(reportDateText(text(record, "order_date"))));
    doc.align(Align::Left);
    doc.separator(kReportColumns);

    const QString vendor = text(record, "vendor_name");
    const QString branch = text(record, "branch_name");
    // With both names the line reads "vendor - branch"; with one, that name alone without the
    // dash; with none, no line is printed.
    const QString storeLine = !vendor.isEmpty() && !branch.isEmpty() ? vendor + QStringLiteral(" - ") + branch
                                                                     : (!vendor.isEmpty() ? vendor : branch);
    if (!storeLine.isEmpty())
        doc.text(reportCentred(storeLine));
    for (const char *key : {"branch_address", "branch_phone", "branch_email"}) {
        const QString line = text(record, key);
        if (!line.isEmpty())
            doc.text(reportCentred(line));
    }
    doc.separator(kReportColumns);

    for (const QVariant &order : orders) {
        // One unreadable order fails the whole report, since skipping it would leave a gap that
        // the printed totals do not show.
        if (!isMap(order))
            throw KioskError(QStringLiteral("An order of the day is not readable."));
        reportOrderBlock(doc, order.toMap(), currencySymbol);
    }

    // The 6 letters after 13 blanks leave 13 columns on the right, which makes up the 32.
    doc.emphasis(true).line(blanks(kTotalsIndent) + QStringLiteral("TOTALS")).emphasis(false);
    doc.text(reportTwoColumns(QStringLiteral("Cash:"), fixed(cash, currencySymbol)));
    doc.text(reportTwoColumns(QStringLiteral("Card:"), fixed(card, currencySymbol)));
    doc.emphasis(true).text(reportTwoColumns(QStringLiteral("Total:"), fixed(total, currencySymbol))).emphasis(false);
    doc.separator(kReportColumns);
    doc.feed(kReportClosingFeed).cut();
    return doc.data();
}

// Needs no order, store or currency, so it can be built before anything is configured.
QByteArray testPage()
{
    Document doc;
    doc.initialise().align(Align::Centre).printMode(escpos::kModeDoubleSize);
    doc.line(QStringLiteral("TEST PRINT")).printMode(escpos::kModeNormal);
    doc.separator(kReportColumns).line(QStringLiteral("Printer is working!")).separator(kReportColumns);
    doc.feed(kReportClosingFeed).cut();
    return doc.data();
}

} // namespace kelvo::printing
