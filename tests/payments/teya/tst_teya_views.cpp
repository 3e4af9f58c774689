// The Teya views load without QML warnings and show what their states say: the payment dialog's
// top "Cancel", its "Cancel Payment" on the presenting view only, the hint under a terminal
// message, the cancelled form and the "Try Again" button; the setup page's QR code decoded from
// Base64 with the code and the countdown; the store and terminal cards; the control panel's header
// on each setup page, as the app installs it.

#include "app/feature_hooks.h"
#include "app/kiosk_app.h"
#include "components/image_providers.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "core/time_scale.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_teya_server.h"
#include "payments/teya/teya_payment_dialog_state.h"
#include "payments/teya/teya_setup.h"
#include "payments/teya/teya_setup_page_state.h"
#include "payments/teya/teya_store_list_page_state.h"
#include "payments/teya/teya_terminal_list_page_state.h"
#include "shell/kiosk_shell.h"
#include "staff/staff_permissions.h"
#include "support/accessible_controls.h"
#include "support/process_state.h"
#include "support/quick_items.h"
#include "support/view_scene.h"

#include "teya_test_support.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// Each test opens a real page or dialog state on the shared Navigator, loads the matching QML view
// with that state in a separate Scene, and checks the items found by object name. Taps and state
// calls then drive the navigator on to the next page or to a result. The setup pages talk to a
// fake Teya and a fake backend that are rebuilt for every test, while the shell, its navigator and
// the QML singletons live for the whole run. A route owns its state, so a scene bound to that
// state has to be released before the route closes.
Q_IMPORT_QML_PLUGIN(KelvoPlugin)

using namespace kelvo;
using Step = PaymentDialogState::Step;

namespace {

// Shared by the stored session and the fake backend's check, which must agree for device sign-in
// to be let through.
const QString kKioskToken = QStringLiteral("kiosk-token");

// The Teya dialog with the test as its payment.
class ScriptedTeyaDialog : public TeyaPaymentDialogState
{
public:
    // The tokens and ids are plain fillers, since no payment is ever sent. The using lines make
    // the step, status and cancel members callable from the test.
    ScriptedTeyaDialog()
        : TeyaPaymentDialogState(QStringLiteral("tok"), QStringLiteral("st"), QStringLiteral("tt"),
                                 CardAmount::forTotal(9.99, QStringLiteral("£")), {})
    {
    }
    using PaymentDialogState::setStatusText;
    using PaymentDialogState::setStep;
    using TeyaPaymentDialogState::onCancelRequested;

protected:
    // Left empty so that presenting the dialog starts nothing at Teya, and the step changes only
    // when the test sets it.
    void startPayment() override {}
};

struct Scene : test::ViewScene
{
    // Takes the bare view name and adds the extension: "TeyaSetupPage" loads TeyaSetupPage.qml.
    bool load(const QString &viewName, QObject *state) { return loadState(viewName + QStringLiteral(".qml"), state); }
};

// Shown: the item and all its ancestors are visible.
bool shown(QQuickItem *item)
{
    // The walk is needed for opacity, which each item reports for itself alone: a child with
    // opacity 1 inside a parent with opacity 0 is not drawn, and only the parent tells so.
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() == 0)
            return false;
    }
    // For a null item the loop never runs and the answer is false. So !shown(...) also holds for
    // an item that doesn't exist, and a check of that kind doesn't prove that the item is there.
    return item != nullptr;
}

} // namespace

class TestTeyaViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The order matters: the navigator is made by the shell, and the singletons are registered
        // with the shell, so both must exist before any view is loaded.
        TimeScale::setFactorForTests(0.01);
        m_shell = std::make_unique<KioskShell>();
        m_shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
        registerQmlSingletons(m_shell.get());
        // The staff header on the setup pages, as the app composes it.
        installStaffPageHeader();
    }

    void init()
    {
        KioskConfig::resetForTests();
        // Back to the "Test Start" route, so each test begins with an empty stack above it.
        Navigator::instance()->popToFirst();
        m_teya = std::make_unique<FakeTeyaServer>();
        QVERIFY(m_teya->start());
        m_teya->setClient(test::kClientId, test::kClientSecret);
        m_teya->setStoresBody(FakeTeyaServer::demoStores());
        // The terminals belong to one store id, which has to be the id of the store in
        // demoStores() that the tests tap.
        m_teya->setTerminalsBody(QStringLiteral("st_demo_high_street"), FakeTeyaServer::demoTerminals());
        TeyaService::setBaseUrls(m_teya->baseUrl(), m_teya->baseUrl());
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        KioskApi::setApiRootForTests(m_backend->apiRoot().toString());
        // Joins the two fakes for the device sign-in. The check lets a request pass only with the
        // kiosk token as its bearer token, the same one saved in the session below.
        installTeyaDeviceAuth(*m_backend, *m_teya, [](const FakeRequest &r) { return r.bearerToken() == kKioskToken; });
        KioskStorage::clear();
        KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), kKioskToken}}}});
    }

    void cleanup()
    {
        // Routes are closed first and the event loop runs for 20 ms while both fakes still exist,
        // so work the closed pages left behind doesn't meet a server that is gone.
        Navigator::instance()->popToFirst();
        QTest::qWait(20);
        m_teya.reset();
        m_backend.reset();
        KioskStorage::clear();
        KioskApi::resetForTests();
        TeyaService::resetForTests();
    }

    void paymentDialog()
    {
        // A plain pointer, because present() hands the state to its route. The test must not
        // delete it, and must not use it once the route is closed.
        auto *state = new ScriptedTeyaDialog;
        const int routeId = state->present(Navigator::instance());
        QVariant result;
        // The callback writes into the local result, which is read at the very end, after
        // tryAgain() has closed the route.
        Navigator::instance()->whenClosed(routeId, [&result](const QVariant &r) { result = r; });
        // Held by pointer so that the scene can be destroyed before the route, ahead of the end of
        // the test.
        auto scene = std::make_unique<Scene>();
        QVERIFY(scene->load(QStringLiteral("TeyaPaymentDialog"), state));

        QVERIFY(shown(scene->item("teyaTopCancel")));
        QVERIFY(shown(scene->item("paymentConnectingView")));
        // The button is searched inside the one view, since the presenting view has a button with
        // the same name.
        QVERIFY(!shown(test::findItem(scene->item("paymentConnectingView"), "paymentCancelButton")));
        VERIFY_CONTROLS_NAMED(scene->view.rootObject());

        // The test plays Teya's part here: it sets the step and the terminal's message by hand.
        // The view follows through its bindings, hence the waiting check below.
        state->setStep(Step::Presenting);
        state->setStatusText(QStringLiteral("Enter your PIN on the terminal"));
        QTRY_VERIFY(shown(scene->item("paymentPresentingView")));
        QVERIFY(shown(test::findItem(scene->item("paymentPresentingView"), "paymentCancelButton")));
        QVERIFY(shown(test::findItem(scene->item("paymentPresentingView"), "paymentPresentingHint")));
        VERIFY_CONTROLS_NAMED(scene->view.rootObject());

        // The customer's cancel with nothing running at Teya: the cancelled form.
        state->onCancelRequested();
        QTRY_VERIFY(shown(scene->item("paymentFailedView")));
        // The top cancel goes away once the payment is over, and the form's own buttons take its
        // place.
        QVERIFY(!shown(scene->item("teyaTopCancel")));
        QCOMPARE(test::findItem(scene->item("paymentFailedView"), "paymentFailedTitle")->property("text").toString(),
                 QStringLiteral("Payment Cancelled"));
        // Before the route goes: its state goes with it (the buttons' taps are the frame's own).
        QVERIFY2(scene->warnings.isEmpty(), qPrintable(scene->warningText()));
        QVERIFY(shown(scene->item("paymentTryAgainButton")));
        QVERIFY(shown(scene->item("paymentCloseButton")));
        VERIFY_CONTROLS_NAMED(scene->view.rootObject());
        scene.reset();
        // Closes the route with its result at once, without an event loop turn, so the comparison
        // can follow directly. tryAgain is true here, which tells the caller to start a new
        // payment.
        state->tryAgain();
        QCOMPARE(result.toMap(), (QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("tryAgain"), true}}));
    }

    void setupPageShowsTheDeviceStep()
    {
        // Refusing client credentials is what brings the page to the device step. The huge poll
        // count then keeps the sign-in unapproved, so the page stays there while it is examined.
        m_teya->setClientCredentialsAllowed(false);
        m_teya->setDevicePollsUntilApproved(100000);
        const int routeId = openTeyaSetup(Navigator::instance(), std::nullopt,
                                          [](QJsonObject) -> QCoro::Task<> { co_return; }, test::client());
        // The state is taken from the route by its id, as openTeyaSetup returns only the id.
        auto *state = qobject_cast<TeyaSetupPageState *>(Navigator::instance()->find(routeId)->state);
        auto scene = std::make_unique<Scene>();
        QVERIFY(scene->load(QStringLiteral("TeyaSetupPage"), state));
        QTRY_COMPARE(state->step(), QStringLiteral("device_auth"));
        QQuickItem *qr = scene->item("teyaQrImage");
        // The image is decoded asynchronously to the test's flow, so its status is waited for. The
        // width check after it makes sure that it was also given real space on the page.
        QTRY_COMPARE(qr->property("status").toInt(), 1); // Image.Ready
        QVERIFY(qr->width() > 50);
        QVERIFY(shown(qr));
        // Compared with the state's own code, because the fake chooses it. For the countdown only
        // the label is checked, since the time after it keeps changing.
        QCOMPARE(scene->item("teyaUserCode")->property("text").toString(), QStringLiteral("Code: ") + state->userCode());
        QVERIFY(scene->item("teyaCountdown")->property("text").toString().startsWith(QStringLiteral("Expires In: ")));
        QVERIFY2(scene->warnings.isEmpty(), qPrintable(scene->warningText()));
        QVERIFY(shown(scene->item("teyaCancel")));
        VERIFY_CONTROLS_NAMED(scene->view.rootObject());
        scene.reset();
        // The scene is gone by now. Cancelling must take the page off the navigator at once.
        state->cancel();
        QVERIFY(!Navigator::instance()->contains(routeId));
    }

    void setupPageShowsItsError()
    {
        // With this error the refusal is shown to the user, whereas the plain refusal in the test
        // before leads on to the device step.
        m_teya->setClientCredentialsAllowed(false, QStringLiteral("invalid_scope"), QStringLiteral("Scope not allowed"));
        const int routeId = openTeyaSetup(Navigator::instance(), std::nullopt,
                                          [](QJsonObject) -> QCoro::Task<> { co_return; }, test::client());
        auto *state = qobject_cast<TeyaSetupPageState *>(Navigator::instance()->find(routeId)->state);
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("TeyaSetupPage"), state));
        QTRY_VERIFY(shown(scene.item("teyaSetupError")));
        QVERIFY(shown(scene.item("teyaRetry")));
        VERIFY_CONTROLS_NAMED(scene.view.rootObject());
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void storeAndTerminalCards()
    {
        // The terminal in use at the moment, passed to the setup so that the terminal list can
        // mark it.
        const QJsonObject current{{QStringLiteral("terminal_id"), QStringLiteral("tt_demo_window")},
                                  {QStringLiteral("name"), QStringLiteral("Window")}};
        openTeyaSetup(Navigator::instance(), current, [](QJsonObject) -> QCoro::Task<> { co_return; }, test::client());
        // Client credentials are allowed here, so the setup goes on to the store list without a
        // device step.
        QTRY_VERIFY(qobject_cast<TeyaStoreListPageState *>(Navigator::instance()->topState()));
        auto *stores = qobject_cast<TeyaStoreListPageState *>(Navigator::instance()->topState());
        Scene storeScene;
        QVERIFY(storeScene.load(QStringLiteral("TeyaStoreListPage"), stores));
        QTRY_COMPARE(storeScene.items("teyaStoreCard").size(), 1);
        QCOMPARE(storeScene.item("teyaStoreCount")->property("text").toString(), QStringLiteral("1 store found — tap to select"));
        VERIFY_CONTROLS_NAMED(storeScene.view.rootObject());
        // The tap goes through the view, so it also proves that the card is wired to its state.
        // The terminal list then opens on top.
        QVERIFY(storeScene.tap(storeScene.items("teyaStoreCard").first()));
        QTRY_VERIFY(qobject_cast<TeyaTerminalListPageState *>(Navigator::instance()->topState()));

        auto *terminals = qobject_cast<TeyaTerminalListPageState *>(Navigator::instance()->topState());
        Scene terminalScene;
        QVERIFY(terminalScene.load(QStringLiteral("TeyaTerminalListPage"), terminals));
        QTRY_COMPARE(terminalScene.items("teyaTerminalCard").size(), 2);
        // The banner depends on the current terminal passed in above.
        QVERIFY(shown(terminalScene.item("teyaActiveBanner")));
        VERIFY_CONTROLS_NAMED(terminalScene.view.rootObject());
        const QList<QQuickItem *> cards = terminalScene.items("teyaTerminalCard");
        // The border is an object of its own in QML, so its width is read through a QObject
        // pointer. The second card is the one for the current terminal, and its border is 2 wide.
        QCOMPARE(cards.at(1)->property("border").value<QObject *>()->property("width").toReal(), 2.0); // in use
        // Both logs are read at the end, so warnings raised by the tap and the page change count
        // too.
        QVERIFY2(storeScene.warnings.isEmpty(), qPrintable(storeScene.warningText()));
        QVERIFY2(terminalScene.warnings.isEmpty(), qPrintable(terminalScene.warningText()));
    }

    // Each of the three setup pages opens under the control panel's shared header: the kiosk's
    // name (no logo is configured), the settings gear for an admin, and "BACK" with its arrow drawn
    // in the page's brand colour; BACK closes that page only.
    void pagesShowTheStaffHeader()
    {
        const QColor brand(QStringLiteral("#00A651"));
        // The colour, name and role are set before the pages open, so the headers are built with
        // them.
        KioskConfig::setBrandColor(brand);
        KioskConfig::setKioskName(QStringLiteral("Front Till"));
        KioskConfig::setStaffRole(StaffPermissions::kRoleAdmin);
        Navigator *nav = Navigator::instance();
        const int setupId = openTeyaSetup(nav, std::nullopt, [](QJsonObject) -> QCoro::Task<> { co_return; }, test::client());
        QTRY_VERIFY(qobject_cast<TeyaStoreListPageState *>(nav->topState()));
        // The store list now covers the setup page, but the setup route is still on the stack, so
        // its state can be fetched by id and shown in a scene of its own.
        auto *setup = qobject_cast<TeyaSetupPageState *>(nav->find(setupId)->state);
        auto *stores = qobject_cast<TeyaStoreListPageState *>(nav->topState());

        // Shared by the three pages. A failing QVERIFY returns only from this lambda, so each
        // caller has to ask currentTestFailed() and leave by itself.
        auto checkHeader = [&brand](Scene &scene) {
            QQuickItem *slot = scene.item("teyaStaffHeader");
            QVERIFY(shown(slot));
            QVERIFY(slot->height() > 40);
            QQuickItem *back = test::findItem(slot, "headerBack");
            QVERIFY(shown(back));
            QCOMPARE(test::findItem(slot, "headerKioskName")->property("text").toString(), QStringLiteral("Front Till"));
            QVERIFY(shown(test::findItem(slot, "headerSettings")));
            QVERIFY(!shown(test::findItem(slot, "headerLogo")));
            // The arrow is drawn in the brand colour, the bar behind it in white.
            QTest::qWait(100);
            const QImage picture = scene.view.grabWindow();
            // Rounded outwards to whole pixels: a button from 10.4 to 20.2 covers pixels 10 to 20.
            // Scene coordinates are used as picture coordinates, which holds while the device
            // pixel ratio is 1.
            const QRect area = back->mapRectToScene(QRectF(0, 0, back->width(), back->height())).toAlignedRect();
            int brandPixels = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    // Each channel may differ by up to 11, so that small drawing differences pass.
                    // For #00A651 (0, 166, 81) that means red up to 11, green 155 to 177 and blue
                    // 70 to 92.
                    const QColor c = picture.pixelColor(x, y);
                    if (std::abs(c.red() - brand.red()) < 12 && std::abs(c.green() - brand.green()) < 12
                        && std::abs(c.blue() - brand.blue()) < 12)
                        ++brandPixels;
                }
            }
            // More than 20 pixels are asked for, so a few stray matches don't pass for an arrow.
            QVERIFY2(brandPixels > 20, qPrintable(QString::number(brandPixels)));
            // The point is halfway along the bar and 3 below its top edge, so it shows the
            // background.
            QCOMPARE(picture.pixelColor(slot->mapToScene(QPointF(slot->width() / 2, 3)).toPoint()), QColor(Qt::white));
            QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
        };

        Scene setupScene;
        QVERIFY(setupScene.load(QStringLiteral("TeyaSetupPage"), setup));
        checkHeader(setupScene);
        // Without this, the test would go on after a failed header check and report follow-up
        // errors.
        if (QTest::currentTestFailed())
            return;
        Scene storeScene;
        QVERIFY(storeScene.load(QStringLiteral("TeyaStoreListPage"), stores));
        checkHeader(storeScene);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(storeScene.item("teyaPageTitle")->property("text").toString(), QStringLiteral("Teya — Select a Store"));
        // The title strip stands under the header.
        QVERIFY(storeScene.item("teyaPageTitle")->mapToScene(QPointF(0, 0)).y()
                >= storeScene.item("teyaStaffHeader")->height());
        QTRY_COMPARE(storeScene.items("teyaStoreCard").size(), 1);
        // A real tap opens the terminal list above the store list, giving the stack of three pages
        // that the BACK check needs.
        QVERIFY(storeScene.tap(storeScene.items("teyaStoreCard").first()));
        QTRY_VERIFY(qobject_cast<TeyaTerminalListPageState *>(nav->topState()));
        auto *terminals = qobject_cast<TeyaTerminalListPageState *>(nav->topState());
        Scene terminalScene;
        QVERIFY(terminalScene.load(QStringLiteral("TeyaTerminalListPage"), terminals));
        checkHeader(terminalScene);
        if (QTest::currentTestFailed())
            return;

        // BACK on the terminal list leaves the store list on top, the setup page under it.
        QVERIFY(terminalScene.tap(test::findItem(terminalScene.item("teyaStaffHeader"), "headerBack")));
        // Compared by pointer: the same store list state must be back on top, not a new one.
        QTRY_COMPARE(nav->topState(), static_cast<QObject *>(stores));
        QVERIFY(nav->contains(setupId));
    }

private:
    // Made once in initTestCase() and kept for all tests, unlike the two fakes below. Declared
    // first, it is also destroyed last.
    std::unique_ptr<KioskShell> m_shell;
    std::unique_ptr<FakeTeyaServer> m_teya;
    std::unique_ptr<FakeBackend> m_backend;
};

QTEST_MAIN(TestTeyaViews)
#include "tst_teya_views.moc"
