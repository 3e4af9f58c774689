// The control panel's state: permission-gated cards, the offline form, the back rule, the
// offline overlay's bypass, the card actions and the header's sizes.

#include "support/process_state.h"
#include "back_office/order_list_state.h"
#include "core/navigator.h"
#include "staff/control_panel_header_support.h"
#include "staff/control_panel_screen_state.h"
#include "entry/home_screen_state.h"
#include "staff/staff_permissions.h"
#include "staff/system_actions.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "shell/error_handler.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace kelvo;

namespace {

// "key=1 other=0", or "all".
QVariantMap flags(const QString &spec)
{
    // Must be tested before the parsing below, because "all" has no "=" and could not be split
    // into a key and a value.
    if (spec == QLatin1String("all"))
        return StaffPermissions::allGranted();
    // An empty spec skips the loop and returns an empty map. The rows use that for "no permission
    // keys known", which is not the same as every key being denied.
    QVariantMap map;
    for (const QString &pair : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList kv = pair.split(QLatin1Char('='));
        // Each pair needs its "=", or kv[1] would be out of range. Only the exact text "1" grants:
        // "orders=1 reports=0" gives orders true and reports false, and keys left out of the spec
        // stay absent from the map.
        map.insert(kv[0], kv[1] == QLatin1String("1"));
    }
    return map;
}

// The grid as "key,key,_|key,_": rows by "|", empty cells "_".
QString gridText(const QVariantList &rows)
{
    // No rows at all gives an empty string, which is how the "all six denied" row expects a panel
    // without cards.
    QStringList out;
    for (const QVariant &row : rows) {
        QStringList cells;
        for (const QVariant &cell : row.toList()) {
            const QVariantMap c = cell.toMap();
            // The filler flag is looked at before the key, so a padding cell becomes "_" and a
            // last row with one card in two columns reads "orders,_". This keeps the padding
            // visible to the comparisons.
            cells.append(c.value(QStringLiteral("empty")).toBool() ? QStringLiteral("_") : c.value(QStringLiteral("key")).toString());
        }
        out.append(cells.join(QLatin1Char(',')));
    }
    return out.join(QLatin1Char('|'));
}

// Card payment with the providers on offer.
void enableCardPayment(bool on, const QVariantList &providers = {"dojo", "teya", "worldpay"})
{
    // With on false the providers argument is ignored and only the COD entry is set. With on true
    // and an empty list the Online entry still exists but offers no provider; the "nooffer" rows
    // depend on that difference.
    KioskConfig::setPaymentMethods(on ? QVariantList{QVariantMap{{"id", 2}, {"name", "Online"}, {"methods", providers}}}
                                      : QVariantList{QVariantMap{{"id", 1}, {"name", "COD"}}});
}

// What handleBack() should lead to. Close returns to the Home route below the panel, Sheet stays
// on the panel with the payment notice, and Home means setup mode replaced the panel with a new
// Home route. The WithoutCard forms add the notice that card payment is withheld. The data rows
// store the value as an int and backRule() casts it back.
enum Outcome { Close, CloseWithoutCard, Sheet, Home, HomeWithoutCard };

} // namespace

// Checks the control panel and its header against real configuration, storage, navigator and
// presenter objects, with only the refresh, the settings pages and the process exit replaced by
// recorders. Qt Test runs each private slot as a test, feeds it the rows of the slot with the same
// name plus "_data", and calls init() and cleanup() around every row. The tests follow one
// pattern: set process-wide state, build the panel directly or push its route, act on it, then
// read the route stack, the presenter history and the recorded calls.
class TestControlPanelScreen : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The process-wide state is reset before anything else is set up, so the hooks, the
        // navigator and the admin role below are in place when a test or data row starts.
        test::resetProcessState();
        KioskStorage::clear();
        // The panel's configuration refresh is counted, not sent.
        ControlPanelScreenState::setConfigRefresherForTests([this]() -> QCoro::Task<void> {
            // There is no co_await in this coroutine and QCoro tasks start at once, so the count
            // has already gone up when the call returns. Tests can read it without running an
            // event loop.
            ++m_refreshes;
            co_return;
        });
        // One object serves all tests, so what an earlier test recorded has to be dropped here.
        m_settingsOpened.clear();
        m_exitCodes.clear();
        // Settings pages and exit codes are recorded rather than carried out. Without the second
        // hook a confirmed exit could not be checked from inside the running test process.
        SystemActions::current()->setForTests([this](const QString &page) { m_settingsOpened.append(page); },
                                   [this](int code) { m_exitCodes.append(code); });
        // cleanup() has already emptied m_nav. That matters because make_unique builds the new
        // navigator before the assignment would destroy an old one.
        m_nav = std::make_unique<Navigator>();
        // Home is the bottom route, so the depth is 1 here, 2 with the panel pushed and 3 with a
        // page above the panel. The depth checks in the tests count from this.
        m_nav->push(makeScreenRoute(Screen::Home));
        // An admin is signed in unless a test says otherwise.
        KioskConfig::setStaffRole(QStringLiteral("admin"));
    }

    void cleanup()
    {
        // The presenter is reset and the navigator destroyed first. The deferred deletes are
        // delivered last, so that route states released by this test are gone before the next one
        // starts.
        Presenter::resetForTests();
        m_nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void routeOfTheNamedScreen()
    {
        // init() does not reset this counter, so panels opened by earlier tests would otherwise be
        // counted too.
        m_refreshes = 0;
        const Route route = makeScreenRoute(Screen::ControlPanel, 300);
        QCOMPARE(route.name, QStringLiteral("Control Panel Screen"));
        QCOMPARE(route.view, QStringLiteral("ControlPanelScreen"));
        // The fade has to carry the same 300 that was passed to makeScreenRoute().
        QCOMPARE(route.transition, RouteTransition::fade(300));
        auto *state = qobject_cast<ControlPanelScreenState *>(route.state.data());
        QVERIFY(state);
        QVERIFY(!state->requirePaymentSetup());
        // Opening the panel refreshes the configuration once.
        QCOMPARE(m_refreshes, 1);
        // The route was not handed to the navigator, so the test deletes the state itself.
        delete state;
    }

    void grid_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("grid");

        const QString five = QStringLiteral("all orders=0");
        // This row and the next sit on either side of the breakpoint. Six cards in four columns
        // fill one row and half of the second, which is padded with two empty cells; at 599 the
        // same six fill three rows of two.
        QTest::newRow("600 wide: four columns")
            << 600.0 << "all" << false << "printer_setup,order_logs,reports,updates|item_management,orders,_,_";
        QTest::newRow("599 wide: two columns")
            << 599.0 << "all" << false << "printer_setup,order_logs|reports,updates|item_management,orders";
        // Five cards need three padding cells in four columns (4 + 1) but only one in two columns
        // (2 + 2 + 1), as the next row shows. A denied card leaves no gap: the cards after it move
        // up.
        QTest::newRow("five cards, wide")
            << 1080.0 << "printer_setup=1 order_logs=1 reports=1 updates=1 item_management=1 orders=0" << false
            << "printer_setup,order_logs,reports,updates|item_management,_,_,_";
        QTest::newRow("five cards, narrow")
            << 540.0 << "printer_setup=1 order_logs=1 reports=1 updates=1 item_management=0 orders=1" << false
            << "printer_setup,order_logs|reports,updates|orders,_";
        QTest::newRow("all six denied")
            << 1080.0 << "printer_setup=0 order_logs=0 reports=0 updates=0 item_management=0 orders=0" << false << "";
        // Only an explicit 0 hides a card. Here reports is left out, orders is granted by name,
        // and the other four appear because the map says nothing about them.
        QTest::newRow("a key the map does not hold is granted")
            << 540.0 << "orders=1 reports=0" << false << "printer_setup,order_logs|updates,item_management|orders,_";
        QTest::newRow("empty map grants every card")
            << 540.0 << "" << false << "printer_setup,order_logs|reports,updates|item_management,orders";
        // Offline the grid holds a different pair of cards that does not follow the permission
        // map. The exit card is there because init() signs in an admin.
        QTest::newRow("offline, wide, empty map") << 1080.0 << "" << true << "wifi_settings,exit_kiosk,_,_";
        QTest::newRow("offline, narrow") << 540.0 << "all" << true << "wifi_settings,exit_kiosk";
    }

    void grid()
    {
        QFETCH(double, width);
        QFETCH(QString, permissions);
        QFETCH(bool, offline);
        QFETCH(QString, grid);
        // Permissions and connection are set before the panel is built, so this covers the state
        // it starts with. offlineFormFollowsTheFlag() covers changes while a panel exists.
        KioskConfig::setPermissions(flags(permissions));
        KioskConfig::setInternetOffline(offline);
        ControlPanelScreenState panel;
        panel.setScreenWidth(width);
        QCOMPARE(panel.columns(), width >= 600 ? 4 : 2);
        QCOMPARE(gridText(panel.cardRows()), grid);
    }

    void labels()
    {
        ControlPanelScreenState panel;
        // Looks the label up in the current grid on each call, so it follows the later width and
        // connection changes. A card that is not in the grid gives an empty string, which fails
        // the comparison.
        auto labelOf = [&panel](const QString &key) {
            for (const QVariant &row : panel.cardRows()) {
                for (const QVariant &cell : row.toList()) {
                    if (cell.toMap().value(QStringLiteral("key")) == key)
                        return cell.toMap().value(QStringLiteral("label")).toString();
                }
            }
            return QString();
        };
        // The line break in a label depends on the same 600 limit as the columns:
        // "Item\nManagement" at 600 becomes "Item Management" at 599.
        panel.setScreenWidth(600);
        QCOMPARE(labelOf(QStringLiteral("item_management")), QStringLiteral("Item\nManagement"));
        QCOMPARE(labelOf(QStringLiteral("printer_setup")), QStringLiteral("Setup Kitchen\nPrinter"));
        QCOMPARE(labelOf(QStringLiteral("updates")), QStringLiteral("Check for\nupdates"));
        panel.setScreenWidth(599);
        QCOMPARE(labelOf(QStringLiteral("item_management")), QStringLiteral("Item Management"));
        KioskConfig::setInternetOffline(true);
        QCOMPARE(labelOf(QStringLiteral("wifi_settings")), QStringLiteral("Wi-Fi Settings"));
        QCOMPARE(labelOf(QStringLiteral("exit_kiosk")), QStringLiteral("Exit Kiosk"));
    }

    void sections_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("cardPayment");
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<bool>("integrations");
        QTest::addColumn<bool>("deactivate");
        // The integrations section needs a connection, card payment and a payment_integration
        // permission that is not denied. The deactivation needs only the connection and its own
        // permission, so switching card payment off hides just the first.
        QTest::newRow("online, all") << false << true << "all" << true << true;
        QTest::newRow("card payment off") << false << false << "all" << false << true;
        QTest::newRow("denied") << false << true << "payment_integration=0 deactivate_kiosk=0" << false << false;
        QTest::newRow("keys absent grant") << false << true << "orders=1" << true << true;
        QTest::newRow("offline hides both") << true << true << "all" << false << false;
    }

    void sections()
    {
        QFETCH(bool, offline);
        QFETCH(bool, cardPayment);
        QFETCH(QString, permissions);
        QFETCH(bool, integrations);
        QFETCH(bool, deactivate);
        KioskConfig::setInternetOffline(offline);
        enableCardPayment(cardPayment);
        KioskConfig::setPermissions(flags(permissions));
        ControlPanelScreenState panel;
        QCOMPARE(panel.showIntegrations(), integrations);
        QCOMPARE(panel.showDeactivate(), deactivate);
    }

    void titleBlock()
    {
        ControlPanelScreenState panel;
        // Without a configured kiosk name the label falls back to this text.
        QCOMPARE(panel.kioskLabel(), QStringLiteral("Kiosk Control Panel"));
        QSignalSpy changed(&panel, &ControlPanelScreenState::configChanged);
        KioskConfig::setKioskName(QStringLiteral("Till 2"));
        QCOMPARE(panel.kioskLabel(), QStringLiteral("Till 2"));
        // At least one signal is required rather than exactly one, so a setter that notifies more
        // than once does not fail the test.
        QVERIFY(changed.count() >= 1);
    }

    // The form follows the connection both ways.
    void offlineFormFollowsTheFlag()
    {
        KioskConfig::setPermissions(flags(QStringLiteral("all")));
        ControlPanelScreenState panel;
        QSignalSpy cards(&panel, &ControlPanelScreenState::cardsChanged);
        QSignalSpy offline(&panel, &ControlPanelScreenState::offlineChanged);
        KioskConfig::setInternetOffline(true);
        // The flag changes once and must be announced once, while the cards may be redrawn more
        // than once.
        QCOMPARE(offline.count(), 1);
        QVERIFY(cards.count() >= 1);
        QCOMPARE(gridText(panel.cardRows()), QStringLiteral("wifi_settings,exit_kiosk"));
        KioskConfig::setInternetOffline(false);
        // Six cards in three rows means two columns, which is the layout of a panel that was given
        // no screen width.
        QCOMPARE(gridText(panel.cardRows()).split(QLatin1Char('|')).size(), 3);
        // A new login's permissions redraw the grid.
        const int before = cards.count();
        KioskConfig::setPermissions(
            flags(QStringLiteral("printer_setup=0 order_logs=0 reports=0 updates=0 item_management=0 orders=1")));
        QVERIFY(cards.count() > before);
        QCOMPARE(gridText(panel.cardRows()), QStringLiteral("orders,_"));
    }

    // While the panel exists the overlay stays away; once it goes, the overlay is back if the
    // kiosk is still offline.
    void bypassWhileThePanelExists()
    {
        // The flag stays set to the end of the test. The last check needs it, since the overlay
        // returns only if the kiosk is still offline.
        KioskConfig::setInternetOffline(true);
        ErrorHandler::showOfflinePopup();
        QVERIFY(ErrorHandler::offlineOverlayVisible());
        const int id = m_nav->push(ControlPanelScreenState::makeRoute(300));
        QVERIFY(ErrorHandler::bypassingOffline());
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
        // A further offline report while the panel is open must not bring the overlay back either.
        ErrorHandler::applyOfflineFlag(true);
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
        // The QPointer becomes null when the state is destroyed, so the test can tell a closed
        // route from a state that is really gone.
        QPointer<QObject> state = m_nav->top()->state.data();
        m_nav->close(id);
        // No event loop runs here, so deferred deletes are delivered by hand. The bypass lasts as
        // long as the panel's state exists, and the checks below need that state destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!state);
        QVERIFY(!ErrorHandler::bypassingOffline());
        QVERIFY(ErrorHandler::offlineOverlayVisible());
    }

    void backRule_data()
    {
        QTest::addColumn<bool>("setupMode");
        QTest::addColumn<bool>("cardPayment");
        QTest::addColumn<QString>("permissions");
        // dojo, dojokey, teya, worldpay, worldpaykey; nooffer: no provider on offer, dojoonly: Dojo only
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("outcome");

        // The sheet holds staff on the panel when card payment is on, they are not denied
        // payment_integration, no provider is ready and at least one offered provider could be set
        // up. If one of these fails, the back request goes through.
        QTest::newRow("normal, nothing configured") << false << true << "all" << "" << int(Sheet);
        QTest::newRow("normal, payment_integration denied") << false << true << "payment_integration=0" << "" << int(Close);
        QTest::newRow("normal, payment_integration absent") << false << true << "orders=1" << "" << int(Sheet);
        QTest::newRow("normal, card payment off") << false << false << "all" << "" << int(Close);
        // One readiness rule: a Dojo terminal counts only with its API key, as at start-up.
        QTest::newRow("normal, Dojo terminal without key") << false << true << "all" << "dojo" << int(Sheet);
        QTest::newRow("normal, Dojo terminal with key") << false << true << "all" << "dojo dojokey" << int(Close);
        // Nothing staff could set up here: not held, and no card payment until a provider is ready.
        QTest::newRow("normal, no provider offered") << false << true << "all" << "nooffer" << int(CloseWithoutCard);
        // Without its API key, Dojo is not something staff could set up on the panel. As the only
        // provider on offer it leaves nothing to wait for, so staff are let go without card
        // payment.
        QTest::newRow("normal, only Dojo offered, no key") << false << true << "all" << "dojoonly" << int(CloseWithoutCard);
        QTest::newRow("normal, Teya active") << false << true << "all" << "teya" << int(Close);
        QTest::newRow("normal, Worldpay without key") << false << true << "all" << "worldpay" << int(Sheet);
        QTest::newRow("normal, Worldpay with key") << false << true << "all" << "worldpay worldpaykey" << int(Close);
        QTest::newRow("setup, nothing configured") << true << true << "all" << "" << int(Sheet);
        // Unlike the same case in normal mode, leaving setup with card payment off also marks it
        // as withheld and shows the notice.
        QTest::newRow("setup, card payment off since") << true << false << "all" << "" << int(HomeWithoutCard);
        QTest::newRow("setup, no provider offered") << true << true << "all" << "nooffer" << int(HomeWithoutCard);
        QTest::newRow("setup, only Dojo offered, no key") << true << true << "all" << "dojoonly" << int(HomeWithoutCard);
        // The key is present but no terminal is stored, so Dojo is not ready yet but can now be
        // set up. That turns the previous row's release into a hold.
        QTest::newRow("setup, only Dojo offered, with key") << true << true << "all" << "dojoonly dojokey" << int(Sheet);
        QTest::newRow("setup, Dojo terminal without key") << true << true << "all" << "dojo" << int(Sheet);
        QTest::newRow("setup, Dojo terminal with key") << true << true << "all" << "dojo dojokey" << int(Home);
        QTest::newRow("setup, Worldpay without key") << true << true << "all" << "worldpay" << int(Sheet);
        QTest::newRow("setup, Worldpay with key") << true << true << "all" << "worldpay worldpaykey" << int(Home);
        QTest::newRow("setup, Teya active") << true << true << "all" << "teya" << int(Home);
        // Staff who may not set up payment are not held on the panel.
        QTest::newRow("setup, payment_integration denied")
            << true << true << "payment_integration=0 orders=1" << "" << int(HomeWithoutCard);
        QTest::newRow("setup, payment_integration absent") << true << true << "orders=1" << "" << int(Sheet);
    }

    void backRule()
    {
        QFETCH(bool, setupMode);
        QFETCH(bool, cardPayment);
        QFETCH(QString, permissions);
        QFETCH(QString, stored);
        QFETCH(int, outcome);

        // Gives the rows a stored session token. neverPopsTheLastRoute() covers a back request
        // without one.
        KioskStorage::save({{"data", QVariantMap{{"token", "t"}}}});
        // The words are compared whole, so "dojokey" and "dojoonly" do not count as "dojo". For
        // example, "dojoonly dojokey" stores a key and offers only Dojo, but saves no terminal.
        const QStringList parts = stored.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.contains(QStringLiteral("dojo")))
            KioskStorage::saveDojoTerminal({{"id", "tm-1"}});
        if (parts.contains(QStringLiteral("dojokey")))
            KioskConfig::setDojoApiKey(QStringLiteral("sk_dojo"));
        if (parts.contains(QStringLiteral("teya")))
            KioskStorage::saveTeyaActive(true);
        if (parts.contains(QStringLiteral("worldpay")))
            KioskStorage::saveWorldpayActive();
        if (parts.contains(QStringLiteral("worldpaykey")))
            KioskStorage::saveWorldpayLicenseKey(QStringLiteral("lic-1"));
        // These words choose what is on offer, not what is stored. Without either of them all
        // three providers are offered.
        if (parts.contains(QStringLiteral("nooffer")))
            enableCardPayment(cardPayment, {});
        else if (parts.contains(QStringLiteral("dojoonly")))
            enableCardPayment(cardPayment, {"dojo"});
        else
            enableCardPayment(cardPayment);
        KioskConfig::setPermissions(flags(permissions));

        const QVariantMap kioskData{{"kiosk", QVariantMap{{"name", "Till"}}}};
        // Setup mode replaces the start-up screen: nothing lies below the panel.
        const int panelId = setupMode ? m_nav->replaceAll(ControlPanelScreenState::makeRoute(500, true, kioskData))
                                      : m_nav->push(ControlPanelScreenState::makeRoute(300));
        // The state is taken from the top route, so the test acts on the panel the navigator
        // holds. In setup mode that is the only route; otherwise Home lies below it.
        auto *panel = qobject_cast<ControlPanelScreenState *>(m_nav->top()->state.data());
        panel->handleBack();

        // This is a reference to the presenter's own list, so it shows what handleBack() has just
        // added.
        const auto &history = Presenter::instance()->history();
        switch (Outcome(outcome)) {
        case Close:
        case CloseWithoutCard: {
            const bool withheld = Outcome(outcome) == CloseWithoutCard;
            // Exactly one notice if card payment is withheld, and none for a plain close.
            QCOMPARE(history.size(), withheld ? 1 : 0);
            if (withheld) {
                QCOMPARE(history.first().tag, ControlPanelScreenState::kCardPaymentWithheldTag);
                QVERIFY(KioskConfig::cardPaymentWithheld());
                QVERIFY(!KioskConfig::isCardPaymentReady());
                // The notice is closed before the route stack is checked, so the checks below
                // describe the kiosk after staff have read it.
                Presenter::instance()->answer(Presenter::instance()->openIds().first(), 0);
            }
            QVERIFY(!m_nav->contains(panelId));
            QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Home Screen"));
            // Depth 1 means the panel was removed and the Home route from init() is left, with no
            // second Home opened above it.
            QCOMPARE(m_nav->depth(), 1);
            break;
        }
        case Sheet:
            // Checked before and after the sheet is answered: neither showing it nor closing it
            // may let the back request through.
            QVERIFY(m_nav->contains(panelId));
            QCOMPARE(history.size(), 1);
            QCOMPARE(history.first().tag, ControlPanelScreenState::kPaymentRequiredTag);
            QCOMPARE(history.first().title, QStringLiteral("Payment Method Required"));
            QCOMPARE(history.first().message,
                     QStringLiteral("Please configure at least one payment method before proceeding.\n\n"
                                    "Set up Dojo, Teya, or Worldpay in the Integrations section below."));
            QCOMPARE(history.first().buttons, QStringList{QStringLiteral("Got it")});
            // Closing the sheet stays on the panel.
            Presenter::instance()->answer(Presenter::instance()->openIds().first(), 0);
            QVERIFY(m_nav->contains(panelId));
            QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Control Panel Screen"));
            break;
        case Home:
        case HomeWithoutCard: {
            // Copied before the answers below, so the later checks look at what had been shown up
            // to this point.
            const QList<PresenterRequest> shown = history;
            // The notice (a sheet over Home) is read, then closed.
            for (const int id : Presenter::instance()->openIds())
                Presenter::instance()->answer(id, 0);
            QVERIFY(!m_nav->contains(panelId));
            // Home has to replace the panel here. Nothing lay below it in setup mode, so a plain
            // pop would have had no route to return to.
            QCOMPARE(m_nav->depth(), 1);
            QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Home Screen"));
            QCOMPARE(m_nav->top()->transition, RouteTransition::fade(500));
            // Home is opened with the kiosk data the panel carried.
            auto *home = qobject_cast<HomeScreenState *>(m_nav->topState());
            QVERIFY(home);
            QCOMPARE(home->config(), kioskData);
            const bool withheld = Outcome(outcome) == HomeWithoutCard;
            // Compared in both directions: a setup that ends with a ready provider must also leave
            // the withheld flag off.
            QCOMPARE(KioskConfig::cardPaymentWithheld(), withheld);
            QCOMPARE(shown.size(), withheld ? 1 : 0);
            if (withheld) {
                QCOMPARE(shown.first().tag, ControlPanelScreenState::kCardPaymentWithheldTag);
                QVERIFY(KioskConfig::onlinePaymentMethods().isEmpty());
            }
            break;
        }
        }
    }

    void setupModeWithoutKioskDataGoesHomeWithAnEmptyMap()
    {
        // An active Teya is enough to be ready, so the back request goes straight to Home without
        // a sheet.
        KioskStorage::saveTeyaActive(true);
        // The kiosk data argument is left out, and Home must receive an empty map in its place.
        m_nav->replaceAll(ControlPanelScreenState::makeRoute(500, true));
        qobject_cast<ControlPanelScreenState *>(m_nav->top()->state.data())->handleBack();
        QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Home Screen"));
        QCOMPARE(qobject_cast<HomeScreenState *>(m_nav->topState())->config(), QVariantMap());
    }

    // A back request before anything is known (no session at all) and a panel on its own never
    // empties the route stack.
    void neverPopsTheLastRoute()
    {
        // replaceAll() also removes the Home route from init(), which leaves the panel as the only
        // route. The back request must then keep it.
        m_nav->replaceAll(ControlPanelScreenState::makeRoute(300));
        qobject_cast<ControlPanelScreenState *>(m_nav->top()->state.data())->handleBack();
        QCOMPARE(m_nav->depth(), 1);
        QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Control Panel Screen"));
    }

    // Wi-Fi for anyone signed in; the settings gear and "Exit Kiosk" lead out of the kiosk, so
    // they are an admin's, and Exit asks first.
    void gearAndExitAreForAnAdmin_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("cards");
        QTest::newRow("admin") << "admin" << "wifi_settings,exit_kiosk";
        // The exit card's place is padded rather than closed up, which is why the expected text
        // ends in "_".
        QTest::newRow("staff") << "staff" << "wifi_settings,_";
        QTest::newRow("nobody") << "" << "wifi_settings,_";
    }

    void gearAndExitAreForAnAdmin()
    {
        QFETCH(QString, role);
        QFETCH(QString, cards);
        const bool admin = role == QLatin1String("admin");
        KioskConfig::setStaffRole(role);
        KioskConfig::setInternetOffline(true);
        m_nav->push(ControlPanelScreenState::makeRoute(300));
        auto *panel = qobject_cast<ControlPanelScreenState *>(m_nav->topState());
        QCOMPARE(gridText(panel->cardRows()), cards);
        // The Wi-Fi card works for every role in the rows, including no role at all.
        panel->activate(ControlPanelScreenState::kWifiCard);
        QCOMPARE(m_settingsOpened, QStringList{QStringLiteral("network-wifi")});

        ControlPanelHeaderSupport header;
        QCOMPARE(header.settingsAllowed(), admin);
        ControlPanelHeaderSupport::openSystemSettings();
        // The Wi-Fi card has already recorded one page. An admin's gear adds a second, and for the
        // others the count stays at 1 because the call itself checks the role, not just
        // settingsAllowed().
        QCOMPARE(m_settingsOpened.size(), admin ? 2 : 1);

        panel->activate(ControlPanelScreenState::kExitCard);
        QVERIFY(m_exitCodes.isEmpty()); // never at once
        const auto &history = Presenter::instance()->history();
        QCOMPARE(history.size(), 1);
        // Without the admin role the card answers with a short notice and opens no confirmation,
        // so there is nothing to answer and the row ends here.
        if (!admin) {
            QCOMPARE(history.first().kind, PresenterRequest::Kind::SnackBar);
            QCOMPARE(history.first().message, ControlPanelScreenState::kExitNeedsAdminText);
            return;
        }
        QCOMPARE(history.first().tag, ControlPanelScreenState::kExitConfirmTag);
        QCOMPARE(history.first().buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Exit")}));
        // Answers are indexes into the button list above, so 0 is Cancel.
        Presenter::instance()->answer(Presenter::instance()->openIds().first(), 0); // Cancel
        QVERIFY(m_exitCodes.isEmpty());
        // The first sheet has been answered and is no longer open, so the first open id now
        // belongs to the new one.
        panel->activate(ControlPanelScreenState::kExitCard);
        Presenter::instance()->answer(Presenter::instance()->openIds().first(), ControlPanelScreenState::kExitConfirmButton);
        // One exit with code 0 from two activations: the cancelled one left nothing behind.
        QCOMPARE(m_exitCodes, QList<int>{0});
    }

    // The back office cards open their pages; cards whose pages are not on this kiosk yet show a
    // notice; a registered action takes over.
    void cardActions()
    {
        const int panelId = m_nav->push(ControlPanelScreenState::makeRoute(300));
        auto *panel = qobject_cast<ControlPanelScreenState *>(m_nav->top()->state.data());

        // Orders and order logs share one view, so only the title tells them apart. An empty title
        // skips that check, since those pages do not use OrderListState.
        const struct { QString key; QString view; QString title; } pages[] = {
            {StaffPermissions::kOrders, QStringLiteral("OrderListPage"), QStringLiteral("Orders")},
            {StaffPermissions::kOrderLogs, QStringLiteral("OrderListPage"), QStringLiteral("Order Logs")},
            {StaffPermissions::kReports, QStringLiteral("ReportsPage"), QString()},
            {StaffPermissions::kItemManagement, QStringLiteral("ItemManagementPage"), QString()},
        };
        for (const auto &page : pages) {
            panel->activate(page.key);
            QCOMPARE(m_nav->depth(), 3);
            QCOMPARE(m_nav->top()->view, page.view);
            if (!page.title.isEmpty())
                QCOMPARE(qobject_cast<OrderListState *>(m_nav->top()->state.data())->title(), page.title);
            // These pages are not among the named screens, so the navigator reports "Unknown" for
            // them.
            QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Unknown"));
            // Back to the panel, so that the next page again opens at depth 3.
            m_nav->pop();
            QCOMPARE(m_nav->top()->id, panelId);
        }

        // An action card without a registered action (the updater registers its own).
        ControlPanelActions::installed()->remove(PanelAction::CheckForUpdates);
        panel->activate(StaffPermissions::kUpdates);
        const auto &history = Presenter::instance()->history();
        // A count of 1 also shows that the four pages above opened without a notice.
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().kind, PresenterRequest::Kind::SnackBar);
        QCOMPARE(history.first().durationMs, 2000);
        QCOMPARE(history.first().background, QColor::fromRgba(0xFFDC2626));

        QStringList ran;
        // Reports opened its page in the loop above. With an action registered, the action runs
        // instead and the depth stays at 2.
        ControlPanelActions::installed()->add(
            {PanelAction::Reports, [&ran](ControlPanelScreenState *p) { ran.append(p->kioskLabel()); }});
        panel->activate(StaffPermissions::kReports);
        QCOMPARE(ran, QStringList{QStringLiteral("Kiosk Control Panel")});
        QCOMPARE(m_nav->depth(), 2);

        // The printer switch goes through the printer setup either way.
        QStringList printer;
        ControlPanelActions::installed()->add(
            {PanelAction::PrinterSetup, [&printer](ControlPanelScreenState *) { printer.append(QStringLiteral("setup")); }});
        panel->setPrinterSwitch(true);
        panel->setPrinterSwitch(false);
        // Two entries, one for each direction: switching off runs the same registered action as
        // switching on.
        QCOMPARE(printer.size(), 2);
    }

    // The view shows only what staff may use, but a card or the deactivation asked for directly
    // (not through a shown control) is refused as well.
    void withoutItsPermissionNothingRuns()
    {
        KioskConfig::setPermissions(flags(QStringLiteral("printer_setup=0 order_logs=0 reports=0 updates=0 "
                                                         "item_management=0 payment_integration=0 deactivate_kiosk=0 "
                                                         "orders=1")));
        m_nav->push(ControlPanelScreenState::makeRoute(300));
        auto *panel = qobject_cast<ControlPanelScreenState *>(m_nav->topState());
        QVERIFY(!panel->showDeactivate());

        // The Wi-Fi and exit cards belong to the offline form. The kiosk is online here, so they
        // are refused although init() signed in an admin.
        for (const QString &key : {StaffPermissions::kReports, StaffPermissions::kItemManagement,
                 StaffPermissions::kUpdates, StaffPermissions::kPrinterSetup, ControlPanelScreenState::kWifiCard,
                 ControlPanelScreenState::kExitCard, QStringLiteral("teya_setup")}) {
            panel->activate(key);
            // Home and the panel only: a refused card opens no page. The empty history checked
            // below means it shows no notice either.
            QCOMPARE(m_nav->depth(), 2);
        }
        panel->confirmDeactivate();
        QVERIFY(Presenter::instance()->history().isEmpty());
        QVERIFY(m_settingsOpened.isEmpty());
        QVERIFY(m_exitCodes.isEmpty());

        // The one granted card still opens, which shows that the refusals above come from the
        // permissions and not from a panel that ignores every request.
        panel->activate(StaffPermissions::kOrders);
        QCOMPARE(m_nav->depth(), 3);
        m_nav->pop();

        // The new map replaces the old one while the panel is open, and the same panel object has
        // to follow it.
        KioskConfig::setPermissions(flags(QStringLiteral("deactivate_kiosk=1")));
        QVERIFY(panel->showDeactivate());
        panel->confirmDeactivate();
        // Waits with the event loop running, so the confirmation does not have to appear within
        // the call itself.
        QTRY_COMPARE(Presenter::instance()->history().size(), 1);
        QCOMPARE(Presenter::instance()->history().first().title, ControlPanelScreenState::kDeactivateTitle);
    }

    void savedStateIsLoaded()
    {
        // Saved before the panel is built, because the test checks what it loads when it is
        // created.
        KioskStorage::savePrinterSettings(true, QStringLiteral("10.0.0.5"), QStringLiteral("9100"));
        KioskStorage::saveTeyaTerminal({{"id", "t-1"}});
        ControlPanelScreenState panel;
        QVERIFY(panel.printerEnabled());
        QVERIFY(panel.teyaTerminal().has_value());
        QVERIFY(!panel.dojoTerminal().has_value());
        // A stored Teya terminal does not count as configured payment by itself. The rows of
        // backRule() that treat Teya as ready set its active flag instead.
        QVERIFY(!panel.hasAnyPaymentConfigured());
    }

    void headerSizes_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        // The values have to stay in the order of the keys in headerSizes(), because they are
        // matched by index.
        QTest::addColumn<QList<double>>("sizes"); // arrow, back text, name text, logo, circle, gear
        QTest::newRow("1080 x 1920: upper clamps") << 1080.0 << 1920.0 << QList<double>{36, 20, 20, 48, 48, 24};
        // Compared with the smallest screen below, only the two text sizes and the logo differ;
        // the arrow, circle and gear are the same in both rows.
        QTest::newRow("600 x 800") << 600.0 << 800.0 << QList<double>{24, 15, 15, 40, 36, 18};
        QTest::newRow("320 x 480: lower clamps") << 320.0 << 480.0 << QList<double>{24, 14, 14, 32, 36, 18};
    }

    void headerSizes()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QList<double>, sizes);
        const QVariantMap s = ControlPanelHeaderSupport::sizes(width, height);
        const QStringList keys{"arrow", "backText", "nameText", "logoHeight", "settingsDiameter", "gear"};
        // qFuzzyCompare is a relative comparison and suits these values, none of which is zero. A
        // missing key reads as 0 and fails, and the message then names the key.
        for (int i = 0; i < keys.size(); ++i)
            QVERIFY2(qFuzzyCompare(s.value(keys[i]).toDouble(), sizes[i]), qPrintable(keys[i]));
    }

    void headerFollowsLogoAndName()
    {
        ControlPanelHeaderSupport header;
        QCOMPARE(header.kioskLabel(), QStringLiteral("Kiosk Control Panel"));
        QCOMPARE(header.logoUrl(), QString());
        QSignalSpy logo(&header, &ControlPanelHeaderSupport::logoUrlChanged);
        KioskConfig::setLogo(QStringLiteral("http://127.0.0.1:1/logo.png"));
        KioskConfig::setKioskName(QStringLiteral("Till 3"));
        // Exactly one signal for two changes: the new kiosk name must not be reported as a logo
        // change.
        QCOMPARE(logo.count(), 1);
        QCOMPARE(header.logoUrl(), QStringLiteral("http://127.0.0.1:1/logo.png"));
        QCOMPARE(header.kioskLabel(), QStringLiteral("Till 3"));
    }

private:
    // Raised by the refresh hook that init() installs. It runs on across tests, so a test that
    // reads it sets it to zero first.
    int m_refreshes = 0;
    // Holds a navigator only between init() and cleanup().
    std::unique_ptr<Navigator> m_nav;
    QStringList m_settingsOpened;
    // Codes of exits that were asked for. An empty list means the kiosk would still be running.
    QList<int> m_exitCodes;
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file included after it
// is required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestControlPanelScreen)
#include "tst_control_panel_screen.moc"
