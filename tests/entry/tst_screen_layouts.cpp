#include "entry/screen_layouts.h"

#include <QMetaProperty>
#include <QtTest>

using namespace kelvo;

namespace {

// Compares every property of a layout, in the order the layout declares them (a flag as 0 or 1).
template<typename Layout>
void compareLayout(const Layout &layout, const QList<double> &expected)
{
    const QMetaObject &meta = Layout::staticMetaObject;
    QCOMPARE(meta.propertyCount(), expected.size());
    for (int i = 0; i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        const double actual = property.readOnGadget(&layout).toDouble();
        QVERIFY2(qFuzzyCompare(1 + actual, 1 + expected.at(i)),
                 qPrintable(QStringLiteral("%1: %2, expected %3").arg(QLatin1String(property.name())).arg(actual).arg(expected.at(i))));
    }
}

} // namespace

class TestScreenLayouts : public QObject
{
    Q_OBJECT

private slots:
    // A small window gets the smallest values, the kiosk's portrait screen the largest, and
    // sizes in between their share.
    void home_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QList<double>>("expected");
        //                                  x     y   width  height logo tagl prompt gap  btnH badge btnF bottom
        QTest::newRow("small window") << 300.0 << 400.0
            << QList<double>{18, 16, 264, 368, 60, 26, 13, 10, 54, 30, 16, 16};
        QTest::newRow("in between") << 700.0 << 800.0
            << QList<double>{42, 32, 616, 736, 88, 37.8, 15.4, 20, 68, 35, 19.6, 32};
        QTest::newRow("kiosk portrait") << 1080.0 << 1920.0
            << QList<double>{64.8, 76.8, 950.4, 1766.4, 110, 50, 20, 48, 80, 46, 24, 76.8};
    }

    void home()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QList<double>, expected);
        compareLayout(HomeLayout::forSize(width, height), expected);
    }

    // The code field and the button never get lower than a finger's 56.
    void activation_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<double>>("expected");
        //                                   x     width  icon title body control
        QTest::newRow("small window") << 300.0 << QList<double>{36, 228, 80, 22, 14, 56};
        QTest::newRow("in between") << 500.0 << QList<double>{60, 380, 80, 27.5, 16, 56};
        QTest::newRow("controls grow") << 700.0 << QList<double>{84, 532, 105, 34, 20, 68};
        QTest::newRow("kiosk portrait") << 1080.0 << QList<double>{129.6, 820.8, 120, 34, 20, 68};
    }

    void activation()
    {
        QFETCH(double, width);
        QFETCH(QList<double>, expected);
        compareLayout(ActivationLayout::forWidth(width), expected);
    }

    // Store Closed and Out of Order: the same body text, their own margins and titles; a width of
    // exactly 600 is not yet wide.
    void status_data()
    {
        QTest::addColumn<bool>("storeClosed");
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<double>>("expected");
        //                                                 margin width title body wide
        QTest::newRow("closed: small") << true << 300.0 << QList<double>{32, 236, 34, 14, 0};
        QTest::newRow("closed: in between") << true << 500.0 << QList<double>{32, 436, 50, 16, 0};
        QTest::newRow("closed: 600, not wide") << true << 600.0 << QList<double>{32, 536, 60, 19.2, 0};
        QTest::newRow("closed: wide") << true << 1080.0 << QList<double>{80, 920, 60, 20, 1};
        QTest::newRow("out of order: small") << false << 300.0 << QList<double>{32, 236, 28, 14, 0};
        QTest::newRow("out of order: in between") << false << 500.0 << QList<double>{32, 436, 42.5, 16, 0};
        QTest::newRow("out of order: 600, not wide") << false << 600.0 << QList<double>{32, 536, 51, 19.2, 0};
        QTest::newRow("out of order: wide") << false << 1080.0 << QList<double>{60, 960, 52, 20, 1};
    }

    void status()
    {
        QFETCH(bool, storeClosed);
        QFETCH(double, width);
        QFETCH(QList<double>, expected);
        compareLayout(storeClosed ? StatusLayout::storeClosed(width) : StatusLayout::outOfOrder(width), expected);
    }
};

QTEST_GUILESS_MAIN(TestScreenLayouts)
#include "tst_screen_layouts.moc"
