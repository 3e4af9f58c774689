// The ordering sheets in the real window (offscreen), drawn by the presenter layer and driven by
// taps: a meal through the meal question, the product sheet and the second sheet into the cart;
// the suggestions sheet; a combo part; the "Selection Required" sheet.

#include "support/quick_items.h"
#include "support/screen_fixture.h"

#include "app/kiosk_app.h"
#include "components/image_providers.h"
#include "core/money.h"
#include "ordering/add_to_cart_flow.h"
#include "ordering/product_sheet_state.h"
#include "ordering/second_sheet_state.h"
#include "ordering/sheet_support.h"
#include "ordering/suggestions_sheet_state.h"
#include "product_fixtures.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace kelvo;
using namespace kelvo::test;

class TestSheetViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        f.init();
        KioskConfig::setCurrencySymbol(QStringLiteral("£"));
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
    }

    void cleanup()
    {
        for (int id : Presenter::instance()->openIds())
            Presenter::instance()->close(id);
        QTest::qWait(50);
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    void cleanupTestCase()
    {
        m_engine.reset();
        f.cleanup();
    }

    void mealThroughTheSheetsIntoTheCart()
    {
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        flow.open(productOf(mealBurgerJson()));

        tap("mealMakeMeal");
        QTRY_COMPARE(text("productTitle"), QStringLiteral("Burger - Meal"));
        QCOMPARE(text("productTotal"), QStringLiteral("£7.50"));
        QCOMPARE(item("productPrimary")->property("text").toString(), QStringLiteral("Next"));
        tap("productQuantityPlus");
        QTRY_COMPARE(text("productTotal"), QStringLiteral("£15.00"));
        tap("productPrimary");

        QTRY_COMPARE(text("secondTitle"), QStringLiteral("Burger - Meal"));
        QCOMPARE(f.nav->currentScreenName(), QStringLiteral("Unknown"));
        // Nothing chosen yet: the missing sides and drinks are named, and OK closes only that sheet.
        tap("secondPrimary");
        QTRY_COMPARE(text("selectionMessage"), QStringLiteral("Please select Sides and Drinks before adding to cart."));
        tap("selectionOk");
        QTRY_VERIFY(!findItem("selectionOk"));

        // The sauce section is open first; the sides are opened by their header; a side fills
        // them and the drinks open by themselves.
        QVERIFY(findItem("row_choose_0_0"));
        tap("header_sides");
        tap("row_sides_0");
        // The drinks open a moment later, fading in while the sheet scrolls to them: the row is
        // tapped once the section is open and the row has come to rest where it is drawn.
        SecondSheetState *second = openState<SecondSheetState>(SecondSheetState::kTag);
        QVERIFY(second);
        QTRY_COMPARE(second->openSection(), SecondSheetState::kDrinks);
        tapSettled("row_drinks_1");
        QTRY_COMPARE(text("secondTotal"), QStringLiteral("£19.60"));
        tap("secondPrimary");

        QTRY_COMPARE(cart.count(), 1);
        const CartItem &line = cart.at(0);
        QCOMPARE(line.quantity(), 2);
        QCOMPARE(Money::round2(line.unitPrice()), 9.8);
        QCOMPARE(line.summary(), QStringLiteral("Fries, Water"));
        QVERIFY(line.isMeal());
        QTRY_VERIFY(!findItem("productPrimary"));
        QCOMPARE(Presenter::instance()->history().last().message, QStringLiteral("Burger added to cart"));
    }

    // Every group of a pizza's sheet (sizes, spice, crust, toppings, extras) is laid out one under
    // the other at the sheet's width: a block of zero width is skipped by the column and drawn over
    // the picture.
    void pizzaSheetSectionsStackDown()
    {
        const QJsonObject pizza{
            {"id", 1}, {"name", "Pizza"}, {"price", 5.0},
            {"sizes", options({named("Regular", 0), named("Large", 1.0)})},
            {"kiosk_spicy_groups", options({QJsonObject{{"id", 7}, {"options", options({QJsonObject{{"name", "Mild"}, {"is_default", true}}})}}})},
            {"kiosk_crust_groups", options({QJsonObject{{"id", 9}, {"options", options({QJsonObject{{"name", "Thin"}, {"is_default", true}},
                                                                                        QJsonObject{{"name", "Deep"}, {"extra_price", 1.25}}})}}})},
            {"customize_groups", options({QJsonObject{{"type_name", "Toppings"},
                                                      {"ingredients", options({QJsonObject{{"name", "Onion"}}})}}})},
            {"additional_ingredients", options({QJsonObject{{"name", "Jalapenos"}, {"takeaway_price", 0.75}}})},
        };
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        flow.open(productOf(pizza));
        QQuickItem *title = waitSettled([this] { return findItem("productTitle"); });
        QVERIFY(title);
        const QStringList names{"spicy_0_0", "crust_0_0", "ingredient_0_0_regular"};
        qreal previousBottom = title->mapToScene(QPointF(0, title->height())).y();
        for (const QString &name : names) {
            QQuickItem *tile = findItem(qPrintable(name));
            QVERIFY2(tile, qPrintable(name));
            QVERIFY2(tile->width() > 0, qPrintable(name));
            const qreal top = tile->mapToScene(QPointF(0, 0)).y();
            QVERIFY2(top > previousBottom, qPrintable(QStringLiteral("%1 at %2, above %3").arg(name).arg(top).arg(previousBottom)));
            previousBottom = top;
        }
        tap("productCancel");
    }

    void suggestionsSheetAddsASuggestion()
    {
        QJsonObject json{{"id", 2}, {"name", "Water"}, {"price", 1.2},
                         {"suggestions", QJsonArray{QJsonObject{{"id", 3}, {"name", "Donut"}, {"price", 2.0}, {"strike_price", 2.5},
                                                                {"description", "Glazed"}}}}};
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        flow.open(productOf(json));
        tap("productPrimary");
        QTRY_VERIFY(findItem("suggestion_0"));
        QTRY_VERIFY(findItem("suggestionsBanner"));
        tap("suggestion_0");
        QTRY_COMPARE(text("productTitle"), QStringLiteral("Donut"));
        tap("productPrimary");
        QTRY_COMPARE(cart.count(), 2);
        QTRY_VERIFY(!findItem("suggestionsSkip"));
        QCOMPARE(Presenter::instance()->history().last().message, QStringLiteral("Donut added to cart"));
    }

    void comboPartsByTaps()
    {
        QJsonObject deal{{"id", 100}, {"name", "Deal"}, {"price", 10.0}, {"is_combo", true},
                         {"groups", QJsonArray{QJsonObject{{"name", "Drinks"}, {"min_items", 1}, {"max_items", 2},
                                                           {"items", QJsonArray{QJsonObject{{"item_id", 1}, {"name", "Cola"}, {"price", 1.5}},
                                                                                QJsonObject{{"item_id", 2}, {"name", "Tea"}, {"price", 0}}}}}}}};
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        flow.open(productOf(deal));
        tap("productPrimary");
        QTRY_COMPARE(text("selectionMessage"), QStringLiteral("Please select at least one item from the combo options."));
        tap("selectionOk");
        QTRY_VERIFY(!findItem("selectionOk"));
        tap("comboPart_0_0");
        QTRY_VERIFY(findItem("comboPart_0_0Plus"));
        tap("comboPart_0_0Plus");
        QTRY_COMPARE(text("productTotal"), QStringLiteral("£13.00"));
        // The full group closed itself; opened again, its other part refuses a tap.
        tap("comboHeader_0");
        tap("comboPart_0_1");
        QCOMPARE(text("productTotal"), QStringLiteral("£13.00"));
        tap("productPrimary");
        QTRY_COMPARE(cart.count(), 1);
        QCOMPARE(cart.at(0).summary(), QStringLiteral("2x Cola"));
        QCOMPARE(cart.at(0).unitPrice(), 13.0);
    }

private:
    // The visible item of that name nearest the top of the scene.
    QQuickItem *findItem(const char *name) const
    {
        const QList<QQuickItem *> found = test::findItems(m_window->contentItem(), QLatin1String(name));
        for (auto it = found.crbegin(); it != found.crend(); ++it) {
            if ((*it)->isVisible() && (*it)->width() > 0)
                return *it;
        }
        return nullptr;
    }

    QQuickItem *item(const char *name) const
    {
        QQuickItem *found = nullptr;
        for (int i = 0; i < 100 && !found; ++i) {
            found = findItem(name);
            if (!found)
                QTest::qWait(10);
        }
        if (!found)
            qWarning("No item %s", name);
        return found;
    }

    QString text(const char *name) const
    {
        QQuickItem *i = findItem(name);
        return i ? i->property("text").toString() : QString();
    }

    void tap(const char *name)
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, name);
        QTest::qWait(60); // laid out and settled (cross-fades, sheet entrance)
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at);
        QTest::qWait(20);
    }

    // Taps the item once it is fully shown and has stopped moving.
    void tapSettled(const char *name)
    {
        QQuickItem *target = waitSettled([this, name] { return findItem(name); });
        QVERIFY2(target, name);
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at);
    }

    template <typename T>
    static T *openState(const QString &tag)
    {
        for (int id : Presenter::instance()->openIds()) {
            const PresenterRequest *r = Presenter::instance()->request(id);
            if (r->tag == tag)
                return qobject_cast<T *>(r->state.data());
        }
        return nullptr;
    }

    ScreenFixture f;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    QStringList m_warnings;
};

QTEST_MAIN(TestSheetViews)
#include "tst_sheet_views.moc"
