// The customer receipt and the kitchen ticket, byte for byte against golden files (reviewed
// through their decoded text, which sits next to them), and the rules that decide what appears.
//
// To re-create the golden files after a deliberate change of layout:
//   KELVO_UPDATE_GOLDEN=1 build/tests/printing/tst_printing_order_documents
// then review the .txt diffs before committing them.

#include "printing_fixtures.h"
#include "printing/order_documents.h"
#include "receipt_decoder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace kelvo;
using namespace kelvo::printing;
using namespace kelvo::printing::fixtures;
using receiptdecoder::decode;

namespace {

QString goldenPath(const QString &name)
{
    return QStringLiteral(KELVO_TEST_DATA_DIR "/printing/") + name;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

// The lines of the paper, without commands.
QStringList paperLines(const QByteArray &document)
{
    QStringList lines = decode(document, receiptdecoder::Style::Paper).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

bool containsLine(const QByteArray &document, const QString &line)
{
    return paperLines(document).contains(line);
}

} // namespace

class TestOrderDocuments : public QObject
{
    Q_OBJECT

private slots:
    void golden_data();
    void golden();
    void receiptLeavesOutWhatIsNotSet();
    void receiptWasSaveLine_data();
    void receiptWasSaveLine();
    void comboUnitsGroupOnlyWhenEqual();
    void kitchenSidesAndDrinksBlock();
    void kitchenCouponLine_data();
    void kitchenCouponLine();
    void euroPrintsAsItsByte();
    void noRowIsWiderThanThePaper();
    void labels();
};

void TestOrderDocuments::golden_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("document");
    for (const auto &[name, order] : goldenOrders()) {
        QTest::newRow(qPrintable(name + "_receipt")) << name + "_receipt" << customerReceipt(order);
        QTest::newRow(qPrintable(name + "_ticket")) << name + "_ticket" << kitchenTicket(order);
    }
}

void TestOrderDocuments::golden()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, document);

    const QString binPath = goldenPath(name + ".bin");
    const QString txtPath = goldenPath(name + ".txt");
    if (qEnvironmentVariableIsSet("KELVO_UPDATE_GOLDEN")) {
        writeFile(binPath, document);
        writeFile(txtPath, decode(document).toUtf8());
    }
    const QByteArray golden = readFile(binPath);
    QVERIFY2(!golden.isEmpty(), qPrintable("missing golden file " + binPath));
    // Compared as decoded text first, so that a difference shows readably.
    QCOMPARE(decode(document), decode(golden));
    QCOMPARE(document, golden);
    // The decoded text next to the golden bytes is what reviewers read: it must be current.
    QCOMPARE(QString::fromUtf8(readFile(txtPath)), decode(golden));
}

void TestOrderDocuments::receiptLeavesOutWhatIsNotSet()
{
    OrderPrintout o = baseOrder();
    o.lines = {CartItem(burger(), 1, {}, 4.5), CartItem(burger(), 1, {}, 4.5)};
    setTotals(o);
    const QByteArray full = customerReceipt(o);
    QVERIFY(containsLine(full, "A-101"));
    QVERIFY(containsLine(full, "Kelvo Pizza - High Street"));
    QVERIFY(containsLine(full, "Kiosk:         Kiosk 1"));
    QVERIFY(containsLine(full, "Customer:      Guest"));

    o.orderNumber.clear();
    o.store = {};
    o.store.branchName = "High Street";
    o.kioskName.clear();
    o.discount = 0;
    const QStringList lines = paperLines(customerReceipt(o));
    // No order number and no empty line after it: the payment label follows the first separator.
    QCOMPARE(lines.at(1), QString(42, '-'));
    QCOMPARE(lines.at(2), "Pay at Counter");
    QVERIFY(lines.contains("High Street"));
    QVERIFY(!lines.join('\n').contains("Kiosk:"));
    QVERIFY(!lines.join('\n').contains("Discount"));
    QVERIFY(lines.join('\n').contains("TOTAL"));
    // Two lines with one empty line between them; none after the last.
    const qsizetype first = lines.indexOf(QRegularExpression("^Classic Burger x1 .*"));
    QCOMPARE(lines.at(first + 1), QString());
    QVERIFY(lines.at(first + 2).startsWith("Classic Burger x1 "));
    QCOMPARE(lines.at(first + 3), QString(42, '-'));

    // A card text of blanks and line ends prints no card block.
    o.cardReceipt = QStringLiteral("  \r\n \n");
    QVERIFY(!paperLines(customerReceipt(o)).contains("CARD PAYMENT RECEIPT"));
}

void TestOrderDocuments::receiptWasSaveLine_data()
{
    QTest::addColumn<double>("unitPrice");
    QTest::addColumn<QString>("line");

    // pizza(): price 8.99, strike price 9.99; quantity 2.
    QTest::newRow("options within the saving") << 9.49 << "  WAS: £9.99  SAVE: £2.00";
    QTest::newRow("plain") << 8.99 << "  WAS: £9.99  SAVE: £2.00";
    QTest::newRow("equal to the strike price") << 9.99 << QString();
    QTest::newRow("options above the strike price") << 10.49 << QString();
}

void TestOrderDocuments::receiptWasSaveLine()
{
    QFETCH(double, unitPrice);
    QFETCH(QString, line);
    OrderPrintout o = baseOrder();
    o.lines = {CartItem(pizza(), 2, {}, unitPrice)};
    setTotals(o);
    const QStringList lines = paperLines(customerReceipt(o));
    const QStringList was = lines.filter("WAS:");
    QCOMPARE(was.value(0), line);
}

void TestOrderDocuments::comboUnitsGroupOnlyWhenEqual()
{
    OrderPrintout o = baseOrder();
    o.lines = {CartItem(burgerDeal(), 1, {}, 11,
                        {.comboSelections = QList<ComboItemSelection>{
                             unit(1, 0, {.selectedSize = 1}), unit(0, 1), unit(1, 0, {.selectedSize = 0}),
                             unit(1, 0, {.selectedSize = 1}), unit(7, 0), unit(1, 9)}})};
    setTotals(o);

    // The receipt: the two large colas together, the regular one apart, in order of first unit;
    // parts the combo does not have are left out.
    QStringList receipt = paperLines(customerReceipt(o));
    const qsizetype at = receipt.indexOf("2 × Cola");
    QVERIFY(at > 0);
    QCOMPARE(receipt.mid(at, 5), (QStringList{"2 × Cola", "  - Size: Large (£0.50)", "- Chicken Wrap", "- Cola",
                                              "  - Size: Regular"}));

    // The kitchen: the same groups; drinks (second group) without a dash when single.
    const QStringList ticket = paperLines(kitchenTicket(o));
    const qsizetype k = ticket.indexOf("  2 × Cola");
    QVERIFY(k > 0);
    QCOMPARE(ticket.mid(k, 5), (QStringList{"  2 × Cola", "  - Large  +£0.50", "  - Chicken Wrap", "  Cola", "  - Regular"}));
}

void TestOrderDocuments::kitchenSidesAndDrinksBlock()
{
    OrderPrintout o = baseOrder();
    o.lines = {CartItem(pizza(), 1, {}, 9,
                        {.chooseSelections = ChoiceSelection{{1, {0, 0}}, {0, {0}}},
                         .selectedSides = CountSelection{{1, 1}},
                         .selectedDrinks = CountSelection{{0, 3}, {1, 0}}})};
    setTotals(o);
    const QString annotated = decode(kitchenTicket(o));
    // Sauce with a dash among the modifiers; the drink group, sides and drinks in the bold,
    // double-height block, without dashes.
    QVERIFY2(annotated.contains("  - BBQ\n[GS ! 1 1x wide, 2x high][ESC E 1 emphasis on]  Cola x 2\n  Wedges  +£2.00\n"
                                "  Water x 3\n[ESC E 0 emphasis off][GS ! 0 normal size]"),
             qPrintable(annotated));
}

void TestOrderDocuments::kitchenCouponLine_data()
{
    QTest::addColumn<bool>("applied");
    QTest::addColumn<double>("discount");
    QTest::addColumn<bool>("printed");
    QTest::newRow("applied with a discount") << true << 2.0 << true;
    QTest::newRow("applied without a discount") << true << 0.0 << false;
    QTest::newRow("a discount without a coupon") << false << 2.0 << false;
}

void TestOrderDocuments::kitchenCouponLine()
{
    QFETCH(bool, applied);
    QFETCH(double, discount);
    QFETCH(bool, printed);
    OrderPrintout o = baseOrder();
    o.lines = {CartItem(burger(), 3, {}, 4.5)};
    o.couponApplied = applied;
    o.couponCode = "SAVE2";
    o.discount = discount;
    setTotals(o);
    QCOMPARE(containsLine(kitchenTicket(o), QString(20, ' ') + "Coupon (SAVE2): -£2.00"), printed);
}

void TestOrderDocuments::euroPrintsAsItsByte()
{
    OrderPrintout o = baseOrder();
    o.currencySymbol = "€";
    o.lines = {CartItem(product(R"({"id": 9, "name": "Crème brûlée €", "price": 3})"), 1, {}, 3)};
    setTotals(o);
    const QByteArray receipt = customerReceipt(o);
    QVERIFY(receipt.contains("Cr\xE8me br\xFBl\xE9" "e \x80 x1 "));
    QVERIFY(receipt.contains("\x80" "3.00\n"));
    QVERIFY(!receipt.contains('?'));
}

void TestOrderDocuments::noRowIsWiderThanThePaper()
{
    // Rows that the layout aligns (padded with blanks to reach the right edge) must fit the paper,
    // or the printer's own wrap would break them. Rows in double width (ESC ! 48) have half the
    // columns; the order number (GS ! 34) a third. Option texts and label rows are not padded:
    // the printer wraps those itself.
    for (const auto &[name, order] : goldenOrders()) {
        for (const QByteArray &document : {customerReceipt(order), kitchenTicket(order)}) {
            const QStringList lines = decode(document).split('\n');
            int limit = 42;
            for (const QString &annotated : lines) {
                QString text;
                static const QRegularExpression tagPattern("\\[(ESC ! (\\d+)|GS ! (\\d+))?[^\\]]*\\]");
                qsizetype at = 0;
                auto it = tagPattern.globalMatch(annotated);
                while (it.hasNext()) {
                    const auto m = it.next();
                    text += annotated.mid(at, m.capturedStart() - at);
                    at = m.capturedEnd();
                    if (!m.captured(2).isEmpty())
                        limit = (m.captured(2).toInt() & 32) ? 21 : 42;
                    if (!m.captured(3).isEmpty())
                        limit = 42 / (((m.captured(3).toInt() >> 4) & 7) + 1);
                }
                text += annotated.mid(at);
                static const QRegularExpression padded("\\S  ");
                const bool labelRow = text.startsWith("Date & Time:") || text.startsWith("Kiosk:");
                if (!text.contains(padded) || labelRow)
                    continue;
                QVERIFY2(text.size() <= limit, qPrintable(name + ": \"" + text + "\" is wider than " + QString::number(limit)));
            }
        }
    }
}

void TestOrderDocuments::labels()
{
    QCOMPARE(orderTypeLabel(1), "Takeaway");
    QCOMPARE(orderTypeLabel(2), "Dine In");
    QCOMPARE(orderTypeLabel(3), "Delivery");
    QCOMPARE(orderTypeLabel(0), "Unknown");
    QCOMPARE(paymentLabel(kPayAtCounter), "Pay at Counter");
    QCOMPARE(paymentLabel(kPayByCard), "Pay by Card");
}

QTEST_GUILESS_MAIN(TestOrderDocuments)
#include "tst_order_documents.moc"
