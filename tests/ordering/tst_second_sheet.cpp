// The second sheet without its view: how it starts, its totals and line, the checks before adding
// with their messages, the rows' taps and limits, and the rule that moves on to the next section.

#include "product_fixtures.h"

#include "core/kiosk_config.h"
#include "core/money.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "ordering/second_sheet_state.h"

#include <QSignalSpy>
#include <QTest>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Builds one choose group as product JSON. The limits are written as given even when opts is
// empty, which lets a test describe a group that asks for 2 choices yet has nothing to pick.
QJsonObject chooseGroup(const QString &name, const QString &type, int min, int max, QJsonArray opts)
{
    return QJsonObject{{"name", name}, {"selection_type", type}, {"min_choices", min}, {"max_choices", max}, {"options", opts}};
}

// Options 0, 1 and 2 of the groups below, which the tests address by index. None is marked as a
// default, so a group built from these starts with nothing chosen. Ketchup costs nothing and Mayo
// 0.5, the price the totals test counts on.
QJsonArray threeSauces()
{
    return options({QJsonObject{{"name", "Mayo"}, {"price", 0.5}}, named("Ketchup", 0), named("Aioli", 0.3)});
}

// Builds the input the product sheet would pass on. productTotal is for the whole quantity, not
// for one unit, so a total of 20.0 for 2 gives a base price of 10.0. quantity must not be 0, since
// it is the divisor.
SecondSheetInput inputFor(const QJsonObject &json, int quantity = 1, double productTotal = 10.0)
{
    SecondSheetInput in;
    in.product = productOf(json);
    in.quantity = quantity;
    in.productTotal = productTotal;
    in.basePrice = productTotal / quantity;
    if (in.product.hasAddon()) {
        // What the product sheet hands over for a new line: each group's default options.
        const QList<ChooseGroup> &groups = in.product.addon()->chooseGroups;
        // Each group gets an entry under its index, with an empty list when no option is a
        // default. The lists hold option indexes: defaults on the first and third options give {0,
        // 2}.
        for (int g = 0; g < groups.size(); ++g) {
            QList<int> defaults;
            for (int o = 0; o < groups.at(g).options.size(); ++o) {
                if (groups.at(g).options.at(o).isDefault)
                    defaults.append(o);
            }
            in.chooseSelections.insert(g, defaults);
        }
    }
    return in;
}

} // namespace

// Drives SecondSheetState directly through the calls a view would make and reads back its state,
// signals and built line. Qt Test runs the private slots as tests, and a slot ending in _data
// fills the table for the slot of the same name. Sections are known by the ids "choose_" plus the
// group's index, "sides" and "drinks".
class TestSecondSheet : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test. The factor shortens scaled delays to a hundredth, so the
    // tests that wait for the next section to open finish quickly.
    void initTestCase()
    {
        TimeScale::setFactorForTests(0.01);
    }

    // Runs before each test and each data row. The configuration and the presenter are shared by
    // the whole process, so without the reset a message from an earlier row could still be the
    // last one in the history. The pound sign is set after the reset because totalText() is
    // compared with it.
    void init()
    {
        KioskConfig::resetForTests();
        KioskConfig::setCurrencySymbol(QStringLiteral("£"));
        Presenter::resetForTests();
    }

    // The unit price is the base price plus the meal choices, and the quantity multiplies the sum.
    // Here 20.0 / 2 = 10.0, plus Fries 1.5 and two Mayo at 0.5 make 12.5, so 2 units cost 25.0 and
    // 3 cost 37.5.
    void totalsPriceMealChoicesPerUnit()
    {
        QJsonObject json{{"name", "Wrap"}, {"price", 10.0},
                         {"choose_groups", options({chooseGroup("Sauce", "multiple", 0, 3, threeSauces())})},
                         {"sides", QJsonObject{{"items", options({named("Fries", 1.5)})}, {"min_qty", 0}, {"max_qty", 0}}}};
        SecondSheetInput in = inputFor(json, 2, 20.0);
        SecondSheetState sheet(in);
        QCOMPARE(sheet.quantity(), 2);
        sheet.tapSide(0);
        // The tap chooses Mayo once and the plus raises it to 2, so chooseExtra() is 2 x 0.5 =
        // 1.0. Both extras are for one unit, whatever the sheet's quantity.
        sheet.tapOption(0, 0);
        sheet.optionPlus(0, 0);
        QCOMPARE(sheet.sidesExtra(), 1.5);
        QCOMPARE(sheet.chooseExtra(), 1.0);
        QCOMPARE(Money::round2(sheet.total()), 25.0);
        QCOMPARE(sheet.totalText(), QStringLiteral("£25.00"));
        // Building a line leaves the sheet usable: the quantity is raised afterwards and a second
        // line is built from the same choices.
        CartItem line = sheet.buildLine();
        QCOMPARE(line.quantity(), 2);
        QCOMPARE(Money::round2(line.unitPrice()), 12.5);

        sheet.increase();
        QCOMPARE(Money::round2(sheet.total()), 37.5);
        line = sheet.buildLine();
        QCOMPARE(line.quantity(), 3);
        QCOMPARE(Money::round2(line.unitPrice()), 12.5);
        // The line keeps choices as a list with one entry per piece, so two Mayo become {0, 0}.
        // Sides stay a map from index to count.
        QCOMPARE(line.chooseSelections()->value(0), (QList<int>{0, 0}));
        QCOMPARE(line.selectedSides()->value(0), 1);
        // From 3, the first two calls go to 2 and 1, and the third has no effect because the
        // quantity stops at 1.
        sheet.decrease();
        sheet.decrease();
        sheet.decrease();
        QCOMPARE(sheet.quantity(), 1);
    }

    // A new line takes the defaults from the input, while an edited line takes its own choices.
    // The input for the edit also carries the defaults {0, 2}, yet the sheet must show {2, 2} from
    // the line, as option 2 counted twice.
    void startsFromDefaultsOrFromTheEditedLine()
    {
        QJsonObject json{{"name", "Bowl"}, {"price", 6.0},
                         {"choose_groups", options({chooseGroup("Sauce", "multiple", 0, 3,
                                                               options({QJsonObject{{"name", "Mayo"}, {"is_default", true}},
                                                                        named("Ketchup", 0),
                                                                        QJsonObject{{"name", "Aioli"}, {"is_default", true}}})),
                                                   chooseGroup("Base", "single", 0, 1, options({named("Rice", 0)}))})},
                         {"sides", QJsonObject{{"items", options({named("Fries", 1.5)})}}}};
        SecondSheetState fresh(inputFor(json));
        QCOMPARE(fresh.chooseSelections().value(0), (CountSelection{{0, 1}, {2, 1}}));
        // A group without defaults still reads as an empty selection, and the sides start with
        // nothing chosen.
        QCOMPARE(fresh.chooseSelections().value(1), CountSelection());
        QVERIFY(fresh.selectedSides().isEmpty());
        QCOMPARE(fresh.openSection(), QStringLiteral("choose_0"));

        SecondSheetInput edit = inputFor(json);
        edit.existingItem = CartItem(edit.product, 1, {}, 9.0,
                                     {.chooseSelections = ChoiceSelection{{0, {2, 2}}}, .selectedSides = CountSelection{{0, 2}}, .isMeal = true});
        SecondSheetState edited(edit);
        QCOMPARE(edited.chooseSelections().value(0), (CountSelection{{2, 2}}));
        QVERIFY(edited.chooseSelections().contains(1)); // every group has an entry
        QCOMPARE(edited.selectedSides(), (CountSelection{{0, 2}}));
        QCOMPARE(edited.openSection(), QStringLiteral("choose_0")); // every minimum met
        QCOMPARE(edited.primaryLabel(), QStringLiteral("Update Cart"));
        // A group with nothing chosen is on the line as an empty list.
        QCOMPARE(edited.buildLine().chooseSelections()->value(1, {-1}), QList<int>{});
    }

    // A new line opens at the start of the sheet, whereas an edited line opens at the first
    // section whose minimum is not met. The row names state which of the two applies.
    void firstOpenSection_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("open");
        const QJsonObject sides{{"items", options({named("Fries", 1.5)})}, {"min_qty", 1}};
        const QJsonObject drinks{{"items", options({named("Cola", 1.0)})}, {"min_qty", 1}};
        // The first group has no options, so the sides are expected to open, even though the
        // second group does have options.
        QTest::newRow("first group without options, sides")
            << QJsonObject{{"name", "A"}, {"choose_groups", options({chooseGroup("Empty", "single", 0, 1, {}),
                                                                      chooseGroup("Sauce", "single", 0, 1, threeSauces())})},
                           {"sides", sides}}
            << false << "sides";
        QTest::newRow("drinks only") << QJsonObject{{"name", "A"}, {"drinks", drinks}} << false << "drinks";
        // Sauce has a minimum of 0 and is met with nothing chosen. Dip needs 2 and has none, so
        // the sheet opens at index 1.
        QTest::newRow("edited, second group short")
            << QJsonObject{{"name", "A"}, {"choose_groups", options({chooseGroup("Sauce", "single", 0, 1, threeSauces()),
                                                                      chooseGroup("Dip", "multiple", 2, 3, threeSauces())})}}
            << true << "choose_1";
        // Sides with a minimum of 0 count as met, so the edit skips them and opens the drinks,
        // which need 1.
        QTest::newRow("edited, drinks short")
            << QJsonObject{{"name", "A"}, {"sides", QJsonObject{{"items", options({named("Fries", 1.5)})}, {"min_qty", 0}}}, {"drinks", drinks}}
            << true << "drinks";
        // With no groups, sides or drinks there is no section to open, and the id is an empty
        // string.
        QTest::newRow("nothing to choose") << QJsonObject{{"name", "A"}, {"price", 1}} << false << "";
    }

    // The edited rows get a line with no choices at all, so a section with a minimum above 0 is
    // short by its full amount.
    void firstOpenSection()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, edited);
        SecondSheetInput in = inputFor(json);
        if (edited)
            in.existingItem = CartItem(in.product, 1, {}, 1.0, {.chooseSelections = ChoiceSelection{}, .isMeal = true});
        SecondSheetState sheet(in);
        QTEST(sheet.openSection(), "open");
    }

    // Each row gives the message expected from a failed add and the section it scrolls to. An
    // empty message means the add must succeed, and scrolledTo is then not read.
    void addCheckMessages_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("scrolledTo");
        const QJsonObject sides{{"items", options({named("Fries", 1.5)})}, {"min_qty", 1}};
        const QJsonObject drinks{{"items", options({named("Cola", 1.0)})}, {"min_qty", 1}};
        // The group's name goes into the message exactly as it was given, with its outer spaces. A
        // minimum of 1 takes "item", and the next row's 2 takes "items".
        QTest::newRow("one item")
            << QJsonObject{{"name", "A"}, {"choose_groups", options({chooseGroup(" Sauce ", "multiple", 1, 3, threeSauces())})}}
            << "Please select minimum 1 item from \" Sauce \"." << "choose_0";
        QTest::newRow("two items")
            << QJsonObject{{"name", "A"}, {"choose_groups", options({chooseGroup("Dip", "multiple", 2, 3, threeSauces())})}}
            << "Please select minimum 2 items from \"Dip\"." << "choose_0";
        // Both the group and the sides are short here. The group is reported first and alone, so
        // the customer gets one message per press.
        QTest::newRow("choice before sides")
            << QJsonObject{{"name", "A"}, {"choose_groups", options({chooseGroup("Dip", "multiple", 1, 3, threeSauces())})}, {"sides", sides}}
            << "Please select minimum 1 item from \"Dip\"." << "choose_0";
        // Missing sides and drinks share one message, and the scroll goes to the sides, the
        // earlier of the two sections.
        QTest::newRow("sides and drinks")
            << QJsonObject{{"name", "A"}, {"sides", sides}, {"drinks", drinks}}
            << "Please select Sides and Drinks before adding to cart." << "sides";
        QTest::newRow("drinks only")
            << QJsonObject{{"name", "A"}, {"sides", QJsonObject{{"items", options({named("Fries", 1.5)})}, {"min_qty", 0}}}, {"drinks", drinks}}
            << "Please select Drinks before adding to cart." << "drinks";
        QTest::newRow("a minimum without options never blocks")
            << QJsonObject{{"name", "A"}, {"choose_groups", options({chooseGroup("Dip", "multiple", 2, 3, {})})}}
            << "" << "";
    }

    // A refused add shows one message, scrolls once and builds no line. The spy is connected
    // before addToCart() so that it catches the signal, which has to come during the call because
    // no event loop runs before the check.
    void addCheckMessages()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, message);
        SecondSheetState sheet(inputFor(json));
        QSignalSpy scrolled(&sheet, &SecondSheetState::scrollToSection);
        // Remembered so the end of the test can show that a refused add scrolls to a section
        // without opening or closing one.
        const QString open = sheet.openSection();
        sheet.addToCart();
        if (message.isEmpty()) {
            QCOMPARE(sheet.outcome(), SecondSheetState::Outcome::Added);
            QVERIFY(sheet.line());
            return;
        }
        QCOMPARE(Presenter::instance()->history().last().message, message);
        QCOMPARE(Presenter::instance()->history().last().title, QStringLiteral("Selection Required"));
        QCOMPARE(scrolled.size(), 1);
        QTEST(scrolled.first().at(0).toString(), "scrolledTo");
        QCOMPARE(scrolled.first().at(1).toInt(), SecondSheetState::kErrorScrollMs);
        QVERIFY(!sheet.line());
        QCOMPARE(sheet.openSection(), open);
    }

    // The error mark is separate from completeness. Choosing Fries meets the minimum of 1, but the
    // mark set by the failed add stays until addToCart() checks again.
    void errorMarksStayUntilTheNextPress()
    {
        QJsonObject json{{"name", "A"}, {"sides", QJsonObject{{"items", options({named("Fries", 1.5), named("Salad", 2)})}, {"min_qty", 1}, {"max_qty", 2}}}};
        SecondSheetState sheet(inputFor(json));
        sheet.addToCart();
        QVERIFY(sheet.sidesError());
        sheet.tapSide(0);
        QVERIFY(sheet.isSidesComplete());
        const QVariantMap section = sheet.sections().constFirst().toMap();
        QVERIFY(section.value("error").toBool()); // still red
        sheet.addToCart();
        QVERIFY(!sheet.sidesError());
        QCOMPARE(sheet.outcome(), SecondSheetState::Outcome::Added);
        // "Cancel" after the add changes nothing.
        sheet.cancel();
        QCOMPARE(sheet.outcome(), SecondSheetState::Outcome::Added);
    }

    // The summary joins the add-on text, choices, sides and drinks in that order with commas. A
    // count of 1 shows the bare name and a higher one adds " x 2". An empty add-on text leaves no
    // leading comma.
    void summaryOfAllChoices()
    {
        QJsonObject json{{"name", "Wrap"},
                         {"choose_groups", options({chooseGroup("Sauce", "multiple", 0, 3, threeSauces())})},
                         {"sides", QJsonObject{{"items", options({named("Fries", 1.5)})}}},
                         {"drinks", QJsonObject{{"items", options({named("Cola", 1.0)})}}}};
        SecondSheetInput in = inputFor(json);
        in.addonSummary = QStringLiteral("Large");
        SecondSheetState sheet(in);
        sheet.optionPlus(0, 0);
        sheet.optionPlus(0, 0);
        sheet.tapSide(0);
        sheet.drinkPlus(0);
        sheet.drinkPlus(0);
        QCOMPARE(sheet.summary(), QStringLiteral("Large, Mayo x 2, Fries, Cola x 2"));
        in.addonSummary.clear();
        SecondSheetState bare(in);
        bare.optionPlus(0, 0);
        bare.optionPlus(0, 0);
        QCOMPARE(bare.summary(), QStringLiteral("Mayo x 2"));
        // An option taken away and chosen again goes last.
        bare.tapOption(0, 1);
        bare.tapOption(0, 0);
        bare.tapOption(0, 0);
        QCOMPARE(bare.summary(), QStringLiteral("Ketchup, Mayo"));
        QCOMPARE(bare.includedByDefault(), QStringList());
    }

    // Covers two ways a section closes by itself: a tap in a single group, and the tap that fills
    // a multiple group. The next section with options then opens after a delay, so the move from
    // group 0 skips the empty group 1 and lands on group 2.
    void singleGroupReplacesClosesAndMovesOn()
    {
        QJsonObject json{{"name", "A"},
                         {"choose_groups", options({chooseGroup("Sauce", "single", 0, 1, threeSauces()),
                                                    chooseGroup("Empty", "single", 0, 1, {}),
                                                    chooseGroup("Choose a dip", "multiple", 0, 3, threeSauces())})}};
        SecondSheetState sheet(inputFor(json));
        QSignalSpy scrolled(&sheet, &SecondSheetState::scrollToSection);
        sheet.tapOption(0, 0);
        QCOMPARE(sheet.openSection(), QString()); // closed at once
        // The section is reopened before the event loop has run, so the delayed move from the
        // first tap cannot have happened yet. QTRY_COMPARE below runs the loop and lets it happen.
        sheet.toggleSection(QStringLiteral("choose_0"));
        sheet.tapOption(0, 1);
        QCOMPARE(sheet.chooseSelections().value(0), (CountSelection{{1, 1}}));
        QTRY_COMPARE(sheet.openSection(), QStringLiteral("choose_2"));
        QCOMPARE(scrolled.last().at(0).toString(), QStringLiteral("choose_2"));

        // Three row taps fill a group of at most 3 and close it; a fourth does nothing.
        sheet.tapOption(2, 0);
        sheet.tapOption(2, 1);
        QCOMPARE(sheet.openSection(), QStringLiteral("choose_2"));
        // Taking Mayo's neighbour from 1 to 0 removes its entry. The two pluses then bring option
        // 0 from 1 to 3, which fills the group on its own.
        sheet.optionMinus(2, 1);
        sheet.optionPlus(2, 0);
        sheet.optionPlus(2, 0); // the plus reaches 3 without closing
        QCOMPARE(sheet.openSection(), QStringLiteral("choose_2"));
        sheet.tapOption(2, 2);
        QCOMPARE(sheet.chooseSelections().value(2), (CountSelection{{0, 3}}));
        sheet.tapOption(2, 0); // a tap on a chosen row removes it whatever its count
        sheet.tapOption(2, 1);
        sheet.tapOption(2, 2);
        sheet.tapOption(2, 0);
        QCOMPARE(sheet.openSection(), QString());
        // The group already holds 3 pieces, one of each option, so this plus is beyond its
        // maximum.
        sheet.optionPlus(2, 0);
        QCOMPARE(sheet.chooseSelections().value(2).size(), 3);
        // A name that already starts with "Choose" is used as the title unchanged. Others get
        // "Choose Your " in front, as headers() checks.
        QCOMPARE(SecondSheetState::chooseGroupTitle(productOf(json).addon()->chooseGroups.at(2)), QStringLiteral("Choose a dip"));
    }

    // For a choose group a maximum of 0 means that nothing can be chosen, by tap or by plus. This
    // differs from sides, where 0 stands for no limit.
    void choiceLimits()
    {
        QJsonObject json{{"name", "A"},
                         {"choose_groups", options({chooseGroup("None", "multiple", 0, 0, threeSauces()),
                                                    chooseGroup("One", "single", 0, 3, threeSauces())})}};
        SecondSheetState sheet(inputFor(json));
        sheet.tapOption(0, 0);
        sheet.optionPlus(0, 0);
        QVERIFY(sheet.chooseSelections().value(0).isEmpty());
        // A single group with a maximum of 3: the plus of an unchosen option makes it the only one.
        sheet.optionPlus(1, 0);
        sheet.optionPlus(1, 2);
        QCOMPARE(sheet.chooseSelections().value(1), (CountSelection{{2, 1}}));
        // Option 2 is already chosen, and a single group holds one piece even with a maximum of 3,
        // so the count stays at 1.
        sheet.optionPlus(1, 2);
        QCOMPARE(sheet.chooseSelections().value(1), (CountSelection{{2, 1}}));
        // The maximum of 3 still gives the rows a stepper. The unchosen row 0 has its plus
        // highlighted, while the plus of the chosen row 2 is disabled.
        const QVariantList rows = sheet.sections().at(1).toMap().value("rows").toList();
        QVERIFY(rows.at(0).toMap().value("showStepper").toBool());
        QVERIFY(rows.at(0).toMap().value("plusHighlighted").toBool());
        QVERIFY(!rows.at(2).toMap().value("plusEnabled").toBool());
    }

    // With a maximum of 1 the sides behave like a single group: no stepper, a tap replaces the
    // choice and closes the section. With a maximum of 2 the drinks refuse further pieces instead
    // of replacing any.
    void sidesAndDrinksLimits()
    {
        QJsonObject json{{"name", "A"},
                         {"sides", QJsonObject{{"items", options({named("Fries", 1.5), named("Salad", 2)})}, {"max_qty", 1}}},
                         {"drinks", QJsonObject{{"items", options({named("Cola", 1.0), named("Water", 0.8)})}, {"max_qty", 2}}}};
        SecondSheetState sheet(inputFor(json));
        QCOMPARE(sheet.openSection(), QStringLiteral("sides"));
        QVERIFY(!sheet.sections().at(0).toMap().value("rows").toList().at(0).toMap().value("showStepper").toBool());
        sheet.tapSide(0);
        QCOMPARE(sheet.openSection(), QString());
        sheet.toggleSection(QStringLiteral("sides"));
        sheet.tapSide(1); // replaces the chosen side
        QCOMPARE(sheet.selectedSides(), (CountSelection{{1, 1}}));
        QTRY_COMPARE(sheet.openSection(), QStringLiteral("drinks"));

        sheet.drinkPlus(0);
        sheet.drinkPlus(0);
        // Two Colas already fill the drinks, so neither the plus nor the tap on Water changes
        // anything. After one Cola is taken away, the same tap adds Water and fills the section
        // again.
        sheet.drinkPlus(1);
        sheet.tapDrink(1);
        QCOMPARE(sheet.selectedDrinks(), (CountSelection{{0, 2}}));
        QVERIFY(!sheet.sections().at(1).toMap().value("rows").toList().at(1).toMap().value("plusEnabled").toBool());
        sheet.drinkMinus(0);
        sheet.tapDrink(1);
        QCOMPARE(sheet.selectedDrinks(), (CountSelection{{0, 1}, {1, 1}}));
        QCOMPARE(sheet.openSection(), QString()); // full drinks close; nothing follows them
    }

    // A limit is left out of a choose group's header when it says nothing useful: 0 to 1 gives no
    // text, 0 to 3 gives the maximum alone, and 1 to 2 gives both.
    void headers()
    {
        ChooseGroup g;
        g.name = QStringLiteral("Sauce");
        QCOMPARE(SecondSheetState::chooseGroupTitle(g), QStringLiteral("Choose Your Sauce"));
        g.minChoices = 0;
        g.maxChoices = 1;
        QCOMPARE(SecondSheetState::chooseLimitsText(g), QString());
        g.maxChoices = 3;
        QCOMPARE(SecondSheetState::chooseLimitsText(g), QStringLiteral("Maximum: 3"));
        g.minChoices = 1;
        g.maxChoices = 2;
        QCOMPARE(SecondSheetState::chooseLimitsText(g), QStringLiteral("Minimum: 1  Maximum: 2"));
        QJsonObject json{{"name", "A"}, {"sides", QJsonObject{{"items", options({named("Fries", 1.5)})}, {"max_qty", 0}}}};
        SecondSheetState sheet(inputFor(json));
        // The JSON has no min_qty, which counts as 1 for sides, and a max_qty of 0 is shown as the
        // infinity sign.
        QCOMPARE(sheet.sidesLimitsText(), QStringLiteral("Minimum: 1  Maximum: \u221E"));
        for (int i = 0; i < 10; ++i)
            sheet.sidePlus(0);
        QCOMPARE(sheet.totalSideQty(), 10);
        // The first tap removes all ten Fries at once, and the second chooses one again.
        sheet.tapSide(0);
        sheet.tapSide(0);
        QCOMPARE(sheet.openSection(), QStringLiteral("sides")); // no maximum: never closes by itself
    }

    // Chips list a group's choices while its section is closed. The group starts open, so the list
    // is empty until toggleSection() closes it. A chip writes the count with a multiplication
    // sign, unlike the "x 2" of the summary.
    void chipsOfAClosedGroup()
    {
        QJsonObject json{{"name", "A"}, {"choose_groups", options({chooseGroup("Sauce", "multiple", 0, 5, threeSauces())})}};
        SecondSheetState sheet(inputFor(json));
        sheet.optionPlus(0, 0);
        sheet.optionPlus(0, 0);
        sheet.optionPlus(0, 1);
        QVERIFY(sheet.sections().at(0).toMap().value("chips").toStringList().isEmpty());
        sheet.toggleSection(QStringLiteral("choose_0"));
        QCOMPARE(sheet.sections().at(0).toMap().value("chips").toStringList(),
                 (QStringList{QStringLiteral("Mayo \u00D72"), QStringLiteral("Ketchup")}));
    }

    // The add-on text is split at its commas, each part is trimmed and empty parts are dropped, so
    // "Large, , Thin " gives Large and Thin. The ingredients follow as long as no ingredient
    // option is set.
    void includedByDefault()
    {
        QJsonObject json{{"name", "A"}, {"customize_groups", options({QJsonObject{{"ingredients", options({named("Onion", 0), named("Tomato", 0)})}}})}};
        SecondSheetInput in = inputFor(json);
        in.addonSummary = QStringLiteral("Large, , Thin ");
        QCOMPARE(SecondSheetState(in).includedByDefault(), (QStringList{"Large", "Thin", "Onion", "Tomato"}));
        // One entry is enough to leave out both ingredients, Tomato as well as Onion, and the
        // add-on parts remain.
        in.ingredientOptions.insert(QStringLiteral("0_0"), QStringLiteral("regular"));
        QCOMPARE(SecondSheetState(in).includedByDefault(), (QStringList{"Large", "Thin"}));
    }

    // The room is the maximum less what is already used: 3 - 1 = 2. The sheet starts at 1, the
    // first plus reaches 2, and the second is refused.
    void quantityPlusKeepsTheComboGroupsRoom()
    {
        QJsonObject json{{"name", "A"}, {"sides", QJsonObject{{"items", options({named("Fries", 1.5)})}}}};
        SecondSheetInput in = inputFor(json);
        in.maxQuantity = 3;
        in.usedQuantity = 1;
        SecondSheetState sheet(in);
        sheet.increase();
        sheet.increase();
        QCOMPARE(sheet.quantity(), 2);
        QVERIFY(!sheet.canIncrease());
    }

    // The tap closes the group and would open the sides after the delay, but cancel() comes first.
    // The finished sheet must then stay as it is, with no section open and no line.
    void closingWithinTheDelayOpensNothing()
    {
        QJsonObject json{{"name", "A"},
                         {"choose_groups", options({chooseGroup("Sauce", "single", 0, 1, threeSauces())})},
                         {"sides", QJsonObject{{"items", options({named("Fries", 1.5)})}}}};
        SecondSheetState sheet(inputFor(json));
        sheet.tapOption(0, 0);
        sheet.cancel();
        // Waits five times the scaled delay with the event loop running, long enough for a move
        // still pending to show itself.
        QTest::qWait(TimeScale::scaled(SecondSheetState::kNextSectionDelayMs) * 5);
        QCOMPARE(sheet.openSection(), QString());
        QCOMPARE(sheet.outcome(), SecondSheetState::Outcome::Closed);
        QVERIFY(!sheet.line());
    }
};

// Creates an application object, which the timers behind QTRY_COMPARE, qWait() and the delayed
// section change need. The appless variant would not provide one.
QTEST_MAIN(TestSecondSheet)
#include "tst_second_sheet.moc"
