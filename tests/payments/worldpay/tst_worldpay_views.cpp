// The Worldpay dialog's views load without QML warnings and follow a real sale against the fake
// gateway: the step texts, the notification view with its PIN dots, the presenting view, the
// failed view with "Try Again" that starts a new sale, "Go to Settings", and the offline strip.

#include "app/kiosk_app.h"
#include "components/image_providers.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "core/time_scale.h"
#include "payments/worldpay/worldpay_payment_dialog_state.h"
#include "payments/worldpay/worldpay_service.h"
#include "shell/error_handler.h"
#include "shell/kiosk_shell.h"
#include "support/accessible_controls.h"
#include "support/quick_items.h"
#include "support/view_scene.h"

#include "worldpay_test_support.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// Drives the payment dialog's QML with a scripted gateway and checks that the state's view kind,
// the visible items and their texts move together. present() stores a credential, builds the
// dialog state and shows it through the shared navigator; a Scene then loads the QML on that
// state, and the tests wait for each view kind before they look at items. Navigator, storage,
// configuration and the Worldpay service settings are process-wide, so init() sets them up afresh
// for each test function. cleanup() closes the dialog and waits for its sale to end before the
// gateway goes away.
Q_IMPORT_QML_PLUGIN(KelvoPlugin)

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Upper limit for one wait. The QTRY macros return as soon as the condition holds, so a passing
// run does not spend this long.
constexpr int kWaitMs = 15000;

struct Scene : test::ViewScene
{
    bool load(WorldpayPaymentDialogState *state) { return loadState(QStringLiteral("WorldpayPaymentDialog.qml"), state); }
    static QString text(QQuickItem *item) { return textOf(item); }
};

} // namespace

class TestWorldpayViews : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase() and kept for all test functions, as the navigator and the QML
    // singletons are set up from it.
    std::unique_ptr<KioskShell> m_shell;
    // New for each test function, so replies and recorded sends of one test do not reach the next.
    std::unique_ptr<FakeWorldpayGateway> m_gateway;

    // Shows the dialog for a sale of £12.50 and returns its state. The caller must not delete the
    // pointer: the state goes when its route closes, so it must not be used after that.
    WorldpayPaymentDialogState *present()
    {
        WorldpayPaymentDialogState::Inputs inputs;
        inputs.paypointRef = QStringLiteral("PP-VIEW");
        inputs.posId = QStringLiteral("POS-V");
        inputs.posCredential = wpCredential(3600, QStringLiteral("view"));
        // Storage and inputs are given the same credential, valid for an hour, before the state is
        // constructed, so both agree from the start.
        KioskStorage::saveWorldpayActive();
        KioskStorage::saveWorldpayLicenseKey(inputs.posCredential);
        auto *state = new WorldpayPaymentDialogState(inputs, CardAmount::forTotal(12.5, QStringLiteral("£")), {});
        state->present(Navigator::instance());
        return state;
    }

private slots:
    void initTestCase()
    {
        m_shell = std::make_unique<KioskShell>();
        m_shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
        registerQmlSingletons(m_shell.get());
    }

    void init()
    {
        TimeScale::setFactorForTests(0.05);
        KioskStorage::clear();
        KioskConfig::resetForTests();
        ErrorHandler::resetForTests();
        Navigator::instance()->popToFirst();
        WorldpayService::resetForTests();
        // The certificates and the gateway address are set after the service reset, and the
        // address is read once listen() has succeeded.
        WorldpayService::setExtraCaCertificatesForTests(FakeWorldpayGateway::testCaCertificates(kWpTlsDir));
        m_gateway = std::make_unique<FakeWorldpayGateway>(kWpTlsDir);
        QVERIFY(m_gateway->listen());
        WorldpayService::setGatewayUrlOverrideForTests(m_gateway->baseUrl());
    }

    void cleanup()
    {
        Navigator::instance()->popToFirst();
        // Closing the route does not have to end the sale at once. Waiting for the live count to
        // reach 0 keeps the gateway there for as long as a sale may still talk to it.
        QTRY_COMPARE_WITH_TIMEOUT(WorldpaySale::liveCount(), 0, kWaitMs);
        m_gateway.reset();
        WorldpayService::resetForTests();
    }

    void saleViews()
    {
        // One reply for each view the test wants to see, in this order: notification, presenting,
        // failed. The delay of 300 on each leaves time to check one view before the next reply
        // changes it.
        m_gateway->setReplies(kSaleDestination, {wpNotification(QStringLiteral("Enter PIN"), 300),
                                                 wpNotification(QStringLiteral("Present card"), 300),
                                                 wpResult(QStringLiteral("declined"), 300)});
        WorldpayPaymentDialogState *state = present();
        Scene scene;
        QVERIFY(scene.load(state));
        QCOMPARE(Scene::text(scene.item("paymentAmount")), QStringLiteral("£12.50"));
        // The view kind is awaited because the reply comes in through the event loop. The items
        // are then checked without a wait, as they have to follow the kind directly.
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("notification"), kWaitMs);
        QVERIFY(scene.item("worldpayNotificationView")->isVisible());
        QCOMPARE(Scene::text(scene.item("worldpayNotificationText")), QStringLiteral("Enter PIN"));
        QVERIFY(scene.item("worldpayPinDots")->isVisible());
        VERIFY_CONTROLS_NAMED(scene.view.rootObject());
        // "Present card" is sent as a notification as well, yet it must lead to the presenting
        // view with its own title instead of the notification text.
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("presenting"), kWaitMs);
        QVERIFY(scene.item("worldpayPresentingView")->isVisible());
        QCOMPARE(Scene::text(scene.item("worldpayPresentingTitle")), QStringLiteral("Present Your Card"));
        QVERIFY(scene.shownItem("worldpayPresentingView", "paymentCancelButton")->isVisible());
        VERIFY_CONTROLS_NAMED(scene.view.rootObject());

        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("failed"), kWaitMs);
        QVERIFY(scene.item("worldpayFailedView")->isVisible());
        QCOMPARE(Scene::text(scene.item("worldpayErrorMessage")),
                 QStringLiteral("Payment declined (outcome: declined).\nPlease try again or use a different card."));
        QCOMPARE(Scene::text(scene.item("worldpayCountdown")), QStringLiteral("Returning to cart in 60 seconds"));
        VERIFY_CONTROLS_NAMED(scene.view.rootObject());

        // "Try Again" starts a new sale, shown from "Connecting to terminal..." on.
        m_gateway->setReplies(kSaleDestination, {});
        QVERIFY(scene.tap(scene.item("worldpayTryAgainButton")));
        // How far the new sale has got when the tap returns is a matter of timing, so both early
        // kinds are accepted. Both are shown in the step view.
        QVERIFY(state->viewKind() == QLatin1String("connecting") || state->viewKind() == QLatin1String("waiting"));
        QVERIFY(scene.item("worldpayStepView")->isVisible());
        // The count covers the whole test: the declined sale is the first send, the new one the
        // second. With an empty reply script the new sale stays at the sending step, which lets
        // its text be awaited.
        QTRY_COMPARE_WITH_TIMEOUT(m_gateway->sendsTo(kSaleDestination).size(), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(Scene::text(scene.item("worldpayStepText")),
                                  QStringLiteral("Sending payment to terminal..."), kWaitMs);

        // Offline: the strip with the dialog's own text.
        KioskConfig::setInternetOffline(true);
        QTRY_VERIFY(scene.item("paymentOfflineStrip")->isVisible());
        QCOMPARE(Scene::text(scene.item("paymentOfflineText")), QStringLiteral("No Internet – Please wait, do not cancel…"));
        KioskConfig::setInternetOffline(false);
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void settingsButton()
    {
        m_gateway->setConnectAnswers({QStringLiteral("Access Denied"), QStringLiteral("Access Denied")});
        WorldpayPaymentDialogState *state = present();
        QVariant result;
        // Registered before anything can close the route. The callback writes into a local by
        // reference, so the route has to close within this function.
        Navigator::instance()->whenClosed(state->routeId(), [&result](const QVariant &r) { result = r; });
        auto scene = std::make_unique<Scene>();
        QVERIFY(scene->load(state));
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("failed"), kWaitMs);
        QVERIFY(scene->item("worldpaySettingsButton"));
        VERIFY_CONTROLS_NAMED(scene->view.rootObject());
        // Checked before the tap, since the scene with its collected warnings is destroyed before
        // the test ends.
        QVERIFY2(scene->warnings.isEmpty(), qPrintable(scene->warningText()));
        // The tap closes the route and its state goes with it: the view goes first, as the page
        // host drops it.
        QVERIFY(scene->tap(scene->item("worldpaySettingsButton"), false));
        scene.reset();
        QCOMPARE(result.toMap().value("openControlPanel").toBool(), true);
    }
};

QTEST_MAIN(TestWorldpayViews)
#include "tst_worldpay_views.moc"
