// Checkout of the cart under the app shell against the fake backend's order book: the allergy
// prompt and its warning, the order log, the payment choice, the placement with its failures and
// watchdog, the success screen, and the end of the order session however it ends.

#include "support/screen_fixture.h"

#include "cart/cart_screen_state.h"
#include "cart/checkout.h"
#include "cart/order_placement.h"
#include "cart/order_success_screen_state.h"
#include "components/sheet_requests.h"
#include "core/crash_report_service.h"
#include "core/inactivity_service.h"
#include "core/menu/cart_list.h"
#include "fakes/fake_cart.h"
#include "fakes/fake_orders.h"
#include "shell/error_handler.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString kPound = QString::fromUtf8("£");

MenuProduct burger()
{
    return MenuProduct::fromApiJson(QJsonObject{{"id", 5}, {"name", "Burger"}, {"price", 4.5}, {"category_id", "1"}});
}

void configure(const QStringList &methods, bool dojoKey = false, const QString &provider = QStringLiteral("dojo"))
{
    QJsonArray list;
    for (int i = 0; i < methods.size(); ++i) {
        QJsonObject m{{"id", i + 1}, {"name", methods[i]}};
        if (methods[i] == "Online")
            m.insert("methods", QJsonArray{provider});
        list.append(m);
    }
    QJsonObject kiosk{{"payment_methods", list}, {"currency_symbol", kPound}};
    if (dojoKey)
        kiosk.insert("dojo_api_key", "dojo-key");
    KioskConfig::initialize(QJsonObject{{"data", QJsonObject{{"kiosk", kiosk}}}});
}

} // namespace

class TestCheckout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        // No printer on this machine: the receipt fails at once, the kitchen printer is off.
        qputenv("CUPS_SERVER", "/nonexistent/kelvo-test-cups.sock");
    }

    void init()
    {
        f.init();
        installAvailability(*f.backend, {});
        m_book = std::make_unique<FakeOrderBook>();
        m_book->install(*f.backend);
        f.backend->on("POST", "kiosk/report-error", FakeAnswer::ok());
        configure({"COD"});
        m_cart = std::make_unique<CartList>();
        m_cart->add(CartItem(burger(), 2, {}, 4.5));
        m_answers.clear();
        Presenter::instance()->setResponder([this](int id, const PresenterRequest &request) {
            if (!m_answers.contains(request.tag))
                return;
            const int answer = m_answers.value(request.tag);
            QTimer::singleShot(0, Presenter::instance(), [id, answer] { Presenter::instance()->close(id, answer); });
        });
    }

    void cleanup()
    {
        f.cleanup();
        m_book.reset();
        m_cart.reset();
    }

    // ---- placement ----------------------------------------------------------------------------

    void placement_data()
    {
        QTest::addColumn<QList<int>>("faults"); // answers of the placement attempts, in order
        QTest::addColumn<bool>("placed");
        QTest::addColumn<QString>("failedText"); // the "Order Failed" sheet's text; empty: no sheet
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("resent"); // the placement request went more than once

        const int refuse = int(FakeOrderBook::Fault::Refuse);
        const int drop = int(FakeOrderBook::Fault::Drop);
        const int storeThenDrop = int(FakeOrderBook::Fault::StoreThenDrop);
        QTest::newRow("accepted") << QList<int>{} << true << QString() << QStringList{"payment_initiated", "order_placed"}
                                  << false << false;
        QTest::newRow("refused") << QList<int>{refuse} << false << "Kitchen is closed."
                                 << QStringList{"payment_initiated", "order_failed"} << false << false;
        QTest::newRow("no order number") << QList<int>{int(FakeOrderBook::Fault::NoNumber)} << false
                                         << OrderPlacement::kNoNumberText
                                         << QStringList{"payment_initiated", "order_failed"} << false << false;
        // The order carries its key, so a lost connection is tried again: the backend makes one
        // order however often the request reaches it.
        QTest::newRow("connection lost once") << QList<int>{drop} << true << QString()
                                              << QStringList{"payment_initiated", "order_placed"} << false << true;
        QTest::newRow("answer lost after the order was stored")
            << QList<int>{storeThenDrop} << true << QString() << QStringList{"payment_initiated", "order_placed"}
            << false << true;
        QTest::newRow("connection lost on every try") << QList<int>(10, drop) << false << QString()
                                                      << QStringList{"payment_initiated"} << true << true;
    }

    void placement()
    {
        QFETCH(QList<int>, faults);
        QFETCH(bool, placed);
        QFETCH(QString, failedText);
        QFETCH(QStringList, events);
        QFETCH(bool, offline);
        QFETCH(bool, resent);

        for (const int fault : std::as_const(faults))
            m_book->queueFault(FakeOrderBook::Fault(fault));
        KioskStorage::saveGuestRef("G-1");
        CartScreenState *cart = open();
        m_answers.insert(Checkout::kAllergyTag, Checkout::kOk);
        QSignalSpy overlay(ErrorHandler::instance(), &ErrorHandler::offlineOverlayVisibleChanged);
        cart->payNow();
        // The allergy prompt waits with the idle timer running; the placement holds it, so the
        // idle prompt cannot tear it down.
        QVERIFY(!InactivityService::current()->isHeld());
        QVERIFY(f.backend->waitForRequests(FakeOrderBook::kPlaceOrderPath));
        QVERIFY(InactivityService::current()->isHeld());
        QTRY_VERIFY_WITH_TIMEOUT(!Presenter::instance()->isOpen(progressId()), 10000);
        QTRY_COMPARE(m_book->events(1).size(), events.size());
        // The updates that are not waited for may arrive in any order.
        QStringList seen = m_book->events(1);
        seen.sort();
        events.sort();
        QCOMPARE(seen, events);
        QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath) > 1, resent);
        // Every attempt is the same order: one key.
        for (const FakeRequest &r : f.backend->requests(FakeOrderBook::kPlaceOrderPath))
            QCOMPARE(r.header("Idempotency-Key"), QByteArray("1"));
        QCOMPARE(m_book->orders().size(), placed ? 1 : int(faults.contains(int(FakeOrderBook::Fault::StoreThenDrop))));

        const QJsonObject body = f.backend->lastRequest(FakeOrderBook::kPlaceOrderPath).jsonObject();
        QCOMPARE(body.value("payment_method").toInt(), 1);
        QCOMPARE(body.value("order_log_id").toInt(), 1);
        QCOMPARE(body.value("guest_ref").toString(), "G-1");
        QCOMPARE(m_book->updates(1).first().value("payment_type").toString(), "cod");

        if (placed) {
            QTRY_COMPARE(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName);
            QCOMPARE(f.nav->depth(), 2); // only the first route beneath
            auto *success = qobject_cast<OrderSuccessScreenState *>(f.nav->topState());
            QVERIFY(success);
            QCOMPARE(success->orderNumber(), "1");
            QCOMPARE(success->amountText(), kPound + "9.00");
            QCOMPARE(success->paymentHeader(), "PLEASE PAY AT THE COUNTER");
            const QJsonObject placedEvent = m_book->updates(1).last();
            QCOMPARE(placedEvent.value("order_number").toString(), "1");
            QCOMPARE(placedEvent.value("order_id").toInt(), 1);
            // No printer: the customer is told, and staff get one report.
            QTRY_VERIFY(!requestsTagged(PrinterWarning::kTag).isEmpty());
            QTRY_COMPARE(f.backend->count("kiosk/report-error"), 1);
            QVERIFY(f.backend->lastRequest("kiosk/report-error").jsonObject().value("error_message").toString()
                        .startsWith("Customer Receipt Printer Error: "));
            return;
        }

        QVERIFY(cart);
        QTRY_VERIFY(!cart->isProcessing());
        QCOMPARE(cart->lineCount(), 1);
        QCOMPARE(KioskStorage::loadGuestRef(), std::optional<QString>("G-1"));
        QVERIFY(m_book->orders().isEmpty());
        QVERIFY(InactivityService::current()->isEnabled());
        const QList<PresenterRequest> failed = requestsTagged(Checkout::kOrderFailedTag);
        if (failedText.isEmpty()) {
            QVERIFY(failed.isEmpty());
        } else {
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.first().title, Checkout::kOrderFailedTitle);
            QCOMPARE(failed.first().message, failedText);
            QCOMPARE(m_book->updates(1).last().value("error_message").toString(), failedText);
        }
        // The overlay shows (later answers of other requests may take it away again).
        bool shown = false;
        for (const QList<QVariant> &change : std::as_const(overlay))
            shown = shown || change.first().toBool();
        QCOMPARE(shown, offline);
    }

    // The backend stored the order but its answer was lost (the resend lost too): the customer is
    // back on the cart and taps "Pay Now" again. The same order is the backend's first one again;
    // a changed order is a new one.
    void payingAgainAfterALostAnswer_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<int>("orders");
        QTest::addColumn<QByteArray>("secondKey");
        // The resend finds the backend still working on the first request (409): no answer about
        // the order, so "Order Failed" but the key is kept.
        QTest::addColumn<bool>("stillInProgress");

        QTest::newRow("cart unchanged") << QString() << 1 << QByteArray("1") << false;
        QTest::newRow("cart closed and opened again") << "reopen" << 1 << QByteArray("1") << false;
        QTest::newRow("quantity changed") << "quantity" << 2 << QByteArray("2") << false;
        QTest::newRow("changed and changed back") << "quantity twice" << 1 << QByteArray("1") << false;
        QTest::newRow("order type changed") << "order type" << 2 << QByteArray("2") << false;
        QTest::newRow("resend answered: still in progress") << QString() << 1 << QByteArray("1") << true;
    }

    void payingAgainAfterALostAnswer()
    {
        QFETCH(QString, between);
        QFETCH(int, orders);
        QFETCH(QByteArray, secondKey);
        QFETCH(bool, stillInProgress);

        // Stored, then the answer lost, and every resend of it lost too (or answered that the
        // first request is still being worked on).
        m_book->queueFault(FakeOrderBook::Fault::StoreThenDrop);
        if (stillInProgress)
            m_book->queueFault(FakeOrderBook::Fault::InProgress);
        else
            m_book->queueFault(FakeOrderBook::Fault::Drop, 10);
        CartScreenState *cart = open();
        m_answers.insert(Checkout::kAllergyTag, Checkout::kOk);
        m_answers.insert(Checkout::kOrderFailedTag, 0);
        cart->payNow();
        QVERIFY(f.backend->waitForRequests(FakeOrderBook::kPlaceOrderPath));
        QTRY_VERIFY_WITH_TIMEOUT(!cart->isProcessing(), 10000);
        QVERIFY(f.nav->currentScreenName() != OrderSuccessScreenState::kRouteName);
        m_book->clearFaults();
        const int tries = f.backend->count(FakeOrderBook::kPlaceOrderPath);
        QCOMPARE(m_book->orders().size(), 1);
        const int failedSheets = int(requestsTagged(Checkout::kOrderFailedTag).size());
        QCOMPARE(failedSheets, stillInProgress ? 1 : 0);

        if (between == "reopen") {
            cart->close();
            QTRY_COMPARE(f.nav->currentScreenName(), QStringLiteral("Menu Screen"));
            f.nav->push(CartScreenState::makeRoute(m_cart.get(), 1));
            cart = qobject_cast<CartScreenState *>(f.nav->topState());
        } else if (between == "quantity") {
            cart->increment(0);
        } else if (between == "quantity twice") {
            cart->increment(0);
            cart->decrement(0);
            QCOMPARE(m_cart->at(0).quantity(), 2);
        } else if (between == "order type") {
            cart->close();
            QTRY_COMPARE(f.nav->currentScreenName(), QStringLiteral("Menu Screen"));
            f.nav->push(CartScreenState::makeRoute(m_cart.get(), 2));
            cart = qobject_cast<CartScreenState *>(f.nav->topState());
        }
        QVERIFY(cart);
        cart->payNow();
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName, 10000);
        QCOMPARE(m_book->orders().size(), orders);
        QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), tries + 1);
        QCOMPARE(f.backend->requests(FakeOrderBook::kPlaceOrderPath).last().header("Idempotency-Key"), secondKey);
        // The second attempt has its own order log. The same key goes with the very request it
        // was first sent with: backends refuse a key sent with another body.
        const QList<FakeRequest> sent = f.backend->requests(FakeOrderBook::kPlaceOrderPath);
        QCOMPARE(sent.last().jsonObject().value("order_log_id").toInt(), orders == 1 ? 1 : 2);
        if (orders == 1)
            QCOMPARE(sent.last().body, sent.first().body);
        QTRY_VERIFY(m_book->events(2).contains("order_placed"));
        QCOMPARE(int(requestsTagged(Checkout::kOrderFailedTag).size()), failedSheets);
        auto *success = qobject_cast<OrderSuccessScreenState *>(f.nav->topState());
        QVERIFY(success);
        QCOMPARE(success->orderNumber(), m_book->orders().constLast().number);
        QCOMPARE(success->orderNumber(), orders == 1 ? QStringLiteral("1") : QStringLiteral("2"));
    }

    // A placed order ends its key: the same cart ordered again is a new order.
    void placedOrderEndsItsKey()
    {
        CartScreenState *cart = open();
        Checkout *checkout = cart->checkout();
        QVERIFY(QCoro::waitFor(checkout->placeOrder(OrderPayment::counter(), std::nullopt)));
        QVERIFY(QCoro::waitFor(checkout->placeOrder(OrderPayment::counter(), std::nullopt)));
        QCOMPARE(m_book->orders().size(), 2);
        const QByteArray first = m_book->orders().at(0).idempotencyKey;
        // Without an order log the key is random.
        QVERIFY(!QUuid::fromString(QString::fromLatin1(first)).isNull());
        QVERIFY(first != m_book->orders().at(1).idempotencyKey);
    }

    // An order that stays unanswered past the watchdog is reported once as "no_response".
    void watchdogReportsAPlacementWithoutAnswer()
    {
        m_book->queueFault(FakeOrderBook::Fault::Hang);
        CartScreenState *cart = open();
        m_answers.insert(Checkout::kAllergyTag, Checkout::kOk);
        cart->payNow();
        QVERIFY(f.backend->waitForRequests(FakeOrderBook::kPlaceOrderPath));
        QVERIFY(f.backend->waitForRequests("kiosk/report-error"));
        const QJsonObject report = f.backend->lastRequest("kiosk/report-error").jsonObject();
        QCOMPARE(report.value("error_type").toString(), "no_response");
        QVERIFY(report.value("error_message").toString().contains("Place Order (Pay at Counter)"));
        // Answered just in time instead: nothing is reported.
        f.backend->releaseHeld(FakeOrderBook::kPlaceOrderPath, FakeAnswer::failure("late", 503));
        QTRY_VERIFY(!cart->isProcessing());
        QCOMPARE(f.backend->count("kiosk/report-error"), 1);
    }

    void answeredInTimeIsNotReported()
    {
        // The watchdog at a tenth of its length rather than a hundredth: a loaded machine still
        // answers well within it, so a report could only come from a watchdog left running.
        TimeScale::setFactorForTests(0.1);
        auto restoreScale = qScopeGuard([] { TimeScale::setFactorForTests(0.01); });
        CartScreenState *cart = open();
        m_answers.insert(Checkout::kAllergyTag, Checkout::kOk);
        cart->payNow();
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName, 10000);
        // A timer as long as the watchdog, set going after it: once it has run, so has the watchdog.
        bool watchdogPassed = false;
        QTimer::singleShot(TimeScale::scaled(OrderPlacement::kWatchdogMs), this, [&watchdogPassed] { watchdogPassed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(watchdogPassed, 30000);
        for (const FakeRequest &r : f.backend->requests("kiosk/report-error"))
            QVERIFY(r.jsonObject().value("error_type").toString() != "no_response");
    }

    void offlineAtTheStartSendsNothing()
    {
        CartScreenState *cart = open();
        Checkout *checkout = cart->checkout();
        cart->setProcessing(true);
        KioskConfig::setInternetOffline(true);
        QVERIFY(!QCoro::waitFor(checkout->placeOrder(OrderPayment::counter(), 3)));
        QVERIFY(!cart->isProcessing());
        QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), 0);
        QVERIFY(ErrorHandler::offlineOverlayVisible());
    }

    // ---- order log and payment choice ---------------------------------------------------------

    void refusedOrderLogStillOffersThePayment()
    {
        f.backend->on("POST", FakeOrderBook::kCreateLogPath, FakeAnswer::failure("Exception: Log store is full", 500));
        CartScreenState *cart = open();
        m_answers.insert(Checkout::kAllergyTag, Checkout::kOk);
        cart->payNow();
        QTRY_COMPARE(m_book->orders().size(), 1);
        const QList<PresenterRequest> alerts = requestsTagged(Checkout::kLogErrorTag);
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().message, "Log store is full");
        QVERIFY(!m_book->orders().first().body.contains("order_log_id"));
        QCOMPARE(f.backend->count("kiosk/update-order-log/*"), 0);
    }

    // The log was made but its answer lost: asked again under the same key, the backend answers
    // with that log, and the order carries it; no second log.
    void orderLogWhoseAnswerWasLostIsOneLog()
    {
        m_book->queueLogFault(FakeOrderBook::Fault::StoreThenDrop);
        CartScreenState *cart = open();
        m_answers.insert(Checkout::kAllergyTag, Checkout::kOk);
        cart->payNow();
        QTRY_COMPARE(m_book->orders().size(), 1);
        QCOMPARE(m_book->logBodies().size(), 1);
        const QList<FakeRequest> creates = f.backend->requests(FakeOrderBook::kCreateLogPath, "POST");
        QVERIFY(creates.size() >= 2);
        QVERIFY(!creates.first().header("Idempotency-Key").isEmpty());
        for (const FakeRequest &create : creates)
            QCOMPARE(create.header("Idempotency-Key"), creates.first().header("Idempotency-Key"));
        QCOMPARE(m_book->orders().first().body.value("order_log_id").toInt(), 1);
    }

    void orderLogLostToTheNetworkShowsNoChoice()
    {
        f.backend->on("POST", FakeOrderBook::kCreateLogPath, FakeAnswer::drop());
        CartScreenState *cart = open();
        m_answers.insert(Checkout::kAllergyTag, Checkout::kOk);
        cart->payNow();
        QVERIFY(f.backend->waitForRequests(FakeOrderBook::kCreateLogPath));
        QTRY_VERIFY(!cart->isProcessing());
        QVERIFY(requestsTagged(Checkout::kLogErrorTag).isEmpty());
        QVERIFY(InactivityService::current()->isEnabled());
        QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), 0);
        QVERIFY(requestsTagged(Checkout::kPaymentMethodsTag).isEmpty());
    }

    void paymentSheet_data()
    {
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<bool>("dojoReady");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QStringList>("icons");

        QTest::newRow("counter and card") << QStringList{"COD", "Online"} << true
                                          << QStringList{"Pay by Card", "Pay at Counter"} << "dojo"
                                          << QStringList{"credit_card", "wallet"};
        QTest::newRow("counter and Teya") << QStringList{"COD", "Online"} << true
                                          << QStringList{"Pay by Card", "Pay at Counter"} << "teya"
                                          << QStringList{"contactless", "wallet"};
        QTest::newRow("card enabled, no provider ready") << QStringList{"Online"} << false << QStringList{} << "dojo"
                                                         << QStringList{};
    }

    // The sheet shows when there is not exactly one way to pay; closed without a choice, the
    // cart can be paid again and the idle timer runs.
    void paymentSheet()
    {
        QFETCH(QStringList, methods);
        QFETCH(bool, dojoReady);
        QFETCH(QStringList, buttons);
        QFETCH(QString, provider);
        QFETCH(QStringList, icons);

        configure(methods, dojoReady, provider);
        if (dojoReady && provider == QLatin1String("dojo"))
            KioskStorage::saveDojoTerminal({{"terminalId", "tm-1"}});
        if (dojoReady && provider == QLatin1String("teya"))
            KioskStorage::saveTeyaActive(true);
        CartScreenState *cart = open();
        m_answers.insert(Checkout::kAllergyTag, Checkout::kOk);
        m_answers.insert(Checkout::kPaymentMethodsTag, Presenter::kDismissed);
        cart->payNow();
        QTRY_COMPARE(requestsTagged(Checkout::kPaymentMethodsTag).size(), 1);
        QCOMPARE(requestsTagged(Checkout::kPaymentMethodsTag).first().buttons, buttons);
        QStringList drawnIcons;
        for (const QVariant &b : requestsTagged(Checkout::kPaymentMethodsTag).first().properties.value("buttons").toList())
            drawnIcons << b.toMap().value("icon").toString();
        QCOMPARE(drawnIcons, icons);
        QTRY_VERIFY(!cart->isProcessing());
        QVERIFY(InactivityService::current()->isEnabled());
        QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), 0);
        QCOMPARE(f.backend->count(FakeOrderBook::kCreateLogPath), 1);

        if (buttons.isEmpty())
            return;
        // The next "Pay Now" makes a new log, and "Pay at Counter" places the order.
        m_answers.insert(Checkout::kPaymentMethodsTag, 1);
        cart->payNow();
        QTRY_COMPARE(m_book->orders().size(), 1);
        QCOMPARE(m_book->orders().first().body.value("order_log_id").toInt(), 2);
    }

    // A coupon that takes the total to 0 with a card provider as the only way: no terminal, the
    // order is placed as a card order.
    void zeroTotalCardOrderNeedsNoTerminal()
    {
        configure({"Online"}, true);
        KioskStorage::saveDojoTerminal({{"terminalId", "tm-1"}});
        installCoupons(*f.backend, {{QJsonObject{{"coupon_code", "ALL"}, {"coupon_type", "fixed"},
                                                 {"coupon_price", 50}}, {}}});
        CartScreenState *cart = open();
        cart->setCouponText("ALL");
        QCoro::waitFor(cart->verifyCoupon());
        QVERIFY(cart->couponApplied());
        m_answers.insert(Checkout::kAllergyTag, Checkout::kOk);
        cart->payNow();
        QTRY_COMPARE(m_book->orders().size(), 1);
        const QJsonObject body = m_book->orders().first().body;
        QCOMPARE(body.value("payment_method").toInt(), 2);
        QCOMPARE(body.value("total").toDouble(), 0.0);
        QCOMPARE(body.value("coupon_code").toString(), "ALL");
        QTRY_COMPARE(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName);
        QCOMPARE(qobject_cast<OrderSuccessScreenState *>(f.nav->topState())->paymentHeader(), "PAYMENT BY CARD");
    }

    // ---- the end of an order session ----------------------------------------------------------

    void allergyCancelEndsTheSession()
    {
        KioskStorage::saveGuestRef("G-1");
        KioskStorage::saveCoupons({QVariantMap{{"coupon_code", "WELCOME10"}}});
        CartScreenState *cart = open();
        m_answers.insert(Checkout::kAllergyTag, Checkout::kCancel);
        m_answers.insert(Checkout::kAllergyWarningTag, Checkout::kCancel);
        cart->payNow();
        QTRY_COMPARE(f.nav->depth(), 1);
        QCOMPARE(m_cart->count(), 0);
        QCOMPARE(KioskStorage::loadGuestRef(), std::nullopt);
        QVERIFY(KioskStorage::loadCoupons().isEmpty());
        QCOMPARE(f.backend->count(FakeOrderBook::kCreateLogPath), 0);
    }

    void allergyWarningContinueGoesOn()
    {
        CartScreenState *cart = open();
        m_answers.insert(Checkout::kAllergyTag, Checkout::kCancel);
        m_answers.insert(Checkout::kAllergyWarningTag, Checkout::kOk);
        cart->payNow();
        QTRY_COMPARE(m_book->orders().size(), 1);
    }

    void leavingByNavigationEndsTheSession()
    {
        KioskStorage::saveGuestRef("G-1");
        CartScreenState *cart = open();
        QVERIFY(cart);
        f.nav->popToFirst();
        QCOMPARE(KioskStorage::loadGuestRef(), std::nullopt);
        // A sheet over the first screen alone ends nothing.
        KioskStorage::saveGuestRef("G-2");
        const int sheet = Presenter::instance()->open(ConfirmSheet::request("t", "m"));
        Presenter::instance()->close(sheet);
        QCOMPARE(KioskStorage::loadGuestRef(), std::optional<QString>("G-2"));
    }

    // ---- success screen -----------------------------------------------------------------------

    void successScreenReturnsAfterItsCountdown()
    {
        KioskStorage::saveGuestRef("G-1");
        KioskStorage::saveCoupons({QVariantMap{{"coupon_code", "WELCOME10"}}});
        f.nav->push(OrderSuccessScreenState::makeRoute("42", 12.5, "Pay by Card", std::nullopt, std::nullopt));
        auto *screen = qobject_cast<OrderSuccessScreenState *>(f.nav->topState());
        QCOMPARE(screen->countdownText(), "Returning to home in 10 seconds...");
        QPointer<OrderSuccessScreenState> guard(screen);
        QTRY_COMPARE(screen->countdown(), 1);
        QVERIFY(screen->slidOut());
        QCOMPARE(screen->countdownText(), "Returning to home in 1 seconds...");
        QVERIFY(KioskStorage::loadGuestRef());
        QTRY_COMPARE(f.nav->depth(), 1);
        QCOMPARE(KioskStorage::loadGuestRef(), std::nullopt);
        QVERIFY(KioskStorage::loadCoupons().isEmpty());
    }

    void successScreenCompletesOnce()
    {
        f.nav->push(makeScreenRoute(Screen::TakeawayMenu));
        f.nav->push(OrderSuccessScreenState::makeRoute("42", 0, "pay at COUNTER", std::nullopt, std::nullopt));
        auto *screen = qobject_cast<OrderSuccessScreenState *>(f.nav->topState());
        QCOMPARE(screen->paymentHeader(), "PLEASE PAY AT THE COUNTER");
        QCOMPARE(screen->amountText(), kPound + "0.00");
        screen->complete();
        QCOMPARE(f.nav->depth(), 2);
        KioskStorage::saveGuestRef("next customer");
        screen->complete();
        QTest::qWait(TimeScale::scaled(1500));
        QCOMPARE(f.nav->depth(), 2);
        QVERIFY(KioskStorage::loadGuestRef());
    }

    // Both prints failed: the receipt's warning first, the kitchen's only once it has closed.
    void printerWarningsOneAfterTheOther()
    {
        f.nav->push(OrderSuccessScreenState::makeRoute("7", 1, "Pay at Counter", QString("no paper"), QString()));
        QTRY_COMPARE(requestsTagged(PrinterWarning::kTag).size(), 1);
        QCOMPARE(requestsTagged(PrinterWarning::kTag).first().title, OrderSuccessScreenState::kReceiptWarningTitle);
        QTRY_COMPARE(requestsTagged(PrinterWarning::kTag).size(), 2);
        QCOMPARE(requestsTagged(PrinterWarning::kTag).last().title, OrderSuccessScreenState::kKitchenWarningTitle);
    }

private:
    CartScreenState *open()
    {
        f.nav->push(makeScreenRoute(Screen::TakeawayMenu));
        f.nav->push(CartScreenState::makeRoute(m_cart.get(), 1));
        return qobject_cast<CartScreenState *>(f.nav->topState());
    }

    static QList<PresenterRequest> requestsTagged(const QString &tag)
    {
        QList<PresenterRequest> found;
        for (const PresenterRequest &r : Presenter::instance()->history()) {
            if (r.tag == tag)
                found << r;
        }
        return found;
    }

    static int progressId()
    {
        for (const int id : Presenter::instance()->openIds()) {
            if (Presenter::instance()->request(id)->tag == Checkout::kProgressTag)
                return id;
        }
        return 0;
    }

    ScreenFixture f;
    std::unique_ptr<FakeOrderBook> m_book;
    std::unique_ptr<CartList> m_cart;
    QHash<QString, int> m_answers;
};

QTEST_MAIN(TestCheckout)
#include "tst_checkout.moc"
