// The idle prompt of the menu screen under the real shell: it comes 30 s (scaled) after the last
// touch, "Yes" keeps the order, "No" and the end of the countdown abandon it and return to the
// first route.

#include "support/screen_fixture.h"

#include "core/inactivity_service.h"
#include "fakes/fake_menu.h"
#include "ordering/inactivity_prompt_state.h"
#include "ordering/product_sheet_state.h"
#include "ordering/takeaway_menu_screen_state.h"

#include <QSignalSpy>

using namespace kelvo;
using namespace kelvo::test;

using State = TakeawayMenuScreenState;

// Each test starts with the menu open and one product in the cart, both set up in init(), and then
// lets the idle time run out. The Presenter responder installed there stores the prompt in
// m_prompt as it opens and records the seconds it shows in m_shown. waitForPrompt() clears
// m_prompt and waits for the responder to fill it again, so it has to be called before the prompt
// opens. The tests then answer through the prompt's state or the Presenter, or let the countdown
// end, and check the route, the cart and the idle service.
class TestIdlePrompt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ScreenFixture::initTestCase(); }
    void init()
    {
        f.init();
        menu.categories = {{11, "Pizzas", {}, FakeMenu::products(110, 3, "Pizza"), {}}};
        menu.install(*f.backend);
        m_prompt = nullptr;
        m_shown.clear();
        // Catches the prompt as it opens, so that every second of its countdown is seen; a
        // product sheet adds its line.
        Presenter::instance()->setResponder([this](int, const PresenterRequest &r) {
            if (r.tag == ProductSheetState::kTag) {
                QPointer<ProductSheetState> sheet = qobject_cast<ProductSheetState *>(r.state.data());
                // The line is added on a later turn of the event loop, once the responder has
                // returned. The QPointer covers a sheet that is destroyed before then.
                QTimer::singleShot(0, Presenter::instance(), [sheet] {
                    if (sheet)
                        sheet->primary();
                });
                return;
            }
            if (r.tag != State::kPromptTag)
                return;
            m_prompt = qobject_cast<InactivityPromptState *>(r.state);
            // The signal reports changes only, so the starting value is put in by hand. A full
            // countdown then gives 30 entries, 30 down to 1.
            m_shown = {m_prompt->secondsLeft()};
            connect(m_prompt, &InactivityPromptState::secondsLeftChanged, this,
                    [this] { m_shown << m_prompt->secondsLeft(); });
        });
        f.nav->push(State::makeRoute(1));
        state = qobject_cast<State *>(f.nav->top()->state);
        QSignalSpy loaded(state, &State::initialLoadFinished);
        QVERIFY(loaded.wait(5000));
        // The tap only opens the product sheet. The line arrives when the responder's queued
        // primary() runs, hence the retrying comparison.
        state->tapProduct(0);
        QTRY_COMPARE(state->cart()->count(), 1);
    }
    void cleanup() { f.cleanup(); }

    void timeText_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("30") << 30 << "00:30";
        QTest::newRow("9") << 9 << "00:09";
        QTest::newRow("1") << 1 << "00:01";
        // Whole minutes are split off: 75 is 1 minute and 15 seconds, each padded to two digits.
        QTest::newRow("75") << 75 << "01:15";
    }
    void timeText()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(InactivityPromptState::timeTextFor(seconds), text);
    }

    void yesKeepsTheOrder()
    {
        InactivityPromptState *prompt = waitForPrompt();
        QVERIFY(state->inactivityDialogShown());
        // While it is up no idle timer runs, and touches do not start one.
        QVERIFY(!InactivityService::current()->isEnabled());
        InactivityService::current()->reset();
        QVERIFY(!InactivityService::current()->isCounting());
        // A second idle call is ignored.
        state->showInactivityDialog();
        QCOMPARE(promptCount(), 1);

        // Waits for at least one tick, so that "Yes" is given in the middle of a running
        // countdown.
        QTRY_VERIFY(prompt->secondsLeft() < InactivityPromptState::kCountdownSeconds);
        prompt->continueOrder();
        QCOMPARE(promptCount(), 0);
        QVERIFY(!state->inactivityDialogShown());
        QCOMPARE(f.nav->currentScreenName(), State::kRouteName);
        QCOMPARE(state->cart()->count(), 1);
        QVERIFY(InactivityService::current()->isCounting());
        // And it comes again after the next 30 s.
        waitForPrompt();
        // The second prompt is answered through its request id instead of continueOrder().
        Presenter::instance()->answer(promptId(), State::kPromptYes);
    }

    void noAndTheCountdownAbandonTheOrder_data()
    {
        QTest::addColumn<bool>("answerNo");
        QTest::newRow("No") << true;
        QTest::newRow("countdown") << false;
    }
    void noAndTheCountdownAbandonTheOrder()
    {
        QFETCH(bool, answerNo);
        InactivityPromptState *prompt = waitForPrompt();
        QCOMPARE(m_shown.constFirst(), 30);
        QVERIFY(prompt);
        // The raw state pointer would dangle once the screen is destroyed; the QPointer turns null
        // instead and can be tested for it.
        QPointer<State> alive(state);
        if (answerNo)
            prompt->endSession();
        // Without an answer this waits for the whole scaled countdown, so that has to fit into the
        // default timeout of QTRY_COMPARE.
        QTRY_COMPARE(f.nav->currentScreenName(), QStringLiteral("Test Start"));
        QCOMPARE(f.nav->depth(), 1);
        if (!answerNo) {
            // 00:30 down to 00:01; 00:00 is never shown.
            QCOMPARE(m_shown.size(), 30);
            QCOMPARE(m_shown.constLast(), 1);
            QCOMPARE(InactivityPromptState::timeTextFor(m_shown.constLast()), QStringLiteral("00:01"));
        }
        QCOMPARE(promptCount(), 0);
        QVERIFY(!InactivityService::current()->isEnabled());
        QVERIFY(!InactivityService::current()->hasCallback());
        // The cart went with the screen.
        QTRY_VERIFY(!alive);
    }

private:
    int promptId() const
    {
        for (int id : Presenter::instance()->openIds()) {
            if (Presenter::instance()->request(id)->tag == State::kPromptTag)
                return id;
        }
        // 0 means that no prompt is open; waitForPrompt() relies on it.
        return 0;
    }
    int promptCount() const
    {
        int n = 0;
        for (int id : Presenter::instance()->openIds())
            n += Presenter::instance()->request(id)->tag == State::kPromptTag;
        return n;
    }
    InactivityPromptState *waitForPrompt()
    {
        m_prompt = nullptr;
        // A failing QTRY or QCOMPARE macro leaves its function with a plain return, which does not
        // compile where a pointer is returned. The lambda takes that return, so a timeout is
        // recorded as a failure but execution goes on below, and the request may be null there.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(m_prompt && promptId() != 0, 5000); }();
        const PresenterRequest *r = Presenter::instance()->request(promptId());
        if (!r)
            return nullptr;
        [&] {
            QCOMPARE(r->title, QStringLiteral("Are you still Ordering?"));
            QCOMPARE(r->buttons, (QStringList{"No", "Yes"}));
            QVERIFY(!r->dismissible);
        }();
        return qobject_cast<InactivityPromptState *>(r->state);
    }

    ScreenFixture f;
    FakeMenu menu;
    State *state = nullptr;
    // Turns null when the prompt is destroyed, so no test reads a prompt that has closed and gone.
    QPointer<InactivityPromptState> m_prompt;
    QList<int> m_shown;
};

QTEST_MAIN(TestIdlePrompt)
#include "tst_idle_prompt.moc"
