// The cart's views load without QML warnings and pass taps to their states: the cart screen at a
// narrow and a wide size, empty and with lines, and the cart's sheets. The layout arithmetic is
// pinned by a table.

#include "app/kiosk_app.h"
#include "cart/cart_screen_state.h"
#include "cart/order_success_screen_state.h"
#include "components/image_providers.h"
#include "components/network_images.h"
#include "components/sheet_requests.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/menu/cart_list.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "fakes/fake_cart.h"
#include "shell/kiosk_shell.h"
#include "support/quick_items.h"
#include "support/view_scene.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QJsonArray>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace kelvo;

namespace {

using Scene = test::ViewScene;

// A product with two sizes, so a cart line can point at a size by index: 0 is Small at 8.5, 1 is
// Large at 11. Its picture address is built on the fake server's refused URL.
MenuProduct pizza()
{
    return MenuProduct::fromApiJson(QJsonObject{
        {"id", 1}, {"name", "Margherita"}, {"price", 8.5}, {"category_id", "11"},
        {"image", FakeHttpServer::refusedUrl().toString() + "/pizza.png"},
        {"sizes", QJsonArray{QJsonObject{{"name", "Small"}, {"price", 8.5}}, QJsonObject{{"name", "Large"}, {"price", 11}}}}});
}

// The plain counterpart to pizza(): no sizes and no picture, so its cart line has no options link
// to show.
MenuProduct cola()
{
    return MenuProduct::fromApiJson(QJsonObject{{"id", 2}, {"name", "Cola"}, {"price", 1.5}, {"category_id", "14"}});
}

} // namespace

// QtTest runs the private slots, with one shared setup around them and init() before each test
// function and data row. The cart tests build a CartList, a CartScreenState over it and a Scene
// that loads the view, then tap items by name and compare what the view shows with what the state
// holds. The presenter, the navigator, the fake backend and the shell outlive a single test, so
// what one test leaves there is visible to the next unless it is put back.
class TestCartViews : public QObject
{
    Q_OBJECT

private slots:
    // The order matters. Stored data is cleared before the token is saved, the settings are reset
    // before the currency symbol is set, and the backend has to be running before its address is
    // handed to the API. The shell exists before the QML singletons are registered with it.
    void initTestCase()
    {
        KioskStorage::resetForTests();
        KioskStorage::clear();
        KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), QStringLiteral("t-1")}}}});
        KioskConfig::resetForTests();
        // The expected amounts below, such as £22.00, depend on this symbol.
        KioskConfig::setCurrencySymbol(QString::fromUtf8("£"));
        QVERIFY(m_backend.start());
        KioskApi::setApiRootForTests(m_backend.apiRoot().toString());
        installAvailability(m_backend, {});
        // SAVE5 takes 5 off. The coupon tests type this code, and the discount of £5.00 they
        // expect comes from here.
        installCoupons(m_backend, {{QJsonObject{{"coupon_code", "SAVE5"}, {"coupon_price", 5}}, {}}});
        m_shell = std::make_unique<KioskShell>();
        m_shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
        registerQmlSingletons(m_shell.get());
    }

    void cleanupTestCase()
    {
        // The shell is destroyed while the API still points at the fake backend; the API is reset
        // afterwards.
        m_shell.reset();
        KioskApi::resetForTests();
    }

    // Runs before each data row too. Some tests leave a presenter request open, such as the
    // confirmation that the delete button asks for, and closing those here keeps them out of the
    // next test. The responder is cleared first, so none is in place while they are closed.
    void init()
    {
        Presenter::instance()->setResponder({});
        for (int id : Presenter::instance()->openIds())
            Presenter::instance()->close(id);
    }

    // The rows sit on both sides of each step. The margin is 16 below a width of 400, 20 from
    // there and 32 from 600, where the layout also turns wide. The block is the width less both
    // margins, held between 0 and 420: 399 - 32 = 367, while 599 - 40 = 559 becomes 420.
    void layout_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("margin");
        QTest::addColumn<double>("block");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<double>("image");
        QTest::addColumn<double>("logo");
        QTest::newRow("tiny") << 300.0 << 400.0 << 16.0 << 268.0 << false << 56.0 << 28.0;
        QTest::newRow("just below 400") << 399.0 << 800.0 << 16.0 << 367.0 << false << 56.0 << 40.0;
        QTest::newRow("400") << 400.0 << 800.0 << 20.0 << 360.0 << false << 56.0 << 40.0;
        QTest::newRow("just below 600") << 599.0 << 1000.0 << 20.0 << 420.0 << false << 72.0 << 44.0;
        QTest::newRow("600") << 600.0 << 1000.0 << 32.0 << 420.0 << true << 72.0 << 44.0;
        QTest::newRow("portrait kiosk") << 1080.0 << 1920.0 << 32.0 << 420.0 << true << 72.0 << 44.0;
        // With no width the block would come out at 0 - 32 = -32; it must stop at 0, while the
        // image and the logo keep their lower bounds.
        QTest::newRow("no width") << 0.0 << 0.0 << 16.0 << 0.0 << false << 56.0 << 28.0;
        // Here neither size is clamped. The image is 14% of the width, 450 * 0.14 = 63, between
        // its bounds of 56 and 72; the logo is 5% of the height, 700 * 0.05 = 35, between 28 and
        // 44.
        QTest::newRow("image between the bounds") << 450.0 << 700.0 << 20.0 << 410.0 << false << 63.0 << 35.0;
    }

    void layout()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, margin);
        QFETCH(double, block);
        QFETCH(bool, wide);
        QFETCH(double, image);
        QFETCH(double, logo);
        const CartLayout l = CartLayout::forSize(width, height);
        // QCOMPARE allows doubles a small relative difference, so a rounding error in a percentage
        // does not fail a row.
        QCOMPARE(l.sideMargin, margin);
        QCOMPARE(l.blockWidth, block);
        QCOMPARE(l.wide, wide);
        // The name's line limit has no column of its own because it follows from the wide flag.
        QCOMPARE(l.nameMaxLines, wide ? 2 : 1);
        QCOMPARE(l.imageSize, image);
        QCOMPARE(l.logoHeight, logo);
    }

    void cartScreenShowsAndChangesTheLines_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("narrow") << QSize(390, 844);
        QTest::newRow("wide") << QSize(1080, 1920);
    }

    // Follows one cart through a visit and keeps a running total: 2 * 11 + 1.5 = 23.50, then 25.00
    // with a second cola, then 20.00 once the coupon is applied. Each step builds on the one
    // before, so moving or adding a step changes the amounts expected after it.
    void cartScreenShowsAndChangesTheLines()
    {
        QFETCH(QSize, size);
        CartList list;
        // selectedSize is an index into the product's sizes, so 1 is Large and agrees with the
        // name and the price of 11 passed beside it. isMeal is what adds " - Meal" to the line's
        // name.
        list.add(CartItem(pizza(), 2, QStringLiteral("Large"), 11, {.selectedSize = 1, .isMeal = true}));
        list.add(CartItem(cola(), 1, {}, 1.5));
        CartScreenState state(&list, 1);
        // Declared after the list and the state, so it is destroyed before them and the view never
        // outlives the objects it is bound to.
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("CartScreen.qml"), {{"screenState", QVariant::fromValue(&state)}}, size));

        // The badge counts lines, not units: there are two lines but three items in the cart.
        QCOMPARE(scene.text("cartBadgeCount"), QStringLiteral("2"));
        QCOMPARE(scene.text("lineName_0"), QStringLiteral("Margherita - Meal"));
        QVERIFY(scene.item("optionsLink_0")->isVisible());
        QVERIFY(!scene.item("optionsLink_1")->isVisible());
        QCOMPARE(scene.text("lineTotal_0"), QString::fromUtf8("£22.00"));
        QCOMPARE(scene.text("subTotal"), QString::fromUtf8("£23.50"));
        QVERIFY(!scene.item("discountRow")->isVisible());

        QVERIFY(scene.tap("plus_1"));
        // The list has changed by the time the tap returns, while the text on screen may need a
        // turn of the event loop, so the next check retries. The total is compared after that.
        QCOMPARE(list.at(1).quantity(), 2);
        QTRY_COMPARE(scene.text("quantity_1"), QStringLiteral("2"));
        QCOMPARE(scene.text("total"), QString::fromUtf8("£25.00"));

        // The coupon field types on the kiosk's own keyboard; nothing asks the system for its
        // touch keyboard (no focused item takes input methods).
        QVERIFY(!scene.item("cartKeyboard")->isVisible());
        QVERIFY(scene.tap("couponField"));
        QTRY_VERIFY(scene.item("cartKeyboard")->isVisible());
        QVERIFY(state.showKeyboard());
        // Shift holds for the whole word, since one press followed by four letter keys gives SAVE.
        // The digit is on the keyboard's other page, so the page is switched before it is tapped.
        // The second argument names the key whose tap failed.
        for (const char *key : {"SHIFT", "s", "a", "v", "e", "SWITCH_PAGE", "5"})
            QVERIFY2(scene.tap(QStringLiteral("key_") + QLatin1String(key)), key);
        QCOMPARE(state.couponText(), QStringLiteral("SAVE5"));
        QCOMPARE(scene.text("couponText"), QStringLiteral("SAVE5"));
        QCOMPARE(scene.item("couponFrame")->property("fieldState").toString(), QStringLiteral("typing"));
        // There may be no focused object, and then there is nothing to ask. Otherwise the object
        // is sent the same kind of query Qt uses to find out whether it takes input methods; a
        // query left unanswered reads as false.
        if (QObject *focused = QGuiApplication::focusObject()) {
            QInputMethodQueryEvent query(Qt::ImEnabled);
            QCoreApplication::sendEvent(focused, &query);
            QVERIFY2(!query.value(Qt::ImEnabled).toBool(), focused->metaObject()->className());
        }
        QVERIFY(!QGuiApplication::inputMethod()->isVisible());
        QVERIFY(scene.tap("couponButton"));
        QTRY_VERIFY(!scene.item("cartKeyboard")->isVisible());
        // The coupon is checked against the backend, so the result arrives through the event loop
        // and has to be waited for. The amounts below are read once the discount row is visible.
        QTRY_VERIFY(state.couponApplied());
        QTRY_VERIFY(scene.item("discountRow")->isVisible());
        QCOMPARE(scene.text("discount"), QString::fromUtf8("-£5.00"));
        QCOMPARE(scene.text("total"), QString::fromUtf8("£20.00"));
        QCOMPARE(scene.item("couponButton")->property("text").toString(), QStringLiteral("Remove"));
        QVERIFY(scene.item("couponSavings")->isVisible());

        // Minus at quantity 2 takes one unit; the delete button asks.
        QVERIFY(scene.tap("minus_0"));
        QCOMPARE(list.at(0).quantity(), 1);
        QVERIFY(scene.tap("delete_0"));
        // The delete button opens a request with the presenter. Nothing answers it here, and the
        // sheet is not part of this view, so the Pay button can still be tapped below.
        QCOMPARE(Presenter::instance()->history().constLast().tag, ConfirmSheet::kTag);

        // Attached just before the tap, so the count of 1 belongs to this tap alone.
        QSignalSpy payNow(&state, &CartScreenState::payNowRequested);
        QVERIFY(scene.tap("payNow"));
        QCOMPARE(payNow.count(), 1);
        // Read last so that it covers warnings raised by the taps as well as those from loading.
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    // The keyboard's keys are made apart from the cart: the keyboard shows only when the coupon
    // field asks for it, and types, whether it is asked for before its keys were made or after.
    void couponKeyboardShowsWhenAskedFor_data()
    {
        QTest::addColumn<int>("waitMs");
        QTest::newRow("asked for at once") << 0;
        // This is an upper limit, not a fixed wait: the test goes on as soon as the first key
        // exists.
        QTest::newRow("asked for after it was made") << 1000;
    }

    void couponKeyboardShowsWhenAskedFor()
    {
        QFETCH(int, waitMs);
        CartList list;
        list.add(CartItem(cola(), 1, {}, 1.5));
        CartScreenState state(&list, 1);
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("CartScreen.qml"), {{"screenState", QVariant::fromValue(&state)}}, QSize(1080, 1920)));
        QVERIFY(!scene.item("cartKeyboard")->isVisible());
        if (waitMs > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(!scene.items("key_a").isEmpty(), waitMs);
            // The keys now exist although nobody asked for the keyboard. The pause gives the view
            // time to react to them, so the two checks below show that making the keys neither
            // shows the keyboard nor takes height from the cart.
            QTest::qWait(100);
            QVERIFY(!scene.item("cartKeyboard")->isVisible());
            QCOMPARE(scene.item("cartKeyboard")->height(), 0.0);
        }
        QVERIFY(scene.tap("couponField"));
        QTRY_VERIFY(scene.item("cartKeyboard")->isVisible());
        QVERIFY(scene.item("cartKeyboard")->height() > 0);
        for (const char *key : {"SHIFT", "s", "a", "v", "e", "SWITCH_PAGE", "5"})
            QVERIFY2(scene.tap(QStringLiteral("key_") + QLatin1String(key)), key);
        QCOMPARE(state.couponText(), QStringLiteral("SAVE5"));
        // The cart above it ends at the keyboard's top.
        QCOMPARE(scene.item("cartContent")->mapToScene(QPointF(0, scene.item("cartContent")->height())).y(),
                 scene.item("cartKeyboard")->mapToScene(QPointF(0, 0)).y());
        QVERIFY(scene.tap("couponButton"));
        QTRY_VERIFY(!scene.item("cartKeyboard")->isVisible());
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    // The coupon field scrolls above the keyboard when the keyboard shows, whether its keys were
    // made ahead or are made when asked for: those are laid out after the keyboard first shows,
    // so it grows once it is on screen.
    void couponFieldStaysInSightAboveTheKeyboard_data()
    {
        QTest::addColumn<bool>("madeAhead");
        QTest::newRow("keys made when asked for") << false;
        QTest::newRow("keys made ahead") << true;
    }

    // Six lines in a 540 by 960 window put the coupon field low enough to be covered by the
    // keyboard. The test then checks that the field ends up wholly between the top of the cart's
    // content and the top of the keyboard, in both orders of making the keys.
    void couponFieldStaysInSightAboveTheKeyboard()
    {
        QFETCH(bool, madeAhead);
        // Enough lines that the field, on screen at first, lies where the keyboard comes.
        CartList list;
        for (int i = 0; i < 6; ++i) {
            // Each line gets its own id, 100 to 105, and its own name, so the six products are
            // distinct.
            list.add(CartItem(MenuProduct::fromApiJson(QJsonObject{{"id", 100 + i}, {"name", QStringLiteral("Drink %1").arg(i)},
                                                                   {"price", 2}, {"category_id", "14"}}),
                              1, {}, 2));
        }
        CartScreenState state(&list, 1);
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("CartScreen.qml"), {{"screenState", QVariant::fromValue(&state)}}, QSize(540, 960)));
        QQuickItem *keyboard = scene.item("cartKeyboard");
        QQuickItem *field = scene.item("couponFrame");
        // Every row of keys in place, the last one inside the keyboard at its full height.
        const auto keysLaidOut = [&] {
            // Looked up on each call instead of once, because the keys may not exist yet when this
            // is first asked. Keys that exist but are not placed share the same position, which
            // the comparison of the two rows rejects.
            QQuickItem *first = scene.item("key_a");
            QQuickItem *last = scene.item("key_SWITCH_PAGE");
            return first && last && last->mapToItem(keyboard, QPointF(0, 0)).y() > first->mapToItem(keyboard, QPointF(0, 0)).y()
                && last->mapToItem(keyboard, QPointF(0, last->height())).y() <= keyboard->implicitHeight();
        };
        // A function rather than a value, so that the retrying checks below measure the field
        // again while the cart scrolls.
        const auto fieldBottom = [&] { return field->mapToScene(QPointF(0, field->height())).y(); };
        QVERIFY(fieldBottom() < 960);
        if (madeAhead) {
            QTRY_VERIFY(keysLaidOut());
            // Shows that the field really lies under the place the keyboard will take; without
            // this the test could pass with no scrolling. It is checked just for keys made ahead,
            // because the keyboard's full height is not known before its keys are laid out.
            QVERIFY(fieldBottom() > 960 - keyboard->implicitHeight());
        }

        QVERIFY(scene.tap(scene.item("couponField"), false));
        // The keys made in one go, before the window lays anything out.
        if (!madeAhead)
            scene.view.engine()->incubationController()->incubateFor(5000);
        // Waits for the final geometry. A keyboard that is visible but still growing has a top
        // edge that moves, and comparing the field with it too early would prove nothing.
        QTRY_VERIFY(keyboard->isVisible() && keysLaidOut() && keyboard->height() == keyboard->implicitHeight());
        QTRY_VERIFY2(fieldBottom() <= keyboard->mapToScene(QPointF(0, 0)).y(),
                     qPrintable(QStringLiteral("field ends at %1, keyboard starts at %2")
                                    .arg(fieldBottom()).arg(keyboard->mapToScene(QPointF(0, 0)).y())));
        // The other bound: scrolling too far would push the top of the field out of the cart's
        // visible area.
        QVERIFY(field->mapToScene(QPointF(0, 0)).y() >= scene.item("cartContent")->mapToScene(QPointF(0, 0)).y());
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    // With no lines the screen swaps the cart's content for the empty message, and the button
    // there must be present and take a tap.
    void emptyCartOffersANewOrder()
    {
        CartList list;
        CartScreenState state(&list, 2);
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("CartScreen.qml"), {{"screenState", QVariant::fromValue(&state)}}));
        QVERIFY(scene.item("emptyCart")->isVisible());
        QVERIFY(!scene.item("cartContent")->isVisible());
        QVERIFY(scene.tap("startNewOrder"));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    // Each row names a view, its properties, the item to tap and the answer the presenter should
    // receive. An empty item name means a tap outside the sheet. On the confirm sheet yes is 1 and
    // no is 0; on the checkout sheet a button answers with its index, and closing without a choice
    // gives -1.
    void sheetsAnswerThePresenter_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("confirm yes") << "ConfirmSheet.qml"
                                     << QVariantMap{{"title", "Remove Item"}, {"message", "Sure?"}} << "confirmYes"
                                     << 1;
        QTest::newRow("confirm no") << "ConfirmSheet.qml"
                                    << QVariantMap{{"title", "Start new order"}, {"message", "Sure?"}} << "confirmNo"
                                    << 0;
        QTest::newRow("coupon information")
            << "CouponInfoSheet.qml"
            << QVariantMap{{"message", CartScreenState::kSomeExcludedText},
                           {"eligibleNames", QStringList{"Pizza"}},
                           {"excludedNames", QStringList{"Cola", "Water"}}}
            << "couponInfoOkay" << 0;
        // The same name appears twice, so the list of names has to cope with duplicates.
        QTest::newRow("item unavailable") << "ItemUnavailableSheet.qml"
                                          << QVariantMap{{"title", "Item Unavailable"},
                                                         {"message", "Removed."},
                                                         {"names", QStringList{"Pizza", "Pizza"}}}
                                          << "unavailableOk" << 0;
        QTest::newRow("printer warning") << "PrinterWarningSheet.qml"
                                         << QVariantMap{{"heading", "Print Error"}, {"message", "No paper"},
                                                        {"errorStyle", true}}
                                         << QString() << -1;
        // The position in this list is the answer: Pay by Card is 0 and Pay at Counter is 1, so
        // reordering the entries changes what the payment row below must expect.
        const QVariantList payment{
            QVariantMap{{"label", "Pay by Card"}, {"color", QColor("#F97316")}, {"icon", "credit_card"}, {"chevron", true}},
            QVariantMap{{"label", "Pay at Counter"}, {"color", QColor("#2E7D32")}, {"icon", "wallet"}, {"chevron", true}}};
        QTest::newRow("payment methods") << "CheckoutSheet.qml"
                                         << QVariantMap{{"title", "Select Payment Method"}, {"buttons", payment},
                                                        {"showClose", true}}
                                         << "checkoutButton1" << 1;
        QTest::newRow("payment methods closed") << "CheckoutSheet.qml"
                                                << QVariantMap{{"title", "Select Payment Method"}, {"showClose", true}}
                                                << "checkoutClose" << -1;
        QTest::newRow("allergy warning") << "CheckoutSheet.qml"
                                         << QVariantMap{{"title", "Are you sure?"}, {"message", "Counter."},
                                                        {"centered", true}, {"dismissible", false},
                                                        {"buttons", QVariantList{QVariantMap{{"label", "Continue"}, {"color", QColor("#F97316")}},
                                                                                 QVariantMap{{"label", "Cancel"}, {"color", QColor("#000000")}}}}}
                                         << "checkoutButton0" << 0;
        QTest::newRow("order failed") << "CheckoutSheet.qml"
                                      << QVariantMap{{"title", "Order Failed"}, {"errorText", "Kitchen is closed."},
                                                     {"titleIcon", "error"},
                                                     {"buttons", QVariantList{QVariantMap{{"label", "Dismiss"}, {"color", QColor("#1C1C1C")}}}}}
                                      << "checkoutButton0" << 0;
    }

    void paymentTakenNoticeLoads()
    {
        // Opened without a callback, since no answer is expected. The id ties the notice to this
        // request, so whether the request is still open tells whether the notice was closed.
        const int id = Presenter::instance()->open(PresenterRequest{});
        Scene scene;
        QVERIFY(scene.load("PaymentTakenNotice.qml",
                           {{"requestId", id},
                            {"title", QString::fromUtf8("Payment taken — please see a member of staff")},
                            {"payments", QVariantList{QVariantMap{{"provider", "Dojo"}, {"reference", "ts_1"},
                                                                  {"amount", QString::fromUtf8("£12.50")},
                                                                  {"time", "17/12/2026 18:00:00"}}}}}));
        QCOMPARE(scene.text("noticeTitle"), QString::fromUtf8("Payment taken — please see a member of staff"));
        // No tap closes it.
        QTest::mouseClick(&scene.view, Qt::LeftButton, {}, QPoint(10, 10));
        // Leaves time for a close that is handled after the click, which would otherwise be
        // missed.
        QTest::qWait(30);
        QVERIFY(Presenter::instance()->isOpen(id));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void progressDialogAndSuccessScreenLoad()
    {
        Scene progress;
        QVERIFY(progress.load("OrderProgressDialog.qml", {{"message", "Processing your order..."}}));
        QVERIFY2(progress.warnings.isEmpty(), qPrintable(progress.warningText()));

        auto *state = new OrderSuccessScreenState("A-12", 19.5, "Pay at Counter", std::nullopt, std::nullopt);
        // The route has to be on the navigator before the tap below, because finishing the screen
        // is observed as this id leaving the navigator.
        const int route = Navigator::instance()->push(Route::page(OrderSuccessScreenState::kRouteName,
                                                                  OrderSuccessScreenState::kView, state));
        Scene scene;
        QVERIFY(scene.load("OrderSuccessScreen.qml", {{"screenState", QVariant::fromValue<QObject *>(state)}}));
        QCOMPARE(scene.text("orderNumber"), "A-12");
        QCOMPARE(scene.text("paymentHeader"), "PLEASE PAY AT THE COUNTER");
        QCOMPARE(scene.text("amount"), QString::fromUtf8("£19.50"));
        // Just the start is compared, because the rest of the line changes as the countdown runs.
        QVERIFY(scene.text("countdownLine").startsWith("Returning to home in "));
        // Checked before the tap, unlike in the other tests: finishing takes the state away while
        // this view is still bound to it.
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
        // A tap on the countdown line finishes the screen (its state goes with the route; this
        // bare view stays behind).
        QVERIFY(scene.tap("countdownLine"));
        QVERIFY(!Navigator::instance()->contains(route));
    }

    // Takes the whole path of an answer: the request is opened with a callback, its id is given to
    // the sheet as requestId, the tap makes the sheet answer that id, and the callback stores the
    // value.
    void sheetsAnswerThePresenter()
    {
        QFETCH(QString, view);
        QFETCH(QVariantMap, properties);
        QFETCH(QString, button);
        QFETCH(int, answer);
        // Empty until the callback runs, so that no answer at all can be told from the valid
        // answers 0 and -1.
        std::optional<int> answered;
        const int id = Presenter::instance()->open(PresenterRequest{}, [&answered](int a) { answered = a; });
        properties.insert("requestId", id);
        Scene scene;
        QVERIFY(scene.load(view, properties));
        if (!button.isEmpty()) {
            QVERIFY(scene.tap(button));
        } else {
            // Without a button: a tap on the dimmed area closes it.
            QTest::mouseClick(&scene.view, Qt::LeftButton, {}, QPoint(20, 20));
        }
        // The answer may come some time after the tap, so it is waited for before it is read.
        QTRY_VERIFY(answered.has_value());
        QCOMPARE(*answered, answer);
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

private:
    FakeBackend m_backend;
    std::unique_ptr<KioskShell> m_shell;
};

QTEST_MAIN(TestCartViews)
#include "tst_cart_views.moc"
