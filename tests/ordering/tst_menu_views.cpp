// The menu screen's view in the real window (offscreen), driven by taps: the category bar or the
// sidebar by the window's width, a product card through its sheet into the cart and the cart
// screen's edit and removal back into the menu's list, the search typed on the on-screen
// keyboard, a touch elsewhere that puts the keyboard away, and the staff door on the logo.

#include "shell/staff_door.h"
#include "support/accessible_controls.h"
#include "support/quick_items.h"
#include "support/screen_fixture.h"

#include "app/kiosk_app.h"
#include "components/bundled_fonts.h"
#include "components/image_providers.h"
#include "core/inactivity_service.h"
#include "fakes/fake_cart.h"
#include "fakes/fake_menu.h"
#include "ordering/takeaway_menu_screen_state.h"

#include <QAccessible>
#include <QFontInfo>
#include <QQmlApplicationEngine>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <algorithm>
#include <functional>

using namespace kelvo;
using namespace kelvo::test;

using State = TakeawayMenuScreenState;

class TestMenuViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        QVERIFY(loadBundledFonts().contains(QStringLiteral("Montserrat")));
        f.init();
        f.backend->serveDirectory(QStringLiteral("/kiosk/"), demo::DemoBackend::defaultAssetsDir());
        menu.categories = {
            {11, "Pizzas", "images/menu/cat_pizzas.png",
             FakeMenu::products(110, 30, "Pizza", "images/menu/pizza_margherita.png"), {}},
            {12, "Meal Deals", {}, FakeMenu::products(120, 2, "Burger"), {}},
        };
        menu.install(*f.backend);
        installAvailability(*f.backend, {});
        StaffDoor::install([this](QObject *) { ++m_staffDoor; });
        f.openHome();

        registerQmlSingletons(f.shell.get());
        m_engine = std::make_unique<QQmlApplicationEngine>();
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
            for (const QQmlError &w : warnings)
                m_warnings << w.toString();
        });
        installImageProviders(*m_engine);
        QVERIFY(f.shell->show(*m_engine));
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));

        f.nav->push(State::makeRoute(1));
        m_state = qobject_cast<State *>(f.nav->top()->state);
        QSignalSpy loaded(m_state, &State::initialLoadFinished);
        QVERIFY(loaded.wait(5000));
        // No idle prompt in the middle of the taps.
        InactivityService::current()->pause();
    }

    void cleanupTestCase()
    {
        m_engine.reset();
        f.cleanup();
    }

    void narrowWindowShowsTheCategoryBar()
    {
        QVERIFY(m_window->width() < MenuLayout::kSidebarFromWidth);
        QTRY_VERIFY(findItem("menuCategoryBar"));
        QVERIFY(!findItem("menuSidebar"));
        QTRY_VERIFY(findItem("categoryTile_11"));
        QQuickItem *tile = findItem("categoryTile_11");
        QCOMPARE(tile->width(), MenuLayout::forWidth(m_window->width()).barTileWidth);
        // The header is the selected category's name; its picture arrives from the backend.
        QCOMPARE(findItem("menuGridHeader")->property("text").toString(), QStringLiteral("Pizzas"));
        // Two columns of cards.
        QTRY_VERIFY(findItem("productCard"));
        QCOMPARE(findItem("productCard")->width(), MenuLayout::forWidth(m_window->width()).cardWidth);
    }

    // The grid's header and a card's price at the size and weight the menu gives them, drawn with
    // the Montserrat face of that weight.
    void headerAndPriceInTheirOwnWeight_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<double>("share"); // of the window's width
        QTest::addColumn<double>("least");
        QTest::addColumn<double>("most");
        QTest::addColumn<QString>("face");
        QTest::newRow("grid header: clamp(4.2 %, 22, 36), extra bold") << "menuGridHeader" << 0.042 << 22.0 << 36.0 << "ExtraBold";
        QTest::newRow("card price: clamp(3 %, 19, 27), extra bold") << "productPrice" << 0.03 << 19.0 << 27.0 << "ExtraBold";
    }

    void headerAndPriceInTheirOwnWeight()
    {
        QFETCH(QString, item);
        QFETCH(double, share);
        QFETCH(double, least);
        QFETCH(double, most);
        QFETCH(QString, face);
        QTRY_VERIFY(findItem(qPrintable(item)));
        const QFont font = findItem(qPrintable(item))->property("font").value<QFont>();
        // A pixel size is whole: the size given, less its fraction.
        const double size = std::clamp(share * m_window->width(), least, most);
        QVERIFY2(qAbs(font.pixelSize() - size) < 1.0, qPrintable(QString::number(font.pixelSize())));
        QCOMPARE(font.weight(), QFont::ExtraBold);
        const QFontInfo drawn(font);
        QCOMPARE(drawn.family(), QStringLiteral("Montserrat"));
        QCOMPARE(drawn.styleName(), face);
    }

    // A card's texts lie inside its outline and below its picture, each within its own box: the
    // outline and the corner cover are drawn after the texts and would hide any part of a text
    // that reached them.
    void productCardTextsStayInsideTheCard()
    {
        QTRY_VERIFY(findItem("productCard"));
        const QList<QQuickItem *> cards = test::findItems(m_window->contentItem(), QStringLiteral("productCard"));
        int checked = 0;
        for (QQuickItem *card : cards) {
            if (!card->isVisible())
                continue;
            QQuickItem *picture = test::findItem(card, QStringLiteral("productImage"));
            QVERIFY(picture);
            const double pictureBottom = picture->mapToItem(card, QPointF(0, picture->height())).y();
            const double inset = card->property("borderWidth").toDouble();
            std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
                if (!item->isVisible())
                    return;
                if (QByteArray(item->metaObject()->className()).startsWith("QQuickText")
                    && item->mapToItem(card, QPointF(0, 0)).y() >= pictureBottom) {
                    const QString what = item->property("text").toString();
                    const double textWidth = item->property("contentWidth").toDouble();
                    const double textHeight = item->property("contentHeight").toDouble();
                    const QRectF box = item->mapRectToItem(card, QRectF(0, 0, item->width(), item->height()));
                    // The text as drawn: centred in its box, at most the box's height (elided).
                    const QRectF drawn(box.center().x() - textWidth / 2, box.top(), textWidth,
                                       std::min(textHeight, box.height()));
                    QVERIFY2(drawn.left() >= inset && drawn.right() <= card->width() - inset, qPrintable(what));
                    QVERIFY2(drawn.top() > pictureBottom && box.bottom() <= card->height() - inset, qPrintable(what));
                    ++checked;
                }
                for (QQuickItem *child : item->childItems())
                    visit(child);
            };
            visit(card);
        }
        // Name, description and price at least, of every card on show.
        QVERIFY(checked >= 3);
    }

    void aProductCardThroughItsSheetIntoTheCart()
    {
        // The sheets and the cart run the idle timer again: real durations keep its prompt away
        // while the taps go on.
        TimeScale::setFactorForTests(1.0);
        auto restore = qScopeGuard([] {
            TimeScale::setFactorForTests(0.01);
            InactivityService::current()->pause();
        });
        QVERIFY(!findItem("menuCartBar"));
        tap(findItem("productCard"));
        // The product sheet over the menu; its add puts the line in the menu's cart.
        tapSettled("productPrimary");
        QTRY_VERIFY(findItem("menuCartBar"));
        // The header's count is read once the sheet has gone from over it.
        QTRY_COMPARE(text("menuCartBarText"), QStringLiteral("1 Item added"));
        QTRY_COMPARE(text("menuCartCount"), QStringLiteral("1"));
        QCOMPARE(m_state->cart()->count(), 1);
        QCOMPARE(m_state->cart()->at(0).product().name(), QStringLiteral("Pizza 1"));

        // The cart bar opens the cart screen with the line.
        tapSettled("menuCartBar");
        QTRY_COMPARE(f.nav->currentScreenName(), QStringLiteral("Unknown"));
        QCOMPARE(f.nav->top()->view, QStringLiteral("CartScreen"));
        QTRY_COMPARE(text("lineName_0"), QStringLiteral("Pizza 1"));
        QCOMPARE(text("quantity_0"), QStringLiteral("1"));

        // Editing the line opens its sheet over the cart; the update replaces it in its place.
        tapSettled("lineName_0");
        QTRY_COMPARE(text("productPrimary"), QStringLiteral("Update Cart"));
        tapSettled("productQuantityPlus");
        tapSettled("productPrimary");
        QTRY_COMPARE(m_state->cart()->at(0).quantity(), 2);
        QCOMPARE(m_state->cart()->count(), 1);
        QTRY_COMPARE(text("quantity_0"), QStringLiteral("2"));

        // Removing it (confirmed) takes it out of the menu's list; back on the menu the bar is gone.
        tapSettled("delete_0");
        tapSettled("confirmYes");
        QTRY_VERIFY(m_state->cart()->isEmpty());
        QTRY_VERIFY(findItem("emptyCart"));
        tapSettled("cartBack");
        QTRY_COMPARE(f.nav->currentScreenName(), State::kRouteName);
        QTRY_VERIFY(!findItem("menuCartBar"));
        QCOMPARE(findItem("menuCartCount")->property("text").toString(), QStringLiteral("0"));
    }

    void searchOnTheKeyboardAndATouchElsewhere()
    {
        QTest::qWait(300);
        tap(findItem("menuSearchField"));
        QVERIFY(m_state->showKeyboard());
        QTRY_VERIFY(findItem("menuKeyboard"));
        for (const char *key : {"key_c", "key_o", "key_l", "key_a"}) {
            QTRY_VERIFY(findItem(key));
            tap(findItem(key));
        }
        QCOMPARE(m_state->searchText()->text(), QStringLiteral("cola"));
        QTRY_COMPARE(findItem("menuGridHeader")->property("text").toString(), QStringLiteral("No results for \"cola\""));
        QVERIFY(findItem("menuNoResults"));
        QVERIFY(m_state->showKeyboard());

        // A touch on the grid header (outside the search bar and the keyboard) hides the keyboard.
        tap(findItem("menuGridHeader"));
        QVERIFY(!m_state->showKeyboard());
        QTRY_VERIFY(!findItem("menuKeyboard"));
        // The clear control leaves the search.
        tap(findItem("menuSearchControl"));
        QCOMPARE(m_state->searchQuery(), QString());
        QTRY_COMPARE(findItem("menuGridHeader")->property("text").toString(), QStringLiteral("Pizzas"));
    }

    void logoLongPressOpensTheStaffDoor()
    {
        QQuickItem *logo = findItem("menuLogo");
        QVERIFY(logo);
        const QPoint at = logo->mapToScene(QPointF(logo->width() / 2, logo->height() / 2)).toPoint();
        QTest::mousePress(m_window, Qt::LeftButton, {}, at);
        QTest::qWait(1000);
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, at);
        QTRY_COMPARE(m_staffDoor, 1);
    }

    void wideWindowShowsTheSidebar()
    {
        m_window->resize(900, 1200);
        QTRY_VERIFY(findItem("menuSidebar"));
        QVERIFY(!findItem("menuCategoryBar"));
        QTRY_COMPARE(findItem("productCard")->width(), MenuLayout::forWidth(900).cardWidth);
        // A tile of the sidebar switches the category.
        QTRY_VERIFY(findItem("categoryTile_12"));
        QQuickItem *meals = findItem("categoryTile_12");
        tap(meals);
        QTRY_COMPARE(findItem("menuGridHeader")->property("text").toString(), QStringLiteral("Meal Deals"));
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    // Every control of the menu and of the product sheet tells assistive technology what it is
    // (a button, a choice, a field) and what it is called.
    void controlsSayWhatTheyAre()
    {
        QTRY_VERIFY(findItem("productCard"));
        VERIFY_CONTROLS_NAMED(m_window->contentItem());
        tapSettled("productCard");
        QQuickItem *primary = waitSettled([this] { return findItem("productPrimary"); });
        QVERIFY(primary);
        VERIFY_CONTROLS_NAMED(m_window->contentItem());
        tapSettled("productCancel");
        QTRY_VERIFY(!findItem("productPrimary"));
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

private:
    // The first visible item of that name whose middle lies in the window (grids make cards
    // beyond their edge ahead of time).
    QQuickItem *findItem(const char *name) const
    {
        const QList<QQuickItem *> found = test::findItems(m_window->contentItem(), QLatin1String(name));
        const QRectF window(0, 0, m_window->width(), m_window->height());
        for (QQuickItem *item : std::as_const(found)) {
            if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
                continue;
            if (window.contains(item->mapToScene(QPointF(item->width() / 2, item->height() / 2))))
                return item;
        }
        return nullptr;
    }

    void tap(QQuickItem *target)
    {
        QVERIFY(target);
        QTRY_VERIFY(target->width() > 0 && target->height() > 0);
        QTest::qWait(20);
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at);
    }

    QString text(const char *name) const
    {
        QQuickItem *item = findItem(name);
        return item ? item->property("text").toString() : QString();
    }

    // Taps the item once it is fully shown and has stopped moving (sheet entrances, page
    // transitions).
    void tapSettled(const char *name)
    {
        QQuickItem *target = waitSettled([this, name] { return findItem(name); });
        QVERIFY2(target, name);
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at);
    }

    ScreenFixture f;
    FakeMenu menu;
    int m_staffDoor = 0;
    State *m_state = nullptr;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    QStringList m_warnings;
};

QTEST_MAIN(TestMenuViews)
#include "tst_menu_views.moc"
