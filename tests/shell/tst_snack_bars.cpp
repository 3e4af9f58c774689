// The snack bars as the app shell draws them in its window: each notice with the text size, corners,
// margins, colour and icon its request asks for, from the flows that show them.

#include "support/process_state.h"
#include "support/quick_items.h"
#include "app/kiosk_app.h"
#include "components/image_providers.h"
#include "core/detached_task.h"
#include "core/menu/cart_list.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "ordering/add_to_cart_flow.h"
#include "printing/staff_prints.h"
#include "shell/kiosk_shell.h"
#include "staff/control_panel_screen_state.h"

#include <QColor>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace kelvo;

// One shell, engine and window serve all the tests, since they are built once in initTestCase().
// Each test opens a notice, waits until its item is visible and measures it against the window;
// cleanup() then closes it before the next row starts.
class TestSnackBars : public QObject
{
    Q_OBJECT

    std::unique_ptr<KioskShell> shell;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Owned by the engine as its root object, so it must not be used after the engine is reset.
    QQuickWindow *window = nullptr;
    // Collects over the whole run and is not emptied between rows, so a warning raised during the
    // load already fails the first cleanup().
    QStringList warnings;

    // Returns the first visible item of that name, or null. Several may exist, and isVisible() is
    // also false when a parent is hidden, so a closed notice is passed over.
    QQuickItem *shownItem(const char *name) const
    {
        for (QQuickItem *item : test::findItems(window->contentItem(), QString::fromLatin1(name))) {
            if (item->isVisible())
                return item;
        }
        return nullptr;
    }

    // Maps through all parents, so the margins are measured from the window's edges and not from
    // the item's container.
    QRectF inWindow(QQuickItem *item) const
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

private slots:
    void initTestCase()
    {
        test::resetProcessState();
        // Real durations: a notice stays up for its 2 or 3 s while it is looked at.
        TimeScale::setFactorForTests(1.0);
        // The order matters: the navigator and the singletons must exist before show() loads the
        // QML that uses them, and the warnings are connected and the image providers installed
        // before it too.
        shell = std::make_unique<KioskShell>();
        shell->prepare();
        shell->createNavigator(placeholderRoute(QStringLiteral("Test Start"), 1));
        registerQmlSingletons(shell.get());
        engine = std::make_unique<QQmlApplicationEngine>();
        connect(engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &list) {
            for (const QQmlError &w : list)
                warnings << w.toString();
        });
        installImageProviders(*engine);
        QVERIFY(shell->show(*engine));
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        QVERIFY(window);
    }

    void cleanup()
    {
        for (int id : Presenter::instance()->openIds())
            Presenter::instance()->close(id);
        // A notice may take a moment to go after it is closed. Without this wait the next row
        // could find the old bar and measure that one.
        QTRY_VERIFY(!shownItem("snackBar") && !shownItem("addedToCart"));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void cleanupTestCase()
    {
        // The engine goes before the shell, because the QML it holds was given that shell as a
        // singleton.
        engine.reset();
        shell.reset();
    }

    // The plain snack bar and the notices: text size, corners, margins, colour and icon.
    void noticesAsTheirFlowsShowThem_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("textSize");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("margin");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("icon"); // the icon's name, empty for none

        // The staff, icon and plain flows are handed the text of their row. The colour is an input
        // for the icon flow only; elsewhere it is just the expected result.
        QTest::newRow("staff pages' failure notice")
            << "staff" << "Failed to deactivate kiosk" << 13 << 10 << 16 << QColor(0xDC, 0x26, 0x26) << "";
        // The print flow makes its own message, so here the text is purely an expectation.
        QTest::newRow("printed receipt")
            << "print" << "Receipt printed successfully." << 14 << 10 << 16 << QColor(0x16, 0xA3, 0x4A) << "";
        QTest::newRow("a request's icon is shown")
            << "icon" << "Terminal selected successfully" << 18 << 8 << 16 << QColor(0x16, 0xA3, 0x4A) << "check";
        QTest::newRow("plain") << "plain" << "Maximum quantity reached for Cheese" << 18 << 8 << 16
                               << QColor(0x1E, 0x1E, 0x1E) << "";
    }

    void noticesAsTheirFlowsShowThem()
    {
        QFETCH(QString, flow);
        QFETCH(QString, text);
        QFETCH(int, textSize);
        QFETCH(int, radius);
        QFETCH(int, margin);
        QFETCH(QColor, colour);
        QFETCH(QString, icon);

        // Declared outside the branches so that the panel lives until the last check.
        std::unique_ptr<ControlPanelScreenState> panel;
        if (flow == "staff") {
            panel = std::make_unique<ControlPanelScreenState>();
            panel->showSnack(text);
        } else if (flow == "print") {
            // The print work is an empty coroutine that succeeds at once, which leads to the
            // success notice without a printer.
            runDetached(runWithPrintLoader(this, []() -> QCoro::Task<void> { co_return; }), "test print");
        } else if (flow == "icon") {
            PresenterRequest request;
            request.kind = PresenterRequest::Kind::SnackBar;
            request.message = text;
            request.icon = icon;
            request.background = colour;
            // A minute is far longer than the checks take, so the bar cannot time out under them;
            // cleanup() closes it.
            request.durationMs = 60000;
            Presenter::instance()->open(request);
        } else {
            Presenter::instance()->showSnackBar(text, 60000);
        }

        // Twice the default limit of QTRY_VERIFY, as durations are not shortened here.
        QTRY_VERIFY_WITH_TIMEOUT(shownItem("snackBar"), 10000);
        QQuickItem *bar = shownItem("snackBar");
        QQuickItem *label = shownItem("snackBarText");
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), text);
        QCOMPARE(label->property("font").value<QFont>().pixelSize(), textSize);
        QCOMPARE(label->property("color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(bar->property("radius").toInt(), radius);
        QCOMPARE(bar->property("color").value<QColor>(), colour);
        // The bar can be visible before it has its final place, so the right edge is waited for
        // and the box is read only afterwards. With a margin of 16 and a window 1000 wide, the
        // edge has to reach 984.
        QTRY_COMPARE(inWindow(bar).right(), qreal(window->width() - margin));
        const QRectF box = inWindow(bar);
        QCOMPARE(box.left(), qreal(margin));
        QCOMPARE(box.bottom(), qreal(window->height() - margin));
        // Searched without regard to visibility, because the icon item exists in every bar and is
        // merely hidden when the request names none.
        QQuickItem *mark = test::findItem(bar, QStringLiteral("snackBarIcon"));
        QVERIFY(mark);
        QCOMPARE(mark->isVisible(), !icon.isEmpty());
        if (!icon.isEmpty()) {
            // The slash after the name keeps "check" from also matching "check_circle".
            QVERIFY(mark->property("source").toString().startsWith(QStringLiteral("image://icons/") + icon + '/'));
            // Before the text, on its line.
            QVERIFY(inWindow(mark).right() < inWindow(label).left());
            QVERIFY(box.contains(inWindow(mark)));
        }
    }

    // The added-to-cart notice: green, corners 14, a white check-circle icon and the text at 15,
    // semi-bold; 24 from the sides, floating over the cart bar while the cart has lines.
    void addedToCartNotice_data()
    {
        QTest::addColumn<bool>("cartHasLines");
        QTest::addColumn<int>("bottomMargin");
        // The cart bar lifts the notice by 94 - 28 = 66. In a window 1000 high, its lower edge is
        // at 972 with an empty cart and at 906 with lines.
        QTest::newRow("empty cart") << false << 28;
        QTest::newRow("over the cart bar") << true << 94;
    }

    void addedToCartNotice()
    {
        QFETCH(bool, cartHasLines);
        QFETCH(int, bottomMargin);
        CartList cart;
        if (cartHasLines) {
            // One line is enough to make the cart count as filled, so a default product will do. A
            // negative result would mean that it was not added.
            QVERIFY(cart.add(CartItem(MenuProduct(), 1, QString(), 4.5)) >= 0);
        }
        // The flow keeps working on the cart through this pointer, so the cart is declared first
        // and outlives it.
        AddToCartFlow flow(&cart, 1);
        // Only shows the notice and adds nothing, so the cart of the first row stays empty.
        flow.showAddedToCartSnackbar(QStringLiteral("Margherita"));

        QTRY_VERIFY(shownItem("addedToCart"));
        QQuickItem *bar = shownItem("addedToCart");
        QQuickItem *label = shownItem("addedToCartText");
        QQuickItem *mark = shownItem("addedToCartIcon");
        QVERIFY(label && mark);
        QCOMPARE(label->property("text").toString(), QStringLiteral("Margherita added to cart"));
        const QFont font = label->property("font").value<QFont>();
        QCOMPARE(font.pixelSize(), 15);
        QCOMPARE(font.weight(), QFont::DemiBold);
        QCOMPARE(label->property("color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(bar->property("radius").toInt(), 14);
        QCOMPARE(bar->property("color").value<QColor>(), QColor(0x2E, 0x7D, 0x32));
        // The last part checked is the colour, ffffff for white; whatever follows it in the source
        // is left open.
        QVERIFY(mark->property("source").toString().startsWith(QStringLiteral("image://icons/check_circle/ffffff")));
        // Waits for the final place, as in noticesAsTheirFlowsShowThem, before the other edges are
        // read.
        QTRY_COMPARE(inWindow(bar).right(), window->width() - 24.0);
        const QRectF box = inWindow(bar);
        QCOMPARE(box.left(), 24.0);
        QCOMPARE(box.bottom(), qreal(window->height() - bottomMargin));
    }
};

QTEST_MAIN(TestSnackBars)
#include "tst_snack_bars.moc"
