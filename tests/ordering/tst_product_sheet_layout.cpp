// The product sheet's layout by window width: the narrow form below 600 (an ingredient's name over
// its buttons, the whole row each) and the wide form from 600 on, where an ingredient row splits
// 3 to 7 with "Extra" and 3 to 5 without, and the buttons share their part equally.

#include "ordering/product_sheet_layout.h"

#include <QTest>

using namespace kelvo;

class TestProductSheetLayout : public QObject
{
    Q_OBJECT

private slots:
    void byWidth_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("row");
        QTest::addColumn<bool>("hasExtra");
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<double>("name");
        QTest::addColumn<double>("buttons");
        QTest::addColumn<double>("button");
        QTest::addColumn<double>("margin");
        QTest::addColumn<double>("stepper");

        // Narrow: the name takes the whole row, and so do the buttons below it (gaps of 8).
        QTest::newRow("320, with Extra") << 320.0 << 256.0 << true << true << 256.0 << 256.0 << (256.0 - 16) / 3 << 16.0 << 40.0;
        QTest::newRow("599, with Extra") << 599.0 << 535.0 << true << true << 535.0 << 535.0 << (535.0 - 16) / 3 << 16.0 << 40.0;
        QTest::newRow("599, without") << 599.0 << 535.0 << false << true << 535.0 << 535.0 << (535.0 - 8) / 2 << 16.0 << 40.0;
        // Wide from 600: 3 parts of the row (less the gap) to the name, 7 or 5 to the buttons.
        QTest::newRow("600, with Extra") << 600.0 << 520.0 << true << false << 512.0 * 3 / 10 << 512.0 * 7 / 10
                                         << (512.0 * 7 / 10 - 16) / 3 << 24.0 << 48.0;
        QTest::newRow("600, without") << 600.0 << 520.0 << false << false << 512.0 * 3 / 8 << 512.0 * 5 / 8
                                      << (512.0 * 5 / 8 - 8) / 2 << 24.0 << 48.0;
        QTest::newRow("1080 kiosk, with Extra") << 1080.0 << 1000.0 << true << false << 992.0 * 3 / 10 << 992.0 * 7 / 10
                                                << (992.0 * 7 / 10 - 16) / 3 << 24.0 << 48.0;
        // A row with no room left gives nothing, never a negative width.
        QTest::newRow("600, empty row") << 600.0 << 0.0 << true << false << 0.0 << 0.0 << 0.0 << 24.0 << 48.0;
        QTest::newRow("no window") << 0.0 << 0.0 << false << true << 0.0 << 0.0 << 0.0 << 16.0 << 40.0;
    }

    void byWidth()
    {
        QFETCH(double, window);
        QFETCH(double, row);
        QFETCH(bool, hasExtra);
        QFETCH(bool, narrow);
        QFETCH(double, name);
        QFETCH(double, buttons);
        QFETCH(double, button);
        QFETCH(double, margin);
        QFETCH(double, stepper);

        const ProductSheetLayout l = ProductSheetLayout::forWidth(window);
        QCOMPARE(l.narrow, narrow);
        QCOMPARE(l.margin, margin);
        QCOMPARE(l.stepperButton, stepper);
        QCOMPARE(l.ingredientNameWidth(row, hasExtra), name);
        QCOMPARE(l.ingredientButtonsWidth(row, hasExtra), buttons);
        QCOMPARE(l.ingredientButtonWidth(row, hasExtra), button);
        if (!narrow && row > l.gap) {
            // Name, gap and buttons fill the row exactly, and the buttons and their gaps fill theirs.
            QCOMPARE(name + l.gap + buttons, row);
            const int count = hasExtra ? 3 : 2;
            QCOMPARE(count * button + (count - 1) * l.gap, buttons);
        }
    }
};

QTEST_APPLESS_MAIN(TestProductSheetLayout)
#include "tst_product_sheet_layout.moc"
