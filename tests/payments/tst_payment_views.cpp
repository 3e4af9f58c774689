// The payment dialog's views load without QML warnings and follow the frame's state: one view per
// step with its title, the cancel button, the failed view with its countdown and "Close", the
// header's amount and the offline strip.

#include "app/kiosk_app.h"
#include "components/image_providers.h"
#include "shell/error_handler.h"
#include "core/network_errors.h"
#include "core/kiosk_config.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "payments/payment_dialog_state.h"
#include "shell/kiosk_shell.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "support/accessible_controls.h"
#include "support/quick_items.h"
#include "support/view_scene.h"

// With a statically linked QML module the linker may drop a plugin that nothing refers to. This
// macro forces it in, so that the module's types are there when the scene loads its QML.
Q_IMPORT_QML_PLUGIN(KelvoPlugin)

using namespace kelvo;
using Step = PaymentDialogState::Step;

namespace {

// A frame whose provider is the test.
class ScriptedDialog : public PaymentDialogState
{
public:
    // The total of 12.5 is what the header must show as "£12.50" in stepsAndTexts(), so the two
    // change together.
    ScriptedDialog()
        : PaymentDialogState(CardAmount::forTotal(12.5, QStringLiteral("£")), QStringLiteral("Payment - Test"))
    {
    }
    using PaymentDialogState::finishWithFailure;
    using PaymentDialogState::finishWithSuccess;
    using PaymentDialogState::setStatusText;
    using PaymentDialogState::setStep;
    int cancels = 0;

protected:
    // No provider work begins here, so the tests drive the step, the text and the end through the
    // members made public above.
    void startPayment() override {}
    void onCancelRequested() override { ++cancels; }
    bool hasProviderPaymentId() const override { return false; }
    void onRemoved() override {}
};

struct Scene : test::ViewScene
{
    bool load(PaymentDialogState *state) { return loadState(QStringLiteral("PaymentDialog.qml"), state); }
    using ViewScene::text;
    // Declaring text() here would hide the overloads of that name in ViewScene, which is why the
    // using declaration stands beside it.
    QString text(QQuickItem *item) { return textOf(item); }
};

} // namespace

class TestPaymentViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The order matters: the navigator needs the shell, and the singletons are registered from
        // the same shell, which stays in a member so that it outlives every test's scene.
        m_shell = std::make_unique<KioskShell>();
        m_shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
        registerQmlSingletons(m_shell.get());
    }

    void init()
    {
        // These are process-wide, so whatever one test leaves behind (an offline flag, an error,
        // an open route) would otherwise reach the next one.
        KioskConfig::resetForTests();
        ErrorHandler::resetForTests();
        Navigator::instance()->popToFirst();
    }

    void stepsAndTexts()
    {
        auto *state = new ScriptedDialog;
        const int routeId = state->present(Navigator::instance());
        QVariant result;
        // Registered before anything can close the route. The result is compared straight after
        // closeDialog(), with no wait in between.
        Navigator::instance()->whenClosed(routeId, [&result](const QVariant &r) { result = r; });
        // Held on the heap so that it can be destroyed in mid-test, before the dialog closes.
        auto scene = std::make_unique<Scene>();
        QVERIFY(scene->load(state));

        QCOMPARE(scene->text(scene->item("paymentAmount")), QStringLiteral("£12.50"));
        const struct { Step step; const char *view; const char *title; } steps[] = {
            {Step::Connecting, "paymentConnectingView", "Connecting..."},
            {Step::Waiting, "paymentWaitingView", "Sending Payment..."},
            {Step::Presenting, "paymentPresentingView", "Place Your Card"},
            {Step::Processing, "paymentProcessingView", "Processing..."},
        };
        for (const auto &s : steps) {
            state->setStep(s.step);
            const QString view = QString::fromLatin1(s.view);
            QTRY_VERIFY2(scene->item(view)->isVisible(), s.view);
            // The views share object names such as "paymentStepTitle", so the lookup goes through
            // the view. The title is waited for, the button text after it is not.
            QTRY_COMPARE(scene->text(scene->shownItem(view, "paymentStepTitle")), QString::fromLatin1(s.title));
            QCOMPARE(scene->text(scene->shownItem(view, "paymentCancelButton")),
                     QStringLiteral("Cancel Payment"));
            VERIFY_CONTROLS_NAMED(scene->view.rootObject());
        }
        // A terminal message replaces the title and removes the hint for good.
        state->setStep(Step::Presenting);
        // The hint has to be seen first. Otherwise the later check that it is hidden would also
        // pass if it had never appeared.
        QTRY_VERIFY(scene->shownItem("paymentPresentingView", "paymentPresentingHint")->isVisible());
        state->setStatusText(QStringLiteral("Please present your card"));
        QTRY_COMPARE(scene->text(scene->shownItem("paymentPresentingView", "paymentStepTitle")),
                     QStringLiteral("Please present your card"));
        QVERIFY(!scene->shownItem("paymentPresentingView", "paymentPresentingHint")->isVisible());

        // Cancel: grey "Cancelling...", a second tap does nothing.
        QQuickItem *cancel = scene->shownItem("paymentPresentingView", "paymentCancelButton");
        QVERIFY(scene->tap(cancel));
        // This tap has to succeed as well, so the count of one below shows that the dialog ignored
        // it.
        QVERIFY(scene->tap(cancel));
        QCOMPARE(state->cancels, 1);
        QCOMPARE(scene->text(cancel), QStringLiteral("Cancelling..."));

        // The failed view: fixed title, the reason, the countdown and "Close".
        state->finishWithFailure(QStringLiteral("Payment was cancelled."));
        QTRY_VERIFY(scene->item("paymentFailedView")->isVisible());
        QVERIFY(!scene->item("paymentPresentingView")->isVisible());
        QCOMPARE(scene->text(scene->item("paymentFailedTitle")), QStringLiteral("Payment Failed"));
        QCOMPARE(scene->text(scene->item("paymentErrorMessage")), QStringLiteral("Payment was cancelled."));
        // Read as soon as the failed view appears, while the countdown still stands at its first
        // value.
        QCOMPARE(scene->text(scene->item("paymentCountdown")), QStringLiteral("Returning to cart in 60 seconds"));
        // Covers the warnings gathered through all the steps so far, and must come before the
        // scene is destroyed.
        QVERIFY2(scene->warnings.isEmpty(), qPrintable(scene->warningText()));
        QVERIFY(scene->item("paymentCloseButton")->isVisible());
        VERIFY_CONTROLS_NAMED(scene->view.rootObject());
        // "Close" closes the route, and its state goes with it; the page host drops the view
        // first, and so does this test.
        scene.reset();
        state->closeDialog();
        QCOMPARE(result, QVariant(QVariantMap{{"success", false}}));
    }

    void successAndOffline()
    {
        auto *state = new ScriptedDialog;
        state->present(Navigator::instance());
        Scene scene;
        QVERIFY(scene.load(state));
        QVERIFY(!scene.item("paymentOfflineStrip")->isVisible());
        KioskConfig::setInternetOffline(true);
        QTRY_VERIFY(scene.item("paymentOfflineStrip")->isVisible());
        QCOMPARE(scene.text(scene.item("paymentOfflineText")), QStringLiteral("No Internet – Payment paused, retrying…"));
        // Switched back so that the success part runs online.
        KioskConfig::setInternetOffline(false);

        // The text set here is the one expected as the success title, so it comes before the end.
        state->setStatusText(QStringLiteral("Payment approved!"));
        state->finishWithSuccess();
        // Waits for the item to exist, not for it to be visible.
        QTRY_VERIFY(scene.item("paymentSuccessTitle"));
        QCOMPARE(scene.text(scene.item("paymentSuccessTitle")), QStringLiteral("Payment approved!"));
        QVERIFY(!scene.item("paymentConnectingView")->isVisible());
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
        scene.view.hide();
        // This scene lives on the stack and would outlast the route. Clearing the source destroys
        // the loaded items before the pop closes the dialog whose state they show.
        scene.view.setSource({});
        Navigator::instance()->popToFirst();
    }

private:
    std::unique_ptr<KioskShell> m_shell;
};

QTEST_MAIN(TestPaymentViews)
#include "tst_payment_views.moc"
