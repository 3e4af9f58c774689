// Card amounts: the minor units follow the amount the header shows (one rounding), signs outside
// the table and amounts that are not numbers start no card payment. Also the result maps the
// dialogs close with and the dialog's sizes.

#include "core/kiosk_error.h"
#include "payments/card_amount.h"
#include "payments/dojo/dojo_service.h"
#include "payments/payment_dialog_state.h"

#include <QtTest>

#include <limits>

using namespace kelvo;

// Checks plain value conversions without opening a window: a total and its sign into a card
// amount, a currency code and amount into minor units, a payment result into a map and back, and a
// window size into dialog measures. Qt Test runs a method once per row of the table its `_data`
// twin fills, and QFETCH picks the columns by name and type. The rows share no state, so their
// order does not matter. Refusals are expected as a thrown `KioskError`.
class TestCardAmount : public QObject
{
    Q_OBJECT

private slots:
    void forTotal_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("sign");
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");

        // Cutting the product down to an integer would lose a penny here, giving 1998, and 434 in
        // the next row, so the conversion has to round.
        QTest::newRow("19.99 (product 1998.9999999999998)") << 19.99 << "£" << qint64(1999) << "GBP" << "19.99";
        QTest::newRow("4.35 (product 434.99999999999994)") << 4.35 << "£" << qint64(435) << "GBP" << "4.35";
        QTest::newRow("0.29") << 0.29 << "€" << qint64(29) << "EUR" << "0.29";
        QTest::newRow("12.345 half away from zero") << 12.345 << "£" << qint64(1235) << "GBP" << "12.35";
        // Rounding the product is not enough either: 1.005 * 100 is 100.49999999999999 in double,
        // which rounds to 100, while the expected charge is 101 to agree with the text 1.01.
        QTest::newRow("1.005 is 101 as the header's 1.01") << 1.005 << "£" << qint64(101) << "GBP" << "1.01";
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "$" << qint64(30) << "USD" << "0.30";
        QTest::newRow("zero") << 0.0 << "₹" << qint64(0) << "INR" << "0.00";
        QTest::newRow("yen") << 1200.0 << "¥" << qint64(1200) << "JPY" << "1200.00";
        // For a currency without minor units the charge is whole yen while the text keeps two
        // decimals, so 1500.5 is charged as 1501 but written 1500.50. Do not derive one from the
        // other.
        QTest::newRow("yen half") << 1500.5 << "¥" << qint64(1501) << "JPY" << "1500.50";
        QTest::newRow("won") << 1000.4 << "₩" << qint64(1000) << "KRW" << "1000.40";
    }

    void forTotal()
    {
        QFETCH(double, total);
        QFETCH(QString, sign);
        QFETCH(qint64, minor);
        QFETCH(QString, code);
        QFETCH(QString, text);
        const CardAmount amount = CardAmount::forTotal(total, sign);
        QCOMPARE(amount.minor, minor);
        QCOMPARE(amount.currencyCode, code);
        // The sign must come back unchanged, beside the code it was looked up to.
        QCOMPARE(amount.currencySymbol, sign);
        QCOMPARE(amount.amountText, text);
    }

    void toMinorUnits_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("amount");
        QTest::addColumn<qint64>("minor");
        // The code is matched without regard to case: treated as a currency with cents, "jpy"
        // would give 150050 instead of 1501.
        QTest::newRow("jpy in lower case") << "jpy" << 1500.5 << qint64(1501);
        QTest::newRow("JPY 1500.4") << "JPY" << 1500.4 << qint64(1500);
        QTest::newRow("VND has no minor units") << "VND" << 10.0 << qint64(10);
        QTest::newRow("IDR has no minor units") << "IDR" << 10.0 << qint64(10);
        QTest::newRow("INR has cents") << "INR" << 10.0 << qint64(1000);
        QTest::newRow("1.005 GBP") << "GBP" << 1.005 << qint64(101);
    }

    void toMinorUnits()
    {
        QFETCH(QString, code);
        QFETCH(double, amount);
        QFETCH(qint64, minor);
        QCOMPARE(DojoService::toMinorUnits(code, amount), minor);
    }

    void refused_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("named"); // a text the error must contain

        QTest::newRow("US$") << 5.0 << "US$" << "\"US$\"";
        // The quotes belong to the expected text, so the error has to repeat the sign exactly as
        // passed. A leading blank is neither trimmed nor forgiven.
        QTest::newRow("pound with a blank") << 5.0 << " £" << "\" £\"";
        QTest::newRow("empty sign") << 5.0 << "" << "\"\"";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "£" << "cannot be charged";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "£" << "cannot be charged";
        // The limit lies below zero: the "zero" row of `forTotal_data()` accepts 0.0 with 0 minor
        // units.
        QTest::newRow("negative") << -1.0 << "£" << "cannot be charged";
    }

    void refused()
    {
        QFETCH(double, total);
        QFETCH(QString, sign);
        QFETCH(QString, named);
        try {
            CardAmount::forTotal(total, sign);
            // Reached when `forTotal()` returns normally; the catch below takes `KioskError`
            // alone, so another exception type does not pass as a refusal.
            QFAIL("no error");
        } catch (const KioskError &e) {
            QVERIFY2(e.text().contains(named), qPrintable(e.text()));
        }
        // Independent of the row's data: the direct conversion must refuse NaN by itself, without
        // `forTotal()` in front of it.
        QVERIFY_THROWS_EXCEPTION(KioskError, DojoService::toMinorUnits(QStringLiteral("GBP"),
                                                                         std::numeric_limits<double>::quiet_NaN()));
    }

    void resultMaps()
    {
        // Whole maps are compared, so a surplus key fails as well: flags that are not set must be
        // left out, while `success` is written even when false.
        QCOMPARE(PaymentResult::closed().toMap(), (QVariantMap{{"success", false}}));
        QCOMPARE(PaymentResult::withNetworkError().toMap(), (QVariantMap{{"success", false}, {"network_error", true}}));
        QCOMPARE(PaymentResult::withAutoHome().toMap(), (QVariantMap{{"success", false}, {"autoHome", true}}));

        // Keys present without a value stay present; a provider's own keys travel as extras.
        PaymentResult worldpay;
        worldpay.hasError = true;
        worldpay.extras.insert("worldpayCustomerReceipt", QVariant::fromValue(nullptr));
        const QVariantMap map = worldpay.toMap();
        // `contains()` is needed beside `isNull()`, because `value()` of a missing key gives an
        // invalid variant, which is null too.
        QVERIFY(map.contains("error") && map.value("error").isNull());
        QVERIFY(map.contains("worldpayCustomerReceipt"));
        const PaymentResult back = PaymentResult::fromVariant(map);
        QVERIFY(back.hasError);
        // Reading back must separate the known keys from the extras: `success` and `error` are in
        // the map but must not show up here.
        QCOMPARE(back.extras.keys(), QStringList{"worldpayCustomerReceipt"});

        // Reading back; anything that is not a map is a plain failure.
        const PaymentResult read = PaymentResult::fromVariant(PaymentResult::withAutoHome().toMap());
        QVERIFY(read.autoHome && !read.success && !read.networkError);
        QVERIFY(!PaymentResult::fromVariant(QVariant()).success);
        // `QVariant::toBool()` would turn the string "true" into true, so the reader has to look
        // at the stored type before it accepts a success.
        QVERIFY(!PaymentResult::fromVariant(QVariantMap{{"success", "true"}}).success); // only the boolean
    }

    void layout_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<qreal>("icon");
        QTest::addColumn<qreal>("title");
        QTest::addColumn<qreal>("logo");
        QTest::addColumn<qreal>("cancelInset"); // the top "Cancel" pill from the right edge
        QTest::newRow("small phone") << qreal(320) << qreal(480) << qreal(140) << qreal(24) << qreal(28) << qreal(20);
        QTest::newRow("portrait kiosk") << qreal(1080) << qreal(1920) << qreal(220) << qreal(38) << qreal(46)
                                        << qreal(48);
        // The insets fit 6 % of the width held between 20 and 48: 320 gives 19.2, raised to 20;
        // 1080 gives 64.8, cut to 48; 500 gives 30, so this row tests the scaling itself.
        QTest::newRow("in between") << qreal(500) << qreal(800) << qreal(190) << qreal(32.5) << qreal(40) << qreal(30);
    }

    void layout()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        QFETCH(qreal, icon);
        QFETCH(qreal, title);
        QFETCH(qreal, logo);
        QFETCH(qreal, cancelInset);
        const PaymentDialogLayout l = PaymentDialogLayout::forSize(width, height);
        QCOMPARE(l.iconSize, icon);
        QCOMPARE(l.titleSize, title);
        QCOMPARE(l.logoHeight, logo);
        QCOMPARE(l.cancelInset, cancelInset);
    }
};

QTEST_GUILESS_MAIN(TestCardAmount)
#include "tst_card_amount.moc"
