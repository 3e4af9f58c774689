// The tap flow through the presenter, with the sheets answered by the test: the meal question, the
// product sheet, the second sheet, merging into the cart, the suggestions sheet or the notice,
// editing a line in place, and a combo part taken through its nested sheets.

#include "support/process_state.h"
#include "product_fixtures.h"

#include "core/inactivity_service.h"
#include "core/kiosk_config.h"
#include "core/money.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "ordering/add_to_cart_flow.h"
#include "ordering/product_sheet_state.h"
#include "ordering/second_sheet_state.h"
#include "ordering/sheet_support.h"
#include "ordering/suggestions_sheet_state.h"

#include <QScopeGuard>
#include <QTest>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Water has no meal price, choices or suggestions, so a flow started with it opens the product
// sheet at once and ends with the notice.
QJsonObject waterJson()
{
    return QJsonObject{{"id", 2}, {"name", "Water"}, {"price", 1.2}};
}

} // namespace

// The tests play the customer. They start a flow coroutine, look up the request it opened in the
// process-wide Presenter by tag, then answer that request or call its state object directly, and
// wait for the coroutine to finish. Because the Presenter is reset before each test, its history()
// holds just what the current test opened, so a test can also prove that a sheet never appeared.
class TestAddToCartFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // At a factor of 0.01 a wait of 3 s takes about 30 ms, which keeps timed steps well inside
        // the timeout of the QTRY macros.
        TimeScale::setFactorForTests(0.01);
    }

    void init()
    {
        KioskConfig::resetForTests();
        // The price texts are compared with this symbol in front, as in "£2.00" on a suggestion
        // tile.
        KioskConfig::setCurrencySymbol(QStringLiteral("£"));
        Presenter::resetForTests();
        // The sheets arm the run's idle timer: a fresh one, as a new run has.
        test::composeFreshApp();
    }

    void cleanup()
    {
        for (int id : Presenter::instance()->openIds())
            Presenter::instance()->close(id);
        // Objects released with deleteLater() live until their deferred delete event is handled.
        // Sending those events here destroys them before the next test begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void equalLinesMergeAndTheNoticeFollows()
    {
        // Real durations: the first notice must still be up when the second comes.
        TimeScale::setFactorForTests(1.0);
        // A failed QVERIFY or QCOMPARE returns from the function early. The guard still puts the
        // short factor back, or the tests after this one would run at real speed.
        auto restore = qScopeGuard([] { TimeScale::setFactorForTests(0.01); });
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        // Two rounds with the same product: the second must raise the quantity of the first line
        // instead of adding a line, and must put up a notice of its own.
        for (int round = 0; round < 2; ++round) {
            runAdd(flow, productOf(waterJson()));
            ProductSheetState *sheet = openState<ProductSheetState>(ProductSheetState::kTag);
            QVERIFY(sheet);
            QCOMPARE(sheet->primaryLabel(), QStringLiteral("Add to cart"));
            sheet->primary();
            // The coroutine may resume through the event loop after primary(), so the cart is not
            // read until the flag shows that the flow has finished.
            QTRY_VERIFY(m_added);
        }
        QCOMPARE(cart.count(), 1);
        QCOMPARE(cart.at(0).quantity(), 2);
        const PresenterRequest notice = Presenter::instance()->history().last();
        QCOMPARE(notice.kind, PresenterRequest::Kind::SnackBar);
        QCOMPARE(notice.tag, AddToCartFlow::kSnackBarTag);
        QCOMPARE(notice.message, QStringLiteral("Water added to cart"));
        QCOMPARE(notice.durationMs, 2000);
        QCOMPARE(notice.properties.value("bottomMargin").toInt(), AddToCartFlow::kSnackBarBottomOverCartBar);
        // The earlier notice was taken away for the new one.
        int snackBars = 0;
        // Each comparison adds 0 or 1. The first notice lasts 2000 ms and has not run out yet, so
        // a count of 1 shows that it was replaced, not that it expired.
        for (int id : Presenter::instance()->openIds())
            snackBars += Presenter::instance()->request(id)->kind == PresenterRequest::Kind::SnackBar;
        QCOMPARE(snackBars, 1);
        for (const PresenterRequest &r : Presenter::instance()->history())
            QVERIFY(r.tag != sheets::kMealQuestionTag);
    }

    void nothingIsAddedWithoutAnAnswerOrALine()
    {
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        bool ended = false;
        // This wrapper records that the flow ended, whatever it returned. m_added could not tell a
        // flow that ended without adding from one still waiting for an answer, as it is false in
        // both cases.
        auto watch = [&](QCoro::Task<bool> task) -> QCoro::Task<void> {
            co_await task;
            ended = true;
        };
        watch(flow.showProductModal(productOf(mealBurgerJson())));
        const int question = openId(sheets::kMealQuestionTag);
        QVERIFY(question > 0);
        // Dismissing the question is not the same as choosing "without meal": it ends the whole
        // flow, so the question stays the only request in the history.
        Presenter::instance()->answer(question, Presenter::kDismissed);
        QTRY_VERIFY(ended);
        QCOMPARE(Presenter::instance()->history().size(), 1); // no product sheet

        ended = false;
        watch(flow.showProductModal(productOf(waterJson())));
        ProductSheetState *sheet = openState<ProductSheetState>(ProductSheetState::kTag);
        // Cancelling the product sheet ends the flow with an empty cart. The sheet remains the
        // last request in the history, so nothing was shown after it.
        sheet->cancel();
        QTRY_VERIFY(ended);
        QVERIFY(cart.isEmpty());
        QCOMPARE(Presenter::instance()->history().last().tag, ProductSheetState::kTag); // no notice
    }

    void mealThroughTheSecondSheet_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<double>("unitPrice");
        QTest::addColumn<QString>("summary");
        // The meal costs 7.50, plus Fries at 1.50 and Cola at 1.00, which gives 10.00. Without the
        // meal the burger costs its own 5.00, and no sides or drinks reach the summary.
        QTest::newRow("meal") << sheets::kMakeMealAnswer << 10.0 << "Fries, Cola";
        QTest::newRow("without meal") << sheets::kWithoutMealAnswer << 5.0 << "";
    }

    void mealThroughTheSecondSheet()
    {
        QFETCH(int, answer);
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        runAdd(flow, productOf(mealBurgerJson()));
        Presenter::instance()->answer(openId(sheets::kMealQuestionTag), answer);
        ProductSheetState *sheet = openState<ProductSheetState>(ProductSheetState::kTag);
        QVERIFY(sheet);
        sheet->primary();
        if (answer == sheets::kMakeMealAnswer) {
            SecondSheetState *second = openState<SecondSheetState>(SecondSheetState::kTag);
            QVERIFY(second);
            // Sides and drinks each have a min_qty of 1, so this attempt is refused and the
            // message names both missing groups in one sentence.
            second->addToCart(); // sides and drinks are missing
            QCOMPARE(Presenter::instance()->history().last().message,
                     QStringLiteral("Please select Sides and Drinks before adding to cart."));
            // The refusal leaves the second sheet open, so the same state object can take the
            // missing choices once the message is closed.
            Presenter::instance()->close(openId(sheets::kSelectionRequiredTag));
            second->tapSide(0);
            second->tapDrink(0);
            second->addToCart();
        }
        QTRY_VERIFY(m_added);
        QCOMPARE(cart.count(), 1);
        QTEST(cart.at(0).unitPrice(), "unitPrice");
        QTEST(cart.at(0).summary(), "summary");
        QCOMPARE(cart.at(0).isMeal(), answer == sheets::kMakeMealAnswer);
        // A sheet left open here would mean that the flow ended without taking down what it had
        // shown, for instance the product sheet beneath the second sheet.
        for (int id : Presenter::instance()->openIds()) // every sheet has closed; a notice may be up
            QCOMPARE(Presenter::instance()->request(id)->kind, PresenterRequest::Kind::SnackBar);
    }

    void customizeReturnsToTheProductSheet()
    {
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        runAdd(flow, productOf(mealBurgerJson()));
        Presenter::instance()->answer(openId(sheets::kMealQuestionTag), sheets::kMakeMealAnswer);
        ProductSheetState *sheet = openState<ProductSheetState>(ProductSheetState::kTag);
        // The quantity is raised before going on, so that the way back can be checked: it must
        // still be 2 when the product sheet is used again.
        sheet->increase();
        sheet->primary();
        SecondSheetState *second = openState<SecondSheetState>(SecondSheetState::kTag);
        second->tapSide(1);
        second->customize();
        // openId() gives 0 when no request has the tag, after polling for about a second, and 0 is
        // not the id of an open request. The condition therefore holds once the second sheet is
        // gone.
        QTRY_VERIFY(!Presenter::instance()->isOpen(openId(SecondSheetState::kTag)));
        QCOMPARE(sheet->quantity(), 2);
        // A fresh second sheet: nothing chosen before carries over.
        sheet->primary();
        // The Salad tapped earlier belonged to the closed state. Going on again builds a new state
        // from the product sheet, so its selection starts empty.
        second = openState<SecondSheetState>(SecondSheetState::kTag);
        QVERIFY(second->selectedSides().isEmpty());
        second->cancel();
        // Nothing is expected to happen, so there is no condition to wait for. The short wait
        // gives a wrong addition the time to show up before the checks.
        QTest::qWait(20);
        QVERIFY(!m_added);
        // Cancelling the second sheet leads back one step: the flow goes on waiting on the product
        // sheet instead of ending.
        QVERIFY(Presenter::instance()->isOpen(openId(ProductSheetState::kTag)));
    }

    void suggestionsThenTheNotice()
    {
        // The Donut carries a meal price and a suggestion of its own, so the test can show that
        // adding it asks no meal question and opens no further suggestions sheet.
        QJsonObject suggestion{{"id", 30}, {"name", "Donut"}, {"price", 2.0}, {"meal_price", 3.5}, {"without_meal", false},
                               {"suggestions", QJsonArray{QJsonObject{{"id", 31}, {"name", "Coffee"}, {"price", 1.0}}}}};
        QJsonObject json = waterJson();
        // The suggestion priced 0 must be left out, which is why the sheet is expected to hold one
        // product and not two.
        json.insert("suggestions", QJsonArray{suggestion, QJsonObject{{"id", 32}, {"name", "Free"}, {"price", 0}}});
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        runAdd(flow, productOf(json));
        openState<ProductSheetState>(ProductSheetState::kTag)->primary();
        QTRY_VERIFY(m_added);
        // The flow has already reported its addition while this sheet is open. The suggestions are
        // an extra step that the result of the first product does not wait for.
        SuggestionsSheetState *suggestions = openState<SuggestionsSheetState>(SuggestionsSheetState::kTag);
        QVERIFY(suggestions);
        QCOMPARE(suggestions->products().size(), 1);
        QCOMPARE(suggestions->bannerText(), QStringLiteral("Water added to cart"));
        QCOMPARE(suggestions->tiles().constFirst().toMap().value("priceText").toString(), QStringLiteral("£2.00"));

        // A suggestion that can be a meal opens as one, without the question; closing its sheet
        // leaves the suggestions open.
        for (int round = 0; round < 2; ++round) {
            // The first round cancels the Donut's sheet and the second adds it from the same
            // suggestions sheet. The base price is the meal price of 3.50, not the 2.00 shown on
            // the tile.
            suggestions->select(0);
            ProductSheetState *sheet = openState<ProductSheetState>(ProductSheetState::kTag);
            QCOMPARE(sheet->title(), QStringLiteral("Donut - Meal"));
            QCOMPARE(sheet->basePrice(), 3.5);
            if (round == 0) {
                sheet->cancel();
                QTest::qWait(20);
                QVERIFY(!suggestions->isClosed());
                continue;
            }
            sheet->primary();
        }
        QTRY_VERIFY(suggestions->isClosed());
        QCOMPARE(cart.count(), 2);
        QCOMPARE(cart.at(1).unitPrice(), 3.5);
        // The notice uses the plain product name, although the sheet's title was "Donut - Meal".
        QCOMPARE(Presenter::instance()->history().last().message, QStringLiteral("Donut added to cart"));
        for (const PresenterRequest &r : Presenter::instance()->history())
            QVERIFY(r.tag != sheets::kMealQuestionTag);
        int suggestionSheets = 0;
        for (const PresenterRequest &r : Presenter::instance()->history())
            suggestionSheets += r.tag == SuggestionsSheetState::kTag;
        // One sheet in the whole history: the Donut's own suggestion, Coffee, was not offered
        // after the Donut was added.
        QCOMPARE(suggestionSheets, 1);
    }

    void bannerShowsForThreeSeconds()
    {
        SuggestionsSheetState state({productOf(waterJson())}, QStringLiteral("Tea"), {});
        QList<std::pair<bool, bool>> steps;
        // Both flags are recorded at each signal, so the order of the changes is checked and not
        // just the final state. The banner stays shown while it slides out and is dropped one step
        // later.
        connect(&state, &SuggestionsSheetState::bannerChanged, this,
                [&] { steps.append({state.bannerShown(), state.bannerInPlace()}); });
        QVERIFY(!state.bannerShown());
        state.triggerBanner();
        QTRY_COMPARE(steps.size(), 3);
        // Slid in, slid away after 3 s, gone after the 400 ms slide.
        QCOMPARE(steps, (QList<std::pair<bool, bool>>{{true, true}, {true, false}, {false, false}}));
        QCOMPARE(state.imageFallback(), QStringLiteral("\U0001F37D\uFE0F"));
    }

    void editReplacesTheLineInItsPlace()
    {
        QJsonObject json{{"id", 5}, {"name", "Fries"}, {"price", 2.0}, {"sizes", options({named("Small", 0), named("Large", 1)})}};
        const MenuProduct fries = productOf(json);
        CartList cart;
        // The optional selections are present but empty, not unset. The line that the sheet builds
        // is compared with this one through isSameAs() further down.
        CartLineChoices small{.selectedSize = 0, .selectedSpicyGroups = SpicySelection{}, .selectedCrustGroups = CrustSelection{},
                              .ingredientOptions = IngredientOptions{}, .extraQty = CountSelection{},
                              .chooseSelections = ChoiceSelection{}, .selectedSides = CountSelection{},
                              .selectedDrinks = CountSelection{}};
        CartLineChoices large = small;
        large.selectedSize = 1;
        // Small costs 2.00 and Large 2.00 + 1.00 = 3.00. The water between the two Fries lines
        // makes it visible if the edited line moves.
        cart.add(CartItem(fries, 1, QStringLiteral("Small"), 2.0, small));
        cart.add(CartItem(productOf(waterJson()), 1, {}, 1.2));
        cart.add(CartItem(fries, 3, QStringLiteral("Large"), 3.0, large));
        AddToCartFlow flow(&cart, 1);

        bool done = false;
        bool replaced = false;
        // The coroutine uses captures that live in the lambda object. That object stays in scope
        // for the whole test, so they are still valid when the coroutine resumes. The result is
        // stored before done is set, because the test waits on done.
        auto run = [&](int index) -> QCoro::Task<void> {
            replaced = co_await flow.edit(index);
            done = true;
        };
        run(2);
        ProductSheetState *sheet = openState<ProductSheetState>(ProductSheetState::kTag);
        QCOMPARE(sheet->primaryLabel(), QStringLiteral("Update Cart"));
        QCOMPARE(sheet->quantity(), 3);
        QCOMPARE(sheet->selectedSize(), 1);
        sheet->selectSize(0);
        sheet->primary();
        QTRY_VERIFY(done);
        QVERIFY(replaced);
        QCOMPARE(cart.count(), 3);
        QVERIFY(cart.at(2).isSameAs(cart.at(0))); // two equal lines stay two lines
        QCOMPARE(cart.at(2).quantity(), 3);
        QCOMPARE(cart.at(2).unitPrice(), 2.0);
        // An edit is followed by neither suggestions nor the notice.
        QCOMPARE(Presenter::instance()->history().last().tag, ProductSheetState::kTag);

        done = false;
        // The cart has three lines, so index 7 does not exist. The edit ends by itself with false
        // and needs no answer from a sheet.
        run(7);
        QTRY_VERIFY(done);
        QVERIFY(!replaced);
    }

    void editFollowsItsLineWhenTheCartChangesMeanwhile()
    {
        // The cart's availability check may take lines away while an edit sheet is open: the
        // edit lands on the line it was opened for, never on whatever slid into its place.
        CartList cart;
        cart.add(CartItem(productOf(waterJson()), 1, {}, 1.2));
        cart.add(CartItem(productOf(QJsonObject{{"id", 5}, {"name", "Fries"}, {"price", 2.0}}), 2, {}, 2.0));
        cart.add(CartItem(productOf(QJsonObject{{"id", 6}, {"name", "Steak"}, {"price", 20.0}}), 1, {}, 20.0));
        AddToCartFlow flow(&cart, 1);
        bool done = false;
        bool replaced = false;
        auto run = [&](int index) -> QCoro::Task<void> {
            replaced = co_await flow.edit(index);
            done = true;
        };
        run(1);
        ProductSheetState *sheet = openState<ProductSheetState>(ProductSheetState::kTag);
        QVERIFY(sheet);
        sheet->increase();
        // Fries was opened at index 1 and now sits at index 0, with Steak at index 1. Writing back
        // by the old index would overwrite the Steak.
        cart.removeAt(0);
        sheet->primary();
        QTRY_VERIFY(done);
        QVERIFY(replaced);
        QCOMPARE(cart.count(), 2);
        QCOMPARE(cart.at(0).product().name(), QStringLiteral("Fries"));
        QCOMPARE(cart.at(0).quantity(), 3);
        QCOMPARE(cart.at(1).product().name(), QStringLiteral("Steak"));

        // Its own line gone meanwhile: nothing is replaced.
        done = false;
        run(0);
        sheet = openState<ProductSheetState>(ProductSheetState::kTag);
        QVERIFY(sheet);
        // With Fries gone, Steak slides into index 0, the very index the edit was opened with. The
        // edit must return false and leave the Steak as it is.
        cart.removeAt(0);
        sheet->primary();
        QTRY_VERIFY(done);
        QVERIFY(!replaced);
        QCOMPARE(cart.count(), 1);
        QCOMPARE(cart.at(0).product().name(), QStringLiteral("Steak"));
    }

    void comboPartThroughItsSheets()
    {
        QJsonObject burger = mealBurgerJson();
        burger.remove("id");
        // Inside a combo group a part carries its id as item_id. The fixture's id is taken out so
        // that the part looks like a group item.
        burger.insert("item_id", 11);
        burger.insert("has_customization", true);
        QJsonObject deal{{"id", 100}, {"name", "Deal"}, {"price", 10.0}, {"is_combo", true},
                         {"groups", QJsonArray{QJsonObject{{"name", "Burgers"}, {"min_items", 1}, {"max_items", 2}, {"items", QJsonArray{burger}}}}}};
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        runAdd(flow, productOf(deal));
        ProductSheetState *combo = openState<ProductSheetState>(ProductSheetState::kTag);
        QVERIFY(combo->isComboSheet());
        combo->tapComboPart(0, 0);
        Presenter::instance()->answer(openId(sheets::kMealQuestionTag), sheets::kMakeMealAnswer);
        // The combo's sheet stays open under the part's sheet. Waiting for two of them matters, as
        // a lookup by tag would otherwise return the combo itself.
        QTRY_COMPARE(openStates<ProductSheetState>(ProductSheetState::kTag).size(), 2);
        ProductSheetState *part = openStates<ProductSheetState>(ProductSheetState::kTag).last();
        QCOMPARE(part->input().maxQuantity, std::optional<int>(2));
        // The group holds nothing else yet, so all of its 2 units are free for this part.
        QCOMPARE(part->input().usedQuantity, std::optional<int>(0));
        part->primary();
        SecondSheetState *second = openState<SecondSheetState>(SecondSheetState::kTag);
        second->increase();
        QVERIFY(!second->canIncrease()); // the group holds at most 2
        second->tapSide(0);
        second->tapDrink(1);
        second->addToCart();
        QTRY_COMPARE(combo->combo().count(0), 2);
        const CartItem *line = combo->combo().partLine(0, 0);
        // Burger as a meal 7.50, Fries 1.50 and Water 0.80 make 9.80 per unit.
        QCOMPARE(line->unitPrice(), 7.5 + 1.5 + 0.8);
        QVERIFY(line->isMeal());
        combo->primary();
        QTRY_VERIFY(m_added);
        QCOMPARE(cart.count(), 1);
        // The combo's 10.00 plus two units at 9.80 gives 29.60. Both sides are rounded, since sums
        // of doubles may differ in their last digits.
        QCOMPARE(Money::round2(cart.at(0).unitPrice()), Money::round2(10.0 + 2 * 9.8));
        QCOMPARE(cart.at(0).summary(), QStringLiteral("2x Burger (Fries, Water)"));
        // The stored selections count units: two equal burgers are one part line in the sheet but
        // two entries here.
        QCOMPARE(cart.at(0).comboSelections()->size(), 2);
    }

private:
    // Starts the flow; m_added turns true when it added a line. The flag outlives the test
    // function, so a flow that the clean-up ends writes nothing out of scope.
    void runAdd(AddToCartFlow &flow, const MenuProduct &product)
    {
        // An earlier round may have left the flag true, and a wait on it would then pass at once.
        m_added = false;
        // This lambda captures nothing, because the lambda object is gone when runAdd() returns
        // while the coroutine may still be suspended. The product is taken by value for the same
        // reason, so the coroutine holds its own copy. The flow is taken by reference and has to
        // outlive the coroutine.
        auto run = [](AddToCartFlow &f, MenuProduct p, bool *flag) -> QCoro::Task<void> {
            const bool added = co_await f.showProductModal(p);
            *flag = added;
        };
        run(flow, product, &m_added);
    }

    bool m_added = false;

    // The newest open request with that tag.
    static int openId(const QString &tag)
    {
        int found = 0;
        // Up to 200 tries with 5 ms between them give a sheet about a second to open, and the
        // waits let the event loop run. The inner loop does not stop at a match, so the last one
        // in openIds() wins. The result is 0 if none turns up.
        for (int i = 0; i < 200 && !found; ++i) {
            for (int id : Presenter::instance()->openIds()) {
                if (Presenter::instance()->request(id)->tag == tag)
                    found = id;
            }
            if (!found)
                QTest::qWait(5);
        }
        return found;
    }

    template <typename T>
    static QList<T *> openStates(const QString &tag)
    {
        // Unlike openId() this does not wait, so callers that expect a sheet to appear poll it.
        // States of another type are skipped, and the pointers are borrowed, not owned.
        QList<T *> states;
        for (int id : Presenter::instance()->openIds()) {
            const PresenterRequest *r = Presenter::instance()->request(id);
            if (r->tag == tag)
                if (auto *s = qobject_cast<T *>(r->state.data()))
                    states.append(s);
        }
        return states;
    }

    template <typename T>
    static T *openState(const QString &tag)
    {
        // Null means either that no request with the tag opened in time or that its state is not a
        // T.
        const int id = openId(tag);
        return id ? qobject_cast<T *>(Presenter::instance()->request(id)->state.data()) : nullptr;
    }
};

QTEST_MAIN(TestAddToCartFlow)
#include "tst_add_to_cart_flow.moc"
