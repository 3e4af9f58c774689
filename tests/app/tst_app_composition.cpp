// What the app composes: every screen, card provider and provided control panel action has its
// descriptor, a card key reaches its action, and a composition's tables and services leave with
// it.
#include "app/app_composition.h"
#include "entry/activation_screen_state.h"
#include "entry/get_started_screen_state.h"
#include "entry/home_screen_state.h"
#include "entry/out_of_order_screen_state.h"
#include "entry/store_closed_screen_state.h"
#include "ordering/takeaway_menu_screen_state.h"
#include "payments/card_payment_dialogs.h"
#include "staff/control_panel_actions.h"
#include "staff/control_panel_screen_state.h"
#include "staff/staff_permissions.h"

#include <QPointer>
#include <QtTest>

#include <optional>

using namespace kelvo;

Q_DECLARE_METATYPE(kelvo::Screen)

class TestAppComposition : public QObject
{
    Q_OBJECT

private slots:
    // The names the route observer records are the screens' own.
    void everyScreenHasItsDescriptor_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << Screen::First << QStringLiteral("/");
        QTest::newRow("splash") << Screen::Splash << QStringLiteral("Splash Screen");
        QTest::newRow("activation") << Screen::Activation << ActivationScreenState::kRouteName;
        QTest::newRow("closed") << Screen::StoreClosed << StoreClosedScreenState::kRouteName;
        QTest::newRow("out of order") << Screen::OutOfOrder << OutOfOrderScreenState::kRouteName;
        QTest::newRow("panel") << Screen::ControlPanel << ControlPanelScreenState::kRouteName;
        QTest::newRow("home") << Screen::Home << HomeScreenState::kRouteName;
        QTest::newRow("get started") << Screen::GetStarted << GetStartedScreenState::kRouteName;
        QTest::newRow("menu") << Screen::TakeawayMenu << TakeawayMenuScreenState::kRouteName;
    }
    void everyScreenHasItsDescriptor()
    {
        QFETCH(Screen, screen);
        QFETCH(QString, name);
        QCOMPARE(screenRouteName(screen), name);
        AppComposition app;
        const ScreenRouteDescriptor *descriptor = ScreenRouteTable::installed()->find(screen);
        QVERIFY(descriptor);
        QCOMPARE(descriptor->screen, screen);
        QVERIFY(bool(descriptor->build));
    }

    // Every key the backend can grant, and the two offline cards, reaches a typed action; a key
    // the panel does not know reaches none.
    void cardKeysMapToActions_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("action");
        const auto row = [](const QString &key, PanelAction action) {
            QTest::newRow(qPrintable(key)) << key << int(action);
        };
        row(StaffPermissions::kPrinterSetup, PanelAction::PrinterSetup);
        row(StaffPermissions::kOrderLogs, PanelAction::OrderLogs);
        row(StaffPermissions::kOrders, PanelAction::Orders);
        row(StaffPermissions::kReports, PanelAction::Reports);
        row(StaffPermissions::kUpdates, PanelAction::CheckForUpdates);
        row(StaffPermissions::kItemManagement, PanelAction::ItemManagement);
        row(StaffPermissions::kPaymentIntegration, PanelAction::Integrations);
        row(StaffPermissions::kDeactivateKiosk, PanelAction::DeactivateKiosk);
        row(ControlPanelScreenState::kWifiCard, PanelAction::WifiSettings);
        row(ControlPanelScreenState::kExitCard, PanelAction::ExitKiosk);
        QTest::newRow("unknown") << QStringLiteral("teya_setup") << -1;
    }
    void cardKeysMapToActions()
    {
        QFETCH(QString, key);
        QFETCH(int, action);
        const std::optional<PanelAction> found = panelActionForKey(key);
        QCOMPARE(found ? int(*found) : -1, action);
    }

    void everyGrantableKeyIsMapped()
    {
        for (const QString &key : StaffPermissions::keys())
            QVERIFY2(panelActionForKey(key).has_value(), qPrintable(key));
    }

    // What the composed app provides, and nothing once it is gone.
    void tablesLiveWithTheComposition()
    {
        const QList<PanelAction> provided = {PanelAction::CheckForUpdates, PanelAction::TeyaSetup,
            PanelAction::WorldpaySetup, PanelAction::WorldpayRefresh};
        {
            AppComposition app;
            QCOMPARE(ControlPanelActions::installed(), &app.panelActions());
            for (PanelAction action : provided)
                QVERIFY(app.panelActions().find(action));
            // The panel's own defaults stay the panel's: nothing registered over them.
            QVERIFY(!app.panelActions().find(PanelAction::Reports));
            QVERIFY(!app.panelActions().find(PanelAction::PrinterSetup));
            for (CardProvider provider : {CardProvider::Dojo, CardProvider::Teya, CardProvider::Worldpay}) {
                const std::optional<CardProviderDescriptor> card = CardPaymentDialogs::find(provider);
                QVERIFY(card);
                QCOMPARE(card->provider, provider);
            }
            QVERIFY(!CardPaymentDialogs::find(CardProvider::None));
        }
        QVERIFY(!ControlPanelActions::installed());
        QVERIFY(!ScreenRouteTable::installed());
        QVERIFY(!CardPaymentDialogs::find(CardProvider::Dojo));
        // Without a composition a screen is a placeholder under its own name.
        const Route route = makeScreenRoute(Screen::Home, 250);
        QCOMPARE(route.name, QStringLiteral("Home Screen"));
        QCOMPARE(route.view, QStringLiteral("PlaceholderScreen"));
        QCOMPARE(route.transition, RouteTransition::fade(250));
    }

    // The run's services are the composition's: the ones the screens reach are its own, they go
    // with it, and the next composition starts a new run with nothing of the one before in memory.
    void servicesLiveWithTheComposition()
    {
        QPointer<CapturedPaymentService> firstPayments;
        QPointer<PaymentStatusReport> firstReport;
        QPointer<InactivityService> firstIdle;
        {
            AppComposition app;
            QCOMPARE(CapturedPaymentService::current(), &app.capturedPayments());
            QCOMPARE(PaymentStatusReport::current(), &app.paymentStatusReport());
            QCOMPARE(InactivityService::current(), &app.inactivity());
            QCOMPARE(SystemActions::current(), &app.systemActions());
            firstPayments = &app.capturedPayments();
            firstReport = &app.paymentStatusReport();
            firstIdle = &app.inactivity();
            // A checkout in progress holds the idle timer.
            app.inactivity().start([] {});
            app.inactivity().hold();
            QVERIFY(app.inactivity().isHeld());
        }
        QVERIFY(!firstPayments);
        QVERIFY(!firstReport);
        QVERIFY(!firstIdle);
        QVERIFY(!CapturedPaymentService::current());
        QVERIFY(!PaymentStatusReport::current());
        QVERIFY(!InactivityService::current());
        QVERIFY(!SystemActions::current());

        AppComposition next;
        QCOMPARE(InactivityService::current(), &next.inactivity());
        QCOMPARE(SystemActions::current(), &next.systemActions());
        QVERIFY(!next.inactivity().isHeld());
        QVERIFY(!next.inactivity().hasCallback());
        QVERIFY(!next.inactivity().isEnabled());
    }
};

QTEST_GUILESS_MAIN(TestAppComposition)
#include "tst_app_composition.moc"
