#include "entry/get_started_layout.h"

#include <QMetaProperty>
#include <QtTest>

using namespace kelvo;

class TestGetStartedLayout : public QObject
{
    Q_OBJECT

private slots:
    // Every size by window size, in the order the layout declares them: a small window gets the
    // smallest values, the kiosk's portrait screen the largest, and sizes in between their share.
    void forSize_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QList<double>>("expected");
        //                                 margin logo hintF hintI title sub  gap prompt icon cardM cardT cardS bottom
        QTest::newRow("small window") << 300.0 << 400.0
            << QList<double>{20, 28, 11, 14, 24, 13, 18, 16, 56, 16, 16, 12, 20};
        QTest::newRow("in between") << 700.0 << 800.0
            << QList<double>{28, 40, 12.6, 17.5, 30.8, 15.4, 30, 19.6, 77, 28, 21, 13.3, 32};
        QTest::newRow("kiosk portrait") << 1080.0 << 1920.0
            << QList<double>{40, 46, 15, 20, 42, 20, 42, 26, 100, 36, 28, 16, 48};
    }

    void forSize()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QList<double>, expected);
        const GetStartedLayout layout = GetStartedLayout::forSize(width, height);
        const QMetaObject &meta = GetStartedLayout::staticMetaObject;
        QCOMPARE(meta.propertyCount(), expected.size());
        for (int i = 0; i < meta.propertyCount(); ++i) {
            const QMetaProperty property = meta.property(i);
            const double actual = property.readOnGadget(&layout).toDouble();
            QVERIFY2(qFuzzyCompare(actual, expected.at(i)),
                     qPrintable(QStringLiteral("%1: %2, expected %3").arg(QLatin1String(property.name())).arg(actual).arg(expected.at(i))));
        }
    }
};

QTEST_GUILESS_MAIN(TestGetStartedLayout)
#include "tst_get_started_layout.moc"
