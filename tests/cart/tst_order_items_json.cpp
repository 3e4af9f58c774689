// The order as the backend stores it: the items of the cart lines, byte for byte against golden
// files (key order, number forms), and the two bodies that carry them.
//
// KELVO_UPDATE_GOLDEN=1 rewrites the golden files from the code (then read the diff).

#include "cart/order_items_json.h"
#include "printing/printing_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

using namespace kelvo;
using namespace kelvo::printing::fixtures;

namespace {

// KELVO_TEST_DATA_DIR has to be a string literal, since it is joined to "/orders" at compile time.
const QString kGoldenDir = QStringLiteral(KELVO_TEST_DATA_DIR "/orders");

// Used for the mismatch message only. QJsonDocument sorts object keys and rewrites numbers when it
// parses, so two outputs that differ just in key order look the same here.
QByteArray pretty(const QByteArray &compact)
{
    // The golden files are indented for reading; the comparison is of the compact bytes.
    return QJsonDocument::fromJson(compact).toJson(QJsonDocument::Indented);
}

// Fields not set here keep their defaults. The price is per unit.
ComboItemSelection part(int group, int item, const QString &summary, double price)
{
    ComboItemSelection s;
    s.groupIndex = group;
    s.itemIndex = item;
    s.summary = summary;
    s.unitPrice = price;
    return s;
}

} // namespace

// Qt Test runs the private slots. One ending in _data fills the table for the slot it is named
// after, so the two names must change together.
class TestOrderItemsJson : public QObject
{
    Q_OBJECT

private slots:
    // Each row's tag is also the name of its golden file ("plain" reads plain.json), so renaming a
    // row means renaming the file, and a tag must be usable as a file name.
    void golden_data()
    {
        QTest::addColumn<QList<CartItem>>("lines");

        QTest::newRow("plain") << QList<CartItem>{CartItem(burger(), 2, {}, 4.5)};

        // Every option kind, with stale positions and a malformed ingredient key left out, and a
        // choice group chosen 2, 0, 2.
        QTest::newRow("options") << QList<CartItem>{CartItem(
            pizza(), 1, QStringLiteral("Large"), 14.54,
            {.selectedSize = 1,
             .selectedSpicyGroups = SpicySelection{{7, 1}, {99, 0}},
             .selectedCrustGroups = CrustSelection{{9, {1, 0, 5}}},
             .ingredientOptions = IngredientOptions{{"0_0", "extra"}, {"0_1", "remove"}, {"0_9", "extra"},
                                                    {"x_1", "extra"}, {"0_2", "regular"}},
             .extraQty = CountSelection{{1, 2}, {0, 0}, {7, 1}},
             .chooseSelections = ChoiceSelection{{0, {1, 0, 1}}, {1, {5}}, {3, {0}}}})};

        // A meal with counts above one, a drink counted 0 and a side at position 5. The golden
        // file fixes what becomes of each.
        QTest::newRow("meal") << QList<CartItem>{CartItem(
            pizza(), 2, {}, 12.3,
            {.selectedSize = 0,
             .selectedSides = CountSelection{{1, 1}, {0, 2}, {5, 1}},
             .selectedDrinks = CountSelection{{1, 1}, {0, 0}},
             .isMeal = true})};

        // The same drink twice in one group, two parts with different summaries, a stale part.
        QTest::newRow("combo") << QList<CartItem>{CartItem(
            burgerDeal(), 1, {}, 11.5,
            {.comboSelections = QList<ComboItemSelection>{
                 part(1, 1, {}, 0.6), part(0, 0, QStringLiteral("No Pickles"), 0), part(0, 0, {}, 0),
                 part(1, 1, {}, 0.7), part(1, 0, QStringLiteral("Large"), 0.5), part(1, 9, {}, 1), part(4, 0, {}, 1)}})};
    }

    // An update run writes the file and then goes on to read and compare it, so it also checks
    // that the write reached the disk.
    void golden()
    {
        QFETCH(QList<CartItem>, lines);
        const QByteArray built = OrderItemsJson::buildOrderItems(lines).toJson();
        const QString path = kGoldenDir + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()) + ".json";
        // Only the variable's presence counts: KELVO_UPDATE_GOLDEN=0 rewrites the files too.
        if (qEnvironmentVariableIsSet("KELVO_UPDATE_GOLDEN")) {
            QDir().mkpath(kGoldenDir);
            // Closed, and so flushed, when this block ends, before the same path is opened for
            // reading below.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(built + '\n');
        }
        QFile golden(path);
        QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(path));
        // Drops the newline the update adds. Whitespace inside the JSON still counts in the
        // comparison.
        const QByteArray expected = golden.readAll().trimmed();
        // Has to come before QCOMPARE, which leaves the function on a mismatch.
        if (built != expected)
            qWarning().noquote() << "built:\n" << pretty(built);
        QCOMPARE(built, expected);
    }

    // Compares the whole output, so an extra key, even an empty one, fails for a line without
    // options.
    void baseKeysOnlyWithoutAddon()
    {
        const QByteArray json = OrderItemsJson::buildOrderItems({CartItem(burger(), 1, {}, 4.5)}).toJson();
        QCOMPARE(json, QByteArray(R"([{"item_type":1,"item_id":1,"item_name":"Classic Burger","quantity":1,)"
                                  R"("item_price":4.5,"item_total_price":4.5}])"));
    }

    // Money goes through the kiosk's one rounding (Money): ties away from zero on the amount as
    // written, so the backend gets the amount the cart showed (2.675 is 2.68 on both).
    void rounding_data()
    {
        QTest::addColumn<double>("unitPrice");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QByteArray>("price");
        QTest::addColumn<QByteArray>("total");
        // The total comes from the unrounded price: 0.125 x 3 = 0.375 gives 0.38, whereas the
        // rounded 0.13 x 3 would give 0.39.
        QTest::newRow("0.125 x 3") << 0.125 << 3 << QByteArray("0.13") << QByteArray("0.38");
        // As a double, 2.675 lies just below the tie, so rounding the binary value would give
        // 2.67.
        QTest::newRow("2.675 as shown") << 2.675 << 1 << QByteArray("2.68") << QByteArray("2.68");
        // In doubles 0.1 x 3 is 0.30000000000000004; the extra digits must not reach the backend.
        QTest::newRow("0.1 x 3") << 0.1 << 3 << QByteArray("0.1") << QByteArray("0.3");
        QTest::newRow("whole") << 5.0 << 2 << QByteArray("5") << QByteArray("10");
    }

    void rounding()
    {
        QFETCH(double, unitPrice);
        QFETCH(int, quantity);
        QFETCH(QByteArray, price);
        QFETCH(QByteArray, total);
        const QByteArray json = OrderItemsJson::buildOrderItems({CartItem(burger(), quantity, {}, unitPrice)}).toJson();
        // The closing comma, and the brace in the next check, keep a short number from matching a
        // longer one: "0.1" would otherwise be found in "0.13". The brace also makes the total the
        // item's last key.
        QVERIFY2(json.contains("\"item_price\":" + price + ","), json);
        QVERIFY2(json.contains("\"item_total_price\":" + total + "}"), json);
    }

    // The heads run up to the opening bracket of the items and the tail starts at the closing one,
    // so the rows pin every key around the items.
    void bodies_data()
    {
        QTest::addColumn<double>("discount");
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QString>("guestRef");
        QTest::addColumn<int>("logId"); // 0: none
        QTest::addColumn<QByteArray>("logHead");
        QTest::addColumn<QByteArray>("orderHead");
        QTest::addColumn<QByteArray>("orderTail");

        // Without a discount or guest the coupon and guest keys are absent, not empty or 0. The 9
        // is the order's 2 x 4.5.
        QTest::newRow("bare") << 0.0 << QString() << QString() << 0
                              << QByteArray(R"({"order_type":2,"total":9,"subtotal":9,"status":"pending","items":[)")
                              << QByteArray(R"({"order_type":2,"payment_method":1,"total":9,"subtotal":9,"items":[)")
                              << QByteArray("]}");
        // The total is 9 - 2.5 = 6.5. The log id follows the items, and in the order body only.
        QTest::newRow("coupon, guest and log")
            << 2.5 << "SAVE" << "G-7" << 41
            << QByteArray(R"({"order_type":2,"total":6.5,"subtotal":9,"coupon_amount":2.5,"coupon_code":"SAVE",)"
                          R"("guest_ref":"G-7","status":"pending","items":[)")
            << QByteArray(R"({"order_type":2,"payment_method":1,"total":6.5,"subtotal":9,"coupon_amount":2.5,)"
                          R"("coupon_code":"SAVE","guest_ref":"G-7","items":[)")
            << QByteArray(R"(],"order_log_id":41})");
        // An applied coupon whose code is empty sends its amount only; a discount above the
        // subtotal leaves a total of 0.
        QTest::newRow("empty code, total floored") << 12.0 << QString() << QString() << 0
            << QByteArray(R"({"order_type":2,"total":0,"subtotal":9,"coupon_amount":12,"status":"pending","items":[)")
            << QByteArray(R"({"order_type":2,"payment_method":1,"total":0,"subtotal":9,"coupon_amount":12,"items":[)")
            << QByteArray("]}");
    }

    // Checks just the start and end of each body; the items between them are covered by the golden
    // files.
    void bodies()
    {
        QFETCH(double, discount);
        QFETCH(QString, coupon);
        QFETCH(QString, guestRef);
        QFETCH(int, logId);
        QFETCH(QByteArray, logHead);
        QFETCH(QByteArray, orderHead);
        QFETCH(QByteArray, orderTail);

        OrderContent order;
        order.orderType = 2;
        order.lines = {CartItem(burger(), 2, {}, 4.5)};
        // The subtotal is given by hand and has to agree with the line above, 2 x 4.5. The total
        // is derived from it: a discount of 12 gives 0, not -3.
        order.amounts = OrderAmounts::from(9.0, discount);
        order.couponCode = coupon;
        // An empty column leaves the field untouched, which is how the rows without a guest are
        // made.
        if (!guestRef.isEmpty())
            order.guestRef = guestRef;
        const QByteArray log = OrderItemsJson::orderLogBody(order).toJson();
        const QByteArray body = OrderItemsJson::orderBody(order, OrderItemsJson::kPayAtCounter,
                                                          logId ? std::optional(logId) : std::nullopt)
                                    .toJson();
        QVERIFY2(log.startsWith(logHead), log);
        // The same ending for every row, also with log id 41: the log's body does not carry its
        // own id.
        QVERIFY2(log.endsWith("]}"), log);
        QVERIFY2(body.startsWith(orderHead), body);
        QVERIFY2(body.endsWith(orderTail), body);
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestOrderItemsJson)
#include "tst_order_items_json.moc"
