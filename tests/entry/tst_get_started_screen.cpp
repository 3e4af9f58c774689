// The order-type choice: which cards, in which order, the one-time skip with a single type, and
// the branch and vendor gate in front of the menu.

#include "support/screen_fixture.h"

#include "entry/get_started_screen_state.h"

using namespace kelvo;
using namespace kelvo::test;

namespace {
QVariantMap entry(const QVariant &enabled, const QString &image = {})
{
    return {{"enabled", enabled}, {"image", image}};
}
} // namespace

class TestGetStartedScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ScreenFixture::initTestCase(); }
    void init()
    {
        f.init();
        KioskConfig::setBranchStatus(1);
        KioskConfig::setVendorStatus(1);
    }
    void cleanup() { f.cleanup(); }

    void cardsSkipAndGate_data()
    {
        QTest::addColumn<QVariantMap>("orderTypes");
        QTest::addColumn<int>("branch");
        QTest::addColumn<int>("vendor");
        QTest::addColumn<QStringList>("cards");
        QTest::addColumn<int>("skippedTo"); // order type the screen replaced itself with, 0: none
        QTest::addColumn<int>("tapped");    // card position tapped, -1: none
        QTest::addColumn<QString>("opened"); // route name on top after the tap, "Unknown": out of order
        QTest::addColumn<int>("menuType");

        // Entries in any key order: the cards follow eat in, takeaway, delivery.
        const QVariantMap all{{"delivery", entry(true)}, {"takeaway", entry(true)}, {"dine_in", entry(true)}};
        QTest::newRow("all three") << all << 1 << 1 << QStringList{"EAT IN", "TAKEAWAY", "DELIVERY"} << 0 << 0
                                   << "Menu Screen" << 2;
        QTest::newRow("eat in and delivery, tap delivery")
            << QVariantMap{{"dine_in", entry(true)}, {"delivery", entry(true)}, {"takeaway", entry(false)}} << 1 << 1
            << QStringList{"EAT IN", "DELIVERY"} << 0 << 1 << "Menu Screen" << 3;
        QTest::newRow("only takeaway skips") << QVariantMap{{"takeaway", entry(true)}} << 1 << 1
                                             << QStringList{"TAKEAWAY"} << 1 << -1 << "" << 0;
        QTest::newRow("only delivery skips") << QVariantMap{{"delivery", entry(true)}, {"dine_in", entry(false)}} << 1
                                             << 1 << QStringList{"DELIVERY"} << 3 << -1 << "" << 0;
        QTest::newRow("only takeaway, vendor inactive") << QVariantMap{{"takeaway", entry(true)}} << 1 << 0
                                                        << QStringList{"TAKEAWAY"} << 0 << 0 << "Unknown" << 0;
        QTest::newRow("branch status 2") << all << 2 << 1 << QStringList{"EAT IN", "TAKEAWAY", "DELIVERY"} << 0 << 2
                                         << "Unknown" << 0;
        QTest::newRow("none enabled") << QVariantMap{{"dine_in", entry(false)}} << 1 << 1 << QStringList{} << 0 << -1
                                      << "" << 0;
        // Only the boolean true enables; an entry that is not a map disables.
        QTest::newRow("enabled must be true")
            << QVariantMap{{"dine_in", entry("yes")}, {"takeaway", entry(1)}, {"delivery", QVariant(true)}} << 1 << 1
            << QStringList{} << 0 << -1 << "" << 0;
    }

    void cardsSkipAndGate()
    {
        QFETCH(QVariantMap, orderTypes);
        QFETCH(int, branch);
        QFETCH(int, vendor);
        QFETCH(QStringList, cards);
        QFETCH(int, skippedTo);
        QFETCH(int, tapped);
        QFETCH(QString, opened);
        QFETCH(int, menuType);
        KioskConfig::setOrderTypes(orderTypes);
        KioskConfig::setBranchStatus(branch);
        KioskConfig::setVendorStatus(vendor);
        f.openHome();
        f.nav->push(makeScreenRoute(Screen::GetStarted, 350));
        auto *state = qobject_cast<GetStartedScreenState *>(f.nav->top()->state);
        QVERIFY(state);

        QStringList titles;
        for (const QVariant &card : state->cards())
            titles << card.toMap().value("title").toString();
        QCOMPARE(titles, cards);

        // The skip replaces the screen, which deletes its state.
        QPointer<GetStartedScreenState> alive(state);
        QTRY_VERIFY(!alive || alive->autoSkipDone());
        if (skippedTo) {
            // Replaced: the menu lies directly above the home screen.
            QCOMPARE(f.nav->currentScreenName(), GetStartedScreenState::kMenuRouteName);
            QCOMPARE(f.nav->depth(), 2);
            QCOMPARE(f.nav->top()->state->property("orderType").toInt(), skippedTo);
            f.nav->pop();
            QCOMPARE(f.nav->currentScreenName(), HomeScreenState::kRouteName);
            return;
        }
        QCOMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);
        QVERIFY(alive);
        if (tapped < 0)
            return;
        state->goToMenu(state->cards().at(tapped).toMap().value("code").toInt());
        QCOMPARE(f.nav->currentScreenName(), opened);
        QCOMPARE(f.nav->depth(), 3);
        QCOMPARE(f.nav->top()->transition, RouteTransition::fade(350));
        if (menuType)
            QCOMPARE(f.nav->top()->state->property("orderType").toInt(), menuType);
        // Closing what was opened shows the get started screen again.
        f.nav->pop();
        QCOMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);
    }

    void cardsFollowTheConfigurationButTheSkipRunsOnce()
    {
        KioskConfig::setOrderTypes({{"dine_in", entry(true, "http://127.0.0.1:1/eat.png")}, {"takeaway", entry(true)}});
        f.openHome();
        f.nav->push(makeScreenRoute(Screen::GetStarted));
        auto *state = qobject_cast<GetStartedScreenState *>(f.nav->top()->state);
        QTRY_VERIFY(state->autoSkipDone());
        const QVariantMap first = state->cards().at(0).toMap();
        QCOMPARE(first.value("image").toString(), QStringLiteral("http://127.0.0.1:1/eat.png"));
        QCOMPARE(first.value("subtitle").toString(), QStringLiteral("Enjoy your meal\nin our restaurant"));
        QCOMPARE(state->cards().at(1).toMap().value("image").toString(), QString());

        // A later change to one type shows one card but does not skip.
        KioskConfig::setOrderTypes({{"takeaway", entry(true)}});
        QCOMPARE(state->cards().size(), 1);
        state->autoSkipIfSingle();
        QCOMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);

        state->back();
        QCOMPARE(f.nav->currentScreenName(), HomeScreenState::kRouteName);
    }

private:
    ScreenFixture f;
};

QTEST_MAIN(TestGetStartedScreen)
#include "tst_get_started_screen.moc"
