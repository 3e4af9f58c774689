// The menu screen's sizes by window width: where the sidebar starts, the grid's columns and card
// sizes, and the sizes held to their ranges; the keyword icons of categories without a picture.

#include "ordering/menu_layout.h"
#include "ordering/takeaway_menu_screen_state.h"

#include <QTest>

using namespace kelvo;

// Checks two static functions that need neither shell nor backend: MenuLayout::forWidth(), which
// turns a window size into the menu's measures, and TakeawayMenuScreenState::keywordIcon(), which
// picks an icon from a category name. Each table row is an independent case. The expected card
// widths are written out as sums, so that a changed padding, gap or column count shows in the row
// it affects.
class TestMenuLayout : public QObject
{
    Q_OBJECT

private slots:
    void byWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<double>("sidebar");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cardWidth");
        QTest::addColumn<double>("barImage");

        // Narrow: 2 columns over the whole width less 32 of padding and one 12 gap.
        QTest::newRow("320") << 320.0 << true << 0.0 << 2 << (320.0 - 32 - 12) / 2 << 48.0;
        // The last width without a sidebar: (599 - 44) / 2 gives cards of 277.5.
        QTest::newRow("599") << 599.0 << true << 0.0 << 2 << (599.0 - 32 - 12) / 2 << 72.0;
        // The sidebar from 600: S = 0.165 W held to 100..175; floor((600 - 100) / 180) = 2.
        QTest::newRow("600") << 600.0 << false << 100.0 << 2 << (600.0 - 100 - 32 - 12) / 2 << 72.0;
        // 0.165 * 720 = 118.8 lies inside the range, and floor(601.2 / 180) = 3 needs no limit.
        // Three columns have two gaps, hence 24.
        QTest::newRow("720") << 720.0 << false << 118.8 << 3 << (720.0 - 118.8 - 32 - 24) / 3 << 72.0;
        // S stops at 175; floor(1025 / 180) = 5 is held to 3.
        QTest::newRow("1200") << 1200.0 << false << 175.0 << 3 << (1200.0 - 175 - 32 - 24) / 3 << 72.0;
        // 0.165 * 1080 = 178.2 is cut to 175, and floor(905 / 180) = 5 to 3.
        QTest::newRow("1080 kiosk") << 1080.0 << false << 175.0 << 3 << (1080.0 - 175 - 32 - 24) / 3 << 72.0;
    }
    void byWidth()
    {
        QFETCH(double, width);
        QFETCH(bool, narrow);
        QFETCH(double, sidebar);
        QFETCH(int, columns);
        QFETCH(double, cardWidth);
        QFETCH(double, barImage);
        const MenuLayout l = MenuLayout::forWidth(width, 1920);
        QCOMPARE(l.narrow, narrow);
        // QCOMPARE allows doubles a tiny relative difference, so a rounding error in 118.8 does
        // not fail the row.
        QCOMPARE(l.sidebarWidth, sidebar);
        QCOMPARE(l.columns, columns);
        QCOMPARE(l.cardWidth, cardWidth);
        QCOMPARE(l.cardHeight, cardWidth + 185);
        QCOMPARE(l.barImage, barImage);
        QCOMPARE(l.barTileWidth, barImage + 16);
        // The label size is taken from the layout itself; sizesHeldToTheirRanges() checks its
        // values. An image of 72 and a label of 13 give 72 + 16.9 + 44 = 132.9.
        QCOMPARE(l.barHeight, barImage + 1.3 * l.barLabel + 44);
        // Columns and gaps fill the grid's width exactly.
        QCOMPARE(l.columns * l.cardWidth + (l.columns - 1) * 12 + 32 + l.sidebarWidth, width);
    }

    void sizesHeldToTheirRanges_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QList<double>>("sizes"); // header, card name, price, logo, search bar, bar label
        QTest::newRow("small") << 300.0 << 400.0 << QList<double>{22, 15, 19, 28, 44, 10};
        // The logo's 40 lies between the 28 and 46 of the small and large rows, so here it is not
        // held to either end.
        QTest::newRow("middle") << 500.0 << 800.0 << QList<double>{22, 15, 19, 40, 52, 13};
        QTest::newRow("large") << 2000.0 << 3000.0 << QList<double>{36, 22, 27, 46, 62, 13};
        // A height of 0 brings the logo and the search bar down to their values in the small row,
        // not to 0; the other sizes match the large row.
        QTest::newRow("unknown height") << 1080.0 << 0.0 << QList<double>{36, 22, 27, 28, 44, 13};
    }
    void sizesHeldToTheirRanges()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QList<double>, sizes);
        const MenuLayout l = MenuLayout::forWidth(width, height);
        // The values must stand in the order of the "sizes" column. The outer parentheses keep the
        // macro from splitting the list at its commas.
        QCOMPARE((QList<double>{l.headerText, l.cardName, l.cardPrice, l.logoHeight, l.searchBarHeight, l.barLabel}),
                 sizes);
    }

    void keywordIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        // The name also contains "Drink", which alone would give "drink", so the order of the
        // tests decides.
        QTest::newRow("meal and drink: the first test wins") << "MEAL Deals & Drinks" << "fastfood";
        QTest::newRow("deal") << "Hot deals" << "fastfood";
        QTest::newRow("new") << "New In" << "new_releases";
        // The keyword is found inside a longer word.
        QTest::newRow("best") << "Bestsellers" << "premium";
        QTest::newRow("pizza") << "Pizzas" << "pizza";
        QTest::newRow("side") << "Sides" << "dinner_dining";
        QTest::newRow("drink") << "Soft Drinks" << "drink";
        QTest::newRow("burger") << "Burgers" << "burger";
        QTest::newRow("loyalty") << "Loyalty Rewards" << "star";
        // A name without a keyword gets the general icon, as does an empty one.
        QTest::newRow("none") << "Desserts" << "restaurant_menu";
        QTest::newRow("empty") << "" << "restaurant_menu";
    }
    void keywordIcons()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QCOMPARE(TakeawayMenuScreenState::keywordIcon(name), icon);
    }
};

QTEST_MAIN(TestMenuLayout)
#include "tst_menu_layout.moc"
