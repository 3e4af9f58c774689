// The product sheet without its view: prices, meal prices, the summary, the primary button's label
// and action, validation, the quantity stepper and the line of a plain add.

#include "product_fixtures.h"

#include "core/kiosk_config.h"
#include "core/money.h"
#include "core/presenter.h"
#include "ordering/product_sheet_state.h"
#include "ordering/second_sheet_state.h"
#include "ordering/sheet_support.h"

#include <QTest>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Base 5.00; sizes Regular (0) and Large (+1.00); one customise group (Onion free, Cheese 0.50,
// Olives free); the additional ingredient Jalapenos at 0.75 (at most 2); a spicy group with
// Medium as default; a crust group with Thin as default.
QJsonObject pizzaJson()
{
    // Selections refer to this data in two ways: sizes, ingredients and extras by position, so
    // Cheese is "0_1" (group 0, ingredient 1) and Jalapenos is 0, while the chosen crusts are
    // stored under the group's id, here 9. Reordering the arrays or changing an id breaks the
    // expectations below.
    return QJsonObject{
        {"id", 1}, {"name", "Pizza"}, {"price", 5.0},
        {"sizes", options({named("Regular", 0), named("Large", 1.0)})},
        {"kiosk_spicy_groups", options({QJsonObject{{"id", 7}, {"options", options({QJsonObject{{"name", "Mild"}},
                                                                                     QJsonObject{{"name", "Medium"}, {"is_default", true}}})}}})},
        {"kiosk_crust_groups", options({QJsonObject{{"id", 9}, {"options", options({QJsonObject{{"name", "Thin"}, {"is_default", true}},
                                                                                    QJsonObject{{"name", "Deep"}, {"extra_price", 1.25}}})}}})},
        {"customize_groups", options({QJsonObject{{"type_name", "Toppings"},
                                                  {"ingredients", options({QJsonObject{{"name", "Onion"}},
                                                                           QJsonObject{{"name", "Cheese"}, {"takeaway_price", 0.5}},
                                                                           QJsonObject{{"name", "Olives"}}})}}})},
        {"additional_ingredients", options({QJsonObject{{"name", "Jalapenos"}, {"takeaway_price", 0.75}, {"max_qty", 2}}})},
    };
}

// Fills in the product and the meal flag only. Tests that need an edited line or the limits of a
// combo part set those fields on the returned value before they build the sheet from it.
ProductSheetInput inputOf(const QJsonObject &json, bool noMeal = false)
{
    ProductSheetInput in;
    in.product = productOf(json);
    in.noMeal = noMeal;
    return in;
}

} // namespace

// Each test builds its sheets straight from JSON, drives them through the same calls a view would
// make and reads back prices, texts and the cart line. Nothing is kept between tests except the
// KioskConfig and Presenter singletons, which init() puts back to a known state.
class TestProductSheet : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and before every data row, so no row sees the
    // notices of the one before it.
    void init()
    {
        // The reset comes first, so that it cannot undo the symbol that the price texts below
        // expect.
        KioskConfig::resetForTests();
        KioskConfig::setCurrencySymbol(QStringLiteral("£"));
        // An empty history matters to the validation test, which expects exactly one request after
        // its tap on the primary button.
        Presenter::resetForTests();
    }

    // One unit costs 5.00 + 1.00 (Large) + 0.50 (extra Cheese) + 2 x 0.75 (Jalapenos) = 8.00, and
    // three units cost 24.00.
    void pricesOptionsPerUnitAndStoresTheUnitPrice()
    {
        QJsonObject json = pizzaJson();
        // Without these two groups, the add-ons come from the size, the ingredient and the extras
        // alone.
        json.remove("kiosk_spicy_groups");
        json.remove("kiosk_crust_groups");
        ProductSheetState sheet(inputOf(json));
        sheet.selectSize(1);
        sheet.setIngredient(0, 1, QStringLiteral("extra"));
        sheet.extraPlus(0);
        sheet.extraPlus(0);
        // The quantity starts at 1, so two steps make 3.
        sheet.increase();
        sheet.increase();
        QCOMPARE(sheet.basePrice(), 5.0);
        // The add-ons are counted for one unit; the quantity of 3 enters only in the total.
        QCOMPARE(sheet.addonsTotal(), 3.0);
        // Rounded to pence before comparing, so that the test does not depend on floating-point
        // residue.
        QCOMPARE(Money::round2(sheet.total()), 24.0);
        QCOMPARE(sheet.displayTotalText(), QStringLiteral("£24.00"));
        const CartItem line = sheet.buildLine();
        QCOMPARE(line.quantity(), 3);
        // The line keeps the price of one unit next to its quantity. Storing 24.00 here would
        // charge the quantity twice.
        QCOMPARE(Money::round2(line.unitPrice()), 8.0);
        QCOMPARE(line.selectedSize(), std::optional<int>(1));
        QCOMPARE(line.extraQty()->value(0), 2);
        QCOMPARE(line.ingredientOptions()->value(QStringLiteral("0_1")), QStringLiteral("extra"));
        // On a plain line the choices and sides are present but empty, while the combo selections
        // are absent altogether. Code that reads a line has to keep the two cases apart.
        QVERIFY(line.chooseSelections() && line.chooseSelections()->isEmpty());
        QVERIFY(line.selectedSides() && line.selectedSides()->isEmpty());
        QVERIFY(!line.comboSelections());

        // Spice levels and "remove" never change the price; a crust option does.
        sheet.setIngredient(0, 2, QStringLiteral("remove"));
        QCOMPARE(sheet.addonsTotal(), 3.0);
        // "extra" is not offered for a free ingredient.
        sheet.setIngredient(0, 0, QStringLiteral("extra"));
        // The request is ignored rather than stored, so the ingredient stays at "regular".
        QCOMPARE(sheet.ingredientOptions().value(QStringLiteral("0_0")), QStringLiteral("regular"));
    }

    void mealPrices_data()
    {
        QTest::addColumn<bool>("withoutMeal");
        QTest::addColumn<bool>("noMeal");
        QTest::addColumn<double>("mealTakeaway");
        QTest::addColumn<double>("meal");
        QTest::addColumn<double>("base");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("strike");
        // A meal price of 0 counts as not set. The takeaway meal price is taken first (8.00 before
        // 7.50), then the meal price, and with both at 0 the plain price of 5.00 remains.
        QTest::newRow("meal price") << false << false << 0.0 << 7.5 << 7.5 << "Wrap - Meal" << "";
        QTest::newRow("takeaway meal price first") << false << false << 8.0 << 7.5 << 8.0 << "Wrap - Meal" << "";
        QTest::newRow("no meal prices") << false << false << 0.0 << 0.0 << 5.0 << "Wrap - Meal" << "";
        // Declining the meal and a product that has none end the same way: the plain price, a
        // title without the suffix, and the strike price, which the meal rows leave empty.
        QTest::newRow("meal declined") << false << true << 8.0 << 7.5 << 5.0 << "Wrap" << "£6.00";
        QTest::newRow("product without meal") << true << false << 8.0 << 7.5 << 5.0 << "Wrap" << "£6.00";
    }

    void mealPrices()
    {
        QFETCH(bool, withoutMeal);
        QFETCH(bool, noMeal);
        QFETCH(double, mealTakeaway);
        QFETCH(double, meal);
        QFETCH(double, base);
        QJsonObject json{{"name", "Wrap"}, {"price", 5.0}, {"strike_price", 6.0}, {"without_meal", withoutMeal},
                         {"meal_takeaway_price", mealTakeaway}, {"meal_price", meal}};
        ProductSheetState sheet(inputOf(json, noMeal));
        QCOMPARE(sheet.basePrice(), base);
        QTEST(sheet.title(), "title");
        QTEST(sheet.strikePriceText(), "strike");
        // Nothing is selected that costs extra, so the unit price on the line must equal the base
        // price.
        QCOMPARE(sheet.buildLine().unitPrice(), base);
        // Either flag alone is enough to make the line a plain one.
        QCOMPARE(sheet.buildLine().isMeal(), !withoutMeal && !noMeal);
    }

    void summaryListsEveryChoiceInOrder()
    {
        ProductSheetState sheet(inputOf(pizzaJson()));
        // An untouched sheet already has choices: the first size, the options marked as default
        // and "Regular" for each ingredient. Jalapenos are missing because their quantity is 0.
        QCOMPARE(sheet.buildAddonSummary(),
                 QStringLiteral("Regular, Medium, Thin, Onion (Regular), Cheese (Regular), Olives (Regular)"));
        sheet.selectSize(1);
        sheet.setIngredient(0, 1, QStringLiteral("extra"));
        sheet.setIngredient(0, 2, QStringLiteral("remove"));
        sheet.extraPlus(0);
        sheet.extraPlus(0);
        // The order is size, spicy level, crust, ingredients, extras, whatever the order of the
        // taps. A removed ingredient stays listed, as "Olives (Remove)".
        QCOMPARE(sheet.buildAddonSummary(),
                 QStringLiteral("Large, Medium, Thin, Onion (Regular), Cheese (Extra), Olives (Remove), Jalapenos x 2"));
        QCOMPARE(sheet.heightFraction(), ProductSheetState::kTallHeight);

        // Without options: no summary, a shorter sheet, empty maps and size 0 on the line.
        ProductSheetState plain(inputOf(named("Water", 1.2)));
        QCOMPARE(plain.buildAddonSummary(), QString());
        QCOMPARE(plain.heightFraction(), ProductSheetState::kShortHeight);
        const CartItem line = plain.buildLine();
        QCOMPARE(line.selectedSize(), std::optional<int>(0));
        QVERIFY(line.selectedSpicyGroups()->isEmpty() && line.extraQty()->isEmpty());
        QCOMPARE(line.unitPrice(), 1.2);
    }

    // The label and the step that follows are separate answers of the sheet, so each row states
    // both.
    void labelAndAction_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("noMeal");
        QTest::addColumn<int>("edited"); // 0 new, 1 plain line, 2 meal line with a side
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("second");

        QJsonObject sizesOnly{{"name", "Chips"}, {"price", 2.0}, {"sizes", options({named("Small", 0), named("Big", 1)})}};
        QJsonObject sizesMeal = sizesOnly;
        // Here the key is present and false; in the product above it is missing. The two lead to
        // different rows below.
        sizesMeal.insert("without_meal", false);
        QJsonObject choices{{"name", "Bowl"}, {"price", 6.0},
                            {"choose_groups", options({QJsonObject{{"name", "Base"}, {"options", options({named("Rice", 0)})}}})}};
        // A choice group with nothing to choose from: it still gives the label "Next" but does not
        // lead to the second sheet.
        QJsonObject emptyChoice{{"name", "Bowl"}, {"price", 6.0}, {"choose_groups", options({QJsonObject{{"name", "Base"}}})}};
        QJsonObject combo{{"name", "Deal"}, {"price", 9.0}, {"is_combo", true},
                          {"groups", QJsonArray{QJsonObject{{"name", "Main"}, {"items", QJsonArray{QJsonObject{{"item_id", 3}, {"name", "Wrap"}}}}}}}};

        // Labels are compared exactly, including the small "c" in this one.
        QTest::newRow("sizes from the product card") << sizesOnly << false << 0 << "Add to cart" << false;
        QTest::newRow("sizes, meal declined") << sizesMeal << true << 0 << "Add to Cart" << false;
        QTest::newRow("sizes, edited") << sizesOnly << true << 1 << "Update Cart" << false;
        QTest::newRow("choice group") << choices << false << 0 << "Next" << true;
        // Declining the meal also drops the choice group, so the sheet adds to the cart directly.
        QTest::newRow("choice group, meal declined") << choices << true << 0 << "Add to Cart" << false;
        QTest::newRow("choice group without options") << emptyChoice << false << 0 << "Next" << false;
        QTest::newRow("meal burger") << mealBurgerJson() << false << 0 << "Next" << true;
        // The edited line is a meal, and that outweighs the declined flag: its sides must stay
        // within reach on the second sheet.
        QTest::newRow("edited meal line") << mealBurgerJson() << true << 2 << "Next" << true;
        // The product itself offers no choices; the meal line alone is what leads on to the second
        // sheet.
        QTest::newRow("edited meal line without options") << QJsonObject{{"name", "Pie"}, {"price", 4.0}} << false << 2 << "Next" << true;
        QTest::newRow("combo") << combo << false << 0 << "Add to Cart" << false;
        QTest::newRow("combo, edited") << combo << true << 1 << "Update Cart" << false;
    }

    void labelAndAction()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, noMeal);
        QFETCH(int, edited);
        ProductSheetInput in = inputOf(json, noMeal);
        // A plain line without selections, which is enough to turn the label into "Update Cart".
        if (edited == 1)
            in.existingItem = CartItem(in.product, 2, {}, 2.0);
        if (edited == 2)
            in.existingItem = CartItem(in.product, 1, {}, 9.0, {.selectedSides = CountSelection{{0, 1}}, .isMeal = true});
        ProductSheetState sheet(in);
        QTEST(sheet.primaryLabel(), "label");
        // A combo counts as not leading to the second sheet, whatever leadsToSecondSheet() answers
        // for it.
        QTEST(sheet.leadsToSecondSheet() && !sheet.isComboSheet(), "second");
    }

    void validationReportsTheFirstMissingChoice()
    {
        // The spicy group has no default and so starts unanswered. Rice is mandatory but starts
        // with Pilau chosen, and Naan is optional and starts empty.
        QJsonObject json{{"name", "Curry"}, {"price", 8.0},
                         {"kiosk_spicy_groups", options({QJsonObject{{"id", 1}, {"options", options({QJsonObject{{"name", "Hot"}}})}}})},
                         {"kiosk_crust_groups", options({QJsonObject{{"id", 2}, {"type_label", "Rice"}, {"mandatory", true}, {"multiple_select", true},
                                                                     {"options", options({QJsonObject{{"name", "Pilau"}, {"is_default", true}}})}},
                                                         QJsonObject{{"id", 3}, {"type_label", "Naan"},
                                                                     {"options", options({QJsonObject{{"name", "Garlic"}}})}}})}};
        ProductSheetState sheet(inputOf(json));
        // With value_or a missing message fails as an ordinary comparison instead of reading an
        // empty optional.
        QCOMPARE(sheet.validationMessage().value_or(QString()),
                 QStringLiteral("Please select a Spicy Level option before continuing."));
        sheet.selectSpicyLevel(0, 0);
        QVERIFY(!sheet.validationMessage());
        // Deselecting every option of a mandatory multiple-choice group blocks; the other may stay empty.
        sheet.tapCrust(0, 0);
        QCOMPARE(sheet.validationMessage().value_or(QString()), QStringLiteral("Please select a Rice option before continuing."));

        // The primary button shows the message and keeps the sheet and its choices.
        sheet.primary();
        const QList<PresenterRequest> &history = Presenter::instance()->history();
        // Asking for the validation message above posted nothing; only the tap on the primary
        // button did.
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.last().tag, sheets::kSelectionRequiredTag);
        QCOMPARE(history.last().title, QStringLiteral("Selection Required"));
        QCOMPARE(history.last().message, QStringLiteral("Please select a Rice option before continuing."));
        // No result means that the sheet has not finished, so the customer can still correct the
        // choice.
        QVERIFY(!sheet.result());
        QCOMPARE(sheet.selectedSpicyGroups().value(1), 0);

        // An edited line without a level for the spicy group starts without one.
        ProductSheetInput edit = inputOf(json);
        // The selection is present but empty, so the line has no level to restore and validation
        // blocks again.
        edit.existingItem = CartItem(edit.product, 1, {}, 8.0, {.selectedSpicyGroups = SpicySelection{}});
        QVERIFY(ProductSheetState(edit).validationMessage());
    }

    void crustAndExtrasTaps()
    {
        QJsonObject json = pizzaJson();
        ProductSheetState sheet(inputOf(json));
        // Single choice: another option replaces, the chosen one stays chosen.
        sheet.tapCrust(0, 1);
        // The tap names the group by position (0), the stored choice by the group's id (9), with
        // the option's position as its value.
        QCOMPARE(sheet.selectedCrustGroups().value(9), QList<int>{1});
        sheet.tapCrust(0, 1);
        QCOMPARE(sheet.selectedCrustGroups().value(9), QList<int>{1});
        // Only Deep's 1.25 counts: Regular, Medium and the untouched ingredients add nothing.
        QCOMPARE(sheet.addonsTotal(), 1.25);

        // At its maximum an additional ingredient stays and a notice says so.
        sheet.extraPlus(0);
        sheet.extraPlus(0);
        // The third tap goes beyond max_qty 2, so it changes no quantity and only raises the
        // notice.
        sheet.extraPlus(0);
        QCOMPARE(sheet.extraQty().value(0), 2);
        QCOMPARE(Presenter::instance()->history().last().kind, PresenterRequest::Kind::SnackBar);
        QCOMPARE(Presenter::instance()->history().last().message, QStringLiteral("Maximum quantity reached for Jalapenos"));
        QCOMPARE(sheet.extras().constFirst().toMap().value("atLimit").toBool(), true);
        sheet.extraMinus(0);
        sheet.extraMinus(0);
        // One tap more than there are units: the quantity stops at 0 and does not go negative.
        sheet.extraMinus(0);
        QCOMPARE(sheet.extraQty().value(0), 0);
        // Reads what the view is given: first group, row 1 (Cheese), button 1 (extra), whose label
        // carries the surcharge.
        QCOMPARE(sheet.customizeGroups().constFirst().toMap().value("rows").toList().at(1).toMap().value("buttons").toList().at(1).toMap().value("label").toString(),
                 QStringLiteral("Extra £0.50"));
    }

    void editedMealLineShowsItsSidesButNotItsChoices()
    {
        ProductSheetInput in = inputOf(mealBurgerJson());
        // The product is replaced by one with an added paid choice, Aioli at 1.00, so that a
        // wrongly counted choice would show up in the totals below.
        in.product = productOf([] {
            QJsonObject j = mealBurgerJson();
            j.insert("choose_groups", options({QJsonObject{{"name", "Sauce"}, {"options", options({named("Aioli", 1.0)})}}}));
            return j;
        }());
        // Two units, Aioli chosen in group 0, and two of side 0.
        in.existingItem = CartItem(in.product, 2, {}, 13.5,
                                   {.chooseSelections = ChoiceSelection{{0, {0}}}, .selectedSides = CountSelection{{0, 2}}, .isMeal = true});
        ProductSheetState sheet(in);
        QCOMPARE(sheet.quantity(), 2);
        QCOMPARE(sheet.sidesDrinksExtra(), 3.0);
        // The sheet works the price out afresh instead of using the line's 13.50: (7.50 + 3.00) x
        // 2 = 21.00 is shown. Aioli's 1.00 is not part of it.
        QCOMPARE(sheet.displayTotal(), (7.5 + 3.0) * 2);
        // The sheet's own total leaves the sides out as well: 7.50 x 2 = 15.00.
        QCOMPARE(sheet.total(), 7.5 * 2);
        QCOMPARE(sheet.primaryLabel(), QStringLiteral("Next"));
        // Though not priced here, the choice is still held by the sheet.
        QCOMPARE(sheet.chooseSelections().value(0), QList<int>{0});
    }

    void quantityStepper()
    {
        ProductSheetState sheet(inputOf(named("Water", 1.0)));
        // One is the lowest quantity, so this step down has no effect.
        sheet.decrease();
        QCOMPARE(sheet.quantity(), 1);
        for (int i = 0; i < 20; ++i)
            sheet.increase();
        QCOMPARE(sheet.quantity(), 21);

        // A combo part whose group has room for one more unit only.
        ProductSheetInput part = inputOf(named("Cola", 1.0));
        // The limit covers the whole group: 3 allowed less 2 used leaves 1, which the starting
        // quantity already takes up.
        part.maxQuantity = 3;
        part.usedQuantity = 2;
        ProductSheetState full(part);
        QVERIFY(!full.canIncrease());
        full.increase();
        QCOMPARE(full.quantity(), 1);
        // Now 3 - 1 = 2 units fit, so the first step is accepted and the second ignored.
        part.usedQuantity = 1;
        ProductSheetState room(part);
        room.increase();
        room.increase();
        QCOMPARE(room.quantity(), 2);
        // No limit when the maximum is 0.
        part.maxQuantity = 0;
        QVERIFY(ProductSheetState(part).canIncrease());
    }

    void secondSheetGetsTheSheetsChoices()
    {
        ProductSheetState sheet(inputOf(mealBurgerJson()));
        sheet.increase();
        const SecondSheetInput in = sheet.secondSheetInput();
        // The base price is for one unit, while the product total already includes the quantity:
        // 7.50 x 2 = 15.00.
        QCOMPARE(in.basePrice, 7.5);
        QCOMPARE(in.productTotal, 15.0);
        QCOMPARE(in.quantity, 2);
        QVERIFY(in.isMeal);
        QCOMPARE(in.chooseSelections.value(0), QList<int>{});
    }

    void moneyTexts()
    {
        QCOMPARE(sheets::gbp(3.5), QStringLiteral("£3.50"));
        QCOMPARE(sheets::gbpPlus(0.5), QStringLiteral("+£0.50"));
        // 2.675 has no exact binary form and is stored slightly below that value, so plain
        // rounding could give 2.67. The expected text pins rounding half up as a person would do
        // it.
        QCOMPARE(sheets::gbp(2.675), QStringLiteral("£2.68"));
    }

    void tileLayout()
    {
        QCOMPARE(ProductSheetState::sizeTilesPerRow(1), 1);
        QCOMPARE(ProductSheetState::sizeTilesPerRow(2), 2);
        // Three sizes are laid out for four to a row, so the number of tiles per row is not simply
        // the number of sizes.
        QCOMPARE(ProductSheetState::sizeTilesPerRow(3), 4);
        // With five options the width decides: 2 tiles at 499, 3 at 700 and 4 at 800.
        QCOMPARE(ProductSheetState::optionTilesPerRow(5, 700), 3);
        QCOMPARE(ProductSheetState::optionTilesPerRow(5, 499), 2);
        QCOMPARE(ProductSheetState::optionTilesPerRow(5, 800), 4);
        // A single option gets a row of one, however wide the window.
        QCOMPARE(ProductSheetState::optionTilesPerRow(1, 900), 1);
        // 259.2 is 48 % of the width 540, and 228 is 38 % of the height 600: a tall window is
        // bounded by its width, a low one by its height.
        QCOMPARE(ProductSheetState::imageSide(540, 960), 259.2);
        QCOMPARE(ProductSheetState::imageSide(1080, 600), 228.0);
    }
};

// The test class is declared in this source file, so the moc output has to be included after it
// for the Q_OBJECT code to be built.
QTEST_MAIN(TestProductSheet)
#include "tst_product_sheet.moc"
