// The card hand-off and money safety, on the 127.0.0.1 fakes (backend order book, Dojo API):
// "Pay Now", the Dojo dialog, the capture, the order log, the placement with its idempotency key,
// the prints and the success screen, with a fault injected at each step. Every row ends with one
// order at the backend or the staff notice naming the payment, and never a "payment_failed" after
// a capture.

#include "support/screen_fixture.h"

#include "cart/captured_payment_service.h"
#include "cart/cart_screen_state.h"
#include "cart/checkout.h"
#include "cart/order_success_screen_state.h"
#include "core/menu/cart_list.h"
#include "fakes/fake_cart.h"
#include "fakes/fake_dojo_server.h"
#include "fakes/fake_orders.h"
#include "payments/dojo/dojo_payment.h"
#include "payments/dojo/dojo_payment_dialog_state.h"
#include "payments/dojo/dojo_service.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace kelvo;
using namespace kelvo::test;
using Phase = FakeDojoServer::Phase;

namespace {

const Phase kInitiated{QStringLiteral("Initiated"), QStringLiteral("PresentCard")};
const Phase kCaptured{QStringLiteral("Captured"), QStringLiteral("Approved")};
const Phase kDeclined{QStringLiteral("Declined"), QStringLiteral("Declined")};

enum class Fault { None, PlacementDropped, AnswerLostAfterStore, PlacementTimeOut, Refusal, OrderLogLost, Restart, Offline };

MenuProduct burger()
{
    return MenuProduct::fromApiJson(QJsonObject{{"id", 5}, {"name", "Burger"}, {"price", 6.25}, {"category_id", "1"}});
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestCardHandOff : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        qputenv("CUPS_SERVER", "/nonexistent/kelvo-test-cups.sock");
    }

    void init()
    {
        f.init();
        installAvailability(*f.backend, {});
        m_book = std::make_unique<FakeOrderBook>();
        m_book->install(*f.backend);
        f.backend->on("POST", "kiosk/report-error", FakeAnswer::ok());
        m_dojo = std::make_unique<FakeDojoServer>();
        QVERIFY(m_dojo->start());
        DojoService::setBaseUrl(m_dojo->baseUrl());
        m_dojo->setLifecycle({kInitiated, kCaptured});
        KioskConfig::initialize(QJsonObject{
            {"data", QJsonObject{{"kiosk", QJsonObject{{"currency_symbol", "£"}, {"dojo_api_key", "sk_test"},
                                                       {"payment_methods", QJsonArray{QJsonObject{{"id", 2}, {"name", "Online"},
                                                                                                  {"methods", QJsonArray{"dojo"}}}}}}}}}});
        KioskStorage::saveDojoTerminal({{"terminalId", "tm-1"}});
        m_cart = std::make_unique<CartList>();
        m_cart->add(CartItem(burger(), 2, {}, 6.25));
        Presenter::instance()->setResponder([](int id, const PresenterRequest &r) {
            if (r.tag == Checkout::kAllergyTag)
                QTimer::singleShot(0, Presenter::instance(), [id] { Presenter::instance()->answer(id, Checkout::kOk); });
        });
    }

    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(DojoPayment::liveCount(), 0, 10000);
        CapturedPaymentService::resetForTests();
        f.cleanup();
        m_dojo.reset();
        m_book.reset();
        m_cart.reset();
        DojoService::resetForTests();
    }

    void faults_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("staffNotice"); // the notice shows before the order is placed

        QTest::newRow("clean") << Fault::None << false;
        QTest::newRow("placement connection dropped") << Fault::PlacementDropped << false;
        QTest::newRow("answer lost after the order was stored") << Fault::AnswerLostAfterStore << false;
        QTest::newRow("placement time-out") << Fault::PlacementTimeOut << false;
        QTest::newRow("backend refusal") << Fault::Refusal << true;
        QTest::newRow("order log unreachable") << Fault::OrderLogLost << false;
        QTest::newRow("restart right after the capture is recorded") << Fault::Restart << false;
        QTest::newRow("offline past the notice time") << Fault::Offline << true;
    }

    void faults()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, staffNotice);

        switch (fault) {
        case Fault::PlacementDropped: m_book->queueFault(FakeOrderBook::Fault::Drop); break;
        case Fault::AnswerLostAfterStore: m_book->queueFault(FakeOrderBook::Fault::StoreThenDrop); break;
        case Fault::PlacementTimeOut: m_book->queueFault(FakeOrderBook::Fault::Hang); break;
        case Fault::Refusal: m_book->queueFault(FakeOrderBook::Fault::Refuse); break;
        case Fault::Restart: m_book->queueFault(FakeOrderBook::Fault::Hang); break;
        case Fault::OrderLogLost:
            f.backend->on("PUT", FakeOrderBook::kUpdateLogPath, FakeAnswer::drop());
            break;
        case Fault::Offline:
            // Lost connections until long after the notice is due.
            m_book->queueFault(FakeOrderBook::Fault::Drop, 100000);
            break;
        case Fault::None: break;
        }
        QSignalSpy notices(CapturedPaymentService::instance(), &CapturedPaymentService::staffNoticeShown);

        CartScreenState *cart = open();
        QPointer<CartScreenState> cartGuard(cart);
        cart->payNow();
        QTRY_VERIFY(m_dojo->sessionsCreated() == 1);
        // The capture is on disk at once, before any order exists.
        QTRY_COMPARE(KioskStorage::loadCapturedPayments().size() + m_book->orders().size() > 0, true);
        const QString reference = m_dojo->lastSessionId();
        QVERIFY(!reference.isEmpty());
        QVERIFY(!cartGuard || cartGuard->paymentTaken());

        if (fault == Fault::Restart) {
            QVERIFY(f.backend->waitForRequests(FakeOrderBook::kPlaceOrderPath));
            QCOMPARE(KioskStorage::loadCapturedPayments().size(), 1);
            // A new run of the program: nothing in memory, the session file as it was.
            restart();
            CapturedPaymentService::instance()->resumeStored();
            QVERIFY(CapturedPaymentService::instance()->isPlacingShown());
            f.backend->releaseHeld(FakeOrderBook::kPlaceOrderPath, FakeAnswer::failure("gone", 503));
        }
        if (fault == Fault::Offline) {
            QTRY_VERIFY_WITH_TIMEOUT(notices.count() > 0, 5000);
            QVERIFY(m_book->orders().isEmpty());
            m_book->clearFaults();
        }
        if (staffNotice) {
            QTRY_VERIFY_WITH_TIMEOUT(notices.count() > 0, 5000);
            const PresenterRequest *notice = nullptr;
            for (const PresenterRequest &r : Presenter::instance()->history()) {
                if (r.tag == CapturedPaymentService::kStaffNoticeTag)
                    notice = &r;
            }
            QVERIFY(notice);
            QCOMPARE(notice->title, CapturedPaymentService::kStaffNoticeTitle);
            QVERIFY2(notice->message.contains(reference), qPrintable(notice->message));
            QVERIFY2(notice->message.contains(QString::fromUtf8("£12.50")), qPrintable(notice->message));
        }

        // Every row: one order, the success screen, the record gone.
        QTRY_COMPARE_WITH_TIMEOUT(m_book->orders().size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName, 10000);
        QTRY_VERIFY(KioskStorage::loadCapturedPayments().isEmpty());
        QVERIFY(!CapturedPaymentService::instance()->isStaffNoticeShown());
        QVERIFY(!CapturedPaymentService::instance()->isPlacingShown());
        const FakeOrderBook::Order order = m_book->orders().first();
        QCOMPARE(order.idempotencyKey, QByteArray("1")); // the order log's id
        QCOMPARE(order.body.value("payment_method").toInt(), 2);
        QCOMPARE(order.body.value("total").toDouble(), 12.5);
        QCOMPARE(order.body.value("order_log_id").toInt(), 1);
        QCOMPARE(qobject_cast<OrderSuccessScreenState *>(f.nav->topState())->orderNumber(), order.number);
        QCOMPARE(qobject_cast<OrderSuccessScreenState *>(f.nav->topState())->paymentHeader(), "PAYMENT BY CARD");

        const QStringList events = m_book->events(1);
        QVERIFY2(!events.contains("payment_failed"), qPrintable(events.join(',')));
        if (fault != Fault::OrderLogLost) {
            QVERIFY2(events.contains("payment_captured"), qPrintable(events.join(',')));
            QTRY_VERIFY(m_book->events(1).contains("order_placed"));
            const QJsonObject captured = m_book->updates(1).at(events.indexOf("payment_captured"));
            QCOMPARE(captured.value("transaction_id").toString(), reference);
            QCOMPARE(captured.value("event_data").toObject().value("dojo_session_id").toString(), reference);
            QCOMPARE(m_book->updates(1).first().value("payment_type").toString(), "dojo");
        }
        QCOMPARE(events.contains("order_failed"), fault == Fault::Refusal);
    }

    // The result table of a dialog that closes without a capture.
    void networkErrorLogsNothing()
    {
        DojoService::setBaseUrl(FakeHttpServer::refusedUrl().toString());
        CartScreenState *cart = open();
        QSignalSpy pushed(f.nav, &Navigator::pushed);
        cart->payNow();
        // The allergy prompt, then the dialog, which closes itself with "network_error".
        QTRY_VERIFY(pushed.count() >= 2);
        QTRY_VERIFY_WITH_TIMEOUT(!cart->isProcessing() && f.nav->topState() == cart, 5000);
        QVERIFY(m_book->events(1).size() <= 1); // "payment_initiated" only
        QVERIFY(!m_book->events(1).contains("payment_failed"));
        QVERIFY(!cart->paymentTaken());
        QCOMPARE(m_cart->count(), 1);
        QVERIFY(InactivityService::instance()->isEnabled());
    }

    void autoHomeEmptiesTheCartAndGoesHome()
    {
        m_dojo->setLifecycle({kInitiated, kDeclined});
        KioskStorage::saveGuestRef("G-1");
        CartScreenState *cart = open();
        cart->payNow();
        // The failed view's 60 s countdown (scaled) runs out.
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->depth(), 1, 10000);
        QCOMPARE(m_cart->count(), 0);
        QTRY_VERIFY(m_book->events(1).contains("payment_failed"));
        QCOMPARE(KioskStorage::loadGuestRef(), std::nullopt);
        QVERIFY(m_book->orders().isEmpty());
    }

    void currencyWithoutCodeOpensNoDialog()
    {
        KioskConfig::setCurrencySymbol(QString::fromUtf8("¤"));
        CartScreenState *cart = open();
        cart->payNow();
        QTRY_VERIFY(!cart->isProcessing() && f.backend->count(FakeOrderBook::kCreateLogPath) == 1);
        QTRY_VERIFY(!Presenter::instance()->history().isEmpty()
                    && Presenter::instance()->history().constLast().kind == PresenterRequest::Kind::SnackBar);
        QCOMPARE(Presenter::instance()->history().constLast().message, Checkout::kCurrencyRefusedText);
        QCOMPARE(m_dojo->intentsCreated(), 0);
        QVERIFY(m_book->events(1).isEmpty());
    }

    // A payment Dojo could not confirm: the notice with the reference until staff sign in.
    void unknownOutcomeWaitsForStaff()
    {
        f.nav->push(makeScreenRoute("Menu Screen"));
        CapturedPaymentService::instance()->reportUnknownOutcome({"Dojo", "ts_77", 1250, "GBP"});
        QVERIFY(CapturedPaymentService::instance()->isStaffNoticeShown());
        QCOMPARE(KioskStorage::loadCapturedPayments().size(), 1);
        // Navigation cannot take it away.
        f.nav->popToFirst();
        QTRY_VERIFY(CapturedPaymentService::instance()->isStaffNoticeShown());
        // Nor a restart.
        restart();
        CapturedPaymentService::instance()->resumeStored();
        QVERIFY(CapturedPaymentService::instance()->isStaffNoticeShown());
        const PresenterRequest *notice =
            Presenter::instance()->request(Presenter::instance()->openIds().constLast());
        QVERIFY(notice->message.contains("ts_77"));
        KioskConfig::setStaffRole("staff");
        QVERIFY(!CapturedPaymentService::instance()->isStaffNoticeShown());
        QVERIFY(KioskStorage::loadCapturedPayments().isEmpty());

        // With the role already set, reaching the control panel through the door is the sign-in.
        CapturedPaymentService::instance()->reportUnknownOutcome({"Dojo", "ts_78", 500, "GBP"});
        QVERIFY(CapturedPaymentService::instance()->isStaffNoticeShown());
        f.nav->push(Route::page(CapturedPaymentService::kStaffScreenName, "PlaceholderScreen", new QObject));
        QVERIFY(!CapturedPaymentService::instance()->isStaffNoticeShown());
        QVERIFY(KioskStorage::loadCapturedPayments().isEmpty());
    }

    // A refused order sends the customer to staff; once staff have signed in and left, the cart
    // screen is there again. The lines charged must not be there to be paid a second time, from
    // this cart screen or from a new one opened on the same cart.
    void paidLinesCannotBePaidAgainAfterTheNotice()
    {
        m_book->queueFault(FakeOrderBook::Fault::Refuse, 100000);
        QSignalSpy notices(CapturedPaymentService::instance(), &CapturedPaymentService::staffNoticeShown);
        CartScreenState *cart = open();
        cart->payNow();
        QTRY_VERIFY_WITH_TIMEOUT(notices.count() > 0, 5000);
        QCOMPARE(m_dojo->sessionsCreated(), 1);

        KioskConfig::setStaffRole("staff");
        QVERIFY(!CapturedPaymentService::instance()->isStaffNoticeShown());
        KioskConfig::setStaffRole({});
        // Whatever the payment dialog still shows goes with staff.
        if (f.nav->topState() != cart)
            f.nav->close(Navigator::routeIdOf(f.nav->topState()));
        QTRY_VERIFY(f.nav->topState() == cart);

        // Back to the menu, into the cart again, "Pay Now".
        cart->close();
        QTRY_VERIFY(f.nav->currentScreenName() == QLatin1String("Menu Screen"));
        CartScreenState *again = open();
        QVERIFY2(m_cart->count() == 0, "the lines already paid for are still in the cart");
        QVERIFY(again->subTotal() == 0);
        QCOMPARE(m_dojo->sessionsCreated(), 1);
        m_book->clearFaults();
    }

    // Reported twice (a provider's repeat): one record, one order.
    void sameCaptureTwiceIsOneOrder()
    {
        OrderContent content;
        content.lines = {CartItem(burger(), 1, {}, 6.25)};
        content.amounts = OrderAmounts::from(6.25, 0);
        const CapturedPaymentService::Capture capture{{"Dojo", "ts_5", 625, "GBP"}, "dojo", content, std::nullopt, std::nullopt};
        CapturedPaymentService::instance()->handOver(capture);
        CapturedPaymentService::instance()->handOver(capture);
        QTRY_COMPARE(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName);
        QCOMPARE(m_book->orders().size(), 1);
        // Without an order log the key is the provider's reference.
        QCOMPARE(m_book->orders().first().idempotencyKey, QByteArray("ts_5"));
        QVERIFY(!m_book->orders().first().body.contains("order_log_id"));
    }

private:
    CartScreenState *open()
    {
        f.nav->push(makeScreenRoute(QStringLiteral("Menu Screen")));
        f.nav->push(CartScreenState::makeRoute(m_cart.get(), 1));
        return qobject_cast<CartScreenState *>(f.nav->topState());
    }

    // A new run of the program against the same fakes and the same session file.
    void restart()
    {
        const QString site = KioskConfig::siteAddress();
        const QVariantMap config = KioskConfig::rawConfig();
        f.shell.reset();
        resetProcessState();
        KioskApi::setApiRootForTests(f.backend->apiRoot().toString());
        KioskConfig::setSiteAddress(site);
        KioskConfig::setCurrencySymbol(QString::fromUtf8("£"));
        f.shell = std::make_unique<KioskShell>();
        f.nav = f.shell->createNavigator(QStringLiteral("Test Start"));
        Presenter::instance()->setResponder([](int, const PresenterRequest &) {});
    }

    ScreenFixture f;
    std::unique_ptr<FakeOrderBook> m_book;
    std::unique_ptr<FakeDojoServer> m_dojo;
    std::unique_ptr<CartList> m_cart;
};

QTEST_MAIN(TestCardHandOff)
#include "tst_card_hand_off.moc"
