// The coupon rules on their own: flags, the order-type gate, which lines a coupon discounts and
// by how much, and the hint for stored coupons.

#include "cart/coupon_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kelvo;

namespace {

// The price of 1 is a filler: the sums below come from the unit price given to each CartItem, as
// in 2 x 8.50 = 17.00 for the pizza.
MenuProduct product(qint64 id, const QString &name, const QString &category)
{
    return MenuProduct::fromApiJson(
        QJsonObject{{"id", id}, {"name", name}, {"price", 1}, {"category_id", category}});
}

// JSON that does not parse turns into an empty object without an error, so a typo in a row's text
// would quietly test a coupon with no fields.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Pizza (category 11) 2 x 8.50, Cola (14) 1 x 1.99, Wings (13) 3 x 4.00 = 17.00 + 1.99 + 12.00.
QList<CartItem> cart()
{
    // The pizza is marked as a meal, yet the evaluate() rows expect the bare name "Pizza".
    return {CartItem(product(1, "Pizza", "11"), 2, {}, 8.5, {.isMeal = true}),
            CartItem(product(2, "Cola", "14"), 1, {}, 1.99),
            CartItem(product(3, "Wings", "13"), 3, {}, 4.0)};
}

} // namespace

// Calls the rules directly with JSON coupons and hand-made cart lines, with no screens or backend.
// Most tests come in pairs, a _data function with the rows and a function of the same name that
// runs once for each row. The evaluate() rows all share the lines from cart(), so a change to its
// prices or categories shifts their expected sums.
class TestCouponRules : public QObject
{
    Q_OBJECT

private slots:
    // A flag counts as set unless it clearly says no: false, zero, empty text, or the text "0",
    // "false" or "no" in whatever case. Absent and null both mean yes, so a coupon without flags
    // is not restricted.
    void flags_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QByteArray("{}") << true;
        QTest::newRow("null") << QByteArray(R"({"f": null})") << true;
        QTest::newRow("true") << QByteArray(R"({"f": true})") << true;
        QTest::newRow("false") << QByteArray(R"({"f": false})") << false;
        QTest::newRow("0") << QByteArray(R"({"f": 0})") << false;
        QTest::newRow("1") << QByteArray(R"({"f": 1})") << true;
        QTest::newRow("2") << QByteArray(R"({"f": 2})") << true;
        QTest::newRow("text 0") << QByteArray(R"({"f": "0"})") << false;
        QTest::newRow("text FALSE") << QByteArray(R"({"f": "FALSE"})") << false;
        QTest::newRow("text No") << QByteArray(R"({"f": "No"})") << false;
        QTest::newRow("empty text") << QByteArray(R"({"f": ""})") << false;
        // Text is not trimmed before it is compared, so the leading blank makes this an unknown
        // word, which counts as yes.
        QTest::newRow("blank before no") << QByteArray(R"({"f": " no"})") << true;
        QTest::newRow("text yes") << QByteArray(R"({"f": "yes"})") << true;
        QTest::newRow("0.0") << QByteArray(R"({"f": 0.0})") << false;
    }

    void flags()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, expected);
        // For the "absent" row value("f") yields an undefined value, which is distinct from the
        // JSON null of the next row.
        QCOMPARE(CouponRules::flag(QJsonDocument::fromJson(json).object().value("f")), expected);
    }

    // The numbers are the order types: 1 takeaway, 2 dine-in, 3 delivery. An empty rejection
    // column means that the coupon is accepted.
    void orderTypeGate_data()
    {
        QTest::addColumn<QByteArray>("coupon");
        QTest::addColumn<int>("orderType");
        QTest::addColumn<QString>("rejection");
        // The flags mix numbers and text on purpose, as the gate must read both forms: 0 refuses
        // dine-in and "false" refuses delivery.
        const QByteArray onlyTakeaway = R"({"allow_takeaway": 1, "allow_dine_in": 0, "allow_delivery": "false"})";
        QTest::newRow("takeaway allowed") << onlyTakeaway << 1 << QString();
        QTest::newRow("eat in refused") << onlyTakeaway << 2 << "This coupon is not valid for dine-in orders.";
        QTest::newRow("delivery refused") << onlyTakeaway << 3 << "This coupon is not valid for delivery orders.";
        QTest::newRow("takeaway refused") << QByteArray(R"({"allow_takeaway": false})") << 1
                                          << "This coupon is not valid for takeaway orders.";
        QTest::newRow("no flags: all allowed") << QByteArray("{}") << 2 << QString();
        // No flag belongs to type 7, so nothing can refuse it, even on a coupon limited to
        // takeaway.
        QTest::newRow("other order type passes") << onlyTakeaway << 7 << QString();
    }

    void orderTypeGate()
    {
        QFETCH(QByteArray, coupon);
        QFETCH(int, orderType);
        QFETCH(QString, rejection);
        const std::optional<QString> got = CouponRules::orderTypeRejection(object(coupon), orderType);
        QCOMPARE(got.value_or(QString()), rejection);
        // The yes/no form must agree with the message form: allowed exactly when there is no
        // rejection text.
        QCOMPARE(CouponRules::allowsOrderType(object(coupon), orderType), rejection.isEmpty());
    }

    // Each row gives the sum of the lines that the coupon covers, the discount on that sum, and
    // the names on either side. The whole cart comes to 30.99.
    void evaluate_data()
    {
        QTest::addColumn<QByteArray>("coupon");
        QTest::addColumn<double>("eligibleSum");
        QTest::addColumn<double>("discount");
        QTest::addColumn<QStringList>("eligible");
        QTest::addColumn<QStringList>("excluded");

        const QStringList all{"Pizza", "Cola", "Wings"};
        // 10 % of 30.99 is 3.099, rounded to 3.10. The price is text here and must be read as a
        // number.
        QTest::newRow("percent over all lines")
            << QByteArray(R"({"coupon_type": "percent", "coupon_price": "10"})") << 30.99 << 3.10 << all << QStringList();
        QTest::newRow("fixed") << QByteArray(R"({"coupon_type": "fixed", "coupon_price": 5})") << 30.99 << 5.0 << all
                               << QStringList();
        QTest::newRow("missing type is fixed") << QByteArray(R"({"coupon_price": "2.5"})") << 30.99 << 2.5 << all
                                               << QStringList();
        // The type is matched with its case, so this takes 10.00 off and not 3.10.
        QTest::newRow("Percent with a capital is fixed")
            << QByteArray(R"({"coupon_type": "Percent", "coupon_price": 10})") << 30.99 << 10.0 << all << QStringList();
        // Only the wings count, 3 x 4.00 = 12.00, so a discount of 20.00 is cut to 12.00 and
        // cannot eat into the other lines.
        QTest::newRow("fixed above the eligible lines")
            << QByteArray(R"({"coupon_price": "20.00", "category_ids": ["13"]})") << 12.0 << 12.0
            << QStringList{"Wings"} << QStringList{"Pizza", "Cola"};
        // A negative amount must not raise the total. The lines remain eligible, so applies() is
        // still true with a discount of 0.
        QTest::newRow("negative fixed gives 0") << QByteArray(R"({"coupon_price": -3})") << 30.99 << 0.0 << all
                                                << QStringList();
        QTest::newRow("price not a number gives 0") << QByteArray(R"({"coupon_price": "ten"})") << 30.99 << 0.0 << all
                                                    << QStringList();
        // 150 % would be 46.49, more than the lines cost, so the discount stops at 30.99.
        QTest::newRow("percent above 100 is held to the lines")
            << QByteArray(R"({"coupon_type": "percent", "coupon_price": 150})") << 30.99 << 30.99 << all
            << QStringList();
        // The id 11 as a number must match the product's category "11" as text. Half of 17.00 is
        // 8.50.
        QTest::newRow("numeric category ids")
            << QByteArray(R"({"coupon_type": "percent", "coupon_price": 50, "category_ids": [11]})") << 17.0 << 8.5
            << QStringList{"Pizza"} << QStringList{"Cola", "Wings"};
        // An empty category list sets no limit, unlike a list without a match. Only the cola drops
        // out: 30.99 - 1.99 = 29.00.
        QTest::newRow("excluded category")
            << QByteArray(R"({"coupon_price": 1, "category_ids": [], "exclude_category_ids": ["14"]})") << 29.0 << 1.0
            << QStringList{"Pizza", "Wings"} << QStringList{"Cola"};
        // Exclusion wins for the pizza, and the wings are missing from the allowed list, which
        // leaves the cola at 1.99.
        QTest::newRow("in both lists: excluded")
            << QByteArray(R"({"coupon_price": 1, "category_ids": ["11", "14"], "exclude_category_ids": ["11"]})")
            << 1.99 << 1.0 << QStringList{"Cola"} << QStringList{"Pizza", "Wings"};
        QTest::newRow("lists that are not lists limit nothing")
            << QByteArray(R"({"coupon_price": 1, "category_ids": "11", "exclude_category_ids": {}})") << 30.99 << 1.0
            << all << QStringList();
        // With no line covered, even a fixed amount gives 0, and applies() turns false.
        QTest::newRow("nothing eligible") << QByteArray(R"({"coupon_price": 1, "category_ids": ["99"]})") << 0.0 << 0.0
                                          << QStringList() << all;
    }

    void evaluate()
    {
        QFETCH(QByteArray, coupon);
        QFETCH(double, eligibleSum);
        QFETCH(double, discount);
        QFETCH(QStringList, eligible);
        QFETCH(QStringList, excluded);
        const CouponEvaluation result = CouponRules::evaluate(object(coupon), cart());
        // QCOMPARE allows doubles a tiny relative error, which absorbs rounding noise in the sums.
        // Against 0.0 that margin vanishes, so the zero rows need an exact zero.
        QCOMPARE(result.eligibleSum, eligibleSum);
        QCOMPARE(result.discount, discount);
        // Lists are compared in order, so the names must come in the order of the cart lines.
        QCOMPARE(result.eligibleNames, eligible);
        QCOMPARE(result.excludedNames, excluded);
        QCOMPARE(result.someExcluded, !excluded.isEmpty());
        QCOMPARE(result.applies(), !eligible.isEmpty());
    }

    void percentIsRoundedToTheCent()
    {
        // 10 % of 33.33 is 3.333: 3.33. 15 % of 2.5 x 7 = 17.50 is 2.625: 2.63 (half away from zero).
        const QJsonObject ten = object(R"({"coupon_type": "percent", "coupon_price": 10})");
        QCOMPARE(CouponRules::evaluate(ten, {CartItem(product(1, "A", "1"), 1, {}, 33.33)}).discount, 3.33);
        const QJsonObject fifteen = object(R"({"coupon_type": "percent", "coupon_price": "15"})");
        // 2.625 is exact in binary, so this is a true tie; rounding half to even would give 2.62.
        QCOMPARE(CouponRules::evaluate(fifteen, {CartItem(product(1, "A", "1"), 7, {}, 2.5)}).discount, 2.63);
    }

    // Two pizza lines that differ in price, size and meal flag must still give a single name,
    // since the names are meant for reading and not for counting lines.
    void namesAreListedOnceWithoutMeal()
    {
        const QJsonObject coupon = object(R"({"coupon_price": 1, "exclude_category_ids": ["11"]})");
        const QList<CartItem> lines{CartItem(product(1, "Pizza", "11"), 1, {}, 8, {.isMeal = true}),
                                    CartItem(product(1, "Pizza", "11"), 1, {}, 9, {.selectedSize = 1}),
                                    CartItem(product(2, "Cola", "14"), 1, {}, 2)};
        const CouponEvaluation result = CouponRules::evaluate(coupon, lines);
        QCOMPARE(result.excludedNames, QStringList{"Pizza"});
        QCOMPARE(result.eligibleNames, QStringList{"Cola"});
    }

    // Percentages lose needless decimals, so 15.0 reads as 15 while 12.5 keeps its fraction. Fixed
    // amounts always show two decimals, and a missing price reads as 0.00.
    void infoText_data()
    {
        QTest::addColumn<QByteArray>("coupon");
        QTest::addColumn<QString>("text");
        QTest::newRow("percent 15") << QByteArray(R"({"coupon_type": "percent", "coupon_price": "15"})")
                                    << "15% off your order";
        QTest::newRow("percent 15.0") << QByteArray(R"({"coupon_type": "percent", "coupon_price": 15.0})")
                                      << "15% off your order";
        QTest::newRow("percent 12.5") << QByteArray(R"({"coupon_type": "percent", "coupon_price": 12.5})")
                                      << "12.5% off your order";
        QTest::newRow("fixed 5") << QByteArray(R"({"coupon_type": "fixed", "coupon_price": "5"})")
                                 << QString::fromUtf8("£5.00 off your order");
        QTest::newRow("fixed without price") << QByteArray(R"({})") << QString::fromUtf8("£0.00 off your order");
    }

    void infoText()
    {
        QFETCH(QByteArray, coupon);
        QFETCH(QString, text);
        // The currency symbol is passed in by the caller. It is not ASCII, hence the explicit
        // UTF-8 conversion here and in the expected texts.
        QCOMPARE(CouponRules::infoText(object(coupon), QString::fromUtf8("£")), text);
    }

    // A code sent as a number becomes its digits, blanks around a code are kept, and null gives an
    // empty string.
    void codesReadAsText()
    {
        QCOMPARE(CouponRules::code(object(R"({"coupon_code": 2024})")), QStringLiteral("2024"));
        QCOMPARE(CouponRules::code(object(R"({"coupon_code": " SAVE "})")), QStringLiteral(" SAVE "));
        QCOMPARE(CouponRules::code(object(R"({"coupon_code": null})")), QString());
    }
};

// The rules need no window system, so a core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestCouponRules)
#include "tst_coupon_rules.moc"
