// Rounding and formatting of money, with the values that naive rounding of doubles gets wrong.

#include "core/money.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace kelvo;

// Each test slot reads its rows from the _data slot of the same name. Amounts go in as doubles,
// and the expected results are the decimals a person would write.
class TestMoney : public QObject
{
    Q_OBJECT

private slots:
    void round2_data();
    void round2();
    void format_data();
    void format();
    void toMinorUnits_data();
    void toMinorUnits();
    void currencyCodeFromSymbol_data();
    void currencyCodeFromSymbol();
};

void TestMoney::round2_data()
{
    // One row serves both functions: fixed is the text expected from toFixed2(), rounded the
    // double expected from round2().
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("fixed");
    QTest::addColumn<double>("rounded");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // Stored just below the half: the written decimal decides.
    QTest::newRow("2.675") << 2.675 << "2.68" << 2.68;
    // Plain arithmetic fails here: 1.005 * 100 gives 100.49999999999999, which would round down to
    // 1.00.
    QTest::newRow("1.005") << 1.005 << "1.01" << 1.01;
    QTest::newRow("1.015") << 1.015 << "1.02" << 1.02;
    QTest::newRow("-2.675") << -2.675 << "-2.68" << -2.68;
    QTest::newRow("12.345") << 12.345 << "12.35" << 12.35;
    // 0.125 is exact in binary, so this is a true tie. It goes away from zero; rounding half to
    // even would give 0.12.
    QTest::newRow("0.125") << 0.125 << "0.13" << 0.13;
    QTest::newRow("-0.125") << -0.125 << "-0.13" << -0.13;
    // Sums and products of prices that land a few units off.
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.30" << 0.3;
    QTest::newRow("4.35 x 3") << 4.35 * 3 << "13.05" << 13.05;
    QTest::newRow("1.45 x 3") << 1.45 * 3 << "4.35" << 4.35;
    QTest::newRow("1.1 x 1.1") << 1.1 * 1.1 << "1.21" << 1.21;
    QTest::newRow("33.33 x 0.1") << 33.33 * 10 / 100 << "3.33" << 3.33;
    QTest::newRow("37.5 / 3") << 37.5 / 3 << "12.50" << 12.5;
    QTest::newRow("8 / 3") << 8.0 / 3 << "2.67" << 2.67;
    // Carries.
    QTest::newRow("0.995") << 0.995 << "1.00" << 1.0;
    // The cents run from 99 to 100, so the carry passes the decimal point and adds a digit: 9.99
    // becomes 10.00.
    QTest::newRow("9.995") << 9.995 << "10.00" << 10.0;
    QTest::newRow("99.995") << 99.995 << "100.00" << 100.0;
    QTest::newRow("-999.995") << -999.995 << "-1000.00" << -1000.0;
    // Below the rounding place.
    QTest::newRow("0.005") << 0.005 << "0.01" << 0.01;
    // Rounding has to happen in one step. Going through three decimals first would make this 0.005
    // and then 0.01.
    QTest::newRow("0.00499") << 0.00499 << "0.00" << 0.0;
    QTest::newRow("0.0005") << 0.0005 << "0.00" << 0.0;
    // The sign goes when no digit is left after rounding, while -0.005 below rounds to a real cent
    // and keeps it.
    QTest::newRow("-0.001 is not -0.00") << -0.001 << "0.00" << 0.0;
    QTest::newRow("-0.005") << -0.005 << "-0.01" << -0.01;
    QTest::newRow("1e-300") << 1e-300 << "0.00" << 0.0;
    QTest::newRow("zero") << 0.0 << "0.00" << 0.0;
    QTest::newRow("negative zero") << -0.0 << "0.00" << 0.0;
    // Large values and whole numbers.
    QTest::newRow("12") << 12.0 << "12.00" << 12.0;
    // The half is exact here as well, so the tie rule still holds with nine digits before the
    // point.
    QTest::newRow("123456789.125") << 123456789.125 << "123456789.13" << 123456789.13;
    // Beyond the range of a 64-bit integer, about 9.2e18, so counting cents in a qint64 could not
    // produce this text.
    QTest::newRow("1e20") << 1e20 << "100000000000000000000.00" << 1e20;
    QTest::newRow("-1e15") << -1e15 << "-1000000000000000.00" << -1e15;
    // Not a number at all.
    QTest::newRow("NaN") << nan << "0.00" << 0.0;
    QTest::newRow("infinity") << inf << "0.00" << 0.0;
    QTest::newRow("-infinity") << -inf << "0.00" << 0.0;
}

void TestMoney::round2()
{
    QFETCH(double, amount);
    QFETCH(QString, fixed);
    QFETCH(double, rounded);

    QCOMPARE(Money::toFixed2(amount), fixed);
    const double r = Money::round2(amount);
    // Exactly the double nearest to the decimal, not merely close to it.
    QVERIFY2(r == rounded, qPrintable(QString::number(r, 'g', 17)));
    // Fails only for negative zero. The comparison above can't catch that, because -0.0 == 0.0 is
    // true.
    QVERIFY(!std::signbit(r) || r != 0);
    QCOMPARE(Money::round2(r), r); // rounding twice changes nothing
}

void TestMoney::format_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("text");

    // Plain string cells are read as UTF-8 when they become QString, so the currency signs need
    // this source to be saved in UTF-8.
    QTest::newRow("pounds") << 12.5 << "£" << "£12.50";
    QTest::newRow("euros from a sum") << 0.1 + 0.2 << "€" << "€0.30";
    QTest::newRow("rounded half away") << 2.675 << "$" << "$2.68";
    // The minus sign stands before the symbol, not between symbol and digits.
    QTest::newRow("negative before the symbol") << -2.0 << "£" << "-£2.00";
    // The sign is decided after rounding: -0.004 becomes 0.00 and loses its minus.
    QTest::newRow("tiny negative is zero") << -0.004 << "£" << "£0.00";
    // The symbol is used as given; the blank before the digits is part of it.
    QTest::newRow("multi-letter symbol") << 3.0 << "CHF " << "CHF 3.00";
    QTest::newRow("no symbol") << 7.1 << "" << "7.10";
}

void TestMoney::format()
{
    QFETCH(double, amount);
    QFETCH(QString, symbol);
    QFETCH(QString, text);
    QCOMPARE(Money::format(amount, symbol), text);
}

void TestMoney::toMinorUnits_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("code");
    QTest::addColumn<qint64>("minor");

    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();

    // The currency code sets the scale: 12.345 becomes 1235 at two decimals, but 12 for the yen
    // row below, which has no smaller unit.
    QTest::newRow("pence") << 12.345 << "GBP" << qint64(1235);
    QTest::newRow("1.005 is 101, not 100") << 1.005 << "GBP" << qint64(101);
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "EUR" << qint64(30);
    QTest::newRow("19.99") << 19.99 << "USD" << qint64(1999);
    QTest::newRow("4.35 x 3") << 4.35 * 3 << "GBP" << qint64(1305);
    // Ties go away from zero here too: -267.5 becomes -268.
    QTest::newRow("negative") << -2.675 << "GBP" << qint64(-268);
    QTest::newRow("zero") << 0.0 << "GBP" << qint64(0);
    QTest::newRow("yen") << 12.345 << "JPY" << qint64(12);
    QTest::newRow("yen half") << 12.5 << "JPY" << qint64(13);
    QTest::newRow("yen negative half") << -12.5 << "JPY" << qint64(-13);
    QTest::newRow("lower-case code") << 12.5 << "jpy" << qint64(13);
    QTest::newRow("won") << 1000.4 << "KRW" << qint64(1000);
    QTest::newRow("dong") << 1000.5 << "VND" << qint64(1001);
    // Without a smaller unit, less than half a rupiah is nothing, while the same amount in rupees
    // is 49.
    QTest::newRow("rupiah") << 0.49 << "IDR" << qint64(0);
    QTest::newRow("rupees have cents") << 0.49 << "INR" << qint64(49);
    QTest::newRow("unknown code has cents") << 1.5 << "" << qint64(150);
    // Results outside qint64 stop at its limits. In C++ a plain cast of such a double is undefined
    // behaviour, so the range has to be checked before converting.
    QTest::newRow("beyond 64 bits") << 1e30 << "GBP" << max;
    QTest::newRow("beyond 64 bits, negative") << -1e30 << "GBP" << min;
    // NaN fits no range check by comparison, as every ordering test on it is false; it has to end
    // as 0.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "GBP" << qint64(0);
}

void TestMoney::toMinorUnits()
{
    QFETCH(double, amount);
    QFETCH(QString, code);
    QFETCH(qint64, minor);
    QCOMPARE(Money::toMinorUnits(amount, code), minor);
}

void TestMoney::currencyCodeFromSymbol_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("code");

    QTest::newRow("pound") << "£" << "GBP";
    QTest::newRow("euro") << "€" << "EUR";
    QTest::newRow("dollar") << "$" << "USD";
    QTest::newRow("yen") << "¥" << "JPY";
    QTest::newRow("rupee") << "₹" << "INR";
    QTest::newRow("won") << "₩" << "KRW";
    // The whole string has to match: the dollar sign inside a longer symbol gives no code, and
    // blanks are not trimmed.
    QTest::newRow("other symbol") << "US$" << "";
    QTest::newRow("code instead of symbol") << "EUR" << "";
    QTest::newRow("pound with a blank") << " £" << "";
    QTest::newRow("empty") << "" << "";
}

void TestMoney::currencyCodeFromSymbol()
{
    QFETCH(QString, symbol);
    QFETCH(QString, code);
    // An empty expected code: the symbol has none.
    QCOMPARE(Money::currencyCodeFromSymbol(symbol).value_or(QString()), code);
    // value_or() makes a missing code and an empty one look alike, so this checks that a symbol
    // without a code yields no value at all.
    QCOMPARE(Money::currencyCodeFromSymbol(symbol).has_value(), !code.isEmpty());
}

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
