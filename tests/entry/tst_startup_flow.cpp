// The whole start of the kiosk in one process: the app shell, its splash screen and the screens it
// leads to, against the demo backend and a scripted fake backend on loopback.

#include "support/startup_fixture.h"

#include "shell/kiosk_shell.h"
#include "staff/control_panel_screen_state.h"
#include "core/navigator.h"
#include "demo_backend.h"
#include "entry/activation_screen_state.h"
#include "entry/splash_screen_state.h"
#include "payments/dojo/dojo_terminal_page_state.h"
#include "components/virtual_keyboard_controller.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kelvo;
using namespace kelvo::test;

namespace {

QStringList stackNames(const Navigator *nav)
{
    QStringList names;
    for (const Route &route : nav->stack())
        names << route.name;
    return names;
}

} // namespace

class TestStartupFlow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KioskShell> m_shell;

    Navigator *startKiosk()
    {
        m_shell = std::make_unique<KioskShell>();
        return m_shell->createNavigator();
    }

    // A new run of the program: nothing in memory, the files as they are, the same backend.
    void restartProcess()
    {
        const QString siteAddress = KioskConfig::siteAddress();
        m_shell.reset();
        resetProcessState();
        KioskConfig::setSiteAddress(siteAddress);
    }

private slots:
    void initTestCase()
    {
        TimeScale::setFactorForTests(kTimeFactor);
    }

    void init()
    {
        resetStartupState();
    }

    void cleanup()
    {
        m_shell.reset();
        DojoService::resetForTests();
        ConfigPoller::resetForTests();
        MenuCacheService::resetForTests();
        QTest::qWait(20);
    }

    // A new kiosk: Activation, the code typed on the on-screen keyboard, then Home with the
    // control panel on top. The next start goes straight to Home with the stored session, and a
    // start after the backend forgot the token logs in again with the device id.
    void newKioskIsActivatedAndStartsFromItsSession()
    {
        demo::DemoBackend demo(demo::DemoBackend::Options{});
        QVERIFY2(demo.start(0), qPrintable(demo.errorString()));
        KioskConfig::setSiteAddress(demo.siteAddress());

        Navigator *nav = startKiosk();
        QCOMPARE(nav->currentScreenName(), QStringLiteral("/"));
        QTRY_COMPARE_WITH_TIMEOUT(nav->currentScreenName(), QStringLiteral("Activation Screen"), 5000);
        QCOMPARE(demo.backend().requests().size(), 0); // no session: nothing was asked

        auto *activation = qobject_cast<ActivationScreenState *>(nav->topState());
        QVERIFY(activation);
        activation->setCodeFieldFocused(true);
        VirtualKeyboardController keyboard(activation->codeController(), false);
        connect(&keyboard, &VirtualKeyboardController::returnPressed, activation, &ActivationScreenState::activate);
        keyboard.pressKey(VirtualKeyboardController::kShift);
        for (const char *key : {"d", "e", "m", "o"})
            keyboard.pressKey(QString::fromLatin1(key));
        keyboard.pressKey(VirtualKeyboardController::kSwitchPage);
        for (const char *key : {"-", "1", "2", "3", "4"})
            keyboard.pressKey(QString::fromLatin1(key));
        QCOMPARE(activation->codeController()->text(), QStringLiteral("DEMO-1234"));
        keyboard.pressKey(VirtualKeyboardController::kReturn);

        QTRY_COMPARE_WITH_TIMEOUT(stackNames(nav), (QStringList{QStringLiteral("Home Screen"), QStringLiteral("Control Panel Screen")}), 5000);
        QCOMPARE(nav->currentScreenName(), QStringLiteral("Control Panel Screen"));
        auto *panel = qobject_cast<ControlPanelScreenState *>(nav->topState());
        QVERIFY(panel);
        QVERIFY(!panel->requirePaymentSetup());
        const auto session = KioskStorage::load();
        QVERIFY(session);
        QCOMPARE(session->value(QStringLiteral("activation_code")).toString(), QStringLiteral("DEMO-1234"));
        const QString deviceId = session->value(QStringLiteral("device_id")).toString();
        QVERIFY(!deviceId.isEmpty());
        const QString token = storedToken();
        QVERIFY(demo.state().tokens.contains(token));
        QVERIFY(ConfigPoller::isRunning());
        QCOMPARE(KioskConfig::kioskName(), QStringLiteral("Demo Kiosk 1"));

        // The demo takes card payment through Dojo: staff choose one of its terminals, and the
        // backend hears of it.
        QVERIFY(KioskConfig::isOnlinePaymentEnabled());
        QVERIFY(!KioskConfig::isCardPaymentReady());
        DojoService::setBaseUrl(demo.dojoAddress());
        Presenter::instance()->setResponder([](int, const PresenterRequest &) {});
        panel->openIntegration(QStringLiteral("dojo"));
        QTRY_COMPARE_WITH_TIMEOUT(nav->depth(), 3, 5000);
        auto *terminals = qobject_cast<DojoTerminalPageState *>(nav->topState());
        QVERIFY(terminals);
        QTRY_COMPARE_WITH_TIMEOUT(terminals->cards().size(), 2, 5000);
        terminals->selectCard(0);
        QVERIFY(demo.backend().waitForRequests(QStringLiteral("kiosk/update-payment-status"), 1, 5000));
        QTRY_VERIFY(!terminals->isSelecting());
        QVERIFY(KioskConfig::isCardPaymentReady());
        Presenter::instance()->setResponder({});

        // The next start: the stored session, a fresh configuration, Home.
        restartProcess();
        demo.backend().clearRequests();
        nav = startKiosk();
        QTRY_COMPARE_WITH_TIMEOUT(nav->currentScreenName(), QStringLiteral("Home Screen"), 5000);
        QCOMPARE(demo.backend().lastRequest(QStringLiteral("kiosk/config")).bearerToken(), token);
        QCOMPARE(demo.backend().count(QStringLiteral("kiosk/auto-login")), 0);
        QCOMPARE(KioskStorage::load()->value(QStringLiteral("admin_pin")).toString(), QStringLiteral("1234"));

        // The demo backend restarted and forgot its tokens: the kiosk logs in again.
        restartProcess();
        demo.state().tokens.clear();
        demo.backend().clearRequests();
        nav = startKiosk();
        QTRY_COMPARE_WITH_TIMEOUT(nav->currentScreenName(), QStringLiteral("Home Screen"), 5000);
        QCOMPARE(demo.backend().count(QStringLiteral("kiosk/auto-login")), 1);
        QCOMPARE(demo.backend().lastRequest(QStringLiteral("kiosk/auto-login")).jsonObject().value(QStringLiteral("device_id")).toString(),
                 deviceId);
        QVERIFY(storedToken() != token);
        QVERIFY(demo.state().tokens.contains(storedToken()));
        QCOMPARE(nav->depth(), 1);
    }

    // The backend has switched the kiosk off: Out of Order, once.
    void switchedOffKioskStartsOutOfOrder()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        KioskConfig::setSiteAddress(backend.siteAddress());
        backend.on("GET", QStringLiteral("kiosk/config"), FakeAnswer::failure(QStringLiteral("Kiosk inactive"), 403));
        KioskStorage::save(enrolledSession(QStringLiteral("tok-1")));

        Navigator *nav = startKiosk();
        QSignalSpy replaced(nav, &Navigator::replacedAll);
        QTRY_COMPARE_WITH_TIMEOUT(nav->currentScreenName(), QStringLiteral("Out of Order Screen"), 5000);
        QTest::qWait(TimeScale::scaled(SplashScreenState::kMinimumStayMs) + 100);
        QCOMPARE(stackNames(nav), QStringList{QStringLiteral("Out of Order Screen")});
        QCOMPARE(replaced.count(), 1);
        QVERIFY(KioskConfig::kioskInactive());
    }

    // A closed branch: Store Closed; when the branch opens, the poll's configuration takes the
    // kiosk back through the splash to Home.
    void closedBranchStartsStoreClosedUntilItOpens()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        KioskConfig::setSiteAddress(backend.siteAddress());
        backend.on("GET", QStringLiteral("kiosk/config"), FakeAnswer::ok(configData({}, false)));
        backend.on("POST", QStringLiteral("kiosk/update-version"), FakeAnswer::ok());
        KioskStorage::save(enrolledSession(QStringLiteral("tok-1")));

        Navigator *nav = startKiosk();
        QTRY_COMPARE_WITH_TIMEOUT(nav->currentScreenName(), QStringLiteral("Store Closed Screen"), 5000);
        QCOMPARE(nav->depth(), 1);
        QVERIFY(KioskConfig::kioskClosed());

        backend.on("GET", QStringLiteral("kiosk/config"), FakeAnswer::ok(configData({}, true)));
        QTRY_COMPARE_WITH_TIMEOUT(nav->currentScreenName(), QStringLiteral("Home Screen"), 5000);
        QCOMPARE(nav->depth(), 1);
        QVERIFY(!KioskConfig::kioskClosed());
    }
};

QTEST_MAIN(TestStartupFlow)
#include "tst_startup_flow.moc"
