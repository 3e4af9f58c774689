// The cart screen's state under the app shell, against the fake backend: totals, the coupon
// verification and its rules, the discount following the lines, the confirmations, and the
// availability re-check with the menu screen's callbacks.

#include "support/screen_fixture.h"

#include "cart/cart_screen_state.h"
#include "components/sheet_requests.h"
#include "core/inactivity_service.h"
#include "core/menu/cart_list.h"
#include "fakes/fake_cart.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <QCoroSignal>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString kPound = QString::fromUtf8("£");

using Lines = QList<QPair<double, int>>; // unit price, quantity

// The price in the JSON is always 1, while the tests give each line its unit price through
// CartItem. A total worked out from the product instead would show at once: 3 and 2 units would
// make £5.00, not the £9.90 the first totals row expects.
MenuProduct product(qint64 id, const QString &name, const QString &category)
{
    return MenuProduct::fromApiJson(QJsonObject{{"id", id}, {"name", name}, {"price", 1}, {"category_id", category}});
}

// A combo with one group of one item. Its id, 900, is an ordinary number on purpose: the
// availability test lists 900 as unavailable and still expects this line to stay, so it is the
// combo flag that keeps it out of the check.
MenuProduct comboProduct()
{
    return MenuProduct::fromApiJson(QJsonObject{
        {"id", 900}, {"name", "Deal"}, {"price", 9}, {"category_id", "16"}, {"is_combo", true},
        {"groups", QJsonArray{QJsonObject{{"name", "Pizza"},
                                          {"items", QJsonArray{QJsonObject{{"item_id", 1}, {"name", "Pizza"}}}}}}}});
}

// The "id" key is left out altogether, which gives a cart line that cannot be named in an
// availability request.
MenuProduct productWithoutId()
{
    return MenuProduct::fromApiJson(QJsonObject{{"name", "Special"}, {"price", 3}, {"category_id", "13"}});
}

// Text that does not parse gives an empty object and no error, so a typing mistake in a coupon
// literal shows up only later, as a coupon without its fields.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// An edit that takes a moment, like the product sheet: the line's quantity becomes 5.
QCoro::Task<> slowEdit(QPointer<CartList> cart, int index, CartItem line)
{
    // The timer lives in the coroutine's frame, so it survives the suspension below. The
    // parameters are taken by value for the same reason: references could be dangling by the time
    // the coroutine resumes.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(20);
    co_await qCoro(&timer, &QTimer::timeout);
    // The list may have been destroyed during the 20 ms wait, in which case the QPointer is null
    // and the edit is dropped.
    if (!cart)
        co_return;
    // The edit starts from the line as it was when the edit began and is written back to the
    // position given then. Changes made to the list during the wait are not looked at.
    CartItem edited = line;
    edited.setQuantity(5);
    cart->replaceAt(index, edited);
}

} // namespace

// Each test fills m_cart, sets the fake backend's answers and then calls open(), which puts the
// cart screen over a menu screen. The menu's callbacks change the same list and write to m_log, so
// a test can check both what happened to the lines and which calls the screen made, in order.
// Sheets are never drawn for a user: the responder or the test itself closes them through
// Presenter.
class TestCartScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ScreenFixture::initTestCase(); }

    // Qt Test runs this before every test function and again for every data row, so no row sees
    // the cart, log or answers of the one before.
    void init()
    {
        f.init();
        KioskConfig::setCurrencySymbol(kPound);
        // Opening the cart with ordinary lines posts an availability check, so there has to be an
        // answer even in tests about something else. Here no id is unavailable; tests that need
        // another answer set it before they call open().
        installAvailability(*f.backend, {});
        m_cart = std::make_unique<CartList>();
        m_log.clear();
        m_answer = Presenter::kDismissed;
        m_autoAnswer = true;
        // Answers confirmation sheets in place of a user. Other sheets, such as the coupon and
        // availability ones, stay open until a test closes them.
        Presenter::instance()->setResponder([this](int id, const PresenterRequest &request) {
            if (request.tag != ConfirmSheet::kTag || !m_autoAnswer)
                return;
            // The answer is copied when the question is asked, so a test that changes m_answer
            // afterwards affects only later questions.
            const int answer = m_answer;
            // The sheet is closed from the event loop, not from inside the request. A test
            // therefore has to wait with QTRY_ macros after an action that asks, because nothing
            // has been answered when the call returns.
            QTimer::singleShot(0, Presenter::instance(), [id, answer] { Presenter::instance()->close(id, answer); });
        });
    }

    void cleanup()
    {
        // The fixture is cleaned up while the list still exists. The screen's callbacks hold a
        // plain pointer to the list, so freeing it first would leave that pointer dangling during
        // the teardown.
        f.cleanup();
        m_cart.reset();
    }

    // An empty coupon means none is applied. The expected values are the texts shown, so rounding,
    // the currency sign and the minus sign are covered as well as the sums.
    void totals_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QByteArray>("coupon");
        QTest::addColumn<QString>("subTotal");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("total");

        using L = Lines;
        // 3 x 2.50 + 2 x 1.20 = 7.50 + 2.40 = 9.90.
        QTest::newRow("quantities") << L{{2.5, 3}, {1.2, 2}} << QByteArray() << "£9.90" << "" << "£9.90";
        // A unit price already holds its options: 8.50 + 1.25 extra cheese.
        QTest::newRow("options") << L{{9.75, 2}, {1.2, 2}} << QByteArray() << "£21.90" << "" << "£21.90";
        // 0.30 + 1.005 = 1.305, which has to be shown as 1.31. The double nearest to 1.005 lies
        // slightly below it, so cutting off the extra digits would give 1.30.
        QTest::newRow("awkward sums") << L{{0.1, 3}, {1.005, 1}} << QByteArray() << "£1.31" << "" << "£1.31";
        // 19.50 + 2.40 = 21.90, and 10% of that is 2.19, leaving 19.71. The value comes as text
        // here and as a number in the last row; both forms have to be read.
        QTest::newRow("percentage coupon") << L{{9.75, 2}, {1.2, 2}}
                                           << QByteArray(R"({"coupon_type": "percent", "coupon_price": "10"})")
                                           << "£21.90" << "-£2.19" << "£19.71";
        QTest::newRow("fixed coupon") << L{{9.75, 2}, {1.2, 2}}
                                      << QByteArray(R"({"coupon_type": "fixed", "coupon_price": "5.00"})")
                                      << "£21.90" << "-£5.00" << "£16.90";
        // The discount is held to the subtotal: 50 off 2.50 takes off 2.50, so the total stops at
        // zero instead of going to -47.50.
        QTest::newRow("coupon larger than the subtotal")
            << L{{2.5, 1}} << QByteArray(R"({"coupon_type": "fixed", "coupon_price": 50})") << "£2.50" << "-£2.50"
            << "£0.00";
    }

    void totals()
    {
        QFETCH(Lines, lines);
        QFETCH(QByteArray, coupon);
        QFETCH(QString, subTotal);
        QFETCH(QString, discount);
        QFETCH(QString, total);

        // Product ids start at 1 and all lines share one category. The coupons in these rows name
        // no categories, so every line counts towards the discount.
        for (int i = 0; i < lines.size(); ++i)
            m_cart->add(CartItem(product(i + 1, QStringLiteral("P%1").arg(i), "11"), lines[i].second, {}, lines[i].first));
        CartScreenState *cart = open();
        if (!coupon.isEmpty()) {
            // The rows give only the type and value; the code is added here so that it matches the
            // text typed below. The second member of the pair is the refusal message, and leaving
            // it empty makes the backend accept the coupon.
            QJsonObject record = json(coupon);
            record.insert("coupon_code", "T");
            installCoupons(*f.backend, {{record, {}}});
            cart->setCouponText("T");
            // Runs the event loop until the coroutine has finished, so the checks below see the
            // final state without polling.
            QCoro::waitFor(cart->verifyCoupon());
            QVERIFY(cart->couponApplied());
        }
        QCOMPARE(cart->subTotalText(), QString::fromUtf8(subTotal.toUtf8()));
        // The discount text is read only while a coupon is applied; without one the row's empty
        // text is compared with an empty string.
        QCOMPARE(cart->couponApplied() ? cart->discountText() : QString(), discount);
        QCOMPARE(cart->totalText(), total);
        QVERIFY(cart->total() >= 0);
    }

    // The subtotal is 19.00 in every row. A discount of 0 stands for a coupon that was not
    // applied, and the test derives the expected code, total and field state from that one number.
    void verification_data()
    {
        QTest::addColumn<int>("status");     // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("orderType");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("discount"); // applied when above 0
        QTest::addColumn<QString>("sheet");   // message of the "Coupon Information" sheet, if any
        QTest::addColumn<QStringList>("excluded");

        // The cart: Pizza (11) 2 x 8.50, Cola (14) 1 x 2.00.
        QTest::newRow("valid") << 200
                               << QByteArray(R"({"success": true, "data": {"coupon_code": "SAVE", "coupon_type": "percent",
                                             "coupon_price": "10", "allow_takeaway": 1}})")
                               << 1 << QString() << 1.9 << QString() << QStringList();
        // A refusal can come as an error status with the text in "message", as here, or as status
        // 200 with "success" false and the text in "error", as in the next row. Both texts reach
        // the user unchanged.
        QTest::newRow("expired") << 422 << QByteArray(R"({"success": false, "message": "This coupon has expired."})")
                                 << 1 << "This coupon has expired." << 0.0 << QString() << QStringList();
        QTest::newRow("refused with success false") << 200
                                                    << QByteArray(R"({"success": false, "error": "Limit reached."})")
                                                    << 1 << "Limit reached." << 0.0 << QString() << QStringList();
        // A success whose data is an empty list carries no coupon, so it ends in the screen's own
        // message.
        QTest::newRow("empty data") << 200 << QByteArray(R"({"success": true, "data": []})") << 1
                                    << "Invalid coupon code." << 0.0 << QString() << QStringList();
        // Order type 2 is eat in, and the coupon forbids it with the text "0" rather than a number
        // or a boolean. The backend accepted the code, so this refusal comes from the screen's own
        // check.
        QTest::newRow("wrong order type") << 200
                                          << QByteArray(R"({"success": true, "data": {"coupon_code": "SAVE",
                                                        "coupon_price": 3, "allow_dine_in": "0"}})")
                                          << 2 << "This coupon is not valid for dine-in orders." << 0.0 << QString()
                                          << QStringList();
        // Cola is excluded, but Pizza alone is worth 17.00, so the full 5.00 still comes off and
        // the sheet names only Cola.
        QTest::newRow("some categories excluded")
            << 200
            << QByteArray(R"({"success": true, "data": {"coupon_code": "SAVE", "coupon_price": 5,
                          "exclude_category_ids": [14]}})")
            << 3 << QString() << 5.0 << CartScreenState::kSomeExcludedText << QStringList{"Cola"};
        // The coupon is limited to category 12 and the lines are in 11 and 14, so nothing is
        // eligible. This is the one row that has both an error message and a sheet.
        QTest::newRow("every line excluded")
            << 200
            << QByteArray(R"({"success": true, "data": {"coupon_code": "SAVE", "coupon_price": 5,
                          "category_ids": ["12"]}})")
            << 1 << "Not applicable to cart items." << 0.0 << CartScreenState::kNoneEligibleText
            << QStringList{"Pizza", "Cola"};
        // The server's "Unauthenticated." is replaced by a text that tells the user what to do.
        QTest::newRow("session expired") << 401 << QByteArray(R"({"success": false, "message": "Unauthenticated."})")
                                         << 1 << "Session expired. Please re-activate the device." << 0.0 << QString()
                                         << QStringList();
        QTest::newRow("network failure") << 0 << QByteArray() << 1 << "Invalid coupon code or network error." << 0.0
                                         << QString() << QStringList();
    }

    void verification()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, orderType);
        QFETCH(QString, message);
        QFETCH(double, discount);
        QFETCH(QString, sheet);
        QFETCH(QStringList, excluded);

        m_cart->add(CartItem(product(1, "Pizza", "11"), 2, {}, 8.5));
        m_cart->add(CartItem(product(2, "Cola", "14"), 1, {}, 2.0));
        // Status 0 drops the connection instead of answering, which takes the network error path.
        f.backend->on("POST", kFakeVerifyCouponPath, status ? FakeAnswer::jsonText(body, status) : FakeAnswer::drop());
        CartScreenState *cart = open(orderType);
        QSignalSpy couponChanged(cart, &CartScreenState::couponChanged);
        // The spaces and lower case are deliberate. The request must carry the trimmed text with
        // its case kept, "save", while the code kept afterwards is the answer's "SAVE".
        cart->setCouponText(QStringLiteral("  save "));
        QCoro::waitFor(cart->verifyCoupon());

        const FakeRequest request = f.backend->lastRequest(kFakeVerifyCouponPath);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.body, QByteArray(R"({"code":"save"})"));
        QCOMPARE(request.bearerToken(), kToken);
        QCOMPARE(cart->couponMessage(), message);
        QCOMPARE(cart->couponApplied(), discount > 0);
        QCOMPARE(cart->discount(), discount);
        QCOMPARE(cart->couponCode(), discount > 0 ? QStringLiteral("SAVE") : QString());
        // For the valid row this is 19.00 - 1.90 = 17.10. QCOMPARE compares doubles with a small
        // tolerance, so binary rounding does not matter.
        QCOMPARE(cart->total(), 19.0 - discount);
        QCOMPARE(cart->couponFieldState(),
                 discount > 0 ? QStringLiteral("applied") : QStringLiteral("error"));
        QVERIFY(couponChanged.count() >= 1);

        const QList<PresenterRequest> sheets = requestsTagged(CartScreenState::kCouponSheetTag);
        // Sheets are counted over the whole history, so this also catches one shown twice or one
        // shown for a plain refusal.
        QCOMPARE(sheets.size(), sheet.isEmpty() ? 0 : 1);
        if (!sheet.isEmpty()) {
            QCOMPARE(sheets[0].properties.value("message").toString(), sheet);
            QCOMPARE(sheets[0].properties.value("excludedNames").toStringList(), excluded);
            QCOMPARE(sheets[0].buttons, QStringList{"Okay"});
        }
        // The field is left as typed, and the coupon can be tried again.
        QCOMPARE(cart->couponText(), QStringLiteral("  save "));
    }

    void anEmptyFieldAsksForACodeAndEditingResets()
    {
        m_cart->add(CartItem(product(1, "Pizza", "11"), 1, {}, 10));
        // Two coupons: the first has an empty refusal message and is accepted, the second is
        // refused with the text given.
        installCoupons(*f.backend, {{json(R"({"coupon_code": "SAVE5", "coupon_price": 5})"), {}},
                                    {json(R"({"coupon_code": "OLD", "coupon_price": 5})"), "This coupon has expired."}});
        CartScreenState *cart = open();
        // Spaces alone count as an empty field: the message is set on the spot and no request goes
        // out.
        cart->setCouponText(QStringLiteral("   "));
        QCoro::waitFor(cart->verifyCoupon());
        QCOMPARE(cart->couponMessage(), CartScreenState::kEnterCodeText);
        QCOMPARE(f.backend->count(kFakeVerifyCouponPath), 0);

        // Typing clears the message; the answer's code is the one kept for the order.
        cart->setCouponText(QStringLiteral("save5"));
        QCOMPARE(cart->couponMessage(), QString());
        QCOMPARE(cart->couponFieldState(), QStringLiteral("typing"));
        QCoro::waitFor(cart->verifyCoupon());
        QCOMPARE(cart->couponCode(), QStringLiteral("SAVE5"));
        QCOMPARE(cart->couponSavingsText(), QString::fromUtf8("Coupon applied — You save £5.00"));
        QCOMPARE(cart->totalText(), QString::fromUtf8("£5.00"));

        // One more character and the coupon is gone until applied again.
        cart->setCouponText(QStringLiteral("save5x"));
        // The coupon goes as soon as the text changes, before any request, so an order cannot
        // carry a discount for a code that is no longer in the field.
        QVERIFY(!cart->couponApplied());
        QCOMPARE(cart->discount(), 0.0);
        QCOMPARE(cart->couponCode(), QString());
        QCOMPARE(cart->totalText(), QString::fromUtf8("£10.00"));

        cart->setCouponText(QStringLiteral("old"));
        QCoro::waitFor(cart->verifyCoupon());
        QCOMPARE(cart->couponMessage(), QStringLiteral("This coupon has expired."));
        // "Remove" keeps the field's text.
        cart->setCouponText(QStringLiteral("SAVE5"));
        QCoro::waitFor(cart->verifyCoupon());
        cart->removeCoupon();
        QVERIFY(!cart->couponApplied());
        QCOMPARE(cart->couponText(), QStringLiteral("SAVE5"));
        QCOMPARE(cart->couponFieldState(), QStringLiteral("typing"));
    }

    void storedCouponsFillTheFieldAndGiveTheHint()
    {
        m_cart->add(CartItem(product(1, "Pizza", "11"), 1, {}, 10));
        // The entry to fill in is the first usable one. The plain text is no coupon, the second
        // entry is not for eat in, the third has no code, so "Fifteen" is taken and "FIVE" after
        // it is not. The list is stored before open() because the field must be filled when the
        // screen appears.
        KioskStorage::saveCoupons(QVariantList{
            QStringLiteral("not a coupon"),
            QVariantMap{{"coupon_code", "TAKEAWAYONLY"}, {"allow_dine_in", 0}, {"coupon_price", 5}},
            QVariantMap{{"coupon_code", ""}, {"coupon_price", 1}},
            QVariantMap{{"coupon_code", "Fifteen"}, {"coupon_type", "percent"}, {"coupon_price", "15"}},
            QVariantMap{{"coupon_code", "FIVE"}, {"coupon_price", 5}},
        });
        CartScreenState *cart = open(2);
        // Filled in as stored, not applied.
        QCOMPARE(cart->couponText(), QStringLiteral("Fifteen"));
        QVERIFY(!cart->couponApplied());
        QCOMPARE(cart->couponInfoText(), QStringLiteral("15% off your order"));
        // The hint finds the stored code without regard to spaces around it or to case. "FIVE" has
        // no coupon_type and is treated as a fixed amount.
        cart->setCouponText(QStringLiteral(" five "));
        QCOMPARE(cart->couponInfoText(), QString::fromUtf8("£5.00 off your order"));
        // The first entry with the code is not for eat in: no hint.
        cart->setCouponText(QStringLiteral("takeawayonly"));
        QCOMPARE(cart->couponInfoText(), QString());
        cart->setCouponText(QStringLiteral("unknown"));
        QCOMPARE(cart->couponInfoText(), QString());
        // Leaves time for a request that should not happen. Filling in and typing only look at the
        // stored list; asking the backend is left to an explicit verification.
        QTest::qWait(20);
        QCOMPARE(f.backend->count(kFakeVerifyCouponPath), 0);
    }

    // The discount is worked out again from the applied coupon whenever the lines change.
    void discountFollowsTheLines_data()
    {
        QTest::addColumn<QByteArray>("coupon");
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("after"); // 0: the coupon is removed
        QTest::addColumn<QString>("total");

        // The cart: Pizza (11) 2 x 10.00, Cola (14) 1 x 2.00.
        const QByteArray percentOnPizza = R"({"coupon_type": "percent", "coupon_price": 10, "category_ids": [11]})";
        // Both coupons cover only category 11, so Cola adds to the total but never to the
        // discount. The ids are numbers here and text in the products, and they have to match all
        // the same.
        const QByteArray fixed15OnPizza = R"({"coupon_price": 15, "category_ids": [11]})";
        // 3 Pizzas make 30.00, so 10% is 3.00 and the total 32.00 - 3.00 = 29.00.
        QTest::newRow("percent, plus") << percentOnPizza << "plus 0" << 2.0 << 3.0 << "£29.00";
        QTest::newRow("percent, minus") << percentOnPizza << "minus 0" << 2.0 << 1.0 << "£11.00";
        QTest::newRow("percent, other line removed") << percentOnPizza << "remove 1" << 2.0 << 2.0 << "£18.00";
        // slowEdit sets the quantity to 5: 10% of 50.00 is 5.00, and 52.00 - 5.00 = 47.00.
        QTest::newRow("percent, edited line") << percentOnPizza << "edit 0" << 2.0 << 5.0 << "£47.00";
        // One Pizza is left, worth 10.00, so the 15.00 coupon gives only 10.00 and the 2.00 for
        // Cola remains to be paid. The discount may not spill over to a line the coupon does not
        // cover.
        QTest::newRow("fixed, minus: held to the line") << fixed15OnPizza << "minus 0" << 15.0 << 10.0 << "£2.00";
        // With Pizza gone nothing is eligible. The coupon is removed with a message rather than
        // kept at a discount of 0.
        QTest::newRow("fixed, eligible line removed") << fixed15OnPizza << "remove 0" << 15.0 << 0.0 << "£2.00";
        QTest::newRow("fixed, unavailable line removed") << fixed15OnPizza << "unavailable 1" << 15.0 << 0.0
                                                         << "£2.00";
    }

    void discountFollowsTheLines()
    {
        QFETCH(QByteArray, coupon);
        QFETCH(QString, action);
        QFETCH(double, before);
        QFETCH(double, after);
        QFETCH(QString, total);

        m_cart->add(CartItem(product(1, "Pizza", "11"), 2, {}, 10));
        m_cart->add(CartItem(product(2, "Cola", "14"), 1, {}, 2));
        QJsonObject record = json(coupon);
        record.insert("coupon_code", "C");
        installCoupons(*f.backend, {{record, {}}});
        // Held, so that the lines are as the test sets them when the coupon is applied.
        f.backend->on("POST", kFakeAvailabilityPath, FakeAnswer::hang());
        // Set before the screen opens, so the question asked in the "remove" rows is answered with
        // "Yes".
        m_answer = ConfirmSheet::kYes;
        CartScreenState *cart = open();
        cart->setCouponText("C");
        QCoro::waitFor(cart->verifyCoupon());
        QCOMPARE(cart->discount(), before);

        // An action is a verb and a line position split by a space: "minus 0" lowers the quantity
        // of the first line.
        const int index = action.section(' ', 1).toInt();
        const QString verb = action.section(' ', 0, 0);
        if (verb == "plus") {
            // Plus, and minus from 2 to 1, take effect at once, so the checks below can follow
            // directly. Removing waits for its question and editing for slowEdit's timer.
            cart->increment(index);
        } else if (verb == "minus") {
            cart->decrement(index);
        } else if (verb == "remove") {
            cart->requestRemove(index);
            QTRY_COMPARE(m_cart->count(), 1);
        } else if (verb == "edit") {
            cart->edit(index);
            QTRY_COMPARE(m_cart->at(index).quantity(), 5);
        } else if (verb == "unavailable") {
            // Pizza is no longer on offer.
            QVERIFY(f.backend->releaseHeld(kFakeAvailabilityPath,
                FakeAnswer::ok(QJsonArray{QJsonObject{{"id", 1}, {"is_available", false}}})));
            QTRY_VERIFY(!requestsTagged(CartScreenState::kAvailabilitySheetTag).isEmpty());
            // The responder ignores this sheet, so the test closes it with 0, its only button. The
            // lines are removed during this call, which is why the count is checked without
            // waiting.
            Presenter::instance()->close(Presenter::instance()->openIds().constLast(), 0);
            QCOMPARE(m_cart->count(), 1);
        }
        QCOMPARE(cart->discount(), after);
        QCOMPARE(cart->couponApplied(), after > 0);
        QCOMPARE(cart->couponMessage(), after > 0 ? QString() : CartScreenState::kNoLongerAppliesText);
        QCOMPARE(cart->totalText(), QString::fromUtf8(total.toUtf8()));
    }

    void removeAndClearAsk()
    {
        // A meal line: shown with " - Meal", named without it in the question.
        m_cart->add(CartItem(product(1, "Pizza", "11"), 1, {}, 10, {.isMeal = true}));
        m_cart->add(CartItem(product(2, "Cola", "14"), 3, {}, 2));
        m_cart->add(CartItem(product(3, "Wings", "13"), 3, {}, 4));
        CartScreenState *cart = open();
        QCOMPARE(cart->lines().at(0).toMap().value("name").toString(), QStringLiteral("Pizza - Meal"));
        QCOMPARE(cart->lineCount(), 3); // lines, not units

        // Minus at 1 asks; "No" and a sheet closed otherwise leave the line at 1.
        for (int answer : {int(ConfirmSheet::kNo), int(Presenter::kDismissed)}) {
            // The responder reads this value when decrement() asks, so it has to be set first.
            m_answer = answer;
            cart->decrement(0);
            // Waits until the question has been closed; checking the cart earlier would pass even
            // if the answer removed the line.
            QTRY_VERIFY(Presenter::instance()->openIds().isEmpty());
            QCOMPARE(m_cart->count(), 3);
            QCOMPARE(m_cart->at(0).quantity(), 1);
        }
        const PresenterRequest asked = requestsTagged(ConfirmSheet::kTag).constLast();
        QCOMPARE(asked.properties.value("title").toString(), QStringLiteral("Remove Item"));
        QCOMPARE(asked.properties.value("message").toString(),
                 QStringLiteral("Are you sure you want to remove \"Pizza\" from your order?"));
        QCOMPARE(asked.buttons, (QStringList{"No", "Yes"}));
        // Neither answer may reach the menu's callbacks, so the log has to be empty as well as the
        // cart unchanged.
        QVERIFY(m_log.isEmpty());

        // Plus has no limit.
        for (int i = 0; i < 50; ++i)
            cart->increment(1);
        QCOMPARE(m_cart->at(1).quantity(), 53);
        cart->decrement(1);
        QCOMPARE(m_cart->at(1).quantity(), 52);

        // The delete button asks too; "Yes" removes through the menu screen.
        m_log.clear();
        // From here on questions are answered with "Yes", including the one asked by
        // requestClear().
        m_answer = ConfirmSheet::kYes;
        cart->requestRemove(2);
        QTRY_COMPARE(m_cart->count(), 2);
        // A removal by the user is reported as quantity 0 for the position and nothing else. The
        // "removed" callback belongs to the availability check.
        QCOMPARE(m_log, QStringList{"quantity 2 0"});

        cart->requestClear();
        QTRY_VERIFY(cart->isEmpty());
        QCOMPARE(requestsTagged(ConfirmSheet::kTag).constLast().properties.value("title").toString(),
                 QStringLiteral("Start new order"));
        QCOMPARE(m_log.constLast(), QStringLiteral("clear"));
        // The cart stays open on its empty view.
        QCOMPARE(f.nav->topState(), cart);
    }

    void aConfirmationActsOnItsOwnLine()
    {
        m_cart->add(CartItem(product(1, "Pizza", "11"), 1, {}, 10));
        m_cart->add(CartItem(product(2, "Cola", "14"), 1, {}, 2));
        // Keeps the question open, so that the cart can change between asking and answering.
        m_autoAnswer = false;
        CartScreenState *cart = open();
        cart->requestRemove(1);
        const int asked = Presenter::instance()->openIds().constLast();
        // A second tap while the question is open asks nothing more.
        cart->requestRemove(1);
        QCOMPARE(requestsTagged(ConfirmSheet::kTag).size(), 1);
        // The line above goes away meanwhile: "Yes" still removes Cola, now at position 0.
        m_cart->removeAt(0);
        // The line was asked about at position 1 but is at 0 by now. Using the old position would
        // miss it, so the screen has to follow the line itself.
        Presenter::instance()->close(asked, ConfirmSheet::kYes);
        QCOMPARE(m_log, QStringList{"quantity 0 0"});
        QVERIFY(cart->isEmpty());
    }

    void availabilityRemovesUnavailableLinesHighestFirst()
    {
        m_cart->add(CartItem(product(1, "Pizza", "11"), 1, {}, 10));
        m_cart->add(CartItem(product(2, "Cola", "14"), 1, {}, 2));
        // The same product in another size is a line of its own, so id 1 stands at positions 0 and
        // 2.
        m_cart->add(CartItem(product(1, "Pizza", "11"), 1, {}, 12, {.selectedSize = 1}));
        m_cart->add(CartItem(product(3, "Wings", "13"), 1, {}, 4));
        m_cart->add(CartItem(comboProduct(), 1, {}, 9));
        m_cart->add(CartItem(productWithoutId(), 1, {}, 3));
        installAvailability(*f.backend, {1, 3, 900});
        m_autoAnswer = false;
        CartScreenState *cart = open(2);

        QVERIFY(f.backend->waitForRequests(kFakeAvailabilityPath));
        const FakeRequest request = f.backend->lastRequest(kFakeAvailabilityPath);
        // Combos and lines without a product id are not asked about; a product on two lines twice.
        QCOMPARE(request.body, QByteArray(R"({"item_ids":[1,2,1,3]})"));
        QCOMPARE(request.target, QByteArray("/kiosk/api/web/v1/menu/check-availability?order_type=2"));
        QCOMPARE(request.bearerToken(), kToken);

        QTRY_COMPARE(requestsTagged(CartScreenState::kAvailabilitySheetTag).size(), 1);
        const PresenterRequest sheet = requestsTagged(CartScreenState::kAvailabilitySheetTag).constFirst();
        // One name for each affected line, in cart order, so Pizza appears twice.
        QCOMPARE(sheet.properties.value("names").toStringList(), (QStringList{"Pizza", "Pizza", "Wings"}));
        QCOMPARE(sheet.title, QStringLiteral("Item Unavailable"));
        QVERIFY(!sheet.dismissible);
        QCOMPARE(sheet.buttons, QStringList{"OK"});
        // Nothing is removed before "OK".
        QTest::qWait(20);
        QVERIFY(m_log.isEmpty());
        QCOMPARE(m_cart->count(), 6);

        // "OK" gives the idle timer back, whatever held it meanwhile.
        InactivityService::current()->pause();
        // Created just before "OK", so it counts only the changes made by the removal.
        QSignalSpy rebuilt(cart, &CartScreenState::linesChanged);
        Presenter::instance()->close(Presenter::instance()->openIds().constLast(), 0);
        // Removing from the highest position down keeps the lower ones valid. Starting with 0
        // would move Wings from 3 to 2, and the next removals would hit the wrong lines. Each line
        // gives two calls: quantity 0 for its position, then its product id.
        QCOMPARE(m_log, (QStringList{"quantity 3 0", "removed 3", "quantity 2 0", "removed 1", "quantity 0 0",
                                     "removed 1"}));
        QVERIFY(InactivityService::current()->isEnabled());
        QVERIFY(rebuilt.count() >= 1);
        QCOMPARE(m_cart->count(), 3);
        QCOMPARE(m_cart->at(0).product().name(), QStringLiteral("Cola"));
        QCOMPARE(m_cart->at(1).product().name(), QStringLiteral("Deal"));
        QCOMPARE(m_cart->at(2).product().name(), QStringLiteral("Special"));
        // Once per opening.
        QTest::qWait(20);
        QCOMPARE(f.backend->count(kFakeAvailabilityPath), 1);
    }

    // Only a JSON false for a known id takes a line out. Every other answer leaves the cart as it
    // is, so an odd or failed reply never costs the customer a line.
    void answersThatRemoveNothing_data()
    {
        QTest::addColumn<int>("status"); // 0: nobody listens
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("0 and the text false") << 200 << QByteArray(R"({"success": true, "data": [
            {"id": 1, "is_available": 0}, {"id": 2, "is_available": "false"}]})");
        QTest::newRow("null, missing and unmentioned") << 200 << QByteArray(R"({"success": true, "data": [
            {"id": 1, "is_available": null}, {"id": 2}, {"is_available": false}, 7]})");
        // The entry for id 1 would remove Pizza if it were reached, but the text id before it
        // stops the reading of the list.
        QTest::newRow("an id that is not a number ends the check") << 200 << QByteArray(R"({"success": true, "data": [
            {"id": "2", "is_available": true}, {"id": 1, "is_available": false}]})");
        QTest::newRow("data not a list") << 200
                                         << QByteArray(R"({"success": true, "data": {"id": 1, "is_available": false}})");
        // The list names an unavailable product, but it is not used because the answer as a whole
        // says it failed.
        QTest::newRow("refused") << 200 << QByteArray(R"({"success": false, "data": [{"id": 1, "is_available": false}]})");
        QTest::newRow("server error") << 500 << QByteArray(R"({"success": false, "message": "Down"})");
        QTest::newRow("offline") << 0 << QByteArray();
    }

    void answersThatRemoveNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_cart->add(CartItem(product(1, "Pizza", "11"), 1, {}, 10));
        m_cart->add(CartItem(product(2, "Cola", "14"), 1, {}, 2));
        // Status 0 points the API at an address that refuses connections, so the fake backend sees
        // no request and the test waits for the offline flag instead.
        if (status)
            f.backend->on("POST", kFakeAvailabilityPath, FakeAnswer::jsonText(body, status));
        else
            KioskApi::setApiRootForTests(FakeHttpServer::refusedUrl().toString() + "/kiosk/api/web/v1/");
        CartScreenState *cart = open();
        if (status)
            QVERIFY(f.backend->waitForRequests(kFakeAvailabilityPath));
        else
            QTRY_VERIFY(KioskConfig::internetOffline());
        // Waits longer than the retry delay, so an answer that comes only from a second attempt
        // would also have been handled before the checks.
        QTest::qWait(TimeScale::scaled(KioskApi::kRetryDelayMs) + 50);
        QVERIFY(requestsTagged(CartScreenState::kAvailabilitySheetTag).isEmpty());
        QCOMPARE(m_cart->count(), 2);
        QVERIFY(m_log.isEmpty());
        QCOMPARE(cart->lineCount(), 2);
    }

    void onlyCombosAskNothing()
    {
        m_cart->add(CartItem(comboProduct(), 2, {}, 9));
        open();
        QTest::qWait(50);
        QCOMPARE(f.backend->count(kFakeAvailabilityPath), 0);
    }

    void linesChangedWhileCheckingAreFollowed()
    {
        m_cart->add(CartItem(product(1, "Pizza", "11"), 1, {}, 10));
        m_cart->add(CartItem(product(2, "Cola", "14"), 1, {}, 2));
        m_cart->add(CartItem(product(3, "Wings", "13"), 1, {}, 4));
        // The answer is held back, which lets the test change the lines while the check is still
        // running.
        f.backend->on("POST", kFakeAvailabilityPath, FakeAnswer::hang());
        m_autoAnswer = false;
        open();
        QVERIFY(f.backend->waitForRequests(kFakeAvailabilityPath));
        // While the check runs: Pizza is removed, Wings becomes another product by an edit, and a new
        // Cola line is added.
        m_cart->removeAt(0);
        // After the removal above Cola is at 0 and Wings at 1, so this puts Salad, id 4, in the
        // place of Wings.
        m_cart->replaceAt(1, CartItem(product(4, "Salad", "13"), 1, {}, 5));
        m_cart->add(CartItem(product(2, "Cola", "14"), 1, {}, 2.5, {.selectedSize = 1}));
        // All three original ids are reported unavailable. Pizza has gone and Wings is Salad now,
        // so id 2 is the only one that still matches a line that was asked about.
        QVERIFY(f.backend->releaseHeld(kFakeAvailabilityPath, FakeAnswer::ok(QJsonArray{
            QJsonObject{{"id", 1}, {"is_available", false}}, QJsonObject{{"id", 2}, {"is_available", false}},
            QJsonObject{{"id", 3}, {"is_available", false}}})));
        // Only the Cola line that was asked about is reported, at its new position.
        QTRY_COMPARE(requestsTagged(CartScreenState::kAvailabilitySheetTag).size(), 1);
        QCOMPARE(requestsTagged(CartScreenState::kAvailabilitySheetTag).constFirst().properties.value("names").toStringList(),
                 QStringList{"Cola"});
        Presenter::instance()->close(Presenter::instance()->openIds().constLast(), 0);
        // The new Cola line has the same product id but was not part of the request, so it stays.
        QCOMPARE(m_log, (QStringList{"quantity 0 0", "removed 2"}));
        QCOMPARE(m_cart->count(), 2);
        QCOMPARE(m_cart->at(0).product().name(), QStringLiteral("Salad"));
        QCOMPARE(m_cart->at(1).unitPrice(), 2.5);
    }

    void closingTheCartDropsLateAnswersAndLeavesTheMenu()
    {
        m_cart->add(CartItem(product(1, "Pizza", "11"), 1, {}, 10));
        // Both requests are held so that their answers can arrive after the screen has closed.
        f.backend->on("POST", kFakeAvailabilityPath, FakeAnswer::hang());
        f.backend->on("POST", kFakeVerifyCouponPath, FakeAnswer::hang());
        CartScreenState *cart = open();
        // Closing may destroy the screen, so later checks go through this pointer instead of the
        // plain one.
        QPointer<CartScreenState> guard(cart);
        // An unnamed page over the menu screen.
        QCOMPARE(f.nav->currentScreenName(), QStringLiteral("Unknown"));
        QVERIFY(f.backend->waitForRequests(kFakeAvailabilityPath));
        cart->setCouponText("SAVE");
        // Starts the verification without waiting for it. Waiting here would never end, since the
        // answer is held.
        cart->applyCoupon();
        QVERIFY(f.backend->waitForRequests(kFakeVerifyCouponPath));

        // "Pay Now" hands over to checkout, whose allergy prompt opens over the cart.
        QSignalSpy payNow(cart, &CartScreenState::payNowRequested);
        cart->payNow();
        QCOMPARE(payNow.count(), 1);
        QCOMPARE(f.nav->topState(), cart);
        QCOMPARE(Presenter::instance()->history().constLast().tag, QStringLiteral("allergy-prompt"));
        Presenter::instance()->close(Presenter::instance()->openIds().constLast());

        cart->close();
        QCOMPARE(f.nav->currentScreenName(), QStringLiteral("Menu Screen"));
        QVERIFY(f.backend->releaseHeld(kFakeAvailabilityPath,
            FakeAnswer::ok(QJsonArray{QJsonObject{{"id", 1}, {"is_available", false}}})));
        QVERIFY(f.backend->releaseHeld(kFakeVerifyCouponPath,
            FakeAnswer::ok(QJsonObject{{"coupon_code", "SAVE"}, {"coupon_price", 1}})));
        // Gives both late answers time to arrive. They must show no sheet, remove no line and
        // apply no coupon.
        QTest::qWait(50);
        QVERIFY(requestsTagged(CartScreenState::kAvailabilitySheetTag).isEmpty());
        QCOMPARE(m_cart->count(), 1);
        if (guard)
            QVERIFY(!guard->couponApplied());
    }

private:
    // Puts a menu screen below and the cart on top, as in the app, and returns the cart, or null
    // if another screen ended up on top. Lines, stored coupons and backend answers have to be set
    // up before the call, because the screen starts its work on opening.
    CartScreenState *open(int orderType = 1)
    {
        Route menu = makeScreenRoute(Screen::TakeawayMenu);
        f.nav->push(menu);
        CartCallbacks callbacks;
        // The callbacks share this plain pointer with the screen; m_cart owns the list and keeps
        // it until cleanup().
        CartList *list = m_cart.get();
        callbacks.onClearCart = [this, list] {
            m_log << QStringLiteral("clear");
            list->clear();
        };
        callbacks.onQuantityChanged = [this, list](int index, int quantity) {
            m_log << QStringLiteral("quantity %1 %2").arg(index).arg(quantity);
            // Quantity 0 takes the line out of the list. This is the way single lines are removed,
            // both after a question and after the availability check.
            list->setQuantity(index, quantity);
        };
        // Only logs: the line has already been taken out by the quantity callback.
        callbacks.onItemRemoved = [this](qint64 id) { m_log << QStringLiteral("removed %1").arg(id); };
        // The task is returned to the screen and not awaited here, so the edit finishes some time
        // after the callback returns.
        callbacks.onEditItem = [list](int index, CartItem line) { return slowEdit(list, index, line); };
        f.nav->push(CartScreenState::makeRoute(list, orderType, callbacks));
        return qobject_cast<CartScreenState *>(f.nav->topState());
    }

    // Searches the history, which also holds sheets already closed, in the order they were asked
    // for. constLast() on the result is therefore the newest request.
    static QList<PresenterRequest> requestsTagged(const QString &tag)
    {
        QList<PresenterRequest> found;
        for (const PresenterRequest &r : Presenter::instance()->history()) {
            if (r.tag == tag)
                found << r;
        }
        return found;
    }

    ScreenFixture f;
    std::unique_ptr<CartList> m_cart;
    // What the screen asked of the menu, in call order, as texts such as "quantity 2 0" for
    // position 2 and quantity 0.
    QStringList m_log;
    int m_answer = Presenter::kDismissed;
    // When false, confirmation questions stay open until the test closes them by their id.
    bool m_autoAnswer = true;
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included below for the test to link.
QTEST_MAIN(TestCartScreen)
#include "tst_cart_screen.moc"
