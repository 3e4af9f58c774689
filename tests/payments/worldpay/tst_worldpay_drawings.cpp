// The Worldpay dialog's drawings and sizes: where the terminal's and the card's parts sit for a
// drawing size, the sizes that follow the screen width, the drawings read back from the rendered
// window (colours sampled where each part must be), and the dialog's amount pill, drawings and
// offline strip during a real sale against the fake gateway.

#include "app/kiosk_app.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "core/time_scale.h"
#include "payments/worldpay/worldpay_drawings.h"
#include "payments/worldpay/worldpay_payment_dialog_state.h"
#include "payments/worldpay/worldpay_service.h"
#include "shell/error_handler.h"
#include "shell/kiosk_shell.h"
#include "support/quick_items.h"
#include "support/view_scene.h"

#include "worldpay_test_support.h"

#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <cmath>
#include <memory>

Q_IMPORT_QML_PLUGIN(KelvoPlugin)

using namespace kelvo;
using namespace kelvo::test;

namespace {

constexpr int kWaitMs = 15000;

const QColor kWorldpayBlue(0x00, 0x3F, 0x87);
const QColor kCardLight(0x00, 0x66, 0xCC);
const QColor kGold(0xFF, 0xD7, 0x00);

bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor mix(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t);
}

QString describe(const QColor &seen, const QColor &wanted, QPointF at)
{
    return QStringLiteral("%1 at (%2, %3), wanted %4").arg(seen.name()).arg(at.x()).arg(at.y()).arg(wanted.name());
}

#define QVERIFY_COLOUR(image, point, wanted)                                                                          \
    do {                                                                                                              \
        const QPointF at_ = (point);                                                                                  \
        const QColor seen_ = (image).pixelColor(at_.toPoint());                                                       \
        QVERIFY2(near(seen_, (wanted)), qPrintable(describe(seen_, (wanted), at_)));                                  \
    } while (false)

// The one drawing as the whole view, at its own size.
struct DrawingScene : ViewScene
{
    QImage picture;

    template <typename Shape>
    bool show(const QString &file, const Shape &shape)
    {
        if (!load(file, {{QStringLiteral("shape"), QVariant::fromValue(shape)}},
                  QSize(qRound(shape.width), qRound(shape.height))))
            return false;
        QTest::qWait(100);
        picture = view.grabWindow();
        return !picture.isNull() && warnings.isEmpty();
    }
};

} // namespace

class TestWorldpayDrawings : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KioskShell> m_shell;
    std::unique_ptr<FakeWorldpayGateway> m_gateway;

private slots:
    void initTestCase()
    {
        TimeScale::setFactorForTests(0.05);
        m_shell = std::make_unique<KioskShell>();
        m_shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
        registerQmlSingletons(m_shell.get());
    }

    void terminalShape_data()
    {
        QTest::addColumn<qreal>("a");
        QTest::addColumn<qreal>("key");
        // The widths the dialog draws at (100 to 148) all give keys of 16; smaller ones stop at 10.
        QTest::newRow("148, the widest") << 148.0 << 16.0;
        QTest::newRow("100, the narrowest") << 100.0 << 16.0;
        QTest::newRow("70: 0.18 a") << 70.0 << 12.6;
        QTest::newRow("40: held at 10") << 40.0 << 10.0;
    }
    void terminalShape()
    {
        QFETCH(qreal, a);
        QFETCH(qreal, key);
        const qreal b = 1.45 * a;
        const WorldpayTerminalShape s = WorldpayTerminalShape::forSize(a, b);
        QCOMPARE(s.radius, 0.1 * a);
        QCOMPARE(s.key, key);
        QCOMPARE(s.keyHeight, 0.7 * key);
        // From the top: 0.04 b, the slot (0.1 b, 0.22 a in from each side), 0.02 b, the screen
        // (0.22 b, 0.1 a in), 0.03 b, the function keys, 0.025 b, the keypad (0.1 a in).
        QCOMPARE(s.slot, QRectF(0.22 * a, 0.04 * b, 0.56 * a, 0.1 * b));
        QCOMPARE(s.screen, QRectF(0.1 * a, 0.16 * b, 0.8 * a, 0.22 * b));
        QCOMPARE(s.functionKeys.top(), 0.41 * b);
        QCOMPARE(s.keypad.top(), 0.41 * b + 0.7 * key + 0.025 * b);
        QCOMPARE(s.keypad.left(), 0.1 * a);
        QCOMPARE(s.keypad.width(), 0.8 * a);
        // Three keys and their two gaps fill the keypad's width.
        QCOMPARE(3 * s.key + 2 * s.keyColumnGap, 0.8 * a);
        QCOMPARE(s.keypad.height(), 4 * s.keyHeight + 3 * s.keyRowGap);
        // At the sizes the dialog draws (from 100 wide) the keypad ends inside the body.
        if (a >= 100)
            QVERIFY(s.keypad.bottom() < b);
    }

    void cardShape()
    {
        const WorldpayCardShape s = WorldpayCardShape::forSize(136, 85.68);
        QCOMPARE(s.radius, 0.08 * 136);
        QCOMPARE(s.chip, QRectF(13.6, 13.6, 0.3 * 136, 0.22 * 85.68));
        QCOMPARE(s.stripe, QRectF(13.6, 85.68 - 13.6 - 0.12 * 85.68, 0.75 * 136, 0.12 * 85.68));
    }

    void sizesFollowTheWidth_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("amount");
        QTest::addColumn<qreal>("terminal");
        QTest::addColumn<qreal>("card");
        QTest::newRow("300: lower bounds") << 300.0 << 18.0 << 100.0 << 90.0;
        QTest::newRow("480") << 480.0 << 21.6 << 134.4 << 124.8;
        QTest::newRow("1080: upper bounds") << 1080.0 << 26.0 << 148.0 << 136.0;
    }
    void sizesFollowTheWidth()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, amount);
        QFETCH(qreal, terminal);
        QFETCH(qreal, card);
        const WorldpayDialogLayout l = WorldpayDialogLayout::forWidth(width);
        QCOMPARE(l.amountTextSize, amount);
        QCOMPARE(l.offlineTextSize, 18.0);
        QCOMPARE(l.iconFraction, 0.46);
        QCOMPARE(l.terminalWidth, terminal);
        QCOMPARE(l.cardWidth, card);
        QVERIFY(l.terminal == WorldpayTerminalShape::forSize(l.terminalWidth, 1.45 * l.terminalWidth));
        QVERIFY(l.card == WorldpayCardShape::forSize(l.cardWidth, 0.63 * l.cardWidth));
    }

    // The terminal: a Worldpay-blue body, the dark slot, the light blue screen, the green, orange
    // and red function keys in that order and twelve blue keys, each where its shape says.
    void terminalDrawing()
    {
        const WorldpayTerminalShape s = WorldpayTerminalShape::forSize(140, 203);
        DrawingScene scene;
        QVERIFY2(scene.show(QStringLiteral("WorldpayTerminalDrawing.qml"), s), qPrintable(scene.warningText()));
        const QImage &p = scene.picture;

        QVERIFY_COLOUR(p, QPointF(0.05 * s.width, 0.5 * s.height), kWorldpayBlue);
        QVERIFY_COLOUR(p, s.slot.center(), QColor(0x0B, 0x1B, 0x33));
        QVERIFY_COLOUR(p, s.screen.center(), QColor(0xB3, 0xD4, 0xFC));
        const QColor functionColours[] = {QColor(0x4C, 0xAF, 0x50), QColor(0xFF, 0x98, 0x00), QColor(0xF4, 0x43, 0x36)};
        for (int i = 0; i < 3; ++i) {
            const qreal x = s.functionKeys.left() + i * (s.key + s.keyColumnGap) + s.key / 2;
            QVERIFY_COLOUR(p, QPointF(x, s.functionKeys.center().y()), functionColours[i]);
        }
        for (int row = 0; row < 4; ++row) {
            const qreal y = s.keypad.top() + row * (s.keyHeight + s.keyRowGap) + s.keyHeight / 2;
            for (int column = 0; column < 3; ++column) {
                const qreal x = s.keypad.left() + column * (s.key + s.keyColumnGap) + s.key / 2;
                QVERIFY_COLOUR(p, QPointF(x, y), QColor(0x5B, 0x8F, 0xD9));
            }
            // Between two keys the body shows.
            QVERIFY_COLOUR(p, QPointF(s.keypad.left() + s.key + s.keyColumnGap / 2, y), kWorldpayBlue);
        }
        // Below the keypad: the body to its rounded foot.
        QVERIFY_COLOUR(p, QPointF(s.width / 2, (s.keypad.bottom() + s.height) / 2), kWorldpayBlue);
    }

    // The card: a diagonal gradient from Worldpay blue to the lighter blue, the gold chip at the
    // top left, the translucent white stripe along the bottom, and rounded corners.
    void cardDrawing()
    {
        const WorldpayCardShape s = WorldpayCardShape::forSize(100, 63);
        DrawingScene scene;
        QVERIFY2(scene.show(QStringLiteral("WorldpayCardDrawing.qml"), s), qPrintable(scene.warningText()));
        const QImage &p = scene.picture;

        // The gradient runs from the top left corner to the bottom right one.
        auto gradientAt = [&s](QPointF at) {
            const qreal t = (at.x() * s.width + at.y() * s.height) / (s.width * s.width + s.height * s.height);
            return mix(kWorldpayBlue, kCardLight, t);
        };
        const QPointF left(8, s.height / 2);
        const QPointF right(s.width - 8, s.height / 2);
        QVERIFY_COLOUR(p, left, gradientAt(left));
        QVERIFY_COLOUR(p, right, gradientAt(right));
        QVERIFY(p.pixelColor(right.toPoint()).blue() - p.pixelColor(left.toPoint()).blue() > 25);

        QVERIFY_COLOUR(p, s.chip.center(), kGold);
        // The stripe lightens the card by white at 35 %.
        const QPointF stripe = s.stripe.center();
        QVERIFY_COLOUR(p, stripe, mix(gradientAt(stripe), Qt::white, 0x59 / 255.0));
        // The corner lies outside the rounded card: the window's white.
        QVERIFY_COLOUR(p, QPointF(1, 1), QColor(Qt::white));
    }

    // The dialog during a sale: the amount pill in weight 800 at 0.045 of the width, the drawn
    // terminal and card of "present your card" (the card turned towards the terminal), and the
    // offline strip's text at 18, as the window draws them.
    void dialogDuringASale()
    {
        KioskStorage::clear();
        KioskConfig::resetForTests();
        ErrorHandler::resetForTests();
        Navigator::instance()->popToFirst();
        WorldpayService::resetForTests();
        WorldpayService::setExtraCaCertificatesForTests(FakeWorldpayGateway::testCaCertificates(kWpTlsDir));
        m_gateway = std::make_unique<FakeWorldpayGateway>(kWpTlsDir);
        QVERIFY(m_gateway->listen());
        WorldpayService::setGatewayUrlOverrideForTests(m_gateway->baseUrl());
        m_gateway->setReplies(kSaleDestination, {wpNotification(QStringLiteral("Present card"), 100),
                                                 wpResult(QStringLiteral("declined"), 4000)});

        WorldpayPaymentDialogState::Inputs inputs;
        inputs.paypointRef = QStringLiteral("PP-DRAW");
        inputs.posId = QStringLiteral("POS-D");
        inputs.posCredential = wpCredential(3600, QStringLiteral("draw"));
        KioskStorage::saveWorldpayActive();
        KioskStorage::saveWorldpayLicenseKey(inputs.posCredential);
        auto *state = new WorldpayPaymentDialogState(inputs, CardAmount::forTotal(12.5, QStringLiteral("£")), {});
        state->present(Navigator::instance());

        auto owned = std::make_unique<ViewScene>();
        ViewScene &scene = *owned;
        QVERIFY(scene.loadState(QStringLiteral("WorldpayPaymentDialog.qml"), state));
        const WorldpayDialogLayout wp = WorldpayDialogLayout::forWidth(540);
        const QFont amount = scene.item("paymentAmount")->property("font").value<QFont>();
        QCOMPARE(amount.weight(), QFont::ExtraBold);
        QCOMPARE(amount.pixelSize(), int(wp.amountTextSize)); // 24.3 at 540
        QCOMPARE(scene.item("paymentAmount")->property("text").toString(), QStringLiteral("£12.50"));

        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("presenting"), kWaitMs);
        QQuickItem *terminal = scene.shownItem("worldpayPresentingView", "worldpayTerminalDrawing");
        QQuickItem *card = scene.shownItem("worldpayPresentingView", "worldpayCardDrawing");
        QVERIFY(terminal && card);
        QCOMPARE(terminal->width(), wp.terminal.width);
        QCOMPARE(terminal->height(), wp.terminal.height);
        QCOMPARE(card->width(), wp.card.width);
        QCOMPARE(card->rotation(), -0.22 * 180 / M_PI);
        QTest::qWait(50);
        const QImage p = scene.view.grabWindow();
        QVERIFY_COLOUR(p, terminal->mapToScene(wp.terminal.screen.center()), QColor(0xB3, 0xD4, 0xFC));
        QVERIFY_COLOUR(p, terminal->mapToScene(QPointF(0.05 * wp.terminal.width, 0.5 * wp.terminal.height)), kWorldpayBlue);
        // Found through the card's turn: the chip's centre is gold.
        QVERIFY_COLOUR(p, card->mapToScene(wp.card.chip.center()), kGold);

        KioskConfig::setInternetOffline(true);
        QTRY_VERIFY(scene.item("paymentOfflineStrip")->isVisible());
        QQuickItem *offlineText = scene.item("paymentOfflineText");
        QCOMPARE(offlineText->property("font").value<QFont>().pixelSize(), 18);
        QTest::qWait(50);
        const QImage offline = scene.view.grabWindow();
        QQuickItem *strip = scene.item("paymentOfflineStrip");
        QVERIFY_COLOUR(offline, strip->mapToScene(QPointF(4, strip->height() / 2)), QColor(0xFF, 0x98, 0x00));
        KioskConfig::setInternetOffline(false);

        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("failed"), kWaitMs);
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
        // The view goes before its state, as the page host drops it.
        owned.reset();
        Navigator::instance()->popToFirst();
        QTRY_COMPARE_WITH_TIMEOUT(WorldpaySale::liveCount(), 0, kWaitMs);
        m_gateway.reset();
        WorldpayService::resetForTests();
    }
};

QTEST_MAIN(TestWorldpayDrawings)
#include "tst_worldpay_drawings.moc"
