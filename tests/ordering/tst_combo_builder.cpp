// Combos without the view: pre-filled groups, the groups' limits, the auto-advance of the open
// section, the checks before adding, prices, the combo's line and its way back into the sheet,
// and the tap decisions around the meal question and the nested part sheets.

#include "product_fixtures.h"

#include "core/kiosk_config.h"
#include "core/money.h"
#include "core/presenter.h"
#include "ordering/combo_builder.h"
#include "ordering/product_sheet_state.h"
#include "ordering/second_sheet_state.h"

#include <QTest>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// The named values are inserted after extra is copied, so they win over equal keys in it. A burger
// from mealPart() with price 0 is free inside the combo although the fixture says 5.00.
QJsonObject item(int id, const QString &name, double price, bool customisable = false, QJsonObject extra = {})
{
    QJsonObject o = extra;
    o.insert("item_id", id);
    o.insert("name", name);
    o.insert("price", price);
    o.insert("has_customization", customisable);
    return o;
}

// A maximum of 0 stands for no maximum, and a minimum of 0 makes the group optional.
QJsonObject group(const QString &name, int min, int max, QJsonArray items)
{
    return QJsonObject{{"name", name}, {"min_items", min}, {"max_items", max}, {"items", items}};
}

MenuProduct combo(QJsonArray groups, double price = 10.0)
{
    return productOf(QJsonObject{{"id", 100}, {"name", "Deal"}, {"price", price}, {"is_combo", true}, {"groups", groups}});
}

// A pizza part whose crust defaults to Stuffed (+1.00) and whose spice defaults to Mild.
QJsonObject stuffedPizza()
{
    // The group ids 4 and 5 matter, since the selections are later looked up by them. Stuffed is
    // option 0, so the default crust shows up as index 0.
    return QJsonObject{
        {"kiosk_spicy_groups", options({QJsonObject{{"id", 4}, {"options", options({QJsonObject{{"name", "Mild"}, {"is_default", true}}})}}})},
        {"kiosk_crust_groups", options({QJsonObject{{"id", 5}, {"options", options({QJsonObject{{"name", "Stuffed"}, {"is_default", true}, {"extra_price", 1.0}},
                                                                                    QJsonObject{{"name", "Thin"}}})}}})}};
}

// A burger part that can be a meal.
QJsonObject mealPart()
{
    QJsonObject burger = mealBurgerJson();
    burger.remove("id");
    return burger;
}

} // namespace

// Most tests drive a ComboBuilder directly: put() enters a finished part line, plus() and minus()
// change its units, check() reports the first thing that stops the combo from being added, and
// buildLine() turns the parts into a cart line that load() can read back. tap() just decides what
// a touch should lead to. Product and second sheet states join in where prices, limits or a
// refused add have to agree between the builder and the sheets.
class TestComboBuilder : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        KioskConfig::resetForTests();
        KioskConfig::setCurrencySymbol(QStringLiteral("£"));
        Presenter::resetForTests();
    }

    void prefillsSinglePlainParts()
    {
        // One group meets all the conditions for pre-filling, and each of the others breaks a
        // different one: a size has to be chosen, there are two items to pick from, or there is no
        // minimum.
        ComboBuilder b(combo(QJsonArray{
            group("Fries", 2, 3, QJsonArray{item(1, "Fries", 0)}),
            group("Pizza", 1, 1, QJsonArray{item(2, "Pizza", 0, true, QJsonObject{{"sizes", options({named("S", 0)})}})}),
            group("Dips", 1, 2, QJsonArray{item(3, "Mayo", 0), item(4, "Ketchup", 0)}),
            group("Extras", 0, 1, QJsonArray{item(5, "Cookie", 1)})}));
        b.prefill();
        // Pre-filling stops at the minimum of 2, not at the maximum of 3, and makes one part line
        // of two units.
        QCOMPARE(b.count(0), 2);
        QCOMPARE(b.partLine(0, 0)->quantity(), 2);
        QCOMPARE(b.count(1), 0); // needs its own sheet
        QCOMPARE(b.count(2), 0); // two items
        QCOMPARE(b.count(3), 0); // no minimum
        // The first section stays open although its minimum is met, as pre-filling does not move
        // on to the next group.
        QCOMPARE(b.expanded(), 0);
        QCOMPARE(b.badge(0), QStringLiteral("Min: 2 & Max: 3"));
        // A group without a minimum shows no badge, even though this one has a maximum of 1.
        QCOMPARE(b.badge(3), QString());
        QCOMPARE(b.partsText(0), QStringLiteral("2x Fries"));
    }

    void fullGroupRefusesMore()
    {
        ComboBuilder b(combo(QJsonArray{group("Drink", 1, 1, QJsonArray{item(1, "Cola", 0), item(2, "Tea", 0.5)}),
                                        group("Side", 0, 0, QJsonArray{item(3, "Fries", 1)})}));
        // tap() returns a decision and enters nothing. The part gets into the group with the put()
        // below.
        QCOMPARE(b.tap(0, 0, false).kind, ComboBuilder::Tap::Kind::NewPart);
        QVERIFY(b.takesDefault(0, 0, true));
        b.put(0, 0, ComboBuilder::defaultLine(b.groups().at(0).items.at(0)));
        QVERIFY(b.isFull(0));
        // Tea is a different item, but the limit counts the units of the whole group, so one Cola
        // is enough to block it.
        QCOMPARE(b.tap(0, 1, false).kind, ComboBuilder::Tap::Kind::Nothing);
        QVERIFY(!b.plus(0, 0));
        QCOMPARE(b.count(0), 1);
        // Taking away the last unit removes the part and frees the group, so Tea can be chosen
        // again.
        b.minus(0, 0);
        QCOMPARE(b.count(0), 0);
        QCOMPARE(b.tap(0, 1, false).kind, ComboBuilder::Tap::Kind::NewPart);

        // A group without a maximum never fills up.
        b.put(1, 0, ComboBuilder::defaultLine(b.groups().at(1).items.at(0)));
        for (int i = 0; i < 9; ++i)
            QVERIFY(b.plus(1, 0));
        // One unit from put() and nine from plus() make ten.
        QCOMPARE(b.count(1), 10);
        QVERIFY(!b.isFull(1));
        QCOMPARE(b.badge(1), QString());
    }

    void autoAdvance()
    {
        // A and D are full with one unit and B with two, while C has no maximum. Together they
        // cover an advance after one unit, after several units and not at all.
        ComboBuilder b(combo(QJsonArray{group("A", 1, 1, QJsonArray{item(1, "A1", 0)}),
                                        group("B", 1, 2, QJsonArray{item(2, "B1", 0), item(3, "B2", 0)}),
                                        group("C", 0, 0, QJsonArray{item(4, "C1", 0)}),
                                        group("D", 1, 1, QJsonArray{item(5, "D1", 0)})}));
        // The default line stands in for what a customer would pick, since just the counts matter
        // for the advance.
        const auto take = [&](int g, int i) { b.put(g, i, ComboBuilder::defaultLine(b.groups().at(g).items.at(i))); };
        take(0, 0);
        QCOMPARE(b.expanded(), 1);
        // The advance also asks the view to scroll to the section it opened. The request is
        // fetched with a take call.
        QCOMPARE(b.takeScrollRequest(), std::optional<int>(1));
        take(1, 0);
        QCOMPARE(b.expanded(), 1); // not full yet
        // A second unit of the same item fills B. Being full depends on units, not on how many
        // different items were picked.
        QVERIFY(b.plus(1, 0));
        QCOMPARE(b.expanded(), 2); // C is never full
        take(2, 0);
        QCOMPARE(b.expanded(), 2); // a group without a maximum does not advance
        b.toggle(3);
        take(3, 0);
        // No later group left that is not full... C is never full, but it lies before D; every
        // earlier group with a minimum is satisfied: all sections close.
        QCOMPARE(b.expanded(), -1);
        // Removing units never moves the open section.
        b.toggle(1);
        // B drops from 2 units to 1 and is no longer full, yet its section stays open.
        b.minus(1, 0);
        QCOMPARE(b.expanded(), 1);
        // Filling a group that is not the open one moves nothing.
        b.minus(0, 0);
        // D is opened while A has been emptied. Filling A would normally open the next section,
        // but the customer is looking at D, so D stays open.
        b.toggle(3);
        take(0, 0);
        QCOMPARE(b.expanded(), 3);
    }

    void advanceGoesBackToAnUnmetGroup()
    {
        ComboBuilder b(combo(QJsonArray{group("A", 1, 1, QJsonArray{item(1, "A1", 0)}),
                                        group("B", 1, 1, QJsonArray{item(2, "B1", 0)})}));
        // B is opened and filled first. There is no group after it, so the search turns back to A,
        // whose minimum of 1 is still unmet.
        b.toggle(1);
        b.put(1, 0, ComboBuilder::defaultLine(b.groups().at(1).items.at(0)));
        QCOMPARE(b.expanded(), 0);
    }

    void checksInOrder()
    {
        // Mains has no minimum, so the empty combo is caught by the general check before the group
        // minimums are looked at. That message belongs to no single group, hence the scroll target
        // of -1.
        ComboBuilder b(combo(QJsonArray{group("Mains", 0, 2, QJsonArray{item(1, "Wrap", 0)}),
                                        group("Drinks", 2, 2, QJsonArray{item(2, "Cola", 0), item(3, "Tea", 0)})}));
        QCOMPARE(b.check()->message, QStringLiteral("Please select at least one item from the combo options."));
        QCOMPARE(b.check()->scrollTo, -1);
        // One optional Wrap satisfies the general check, and the unmet minimum of Drinks becomes
        // the next problem, with its index as the scroll target.
        b.put(0, 0, ComboBuilder::defaultLine(b.groups().at(0).items.at(0)));
        QCOMPARE(b.check()->message, QStringLiteral("Please select minimum 2 items from \"Drinks\"."));
        QCOMPARE(b.check()->scrollTo, 1);
        b.put(1, 0, ComboBuilder::defaultLine(b.groups().at(1).items.at(0)));
        QCOMPARE(ComboBuilder::minimumText(b.groups().at(1)), QStringLiteral("Please select minimum 2 items from \"Drinks\"."));
        // Cola and Tea count together towards the minimum of 2. With it met, check() returns an
        // empty optional.
        b.put(1, 1, ComboBuilder::defaultLine(b.groups().at(1).items.at(1)));
        QVERIFY(!b.check());

        // A minimum of 1 takes the singular "item" in the text.
        ComboGroup one;
        one.name = QStringLiteral("Side");
        one.minItems = 1;
        QCOMPARE(ComboBuilder::minimumText(one), QStringLiteral("Please select minimum 1 item from \"Side\"."));
    }

    void pricesSummaryAndRoundTrip()
    {
        const MenuProduct deal = combo(QJsonArray{group("Mains", 1, 1, QJsonArray{item(1, "Pizza", 3.0, true, stuffedPizza())}),
                                                  group("Drinks", 0, 3, QJsonArray{item(2, "Cola", 1.5), item(3, "Water", 0)})});
        ComboBuilder b(deal);
        // The drinks enter before the pizza, although Mains is the first group. This lets the
        // summary show that the order of entry decides and not the order of the menu.
        b.put(1, 0, ComboBuilder::defaultLine(b.groups().at(1).items.at(0)));
        QVERIFY(b.plus(1, 0));
        b.put(0, 0, ComboBuilder::defaultLine(b.groups().at(0).items.at(0)));
        b.put(1, 1, ComboBuilder::defaultLine(b.groups().at(1).items.at(1)));
        // Parts: Cola 2 x 1.50, Pizza 3.00 + its default crust 1.00, Water 0.
        QCOMPARE(b.groupExtra(), 7.0);
        // The combo's own 10.00 plus 7.00 for the parts gives 17.00 for one combo, so the line of
        // two built below totals 34.00.
        QCOMPARE(b.unitPrice(), 17.0);
        const CartItem line = b.buildLine(2);
        QCOMPARE(Money::round2(line.total()), 34.0);
        QCOMPARE(line.quantity(), 2);
        QVERIFY(!line.isMeal());
        QVERIFY(!line.selectedSize() && !line.chooseSelections());
        // Groups in the order of their first part, parts in the order they entered.
        QCOMPARE(line.summary(), QStringLiteral("2x Cola, Water, Pizza (Mild, Stuffed)"));
        const QList<ComboItemSelection> parts = *line.comboSelections();
        // Two Colas, one Water and one Pizza: a part line of two units is stored as two equal
        // selections, which puts the pizza at index 3.
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts.at(0).groupIndex, 1);
        QCOMPARE(parts.at(0).itemIndex, 0);
        QVERIFY(parts.at(0).isSameAs(parts.at(1)));
        QCOMPARE(parts.at(3).summary, QStringLiteral("Mild, Stuffed"));
        // 3.00 for the pizza and 1.00 for the Stuffed crust, which was never tapped: a default
        // that costs extra is still charged.
        QCOMPARE(parts.at(3).unitPrice, 4.0);

        // The line back in a sheet: the same parts, quantity, price and line.
        ProductSheetInput edit;
        edit.product = deal;
        edit.existingItem = line;
        edit.noMeal = true;
        ProductSheetState sheet(edit);
        QCOMPARE(sheet.quantity(), 2);
        QCOMPARE(sheet.combo().count(1), 3);
        // The two equal Cola selections are joined again into one part line of two units.
        // Otherwise the sheet would show the same drink twice.
        QCOMPARE(sheet.combo().partLine(1, 0)->quantity(), 2);
        QCOMPARE(sheet.total(), 34.0);
        QCOMPARE(sheet.primaryLabel(), QStringLiteral("Update Cart"));
        const CartItem again = sheet.combo().buildLine(sheet.quantity());
        // Opening a line and saving it unchanged has to give an equal line, including the order of
        // the parts.
        QVERIFY(again.isSameAs(line));
        QCOMPARE(again.summary(), line.summary());
        QCOMPARE(again.unitPrice(), line.unitPrice());

        // Parts whose group or item no longer exists are dropped.
        QList<ComboItemSelection> stale = parts;
        // The deal has two groups and two drinks, so group 5 and item 9 point past the end.
        // Loading skips them and keeps the four valid parts instead of failing.
        stale.append(ComboItemSelection{.groupIndex = 5, .itemIndex = 0});
        stale.append(ComboItemSelection{.groupIndex = 1, .itemIndex = 9});
        ComboBuilder loaded(deal);
        loaded.load(CartItem(deal, 1, {}, 0, {.comboSelections = stale}));
        QCOMPARE(loaded.totalCount(), 4);
    }

    void defaultPartPricedLikeItsOwnSheet()
    {
        const MenuProduct deal = combo(QJsonArray{group("Mains", 1, 1, QJsonArray{item(1, "Pizza", 3.0, true, stuffedPizza())})});
        const ComboGroupItem &pizza = deal.comboGroups().at(0).items.at(0);
        // The pizza is marked as customisable, but both of its groups have a default, so it can be
        // taken with one tap. The pizza with sizes in the pre-fill test does need its sheet.
        QVERIFY(!ComboBuilder::needsOwnSheet(pizza));
        const CartItem byDefault = ComboBuilder::defaultLine(pizza);
        ProductSheetInput in;
        in.product = pizza.product;
        in.noMeal = true;
        // The sheet is built and read without a single tap. Its line must cost the same 4.00 as
        // the one-tap line, or the price would depend on whether the customer looked at the
        // options.
        const CartItem bySheet = ProductSheetState(in).buildLine();
        QCOMPARE(byDefault.unitPrice(), 4.0);
        QCOMPARE(byDefault.unitPrice(), bySheet.unitPrice());
        // The keys are the group ids from the menu. A crust group holds a list of option indexes,
        // a spicy group a single one.
        QCOMPARE(byDefault.selectedCrustGroups()->value(5), QList<int>{0});
        QCOMPARE(byDefault.selectedSpicyGroups()->value(4), 0);
        QVERIFY(!byDefault.selectedSize());
    }

    void nestedSheetsKeepTheGroupsMaximum()
    {
        const MenuProduct deal = combo(QJsonArray{group("Burgers", 1, 3, QJsonArray{item(1, "Burger", 0, true, mealPart()),
                                                                                   item(2, "Wrap", 0)})});
        ComboBuilder b(deal);
        b.put(0, 1, ComboBuilder::defaultLine(b.groups().at(0).items.at(1)));
        QVERIFY(b.plus(0, 1));
        // Two Wraps count against the Burger, but its own units would not. The Burger's sheet adds
        // its own quantity to this number.
        QCOMPARE(b.usedByOthers(0, 0), 2);

        // The part's sheet, as the combo opens it: room for one unit, on both sheets.
        ProductSheetInput part;
        part.product = deal.comboGroups().at(0).items.at(0).product;
        part.noMeal = false;
        // Both limits travel with the input: with 2 of 3 units used by others, the part's sheet
        // starts at 1 and is already at the maximum.
        part.maxQuantity = b.groups().at(0).maxItems;
        part.usedQuantity = b.usedByOthers(0, 0);
        ProductSheetState sheet(part);
        QVERIFY(!sheet.canIncrease());
        QVERIFY(sheet.leadsToSecondSheet());
        // The second sheet gets its limits through secondSheetInput(). If they were lost on the
        // way, the group could be overfilled from there.
        SecondSheetState second(sheet.secondSheetInput());
        QVERIFY(!second.canIncrease());
        // Calling increase() at the limit changes nothing, so the limit holds even if a view
        // leaves its button enabled.
        second.increase();
        QCOMPARE(second.quantity(), 1);
    }

    void tapDecisions()
    {
        // Plain is marked as customisable but has no options at all, while the Burger can be a
        // meal with sides and drinks.
        const MenuProduct deal = combo(QJsonArray{group("Burgers", 0, 2, QJsonArray{item(1, "Burger", 0, true, mealPart()),
                                                                                   item(2, "Plain", 0, true)})});
        ComboBuilder b(deal);
        const ComboGroupItem &burger = deal.comboGroups().at(0).items.at(0);
        QVERIFY(ComboBuilder::eligibleForMeal(burger));
        QVERIFY(!ComboBuilder::eligibleForMeal(deal.comboGroups().at(0).items.at(1)));

        QCOMPARE(b.tap(0, 0, false).kind, ComboBuilder::Tap::Kind::AskMeal);
        // While an existing combo line is edited, a meal part opens as a meal without the question.
        const ComboBuilder::Tap editing = b.tap(0, 0, true);
        QCOMPARE(editing.kind, ComboBuilder::Tap::Kind::NewPart);
        QCOMPARE(editing.noMeal, false);
        // As a meal the Burger needs a side and a drink, so there is no default to take. Without
        // the meal it can be entered at once.
        QVERIFY(!b.takesDefault(0, 0, false));
        QVERIFY(b.takesDefault(0, 0, true));

        // A chosen meal part opens again as a meal; a chosen plain part without options does nothing.
        b.put(0, 0, CartItem(burger.product, 1, QStringLiteral("Fries, Cola"), 9.0,
                             {.selectedSides = CountSelection{{0, 1}}, .isMeal = true}));
        // The chosen line remembers that it is a meal, so the tap leads back to that part without
        // asking again.
        const ComboBuilder::Tap again = b.tap(0, 0, false);
        QCOMPARE(again.kind, ComboBuilder::Tap::Kind::EditPart);
        QCOMPARE(again.noMeal, false);
        b.put(0, 1, ComboBuilder::defaultLine(deal.comboGroups().at(0).items.at(1)));
        QCOMPARE(b.tap(0, 1, false).kind, ComboBuilder::Tap::Kind::Nothing);
        // A single unit is written without a count, unlike the "2x Fries" of a pre-filled group.
        QCOMPARE(b.partsText(0), QStringLiteral("Burger, Plain"));
    }

    void tilesOfTheSheet()
    {
        ProductSheetInput in;
        in.product = combo(QJsonArray{group("Drinks", 1, 0, QJsonArray{item(1, "Cola", 0), item(2, "Shake", 1.2)})});
        ProductSheetState sheet(in);
        QCOMPARE(sheet.heightFraction(), ProductSheetState::kTallHeight);
        QVariantMap section = sheet.comboSections().constFirst().toMap();
        // The maximum of 0 is shown as an infinity sign, since a plain 0 would read as a limit of
        // none.
        QCOMPARE(section.value("badge").toString(), QStringLiteral("Min: 1 & Max: \u221E"));
        QVERIFY(!section.value("satisfied").toBool());
        // A free item shows no price until it is chosen, and then it shows +£0.00. The Shake shows
        // its surcharge from the start.
        QCOMPARE(section.value("items").toList().at(0).toMap().value("priceText").toString(), QString());
        QCOMPARE(section.value("items").toList().at(1).toMap().value("priceText").toString(), QStringLiteral("+£1.20"));
        sheet.combo().put(0, 0, ComboBuilder::defaultLine(sheet.combo().groups().at(0).items.at(0)));
        // The section map is a copy taken at the time of the call, so it has to be fetched again
        // to show the new part.
        section = sheet.comboSections().constFirst().toMap();
        QCOMPARE(section.value("items").toList().at(0).toMap().value("priceText").toString(), QStringLiteral("+£0.00"));
        QVERIFY(section.value("items").toList().at(0).toMap().value("plusEnabled").toBool());
        QVERIFY(section.value("satisfied").toBool());

        // Nothing chosen: the sheet's primary button refuses with the combo message.
        ProductSheetState empty(in);
        // The refusal leaves the result empty, so whoever opened the sheet gets no line, while the
        // message appears as a request of its own.
        empty.primary();
        QCOMPARE(Presenter::instance()->history().last().message, ComboBuilder::kNothingChosenText);
        QVERIFY(!empty.result());
        // The group has a minimum of 1 and holds one Cola, so the same button now produces the
        // combo's line.
        sheet.primary();
        QVERIFY(sheet.result());
        QCOMPARE(sheet.result()->summary(), QStringLiteral("Cola"));
    }
};

QTEST_MAIN(TestComboBuilder)
#include "tst_combo_builder.moc"
