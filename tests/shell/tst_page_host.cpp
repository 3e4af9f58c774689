// Which pages the app shell draws: a page hidden whole by a page over it that has finished its
// entrance is not drawn, and is drawn again before anything can uncover it. And how each page
// comes in: the transition its route carries, played by the page itself.

#include "support/process_state.h"
#include "support/quick_items.h"
#include "app/kiosk_app.h"
#include "cart/cart_screen_state.h"
#include "cart/order_success_screen_state.h"
#include "components/image_providers.h"
#include "core/menu/cart_list.h"
#include "payments/card_amount.h"
#include "payments/payment_dialog_state.h"
#include "shell/kiosk_shell.h"
#include "core/navigator.h"
#include "core/time_scale.h"
#include "entry/get_started_screen_state.h"

#include <QColor>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QtTest>

#include <functional>
#include <memory>

using namespace kelvo;

namespace {

constexpr int kFadeMs = 120;

// A full-screen opaque page (the placeholder's own colour).
Route opaquePage(const QString &name)
{
    return placeholderRoute(name, kFadeMs);
}

// The same page with some of its root's properties changed.
Route pageWith(const QString &name, const QVariantMap &properties)
{
    Route route = opaquePage(name);
    route.properties = properties;
    return route;
}

using Ids = QList<int>;

// A card payment dialog whose provider is the test: it is pushed the way every provider's is.
class QuietPaymentDialog : public PaymentDialogState
{
public:
    QuietPaymentDialog()
        : PaymentDialogState(CardAmount::forTotal(12.5, QStringLiteral("£")), QStringLiteral("Payment - Test"))
    {
    }

protected:
    void startPayment() override {}
    void onCancelRequested() override {}
    bool hasProviderPaymentId() const override { return false; }
    void onRemoved() override {}
};

} // namespace

class TestPageHost : public QObject
{
    Q_OBJECT

    std::unique_ptr<KioskShell> shell;
    std::unique_ptr<QQmlApplicationEngine> engine;
    Navigator *nav = nullptr;
    QQuickWindow *window = nullptr;

    QList<QQuickItem *> pageItems() const
    {
        return test::findItems(window->contentItem(), QStringLiteral("pageHostPage"));
    }

    QQuickItem *pageOf(int routeId) const
    {
        for (QQuickItem *page : pageItems()) {
            if (page->property("routeId").toInt() == routeId)
                return page;
        }
        return nullptr;
    }

    // The route ids of the pages drawn, bottom first.
    Ids drawn() const
    {
        QList<QQuickItem *> pages = pageItems();
        std::sort(pages.begin(), pages.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
        Ids ids;
        for (QQuickItem *page : pages) {
            if (page->isVisible())
                ids << page->property("routeId").toInt();
        }
        return ids;
    }

    // The page routes on the stack, bottom first.
    Ids stackPages() const
    {
        Ids ids;
        for (const Route &route : nav->stack()) {
            if (route.kind == Route::Kind::Page)
                ids << route.id;
        }
        return ids;
    }

    bool enteredFully(int routeId) const
    {
        QQuickItem *page = pageOf(routeId);
        return page && page->opacity() >= 1;
    }

    // Until the top page's entrance has ended, and a little after.
    void settle()
    {
        const int top = stackPages().constLast();
        QTRY_VERIFY(enteredFully(top));
        QTest::qWait(30);
    }

private slots:
    // One shell and one window for the whole run: the shell's singletons belong to one engine.
    void initTestCase()
    {
        TimeScale::setFactorForTests(0.05);
        test::resetProcessState();
        shell = std::make_unique<KioskShell>();
        shell->prepare();
        nav = shell->createNavigator(opaquePage(QStringLiteral("Test Start")));
        registerQmlSingletons(shell.get());
        engine = std::make_unique<QQmlApplicationEngine>();
        installImageProviders(*engine);
        QVERIFY(shell->show(*engine));
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        QVERIFY(window);
    }

    void init()
    {
        nav->replaceAll(opaquePage(QStringLiteral("Test Start")));
        settle();
    }

    void cleanupTestCase()
    {
        engine.reset();
        shell.reset();
    }

    // While a page fades in, the one under it shows through; once it has, only it is drawn.
    void aCoveredPageIsDrawnOnlyDuringTheEntranceOverIt()
    {
        const int first = nav->top()->id;
        QCOMPARE(drawn(), Ids{first});
        const int menu = nav->push(opaquePage(QStringLiteral("Menu")));
        QCOMPARE(drawn(), (Ids{first, menu}));
        QVERIFY(!enteredFully(menu));
        QTRY_COMPARE(drawn(), Ids{menu});
        QVERIFY(enteredFully(menu));

        // A third page: the first stays hidden, the second shows until the third is in.
        const int cart = nav->push(opaquePage(QStringLiteral("Cart")));
        QCOMPARE(drawn(), (Ids{menu, cart}));
        QTRY_COMPARE(drawn(), Ids{cart});
        QVERIFY(!pageOf(first)->isVisible());
    }

    // Every way a page leaves or is uncovered draws the page that comes out from under it in the
    // same step (before any frame could show the gap), then it is the only one drawn.
    void uncoveringDrawsTheNextPageAtOnce_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QList<int>>("drawnAtOnce"); // stack indexes after the step
        QTest::addColumn<QList<int>>("drawnSettled");

        // Before each step the stack is [first, menu, cart], all in, only the cart drawn.
        QTest::newRow("back") << "pop" << QList<int>{1} << QList<int>{1};
        QTest::newRow("back to the first page") << "popToFirst" << QList<int>{0} << QList<int>{0};
        QTest::newRow("the top closed") << "closeTop" << QList<int>{1} << QList<int>{1};
        QTest::newRow("a page under the top closed") << "closeMiddle" << QList<int>{1} << QList<int>{1};
        QTest::newRow("pushed above the first") << "pushAboveFirst" << QList<int>{0, 1} << QList<int>{1};
        QTest::newRow("the whole stack replaced") << "replaceAll" << QList<int>{0} << QList<int>{0};
        QTest::newRow("the shell's status change") << "storeClosed" << QList<int>{0} << QList<int>{0};
        QTest::newRow("a page pushed") << "push" << QList<int>{2, 3} << QList<int>{3};
        QTest::newRow("the top turns see-through") << "clearTop" << QList<int>{1, 2} << QList<int>{1, 2};
        QTest::newRow("the top slides away") << "slideTop" << QList<int>{1, 2} << QList<int>{1, 2};
        QTest::newRow("a sheet over the top") << "sheet" << QList<int>{2} << QList<int>{2};
    }

    void uncoveringDrawsTheNextPageAtOnce()
    {
        QFETCH(QString, step);
        QFETCH(QList<int>, drawnAtOnce);
        QFETCH(QList<int>, drawnSettled);

        const int menu = nav->push(opaquePage(QStringLiteral("Menu")));
        settle();
        const int cart = nav->push(opaquePage(QStringLiteral("Cart")));
        settle();
        QCOMPARE(drawn(), Ids{cart});

        if (step == "pop") {
            QVERIFY(nav->pop());
        } else if (step == "popToFirst") {
            nav->popToFirst();
        } else if (step == "closeTop") {
            nav->close(cart);
        } else if (step == "closeMiddle") {
            nav->close(menu);
        } else if (step == "pushAboveFirst") {
            nav->pushAboveFirst(opaquePage(QStringLiteral("Other")));
        } else if (step == "replaceAll") {
            nav->replaceAll(opaquePage(QStringLiteral("Fresh")));
        } else if (step == "storeClosed") {
            shell->navigateSafe(Screen::StoreClosed);
        } else if (step == "push") {
            nav->push(opaquePage(QStringLiteral("Product")));
        } else if (step == "clearTop") {
            pageOf(cart)->property("item").value<QQuickItem *>()->setProperty("color", QColor(0, 0, 0, 128));
        } else if (step == "slideTop") {
            pageOf(cart)->property("item").value<QQuickItem *>()->setX(-40);
        } else if (step == "sheet") {
            Route sheet;
            sheet.kind = Route::Kind::Sheet;
            nav->push(sheet);
        }

        const Ids pages = stackPages();
        const auto idsAt = [&](const QList<int> &indexes) {
            Ids ids;
            for (int i : indexes)
                ids << pages.value(i, -1);
            return ids;
        };
        // No event has been handled since the step: this is what the next frame shows.
        QCOMPARE(drawn(), idsAt(drawnAtOnce));
        QTest::qWait(kFadeMs * 3);
        QCOMPARE(drawn(), idsAt(drawnSettled));
    }

    // A page whose root does not hide the whole host keeps the page under it drawn after its
    // entrance; a page that does, over both, hides both until it leaves.
    void aPageThatShowsWhatIsUnderItKeepsItDrawn_data()
    {
        QTest::addColumn<QVariantMap>("properties");
        QTest::newRow("clear colour") << QVariantMap{{"color", QColor(Qt::transparent)}};
        QTest::newRow("translucent colour") << QVariantMap{{"color", QColor(255, 255, 255, 200)}};
        QTest::newRow("rounded corners") << QVariantMap{{"radius", 24}};
        QTest::newRow("half opacity") << QVariantMap{{"opacity", 0.5}};
        QTest::newRow("scaled down") << QVariantMap{{"scale", 0.9}};
        QTest::newRow("moved aside") << QVariantMap{{"x", 60}};
        QTest::newRow("moved down") << QVariantMap{{"y", 60}};
    }

    void aPageThatShowsWhatIsUnderItKeepsItDrawn()
    {
        QFETCH(QVariantMap, properties);
        const int first = nav->top()->id;
        const int overlay = nav->push(pageWith(QStringLiteral("Overlay"), properties));
        settle();
        QCOMPARE(drawn(), (Ids{first, overlay}));

        const int over = nav->push(opaquePage(QStringLiteral("Over")));
        settle();
        QCOMPARE(drawn(), Ids{over});
        QVERIFY(nav->pop());
        QCOMPARE(drawn(), (Ids{first, overlay}));
    }

    // Each route comes in as the route was built to: the page plays its route's transition with
    // the route's duration and curve, and starts from where the transition says.
    void eachPageEntersAsItsRouteSays_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<int>("easing");
        QTest::addColumn<QString>("property"); // what the entrance animates: "opacity", "x" or "y"

        QTest::newRow("order confirmed: from the right, 400 ms, ease-out")
            << "orderConfirmed" << "slideFromRight" << 400 << int(QEasingCurve::OutQuad) << "x";
        QTest::newRow("card payment dialog: from below, 450 ms, ease-out cubic")
            << "paymentDialog" << "slideFromBottom" << 450 << int(QEasingCurve::OutCubic) << "y";
        QTest::newRow("cart: the toolkit's page transition")
            << "cart" << "slideFromRight" << 400 << int(QEasingCurve::OutCubic) << "x";
        QTest::newRow("a plain staff page: the toolkit's page transition")
            << "plainPage" << "slideFromRight" << 400 << int(QEasingCurve::OutCubic) << "x";
        QTest::newRow("the shell's status change: a 500 ms fade")
            << "statusChange" << "fade" << 500 << int(QEasingCurve::Linear) << "opacity";
        QTest::newRow("get started: a 350 ms fade")
            << "getStarted" << "fade" << 350 << int(QEasingCurve::Linear) << "opacity";
        QTest::newRow("shown at once") << "none" << "none" << 0 << int(QEasingCurve::Linear) << "";
    }

    void eachPageEntersAsItsRouteSays()
    {
        QFETCH(QString, route);
        QFETCH(QString, kind);
        QFETCH(int, durationMs);
        QFETCH(int, easing);
        QFETCH(QString, property);

        CartList cart;
        if (route == "orderConfirmed") {
            nav->pushAboveFirst(OrderSuccessScreenState::makeRoute(QStringLiteral("42"), 12.5, QStringLiteral("Card"),
                                                                   std::nullopt, std::nullopt));
        } else if (route == "paymentDialog") {
            (new QuietPaymentDialog)->present(nav);
        } else if (route == "cart") {
            nav->push(CartScreenState::makeRoute(&cart, 1));
        } else if (route == "plainPage") {
            nav->push(Route::page(QString(), QStringLiteral("PlaceholderScreen"), nullptr));
        } else if (route == "statusChange") {
            shell->navigateSafe(Screen::StoreClosed);
        } else if (route == "getStarted") {
            nav->push(makeScreenRoute(Screen::GetStarted, GetStartedScreenState::kFadeMs));
        } else {
            Route page = opaquePage(QStringLiteral("At once"));
            page.transition = RouteTransition::none();
            nav->push(page);
        }

        // No event has been handled since the push: this is where the page starts.
        QQuickItem *page = pageOf(nav->top()->id);
        QVERIFY(page);
        QCOMPARE(page->property("transitionKind").toString(), kind);
        const QPointF start = page->mapToScene(QPointF(0, 0));
        auto *enter = page->findChild<QObject *>(QStringLiteral("pageEnter"));
        QVERIFY(enter);
        if (kind == "none") {
            QVERIFY(!page->property("entering").toBool());
            QCOMPARE(page->opacity(), 1.0);
            QCOMPARE(start, QPointF(0, 0));
        } else {
            QVERIFY(page->property("entering").toBool());
            QCOMPARE(enter->property("duration").toInt(), durationMs);
            QCOMPARE(enter->property("easing").value<QEasingCurve>().type(), QEasingCurve::Type(easing));
            QCOMPARE(enter->property("property").toString(), property);
            QCOMPARE(enter->property("to").toDouble(), property == "opacity" ? 1.0 : 0.0);
            if (property == "opacity") {
                QCOMPARE(page->opacity(), 0.0);
                QCOMPARE(start, QPointF(0, 0));
            } else {
                QCOMPARE(page->opacity(), 1.0);
                const QPointF from = property == "x" ? QPointF(window->width(), 0) : QPointF(0, window->height());
                QCOMPARE(start, from);
            }
        }
        // It ends in place, whole, and stays there when the window changes size.
        QTRY_VERIFY(!page->property("entering").toBool());
        QCOMPARE(page->mapToScene(QPointF(0, 0)), QPointF(0, 0));
        QCOMPARE(page->opacity(), 1.0);
        const QSize size = window->size();
        window->resize(size + QSize(60, 80));
        QTRY_COMPARE(page->width(), qreal(size.width() + 60));
        QCOMPARE(page->mapToScene(QPointF(0, 0)), QPointF(0, 0));
        window->resize(size);
        QTRY_COMPARE(page->width(), qreal(size.width()));
        nav->replaceAll(opaquePage(QStringLiteral("Test Start")));
    }

    // A tap on the part of the page under one still sliding in goes nowhere: the customer's cart
    // stays below the card payment dialog (or the next page) that is coming in over it.
    void aTapDuringASlideInDoesNotReachThePageUnder_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("card payment dialog, from below") << "paymentDialog";
        QTest::newRow("a page from the right") << "plainPage";
    }

    void aTapDuringASlideInDoesNotReachThePageUnder()
    {
        QFETCH(QString, route);

        CartList cart;
        nav->push(CartScreenState::makeRoute(&cart, 1));
        const int cartId = nav->top()->id;
        QVERIFY(pageOf(cartId));
        QTRY_VERIFY(!pageOf(cartId)->property("entering").toBool());
        QQuickItem *back = test::findItem(pageOf(cartId), QStringLiteral("cartBack"));
        QVERIFY(back);
        const QPoint onBack = back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint();

        if (route == "paymentDialog")
            (new QuietPaymentDialog)->present(nav);
        else
            nav->push(Route::page(QString(), QStringLiteral("PlaceholderScreen"), nullptr));
        const int topId = nav->top()->id;
        QQuickItem *top = pageOf(topId);
        QVERIFY(top);
        QVERIFY(top->property("entering").toBool());
        // The coming page has not reached the cart's back button yet.
        QVERIFY(!top->contains(top->mapFromScene(QPointF(onBack))));

        QTest::mouseClick(window, Qt::LeftButton, {}, onBack);
        QCoreApplication::processEvents();
        QCOMPARE(nav->top()->id, topId);
        QCOMPARE(stackPages().mid(stackPages().size() - 2), (Ids{cartId, topId}));

        QTRY_VERIFY(!top->property("entering").toBool());
        nav->replaceAll(opaquePage(QStringLiteral("Test Start")));
    }

    // Pushes, pops and replacements faster than the entrances: at every step the top page is
    // drawn, the pages drawn are the top ones without a gap, and the one under a top still
    // fading in is drawn; once all is still, only the top page is.
    void rapidNavigationEndsWithTheTopPageDrawn()
    {
        QRandomGenerator random(38);
        for (int step = 0; step < 120; ++step) {
            const int what = random.bounded(10);
            if (what < 4 || nav->depth() < 2)
                nav->push(opaquePage(QStringLiteral("Page %1").arg(step)));
            else if (what < 8)
                nav->pop();
            else if (what == 8)
                nav->pushAboveFirst(opaquePage(QStringLiteral("Above %1").arg(step)));
            else
                nav->popToFirst();

            const Ids pages = stackPages();
            const Ids shown = drawn();
            QVERIFY2(!shown.isEmpty() && shown.constLast() == pages.constLast(), qPrintable(QString::number(step)));
            QCOMPARE(shown, pages.mid(pages.size() - shown.size()));
            if (pages.size() > 1 && !enteredFully(pages.constLast()))
                QVERIFY2(shown.size() >= 2, qPrintable(QString::number(step)));
            QTest::qWait(random.bounded(kFadeMs * 2));
        }
        settle();
        QCOMPARE(drawn(), Ids{stackPages().constLast()});
    }
};

QTEST_MAIN(TestPageHost)
#include "tst_page_host.moc"
