// The payment screens in the real window (offscreen), read back from the live items: the colours,
// sizes, icons and gaps each screen is drawn with, and the moving drawings of "place your card"
// (the card beside the terminal, never over it, the gap between them and the chevrons' wave) at
// chosen moments of their cycle.

#include "support/quick_items.h"
#include "support/screen_fixture.h"

#include "app/kiosk_app.h"
#include "components/image_providers.h"
#include "core/time_scale.h"
#include "fakes/fake_dojo_server.h"
#include "fakes/fake_teya_server.h"
#include "payments/dojo/dojo_service.h"
#include "payments/dojo/dojo_terminal_page_state.h"
#include "payments/payment_dialog_state.h"
#include "payments/teya/teya_payment_dialog_state.h"
#include "payments/teya/teya_setup.h"
#include "payments/teya/teya_store_list_page_state.h"
#include "payments/teya/teya_terminal_list_page_state.h"
#include "payments/worldpay/worldpay_payment_dialog_state.h"
#include "payments/worldpay/worldpay_service.h"

#include "teya/teya_test_support.h"
#include "worldpay/worldpay_test_support.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace kelvo;
using namespace kelvo::test;
using Step = PaymentDialogState::Step;

namespace {

// Opens the payment screens in one exposed window, brings them to a step by direct calls or
// through local provider servers, and compares the live QML items, found by name, with stated
// values. `initTestCase()` builds shell, engine and window once; `cleanup()` returns the navigator
// to its first page after a test and fails on collected QML warnings. Tables of values go through
// `checkStated()`, which reads with `readPath()` and compares with `sameValue()`. The moving
// drawings are tested by writing their `ripple` value and reading the positions before the event
// loop runs again.
constexpr int kWaitMs = 15000;

// The frame with the test as its provider.
class ScriptedDialog : public PaymentDialogState
{
public:
    ScriptedDialog()
        : PaymentDialogState(CardAmount::forTotal(12.5, QStringLiteral("£")), QStringLiteral("Payment - Test"))
    {
    }
    using PaymentDialogState::setStep;

protected:
    // Nothing starts a payment, so the step changes when the test calls `setStep()` and a view
    // stays up while it is being read.
    void startPayment() override {}
    void onCancelRequested() override {}
    bool hasProviderPaymentId() const override { return false; }
    void onRemoved() override {}
};

// Teya's dialog with its payment start emptied, so no sale is begun. The using lines make two
// protected steps callable from the test, while cancelling and failing still run the dialog's
// inherited code.
class ScriptedTeyaDialog : public TeyaPaymentDialogState
{
public:
    ScriptedTeyaDialog()
        : TeyaPaymentDialogState(QStringLiteral("tok"), QStringLiteral("st"), QStringLiteral("tt"),
                                 CardAmount::forTotal(9.99, QStringLiteral("£")), {})
    {
    }
    using PaymentDialogState::finishWithFailure;
    using PaymentDialogState::setStep;

protected:
    void startPayment() override {}
};

// Holds a size between its limits: 6 % of a width of 1080 is 64.8, which `clampTo(64.8, 20, 48)`
// cuts to 48; for 320 it raises 19.2 to 20.
qreal clampTo(qreal v, qreal lo, qreal hi) { return std::min(hi, std::max(lo, v)); }

// The triangle wave of the chevrons: up from 0 to 1 over half a cycle and down again.
qreal triangle(qreal t)
{
    // Subtracting the floor also wraps negative phases into 0 to 1, which later chevrons need at
    // the start of a cycle: -0.28 becomes 0.72 and gives 0.56.
    const qreal m = t - std::floor(t);
    return m < 0.5 ? 2 * m : 2 * (1 - m);
}

// One stated value: the item's property (a dotted path reaches into grouped properties such as
// "border.color" or "font.weight") and what it must read.
struct Stated
{
    const char *item;
    const char *property;
    // The type stored here chooses the comparison in `sameValue()`, so a colour has to be given as
    // a `QColor` and a size as a double.
    QVariant value;
};

// Walks a dotted path one part at a time. For "border.color" the first read yields the border's
// QObject and the second its colour. A path that cannot be followed gives an invalid variant,
// which appears as empty text in the failure message.
QVariant readPath(QObject *object, const QByteArray &path)
{
    const QList<QByteArray> parts = path.split('.');
    QVariant value = object->property(parts.first().constData());
    for (int i = 1; i < parts.size(); ++i) {
        // A font is a value, not a QObject, so its parts cannot be read with `property()`. Just
        // weight and pixel size are handled; another part falls through to the object cast and
        // ends as an invalid variant.
        if (value.metaType() == QMetaType::fromType<QFont>()) {
            const QFont font = value.value<QFont>();
            if (parts[i] == "weight")
                return int(font.weight());
            if (parts[i] == "pixelSize")
                return font.pixelSize();
        }
        QObject *group = value.value<QObject *>();
        if (!group)
            return {};
        value = group->property(parts[i].constData());
    }
    return value;
}

bool sameValue(const QVariant &actual, const QVariant &expected)
{
    // Compared as 8-bit ARGB, which leaves out differences in how two equal colours are held
    // inside `QColor`.
    if (expected.metaType() == QMetaType::fromType<QColor>())
        return actual.value<QColor>().rgba() == expected.value<QColor>().rgba();
    // Sizes are products such as 0.63 times a clamped width, so they are compared with a tolerance
    // and not bit for bit.
    if (expected.metaType() == QMetaType::fromType<double>())
        return std::abs(actual.toDouble() - expected.toDouble()) < 0.01;
    return actual == expected;
}

QString shownValue(const QVariant &v)
{
    // The alpha is written out too, so that two colours differing in opacity alone can be told
    // apart in the message.
    if (v.metaType() == QMetaType::fromType<QColor>())
        return v.value<QColor>().name(QColor::HexArgb);
    return v.toString();
}

} // namespace

class TestPaymentDrawnViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        f.init();
        f.openHome();
        // The QML singletons are registered before the engine loads the window, whose files refer
        // to them.
        registerQmlSingletons(f.shell.get());
        m_engine = std::make_unique<QQmlApplicationEngine>();
        // Connected before anything is loaded, so warnings from the first load are collected as
        // well and reported by the first `cleanup()`.
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
            for (const QQmlError &w : warnings)
                m_warnings << w.toString();
        });
        // Must precede `show()`: images are requested as soon as the window's QML is loaded, and
        // their providers have to be known to the engine by then.
        installImageProviders(*m_engine);
        QVERIFY(f.shell->show(*m_engine));
        // `constFirst()` needs a non-empty list, which is why the result of `show()` is verified
        // first.
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup()
    {
        f.nav->popToFirst();
        // Gives the event loop time to work off the pop, so that warnings raised while a page is
        // being taken down are in the list before it is checked.
        QTest::qWait(50);
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    void cleanupTestCase()
    {
        // The engine goes first, and the window with it, because its items are bound to objects
        // that the fixture still holds.
        m_engine.reset();
        f.cleanup();
    }

    void frameSteps_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("iconColor");
        QTest::addColumn<QColor>("disc");
        const QColor brand(0xFFF97316); // the default brand colour
        // The waiting and processing discs are the brand colour at a tenth of its opacity, so they
        // follow the brand while the other discs are fixed colours.
        QColor tenth = brand;
        tenth.setAlphaF(0.1);
        QTest::newRow("connecting") << int(Step::Connecting) << "paymentConnectingView" << "pos_terminal" << brand
                                    << QColor(0xFFEEF2FF);
        QTest::newRow("waiting") << int(Step::Waiting) << "paymentWaitingView" << "send" << brand << tenth;
        QTest::newRow("processing") << int(Step::Processing) << "paymentProcessingView" << "credit_card" << brand
                                    << tenth;
        QTest::newRow("success") << int(Step::Success) << "paymentSuccessLoader" << "check" << QColor(0xFF16A34A)
                                 << QColor(0xFFDCFCE7);
        QTest::newRow("failed") << int(Step::Failed) << "paymentFailedView" << "close" << QColor(0xFFDC2626)
                                << QColor(0xFFFEE2E2);
    }

    // Each step's sign: its icon, the icon's colour and the disc behind it.
    void frameSteps()
    {
        QFETCH(int, step);
        QFETCH(QString, view);
        QFETCH(QString, icon);
        QFETCH(QColor, iconColor);
        QFETCH(QColor, disc);
        // Set explicitly, so the expected icon and disc colours do not depend on a brand colour
        // left by other code.
        KioskConfig::setBrandColor(QColor(0xFFF97316));
        auto *state = new ScriptedDialog;
        state->present(f.nav);
        state->setStep(Step(step));
        QQuickItem *shownView = nullptr;
        // The macro repeats the assignment until the view is found, so `shownView` holds the item
        // of the last, successful attempt.
        QTRY_VERIFY((shownView = shown(qPrintable(view))));
        QQuickItem *discItem = nullptr;
        QTRY_VERIFY((discItem = findIn(shownView, "paymentStepDisc")));
        QQuickItem *iconItem = findIn(discItem, "paymentStepIcon");
        QVERIFY(iconItem);
        QCOMPARE(iconItem->property("name").toString(), icon);
        QCOMPARE(iconItem->property("color").value<QColor>().name(QColor::HexArgb), iconColor.name(QColor::HexArgb));
        const QColor drawnDisc = discItem->property("color").value<QColor>();
        QCOMPARE(drawnDisc.name(QColor::HexRgb), disc.name(QColor::HexRgb));
        // Colour and alpha are checked apart: 0.1 of 255 is 25.5, between two 8-bit steps, so an
        // exact comparison of the alpha could miss by rounding.
        QVERIFY2(std::abs(drawnDisc.alphaF() - disc.alphaF()) < 0.01, qPrintable(drawnDisc.name(QColor::HexArgb)));
    }

    // The shared "Place Your Card": light blue, orange chevrons, the red cancel button; the card
    // left of the terminal with the gap going from 82 to 10 px and back once per cycle, eased; each
    // chevron's opacity a full triangle wave, the next one 0.28 of a cycle later.
    void framePresentingView()
    {
        auto *state = new ScriptedDialog;
        state->present(f.nav);
        state->setStep(Step::Presenting);
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = shown("paymentPresentingView")));

        checkStated(view, {
            {"paymentPresentingView", "color", QColor(0xFFCFE5F5)},
            {"paymentChevron", "color", QColor(0xFFF97316)},
            {"paymentChevron", "name", QStringLiteral("chevron_right")},
            {"paymentCancelButton", "color", QColor(0xFFDC2626)},
            {"paymentCancelButton", "textColor", QColor(Qt::white)},
            {"paymentCancelButton", "fontWeight", int(QFont::Bold)},
        });

        QQuickItem *card = findIn(view, "paymentCardDrawing");
        QQuickItem *terminal = findIn(view, "paymentTerminalDrawing");
        QQuickItem *row = findIn(view, "paymentDrawingRow");
        const QList<QQuickItem *> chevrons = findItems(view, QStringLiteral("paymentChevron"));
        QVERIFY(card && terminal && row);
        // Checked before the loop below, which indexes three chevrons and takes them in the order
        // in which they are found.
        QCOMPARE(chevrons.size(), 3);
        for (const qreal ripple : {0.0, 0.125, 0.25, 0.5, 0.75, 0.9}) {
            // The view's animation writes the value each frame; set here, everything read below
            // follows this one value.
            view->setProperty("ripple", ripple);
            // A positioner moves its children when it is polished, normally just before a frame.
            // Without this call the x values would still belong to the previous `ripple`.
            row->ensurePolished();
            // A cosine easing that goes out and back within one cycle: 0 gives a gap of 82, 0.25
            // gives 46, 0.5 gives 10, and 0.75 gives 46 again.
            const qreal approach = 0.5 - 0.5 * std::cos(ripple * 2 * M_PI);
            const qreal gap = 82 - 72 * approach;
            const QString at = QStringLiteral("at %1").arg(ripple);
            QVERIFY2(std::abs(terminal->x() - (card->x() + card->width()) - gap) < 0.5, qPrintable(at));
            QVERIFY2(card->x() + card->width() < terminal->x(), qPrintable(at));
            for (int i = 0; i < 3; ++i) {
                // Each later chevron lags by 0.28 of a cycle. At `ripple` 0.25 the first is at
                // 0.5, while the second has phase -0.03, which wraps to 0.97 and gives 0.06.
                QVERIFY2(std::abs(chevrons[i]->opacity() - triangle(ripple - 0.28 * i)) < 1e-6,
                         qPrintable(at + QStringLiteral(", chevron %1").arg(i)));
            }
        }
        // At mid-cycle the first chevron is fully lit and the last nearly dark.
        view->setProperty("ripple", 0.5);
        QCOMPARE(chevrons[0]->opacity(), 1.0);
        // The third chevron's phase is 0.5 - 0.56 = -0.06, wrapped to 0.94, which gives an opacity
        // of 0.12.
        QVERIFY(chevrons[2]->opacity() < 0.15);
    }

    // Worldpay's "Present Your Card": the terminal, the gap, then the card; sizes by the width.
    void worldpayPresentingView()
    {
        // Clears the service before the test's certificates and address are set; both must be in
        // place before the dialog is presented and begins its sale.
        WorldpayService::resetForTests();
        WorldpayService::setExtraCaCertificatesForTests(FakeWorldpayGateway::testCaCertificates(kWpTlsDir));
        FakeWorldpayGateway gateway(kWpTlsDir);
        QVERIFY(gateway.listen());
        WorldpayService::setGatewayUrlOverrideForTests(gateway.baseUrl());
        // The scripted reply is a notification without a final result, so the dialog can stay at
        // its presenting view while it is measured.
        gateway.setReplies(kSaleDestination, {wpNotification(QStringLiteral("Present card"), 50)});
        WorldpayPaymentDialogState::Inputs inputs;
        inputs.paypointRef = QStringLiteral("PP-DRAWN");
        inputs.posId = QStringLiteral("POS-D");
        inputs.posCredential = wpCredential(3600, QStringLiteral("drawn"));
        KioskStorage::saveWorldpayActive();
        KioskStorage::saveWorldpayLicenseKey(inputs.posCredential);
        auto *state = new WorldpayPaymentDialogState(inputs, CardAmount::forTotal(12.5, QStringLiteral("£")), {});
        state->present(f.nav);
        // The view depends on a round trip through the local TLS gateway, hence the longer limit
        // than the macro's default.
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("presenting"), kWaitMs);
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = shown("worldpayPresentingView")));

        // The expected sizes are computed from the width actually drawn. A view 400 wide would
        // need chevrons of 36, a terminal 112 wide and 162.4 high, and a card 104 wide and 65.52
        // high.
        const qreal w = view->width();
        checkStated(view, {
            {"worldpayPresentingView", "color", QColor(0xFFE8EEF7)},
            {"worldpayPresentingTitle", "color", QColor(0xFF003F87)},
            {"worldpayChevron", "color", QColor(0xFF003F87)},
            {"worldpayChevron", "size", clampTo(0.09 * w, 32, 48)},
            {"worldpayTerminalDrawing", "width", clampTo(0.28 * w, 100, 148)},
            {"worldpayTerminalDrawing", "height", 1.45 * clampTo(0.28 * w, 100, 148)},
            {"worldpayCardDrawing", "width", clampTo(0.26 * w, 90, 136)},
            {"worldpayCardDrawing", "height", 0.63 * clampTo(0.26 * w, 90, 136)},
        });

        QQuickItem *terminal = findIn(view, "worldpayTerminalDrawing");
        QQuickItem *card = findIn(view, "worldpayCardDrawing");
        QQuickItem *row = findIn(view, "worldpayDrawingRow");
        QVERIFY(terminal && card && row);
        for (const qreal ripple : {0.0, 0.3, 0.5, 0.8}) {
            view->setProperty("ripple", ripple);
            row->ensurePolished();
            // A quadratic ease in and out that runs one way per cycle, unlike the shared view: the
            // gap is 82 at 0, 69.04 at 0.3, 46 at 0.5 and 15.76 at 0.8.
            const qreal eased = ripple < 0.5 ? 2 * ripple * ripple : 1 - std::pow(-2 * ripple + 2, 2) / 2;
            const qreal gap = (1 - eased) * 72 + 10;
            const QString at = QStringLiteral("at %1").arg(ripple);
            // The order is the reverse of the shared view: here the terminal stands on the left
            // and the card comes from the right.
            QVERIFY2(terminal->x() < card->x(), qPrintable(at));
            QVERIFY2(std::abs(card->x() - (terminal->x() + terminal->width()) - gap) < 0.5, qPrintable(at));
        }
        f.nav->popToFirst();
        // The sale has to end before the service is reset and before the gateway, a local object,
        // is destroyed at the end of this method.
        QTRY_COMPARE_WITH_TIMEOUT(WorldpaySale::liveCount(), 0, kWaitMs);
        WorldpayService::resetForTests();
    }

    void teyaDialog_data()
    {
        QTest::addColumn<bool>("byCustomer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QColor>("tone");
        QTest::addColumn<QColor>("disc");
        // The two forms differ in title, tone and disc; the "Close" button's colours are checked
        // as the same for both.
        QTest::newRow("failed") << false << "Payment Failed" << QColor(0xFFDC2626) << QColor(0xFFFEE2E2);
        QTest::newRow("cancelled") << true << "Payment Cancelled" << QColor(0xFFF97316)
                                   << QColor(0xFFFFF7ED);
    }

    // Teya's dialog: the slate "Cancel" pill 12 px under the header, 6 % of the width in from the
    // right (20 to 48); the failed view in its two forms with the slate "Close".
    void teyaDialog()
    {
        QFETCH(bool, byCustomer);
        QFETCH(QString, title);
        QFETCH(QColor, tone);
        QFETCH(QColor, disc);
        auto *state = new ScriptedTeyaDialog;
        state->present(f.nav);
        QQuickItem *pill = nullptr;
        QTRY_VERIFY((pill = shown("teyaTopCancel")));
        // Relies on the pill lying exactly two levels below the dialog. Wrapping it in another
        // item in the QML would make this a different root, with a different width.
        QQuickItem *dialog = pill->parentItem()->parentItem();
        const qreal w = dialog->width();
        checkStated(dialog, {
            {"teyaTopCancel", "color", QColor(0xFFF1F5F9)},
            {"teyaTopCancelLabel", "color", QColor(0xFF64748B)},
            {"teyaTopCancelLabel", "font.weight", int(QFont::DemiBold)},
            {"teyaTopCancelLabel", "text", QStringLiteral("Cancel")},
        });
        // The pill's rectangle is taken into the dialog's coordinates, since its own x and y refer
        // to its direct parent.
        const QRectF pillRect = pill->mapRectToItem(dialog, QRectF(0, 0, pill->width(), pill->height()));
        const QQuickItem *area = findIn(dialog, "paymentStepArea");
        // The expected inset follows the drawn width: a dialog 600 wide needs 36.
        QCOMPARE(w - pillRect.right(), clampTo(0.06 * w, 20, 48));
        QCOMPARE(pillRect.top() - area->y(), 12.0);

        if (byCustomer) {
            // The customer's cancel is tested from the presenting step, once that view is really
            // on screen; the other row fails straight from the connecting view.
            state->setStep(Step::Presenting);
            QTRY_VERIFY(shown("paymentPresentingView"));
            state->cancelPayment();
        } else {
            state->finishWithFailure(QStringLiteral("Card declined"));
        }
        QTRY_VERIFY(shown("paymentCloseButton"));
        QTRY_COMPARE(shownText("paymentFailedTitle"), title);
        // The connecting view has a `paymentStepDisc` too, and `checkStated()` takes the first
        // visible one, so reading during the fade could pick the wrong disc.
        QTRY_VERIFY(!shown("paymentConnectingView")); // the cross-fade has ended
        checkStated(dialog, {
            {"paymentFailedTitle", "color", tone},
            {"paymentStepDisc", "color", disc},
            {"paymentCloseButton", "color", QColor(0xFFF1F5F9)},
            {"paymentCloseButton", "border.color", QColor(0xFFE2E8F0)},
            {"paymentCloseButton", "textColor", QColor(0xFF475569)},
            {"paymentCloseButton", "fontWeight", int(QFont::Bold)},
        });
    }

    // Teya's store and terminal lists: the cards' shadows (green and wider for the terminal in
    // use), the rows' icons and gaps, the label colour and the banner's dark green.
    void teyaLists()
    {
        FakeTeyaServer teya;
        QVERIFY(teya.start());
        teya.setClient(kClientId, kClientSecret);
        teya.setStoresBody(FakeTeyaServer::demoStores());
        teya.setTerminalsBody(QStringLiteral("st_demo_high_street"), FakeTeyaServer::demoTerminals());
        // Both addresses lead to the same local server, which is started first and already holds
        // its client, stores and terminals.
        TeyaService::setBaseUrls(teya.baseUrl(), teya.baseUrl());
        // This id decides which card is drawn as in use further down, so it must match the second
        // of the demo terminals.
        const QJsonObject current{{QStringLiteral("terminal_id"), QStringLiteral("tt_demo_window")},
                                  {QStringLiteral("name"), QStringLiteral("Window")}};
        openTeyaSetup(f.nav, current, [](QJsonObject) -> QCoro::Task<> { co_return; }, client());
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TeyaStoreListPageState *>(f.nav->topState()), kWaitMs);
        QQuickItem *storeShadow = nullptr;
        QTRY_VERIFY((storeShadow = shown("teyaStoreShadow")));
        checkStated(storeShadow->parentItem(), {{"teyaStoreShadow", "color", QColor::fromRgba(0x1A000000)}});
        // The setup card beneath keeps its shadow too.
        QVERIFY(!findItems(m_window->contentItem(), QStringLiteral("teyaSetupShadow")).isEmpty());

        // Opens the first store of the list; the terminals were scripted for one store id, so the
        // demo stores must have that one first.
        qobject_cast<TeyaStoreListPageState *>(f.nav->topState())->openStore(0);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TeyaTerminalListPageState *>(f.nav->topState()), kWaitMs);
        auto *terminalsState = qobject_cast<TeyaTerminalListPageState *>(f.nav->topState());
        QTRY_COMPARE_WITH_TIMEOUT(terminalsState->rows().size(), 2, kWaitMs);
        // The rows arrive in the state before their cards are drawn, so the model and the items
        // are awaited separately.
        QTRY_COMPARE(shownItems("teyaTerminalCard").size(), 2);
        const QList<QQuickItem *> cards = shownItems("teyaTerminalCard");
        QQuickItem *page = cards.first()->parentItem();
        // Climbs from a card to the page item that carries `screenState`, because the banner lies
        // outside the cards' parent. Without such an item the loop ends at the topmost one.
        while (page->parentItem() && !page->property("screenState").isValid())
            page = page->parentItem();

        checkStated(page, {
            {"teyaActiveBannerText", "color", QColor(0xFF15803D)},
            {"teyaActiveBannerIcon", "name", QStringLiteral("check_circle")},
        });
        // Card 0 is not in use, card 1 is; the shadows settle after their 150 ms change.
        const struct { int card; QColor shadow; qreal spread; } shadows[] = {
            {0, QColor::fromRgba(0x14000000), 6},
            {1, QColor::fromRgba(0x4022C55E), 12},
        };
        for (const auto &s : shadows) {
            QQuickItem *shadow = findIn(cards[s.card], "teyaTerminalShadow");
            QVERIFY(shadow);
            // Colour and spread are polled because both may still be moving towards their final
            // values when the cards appear.
            QTRY_COMPARE(shadow->property("color").value<QColor>().rgba(), s.shadow.rgba());
            QTRY_COMPARE(shadow->property("spread").toReal(), s.spread);
        }

        // A row's badge holds either an icon or a text: the id row shows "#" and leaves its icon
        // name empty.
        const struct { const char *row; const char *icon; const char *badgeText; } rows[] = {
            {"teyaNameRow", "monitor", ""},
            {"teyaIdRow", "", "#"},
            {"teyaSerialRow", "qr_scanner", ""},
            {"teyaUpdatedRow", "calendar", ""},
        };
        for (const auto &r : rows) {
            QQuickItem *row = findIn(cards.first(), r.row);
            QVERIFY2(row, r.row);
            QCOMPARE(row->property("icon").toString(), QString::fromLatin1(r.icon));
            QCOMPARE(row->property("badgeText").toString(), QString::fromLatin1(r.badgeText));
            QQuickItem *badge = findIn(row, "teyaInfoBadge");
            QQuickItem *label = findIn(row, "teyaInfoLabel");
            QQuickItem *value = findIn(row, "teyaInfoValue");
            row->ensurePolished();
            QCOMPARE(badge->width(), 24.0);
            QCOMPARE(label->x() - (badge->x() + badge->width()), 10.0);
            // Measured from the label's `implicitWidth`, the natural width of its text, so the 6
            // px gap is the one seen after the last letter.
            QCOMPARE(value->x() - (label->x() + label->property("implicitWidth").toReal()), 6.0);
            QCOMPARE(label->property("color").value<QColor>().rgba(), QColor(0xFF1F2937).rgba());
            QCOMPARE(int(label->property("font").value<QFont>().weight()), int(QFont::Bold));
            QCOMPARE(label->property("font").value<QFont>().pixelSize(), 13);
            QCOMPARE(int(value->property("font").value<QFont>().weight()), int(QFont::Medium));
            QCOMPARE(value->property("font").value<QFont>().pixelSize(), 13);
        }
        // Takes the service off the local server's address before that server goes out of scope.
        TeyaService::resetForTests();
    }

    // Dojo's terminal page: a faint shadow under each card, a soft green glow around the one in use.
    void dojoTerminalPage()
    {
        FakeDojoServer dojo;
        QVERIFY(dojo.start());
        DojoService::setBaseUrl(dojo.baseUrl());
        dojo.setTerminals(FakeDojoServer::demoTerminals());
        // Dojo's record names its id `terminalId`, where Teya's uses `terminal_id`; a wrong key
        // here would leave no card marked as in use.
        const QJsonObject current{{QStringLiteral("terminalId"), QStringLiteral("tm_demo_window")}};
        auto *page = new DojoTerminalPageState(DojoCredentials{QStringLiteral("sk_sandbox_key"), {}, {}}, current,
                                               [](QJsonObject) -> QCoro::Task<> { co_return; });
        f.nav->push(Route::page(QString(), QStringLiteral("DojoTerminalPage"), page));
        // Waiting for the second card shows that the list has been fetched and drawn, so both
        // cards can be looked up below.
        QTRY_VERIFY_WITH_TIMEOUT(shown("dojoCard_1"), kWaitMs);
        const struct { const char *card; QColor shadow; qreal spread; } shadows[] = {
            {"dojoCard_0", QColor::fromRgba(0x14000000), 6},
            {"dojoCard_1", QColor::fromRgba(0x4022C55E), 12},
        };
        for (const auto &s : shadows) {
            QQuickItem *shadow = findIn(shown(s.card), "dojoCardShadow");
            QVERIFY2(shadow, s.card);
            QTRY_COMPARE(shadow->property("color").value<QColor>().rgba(), s.shadow.rgba());
            QCOMPARE(shadow->property("spread").toReal(), s.spread);
            QCOMPARE(shadow->z(), -1.0); // beneath the card
        }
        DojoService::resetForTests();
    }

    // The payment choice: its close disc red 0xFFE53935 with a white cross, straddling the top edge.
    void paymentChoiceCloseDisc()
    {
        // The sheet is opened by a hand-built request with no buttons, so the close disc is tested
        // without going through a checkout.
        PresenterRequest r;
        r.kind = PresenterRequest::Kind::Sheet;
        r.view = QStringLiteral("CheckoutSheet");
        r.title = QStringLiteral("Select Payment Method");
        r.properties = {{QStringLiteral("title"), r.title},
                        {QStringLiteral("showClose"), true},
                        {QStringLiteral("buttons"), QVariantList{}}};
        const int id = Presenter::instance()->open(r);
        QQuickItem *disc = nullptr;
        QTRY_VERIFY((disc = shown("checkoutClose")));
        checkStated(disc->parentItem(), {{"checkoutClose", "color", QColor(0xFFE53935)}});
        // `value(0)` gives null for a disc without children instead of asserting. The cross must
        // stay the disc's first child.
        QQuickItem *cross = disc->childItems().value(0);
        QVERIFY(cross);
        QCOMPARE(cross->property("name").toString(), QStringLiteral("close"));
        QCOMPARE(cross->property("color").value<QColor>().rgba(), QColor(Qt::white).rgba());
        // y counts from the parent's top edge, so minus half the height puts the disc's centre on
        // that edge: a disc 40 high sits at -20.
        QCOMPARE(disc->y(), -disc->height() / 2);
        // The sheet was opened through the presenter and is closed by its id here; `cleanup()`
        // itself deals with the navigator alone.
        Presenter::instance()->close(id);
    }

private:
    QQuickItem *findIn(QQuickItem *root, const char *name) { return findItem(root, QString::fromLatin1(name)); }

    QList<QQuickItem *> shownItems(const char *name)
    {
        QList<QQuickItem *> found;
        for (QQuickItem *item : findItems(m_window->contentItem(), QString::fromLatin1(name))) {
            // `isVisible()` also takes the ancestors into account, so items inside a hidden page
            // are left out.
            if (item->isVisible())
                found << item;
        }
        return found;
    }
    QString shownText(const char *name)
    {
        QQuickItem *item = shown(name);
        // A missing item gives an empty text instead of a null access, so callers can poll this
        // while a view is still being built.
        return item ? item->property("text").toString() : QString();
    }
    // The last drawn visible item of that name: the top page's.
    QQuickItem *shown(const char *name)
    {
        const QList<QQuickItem *> found = shownItems(name);
        return found.isEmpty() ? nullptr : found.last();
    }

    // Every stated value, read from the first visible item of its name under root (root itself
    // counts).
    void checkStated(QQuickItem *root, const QList<Stated> &table)
    {
        // A failed check returns from this helper and ends the table at the first mismatch; it
        // does not by itself return from the calling test.
        for (const Stated &s : table) {
            QQuickItem *item = nullptr;
            // Takes the first visible match, while `shown()` takes the last, so the root should be
            // narrow enough to hold a single screen.
            for (QQuickItem *candidate : findItems(root, QString::fromLatin1(s.item))) {
                if (candidate->isVisible()) {
                    item = candidate;
                    break;
                }
            }
            QVERIFY2(item, s.item);
            const QVariant actual = readPath(item, s.property);
            QVERIFY2(sameValue(actual, s.value),
                     qPrintable(QStringLiteral("%1.%2: %3, stated %4")
                                    .arg(QLatin1String(s.item), QLatin1String(s.property), shownValue(actual),
                                         shownValue(s.value))));
        }
    }

    ScreenFixture f;
    // Held by pointer so that `cleanupTestCase()` can destroy it ahead of the fixture.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Not owned here: it is the engine's root object and goes away with the engine.
    QQuickWindow *m_window = nullptr;
    QStringList m_warnings;
};

// These tests need a GUI application for their window, unlike the two value tests, which run
// without one.
QTEST_MAIN(TestPaymentDrawnViews)
#include "tst_payment_drawn_views.moc"
