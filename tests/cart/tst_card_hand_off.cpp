// The card hand-off and money safety, on the 127.0.0.1 fakes (backend order book, Dojo API, Teya
// POSLink, Worldpay gateway): "Pay Now", the provider's dialog, the capture, the order log, the
// placement with its idempotency key, the prints and the success screen, with a fault injected at
// each step. Every row ends with one order at the backend or the staff notice naming the payment,
// and never a "payment_failed" after a capture.

#include "support/screen_fixture.h"

#include "cart/captured_payment_service.h"
#include "cart/cart_screen_state.h"
#include "cart/checkout.h"
#include "cart/order_success_screen_state.h"
#include "core/menu/cart_list.h"
#include "fakes/fake_cart.h"
#include "fakes/fake_dojo_server.h"
#include "fakes/fake_orders.h"
#include "fakes/fake_teya_server.h"
#include "fakes/fake_worldpay_gateway.h"
#include "payments/worldpay/worldpay_test_support.h"
#include "payments/card_payment_offer.h"
#include "payments/payment_journal.h"
#include "payments/dojo/dojo_payment.h"
#include "payments/dojo/dojo_payment_dialog_state.h"
#include "payments/dojo/dojo_service.h"
#include "payments/teya/teya_payment.h"
#include "payments/teya/teya_payment_dialog_state.h"
#include "payments/teya/teya_service.h"
#include "payments/teya/teya_tokens.h"
#include "payments/worldpay/worldpay_sale.h"
#include "payments/worldpay/worldpay_service.h"
#include "components/virtual_keyboard_controller.h"
#include "core/detached_task.h"
#include "fakes/fake_staff_auth.h"
#include "shell/staff_door.h"
#include "staff/control_panel_pin_dialog.h"
#include "staff/control_panel_screen_state.h"
#include "staff/staff_permissions.h"
#include "staff/system_actions.h"
#include "staff/updater/updater.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>

using namespace kelvo;
using namespace kelvo::test;
using Phase = FakeDojoServer::Phase;

namespace {

const Phase kInitiated{QStringLiteral("Initiated"), QStringLiteral("PresentCard")};
const Phase kCaptured{QStringLiteral("Captured"), QStringLiteral("Approved")};
const Phase kDeclined{QStringLiteral("Declined"), QStringLiteral("Declined")};

enum class Fault {
    None,
    PlacementDropped,
    AnswerLostAfterStore,
    PlacementTimeOut,
    Refusal,
    OrderLogLost,
    Restart,
    Offline,
    ProxyPage,
    GatewayTimeOutAfterStore,
    KeyInUse,
};

const QString kWorldpayRef = QStringLiteral("GW-REF-1");
const QString kWorldpayReceipt = QStringLiteral("CUSTOMER COPY");

// An approved Worldpay sale: a notification, the customer's receipt, the result.
QList<FakeWorldpayGateway::Reply> worldpayApproved()
{
    return {wpNotification(QStringLiteral("Insert, TAP or swipe card")),
            wpReceipt(QStringLiteral("customer"), kWorldpayReceipt), wpResult(QStringLiteral("succeeded"), 0, kWorldpayRef),
            wpComplete()};
}

MenuProduct burger()
{
    return MenuProduct::fromApiJson(QJsonObject{{"id", 5}, {"name", "Burger"}, {"price", 6.25}, {"category_id", "1"}});
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(kelvo::FakeOrderBook::Fault)
Q_DECLARE_METATYPE(kelvo::CardProvider)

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
            {"data",
             QJsonObject{{"kiosk", QJsonObject{{"currency_symbol", "£"}, {"dojo_api_key", "sk_test"},
                                               {"teya_client_id", "teya-client"}, {"teya_client_secret", "teya-secret"},
                                               {"integration", QJsonObject{{"worldpay_paypoint_ref", "PP-1"},
                                                                           {"worldpay_pos_id", "POS-1"}}},
                                               {"payment_methods",
                                                QJsonArray{QJsonObject{{"id", 2}, {"name", "Online"},
                                                                       {"methods", QJsonArray{"dojo", "teya", "worldpay"}}}}}}}}}});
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
        QTRY_COMPARE_WITH_TIMEOUT(TeyaPayment::liveCount(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(WorldpaySale::liveCount(), 0, 10000);
        // The run's card payment service goes, its loops with it, before the fakes do.
        composeFreshApp();
        f.cleanup();
        m_dojo.reset();
        m_book.reset();
        m_cart.reset();
        DojoService::resetForTests();
        m_teya.reset();
        TeyaService::resetForTests();
        m_gateway.reset();
        WorldpayService::resetForTests();
    }

    void faults_data()
    {
        QTest::addColumn<CardProvider>("provider");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("staffNotice"); // the notice shows before the order is placed

        const auto row = [](CardProvider provider, const char *name, Fault fault, bool notice) {
            QTest::addRow("%s: %s", qPrintable(cardProviderName(provider)), name) << provider << fault << notice;
        };
        for (CardProvider provider : {CardProvider::Dojo, CardProvider::Teya, CardProvider::Worldpay}) {
            row(provider, "clean", Fault::None, false);
            row(provider, "placement connection dropped", Fault::PlacementDropped, false);
            row(provider, "backend refusal", Fault::Refusal, true);
        }
        row(CardProvider::Dojo, "answer lost after the order was stored", Fault::AnswerLostAfterStore, false);
        row(CardProvider::Dojo, "placement time-out", Fault::PlacementTimeOut, false);
        // A proxy's answer is not the backend's: the order may be stored, so it is no refusal.
        row(CardProvider::Dojo, "a proxy's 502 page before the backend", Fault::ProxyPage, false);
        row(CardProvider::Dojo, "a gateway's 504 after the order was stored", Fault::GatewayTimeOutAfterStore, false);
        row(CardProvider::Dojo, "the backend still busy with the key", Fault::KeyInUse, false);
        row(CardProvider::Dojo, "order log unreachable", Fault::OrderLogLost, false);
        row(CardProvider::Dojo, "restart right after the capture is recorded", Fault::Restart, false);
        row(CardProvider::Dojo, "offline past the notice time", Fault::Offline, true);
    }

    void faults()
    {
        QFETCH(CardProvider, provider);
        QFETCH(Fault, fault);
        QFETCH(bool, staffNotice);
        useProvider(provider);
        QCOMPARE(offeredCardProvider(), provider);

        switch (fault) {
        case Fault::PlacementDropped: m_book->queueFault(FakeOrderBook::Fault::Drop); break;
        case Fault::AnswerLostAfterStore: m_book->queueFault(FakeOrderBook::Fault::StoreThenDrop); break;
        case Fault::PlacementTimeOut: m_book->queueFault(FakeOrderBook::Fault::Hang); break;
        case Fault::Refusal: m_book->queueFault(FakeOrderBook::Fault::Refuse); break;
        case Fault::KeyInUse: m_book->queueFault(FakeOrderBook::Fault::InProgress); break;
        case Fault::ProxyPage: m_book->queueFault(FakeOrderBook::Fault::BadGateway); break;
        case Fault::GatewayTimeOutAfterStore: m_book->queueFault(FakeOrderBook::Fault::StoreThenGatewayTimeOut); break;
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
        QSignalSpy notices(CapturedPaymentService::current(), &CapturedPaymentService::staffNoticeShown);

        CartScreenState *cart = open();
        QPointer<CartScreenState> cartGuard(cart);
        cart->payNow();
        // The capture is on disk at once, before any order exists.
        // (A payment's started record is there from before the create: a capture's is another.)
        const auto capturedOnDisk = [] {
            const QVariantList records = KioskStorage::loadCapturedPayments();
            return std::count_if(records.cbegin(), records.cend(),
                                 [](const QVariant &r) { return !PaymentJournal::isStarted(r.toMap()); });
        };
        QTRY_COMPARE_WITH_TIMEOUT(capturedOnDisk() + m_book->orders().size() > 0, true, 10000);
        const QString reference = provider == CardProvider::Dojo ? m_dojo->lastSessionId()
            : provider == CardProvider::Teya                    ? m_teya->lastPaymentRequestId()
                                                                : kWorldpayRef;
        if (provider == CardProvider::Dojo)
            QCOMPARE(m_dojo->sessionsCreated(), 1);
        if (provider == CardProvider::Teya)
            QCOMPARE(m_teya->paymentRequestsCreated(), 1);
        QVERIFY(!reference.isEmpty());
        QVERIFY(!cartGuard || cartGuard->paymentTaken());

        if (fault == Fault::Restart) {
            QVERIFY(f.backend->waitForRequests(FakeOrderBook::kPlaceOrderPath));
            QCOMPARE(KioskStorage::loadCapturedPayments().size(), 1);
            // A new run of the program: nothing in memory, the session file as it was.
            restart();
            CapturedPaymentService::current()->resumeStored();
            QVERIFY(CapturedPaymentService::current()->isPlacingShown());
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
            // The terminal's customer receipt is kept with the capture for the printed receipt.
            if (provider == CardProvider::Worldpay) {
                const QVariantList records = KioskStorage::loadCapturedPayments();
                QCOMPARE(records.size(), 1);
                QCOMPARE(records.first().toMap().value("card_receipt").toString(), kWorldpayReceipt);
            }
        }

        // Every row: one order, the success screen, the record gone.
        QTRY_COMPARE_WITH_TIMEOUT(m_book->orders().size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName, 10000);
        QTRY_VERIFY(KioskStorage::loadCapturedPayments().isEmpty());
        QVERIFY(!CapturedPaymentService::current()->isStaffNoticeShown());
        QVERIFY(!CapturedPaymentService::current()->isPlacingShown());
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
            const char *referenceKey = provider == CardProvider::Dojo ? "dojo_session_id"
                : provider == CardProvider::Teya                       ? "teya_payment_request_id"
                                                                       : "worldpay_payment_id";
            QCOMPARE(captured.value("transaction_id").toString(), reference);
            QCOMPARE(captured.value("event_data").toObject().value(QLatin1String(referenceKey)).toString(), reference);
            QCOMPARE(m_book->updates(1).first().value("payment_type").toString(), cardProviderKey(provider));
        }
        QCOMPARE(events.contains("order_failed"), fault == Fault::Refusal);
        // An answer that is not the backend's refusal was tried again quietly: nobody was sent to staff.
        if (fault == Fault::ProxyPage || fault == Fault::GatewayTimeOutAfterStore || fault == Fault::KeyInUse)
            QCOMPARE(notices.count(), 0);
    }

    // A captured card order whose placement gets no answer is reported once as "no_response",
    // however many tries it takes; the order still follows.
    void cardPlacementWatchdogFiresOnce_data()
    {
        QTest::addColumn<FakeOrderBook::Fault>("fault");
        QTest::newRow("every try held") << FakeOrderBook::Fault::Hang;
        QTest::newRow("every try dropped") << FakeOrderBook::Fault::Drop;
    }

    void cardPlacementWatchdogFiresOnce()
    {
        QFETCH(FakeOrderBook::Fault, fault);
        m_book->queueFault(fault, 100000);
        QSignalSpy notices(CapturedPaymentService::current(), &CapturedPaymentService::staffNoticeShown);
        CartScreenState *cart = open();
        cart->payNow();
        QVERIFY(f.backend->waitForRequests("kiosk/report-error", 1, 10000));
        const QJsonObject report = f.backend->requests("kiosk/report-error").first().jsonObject();
        QCOMPARE(report.value("error_type").toString(), "no_response");
        QVERIFY2(report.value("error_message").toString().contains("Place Order (Pay by Card)"),
                 qPrintable(report.value("error_message").toString()));
        // Well past the watchdog (the staff notice comes at twice its time), the tries go on.
        QVERIFY(notices.count() > 0 || notices.wait(10000));
        QVERIFY(m_book->orders().isEmpty());
        m_book->clearFaults();
        if (fault == FakeOrderBook::Fault::Hang)
            f.backend->releaseHeld(FakeOrderBook::kPlaceOrderPath, FakeAnswer::failure("late", 503));
        QTRY_COMPARE_WITH_TIMEOUT(m_book->orders().size(), 1, 10000);
        // Only "no_response" counts: the receipt's printer (there is none here) reports apart.
        int noResponse = 0;
        for (const FakeRequest &r : f.backend->requests("kiosk/report-error"))
            noResponse += r.jsonObject().value("error_type").toString() == QLatin1String("no_response");
        QCOMPARE(noResponse, 1);
        QVERIFY(f.backend->count(FakeOrderBook::kPlaceOrderPath) > 1);
    }

    // Teya's top "Cancel" while the payment request is open: the dialog stays, cancelling, until
    // Teya confirms the end; only then is "payment_failed" logged and the cart given back, so a
    // second "Pay Now" never puts a second request beside the first. An end Teya never confirms
    // goes to staff, and the cart cannot pay again.
    void teyaTopCancelThenPayNow_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("cancel confirmed") << true;
        QTest::newRow("end never confirmed") << false;
    }

    void teyaTopCancelThenPayNow()
    {
        QFETCH(bool, confirmed);
        useProvider(CardProvider::Teya);
        m_teya->setLifecycle({{"PENDING_CARD_PRESENTATION", "WaitingForCard"}});
        m_teya->setCancelOutcome(confirmed ? QStringLiteral("CANCELLED") : QString());
        QSignalSpy notices(CapturedPaymentService::current(), &CapturedPaymentService::staffNoticeShown);
        CartScreenState *cart = open();
        cart->payNow();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TeyaPaymentDialogState *>(f.nav->topState()), 10000);
        auto *dialog = qobject_cast<TeyaPaymentDialogState *>(f.nav->topState());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->step(), PaymentDialogState::Step::Presenting, 10000);
        const QString first = m_teya->lastPaymentRequestId();

        // What the kiosk had done by the moment the dialog went.
        struct AtClose
        {
            int cancels = -1;
            QString status;
            QStringList events;
            QVariantMap result;
        };
        const auto atClose = std::make_shared<AtClose>();
        f.nav->whenClosed(Navigator::routeIdOf(dialog),
                          [atClose, teya = m_teya.get(), book = m_book.get(), first](const QVariant &result) {
                              atClose->cancels = teya->count(QStringLiteral("poslink/v2/payment-requests/*"), "PATCH");
                              atClose->status = teya->requestStatus(first);
                              atClose->events = book->events(1);
                              atClose->result = result.toMap();
                          });
        dialog->cancelFromTop();
        QVERIFY(dialog->isClosing());
        QCOMPARE(f.nav->topState(), dialog);
        cart->payNow(); // beneath the dialog: nothing starts while the request is live
        QTRY_VERIFY_WITH_TIMEOUT(atClose->cancels >= 0, 10000);
        QCOMPARE(atClose->cancels, 1);
        QVERIFY2(!atClose->events.contains("payment_failed"), qPrintable(atClose->events.join(',')));
        QCOMPARE(m_teya->paymentRequestsCreated(), 1);

        if (!confirmed) {
            QVERIFY(atClose->status != QLatin1String("CANCELLED"));
            QCOMPARE(atClose->result.value("outcomeUnknown").toBool(), true);
            QTRY_VERIFY(notices.count() > 0);
            QCOMPARE(KioskStorage::loadCapturedPayments().size(), 1);
            QCOMPARE(KioskStorage::loadCapturedPayments().first().toMap().value("reference").toString(), first);
            QTRY_VERIFY(m_book->events(1).contains("payment_outcome_unknown"));
            QVERIFY(!m_book->events(1).contains("payment_failed"));
            // The lines went with the payment: "Pay Now" cannot charge them again.
            QVERIFY(cart->paymentTaken());
            cart->payNow();
            QCOMPARE(m_teya->paymentRequestsCreated(), 1);
            return;
        }
        QCOMPARE(atClose->status, QStringLiteral("CANCELLED"));
        QCOMPARE(atClose->result, (QVariantMap{{"success", false}}));
        QTRY_VERIFY(m_book->events(1).contains("payment_failed"));
        QTRY_VERIFY(!cart->isProcessing());
        QCOMPARE(f.nav->topState(), cart);

        // "Pay Now" again: a new request, after the first has ended; one charge, one order.
        m_teya->setLifecycle({{"PENDING_CARD_PRESENTATION", "WaitingForCard"}, {"SUCCESSFUL", "Successful"}});
        cart->payNow();
        QTRY_COMPARE_WITH_TIMEOUT(m_book->orders().size(), 1, 10000);
        QCOMPARE(m_teya->paymentRequestsCreated(), 2);
        QCOMPARE(m_teya->requestStatus(first), QStringLiteral("CANCELLED"));
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName, 10000);
        // The first checkout's log ends failed; the second one's carries the capture.
        QCOMPARE(m_book->events(1), (QStringList{"payment_initiated", "payment_failed"}));
        QTRY_VERIFY(m_book->events(2).contains("order_placed"));
        QVERIFY(m_book->events(2).contains("payment_captured"));
        QVERIFY(!m_book->events(2).contains("payment_failed"));
    }

    // A Worldpay result whose outcome word says neither paid, refused nor cancelled: staff are
    // told (with the gateway's reference), nothing is logged as failed, and the lines cannot be
    // paid again.
    void worldpayOutcomeWordNotKnown_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("empty") << QString();
        QTest::newRow("unknown word") << QStringLiteral("pending_settlement");
    }

    void worldpayOutcomeWordNotKnown()
    {
        QFETCH(QString, outcome);
        useProvider(CardProvider::Worldpay);
        m_gateway->setReplies(QStringLiteral("/v1/payment"), {wpResult(outcome, 0, kWorldpayRef), wpComplete()});
        QSignalSpy notices(CapturedPaymentService::current(), &CapturedPaymentService::staffNoticeShown);
        CartScreenState *cart = open();
        cart->payNow();
        QTRY_VERIFY_WITH_TIMEOUT(notices.count() > 0, 10000);
        const QVariantList records = KioskStorage::loadCapturedPayments();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().toMap().value("reference").toString(), kWorldpayRef);
        QTRY_VERIFY_WITH_TIMEOUT(m_book->events(1).contains("payment_outcome_unknown"), 10000);
        QVERIFY(!m_book->events(1).contains("payment_failed"));
        QVERIFY(m_book->orders().isEmpty());
        QVERIFY(cart->paymentTaken());
        cart->payNow();
        QCOMPARE(m_gateway->sendsTo(QStringLiteral("/v1/payment")).size(), 1);
    }

    // Teya stops before anything is initiated: the customer's snack bar, the cart back, no dialog.
    void teyaStops_data()
    {
        QTest::addColumn<bool>("token");
        QTest::addColumn<QVariantMap>("terminal");
        QTest::addColumn<QString>("snackBar");
        QTest::addColumn<int>("snackBarMs");

        const QVariantMap full{{"terminal_id", "tt_1"}, {"store_id", "st_1"}};
        QTest::newRow("no token") << false << full << TeyaPaymentDialogState::kSessionExpiredText << 4000;
        QTest::newRow("no terminal") << true << QVariantMap() << TeyaPaymentDialogState::kNotConfiguredText << 4000;
        QTest::newRow("no store id") << true << QVariantMap{{"id", "tt_9"}}
                                     << QStringLiteral("Teya configuration incomplete (terminalId: \"tt_9\", storeId: \"\"). "
                                                       "Please re-configure in Control Panel.")
                                     << 5000;
    }

    void teyaStops()
    {
        QFETCH(bool, token);
        QFETCH(QVariantMap, terminal);
        QFETCH(QString, snackBar);
        QFETCH(int, snackBarMs);
        useProvider(CardProvider::Teya);
        if (!token) {
            QVariantMap session = KioskStorage::load().value();
            session.remove("teya_auth");
            session.remove("teya_token");
            KioskStorage::save(session);
        }
        if (terminal.isEmpty()) {
            QVariantMap session = KioskStorage::load().value();
            session.remove("teya_terminal");
            KioskStorage::save(session);
        } else {
            KioskStorage::saveTeyaTerminal(terminal);
        }
        CartScreenState *cart = open();
        cart->payNow();
        QTRY_VERIFY_WITH_TIMEOUT(!Presenter::instance()->history().isEmpty()
                                     && Presenter::instance()->history().constLast().kind == PresenterRequest::Kind::SnackBar,
                                 5000);
        const PresenterRequest shown = Presenter::instance()->history().constLast();
        QCOMPARE(shown.message, snackBar);
        QCOMPARE(shown.durationMs, snackBarMs);
        QTRY_VERIFY(!cart->isProcessing());
        QCOMPARE(f.nav->topState(), cart);
        QCOMPARE(m_teya->paymentRequestsCreated(), 0);
        QVERIFY(!m_book->events(1).contains("payment_initiated"));
        QVERIFY(InactivityService::current()->isEnabled());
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
        QVERIFY(InactivityService::current()->isEnabled());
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

    // A payment Dojo could not confirm: the notice with the reference until staff sign in; the
    // record itself stays for staff to resolve.
    void unknownOutcomeWaitsForStaff()
    {
        f.nav->push(makeScreenRoute(Screen::TakeawayMenu));
        CapturedPaymentService::current()->reportUnknownOutcome({"Dojo", "ts_77", 1250, "GBP"});
        QVERIFY(CapturedPaymentService::current()->isStaffNoticeShown());
        QCOMPARE(KioskStorage::loadCapturedPayments().size(), 1);
        // Navigation cannot take it away.
        f.nav->popToFirst();
        QTRY_VERIFY(CapturedPaymentService::current()->isStaffNoticeShown());
        // Nor a restart.
        restart();
        CapturedPaymentService::current()->resumeStored();
        QVERIFY(CapturedPaymentService::current()->isStaffNoticeShown());
        const PresenterRequest *notice =
            Presenter::instance()->request(Presenter::instance()->openIds().constLast());
        QVERIFY(notice->message.contains("ts_77"));
        KioskConfig::setStaffRole("staff");
        QVERIFY(!CapturedPaymentService::current()->isStaffNoticeShown());
        QCOMPARE(KioskStorage::loadCapturedPayments().size(), 1);

        // With the role already set, reaching the control panel through the door is the sign-in.
        CapturedPaymentService::current()->reportUnknownOutcome({"Dojo", "ts_78", 500, "GBP"});
        QVERIFY(CapturedPaymentService::current()->isStaffNoticeShown());
        f.nav->push(Route::page(CapturedPaymentService::kStaffScreenName, "PlaceholderScreen", new QObject));
        QVERIFY(!CapturedPaymentService::current()->isStaffNoticeShown());
        QCOMPARE(KioskStorage::loadCapturedPayments().size(), 2);
        // Seen: a restart shows no notice for them, and they stay.
        restart();
        CapturedPaymentService::current()->resumeStored();
        QVERIFY(!CapturedPaymentService::current()->isStaffNoticeShown());
        QCOMPARE(KioskStorage::loadCapturedPayments().size(), 2);
    }

    // A refused order sends the customer to staff; once staff have signed in and left, the cart
    // screen is there again. The lines charged must not be there to be paid a second time, from
    // this cart screen or from a new one opened on the same cart.
    void paidLinesCannotBePaidAgainAfterTheNotice()
    {
        m_book->queueFault(FakeOrderBook::Fault::Refuse, 100000);
        QSignalSpy notices(CapturedPaymentService::current(), &CapturedPaymentService::staffNoticeShown);
        CartScreenState *cart = open();
        cart->payNow();
        QTRY_VERIFY_WITH_TIMEOUT(notices.count() > 0, 5000);
        QCOMPARE(m_dojo->sessionsCreated(), 1);

        KioskConfig::setStaffRole("staff");
        QVERIFY(!CapturedPaymentService::current()->isStaffNoticeShown());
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

    // The notice over the provider's "Payment Successful!" view (which has no way out of its own).
    // Staff come in through the door and leave the panel: the next customer finds the first
    // route, with no payment dialog and no paid cart; the order is still placed, and no success
    // screen opens over whoever orders next.
    void leavingThePanelAfterTheNoticeGoesHome_data()
    {
        QTest::addColumn<FakeOrderBook::Fault>("fault");
        QTest::addColumn<QString>("roleBefore"); // already signed in: reaching the panel is the sign-in

        QTest::newRow("refused, PIN sign-in") << FakeOrderBook::Fault::Refuse << QString();
        QTest::newRow("slow, PIN sign-in") << FakeOrderBook::Fault::Drop << QString();
        QTest::newRow("refused, signed in already") << FakeOrderBook::Fault::Refuse << QStringLiteral("admin");
    }

    void leavingThePanelAfterTheNoticeGoesHome()
    {
        QFETCH(FakeOrderBook::Fault, fault);
        QFETCH(QString, roleBefore);
        FakeStaffAccounts accounts;
        accounts.token = kToken;
        accounts.adminPin = QStringLiteral("2468");
        accounts.staffPin = QStringLiteral("1357");
        installStaffAuth(*f.backend, accounts);
        installStaffDoor();
        ControlPanelScreenState::setConfigRefresherForTests([]() -> QCoro::Task<void> { co_return; });
        auto restoreRefresher = qScopeGuard([] { ControlPanelScreenState::setConfigRefresherForTests({}); });
        if (!roleBefore.isEmpty())
            KioskConfig::setStaffRole(roleBefore);
        Presenter::instance()->setResponder([](int id, const PresenterRequest &r) {
            if (r.tag == Checkout::kAllergyTag)
                QTimer::singleShot(0, Presenter::instance(), [id] { Presenter::instance()->answer(id, Checkout::kOk); });
            if (r.tag == ControlPanelPinDialogState::kTag) {
                QPointer<ControlPanelPinDialogState> sheet(qobject_cast<ControlPanelPinDialogState *>(r.state.data()));
                QTimer::singleShot(0, Presenter::instance(), [sheet] {
                    if (!sheet)
                        return;
                    VirtualKeyboardController pad(sheet->pinController(), true);
                    for (const QChar c : QStringLiteral("2468"))
                        pad.pressKey(QString(c));
                });
            }
        });

        m_book->queueFault(fault, 100000);
        QSignalSpy notices(CapturedPaymentService::current(), &CapturedPaymentService::staffNoticeShown);
        CartScreenState *cart = open();
        QPointer<CartScreenState> cartGuard(cart);
        cart->payNow();
        QTRY_VERIFY_WITH_TIMEOUT(notices.count() > 0, 10000);
        auto *dialog = qobject_cast<DojoPaymentDialogState *>(f.nav->topState());
        QVERIFY(dialog);
        QCOMPARE(dialog->step(), PaymentDialogState::Step::Success);
        QVERIFY(!dialog->showCancelButton());

        // The notice's logo.
        StaffDoor::openFor(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->currentScreenName(), CapturedPaymentService::kStaffScreenName, 10000);
        QVERIFY(!CapturedPaymentService::current()->isStaffNoticeShown());
        auto *panel = qobject_cast<ControlPanelScreenState *>(f.nav->topState());
        QVERIFY(panel);
        // Nothing changes beneath the panel while staff are there.
        QVERIFY(f.nav->routeOf(dialog));
        panel->handleBack();

        QTRY_COMPARE_WITH_TIMEOUT(f.nav->depth(), 1, 10000);
        QCOMPARE(f.nav->currentScreenName(), QStringLiteral("Test Start"));
        QTRY_VERIFY_WITH_TIMEOUT(!cartGuard, 10000);
        QCOMPARE(m_cart->count(), 0);
        QVERIFY(!CapturedPaymentService::current()->isStaffNoticeShown());
        QVERIFY(!CapturedPaymentService::current()->isPlacingShown());

        // A lost connection is tried again; a refusal staff have seen waits for them. A try
        // already on its way when staff signed in is answered first (refused): from then on
        // nothing is tried without staff.
        const QVariantList records = KioskStorage::loadCapturedPayments();
        QCOMPARE(records.size(), 1);
        const QString id = records.first().toMap().value("id").toString();
        if (fault == FakeOrderBook::Fault::Refuse) {
            QTRY_VERIFY_WITH_TIMEOUT(!CapturedPaymentService::current()->isTrying(id), 10000);
            const int tries = f.backend->count(FakeOrderBook::kPlaceOrderPath);
            m_book->clearFaults();
            QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), tries);
            QVERIFY(m_book->orders().isEmpty());
            QVERIFY(CapturedPaymentService::current()->placeAgain(id));
        } else {
            m_book->clearFaults();
        }
        // The order is placed and printed, the first route stays.
        QTRY_COMPARE_WITH_TIMEOUT(m_book->orders().size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(KioskStorage::loadCapturedPayments().isEmpty(), 10000);
        QTest::qWait(TimeScale::scaled(1000));
        QCOMPARE(f.nav->depth(), 1);
        QCOMPARE(m_dojo->sessionsCreated(), 1);
    }

    // Staff took in hand a payment whose order the backend keeps refusing, and left; its order is
    // not tried again until staff ask. Later, staff are called to the panel while the next customer
    // is at the cart: leaving the panel brings that customer's cart back, not the first route.
    void laterPanelVisitKeepsTheNextCustomersCart()
    {
        FakeStaffAccounts accounts;
        accounts.token = kToken;
        accounts.adminPin = QStringLiteral("2468");
        accounts.staffPin = QStringLiteral("1357");
        installStaffAuth(*f.backend, accounts);
        installStaffDoor();
        ControlPanelScreenState::setConfigRefresherForTests([]() -> QCoro::Task<void> { co_return; });
        auto restoreRefresher = qScopeGuard([] { ControlPanelScreenState::setConfigRefresherForTests({}); });
        // Who signs in at each visit: first a member of staff, then an admin.
        auto signIns = std::make_shared<QList<QPair<QString, QString>>>(QList<QPair<QString, QString>>{
            {StaffPermissions::kRoleStaff, QStringLiteral("1357")}, {StaffPermissions::kRoleAdmin, QStringLiteral("2468")}});
        Presenter::instance()->setResponder([signIns](int id, const PresenterRequest &r) {
            if (r.tag == Checkout::kAllergyTag)
                QTimer::singleShot(0, Presenter::instance(), [id] { Presenter::instance()->answer(id, Checkout::kOk); });
            if (r.tag == ControlPanelPinDialogState::kTag && !signIns->isEmpty()) {
                const QPair<QString, QString> who = signIns->takeFirst();
                QPointer<ControlPanelPinDialogState> sheet(qobject_cast<ControlPanelPinDialogState *>(r.state.data()));
                QTimer::singleShot(0, Presenter::instance(), [sheet, who] {
                    if (!sheet)
                        return;
                    sheet->selectRole(who.first);
                    VirtualKeyboardController pad(sheet->pinController(), true);
                    for (const QChar c : who.second)
                        pad.pressKey(QString(c));
                });
            }
        });
        auto leavePanel = [this] {
            auto *panel = qobject_cast<ControlPanelScreenState *>(f.nav->topState());
            QVERIFY(panel);
            panel->handleBack();
        };

        m_book->queueFault(FakeOrderBook::Fault::Refuse, 100000);
        QSignalSpy notices(CapturedPaymentService::current(), &CapturedPaymentService::staffNoticeShown);
        CartScreenState *cart = open();
        cart->payNow();
        QTRY_VERIFY_WITH_TIMEOUT(notices.count() > 0, 5000);
        StaffDoor::openFor(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->currentScreenName(), CapturedPaymentService::kStaffScreenName, 5000);
        QCOMPARE(KioskConfig::staffRole(), StaffPermissions::kRoleStaff);
        leavePanel();
        QTRY_COMPARE(f.nav->depth(), 1);
        // Not tried again on its own once staff have seen the refusal (a try on its way as they
        // signed in is answered, refused, first).
        const QString firstId = KioskStorage::loadCapturedPayments().value(0).toMap().value("id").toString();
        QVERIFY(!firstId.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!CapturedPaymentService::current()->isTrying(firstId), 10000);
        const int tries = f.backend->count(FakeOrderBook::kPlaceOrderPath);
        QVERIFY(!CapturedPaymentService::current()->isStaffNoticeShown());
        QCOMPARE(notices.count(), 1);

        // The next customer, at the cart, needs staff.
        m_cart->add(CartItem(burger(), 1, {}, 6.25));
        CartScreenState *next = open();
        QPointer<CartScreenState> nextGuard(next);
        const int depth = f.nav->depth();
        StaffDoor::openFor(next);
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->currentScreenName(), CapturedPaymentService::kStaffScreenName, 5000);
        QCOMPARE(KioskConfig::staffRole(), StaffPermissions::kRoleAdmin);
        leavePanel();
        QTRY_COMPARE(f.nav->depth(), depth);
        // Whatever the panel's close set going has run through.
        QTest::qWait(TimeScale::scaled(1000));
        QVERIFY2(nextGuard, "the next customer's cart was torn down");
        QVERIFY(f.nav->topState() == next);
        QCOMPARE(f.nav->depth(), depth);
        QCOMPARE(m_cart->count(), 1);

        // The first payment's order is placed when staff ask, and only then.
        QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), tries);
        m_book->clearFaults();
        const QVariantList records = KioskStorage::loadCapturedPayments();
        QCOMPARE(records.size(), 1);
        QVERIFY(CapturedPaymentService::current()->placeAgain(records.first().toMap().value("id").toString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_book->orders().size(), 1, 10000);
        QTRY_VERIFY(KioskStorage::loadCapturedPayments().isEmpty());
    }

    // A capture stored before a restart, taken up at start-up while the backend cannot be reached:
    // like a live capture, network failures are tried again quietly until the order is placed.
    // No "order_failed" and no staff notice before the notice time.
    void resumeRetriesNetworkFailuresQuietly_data()
    {
        QTest::addColumn<FakeOrderBook::Fault>("fault");
        QTest::addColumn<int>("drops"); // placement requests after the restart that fail so
        QTest::addColumn<bool>("staffNotice");

        QTest::newRow("first request dropped") << FakeOrderBook::Fault::Drop << 1 << false;
        QTest::newRow("first requests dropped") << FakeOrderBook::Fault::Drop << 4 << false;
        QTest::newRow("stored, answer lost") << FakeOrderBook::Fault::StoreThenDrop << 1 << false;
        QTest::newRow("backend down at the start") << FakeOrderBook::Fault::Refuse << -1 << false;
        // The kiosk's session is renewed by the start-up after the resume's first try: that try
        // got no order, and no refusal of it either.
        QTest::newRow("session not yet renewed") << FakeOrderBook::Fault::Refuse << -2 << false;
        QTest::newRow("dropped past the notice time") << FakeOrderBook::Fault::Drop << 100000 << true;
    }

    void resumeRetriesNetworkFailuresQuietly()
    {
        QFETCH(FakeOrderBook::Fault, fault);
        QFETCH(int, drops);
        QFETCH(bool, staffNotice);
        m_book->queueFault(FakeOrderBook::Fault::Hang);
        CartScreenState *cart = open();
        cart->payNow();
        QVERIFY(f.backend->waitForRequests(FakeOrderBook::kPlaceOrderPath));
        QCOMPARE(KioskStorage::loadCapturedPayments().size(), 1);
        QTRY_VERIFY(m_book->events(1).contains("payment_captured"));

        restart();
        auto unauthorised = std::make_shared<int>(0);
        if (drops >= 0)
            m_book->queueFault(fault, drops);
        else if (drops == -1)
            KioskApi::setApiRootForTests(FakeHttpServer::refusedUrl().toString());
        else
            f.backend->on("POST", FakeOrderBook::kPlaceOrderPath, [this, unauthorised](const FakeRequest &r) {
                if ((*unauthorised)++ < 2)
                    return FakeAnswer::failure(QStringLiteral("Unauthenticated."), 401);
                return m_book->placeOrder(r);
            });
        QSignalSpy notices(CapturedPaymentService::current(), &CapturedPaymentService::staffNoticeShown);
        const int before = f.backend->count(FakeOrderBook::kPlaceOrderPath);
        CapturedPaymentService::current()->resumeStored();
        QVERIFY(CapturedPaymentService::current()->isPlacingShown());
        // The run before the restart is gone; its request with it.
        f.backend->releaseHeld(FakeOrderBook::kPlaceOrderPath, FakeAnswer::drop());

        if (staffNotice) {
            QTRY_VERIFY_WITH_TIMEOUT(notices.count() > 0, 5000);
            QVERIFY(m_book->orders().isEmpty());
            QVERIFY(f.backend->count(FakeOrderBook::kPlaceOrderPath) - before > 2);
            m_book->clearFaults();
        } else if (drops == -1) {
            // A try has met the closed door (the kiosk counts itself offline) before the backend comes back.
            QTRY_VERIFY_WITH_TIMEOUT(KioskConfig::internetOffline(), 5000);
            KioskApi::setApiRootForTests(f.backend->apiRoot().toString());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(f.backend->count(FakeOrderBook::kPlaceOrderPath) - before > drops, 5000);
        }
        if (drops == -2)
            QTRY_VERIFY(*unauthorised > 2);
        QTRY_COMPARE_WITH_TIMEOUT(m_book->orders().size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName, 10000);
        QTRY_VERIFY(m_book->events(1).contains("order_placed"));
        QCOMPARE(notices.count() > 0, staffNotice);
        QVERIFY2(!m_book->events(1).contains("order_failed"), qPrintable(m_book->events(1).join(',')));
        QVERIFY(!CapturedPaymentService::current()->isStaffNoticeShown());
        QCOMPARE(m_book->orders().first().idempotencyKey, QByteArray("1"));
    }

    // The answer to a placement is lost after the backend stored the order. Every try carries one
    // key, so the tries make one order, whatever the capture carries: an order log id, the
    // provider's reference, or neither (an order log that could not be created and a Worldpay
    // result without a payment id).
    void lostAnswerIsOneOrderWhateverTheCaptureCarries_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<int>("orderLogId"); // 0: none

        QTest::newRow("order log") << QStringLiteral("ts_6") << 7;
        QTest::newRow("reference, no order log") << QStringLiteral("ts_6") << 0;
        QTest::newRow("neither reference nor order log") << QString() << 0;
    }

    void lostAnswerIsOneOrderWhateverTheCaptureCarries()
    {
        QFETCH(QString, reference);
        QFETCH(int, orderLogId);
        // Stored, then the answer lost; the resends lost too, until the placement loop's own try.
        m_book->queueFault(FakeOrderBook::Fault::StoreThenDrop);
        m_book->queueFault(FakeOrderBook::Fault::Drop, 2);
        OrderContent content;
        content.lines = {CartItem(burger(), 1, {}, 6.25)};
        content.amounts = OrderAmounts::from(6.25, 0);
        const std::optional<int> logId = orderLogId ? std::optional<int>(orderLogId) : std::nullopt;
        CapturedPaymentService::current()->handOver(
            {{"Worldpay", reference, 625, "GBP"}, "worldpay", content, logId, std::nullopt});
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName, 10000);
        QVERIFY(KioskStorage::loadCapturedPayments().isEmpty());
        QCOMPARE(m_book->orders().size(), 1);
        const QList<FakeRequest> tries = f.backend->requests(FakeOrderBook::kPlaceOrderPath);
        QVERIFY(tries.size() > 3);
        const QByteArray key = tries.first().header("Idempotency-Key");
        QVERIFY(!key.isEmpty());
        for (const FakeRequest &r : tries)
            QCOMPARE(r.header("Idempotency-Key"), key);
        if (orderLogId)
            QCOMPARE(key, QByteArray::number(orderLogId));
        else if (!reference.isEmpty())
            QCOMPARE(key, reference.toUtf8());
    }

    // Reported twice (a provider's repeat): one record, one order.
    void sameCaptureTwiceIsOneOrder()
    {
        OrderContent content;
        content.lines = {CartItem(burger(), 1, {}, 6.25)};
        content.amounts = OrderAmounts::from(6.25, 0);
        const CapturedPaymentService::Capture capture{{"Dojo", "ts_5", 625, "GBP"}, "dojo", content, std::nullopt, std::nullopt};
        CapturedPaymentService::current()->handOver(capture);
        CapturedPaymentService::current()->handOver(capture);
        QTRY_COMPARE(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName);
        QCOMPARE(m_book->orders().size(), 1);
        // Without an order log the key is the provider's reference.
        QCOMPARE(m_book->orders().first().idempotencyKey, QByteArray("ts_5"));
        QVERIFY(!m_book->orders().first().body.contains("order_log_id"));
    }



    // The notice for a payment whose outcome is not known says so, and always names a reference:
    // the provider's id, else the kiosk's own reference of the payment.
    void unknownOutcomeNoticeNamesAReference_data()
    {
        QTest::addColumn<QString>("providerId");
        QTest::addColumn<bool>("journalled");
        QTest::newRow("the provider's id") << QStringLiteral("tpr_9") << true;
        QTest::newRow("no provider id: the kiosk's reference") << QString() << true;
        QTest::newRow("no provider id, no journal record") << QString() << false;
    }

    void unknownOutcomeNoticeNamesAReference()
    {
        QFETCH(QString, providerId);
        QFETCH(bool, journalled);
        f.nav->push(makeScreenRoute(Screen::TakeawayMenu));
        QString kioskReference;
        if (journalled) {
            const QString id = PaymentJournal::begin("Teya", {"teya", {}}, 1250, "GBP", {});
            kioskReference = PaymentJournal::started().first().value("kiosk_reference").toString();
            QVERIFY(!kioskReference.isEmpty());
            CapturedPaymentService::current()->reportUnknownOutcome({"Teya", providerId, 1250, "GBP"});
            PaymentJournal::settled(id);
        } else {
            CapturedPaymentService::current()->reportUnknownOutcome({"Teya", providerId, 1250, "GBP"});
        }
        QVERIFY(CapturedPaymentService::current()->isStaffNoticeShown());
        const PresenterRequest *notice = Presenter::instance()->request(Presenter::instance()->openIds().constLast());
        QCOMPARE(notice->title, CapturedPaymentService::kUnknownNoticeTitle);
        const QVariantMap shown = notice->properties.value("payments").toList().first().toMap();
        QCOMPARE(shown.value("state").toString(), CapturedPaymentService::kUnknownNoticeState);
        const QString reference = shown.value("reference").toString();
        QVERIFY(!reference.isEmpty());
        if (!providerId.isEmpty())
            QCOMPARE(reference, providerId);
        else if (journalled)
            QCOMPARE(reference, kioskReference);
        QVERIFY(notice->message.contains(reference));
        // The control panel's row names the same payment.
        const QVariantList rows = ControlPanelScreenState::paymentRowsOf(KioskStorage::loadCapturedPayments());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toMap().value("reference").toString(), reference);
        QVERIFY(!PaymentJournal::isLive());
    }

    // The run ends mid-payment (no shutdown path: only what was on disk then is left) and a new
    // one starts from the same files. The payment's started record is looked up where the
    // provider allows it: Dojo's captured intent becomes one order; Teya, which offers no such
    // look-up, an open record with the staff notice that says the outcome is not known.
    void killDuringALivePayment_data()
    {
        QTest::addColumn<CardProvider>("provider");
        QTest::addColumn<QString>("dojoEnd"); // the intent's status at the new start-up
        QTest::addColumn<int>("orders");
        QTest::newRow("Dojo found captured") << CardProvider::Dojo << QStringLiteral("Captured") << 1;
        QTest::newRow("Dojo found cancelled") << CardProvider::Dojo << QStringLiteral("Canceled") << 0;
        QTest::newRow("Teya") << CardProvider::Teya << QString() << 0;
    }

    void killDuringALivePayment()
    {
        QFETCH(CardProvider, provider);
        QFETCH(QString, dojoEnd);
        QFETCH(int, orders);
        useProvider(provider);
        m_dojo->setLifecycle({kInitiated});
        if (m_teya)
            m_teya->setLifecycle({{"PENDING_CARD_PRESENTATION", "WaitingForCard"}});

        CartScreenState *cart = open();
        cart->payNow();
        // On disk, with the provider's id, while the terminal waits for the card.
        QTRY_VERIFY_WITH_TIMEOUT(!PaymentJournal::started().isEmpty()
                                     && !PaymentJournal::started().first().value("reference").toString().isEmpty(),
                                 10000);
        const QVariantMap started = PaymentJournal::started().first();
        const QString reference = provider == CardProvider::Dojo ? m_dojo->lastSessionId() : m_teya->lastPaymentRequestId();
        QCOMPARE(started.value("reference").toString(), reference);
        QCOMPARE(started.value("amount_minor").toLongLong(), 1250);
        QVERIFY(PaymentJournal::isLive());
        // What the disk holds at the kill.
        QFile file(KioskStorage::paymentRecordsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray atKill = file.readAll();
        file.close();

        // This process's payment is let go, and the file is put back as the kill left it.
        f.nav->popToFirst();
        QTRY_COMPARE_WITH_TIMEOUT(DojoPayment::liveCount() + TeyaPayment::liveCount(), 0, 20000);
        QVERIFY(!PaymentJournal::isLive());
        if (provider == CardProvider::Dojo)
            m_dojo->settleSession(reference, dojoEnd);
        const int ordersBefore = m_book->orders().size();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(atKill);
        file.close();

        restart();
        configureProviders();
        QVERIFY(PaymentJournal::isLive());
        CapturedPaymentService::current()->resumeStored();
        QTRY_VERIFY_WITH_TIMEOUT(!PaymentJournal::isLive(), 10000);

        if (orders > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(m_book->orders().size(), ordersBefore + orders, 10000);
            const FakeOrderBook::Order order = m_book->orders().last();
            QCOMPARE(order.body.value("total").toDouble(), 12.5);
            QCOMPARE(order.idempotencyKey, QByteArray("1"));
            QTRY_VERIFY(KioskStorage::loadCapturedPayments().isEmpty());
            QTRY_VERIFY(m_book->events(1).contains("order_placed"));
        } else if (provider == CardProvider::Teya) {
            const QVariantList records = KioskStorage::loadCapturedPayments();
            QCOMPARE(records.size(), 1);
            QCOMPARE(records.first().toMap().value("kind").toString(), QStringLiteral("unknown"));
            QVERIFY(CapturedPaymentService::current()->isStaffNoticeShown());
            const PresenterRequest *notice =
                Presenter::instance()->request(Presenter::instance()->openIds().constLast());
            QCOMPARE(notice->title, CapturedPaymentService::kUnknownNoticeTitle);
            QVERIFY2(notice->message.contains(reference), qPrintable(notice->message));
            const QVariantList rows = ControlPanelScreenState::paymentRowsOf(records);
            QCOMPARE(rows.first().toMap().value("stateText").toString(), ControlPanelScreenState::kUnknownStateText);
            QCOMPARE(rows.first().toMap().value("reference").toString(), reference);
            QCOMPARE(m_book->orders().size(), ordersBefore);
        } else {
            // Nothing taken: nothing to place, nothing for staff.
            QVERIFY(KioskStorage::loadCapturedPayments().isEmpty());
            QVERIFY(!CapturedPaymentService::current()->isStaffNoticeShown());
            QCOMPARE(m_book->orders().size(), ordersBefore);
        }
    }

    // Exit Kiosk (from the control panel over a Dojo dialog still waiting for the card), the
    // updater's install and checkout are refused while the payment is live, naming it; once it
    // has ended they go ahead.
    void liveStopsExitUpdateAndASecondPayment_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("Exit Kiosk") << QStringLiteral("exit");
        QTest::newRow("update install") << QStringLiteral("update");
        QTest::newRow("a second Pay Now") << QStringLiteral("pay");
    }

    void liveStopsExitUpdateAndASecondPayment()
    {
        QFETCH(QString, what);
        m_dojo->setLifecycle({kInitiated});
        int exits = 0;
        SystemActions::current()->setForTests([](const QString &) {}, [&exits](int) { ++exits; });
        KioskConfig::setStaffRole(QStringLiteral("admin"));
        ControlPanelScreenState::setConfigRefresherForTests([]() -> QCoro::Task<void> { co_return; });
        auto restoreRefresher = qScopeGuard([] { ControlPanelScreenState::setConfigRefresherForTests({}); });
        Presenter::instance()->setResponder([](int id, const PresenterRequest &r) {
            if (r.tag == Checkout::kAllergyTag || r.tag == ControlPanelScreenState::kExitConfirmTag)
                QTimer::singleShot(0, Presenter::instance(), [id, r] {
                    Presenter::instance()->answer(id, r.tag == Checkout::kAllergyTag ? Checkout::kOk
                                                                                     : ControlPanelScreenState::kExitConfirmButton);
                });
        });
        auto busyNotices = [] {
            int n = 0;
            for (const PresenterRequest &r : Presenter::instance()->history())
                n += r.tag == PaymentJournal::kBusyTag ? 1 : 0;
            return n;
        };

        CartScreenState *cart = open();
        cart->payNow();
        QTRY_VERIFY_WITH_TIMEOUT(!PaymentJournal::started().isEmpty()
                                     && !PaymentJournal::started().first().value("reference").toString().isEmpty(),
                                 10000);
        const QString session = m_dojo->lastSessionId();
        QPointer<DojoPaymentDialogState> dialog(qobject_cast<DojoPaymentDialogState *>(f.nav->topState()));
        // Staff open the panel over the payment dialog (and again after the order took the kiosk
        // to its success screen).
        QPointer<ControlPanelScreenState> panel;
        auto attempt = [&] {
            if (what != "pay" && !panel) {
                panel = new ControlPanelScreenState;
                f.nav->push(Route::page(CapturedPaymentService::kStaffScreenName, "PlaceholderScreen", panel.data()));
            }
            if (what == "exit") {
                panel->run(PanelAction::ExitKiosk);
            } else if (what == "update") {
                UpdateOffer offer;
                offer.hasUpdate = true;
                offer.latestVersion = QStringLiteral("9.9.9");
                // Not https: past the payment check the install stops at once, without a download.
                offer.downloadUrl = QStringLiteral("http://127.0.0.1:9/kiosk.zip");
                runDetached(Updater::downloadAndInstall(panel, offer, {}), "test update");
            } else {
                f.nav->push(CartScreenState::makeRoute(m_cart.get(), 1));
                qobject_cast<CartScreenState *>(f.nav->topState())->payNow();
            }
        };
        attempt();
        QVERIFY(dialog && f.nav->routeOf(dialog));
        QTRY_COMPARE(busyNotices(), what == "pay" ? 0 : 1);
        if (what == "pay") {
            QTRY_VERIFY(Presenter::instance()->history().constLast().message == Checkout::kCardBusyText
                        || Presenter::instance()->history().constLast().title == Checkout::kCardBusyText);
        } else {
            const PresenterRequest *busy = nullptr;
            for (const PresenterRequest &r : Presenter::instance()->history())
                busy = r.tag == PaymentJournal::kBusyTag ? &r : busy;
            QVERIFY2(busy->message.contains(session), qPrintable(busy->message));
            QVERIFY2(busy->message.contains(QString::fromUtf8("£12.50")), qPrintable(busy->message));
        }
        QCOMPARE(exits, 0);
        QCOMPARE(m_dojo->sessionsCreated(), 1);

        // The customer pays: the order follows, and the journal has nothing live.
        m_dojo->settleSession(session, QStringLiteral("Captured"));
        QTRY_COMPARE_WITH_TIMEOUT(m_book->orders().size(), 1, 10000);
        QTRY_VERIFY(!PaymentJournal::isLive());
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName, 10000);
        const int noticesBefore = busyNotices();
        if (what == "pay")
            m_cart->add(CartItem(burger(), 1, {}, 6.25));
        attempt();
        if (what == "exit")
            QTRY_COMPARE(exits, 1);
        else if (what == "update")
            QTRY_VERIFY(std::any_of(Presenter::instance()->history().cbegin(), Presenter::instance()->history().cend(),
                                    [](const PresenterRequest &r) { return r.message.contains("Update failed"); }));
        else
            QTRY_COMPARE_WITH_TIMEOUT(m_dojo->sessionsCreated(), 2, 10000);
        QCOMPARE(busyNotices(), noticesBefore);
    }

private:
    // The provider staff set up, on its fake; the others left unconfigured.
    void useProvider(CardProvider provider)
    {
        if (provider == CardProvider::Dojo)
            return;
        KioskStorage::clearDojoTerminal();
        if (provider == CardProvider::Teya) {
            m_teya = std::make_unique<FakeTeyaServer>();
            QVERIFY(m_teya->start());
            m_teya->setClient("teya-client", "teya-secret");
            TeyaService::setBaseUrls(m_teya->baseUrl(), m_teya->baseUrl());
            m_teya->setLifecycle({{"PENDING_CARD_PRESENTATION", "WaitingForCard"}, {"SUCCESSFUL", "Successful"}});
            TeyaTokens::store(QJsonObject{{"access_token", m_teya->issueAccessToken("device")}, {"expires_in", 3600}},
                              QString::fromLatin1(TeyaTokens::kDeviceType));
            KioskStorage::saveTeyaTerminal({{"terminal_id", "tt_1"}, {"store_id", "st_1"}});
            KioskStorage::saveTeyaActive(true);
            return;
        }
        WorldpayService::setExtraCaCertificatesForTests(FakeWorldpayGateway::testCaCertificates(kWpTlsDir));
        m_gateway = std::make_unique<FakeWorldpayGateway>(kWpTlsDir);
        QVERIFY(m_gateway->listen());
        WorldpayService::setGatewayUrlOverrideForTests(m_gateway->baseUrl());
        m_gateway->setReplies(QStringLiteral("/v1/payment"), worldpayApproved());
        f.backend->on("POST", "kiosk/update-payment-status", FakeAnswer::ok());
        KioskStorage::saveWorldpayActive();
        KioskStorage::saveWorldpayLicenseKey(wpCredential(7200, QStringLiteral("hand-off")));
    }

    // The kiosk's configuration as init() sets it, after a restart forgot it.
    void configureProviders()
    {
        KioskConfig::initialize(QJsonObject{
            {"data",
             QJsonObject{{"kiosk", QJsonObject{{"currency_symbol", "£"}, {"dojo_api_key", "sk_test"},
                                               {"teya_client_id", "teya-client"}, {"teya_client_secret", "teya-secret"}}}}}});
    }

    CartScreenState *open()
    {
        f.nav->push(makeScreenRoute(Screen::TakeawayMenu));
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
        f.nav = f.shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
        Presenter::instance()->setResponder([](int, const PresenterRequest &) {});
    }

    ScreenFixture f;
    std::unique_ptr<FakeOrderBook> m_book;
    std::unique_ptr<FakeDojoServer> m_dojo;
    std::unique_ptr<FakeTeyaServer> m_teya;
    std::unique_ptr<FakeWorldpayGateway> m_gateway;
    std::unique_ptr<CartList> m_cart;
};

QTEST_MAIN(TestCardHandOff)
#include "tst_card_hand_off.moc"
