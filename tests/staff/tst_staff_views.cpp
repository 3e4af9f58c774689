// The staff views load without QML errors and drive their states: the control panel's cards and
// header, the PIN sheet's keypad and role toggle, and the two dialogs.

#include "app/screen_routes.h"
#include "shell/error_handler.h"
#include "app/kiosk_app.h"
#include "components/image_providers.h"
#include "shell/kiosk_shell.h"
#include "staff/control_panel_screen_state.h"
#include "staff/kitchen_printer_sheet_state.h"
#include "staff/staff_permissions.h"
#include "staff/system_actions.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "core/presenter.h"

#include "staff/control_panel_pin_dialog.h"
#include "fakes/fake_dojo_server.h"
#include "payments/dojo/dojo_terminal_page_state.h"

#include <QAccessible>
#include <QJsonDocument>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "support/accessible_controls.h"
#include "support/quick_items.h"
#include "support/view_scene.h"

// Loads each staff QML view into its own window and drives it the way a person would: items are
// looked up by name, tapped, and the result is read back from the view, its state object or the
// process-wide singletons. Navigator, Presenter, KioskConfig and KioskStorage are shared by the
// tests, so init() rebuilds their starting point and cleanup() closes what a test left open. A
// panel test first pushes a route and then hands that route's state to the scene, because the back
// button and the cards act on the navigator rather than on the test window. Tests that press
// hidden controls go through the accessibility tree instead of a tap. The scene collects QML
// warnings, which tests check as their last step so that the whole run is covered.
Q_IMPORT_QML_PLUGIN(KelvoPlugin)

using namespace kelvo;

namespace {

using test::findItem;

using Scene = test::ViewScene;

// The interface assistive technology reaches by walking the window's tree to a control of that
// name, or nullptr.
QAccessibleInterface *findAccessible(QAccessibleInterface *node, const QString &name)
{
    // Also ends the recursion for a child the tree lists but cannot supply, since child() may
    // return nullptr.
    if (!node)
        return nullptr;
    // The node is compared before its children, so with equal names the outermost, first one in
    // tree order wins. Visibility is not looked at, which the tests of hidden controls depend on.
    if (node->text(QAccessible::Name) == name)
        return node;
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface *found = findAccessible(node->child(i), name))
            return found;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot ending in _data
// first to get the rows for its namesake. The shell lives for the whole run, while the route,
// action and system tables are built again for each test and each row.
class TestStaffViews : public QObject
{
    Q_OBJECT

private slots:
    // Runs once. The navigator has to exist before the QML singletons are registered from the
    // shell, and before init() pops it back to its first page.
    void initTestCase()
    {
        m_shell = std::make_unique<KioskShell>();
        m_shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
        registerQmlSingletons(m_shell.get());
    }

    // Runs before each test and each data row, so no row sees the settings, storage or actions of
    // the one before.
    void init()
    {
        // Not the whole process reset: the shared engine holds the first Presenter as its
        // singleton, and Presenter::resetForTests replaces that instance.
        KioskStorage::resetForTests();
        KioskStorage::clear();
        KioskConfig::resetForTests();
        ErrorHandler::resetForTests();
        // The app's screens, and a control panel without any registered action.
        m_routes.emplace();
        addScreenRoutes(*m_routes);
        ScreenRouteTable::install(&*m_routes);
        // emplace() destroys the previous table along with the handlers earlier tests added, some
        // of which refer to locals that are gone by now. The new table is then installed by
        // pointer, so it has to stay in this member while views use it.
        m_actions.emplace();
        ControlPanelActions::install(&*m_actions);
        // The panel's configuration refresh is counted, not sent.
        ControlPanelScreenState::setConfigRefresherForTests([this]() -> QCoro::Task<void> {
            ++m_refreshes;
            co_return;
        });
        // An empty responder leaves questions open until a test answers them itself, as
        // integrationsSection() does with answer().
        Presenter::instance()->setResponder({});
        m_settings.clear();
        // The system's actions this scene's panel asks for: recorded, nothing started or ended.
        m_system.emplace();
        SystemActions::install(&*m_system);
        // The first callback notes the settings page asked for. The second takes its number and
        // does nothing, so a test cannot end or restart anything.
        m_system->setForTests([this](const QString &page) { m_settings.append(page); }, [](int) {});
        Navigator::instance()->popToFirst();
    }

    // Runs after a failed test too. QVERIFY and QCOMPARE return from the test at once, so dialogs
    // and pages it opened would otherwise leak into the next one.
    void cleanup()
    {
        for (int id : Presenter::instance()->openIds())
            Presenter::instance()->close(id);
        Navigator::instance()->popToFirst();
        // Objects released with deleteLater() wait for an event loop to return. Sending those
        // events here destroys them now, before init() replaces the tables they may still use.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase()
    {
        // Members are destroyed in reverse order of declaration, so without this the shell would
        // go last, after the tables installed for its pages.
        m_shell.reset();
    }

    void controlPanel()
    {
        Navigator *nav = Navigator::instance();
        // The id is kept because the end of the test asks whether this very panel is gone,
        // whatever page is on top by then.
        const int panelId = nav->push(ControlPanelScreenState::makeRoute(300));
        QObject *state = nav->top()->state.data();
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("ControlPanelScreen.qml"), {{"screenState", QVariant::fromValue(state)}}));
        QVERIFY(scene.item(QStringLiteral("card_orders")));
        // Set after the view has loaded, so the panel has to follow a change of rights while it is
        // on screen.
        KioskConfig::setPermissions(StaffPermissions::allGranted());
        QTest::qWait(200);
        // A picture to look at by eye. The result of save() is ignored, so a folder that cannot be
        // written does not fail the test.
        scene.view.grabWindow().save("/tmp/panel.png");
        // Existence is checked apart from visibility: the section stays in the item tree while
        // hidden, and the next line would dereference a null pointer if it did not.
        QVERIFY(scene.item(QStringLiteral("integrationsSection")));
        QVERIFY(!scene.item(QStringLiteral("integrationsSection"))->isVisible()); // card payment is off
        QVERIFY(scene.item(QStringLiteral("deactivateButton"))->isVisible());
        QCOMPARE(scene.item(QStringLiteral("kioskLabel"))->property("text").toString(), QStringLiteral("Kiosk Control Panel"));

        // A card opens its page.
        QVERIFY(scene.tap(QStringLiteral("card_orders")));
        QCOMPARE(nav->top()->view, QStringLiteral("OrderListPage"));
        nav->pop();

        // The settings button of the header: an admin's only.
        KioskConfig::setStaffRole(StaffPermissions::kRoleStaff);
        QTest::qWait(50);
        QVERIFY(!scene.item(QStringLiteral("headerSettings"))->isVisible());
        KioskConfig::setStaffRole(StaffPermissions::kRoleAdmin);
        QTest::qWait(50);
        QVERIFY(scene.tap(QStringLiteral("headerSettings")));
        // One entry holding an empty string: the settings were asked for once, with no particular
        // page. An empty list would mean that nothing was asked for.
        QCOMPARE(m_settings, QStringList{QString()});

        // Offline: only the two offline cards.
        KioskConfig::setInternetOffline(true);
        QTest::qWait(200);
        scene.view.grabWindow().save("/tmp/panel_offline.png");
        QVERIFY(scene.tap(QStringLiteral("card_wifi_settings")));
        QCOMPARE(m_settings.last(), QStringLiteral("network-wifi"));
        // Offline, this card is gone from the item tree, so the lookup yields nothing. The
        // deactivate button below is still found and is merely invisible.
        QVERIFY(!scene.item(QStringLiteral("card_orders")));
        QVERIFY(!scene.item(QStringLiteral("deactivateButton"))->isVisible());

        // BACK runs the panel's back rule, which closes it (card payment is off).
        QVERIFY(scene.tap(QStringLiteral("headerBack")));
        // Looked up by id, since the state of the closed panel should not be touched any more.
        QVERIFY(!nav->contains(panelId));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    // The Integrations section: the test-mode banner, a row per provider on offer with its state,
    // a tap on a row, and the deactivate button's question.
    void integrationsSection()
    {
        KioskConfig::setPermissions(StaffPermissions::allGranted());
        KioskConfig::setStaffRole(StaffPermissions::kRoleAdmin);
        KioskConfig::setPaymentMethods({QVariantMap{{"id", 2}, {"name", "Online"}}});
        KioskConfig::setIsTestPaymentEnabled(true);
        // One value for each of the three providers whose rows are checked below: Dojo, Teya and
        // Worldpay.
        KioskConfig::setTestPaymentConfig({{"dojo_api_key", "k"}, {"teya_client_id", "c"}, {"worldpay_environment", "try"}});
        KioskStorage::setTestMode(true);
        KioskStorage::save({{"data", QVariantMap{{"token", "t"}}}});
        // Dojo gets a saved terminal, which gives its row the text "TID: T-1". Teya gets none, so
        // its row invites staff to select one.
        KioskStorage::saveDojoTerminal({{"id", "tm_1"}, {"tid", "T-1"}});
        KioskStorage::saveWorldpayActive();
        // A JSON Web Token carries its payload as the middle of three parts joined by dots, in
        // URL-safe base64 without padding, with exp in seconds. Three days are 259200 seconds and
        // the extra 600 keep the count at 3: with exactly three days, the moments until the view
        // reads the token would leave less than three full days.
        const QByteArray payload = QJsonDocument(QJsonObject{{"exp", QDateTime::currentSecsSinceEpoch() + 3 * 86400 + 600}})
                                       .toJson(QJsonDocument::Compact)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        KioskStorage::saveWorldpayLicenseKey(QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(payload) + QStringLiteral(".sig"));

        Navigator *nav = Navigator::instance();
        nav->push(ControlPanelScreenState::makeRoute(300));
        QObject *state = nav->top()->state.data();
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("ControlPanelScreen.qml"), {{"screenState", QVariant::fromValue(state)}}));
        QTest::qWait(100);
        QVERIFY(scene.item(QStringLiteral("integrationsSection"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("testModeBanner"))->isVisible());
        QCOMPARE(scene.item(QStringLiteral("integrationStatus_dojo"))->property("text").toString(), QStringLiteral("TID: T-1"));
        QCOMPARE(scene.item(QStringLiteral("integrationStatus_teya"))->property("text").toString(),
                 QStringLiteral("Tap to select a Teya terminal"));
        QCOMPARE(scene.item(QStringLiteral("integrationPill_worldpay"))->property("text").toString(), QStringLiteral("Active"));
        // The first 25 characters end in the middle of "days", so the comparison covers the count
        // and ignores what follows it.
        QCOMPARE(scene.item(QStringLiteral("tokenLine_worldpay"))->property("text").toString().left(25),
                 QStringLiteral("Token valid for 3 more da"));
        // The key is shown shortened, which the closing ellipsis proves without fixing how many
        // characters are shown.
        QVERIFY(scene.item(QStringLiteral("licenseLine_worldpay"))->property("text").toString().endsWith(QStringLiteral("…")));
        QVERIFY(scene.item(QStringLiteral("disconnectButton_worldpay"))->isVisible());

        // The Teya row: its setup page is not part of this kiosk here, so staff are told.
        QStringList opened;
        // Added after the panel has loaded, so the action must be looked up at the moment of the
        // tap. The handler refers to the local list and must not run once this test has ended; the
        // next init() drops it.
        m_actions->add({PanelAction::TeyaSetup, [&](ControlPanelScreenState *) { opened << "teya"; }});
        // Counting from here shows that the tap brought up exactly one new question.
        const qsizetype before = Presenter::instance()->history().size();
        QVERIFY(scene.tap(QStringLiteral("integration_teya")));
        // Dojo is set up: Teya asks first.
        QTRY_COMPARE(Presenter::instance()->history().size(), before + 1);
        QCOMPARE(Presenter::instance()->history().last().title, QStringLiteral("Configure Teya?"));
        // Answer 1 is the confirming button, as in the rows of dialogs_data(), where 1 is Activate
        // and 0 is Cancel. The panel carries on asynchronously after it, hence the retrying
        // comparison on the next line.
        Presenter::instance()->answer(Presenter::instance()->openIds().last(), 1);
        QTRY_COMPARE(opened, QStringList{"teya"});

        // Deactivate asks first (on a screen tall enough to show the button).
        scene.view.resize(540, 1900);
        QVERIFY(scene.tap(QStringLiteral("deactivateButton")));
        // The question is left unanswered on purpose of the check being its title; cleanup()
        // closes it.
        QTRY_COMPARE(Presenter::instance()->history().last().title, QStringLiteral("Deactivate Kiosk?"));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    // The Dojo terminal page: loading, the cards from the fake Dojo API, the count line, and a tap
    // that hands the terminal to the panel's callback.
    void dojoTerminalPage()
    {
        FakeDojoServer dojo;
        QVERIFY(dojo.start());
        // The address and the terminals are set before the page exists, so its first request
        // already goes to the local server.
        DojoService::setBaseUrl(dojo.baseUrl());
        dojo.setTerminals(FakeDojoServer::demoTerminals());
        QList<QJsonObject> chosen;
        // The second argument is the terminal in use now, which supplies the banner text. The
        // callback records what is chosen and finishes at once.
        auto *page = new DojoTerminalPageState(DojoCredentials{QStringLiteral("key"), {}, {}},
                                               QJsonObject{{"id", "tm_demo_window"}, {"name", "Window"}},
                                               [&chosen](QJsonObject t) -> QCoro::Task<> {
                                                   chosen.append(t);
                                                   co_return;
                                               });
        Route route = Route::page(QString(), QStringLiteral("DojoTerminalPage"), page);
        const int id = Navigator::instance()->push(route);
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("DojoTerminalPage.qml"), {{"screenState", QVariant::fromValue<QObject *>(page)}}));
        // The terminals arrive over a real local connection, so this keeps the event loop running
        // until the answer is in. The short wait after it lets the view create its cards.
        QTRY_VERIFY(!page->isLoading());
        QTest::qWait(50);
        QCOMPARE(scene.item(QStringLiteral("dojoCountLine"))->property("text").toString(),
                 QStringLiteral("2 terminals found — tap to select"));
        QCOMPARE(scene.item(QStringLiteral("dojoActiveBanner"))->property("text").toString(),
                 QStringLiteral("Active terminal: Window (tm_demo_window)"));
        // The first card is the counter terminal while the active one is the window terminal. The
        // id compared below therefore shows that the tapped terminal is passed on, not the current
        // one.
        QVERIFY(scene.tap(QStringLiteral("dojoCard_0")));
        QTRY_COMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().value("id").toString(), QStringLiteral("tm_demo_counter"));
        QVERIFY(scene.tap(QStringLiteral("headerBack")));
        QVERIFY(!Navigator::instance()->contains(id));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
        // The service address is shared by the process, while the fake server stops when this test
        // returns.
        DojoService::resetForTests();
    }

    void placeholderPageGoesBack()
    {
        Navigator *nav = Navigator::instance();
        // A route with a view name and no state object. The scene loads the same view separately,
        // and the back button finds the route through the navigator.
        Route page;
        page.view = QStringLiteral("ControlPanelPlaceholderPage");
        const int id = nav->push(page);
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("ControlPanelPlaceholderPage.qml"), {{"title", "Orders"}}));
        QVERIFY(scene.tap(QStringLiteral("headerBack")));
        QVERIFY(!nav->contains(id));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void pinSheet()
    {
        KioskConfig::setBrandColor(QColor(QStringLiteral("#123456")));
        // Declared before the scene, so the window and its bindings are destroyed first and never
        // read a dead state. The other tests with a state on the stack keep the same order.
        ControlPanelPinDialogState state(QStringLiteral("Till"));
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("ControlPanelPinDialog.qml"),
                           {{"screenState", QVariant::fromValue<QObject *>(&state)}, {"kioskName", "Till"}}));
        QCOMPARE(scene.item(QStringLiteral("pinTitle"))->property("text").toString(), QStringLiteral("Till Control Panel"));
        QCOMPARE(scene.item(QStringLiteral("pinTitle"))->property("color").value<QColor>(), QColor(QStringLiteral("#123456")));
        QVERIFY(scene.tap(QStringLiteral("key_4")));
        // The dot counts as a PIN character like a digit, so two of the four boxes are filled now.
        QVERIFY(scene.tap(QStringLiteral("key_.")));
        QCOMPARE(state.pin(), QStringLiteral("4."));
        QTest::qWait(200);
        scene.view.grabWindow().save("/tmp/pin.png");
        // Boxes are numbered from 0. With "4." in boxes 0 and 1, box 2 is the next to fill and
        // carries the thicker border. The border is a grouped property, so its width is read
        // through the object behind it.
        QCOMPARE(scene.item(QStringLiteral("pinBox2"))->property("border").value<QObject *>()->property("width").toReal(), 2.5);
        QVERIFY(scene.tap(QStringLiteral("key_BACKSPACE")));
        QCOMPARE(state.pin(), QStringLiteral("4"));
        // No return key on the PIN pad.
        QVERIFY(!scene.item(QStringLiteral("key_RETURN")));

        // One character is left after the backspace, which is fewer than four, so submitting shows
        // the error and keeps the sheet open for the steps below.
        QVERIFY(scene.tap(QStringLiteral("submitButton")));
        QCOMPARE(state.errorMessage(), QStringLiteral("Please enter all 4 digits"));
        QVERIFY(scene.item(QStringLiteral("pinError"))->isVisible());
        // Switching the role starts the entry over: the typed character and the error both go, so
        // a PIN begun for one role is not carried to the other.
        QVERIFY(scene.tap(QStringLiteral("role_staff")));
        QCOMPARE(state.role(), QStringLiteral("staff"));
        QCOMPARE(state.pin(), QString());
        QVERIFY(!scene.item(QStringLiteral("pinError"))->isVisible());
        QVERIFY(scene.tap(QStringLiteral("cancelButton")));
        QVERIFY(!state.isShown());
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    // The PIN sheet is closed with no answer like every other sheet: a drag down far enough or a
    // tap on the dimmed area; a short drag springs back.
    void pinSheetDismissal_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("long drag") << "long drag" << false;
        QTest::newRow("short drag") << "short drag" << true;
        QTest::newRow("backdrop") << "backdrop" << false;
    }

    void pinSheetDismissal()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, staysOpen);
        ControlPanelPinDialogState state(QStringLiteral("Till"));
        // A real request gives the sheet something to close. Its id goes to the view, and whether
        // it is still open tells how the gesture was taken.
        const int id = Presenter::instance()->open(PresenterRequest{});
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("ControlPanelPinDialog.qml"),
                           {{"screenState", QVariant::fromValue<QObject *>(&state)}, {"requestId", id}}));
        // The position must be read once the panel has come to rest. A value taken while it slides
        // in would be wrong both for the room above it and for the spring-back check.
        QQuickItem *panel = test::waitSettled([&] { return scene.item(QStringLiteral("sheetPanel")); });
        QVERIFY(panel);
        QVERIFY(panel->y() > 20); // room left for the dimmed area above it
        const qreal restingY = panel->y();
        test::makeSheetGesture(scene.view, panel, gesture, 8);
        QCOMPARE(Presenter::instance()->isOpen(id), staysOpen);
        // The panel animates back to its place, so the position is polled. For the closing
        // gestures there is nothing left to compare.
        if (staysOpen)
            QTRY_COMPARE(panel->y(), restingY);
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    // A control the panel hides (no right to it, or offline) cannot be pressed through assistive
    // technology either: "Deactivate Kiosk" asks nothing.
    void hiddenDeactivateIsNotPressable_data()
    {
        // The rows change one condition at a time: the first lacks the right while online, the
        // second has the right while offline. Each must hide the button on its own.
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("offline");
        QTest::newRow("without the right") << false << false;
        QTest::newRow("offline") << true << true;
    }

    void hiddenDeactivateIsNotPressable()
    {
        QFETCH(bool, granted);
        QFETCH(bool, offline);
        QVariantMap permissions = StaffPermissions::allGranted();
        // insert() replaces the granted value already stored under this key and leaves the other
        // rights as they are.
        permissions.insert(StaffPermissions::kDeactivateKiosk, granted);
        KioskConfig::setPermissions(permissions);
        KioskConfig::setStaffRole(StaffPermissions::kRoleAdmin);
        KioskConfig::setInternetOffline(offline);
        Navigator *nav = Navigator::instance();
        nav->push(ControlPanelScreenState::makeRoute(300));
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("ControlPanelScreen.qml"),
                           {{"screenState", QVariant::fromValue(nav->top()->state.data())}}));
        QTest::qWait(50);
        QQuickItem *deactivate = scene.item(QStringLiteral("deactivateButton"));
        QVERIFY(deactivate);
        QVERIFY(!deactivate->isVisible());
        // Counted before the press, so the check does not depend on no other question being open.
        const int openBefore = Presenter::instance()->openIds().size();
        // The window's tree still leads to the hidden button (marked invisible).
        QAccessibleInterface *button = findAccessible(QAccessible::queryAccessibleInterface(&scene.view),
                                                      QStringLiteral("Deactivate Kiosk"));
        // If the walk finds no such name, the item is asked for its interface directly, so the
        // press below is attempted either way.
        if (!button)
            button = QAccessible::queryAccessibleInterface(deactivate);
        // Without an action interface nothing could be pressed and the test would pass without
        // proving anything.
        QVERIFY(button && button->actionInterface());
        // Calls the action directly. A tap would go by position and could not reach an invisible
        // button, so it would not exercise this route.
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Gives a question that opens with a delay time to appear before the count is compared.
        QTest::qWait(50);
        QCOMPARE(Presenter::instance()->openIds().size(), openBefore);
        KioskConfig::setInternetOffline(false);
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    // Staff without the right to set up card payment do not see the Integrations section, and
    // assistive technology cannot open a provider's set-up from it either.
    void hiddenIntegrationIsNotPressable()
    {
        QVariantMap permissions = StaffPermissions::allGranted();
        permissions.insert(StaffPermissions::kPaymentIntegration, false);
        KioskConfig::setPermissions(permissions);
        KioskConfig::setStaffRole(StaffPermissions::kRoleStaff);
        // Card payment is switched on as in integrationsSection(), so the section is not hidden
        // merely because there is nothing to set up.
        KioskConfig::setPaymentMethods({QVariantMap{{"id", 2}, {"name", "Online"}}});
        KioskConfig::setIsTestPaymentEnabled(true);
        KioskConfig::setTestPaymentConfig({{"dojo_api_key", "k"}, {"teya_client_id", "c"}});
        KioskStorage::save({{"data", QVariantMap{{"token", "t"}}}});
        QStringList opened;
        m_actions->add({PanelAction::TeyaSetup, [&](ControlPanelScreenState *) { opened << "teya"; }});
        Navigator *nav = Navigator::instance();
        nav->push(ControlPanelScreenState::makeRoute(300));
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("ControlPanelScreen.qml"),
                           {{"screenState", QVariant::fromValue(nav->top()->state.data())}}));
        QTest::qWait(50);
        QVERIFY(!scene.item(QStringLiteral("integrationsSection"))->isVisible());
        // A press that got through could show up as a handler that ran, a page pushed on top or a
        // question asked. The top page and the number of questions are noted here, and the three
        // outcomes are compared after the loop.
        const int top = nav->top()->id;
        const qsizetype shown = Presenter::instance()->history().size();
        // Teya has a handler registered above and Dojo has none, so the two rows would give
        // themselves away in different ways.
        for (const char *row : {"integration_teya", "integration_dojo"}) {
            QQuickItem *item = scene.item(QString::fromLatin1(row));
            QVERIFY2(item, row);
            QAccessibleInterface *control = QAccessible::queryAccessibleInterface(item);
            QVERIFY(control && control->actionInterface());
            control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        QTest::qWait(100);
        QCOMPARE(opened, QStringList());
        QCOMPARE(nav->top()->id, top);
        QCOMPARE(Presenter::instance()->history().size(), shown);
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    // Every control of the staff views tells assistive technology what it is and what it is called.
    void controlsSayWhatTheyAre()
    {
        // Full rights and the admin role bring up the controls that are otherwise hidden, so their
        // names get checked too.
        KioskConfig::setPermissions(StaffPermissions::allGranted());
        KioskConfig::setStaffRole(StaffPermissions::kRoleAdmin);
        {
            Navigator *nav = Navigator::instance();
            nav->push(ControlPanelScreenState::makeRoute(300));
            Scene scene;
            QVERIFY(scene.load(QStringLiteral("ControlPanelScreen.qml"),
                               {{"screenState", QVariant::fromValue(nav->top()->state.data())}}));
            QTest::qWait(50);
            // Guards the check after it: a panel that failed to show its controls would have fewer
            // of them to examine.
            QVERIFY(scene.item(QStringLiteral("deactivateButton"))->isVisible());
            VERIFY_CONTROLS_NAMED(scene.view.rootObject());
        }
        {
            ControlPanelPinDialogState state(QStringLiteral("Till"));
            Scene scene;
            QVERIFY(scene.load(QStringLiteral("ControlPanelPinDialog.qml"),
                               {{"screenState", QVariant::fromValue<QObject *>(&state)}}));
            VERIFY_CONTROLS_NAMED(scene.view.rootObject());
        }
    }

    void dialogs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("button");
        // The number the request's callback must receive for that button.
        QTest::addColumn<int>("answer");
        QTest::newRow("not activated: Activate") << "NotActivatedDialog.qml" << "dialogButton1" << 1;
        QTest::newRow("not activated: Cancel") << "NotActivatedDialog.qml" << "dialogButton0" << 0;
        QTest::newRow("payment required: Got it") << "PaymentRequiredSheet.qml" << "gotItButton" << 0;
    }

    void dialogs()
    {
        QFETCH(QString, file);
        QFETCH(QString, button);
        QFETCH(int, answer);
        // A value no row expects, so a callback that never ran fails the comparison instead of
        // passing as answer 0.
        int answered = -2;
        PresenterRequest request;
        request.kind = PresenterRequest::Kind::Dialog;
        // The callback writes to a local variable, and the view finds this request through the id
        // it is given.
        const int id = Presenter::instance()->open(request, [&answered](int a) { answered = a; });
        Scene scene;
        QVERIFY(scene.load(file, {{"requestId", id}, {"message", "text"}}));
        QVERIFY(scene.tap(button));
        QCOMPARE(answered, answer);
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void kitchenPrinterSheet()
    {
        KioskConfig::setPermissions(StaffPermissions::allGranted());
        ControlPanelScreenState panel;
        const int id = KitchenPrinterSheetState::open(&panel);
        // An id of 0 would mean that no sheet was opened, and the lookup on the next line needs a
        // real one.
        QVERIFY(id);
        auto *state = qobject_cast<KitchenPrinterSheetState *>(Presenter::instance()->request(id)->state.data());
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("KitchenPrinterSheet.qml"),
                           {{"screenState", QVariant::fromValue<QObject *>(state)}, {"requestId", id}}));
        // Off: the hint over the form, which takes no taps.
        QVERIFY(scene.item(QStringLiteral("kitchenPrinterDisabledHint"))->isVisible());
        // The tap itself succeeds, but the hint lies over the field and takes it, so no keyboard
        // appears. The same tap after switching the printer on does open it.
        QVERIFY(scene.tap(QStringLiteral("kitchenPrinterField_ip")));
        QVERIFY(!state->keyboardShown());
        QVERIFY(scene.tap(QStringLiteral("kitchenPrinterSheetSwitch")));
        QVERIFY(state->sheetEnabled());
        QVERIFY(scene.tap(QStringLiteral("kitchenPrinterField_ip")));
        QVERIFY(scene.item(QStringLiteral("kitchenPrinterKeyboard"))->isVisible());
        // The field accepts a letter while typing. The format is judged on connecting, where "q"
        // leads to the message about the address.
        QVERIFY(scene.tap(QStringLiteral("key_q")));
        QCOMPARE(state->ipField()->text(), QStringLiteral("q"));
        QVERIFY(scene.tap(QStringLiteral("key_RETURN")));
        QVERIFY(!scene.item(QStringLiteral("kitchenPrinterKeyboard"))->isVisible());
        QVERIFY(scene.tap(QStringLiteral("kitchenPrinterButton_connect")));
        QTest::qWait(50);
        QCOMPARE(scene.item(QStringLiteral("kitchenPrinterBannerText"))->property("text").toString(),
                 QStringLiteral("Invalid IP address format. Use: 192.168.x.x"));
        QTest::qWait(200);
        scene.view.grabWindow().save("/tmp/kitchen_printer_sheet.png");
        QVERIFY(scene.tap(QStringLiteral("kitchenPrinterClose")));
        QVERIFY(!Presenter::instance()->isOpen(id));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void printLoaderDialog()
    {
        Scene scene;
        // No request is opened here; the view is loaded with id 0 just to read its text.
        QVERIFY(scene.load(QStringLiteral("PrintLoaderDialog.qml"), {{"requestId", 0}, {"message", "Processing..."}}));
        QCOMPARE(scene.item(QStringLiteral("printLoaderText"))->property("text").toString(), QStringLiteral("Processing..."));
        QTest::qWait(100);
        scene.view.grabWindow().save("/tmp/print_loader.png");
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

private:
    int m_refreshes = 0;
    std::unique_ptr<KioskShell> m_shell;
    // Optionals, so that init() can build a fresh table in the same place the installed pointer
    // refers to.
    std::optional<ScreenRouteTable> m_routes;
    std::optional<ControlPanelActions> m_actions;
    std::optional<SystemActions> m_system;
    // The settings pages asked for, in order. An empty string stands for the settings without a
    // particular page.
    QStringList m_settings;
};

// Creates a GUI application, which the windows need. The generated meta-object code is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestStaffViews)
#include "tst_staff_views.moc"
