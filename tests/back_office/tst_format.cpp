// What the back office pages show of a record, as tables: card titles, voids and order types,
// dates in their three forms, amounts, the order detail's option lines in both order shapes, the
// transaction history, the chart model, item cards and the price editor's keypad and reading.

#include "back_office/back_office_format.h"
#include "back_office/item_management_state.h"
#include "back_office/order_detail_lines.h"
#include "back_office/order_detail_state.h"
#include "back_office/order_list_state.h"
#include "back_office/price_editor_state.h"
#include "back_office/report_chart_model.h"
#include "back_office/reports_state.h"
#include "core/kiosk_config.h"

#include <QJsonDocument>
#include <QtTest>

using namespace kelvo;
using namespace kelvo::BackOffice;

// The value of a column of the current row, for columns read once.
#define FETCHED(Type, name) (*static_cast<Type *>(QTest::qData(#name, ::qMetaTypeId<Type>())))

namespace {

// Parses a row's JSON into the map form the formatters take. Text that is not a valid JSON object
// gives an empty map without any error, so a typo in a row would test an empty record.
QVariantMap json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

} // namespace

// A function ending in _data fills the table for the test of the same name, which then runs once
// per row. The type passed to FETCHED must be the one given to addColumn for that column, since
// the stored value is read through a plain pointer cast.
class TestBackOfficeFormat : public QObject
{
    Q_OBJECT

private slots:
    // A card gets the void title when its number is missing or "-", when status is "failed" or 0,
    // or when the payment status is "failed" in capitals or not. The payment flag is worked out
    // separately, so a void card can still show a successful payment.
    void orderCard_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("paymentStatus");
        QTest::addColumn<bool>("paymentOk");
        QTest::newRow("plain number") << QByteArray("{\"order_number\":\"A12\",\"order_type\":\"dine_in\",\"total\":12}") << "#A12" << "Dine In" << "£12.00" << "Pending" << false;
        // The number is trimmed and its own "#" is kept, so " #A12 " does not become "##A12".
        // Order type and payment status are matched without regard to case.
        QTest::newRow("hash kept") << QByteArray("{\"order_number\":\" #A12 \",\"order_type\":\"DELIVERY\",\"payment_status\":\"Paid\"}") << "#A12" << "Delivery" << "£0.00" << "Paid" << true;
        QTest::newRow("dash") << QByteArray("{\"order_number\":\"-\",\"order_type\":\"\"}") << "Void Orders" << "Takeaway" << "£0.00" << "Pending" << false;
        // A numeric type without a name is shown as its digits, while an empty or absent type
        // falls back to "Takeaway".
        QTest::newRow("no number") << QByteArray("{\"order_type\":4}") << "Void Orders" << "4" << "£0.00" << "Pending" << false;
        // The failed status alone makes the order void, even though the payment counts as OK.
        QTest::newRow("status failed") << QByteArray("{\"order_number\":\"7\",\"status\":\"failed\",\"payment_status\":\"success\"}") << "Void Orders" << "Takeaway" << "£0.00" << "success" << true;
        QTest::newRow("status 0") << QByteArray("{\"order_number\":\"7\",\"status\":0}") << "Void Orders" << "Takeaway" << "£0.00" << "Pending" << false;
        QTest::newRow("payment FAILED") << QByteArray("{\"order_number\":\"7\",\"payment_status\":\"FAILED\"}") << "Void Orders" << "Takeaway" << "£0.00" << "FAILED" << false;
        // Unlike the payment status, the order status is compared with case, so "Failed" does not
        // void the order. A number is accepted for order_number as well as a text.
        QTest::newRow("status Failed capital") << QByteArray("{\"order_number\":7,\"status\":\"Failed\",\"payment_status\":\"paid\",\"order_type\":2}") << "#7" << "Dine In" << "£0.00" << "paid" << true;
        // The double nearest to 2.675 lies slightly below it, so plain two-decimal output would
        // give 2.67. The expected 2.68 holds the formatter to rounding the decimal value as
        // written.
        QTest::newRow("numeric types") << QByteArray("{\"order_number\":\"9\",\"order_type\":3,\"total\":2.675}") << "#9" << "Delivery" << "£2.68" << "Pending" << false;
        // The text "takeaway" passes through in lower case, whereas "dine_in" and "DELIVERY" are
        // given display names. A total that is not a number counts as 0.
        QTest::newRow("takeaway text") << QByteArray("{\"order_number\":\"9\",\"order_type\":\"takeaway\",\"total\":\"abc\"}") << "#9" << "takeaway" << "£0.00" << "Pending" << false;
    }
    void orderCard()
    {
        QFETCH(QByteArray, order);
        const QVariantMap card = OrderListState::cardOf(json(order), QStringLiteral("£"));
        QCOMPARE(card.value("title").toString(), FETCHED(QString, title));
        QCOMPARE(card.value("type").toString(), FETCHED(QString, type));
        QCOMPARE(card.value("total").toString(), FETCHED(QString, total));
        QCOMPARE(card.value("paymentStatus").toString(), FETCHED(QString, paymentStatus));
        QCOMPARE(card.value("paymentOk").toBool(), FETCHED(bool, paymentOk));
    }

    void cardDefaults()
    {
        // An empty record must still give a full card: each absent field has its own default, and
        // only the date stays blank.
        const QVariantMap card = OrderListState::cardOf({}, QStringLiteral("€"));
        QCOMPARE(card.value("customer").toString(), QStringLiteral("Guest"));
        QCOMPARE(card.value("paymentMethod").toString(), QStringLiteral("Unknown"));
        QCOMPARE(card.value("orderStatus").toString(), QStringLiteral("Pending"));
        QCOMPARE(card.value("date").toString(), QString());
        QCOMPARE(card.value("total").toString(), QStringLiteral("€0.00"));
        // The kiosk's own numbers for the payment method are named; texts stay as they are.
        QCOMPARE(OrderListState::cardOf(json("{\"payment_method\":2}"), "£").value("paymentMethod").toString(), QStringLiteral("Pay by Card"));
        // The JSON type decides here: the number 2 is looked up, the string "2" is shown
        // unchanged.
        QCOMPARE(OrderListState::cardOf(json("{\"payment_method\":\"2\"}"), "£").value("paymentMethod").toString(), QStringLiteral("2"));
    }

    // One input is checked against all three forms. Text that cannot be read as a date comes back
    // unchanged, so the page shows what the backend sent rather than a blank.
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("report");
        QTest::newRow("Z") << "2025-03-05T09:07:30Z" << "05 Mar 2025 - 09:07" << "05-03-2025    09:07:30" << "05 Mar 2025";
        // As stated, like the receipt reprint: an offset is not converted.
        QTest::newRow("offset as stated") << "2025-03-05T01:30:00+02:00" << "05 Mar 2025 - 01:30" << "05-03-2025    01:30:00" << "05 Mar 2025";
        // An offset without a colon is read too. Converted to UTC this would be 01:15 on 1 January
        // 2026, so a conversion would change even the year.
        QTest::newRow("negative offset") << "2025-12-31T22:15:00-0300" << "31 Dec 2025 - 22:15" << "31-12-2025    22:15:00" << "31 Dec 2025";
        QTest::newRow("no zone as written") << "2024-03-05T09:07:03" << "05 Mar 2024 - 09:07" << "05-03-2024    09:07:03" << "05 Mar 2024";
        // The fraction of a second is dropped and does not reach any of the three forms.
        QTest::newRow("fraction") << "2024-03-05T09:07:03.123456Z" << "05 Mar 2024 - 09:07" << "05-03-2024    09:07:03" << "05 Mar 2024";
        QTest::newRow("space") << "2024-03-05 23:59:59" << "05 Mar 2024 - 23:59" << "05-03-2024    23:59:59" << "05 Mar 2024";
        // The list and detail forms need a time and return a bare date untouched; the report form
        // shows no time and formats it.
        QTest::newRow("date alone") << "2024-03-05" << "2024-03-05" << "2024-03-05" << "05 Mar 2024";
        QTest::newRow("garbage") << "yesterday" << "yesterday" << "yesterday" << "yesterday";
        // February 2024 has 29 days, so the 30th is refused rather than rolled over to 1 March.
        QTest::newRow("bad day") << "2024-02-30T10:00:00" << "2024-02-30T10:00:00" << "2024-02-30T10:00:00" << "2024-02-30T10:00:00";
        // The report form shows only the day, yet it also refuses the text when the hour is out of
        // range.
        QTest::newRow("bad hour") << "2024-02-03T25:00:00" << "2024-02-03T25:00:00" << "2024-02-03T25:00:00" << "2024-02-03T25:00:00";
        QTest::newRow("empty") << "" << "" << "" << "";
    }
    void dates()
    {
        QFETCH(QString, text);
        QCOMPARE(formatListDateTime(text), FETCHED(QString, list));
        QCOMPARE(formatDetailDateTime(text), FETCHED(QString, detail));
        QCOMPARE(formatReportDate(text), FETCHED(QString, report));
    }

    void dateOddities()
    {
        // An invalid variant and a null one both give an empty text, not a placeholder.
        QCOMPARE(formatListDateTime(QVariant()), QString());
        QCOMPARE(formatDetailDateTime(QVariant::fromValue(nullptr)), QString());
        QCOMPARE(formatChipDate(QDate(2025, 1, 1)), QStringLiteral("01 Jan 2025"));
        QCOMPARE(formatParamDate(QDate(2025, 3, 5)), QStringLiteral("2025-03-05"));
        // An invalid date gives an empty parameter instead of a malformed one.
        QCOMPARE(formatParamDate(QDate()), QString());
    }

    // Options arrive either as a map with one key per kind of choice or as a flat list of entries
    // with an option_type. Without an "options" key the choices are read from the item itself.
    // Lines follow a fixed order of kinds, with the special instructions last as a note.
    void optionLines_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QStringList>("lines");
        // Combo items always show a quantity, with 1 when it is missing, but extras show one only
        // above 1, so "1" and the unreadable "lots" add no prefix. A customise group is labelled
        // by type_name, then group_name, then "Customize", and its choice is recased: "REMOVE"
        // becomes "Remove". Unnamed choose groups become "Choice" and unnamed groups "Group".
        // Entries without a name or of the wrong type are skipped, though sides and drinks may be
        // plain strings.
        QTest::newRow("map form") << QByteArray("{\"options\":{ \"combo_items\":[{\"quantity\":2,\"item_name\":\"Cola\"},{\"item_name\":\"\"},{\"item_name\":\"Fries\"},\"x\"], \"size\":{\"name\":\"Large\"},\"crust\":{\"name\":\"Thin\"},\"spicy_level\":\"Hot\", \"customize_groups\":[{\"type_name\":\"Onion\",\"selected\":\"REMOVE\"},{\"group_name\":\"Sauce\",\"selected\":\"no onion\"},{\"selected\":\"extra\"},{\"type_name\":\"X\",\"selected\":\"\"}], \"additional_ingredients\":[{\"name\":\"Cheese\",\"qty\":\"1\"},{\"name\":\"Ham\",\"qty\":3},{\"name\":\"Olive\",\"qty\":\"lots\"},{\"name\":\"\"}], \"choose_groups\":[{\"name\":\"Dip\",\"selected_options\":[{\"name\":\"BBQ\"},{\"price\":1}]},{\"selected_options\":[{\"name\":\"Mayo\"}]},{\"name\":\"No list\"}], \"sides\":[{\"name\":\"Slaw\"},\"Chips\",5],\"drinks\":[\"Water\"], \"groups\":[{\"name\":\"Pick\",\"selected_items\":[{\"name\":\"Margherita\"}]},{\"selected_items\":[{\"name\":\"Pepsi\"}]}]}, \"special_instructions\":\"No salt\"}")
            << QStringList{"Combo: 2 x Cola", "Combo: 1 x Fries", "Size: Large", "Crust: Thin", "Spice: Hot",
                           "Onion: Remove", "Sauce: No onion", "Customize: Extra", "Extra: Cheese", "Extra: 3 x Ham",
                           "Extra: Olive", "Dip: BBQ", "Choice: Mayo", "Side: Slaw", "Side: Chips", "Drink: Water",
                           "Pick: Margherita", "Group: Pepsi", "Note: No salt"};
        // The type becomes the label, so "spicy_level" reads "Spice Level" here but "Spice" in the
        // map form. Types such as "customize", "combo_group", "12_34" and an empty one add no
        // label and leave the bare name. The entry with an empty name and the one that is not an
        // object are dropped.
        QTest::newRow("list form") << QByteArray("{\"options\":[ {\"name\":\"Large\",\"option_type\":\"size\"},{\"name\":\"Hot\",\"option_type\":\"spicy_level\"}, {\"name\":\"Ham\",\"option_type\":\"customize\"},{\"name\":\"Pick\",\"option_type\":\"combo_group\"}, {\"name\":\"Olives\",\"option_type\":\"12_34\"},{\"name\":\"BBQ\",\"option_type\":\"extra_sauce\"}, {\"name\":\"Plain\",\"option_type\":\"\"},{\"name\":\"\",\"option_type\":\"size\"},\"junk\"]}")
            << QStringList{"Size: Large", "Spice Level: Hot", "Ham", "Pick", "Olives", "Extra Sauce: BBQ", "Plain"};
        // The kiosk's own shape: the choices on the item, "crust" a list.
        QTest::newRow("kiosk shape") << QByteArray("{\"item_name\":\"Pizza\",\"size\":{\"name\":\"Medium\",\"price\":2}, \"crust\":[{\"name\":\"Thin\",\"extra_price\":0},{\"name\":\"Cheesy\",\"extra_price\":1}],\"spicy_level\":\"Mild, Hot\", \"customize_groups\":[{\"type_name\":\"Onion\",\"selected\":\"regular\"}], \"additional_ingredients\":[{\"name\":\"Cheese\",\"qty\":2,\"extra_price\":0.5}], \"choose_groups\":[{\"name\":\"Dip\",\"selected_options\":[{\"name\":\"Garlic\",\"price\":0,\"qty\":2}]}], \"sides\":[{\"name\":\"Fries\",\"price\":1,\"qty\":1}],\"drinks\":[{\"name\":\"Cola\",\"qty\":1,\"price\":1}], \"groups\":[{\"name\":\"Drink\",\"selected_items\":[{\"name\":\"2 × Cola\",\"price\":2}]}]}")
            << QStringList{"Size: Medium", "Crust: Thin", "Crust: Cheesy", "Spice: Mild, Hot", "Onion: Regular",
                           "Extra: 2 x Cheese", "Dip: Garlic", "Side: Fries", "Drink: Cola", "Drink: 2 × Cola"};
        // Once "options" is present, the item's own "size" is no longer read, even if "options" is
        // neither a map nor a list. Only the note survives.
        QTest::newRow("options neither") << QByteArray("{\"options\":\"none\",\"size\":{\"name\":\"L\"},\"special_instructions\":\"Hot\"}")
                                         << QStringList{"Note: Hot"};
        QTest::newRow("empty note") << QByteArray("{\"options\":{},\"special_instructions\":\"\"}") << QStringList{};
    }
    void optionLines()
    {
        QFETCH(QByteArray, item);
        // Compares the whole list, so a line out of order fails just as a missing one does.
        QCOMPARE(optionLinesOf(json(item)), FETCHED(QStringList, lines));
    }

    void optionTypes()
    {
        QCOMPARE(formatOptionType("extra_cheese"), QStringLiteral("Extra Cheese"));
        // A few types have fixed names instead of the general rule of spaces for underscores and a
        // capital for each word.
        QCOMPARE(formatOptionType("additional"), QStringLiteral("Extra"));
        QCOMPARE(formatOptionType("customize"), QStringLiteral("Customise"));
        // A type made only of digits and underscores has no readable label, which is why such
        // options appear by name alone.
        QCOMPARE(formatOptionType("12_34"), QString());
        // Each underscore becomes a space of its own, so two in a row leave two spaces.
        QCOMPARE(formatOptionType("a__b"), QStringLiteral("A  B"));
        QCOMPARE(formatOptionType(""), QString());
    }

    void orderItems_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<QStringList>("names");
        // An empty list is passed over and the next key is tried. Names come from item_name or,
        // for combos, combo_name.
        QTest::newRow("order_items after empty items") << QByteArray("{\"items\":[],\"order_items\":[{\"item_name\":\"A\"},{\"combo_name\":\"B\"}]}") << QStringList{"A", "B"};
        QTest::newRow("none") << QByteArray("{\"total\":1}") << QStringList{};
        // The list is chosen by being non-empty, before its entries are looked at. Here "items"
        // wins, its two entries are not objects and are dropped, and "order_items" is not tried
        // afterwards.
        QTest::newRow("first non-empty list wins") << QByteArray("{\"items\":[1,\"x\"],\"order_items\":[{\"item_name\":\"A\"}]}") << QStringList{};
        // An object without a name keeps its place with an empty name, so the item count stays
        // right.
        QTest::newRow("products") << QByteArray("{\"products\":[{\"name\":\"P\"},{}]}") << QStringList{"P", ""};
    }
    void orderItems()
    {
        QFETCH(QByteArray, order);
        QStringList names;
        for (const QVariantMap &item : orderItemsOf(json(order)))
            names.append(itemNameOf(item));
        QCOMPARE(names, FETCHED(QStringList, names));
    }

    void detail()
    {
        // The configuration is static and shared by all tests in this program, so both values are
        // set here rather than taken from whatever ran before.
        KioskConfig::setCurrencySymbol(QStringLiteral("£"));
        KioskConfig::setKioskName(QString());
        OrderDetailState state(json("{\"order_number\":\"-\",\"total\":20,\"delivery_fee\":0,\"discount_amount\":2.5, \"created_at\":\"2024-03-05T09:07:03\",\"transaction_log\":[ {\"event\":\"payment_captured\",\"dojo_session_id\":\"s1\",\"payment_type\":\"WorldPay\",\"time\":\"09:07\"}, {\"action\":\"x\",\"payment_method\":2},{\"payment_method\":\"1\"},\"junk\"], \"items\":[{\"item_name\":\"Pizza\",\"quantity\":2,\"item_total_price\":16}]}"), QColor(Qt::red));
        QCOMPARE(state.totalText(), QStringLiteral("£20.00"));
        const QVariantList facts = state.facts();
        QCOMPARE(facts.size(), 8); // no "Transaction ID"
        // The order number "-" gives the same void text as on the list card.
        QCOMPARE(facts.at(0).toMap().value("value").toString(), QStringLiteral("Void Orders"));
        QCOMPARE(facts.at(2).toMap().value("value").toString(), QStringLiteral("05-03-2024    09:07:03"));
        // With no kiosk name configured, the fact falls back to "K1".
        QCOMPARE(facts.at(3).toMap().value("value").toString(), QStringLiteral("K1"));
        QStringList summary;
        for (const QVariant &row : state.summary())
            summary.append(row.toMap().value("label").toString() + "=" + row.toMap().value("value").toString());
        // Subtotal falls back to the total; a fee of 0 is hidden; the discount shows with "-".
        QCOMPARE(summary, (QStringList{"Subtotal=£20.00", "Discount Amount=-£2.50", "Total Paid=£20.00"}));
        const QVariantMap item = state.items().first().toMap();
        QCOMPARE(item.value("quantity").toString(), QStringLiteral("x2"));
        // The price is the line total as sent: 16 for two pizzas is shown as 16, not multiplied by
        // the quantity again.
        QCOMPARE(item.value("price").toString(), QStringLiteral("£16.00"));
        const QVariantList history = state.history();
        // The log has four entries; the one that is not an object is left out.
        QCOMPARE(history.size(), 3);
        QCOMPARE(history.at(0).toMap().value("title").toString(), QStringLiteral("Payment Captured"));
        // The detail joins the known fields that are present, with the spelling of the payment
        // type normalised. The entry's time is not part of it.
        QCOMPARE(history.at(0).toMap().value("detail").toString(), QStringLiteral("Dojo Session ID: s1, Payment Type: Worldpay"));
        // Without an "event" the title is "Action"; the value "x" appears in neither the title nor
        // the detail.
        QCOMPARE(history.at(1).toMap().value("title").toString(), QStringLiteral("Action"));
        // The number 2 stays bare here, unlike on the list card where it is named, while the
        // string "1" in the next entry is turned into a name.
        QCOMPARE(history.at(1).toMap().value("detail").toString(), QStringLiteral("Payment Method: 2"));
        QCOMPARE(history.at(2).toMap().value("detail").toString(), QStringLiteral("Payment Method: Cash (COD)"));

        // The kiosk's shape: "coupon_amount" is its discount; the configured kiosk name stands in.
        KioskConfig::setKioskName(QStringLiteral("Front"));
        OrderDetailState kiosk(json("{\"order_number\":\"K1\",\"total\":9,\"subtotal\":12,\"delivery_fee\":1,\"coupon_amount\":3,\"transaction_id\":\"t\"}"), QColor(Qt::red));
        // The transaction ID adds a ninth fact to the eight above.
        QCOMPARE(kiosk.facts().size(), 9);
        QCOMPARE(kiosk.facts().at(3).toMap().value("value").toString(), QStringLiteral("Front"));
        // The fee of 1 is not zero, so its row appears ahead of the discount and moves the
        // discount to index 2.
        QCOMPARE(kiosk.summary().size(), 4);
        QCOMPARE(kiosk.summary().at(2).toMap().value("value").toString(), QStringLiteral("-£3.00"));
        QVERIFY(kiosk.summary().at(2).toMap().value("green").toBool());
    }

    void chart_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QStringList>("bars"); // label=cash/card
        // The span is one date when first and last day are the same, both dates with a dash
        // otherwise, and empty without rows.
        QTest::addColumn<QString>("span");
        QTest::newRow("no rows") << QByteArray("[]") << QStringList{} << QString();
        QTest::newRow("one day") << QByteArray("[{\"order_date\":\"2024-03-05\",\"cash_amount\":10,\"card_amount\":5.5}]")
                                 << QStringList{"05 Mar=10/5.5"} << "05 Mar 2024";
        // The two rows for 7 March add up to cash 1 + 0 and card 2 + 4, as null counts as 0 and
        // the string "4" as a number. "soon" is not a date, so it keeps its text as label, sorts
        // after the real days and stays out of the span. Its cash "x" counts as 0.
        QTest::newRow("same day adds, days sorted") << QByteArray("[ {\"order_date\":\"2024-03-07\",\"cash_amount\":1,\"card_amount\":2}, {\"order_date\":\"2024-03-05\",\"cash_amount\":3}, {\"order_date\":\"2024-03-07\",\"card_amount\":\"4\",\"cash_amount\":null}, {\"order_date\":\"soon\",\"cash_amount\":\"x\",\"card_amount\":1}]")
            << QStringList{"05 Mar=3/0", "07 Mar=1/6", "soon=0/1"} << "05 Mar 2024 – 07 Mar 2024";
        // A day with only zeros still gets a bar, which makes this the row where a fraction could
        // become 0 divided by 0.
        QTest::newRow("zero amounts") << QByteArray("[{\"order_date\":\"2024-03-05\",\"cash_amount\":0,\"card_amount\":0}]")
                                      << QStringList{"05 Mar=0/0"} << "05 Mar 2024";
    }
    void chart()
    {
        QFETCH(QByteArray, rows);
        QList<QVariantMap> maps;
        for (const QVariant &v : QJsonDocument::fromJson(rows).array().toVariantList())
            maps.append(v.toMap());
        ReportChartModel model;
        model.setRows(maps);
        QStringList bars;
        for (int i = 0; i < model.rowCount(); ++i) {
            const QModelIndex ix = model.index(i);
            // QString::number writes no trailing zeros, so 10.0 and 5.5 read "10/5.5" in the
            // expected texts.
            bars.append(ix.data(ReportChartModel::LabelRole).toString() + "=" + QString::number(ix.data(ReportChartModel::CashRole).toDouble())
                        + "/" + QString::number(ix.data(ReportChartModel::CardRole).toDouble()));
            const double fraction = ix.data(ReportChartModel::CashFractionRole).toDouble() + ix.data(ReportChartModel::CardFractionRole).toDouble();
            // The two parts of a bar share one scale, so together they must not exceed 1. The
            // small margin allows for floating point rounding in the sum.
            QVERIFY(fraction >= 0 && fraction <= 1.0000001);
            QVERIFY(std::isfinite(fraction));
        }
        QCOMPARE(bars, FETCHED(QStringList, bars));
        QCOMPARE(model.spanText(), FETCHED(QString, span));
    }

    void chartShare()
    {
        ReportChartModel model;
        // There is no share before a summary is set, nor with one whose amounts are both 0; the
        // share then reads 0.0 and not NaN.
        QVERIFY(!model.hasShare());
        model.setSummary(QVariantMap{{"cash_amount", 0}, {"card_amount", 0}});
        QVERIFY(!model.hasShare());
        QCOMPARE(model.cashShare(), 0.0);
        model.setSummary(QVariantMap{{"cash_amount", 25}, {"card_amount", 75.0}});
        // 25 / (25 + 75) = 0.25.
        QCOMPARE(model.cashShare(), 0.25);
        QCOMPARE(model.cashShareText(), QStringLiteral("25 %"));
        QCOMPARE(model.cardShareText(), QStringLiteral("75 %"));
        // A new summary replaces the old one completely. If the earlier cash of 25 were kept, its
        // share would be 25 / 28, about 89 %, instead of 0 %.
        model.setSummary(QVariantMap{{"card_amount", 3}});
        QCOMPARE(model.cashShareText(), QStringLiteral("0 %"));
        QCOMPARE(model.cardShareText(), QStringLiteral("100 %"));
    }

    void reportCard()
    {
        // Builds the whole card but returns only the badge, which is singular for exactly 1 and
        // treats a missing count as 0.
        auto badge = [](const char *record) { return ReportsState::cardOf(json(record), "£").value("badge").toString(); };
        QCOMPARE(badge("{\"total_orders\":1}"), QStringLiteral("1 order"));
        QCOMPARE(badge("{\"total_orders\":0}"), QStringLiteral("0 orders"));
        QCOMPARE(badge("{\"total_orders\":2}"), QStringLiteral("2 orders"));
        QCOMPARE(badge("{}"), QStringLiteral("0 orders"));
        const QVariantMap card = ReportsState::cardOf(json("{\"order_date\":\"2024-03-05\",\"branch_name\":\"High St\",\"cash_amount\":1.5}"), "£");
        QCOMPARE(card.value("date").toString(), QStringLiteral("05 Mar 2024"));
        QCOMPARE(card.value("subtitle").toString(), QStringLiteral("High St"));
        QCOMPARE(card.value("cash").toString(), QStringLiteral("£1.50"));
        // The total is read from its own field: with cash of 1.50 and no total in the record it
        // stays at 0.00 and is not summed up.
        QCOMPARE(card.value("total").toString(), QStringLiteral("£0.00"));
        // Vendor and branch are joined by a dash only when both are present; the card above has
        // just the branch and no stray separator.
        QCOMPARE(ReportsState::cardOf(json("{\"vendor_name\":\"V\",\"branch_name\":\"B\"}"), "£").value("subtitle").toString(), QStringLiteral("V - B"));
        QCOMPARE(ReportsState::cardOf({}, "£").value("date").toString(), QString());
    }

    void itemCard_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("priceLine");
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("active");
        // Only the number 1 makes an item active; the string "1" in the "none" row does not.
        QTest::newRow("both prices") << QByteArray("{\"status\":1,\"kiosk_takeaway_price\":4.5,\"kiosk_dine_in_price\":5,\"image_url\":\"https://cdn/x.png\"}")
                                     << "Takeaway: £4.50  •  Dine-in: £5.00" << "https://cdn/x.png" << true;
        // A price that is missing drops out of the line together with its separator. The relative
        // image path loses its leading slashes before it is put behind the site address and
        // "/kiosk/".
        QTest::newRow("dine-in alone") << QByteArray("{\"status\":0,\"kiosk_dine_in_price\":5,\"image\":\"//img/a.png\"}")
                                       << "Dine-in: £5.00" << "http://site:1/kiosk/img/a.png" << false;
        // A price of 0 counts as not set, and an image that is already a full address is used
        // unchanged.
        QTest::newRow("none") << QByteArray("{\"status\":\"1\",\"kiosk_takeaway_price\":0,\"image\":\"http://x/a.png\"}")
                              << "No price set" << "http://x/a.png" << false;
        // An image_url that is present but blank means no picture, so "image" is not consulted.
        // Only null or an absent key falls through to it, as the next row shows.
        QTest::newRow("blank image_url hides image") << QByteArray("{\"image_url\":\"  \",\"image\":\"a.png\"}") << "No price set" << "" << false;
        QTest::newRow("null image_url reads image") << QByteArray("{\"image_url\":null,\"image\":\"a.png\"}") << "No price set" << "http://site:1/kiosk/a.png" << false;
    }
    void itemCard()
    {
        QFETCH(QByteArray, item);
        const QVariantMap card = ItemManagementState::cardOf(json(item), "£", "http://site:1");
        QCOMPARE(card.value("priceLine").toString(), FETCHED(QString, priceLine));
        QCOMPARE(card.value("imageUrl").toString(), FETCHED(QString, image));
        QCOMPARE(card.value("active").toBool(), FETCHED(bool, active));
    }

    // The rules hold after every key, not just at the end, so the text on the display stays a
    // price in progress: at most six whole digits, one dot and two decimals. A key that would
    // break this leaves the text unchanged.
    void keypad_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("result");
        // The dot brings its own leading zero, so typing cannot produce ".5", which parsePrice()
        // refuses.
        QTest::newRow("dot on empty") << "" << QStringList{"."} << "0.";
        QTest::newRow("second dot") << "0." << QStringList{"."} << "0.";
        // Backspace removes one character, even where the zero was added along with the dot.
        QTest::newRow("backspace 0.") << "0." << QStringList{"BACKSPACE"} << "0";
        QTest::newRow("backspace empty") << "" << QStringList{"BACKSPACE"} << "";
        QTest::newRow("leading zero kept") << "" << QStringList{"0", "5"} << "05";
        QTest::newRow("two decimals, no third") << "4" << QStringList{".", "9", "9", "9"} << "4.99";
        QTest::newRow("six whole digits at most") << "" << QStringList{"1", "2", "3", "4", "5", "6", "7"} << "123456";
        // The limit of six applies to the digits before the dot, so decimals can still follow a
        // full whole part.
        QTest::newRow("decimals after six digits") << "123456" << QStringList{".", "5"} << "123456.5";
        // A key has to be a single digit, the dot or BACKSPACE; "12" is ignored as a whole and not
        // split into two digits.
        QTest::newRow("no minus or letters") << "1" << QStringList{"-", "a", "12"} << "1";
    }
    void keypad()
    {
        QString text = FETCHED(QString, start);
        // applyKey() returns the new text and keeps no state, so each result is fed into the next
        // call.
        for (const QString &key : FETCHED(QStringList, keys))
            text = PriceEditorState::applyKey(text, key);
        QCOMPARE(text, FETCHED(QString, result));
    }

    // Reading is stricter than a plain number conversion, and a refused text gives no value rather
    // than 0. The 0.0 in the invalid rows only fills the column and is not compared.
    void parsePrice_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "5" << true << 5.0;
        QTest::newRow("leading zero") << "05" << true << 5.0;
        QTest::newRow("two decimals") << "4.99" << true << 4.99;
        // The keypad can leave a dot at the end, so "4." has to be readable as 4.
        QTest::newRow("trailing dot") << "4." << true << 4.0;
        // A typed 0 is a valid price, distinct from an empty field, which is refused.
        QTest::newRow("zero") << "0" << true << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        // Extra decimals are refused, not rounded to 2.00.
        QTest::newRow("three decimals") << "1.999" << false << 0.0;
        QTest::newRow("two dots") << "1.2.3" << false << 0.0;
        // A plain conversion would read this as 1000, so the characters are checked as well.
        QTest::newRow("letters") << "1e3" << false << 0.0;
        QTest::newRow("minus") << "-1" << false << 0.0;
        QTest::newRow("blank") << " 1" << false << 0.0;
        QTest::newRow("dot first") << ".5" << false << 0.0;
    }
    void parsePrice()
    {
        const std::optional<double> v = PriceEditorState::parsePrice(FETCHED(QString, text));
        QCOMPARE(v.has_value(), FETCHED(bool, valid));
        if (v)
            QCOMPARE(*v, FETCHED(double, value));
    }

    void prefill()
    {
        // An existing price is filled in with two decimals, in a form parsePrice() accepts. Zero,
        // a missing value and a negative one start with an empty field.
        QCOMPARE(PriceEditorState::prefillOf(4.5), QStringLiteral("4.50"));
        QCOMPARE(PriceEditorState::prefillOf(0), QString());
        QCOMPARE(PriceEditorState::prefillOf(QVariant()), QString());
        QCOMPARE(PriceEditorState::prefillOf(-1), QString());
    }
};

// Runs with a core application only, so no display is needed. QColor works without a GUI
// application, but a test that creates windows or pixmaps would not fit here.
QTEST_GUILESS_MAIN(TestBackOfficeFormat)
#include "tst_format.moc"
