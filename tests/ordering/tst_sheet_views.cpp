// The ordering sheets in the real window (offscreen), drawn by the presenter layer and driven by
// taps: a meal through the meal question, the product sheet and the second sheet into the cart;
// the suggestions sheet; a combo part; the "Selection Required" sheet; the ingredient rows either
// side of the 600 px width, read back from the drawn window.

#include "support/drawn_values.h"
#include "support/quick_items.h"
#include "support/screen_fixture.h"

#include "app/kiosk_app.h"
#include "components/image_providers.h"
#include "core/money.h"
#include "ordering/add_to_cart_flow.h"
#include "ordering/inactivity_prompt_state.h"
#include "ordering/takeaway_menu_screen_state.h"
#include "ordering/product_sheet_layout.h"
#include "ordering/product_sheet_state.h"
#include "ordering/second_sheet_state.h"
#include "ordering/sheet_support.h"
#include "ordering/suggestions_sheet_state.h"
#include "product_fixtures.h"

#include <QImage>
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

    // A crust option without a picture shows the pizza emoji as a colour picture, drawn the same
    // whether or not the system has a colour emoji font.
    void crustWithoutPictureShowsThePizza()
    {
        const QJsonObject pizza{
            {"id", 1}, {"name", "Pizza"}, {"price", 5.0},
            {"kiosk_crust_groups", options({QJsonObject{{"id", 9}, {"options", options({QJsonObject{{"name", "Thin"}, {"is_default", true}}})}}})},
        };
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        flow.open(productOf(pizza));
        QQuickItem *tile = waitSettled([this] { return findItem("crust_0_0"); });
        QVERIFY(tile);
        QQuickItem *picture = nullptr;
        QTRY_VERIFY((picture = test::findItem(tile, QStringLiteral("optionPlaceholderPicture"))) && picture->isVisible());
        QCOMPARE(picture->property("source").toUrl(), QUrl(QStringLiteral("qrc:/kelvo/emoji/pizza.svg")));
        QTRY_COMPARE(picture->property("status").toInt(), 1); // Image.Ready
        QVERIFY(picture->width() > 0);
        // Drawn in colour: the cheese at its middle is neither the tile's white nor a grey box.
        const QImage window = m_window->grabWindow();
        const QPointF middle = picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2 + picture->height() * 0.05));
        const QColor drawn = window.pixelColor(middle.toPoint() * window.devicePixelRatio());
        QVERIFY2(drawn.hsvSaturationF() > 0.4, qPrintable(drawn.name()));
        tap("productCancel");
    }

    // Below 600 px an ingredient's name stands above its buttons and an additional ingredient's
    // name and price above its stepper; from 600 each shares one row, an ingredient's name taking
    // 3 parts of it and its buttons 7 (with "Extra") or 5. Checked on the drawn window: the white
    // buttons and the brand-coloured stepper are painted where the layout puts them.
    void ingredientRowsEitherSideOf600_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("599: stacked") << 599;
        QTest::newRow("600: one row") << 600;
    }
    void ingredientRowsEitherSideOf600()
    {
        QFETCH(int, width);
        const QSize before = m_window->size();
        m_window->resize(width, 1400);
        const QJsonObject pizza{
            {"id", 1}, {"name", "Pizza"}, {"price", 5.0},
            {"customize_groups", options({QJsonObject{{"type_name", "Toppings"},
                                                      {"ingredients", options({QJsonObject{{"name", "Onion"}},
                                                                               QJsonObject{{"name", "Cheese"}, {"takeaway_price", 0.8}}})}}})},
            {"additional_ingredients", options({QJsonObject{{"name", "Jalapenos"}, {"takeaway_price", 0.75}}})},
        };
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        flow.open(productOf(pizza));
        QQuickItem *extraRow = waitSettled([this] { return findItem("extraRow_0"); });
        QVERIFY(extraRow);
        QTest::qWait(100);
        const QImage picture = m_window->grabWindow();
        QVERIFY(!picture.isNull());
        const ProductSheetLayout layout = ProductSheetLayout::forWidth(width);
        QCOMPARE(layout.narrow, width < 600);
        const QColor white(Qt::white);
        auto rectOf = [](QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        auto colourAt = [&picture](QPointF p) { return picture.pixelColor(p.toPoint()); };
        auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 && std::abs(a.blue() - b.blue()) <= 4;
        };
        auto describe = [](const QColor &c) { return qPrintable(c.name()); };

        struct Row { int index; bool hasExtra; QStringList values; };
        const Row rows[] = {{0, false, {"regular", "remove"}}, {1, true, {"regular", "extra", "remove"}}};
        for (const Row &r : rows) {
            QQuickItem *row = findItem(qPrintable(QStringLiteral("ingredientRow_0_%1").arg(r.index)));
            QQuickItem *name = findItem(qPrintable(QStringLiteral("ingredientName_0_%1").arg(r.index)));
            QVERIFY(row && name);
            const QRectF rowRect = rectOf(row);
            const QRectF nameRect = rectOf(name);
            QCOMPARE(nameRect.width(), layout.ingredientNameWidth(rowRect.width(), r.hasExtra));
            // The box behind the row, where nothing is drawn: the colour the buttons stand out from.
            const QColor box = colourAt(QPointF(rowRect.right() - 2, nameRect.center().y()));
            const qreal buttonWidth = layout.ingredientButtonWidth(rowRect.width(), r.hasExtra);
            qreal x = layout.narrow ? rowRect.left() : rowRect.right() - layout.ingredientButtonsWidth(rowRect.width(), r.hasExtra);
            for (const QString &value : r.values) {
                QQuickItem *button = findItem(qPrintable(QStringLiteral("ingredient_0_%1_%2").arg(r.index).arg(value)));
                QVERIFY2(button, qPrintable(value));
                const QRectF b = rectOf(button);
                QCOMPARE(b.left(), x);
                QCOMPARE(b.width(), buttonWidth);
                if (layout.narrow)
                    QVERIFY2(b.top() >= nameRect.bottom(), qPrintable(value)); // under the name
                else
                    QVERIFY2(b.top() < nameRect.center().y() && b.bottom() > nameRect.center().y(), qPrintable(value));
                // The white button is drawn there: inside its left edge, beside its label.
                const QColor inside = colourAt(QPointF(b.left() + 5, b.center().y()));
                QVERIFY2(near(inside, white), describe(inside));
                x += buttonWidth + layout.gap;
            }
            if (layout.narrow) {
                // On the name's line the row holds only the name: the box shows to its right end.
                QVERIFY2(!near(box, white), describe(box));
            } else {
                // The last button reaches the row's right end on the name's line; the gap between
                // the name's part and the buttons shows the box.
                QVERIFY2(near(box, white), describe(box));
                const QPointF gap(rowRect.left() + layout.ingredientNameWidth(rowRect.width(), r.hasExtra) + layout.gap / 2,
                                  nameRect.center().y());
                QVERIFY2(!near(colourAt(gap), white), describe(colourAt(gap)));
            }
        }

        // The additional ingredient: name and price above the stepper, or beside it on one row.
        QQuickItem *extraName = findItem("extraName_0");
        QQuickItem *extraPrice = findItem("extraPrice_0");
        QQuickItem *stepper = findItem("extraStepper_0");
        QQuickItem *plus = findItem("extra_0Plus");
        QVERIFY(extraName && extraPrice && stepper && plus);
        QCOMPARE(extraPrice->property("text").toString(), QStringLiteral("£0.75"));
        const QRectF rowRect = rectOf(extraRow);
        const QRectF stepperRect = rectOf(stepper);
        const QRectF priceRect = rectOf(extraPrice);
        if (layout.narrow) {
            QVERIFY(stepperRect.top() >= rectOf(extraName).bottom());
            QVERIFY(stepperRect.top() >= priceRect.bottom());
            QCOMPARE(stepperRect.left(), rowRect.left());
        } else {
            QCOMPARE(stepperRect.right(), rowRect.right());
            QVERIFY(priceRect.right() <= stepperRect.left());
            QVERIFY(stepperRect.top() < priceRect.center().y() && stepperRect.bottom() > priceRect.center().y());
        }
        // The plus disc is painted in the brand colour where the stepper stands.
        const QRectF plusRect = rectOf(plus);
        const QColor disc = colourAt(QPointF(plusRect.left() + plusRect.width() * 0.15, plusRect.center().y()));
        const QColor brand = plus->property("color").value<QColor>();
        QVERIFY2(near(disc, brand), qPrintable(disc.name() + QStringLiteral(" is not ") + brand.name()));

        tap("productCancel");
        QTRY_VERIFY(!findItem("productCancel"));
        m_window->resize(before);
        QTest::qWait(50);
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

    // The banner that confirms the addition stands at the sheet's top edge, above the drag
    // handle, in its dark green with a white check and text.
    void suggestionsBannerAboveTheHandle()
    {
        QJsonObject json{{"id", 2}, {"name", "Water"}, {"price", 1.2},
                         {"suggestions", QJsonArray{QJsonObject{{"id", 3}, {"name", "Donut"}, {"price", 2.0}}}}};
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        flow.open(productOf(json));
        // The banner's own 3 s, unshortened, so that it stays in place while it is read.
        TimeScale::setFactorForTests(1);
        tap("productPrimary");
        QTRY_VERIFY(findItem("suggestionsBanner") && findItem("suggestionsBanner")->y() == 0);
        QQuickItem *banner = waitSettled([this] { return findItem("suggestionsBanner"); }, 200);
        TimeScale::setFactorForTests(0.01);
        QVERIFY(banner);
        checkDrawn([this](const char *name) { return findItem(name); },
                   {{"suggestionsBanner", "color", argb("#2E7D32")},
                    {"suggestionsBannerText", "text", QStringLiteral("Water added to cart")},
                    {"suggestionsBannerText", "color", argb("#FFFFFF")},
                    {"suggestionsBannerIcon", "source", iconSource("check", Qt::white)}});
        QQuickItem *panel = banner->parentItem();
        while (panel && panel->objectName() != QLatin1String("sheetPanel"))
            panel = panel->parentItem();
        QVERIFY(panel);
        QQuickItem *handle = findItem("sheetHandle");
        QVERIFY(handle);
        const qreal panelTop = panel->mapToScene(QPointF(0, 0)).y();
        const qreal bannerTop = banner->mapToScene(QPointF(0, 0)).y();
        const qreal handleTop = handle->mapToScene(QPointF(0, 0)).y();
        QCOMPARE(bannerTop, panelTop);
        QVERIFY2(handleTop >= bannerTop + 56, qPrintable(QStringLiteral("handle at %1, banner at %2").arg(handleTop).arg(bannerTop)));
        tap("suggestionsSkip");
        QTRY_VERIFY(!findItem("suggestionsSkip"));
    }

    // A product sheet taller than the screen has a thin scroll bar beside its scrolling area; a
    // drag on the bar scrolls it. One that fits has none.
    void productSheetThinScrollBar()
    {
        QJsonArray many;
        for (int i = 0; i < 30; ++i)
            many.append(QJsonObject{{"name", QStringLiteral("Topping %1").arg(i)}});
        const QJsonObject pizza{{"id", 1}, {"name", "Pizza"}, {"price", 5.0},
                                {"customize_groups", options({QJsonObject{{"type_name", "Toppings"}, {"ingredients", many}}})}};
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        flow.open(productOf(pizza));
        QQuickItem *bar = waitSettled([this] { return findItem("productScrollBar"); });
        QVERIFY(bar);
        QQuickItem *thumb = findItem("productScrollThumb");
        QQuickItem *scroll = findItem("productScroll");
        QVERIFY(thumb && scroll);
        QVERIFY2(thumb->width() <= 4, qPrintable(QString::number(thumb->width())));
        // The section's black title; the chosen ingredient button framed 1.5 in the brand colour,
        // the others 1 wide.
        checkDrawn([this](const char *name) { return findItem(name); },
                   {{"sectionTitle", "color", argb("#000000")},
                    {"ingredient_0_0_regular", "border.width", 1.5},
                    {"ingredient_0_0_regular", "border.color", KioskConfig::brandColor()},
                    {"ingredient_0_0_remove", "border.width", 1}});
        QCOMPARE(bar->mapToScene(QPointF(bar->width(), 0)).x(), scroll->mapToScene(QPointF(scroll->width(), 0)).x());
        QCOMPARE(scroll->property("contentY").toReal(), 0.0);
        const QPoint from = thumb->mapToScene(QPointF(thumb->width() / 2, thumb->height() / 2)).toPoint();
        QTest::mousePress(m_window, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 10; ++i) {
            QTest::mouseMove(m_window, from + QPoint(0, 20 * i));
            QTest::qWait(10);
        }
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, from + QPoint(0, 200));
        QVERIFY(scroll->property("contentY").toReal() > 0);
        QVERIFY(thumb->mapToScene(QPointF(0, 0)).y() > from.y() - thumb->height());
        tap("productCancel");
        QTRY_VERIFY(!findItem("productCancel"));

        // A product that fits: no bar.
        flow.open(productOf(QJsonObject{{"id", 2}, {"name", "Water"}, {"price", 1.2}}));
        QVERIFY(waitSettled([this] { return findItem("productCancel"); }));
        QVERIFY(!findItem("productScrollBar"));
        tap("productCancel");
        QTRY_VERIFY(!findItem("productCancel"));
    }

    // A second-sheet section is framed red until it is complete, green once it is; a failed add
    // keeps the sections it names red.
    void secondSheetSectionFrames()
    {
        CartList cart;
        AddToCartFlow flow(&cart, 1);
        flow.open(productOf(mealBurgerJson()));
        tap("mealMakeMeal");
        QTRY_COMPARE(text("productTitle"), QStringLiteral("Burger - Meal"));
        tap("productPrimary");
        QTRY_COMPARE(text("secondTitle"), QStringLiteral("Burger - Meal"));
        const QColor red = argb("#E53935");
        const QColor green = argb("#43A047");
        auto find = [this](const char *name) { return findItem(name); };
        // Sauce has no minimum: complete from the start; sides and drinks want one each.
        checkDrawn(find, {{"section_choose_0", "border.color", green},
                          {"section_choose_0", "border.width", 2},
                          {"section_sides", "border.color", red},
                          {"section_sides", "border.width", 2},
                          {"section_drinks", "border.color", red}});
        SecondSheetState *second = openState<SecondSheetState>(SecondSheetState::kTag);
        QVERIFY(second);
        // The frame follows the choice, however it is made.
        second->tapSide(0);
        QTRY_COMPARE(findItem("section_sides")->property("border").value<QObject *>()->property("color").value<QColor>(), green);
        checkDrawn(find, {{"section_sides", "border.color", green}, {"section_drinks", "border.color", red}});
        tap("secondCancel");
        QTRY_VERIFY(!findItem("secondCancel"));
    }

    // The idle prompt over 54 % black: "No" on near-black, "Yes" in the brand colour, and the
    // countdown ring's light grey track, 10 wide.
    void idlePromptAsDrawn()
    {
        auto *prompt = new InactivityPromptState(this);
        PresenterRequest request;
        request.kind = PresenterRequest::Kind::Dialog;
        request.title = InactivityPromptState::kTitle;
        request.dismissible = false;
        request.view = TakeawayMenuScreenState::kPromptView;
        request.state = prompt;
        const int id = Presenter::instance()->open(request, [](int) {});
        QVERIFY(waitSettled([this] { return findItem("inactivityNo"); }));
        checkDrawn([this](const char *name) { return findItem(name); },
                   {{"inactivityBackdrop", "color", argb("#8A000000")},
                    {"inactivityNo", "color", argb("#1C1C1C")},
                    {"inactivityNo", "textColor", argb("#FFFFFF")},
                    {"inactivityYes", "color", KioskConfig::brandColor()},
                    {"inactivityYes", "textColor", argb("#FFFFFF")},
                    {"inactivityRing", "trackColor", argb("#E0E0E0")},
                    {"inactivityRing", "strokeWidth", 10}});
        Presenter::instance()->close(id);
        QTRY_VERIFY(!findItem("inactivityNo"));
        delete prompt;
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
