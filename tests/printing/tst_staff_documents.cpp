// The staff prints' documents byte for byte against golden files (reviewed through their decoded
// text next to them), and the order map reader's rules for both order shapes.
//
// To re-create the golden files after a deliberate change of layout:
//   KELVO_UPDATE_GOLDEN=1 build/tests/printing/tst_printing_staff_documents
// then review the .txt diffs before committing them.

#include "staff_print_fixtures.h"

#include "core/kiosk_error.h"
#include "printing/order_map_reader.h"
#include "printing/staff_documents.h"
#include "receipt_decoder.h"

#include <QFile>
#include <QTest>

using namespace kelvo;
using namespace kelvo::printing;
using namespace kelvo::printing::staff_fixtures;
using receiptdecoder::decode;

namespace {

// Compares the bytes built by receiptReprint(), dailyReport() and testPage() with golden files or
// literal bytes, and checks the text helpers beneath them one by one. Rows are fed in by the _data
// functions, mostly from the shared fixtures, which give the same kind of order in a back office
// and a kiosk shape. The golden test goes through the path, read and write helpers here, while the
// later tests use thrown() to turn an error into text and paperLines() to look for single lines on
// the sheet.
QString goldenPath(const QString &name)
{
    return QStringLiteral(KELVO_TEST_DATA_DIR "/printing/") + name;
}

// A file that cannot be opened gives an empty array, the same as an empty file. golden() relies on
// this to report a missing golden file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Truncate matters when the new document is shorter than the old one, as the old tail would
// otherwise stay. A failed open is not reported here; golden() reads the files back and compares
// them.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

// Splitting text that ends in a newline leaves an empty last entry, which is dropped: "A\nB\n"
// gives A and B. Blank lines inside the document stay.
QStringList paperLines(const QByteArray &document)
{
    QStringList lines = decode(document, receiptdecoder::Style::Paper).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// Turns the error into its text so that a test can compare it with QCOMPARE. Only KioskError is
// caught; another exception type passes through to the caller. The marker text for "nothing
// thrown" makes a missing error fail the comparison visibly.
QString thrown(const std::function<void()> &f)
{
    try {
        f();
    } catch (const KioskError &e) {
        return e.text();
    }
    return QStringLiteral("<nothing thrown>");
}

} // namespace

class TestStaffDocuments : public QObject
{
    Q_OBJECT

private slots:
    void golden_data();
    void golden();
    void testPageBytes();
    void optionLines_data();
    void optionLines();
    void orderLabels_data();
    void orderLabels();
    void amountsOfBothShapes();
    void nonNumberMoneyBuildsNothing();
    void dates_data();
    void dates();
    void reportRows();
};

void TestStaffDocuments::golden_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("reprint, back office shape, euro") << "reprint_back_office"
                                                     << receiptReprint(OrderMapReader(backOfficeOrder()), context("€"));
    QTest::newRow("reprint, kiosk shape, void") << "reprint_kiosk_shape"
                                                << receiptReprint(OrderMapReader(kioskOrder()), context());
    QTest::newRow("daily report, two orders, euro") << "report_two_orders"
                                                    << dailyReport(reportRecord(), reportOrders(), QStringLiteral("€"));
    // The keys are removed, not set to null or zero, so this row pins the layout for a record that
    // lacks them. The order list is empty too.
    QVariantMap bare = reportRecord();
    for (const char *key : {"cash_amount", "card_amount", "total_amount", "branch_name", "branch_address", "branch_phone"})
        bare.remove(QString::fromLatin1(key));
    QTest::newRow("daily report, empty day, no amounts") << "report_empty_day" << dailyReport(bare, {}, QStringLiteral("£"));
}

void TestStaffDocuments::golden()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, document);
    const QString binPath = goldenPath(name + ".bin");
    const QString txtPath = goldenPath(name + ".txt");
    // Writing comes before reading, so an update run still passes through all the checks below,
    // now against the files it has just written.
    if (qEnvironmentVariableIsSet("KELVO_UPDATE_GOLDEN")) {
        writeFile(binPath, document);
        writeFile(txtPath, decode(document).toUtf8());
    }
    const QByteArray golden = readFile(binPath);
    QVERIFY2(!golden.isEmpty(), qPrintable("missing golden file " + binPath));
    // The decoded texts are compared first because a difference there reads as named commands and
    // lines. The byte comparison after it catches a difference that decodes to the same text.
    QCOMPARE(decode(document), decode(golden));
    QCOMPARE(document, golden);
    // Ties the text file to the binary one: if only one of the two were replaced, the text that
    // people read would no longer describe the bytes that are tested.
    QCOMPARE(QString::fromUtf8(readFile(txtPath)), decode(golden));
}

void TestStaffDocuments::testPageBytes()
{
    const QByteArray page = testPage();
    // The total follows from the parts below: 8 for the opening commands, 11 for the title, 3 for
    // the style reset, 33 for each of the two rules, 20 for the message, 3 newlines and 4 for the
    // cut.
    QCOMPARE(page.size(), 115);
    const QByteArray rule = QByteArray(32, '-') + '\n';
    // The style reset ends in a zero byte, so its length of 3 must be given or the byte would be
    // lost. The "0" that ends the first literal is the character, value 48, and so is part of the
    // command, not printed text.
    const QByteArray expected = QByteArray("\x1B@\x1B" "a\x01\x1B!0", 8) + "TEST PRINT\n" + QByteArray("\x1B!\x00", 3) + rule
        + "Printer is working!\n" + rule + "\n\n\n" + QByteArray("\x1DV" "A\x10", 4);
    QCOMPARE(page, expected);
}

void TestStaffDocuments::optionLines_data()
{
    QTest::addColumn<QVariantMap>("item");
    QTest::addColumn<QStringList>("lines");

    // The rows below pick items by position, so the order of the items in the fixture matters: the
    // options map comes first, then the combo, then the options list.
    const QVariantList items = backOfficeOrder().value("items").toList();
    QTest::newRow("options map: every kind, wrong kinds skipped")
        << items.at(0).toMap()
        << QStringList{"Size: Large", "Crust: Stuffed", "Spicy Level: Hot", "Onions (No)", "Cheese (extra)",
                       "Customize (light)", "Extra Jalapeños (£0.60)", "Extra Basil", "Garlic Dip", "Sides: Fries",
                       "Sides: Wedges", "Drink: Cola", "Note: Well done"};
    QTest::newRow("combo items") << items.at(1).toMap() << QStringList{"Cheeseburger", "Café Latte"};
    QTest::newRow("options list") << items.at(2).toMap() << QStringList{"With Cheese"};

    const QVariantList kiosk = kioskOrder().value("order_items").toList();
    QTest::newRow("kiosk shape: keys on the item, crust list, quantities")
        << kiosk.at(0).toMap()
        << QStringList{"Size: Large", "Crust: Thin", "Crust: Cheesy Edge", "Spicy Level: Mild, Hot", "Onion (No)",
                       "Extra Bacon x 2 (£2.00)", "BBQ x 2", "Garlic", "Sides: Fries", "Drink: Orange Juice x 3"};
    QTest::newRow("kiosk shape: combo groups") << kiosk.at(1).toMap()
                                               << QStringList{"Cheeseburger - No Pickles", "2 × Cola"};
    // Null options count as absent, so the size is read from the item itself. The instructions
    // hold only blanks and therefore give no "Note:" line.
    QTest::newRow("options null falls back to the item")
        << fromJson(R"({"options": null, "size": {"name": "Small"}, "special_instructions": "  "})")
        << QStringList{"Size: Small"};
}

void TestStaffDocuments::optionLines()
{
    QFETCH(QVariantMap, item);
    QFETCH(QStringList, lines);
    // Comparing the lists checks the order of the lines as well as their text, because that is the
    // order in which the sheet shows them.
    QCOMPARE(OrderMapReader::optionLines(item, QStringLiteral("£")), lines);
}

void TestStaffDocuments::orderLabels_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("payment");
    QTest::addColumn<QString>("type");

    // "cash" is the one payment text here that is shown in capitals. "Card" in any case becomes
    // "Pay by Card", and a missing or empty method becomes "Pay at Counter".
    QTest::newRow("plain") << R"({"order_number": "A1", "payment_method": "cash", "order_type": 1})" << "A1" << "CASH" << "Takeaway";
    QTest::newRow("card any case, dine_in") << R"({"order_number": 7, "payment_method": "Card", "order_type": "dine_in"})" << "7" << "Pay by Card" << "Dine In";
    // The same code means different things per field: 2 is card as a payment method but dine-in as
    // an order type. The number 7 in the row above shows that a numeric order number becomes plain
    // text.
    QTest::newRow("kiosk codes") << R"({"order_number": "A2", "payment_method": 2, "order_type": 2})" << "A2" << "Pay by Card" << "Dine In";
    QTest::newRow("counter code, delivery") << R"({"order_number": "A3", "payment_method": 1, "order_type": "delivery"})" << "A3" << "Pay at Counter" << "Delivery";
    QTest::newRow("none") << R"({"order_number": "A4", "payment_method": ""})" << "A4" << "Pay at Counter" << "Takeaway";
    QTest::newRow("other type unchanged") << R"({"order_number": "A5", "order_type": "collection"})" << "A5" << "Pay at Counter" << "collection";
    QTest::newRow("type 3") << R"({"order_number": "A6", "order_type": 3})" << "A6" << "Pay at Counter" << "Delivery";
    // A void order replaces only the number; payment and type still get their usual labels. Any
    // one sign is enough: a failed or zero status, a failed payment in any case, or a number that
    // is missing or just a dash once trimmed.
    QTest::newRow("void: status failed") << R"({"order_number": "A7", "status": "failed"})" << "Void Orders" << "Pay at Counter" << "Takeaway";
    QTest::newRow("void: status 0") << R"({"order_number": "A8", "status": 0})" << "Void Orders" << "Pay at Counter" << "Takeaway";
    QTest::newRow("void: payment FAILED") << R"({"order_number": "A9", "payment_status": "FAILED"})" << "Void Orders" << "Pay at Counter" << "Takeaway";
    QTest::newRow("void: number -") << R"({"order_number": " - "})" << "Void Orders" << "Pay at Counter" << "Takeaway";
    QTest::newRow("void: no number") << R"({})" << "Void Orders" << "Pay at Counter" << "Takeaway";
}

void TestStaffDocuments::orderLabels()
{
    QFETCH(QString, json);
    QFETCH(QString, number);
    QFETCH(QString, payment);
    QFETCH(QString, type);
    // The UTF-8 array is a temporary that lives until the end of this statement, so the pointer is
    // valid while fromJson() runs. Do not store the pointer for later use.
    const OrderMapReader reader(fromJson(json.toUtf8().constData()));
    QCOMPARE(reader.orderNumberText(), number);
    QCOMPARE(reader.paymentLabel(), payment);
    QCOMPARE(reader.orderTypeLabel(), type);
}

void TestStaffDocuments::amountsOfBothShapes()
{
    const OrderMapReader backOffice(backOfficeOrder());
    QCOMPARE(backOffice.discountAmount(), 1.5);
    QCOMPARE(backOffice.deliveryFee(), 2.5);
    QCOMPARE(backOffice.customerName(), QStringLiteral("Jamie"));
    const OrderMapReader kiosk(kioskOrder());
    QCOMPARE(kiosk.discountAmount(), 2.67); // "coupon_amount"
    QCOMPARE(kiosk.subtotal(), 26.7);       // a decimal text
    // QCOMPARE allows a tiny relative difference between doubles, but none when one side is zero,
    // so an absent fee has to be exactly 0.
    QCOMPARE(kiosk.deliveryFee(), 0.0);
    QCOMPARE(kiosk.customerName(), QStringLiteral("Guest"));
    QCOMPARE(kiosk.items(QStringLiteral("£")).size(), 2); // "order_items"

    // No subtotal: the total's; "items" empty: "order_items"; an item without a price: 0.
    const OrderMapReader sparse(fromJson(R"({"total": 9.5, "items": [], "order_items": [{"item_name": "Tea"}]})"));
    QCOMPARE(sparse.subtotal(), 9.5);
    const auto items = sparse.items(QStringLiteral("£"));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().price, 0.0);
    // An item without a quantity is shown as one piece, although its missing price counts as 0.
    QCOMPARE(items.first().quantityText, QStringLiteral("1"));
}

// Each case spoils one value of a good fixture and expects the whole document to be refused, with
// the offending key named in the error. A wrong amount therefore never becomes a zero on paper.
void TestStaffDocuments::nonNumberMoneyBuildsNothing()
{
    QVariantMap order = backOfficeOrder();
    // Text as such is not refused: the kiosk order's subtotal is a decimal text and reads as 26.7.
    // Only text that is not a number fails.
    order.insert("total", "twelve");
    QCOMPARE(thrown([&] { receiptReprint(OrderMapReader(order), context()); }),
             QStringLiteral("The order's \"total\" is not a number."));
    order = backOfficeOrder();
    QVariantList items = order.value("items").toList();
    QVariantMap first = items.first().toMap();
    // QVariant would convert true to 1, so this pins that a boolean is refused as money and not
    // printed as an amount of one.
    first.insert("total_price", true);
    items[0] = first;
    // toList() and toMap() return copies, so the changed item must go back into the list and the
    // list back into the order. Without both steps the order would still hold the good price.
    order.insert("items", items);
    QCOMPARE(thrown([&] { receiptReprint(OrderMapReader(order), context()); }),
             QStringLiteral("The order's \"total_price\" is not a number."));

    QVariantList orders = reportOrders();
    QVariantMap bad = orders.first().toMap();
    bad.insert("total", "n/a");
    orders[0] = bad;
    QCOMPARE(thrown([&] { dailyReport(reportRecord(), orders, QStringLiteral("£")); }),
             QStringLiteral("The order's \"total\" is not a number."));
    // An entry that is not a map at all is refused as well. Only the fact of the error is pinned,
    // not its wording.
    QVERIFY(thrown([&] { dailyReport(reportRecord(), {QVariant(5)}, QStringLiteral("£")); }) != "<nothing thrown>");
    bad = reportOrders().first().toMap();
    bad.insert("items", "three");
    QVERIFY(thrown([&] { dailyReport(reportRecord(), {bad}, QStringLiteral("£")); }).contains("\"items\""));
    QVariantMap record = reportRecord();
    // Present but not a number is an error, while an absent cash_amount is accepted, as the
    // empty-day row of golden_data() shows.
    record.insert("cash_amount", QVariantMap{});
    QVERIFY(thrown([&] { dailyReport(record, {}, QStringLiteral("£")); }).contains("cash_amount"));
}

void TestStaffDocuments::dates_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reprint");
    QTest::addColumn<QString>("report");

    QTest::newRow("Z, fractions") << "2025-03-05T09:07:41.000000Z" << "05 Mar 2025 - 09:07" << "05 Mar 2025 09:07";
    // The reprint keeps the stated clock time, while the report converts it: 23:30 at two hours
    // behind UTC is 01:30 on the next day, which here also moves the month and the year.
    QTest::newRow("offset: reprint as stated, report in UTC") << "2025-12-31T23:30:00-02:00" << "31 Dec 2025 - 23:30"
                                                              << "01 Jan 2026 01:30";
    // With no zone given, the report takes the time as UTC already, so both texts show 18:30.
    QTest::newRow("no zone, space") << "2025-03-05 18:30:00" << "05 Mar 2025 - 18:30" << "05 Mar 2025 18:30";
    QTest::newRow("no seconds") << "2025-07-01T08:05" << "01 Jul 2025 - 08:05" << "01 Jul 2025 08:05";
    // For text that is not a date the two differ: the reprint shows it unchanged, the report gets
    // no value at all.
    QTest::newRow("garbage") << "yesterday" << "yesterday" << "";
    // This has the right shape but names a day that does not exist, and it must be treated like
    // garbage, not rolled over into March.
    QTest::newRow("impossible day") << "2025-02-30T10:00:00" << "2025-02-30T10:00:00" << "";
}

void TestStaffDocuments::dates()
{
    QFETCH(QString, value);
    QFETCH(QString, reprint);
    QFETCH(QString, report);
    QCOMPARE(OrderMapReader::formatDateTime(value), reprint);
    // The report helper returns an optional; the empty column in the rows stands for "no value".
    QCOMPARE(reportDateTimeText(value).value_or(QString()), report);
    QCOMPARE(OrderMapReader::formatDateTime(QVariant()), QString());
}

void TestStaffDocuments::reportRows()
{
    // The line is 32 characters wide: 5 for the label, 21 blanks and 6 for the amount. The pound
    // sign counts as one character, although UTF-8 needs two bytes for it.
    QCOMPARE(reportTwoColumns("Cash:", "£10.00"), QStringLiteral("Cash:") + QString(21, ' ') + "£10.00\n");
    // Label and value of 32 or more: exactly one blank, running past the line.
    QCOMPARE(reportTwoColumns(QString(20, 'L'), QString(12, 'V')), QString(20, 'L') + ' ' + QString(12, 'V') + '\n');
    // The 29 spare columns are halved and rounded down to 14 blanks on the left; nothing is padded
    // on the right.
    QCOMPARE(reportCentred("abc"), QString(14, ' ') + "abc\n");
    QCOMPARE(reportCentred(QString(32, 'x')), QString(32, 'x') + '\n');
    // A text that is not in year-month-day form comes back unchanged, so the report still shows
    // something.
    QCOMPARE(reportDateText("2025-03-05"), QStringLiteral("05 Mar 2025"));
    QCOMPARE(reportDateText("05/03/2025"), QStringLiteral("05/03/2025"));

    // Vendor or branch alone; "€" as the single byte 0x80 of the code table.
    QVariantMap record = reportRecord();
    record.remove("branch_name");
    // chopped(1) removes the newline that reportCentred() adds, since paperLines() has already
    // split at newlines. The leading blanks stay, so the centring is checked too.
    QVERIFY(paperLines(dailyReport(record, {}, "€")).contains(reportCentred("Kelvo Pizza").chopped(1)));
    record = reportRecord();
    record.remove("vendor_name");
    QVERIFY(paperLines(dailyReport(record, {}, "€")).contains(reportCentred("High Street").chopped(1)));
    // This looks at the raw bytes, not the decoded text. The literal is split because the hex
    // escape would otherwise take in the digits of the amount.
    QVERIFY(dailyReport(record, {}, "€").contains("\x80" "10.35"));
}

QTEST_GUILESS_MAIN(TestStaffDocuments)
#include "tst_staff_documents.moc"
