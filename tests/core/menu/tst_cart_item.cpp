// Cart lines: when two lines are the same line (and so merge), and what a line costs.

#include "core/menu/cart_item.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace kelvo;

namespace {

// Pins down when two cart lines count as one and how a line's total, name and meal check come out.
// Products are built from small API-style JSON through MenuProduct::fromApiJson(), and the helpers
// below supply one fully chosen pizza line and the parts of a combo. The comparison rows each vary
// such a line in one respect and run isSameAs() in both directions. Throughout, an absent choice,
// an empty one and a filled one are three different states, which is why the choices are
// optionals.
MenuProduct product(const QJsonObject &json)
{
    return MenuProduct::fromApiJson(json);
}

// Parsed on first use and then shared by reference, so the rows work on one product. Sizes are
// chosen by index, 0 for M and 1 for L; spicy and crust choices are keyed by group id, here 5 and
// 9, and hold option indexes.
const MenuProduct &pizza()
{
    static const MenuProduct p = product(QJsonObject{
        {"id", 1}, {"name", "Pizza"}, {"price", 8},
        {"sizes", QJsonArray{QJsonObject{{"name", "M"}}, QJsonObject{{"name", "L"}, {"price", 2}}}},
        {"kiosk_spicy_groups", QJsonArray{QJsonObject{{"id", 5}, {"options", QJsonArray{QJsonObject{{"name", "Mild"}}, QJsonObject{{"name", "Hot"}}}}}}},
        {"kiosk_crust_groups", QJsonArray{QJsonObject{{"id", 9}, {"options", QJsonArray{QJsonObject{{"name", "Thin"}}, QJsonObject{{"name", "Cheesy"}}}}}}},
    });
    return p;
}

// Parts refer to this by position: group 0 item 1 is the Wrap, group 1 item 0 is the Cola. The
// item_id values play no part in that.
const MenuProduct &combo()
{
    static const MenuProduct p = product(QJsonObject{
        {"id", 100}, {"name", "Deal"}, {"price", 15}, {"is_combo", true},
        {"groups", QJsonArray{
             QJsonObject{{"name", "Mains"}, {"items", QJsonArray{QJsonObject{{"item_id", 1}, {"name", "Pizza"}}, QJsonObject{{"item_id", 2}, {"name", "Wrap"}}}}},
             QJsonObject{{"name", "Drinks"}, {"items", QJsonArray{QJsonObject{{"item_id", 3}, {"name", "Cola"}}}}},
         }},
    });
    return p;
}

// A fully chosen pizza line; each row below changes one thing.
CartLineChoices pizzaChoices()
{
    // Reads as size L, Hot, and both crust options. All the single-product choices are filled, so
    // a row can change or reset any of them and the difference is seen against a present value.
    // The zero in extraQty is deliberate data: an entry with count 0 is still an entry.
    return CartLineChoices{
        .selectedSize = 1,
        .selectedSpicyGroups = SpicySelection{{5, 1}},
        .selectedCrustGroups = CrustSelection{{9, {0, 1}}},
        .ingredientOptions = IngredientOptions{{"0_0", "extra"}, {"0_1", "remove"}},
        .extraQty = CountSelection{{0, 2}, {1, 0}},
        .chooseSelections = ChoiceSelection{{0, {1, 1}}},
        .selectedSides = CountSelection{{0, 1}},
        .selectedDrinks = CountSelection{{2, 2}},
        .isMeal = true,
    };
}

ComboItemSelection part(int group, int item, std::optional<int> size = std::nullopt)
{
    // Spicy and crust choices are present but empty, while chooseSelections is not set. The row
    // with an empty choose map relies on that to differ from a plain part.
    return ComboItemSelection{.groupIndex = group, .itemIndex = item, .summary = "", .unitPrice = 0,
                              .selectedSize = size, .selectedSpicyGroups = SpicySelection{},
                              .selectedCrustGroups = CrustSelection{}};
}

} // namespace

class TestCartItem : public QObject
{
    Q_OBJECT

private slots:
    void sameLine_data();
    void sameLine();
    void prices();
    void displayName();
    void hasMealSelections_data();
    void hasMealSelections();
    void onlyQuantityChanges();
    void ingredientKey();
};

void TestCartItem::sameLine_data()
{
    QTest::addColumn<CartItem>("a");
    QTest::addColumn<CartItem>("b");
    QTest::addColumn<bool>("same");

    const CartItem base(pizza(), 1, "L, Hot", 12.5, pizzaChoices());
    // Works on a fresh copy of the choices, so a change made for one row cannot leak into the
    // next.
    auto with = [](auto change) {
        CartLineChoices c = pizzaChoices();
        change(c);
        return CartItem(pizza(), 1, "L, Hot", 12.5, c);
    };

    // Quantity, summary and price all differ here and the lines still match: identity comes from
    // the product and the choices alone.
    QTest::newRow("same choices") << base << CartItem(pizza(), 3, "other text", 99, pizzaChoices()) << true;
    // The maps remember the order in which they were filled, so comparing them entry by entry in
    // sequence would fail here. Equality has to go by key.
    QTest::newRow("maps filled in another order")
        << base << with([](CartLineChoices &c) {
               c.extraQty = CountSelection{{1, 0}, {0, 2}};
               c.ingredientOptions = IngredientOptions{{"0_1", "remove"}, {"0_0", "extra"}};
           }) << true;
    // A choose map that exists but is empty is not the same as none, so the optional's own state
    // is part of the comparison.
    QTest::newRow("empty choose map against none")
        << with([](CartLineChoices &c) { c.chooseSelections = ChoiceSelection{}; })
        << with([](CartLineChoices &c) { c.chooseSelections.reset(); }) << false;
    QTest::newRow("both choose maps absent")
        << with([](CartLineChoices &c) { c.chooseSelections.reset(); })
        << with([](CartLineChoices &c) { c.chooseSelections.reset(); }) << true;
    // Unlike the maps, the list of options inside a group is compared in order: {0, 1} is not {1,
    // 0}.
    QTest::newRow("crust options in another order")
        << base << with([](CartLineChoices &c) { c.selectedCrustGroups = CrustSelection{{9, {1, 0}}}; }) << false;
    // A repeated index is a count: option 1 twice against three times.
    QTest::newRow("choice option counted once more")
        << base << with([](CartLineChoices &c) { c.chooseSelections = ChoiceSelection{{0, {1, 1, 1}}}; }) << false;
    QTest::newRow("spicy level of another group id")
        << base << with([](CartLineChoices &c) { c.selectedSpicyGroups = SpicySelection{{6, 1}}; }) << false;
    QTest::newRow("other spicy level")
        << base << with([](CartLineChoices &c) { c.selectedSpicyGroups = SpicySelection{{5, 0}}; }) << false;
    // Setting an ingredient to "regular" adds an entry, and that entry alone keeps the line apart
    // from one where it was never touched.
    QTest::newRow("ingredient set to regular against unset")
        << base << with([](CartLineChoices &c) { c.ingredientOptions->insert("0_2", "regular"); }) << false;
    QTest::newRow("extra units differ")
        << base << with([](CartLineChoices &c) { c.extraQty = CountSelection{{0, 3}, {1, 0}}; }) << false;
    QTest::newRow("sides differ")
        << base << with([](CartLineChoices &c) { c.selectedSides = CountSelection{{0, 2}}; }) << false;
    QTest::newRow("drinks differ")
        << base << with([](CartLineChoices &c) { c.selectedDrinks = CountSelection{{1, 2}}; }) << false;
    // Index 0 is a real size, so it must not be confused with no size chosen.
    QTest::newRow("size absent against first size")
        << with([](CartLineChoices &c) { c.selectedSize.reset(); })
        << with([](CartLineChoices &c) { c.selectedSize = 0; }) << false;
    QTest::newRow("meal against not meal")
        << base << with([](CartLineChoices &c) { c.isMeal = false; }) << false;

    // Id and name must both agree. Two products without an id still match by name, even when their
    // prices differ, but an id on one side only keeps them apart.
    QTest::newRow("same name, other id")
        << CartItem(product({{"id", 1}, {"name", "Cola"}}), 1, "", 1)
        << CartItem(product({{"id", 2}, {"name", "Cola"}}), 1, "", 1) << false;
    QTest::newRow("same id, other name")
        << CartItem(product({{"id", 1}, {"name", "Cola"}}), 1, "", 1)
        << CartItem(product({{"id", 1}, {"name", "Coke"}}), 1, "", 1) << false;
    QTest::newRow("both without id, same name")
        << CartItem(product({{"name", "Cola"}}), 1, "", 1)
        << CartItem(product({{"name", "Cola"}, {"price", 3}}), 1, "", 1) << true;
    QTest::newRow("id against no id")
        << CartItem(product({{"id", 1}, {"name", "Cola"}}), 1, "", 1)
        << CartItem(product({{"name", "Cola"}}), 1, "", 1) << false;

    // Two Wraps of size 0 and a Cola without a size. Units are repeated entries, there is no count
    // per part.
    const QList<ComboItemSelection> parts{part(0, 1, 0), part(0, 1, 0), part(1, 0)};
    auto comboLine = [](QList<ComboItemSelection> p) {
        return CartItem(combo(), 1, "2x Wrap, Cola", 17, {.comboSelections = p});
    };
    // Only the Cola's price and summary text change, and neither counts when parts are compared.
    QList<ComboItemSelection> samePartsOtherPrices = parts;
    samePartsOtherPrices[2].unitPrice = 5;
    samePartsOtherPrices[2].summary = "Large";
    QTest::newRow("combo with the same parts") << comboLine(parts) << comboLine(samePartsOtherPrices) << true;
    QTest::newRow("combo with another part")
        << comboLine(parts) << comboLine({part(0, 0, 0), part(0, 1, 0), part(1, 0)}) << false;
    // Parts are compared position by position, so the same units listed in another order make a
    // separate line. Code that wants combos to merge has to list the parts in a steady order.
    QTest::newRow("combo parts in another order")
        << comboLine(parts) << comboLine({part(1, 0), part(0, 1, 0), part(0, 1, 0)}) << false;
    QTest::newRow("combo with one unit less")
        << comboLine(parts) << comboLine({part(0, 1, 0), part(1, 0)}) << false;
    QTest::newRow("combo part of another size")
        << comboLine(parts) << comboLine({part(0, 1, 0), part(0, 1, 1), part(1, 0)}) << false;
    QList<ComboItemSelection> partWithEmptyChoices = parts;
    partWithEmptyChoices[2].chooseSelections = ChoiceSelection{};
    QTest::newRow("combo part with an empty choose map")
        << comboLine(parts) << comboLine(partWithEmptyChoices) << false;
    QTest::newRow("combo parts against none")
        << comboLine(parts) << CartItem(combo(), 1, "", 15) << false;
    // The empty list still fills the optional, so this line has combo parts, merely none of them,
    // and differs from a line that never had any.
    QTest::newRow("empty combo parts against none")
        << comboLine({}) << CartItem(combo(), 1, "", 15) << false;
}

void TestCartItem::sameLine()
{
    QFETCH(CartItem, a);
    QFETCH(CartItem, b);
    QFETCH(bool, same);

    // Checked both ways round, since a comparison that walks only one side's entries could miss
    // extra ones on the other. A line must also equal itself.
    QCOMPARE(a.isSameAs(b), same);
    QCOMPARE(b.isSameAs(a), same);
    QVERIFY(a.isSameAs(a));
}

void TestCartItem::prices()
{
    // The total is the unit price given to the line times the quantity, 3 × 4.5 = 13.5; the menu
    // price of 8 does not enter into it.
    QCOMPARE(CartItem(pizza(), 3, "", 4.5).total(), 13.5);
    QCOMPARE(CartItem(pizza(), 0, "", 4.5).total(), 0.0);
    // Unrounded: rounding is for display and sending.
    QCOMPARE(CartItem(pizza(), 3, "", 0.1).total(), 0.1 * 3);
}

void TestCartItem::displayName()
{
    QCOMPARE(CartItem(pizza(), 1, "", 8, {.isMeal = true}).displayName(), QStringLiteral("Pizza - Meal"));
    QCOMPARE(CartItem(pizza(), 1, "", 8).displayName(), QStringLiteral("Pizza"));
}

void TestCartItem::hasMealSelections_data()
{
    QTest::addColumn<CartItem>("line");
    QTest::addColumn<bool>("expected");

    QTest::newRow("all absent") << CartItem(pizza(), 1, "", 8) << false;
    QTest::newRow("all empty") << CartItem(pizza(), 1, "", 8, {.chooseSelections = ChoiceSelection{}, .selectedSides = CountSelection{}, .selectedDrinks = CountSelection{}}) << false;
    // Size, extras and even the meal flag do not count as meal selections; choose groups, sides
    // and drinks do.
    QTest::newRow("other choices only") << CartItem(pizza(), 1, "", 8, {.selectedSize = 1, .extraQty = CountSelection{{0, 1}}, .isMeal = true}) << false;
    QTest::newRow("a side") << CartItem(pizza(), 1, "", 8, {.selectedSides = CountSelection{{0, 1}}}) << true;
    QTest::newRow("a drink") << CartItem(pizza(), 1, "", 8, {.selectedDrinks = CountSelection{{0, 1}}}) << true;
    // The group's entry is enough, although its list of options is empty: the check looks for
    // entries, not for chosen units.
    QTest::newRow("a choice group, nothing chosen") << CartItem(pizza(), 1, "", 8, {.chooseSelections = ChoiceSelection{{0, {}}}}) << true;
}

void TestCartItem::hasMealSelections()
{
    QFETCH(CartItem, line);
    QFETCH(bool, expected);
    QCOMPARE(line.hasMealSelections(), expected);
}

void TestCartItem::onlyQuantityChanges()
{
    CartItem line(pizza(), 1, "L", 10, pizzaChoices());
    // The total follows the new quantity, 4 × 10 = 40, while the line stays the same as one with
    // quantity 1. A line already in the cart can therefore be counted up without losing its
    // identity.
    line.setQuantity(4);
    QCOMPARE(line.quantity(), 4);
    QCOMPARE(line.total(), 40.0);
    QCOMPARE(line.summary(), QStringLiteral("L"));
    QVERIFY(line.isSameAs(CartItem(pizza(), 1, "L", 10, pizzaChoices())));
    // Choices keep the order they were made in.
    QCOMPARE(line.ingredientOptions()->keys(), (QList<QString>{"0_0", "0_1"}));
    QCOMPARE(line.extraQty()->keys(), (QList<int>{0, 1}));
}

void TestCartItem::ingredientKey()
{
    // The separator keeps pairs distinct: without it, 12 and 3 would give the same key as 1 and
    // 23. The ingredient maps above use keys of this form.
    QCOMPARE(CartItem::ingredientKey(0, 1), QStringLiteral("0_1"));
    QCOMPARE(CartItem::ingredientKey(12, 3), QStringLiteral("12_3"));
}

// Cart lines need no window or fonts, so this runs on a core application without a display.
QTEST_GUILESS_MAIN(TestCartItem)
#include "tst_cart_item.moc"
