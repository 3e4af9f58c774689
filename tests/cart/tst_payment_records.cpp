// Captured and unconfirmed card payments against the kiosk's own housekeeping, on the 127.0.0.1
// fakes (backend order book, kitchen printer) under the real app shell: activation, deactivation,
// session expiry, the splash's configuration load, restarts and staff sign-ins. Every row ends with
// exactly one order and one kitchen ticket, or with the payment open under Payments in the control
// panel and no order.

#include "support/log_capture.h"
#include "support/screen_fixture.h"

#include "cart/captured_payment_service.h"
#include "cart/order_success_screen_state.h"
#include "core/detached_task.h"
#include "components/sheet_requests.h"
#include "core/config_poller.h"
#include "entry/splash_screen_state.h"
#include "fakes/fake_orders.h"
#include "fakes/fake_tcp_printer.h"
#include "payments/payment_journal.h"
#include "staff/control_panel_screen_state.h"
#include "staff/staff_permissions.h"

#include <QJsonArray>

using namespace kelvo;
using namespace kelvo::test;

namespace {

enum class Scenario {
    Activation,
    Deactivation,
    ExpiryThenActivation,
    PlacedWhileSplashAwaits,
    CapturedWhileSplashAwaits,
    RefusedSeenThenAccepted,
    PlaceAgain,
    MarkResolved,
    UnknownOutcome,
    RecordVanished,
};

enum class End { OneOrder, OpenRecord, Resolved };

const QString kReference = QStringLiteral("ts_501");
const QString kNewToken = QStringLiteral("activated-token");

MenuProduct burger()
{
    return MenuProduct::fromApiJson(QJsonObject{{"id", 5}, {"name", "Burger"}, {"price", 6.25}, {"category_id", "1"}});
}

CapturedPaymentService::Capture capture()
{
    CapturedPaymentService::Capture c;
    c.capture = CardCapture{QStringLiteral("Dojo"), kReference, 1250, QStringLiteral("GBP")};
    c.providerKey = QStringLiteral("dojo");
    c.content.lines = {CartItem(burger(), 2, {}, 6.25)};
    c.content.amounts.subtotal = 12.5;
    c.content.amounts.total = 12.5;
    return c;
}

// What the backend answers an activation: the whole new session.
QVariantMap activationAnswer()
{
    return QVariantMap{{QStringLiteral("success"), true},
                       {QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), kNewToken}}},
                       {QStringLiteral("activation_code"), QStringLiteral("NEW-CODE")}};
}

} // namespace

Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(End)

class TestPaymentRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        LogCapture::install();
        qputenv("CUPS_SERVER", "/nonexistent/kelvo-test-cups.sock");
    }

    void init()
    {
        f.init();
        m_book = std::make_unique<FakeOrderBook>();
        m_book->install(*f.backend);
        f.backend->on("POST", "kiosk/report-error", FakeAnswer::ok());
        f.backend->on("POST", "kiosk/deactivate", FakeAnswer::ok());
        KioskConfig::initialize(QJsonObject{
            {"data", QJsonObject{{"kiosk", QJsonObject{{"currency_symbol", "£"}, {"dojo_api_key", "sk_test"}}}}}});
        KioskConfig::setCurrencySymbol(QString::fromUtf8("£"));
        m_kitchen = std::make_unique<FakeTcpPrinter>();
        QVERIFY(m_kitchen->start());
        usePrinter();
        KioskConfig::setPermissions(StaffPermissions::allGranted());
        // Staff answer "Yes" to every question.
        Presenter::instance()->setResponder([](int id, const PresenterRequest &r) {
            if (r.tag == ConfirmSheet::kTag)
                QTimer::singleShot(0, Presenter::instance(), [id] { Presenter::instance()->answer(id, ConfirmSheet::kYes); });
        });
    }

    void cleanup()
    {
        // The run's card payment service goes, its loops with it, before the fakes do.
        composeFreshApp();
        f.cleanup();
        m_book.reset();
        m_kitchen.reset();
    }

    void housekeeping_data()
    {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<End>("end");
        QTest::newRow("capture, then activation") << Scenario::Activation << End::OneOrder;
        QTest::newRow("capture, then deactivation (refused)") << Scenario::Deactivation << End::OneOrder;
        QTest::newRow("capture, session expiry, re-activation") << Scenario::ExpiryThenActivation << End::OneOrder;
        QTest::newRow("placed while the splash awaits its configuration") << Scenario::PlacedWhileSplashAwaits << End::OneOrder;
        QTest::newRow("captured while the splash awaits its configuration") << Scenario::CapturedWhileSplashAwaits << End::OneOrder;
        QTest::newRow("refused, seen by staff, backend accepts later") << Scenario::RefusedSeenThenAccepted << End::OpenRecord;
        QTest::newRow("refused, Place order again") << Scenario::PlaceAgain << End::OneOrder;
        QTest::newRow("refused, Mark as resolved") << Scenario::MarkResolved << End::Resolved;
        QTest::newRow("outcome unknown, two sign-ins and a restart") << Scenario::UnknownOutcome << End::OpenRecord;
        QTest::newRow("placement succeeds after its record went") << Scenario::RecordVanished << End::OneOrder;
    }

    void housekeeping()
    {
        QFETCH(Scenario, scenario);
        QFETCH(End, end);
        CapturedPaymentService *service = CapturedPaymentService::current();

        switch (scenario) {
        case Scenario::Activation:
        case Scenario::Deactivation:
        case Scenario::ExpiryThenActivation: {
            // The backend cannot be reached while the housekeeping runs.
            m_book->queueFault(FakeOrderBook::Fault::Drop, 100000);
            service->handOver(capture());
            QVERIFY(f.backend->waitForRequests(FakeOrderBook::kPlaceOrderPath));
            if (scenario == Scenario::Deactivation) {
                f.nav->push(ControlPanelScreenState::makeRoute(0));
                auto *panel = qobject_cast<ControlPanelScreenState *>(f.nav->topState());
                QVERIFY(panel);
                panel->confirmDeactivate();
                const PresenterRequest *notice = lastRequest(ControlPanelScreenState::kPaymentsWaitingTag);
                QVERIFY(notice);
                QCOMPARE(notice->message, QStringLiteral("Payments waiting for an order: 1. Resolve them under "
                                                         "Payments before deactivating."));
                QCOMPARE(f.backend->count(QStringLiteral("kiosk/deactivate")), 0);
                QVERIFY(KioskStorage::load());
            } else {
                if (scenario == Scenario::ExpiryThenActivation)
                    ConfigPoller::handleSessionExpired();
                // The answer becomes the whole session.
                KioskStorage::save(activationAnswer());
                usePrinter(); // set up again after the activation, as staff would
            }
            QCOMPARE(KioskStorage::loadCapturedPayments().size(), 1);
            m_book->clearFaults();
            break;
        }
        case Scenario::PlacedWhileSplashAwaits:
        case Scenario::CapturedWhileSplashAwaits: {
            f.backend->on("GET", "kiosk/config", FakeAnswer::hang());
            bool loaded = false;
            runSplashLoad(&loaded);
            QVERIFY(f.backend->waitForRequests(QStringLiteral("kiosk/config")));
            // Saved while the splash waits: its configuration goes into the session as it is now.
            KioskStorage::saveStaffPin(QStringLiteral("5555"));
            if (scenario == Scenario::CapturedWhileSplashAwaits)
                m_book->queueFault(FakeOrderBook::Fault::Drop, 100000);
            service->handOver(capture());
            if (scenario == Scenario::PlacedWhileSplashAwaits) {
                QTRY_COMPARE_WITH_TIMEOUT(m_book->orders().size(), 1, 10000);
                QTRY_VERIFY(KioskStorage::loadCapturedPayments().isEmpty());
            }
            f.backend->releaseHeld(QStringLiteral("kiosk/config"),
                                   FakeAnswer::ok(QJsonObject{{"kiosk", QJsonObject{{"currency_symbol", "£"}}}}));
            QTRY_VERIFY(loaded);
            QCOMPARE(KioskStorage::loadStaffPin().value_or(QString()), QStringLiteral("5555"));
            if (scenario == Scenario::PlacedWhileSplashAwaits) {
                QVERIFY(KioskStorage::loadCapturedPayments().isEmpty());
                QTRY_COMPARE(m_kitchen->jobs().size(), 1);
                // The next start finds nothing to place again.
                service = restart();
                service->resumeStored();
                QTest::qWait(TimeScale::scaled(CapturedPaymentService::kRetryMs) * 2);
                QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), 1);
            } else {
                QCOMPARE(KioskStorage::loadCapturedPayments().size(), 1);
                m_book->clearFaults();
            }
            break;
        }
        case Scenario::RefusedSeenThenAccepted:
        case Scenario::PlaceAgain:
        case Scenario::MarkResolved: {
            m_book->queueFault(FakeOrderBook::Fault::Refuse, 100000);
            const QString id = service->handOver(capture());
            QTRY_VERIFY_WITH_TIMEOUT(service->isStaffNoticeShown(), 5000);
            ControlPanelScreenState *panel = openPanel();
            QTRY_COMPARE(panel->paymentRows().size(), 1);
            const QVariantMap row = panel->paymentRows().first().toMap();
            QCOMPARE(row.value("state").toString(), QStringLiteral("refused"));
            QCOMPARE(row.value("stateText").toString(), QStringLiteral("Refused: Kitchen is closed."));
            QCOMPARE(row.value("reference").toString(), kReference);
            QCOMPARE(row.value("amount").toString(), QString::fromUtf8("£12.50"));
            QVERIFY(!service->isStaffNoticeShown());
            // The backend gives way: nothing is booked without staff. A try already on its way
            // when staff looked is answered (refused) first; then the tries have ended.
            QTRY_VERIFY_WITH_TIMEOUT(!service->isTrying(id), 10000);
            const int tries = f.backend->count(FakeOrderBook::kPlaceOrderPath);
            m_book->clearFaults();
            QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), tries);
            QVERIFY(m_book->orders().isEmpty());
            QVERIFY(m_book->events(1).contains("order_failed"));
            const QJsonObject refusal = m_book->updates(1).at(m_book->events(1).indexOf("order_failed"));
            QCOMPARE(refusal.value("transaction_id").toString(), kReference);
            QCOMPARE(refusal.value("error_message").toString(), QStringLiteral("Kitchen is closed."));
            // The order log's own "order_failed" keys lead, in their order; the payment's follow.
            QStringList refusalKeys;
            for (const FakeRequest &r : f.backend->requests(FakeOrderBook::kUpdateLogPath)) {
                const std::optional<OrderedJson> sent = OrderedJson::fromJson(r.body);
                if (sent && sent->value("event").toString() == QLatin1String("order_failed"))
                    refusalKeys = sent->keys();
            }
            QCOMPARE(refusalKeys.mid(0, 3), (QStringList{"status", "error_message", "event"}));
            QCOMPARE(refusalKeys.mid(3), (QStringList{"transaction_id", "payment_type", "event_data"}));
            if (scenario == Scenario::PlaceAgain)
                panel->placePaymentAgain(id);
            if (scenario == Scenario::MarkResolved) {
                panel->resolvePayment(id);
                QTRY_VERIFY(KioskStorage::loadCapturedPayments().isEmpty());
                QTRY_VERIFY(m_book->events(1).contains("payment_resolved"));
                const QJsonObject resolved = m_book->updates(1).at(m_book->events(1).indexOf("payment_resolved"));
                QCOMPARE(resolved.value("transaction_id").toString(), kReference);
                QVERIFY(resolved.value("error_message").toString().contains("Kitchen is closed."));
            }
            break;
        }
        case Scenario::UnknownOutcome: {
            service->reportUnknownOutcomeOf(capture());
            QVERIFY(service->isStaffNoticeShown());
            // The order's log is created for it, and tells of it.
            QTRY_VERIFY(m_book->events(1).contains("payment_outcome_unknown"));
            QCOMPARE(m_book->updates(1).first().value("transaction_id").toString(), kReference);
            KioskConfig::setStaffRole(StaffPermissions::kRoleStaff);
            KioskConfig::setStaffRole({});
            KioskConfig::setStaffRole(StaffPermissions::kRoleAdmin);
            QVERIFY(!service->isStaffNoticeShown());
            service = restart();
            service->resumeStored();
            KioskConfig::setPermissions(StaffPermissions::allGranted());
            ControlPanelScreenState *panel = openPanel();
            QCOMPARE(panel->paymentRows().size(), 1);
            QCOMPARE(panel->paymentRows().first().toMap().value("stateText").toString(), QStringLiteral("Outcome unknown"));
            QCOMPARE(panel->paymentRows().first().toMap().value("canPlaceAgain").toBool(), false);
            break;
        }
        case Scenario::RecordVanished: {
            m_book->queueFault(FakeOrderBook::Fault::Hang);
            service->handOver(capture());
            QVERIFY(f.backend->waitForRequests(FakeOrderBook::kPlaceOrderPath));
            KioskStorage::saveCapturedPayments({});
            f.backend->releaseHeld(FakeOrderBook::kPlaceOrderPath,
                                   FakeAnswer::ok(QJsonObject{{"order_number", "K-77"}, {"order_id", 77}}));
            QTRY_COMPARE(m_kitchen->jobs().size(), 1);
            QVERIFY(m_kitchen->jobs().first().contains("K-77"));
            QTRY_COMPARE(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName);
            QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), 1);
            return;
        }
        }

        switch (end) {
        case End::OneOrder:
            QTRY_COMPARE_WITH_TIMEOUT(m_book->orders().size(), 1, 10000);
            QTRY_VERIFY(KioskStorage::loadCapturedPayments().isEmpty());
            QTRY_COMPARE(m_kitchen->jobs().size(), 1);
            QTest::qWait(TimeScale::scaled(CapturedPaymentService::kRefusedRetryMs) * 2);
            QCOMPARE(m_book->orders().size(), 1);
            QCOMPARE(m_kitchen->jobs().size(), 1);
            break;
        case End::OpenRecord:
            QVERIFY(m_book->orders().isEmpty());
            QCOMPARE(KioskStorage::loadCapturedPayments().size(), 1);
            QCOMPARE(CapturedPaymentService::current()->pendingCount(), 1);
            QCOMPARE(m_kitchen->jobs().size(), 0);
            break;
        case End::Resolved:
            QVERIFY(m_book->orders().isEmpty());
            QVERIFY(KioskStorage::loadCapturedPayments().isEmpty());
            QCOMPARE(m_kitchen->jobs().size(), 0);
            break;
        }
    }

    // Only the role that may set up payment settles payments.
    void staffWithoutPaymentSetUpCannotSettle()
    {
        m_book->queueFault(FakeOrderBook::Fault::Refuse, 100000);
        const QString id = CapturedPaymentService::current()->handOver(capture());
        QTRY_VERIFY_WITH_TIMEOUT(CapturedPaymentService::current()->isStaffNoticeShown(), 5000);
        QVariantMap permissions = StaffPermissions::allGranted();
        permissions.insert(StaffPermissions::kPaymentIntegration, false);
        KioskConfig::setPermissions(permissions);
        ControlPanelScreenState *panel = openPanel();
        QTRY_COMPARE(panel->paymentRows().size(), 1);
        QVERIFY(!panel->mayResolvePayments());
        panel->resolvePayment(id);
        m_book->clearFaults();
        panel->placePaymentAgain(id);
        QTest::qWait(TimeScale::scaled(CapturedPaymentService::kRefusedRetryMs) * 2);
        QCOMPARE(KioskStorage::loadCapturedPayments().size(), 1);
        QVERIFY(m_book->orders().isEmpty());
    }

    // A composition that goes after a later one was made takes nothing of the later run with it:
    // the Payments section still marks the later run's payments as seen and places them again.
    void paymentsSectionOutlivesAnEarlierComposition()
    {
        std::optional<AppComposition> earlier(std::in_place);
        AppComposition later;
        earlier.reset();
        CapturedPaymentService *service = CapturedPaymentService::current();
        QCOMPARE(service, &later.capturedPayments());

        m_book->queueFault(FakeOrderBook::Fault::Refuse, 100000);
        const QString id = service->handOver(capture());
        QTRY_VERIFY_WITH_TIMEOUT(service->isStaffNoticeShown(), 5000);
        ControlPanelScreenState *panel = openPanel();
        QTRY_COMPARE(panel->paymentRows().size(), 1);
        QVERIFY(!service->isStaffNoticeShown());
        // Seen by staff, the refused payment's tries end: only staff start another.
        QTRY_VERIFY_WITH_TIMEOUT(!service->isTrying(id), 10000);
        m_book->clearFaults();
        QVERIFY(m_book->orders().isEmpty());
        panel->placePaymentAgain(id);
        QTRY_COMPARE_WITH_TIMEOUT(m_book->orders().size(), 1, 10000);
        QTRY_VERIFY(KioskStorage::loadCapturedPayments().isEmpty());
        QTRY_COMPARE(m_kitchen->jobs().size(), 1);
    }

    // Staff cannot settle a payment while a try to place its order is waiting for the backend's
    // answer: an order booked and sent to the kitchen after staff refunded the customer would be
    // counted as paid. The try's own outcome settles it.
    void aPaymentWhoseHandOverFailedIsLeftForStaff()
    {
        // This run's Teya payment took the money but its hand-over failed: its started record
        // becomes an unknown outcome under Payments, amount, reference and order kept, which staff
        // can resolve, and it no longer holds Exit Kiosk for the rest of the run.
        CapturedPaymentService *service = CapturedPaymentService::current();
        const QString id = PaymentJournal::begin(
            QStringLiteral("Teya"), JournalTicket{QStringLiteral("teya"), CapturedPaymentService::journalOrder(capture().content, std::nullopt)},
            1250, QStringLiteral("GBP"), {});
        PaymentJournal::noteProviderId(id, PaymentJournal::kReferenceKey, kReference);
        QVERIFY(PaymentJournal::isLive());
        PaymentJournal::leaveBehind(id);
        QTRY_VERIFY(!PaymentJournal::isLive());
        QTRY_VERIFY_WITH_TIMEOUT(service->isStaffNoticeShown(), 5000);
        QTRY_VERIFY(m_book->events(1).contains("payment_outcome_unknown"));
        ControlPanelScreenState *panel = openPanel();
        QTRY_COMPARE(panel->paymentRows().size(), 1);
        const QVariantMap row = panel->paymentRows().first().toMap();
        QCOMPARE(row.value("stateText").toString(), QStringLiteral("Outcome unknown"));
        QCOMPARE(row.value("reference").toString(), kReference);
        QCOMPARE(row.value("amount").toString(), QString::fromUtf8("£12.50"));
        QVERIFY(row.value("canResolve").toBool());
        QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), 0);
        panel->resolvePayment(row.value("id").toString());
        QTRY_VERIFY(KioskStorage::loadCapturedPayments().isEmpty());
        QTRY_VERIFY(m_book->events(1).contains("payment_resolved"));
    }

    void resolvingWaitsForATryUnderWay()
    {
        CapturedPaymentService *service = CapturedPaymentService::current();
        // Refused until staff have looked (a try may be on its way as they do); then the tries end.
        m_book->queueFault(FakeOrderBook::Fault::Refuse, 100000);
        const QString id = service->handOver(capture());
        QTRY_VERIFY_WITH_TIMEOUT(service->isStaffNoticeShown(), 5000);
        ControlPanelScreenState *panel = openPanel();
        QTRY_COMPARE(panel->paymentRows().size(), 1);
        QTRY_VERIFY(m_book->events(1).contains("order_failed"));
        QTRY_VERIFY_WITH_TIMEOUT(!service->isTrying(id), 10000);
        const int tries = f.backend->count(FakeOrderBook::kPlaceOrderPath);
        m_book->clearFaults();

        m_book->queueFault(FakeOrderBook::Fault::Hang);
        panel->placePaymentAgain(id);
        QVERIFY(f.backend->waitForRequests(FakeOrderBook::kPlaceOrderPath, tries + 1));
        panel->resolvePayment(id);
        QTRY_VERIFY(hasSnack(ControlPanelScreenState::kResolveBusyText));
        QCOMPARE(KioskStorage::loadCapturedPayments().size(), 1);

        f.backend->releaseHeld(FakeOrderBook::kPlaceOrderPath,
                               FakeAnswer::ok(QJsonObject{{"order_number", "K-78"}, {"order_id", 78}}));
        QTRY_COMPARE(m_kitchen->jobs().size(), 1);
        QTRY_VERIFY(KioskStorage::loadCapturedPayments().isEmpty());
        QVERIFY(!m_book->events(1).contains("payment_resolved"));
        QTest::qWait(TimeScale::scaled(CapturedPaymentService::kRefusedRetryMs) * 2);
        QCOMPARE(m_kitchen->jobs().size(), 1);
    }

    // Resolved by staff while the order's log was still being told of the capture: the order is
    // then never sent, so nothing is booked or printed for a payment staff refunded.
    void resolvedBeforeTheFirstTryIsNeverPlaced()
    {
        CapturedPaymentService *service = CapturedPaymentService::current();
        f.backend->on("PUT", QString::fromLatin1(FakeOrderBook::kUpdateLogPath), FakeAnswer::hang());
        CapturedPaymentService::Capture c = capture();
        c.orderLogId = 7;
        const QString id = service->handOver(c);
        QVERIFY(f.backend->waitForRequests(QString::fromLatin1(FakeOrderBook::kUpdateLogPath)));
        ControlPanelScreenState *panel = openPanel();
        QTRY_COMPARE(panel->paymentRows().size(), 1);
        QCOMPARE(panel->paymentRows().first().toMap().value("state").toString(), QStringLiteral("placing"));
        panel->resolvePayment(id);
        QTRY_VERIFY(KioskStorage::loadCapturedPayments().isEmpty());

        QVERIFY(f.backend->releaseHeld(QStringLiteral("*"), FakeAnswer::ok()));
        QTest::qWait(1000);
        QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), 0);
        QVERIFY(m_book->orders().isEmpty());
        QCOMPARE(m_kitchen->jobs().size(), 0);
        QVERIFY(!service->isPlacingShown());
    }

    // What the order's log is told about the money while the backend is away reaches it once it
    // is back, in the order it happened, also across a restart, and after the record itself went.
    // A refusal the backend gives to the entry itself (a 4xx other than 408/429) drops it.
    void logEntriesOutlastAnOutage_data()
    {
        QTest::addColumn<int>("status"); // 0: no answer at all
        QTest::addColumn<bool>("restartBetween");
        QTest::addColumn<bool>("arrives");
        QTest::addColumn<bool>("proxyPage"); // a page that is not the backend's answer
        QTest::newRow("unreachable") << 0 << false << true << false;
        QTest::newRow("unreachable, restart") << 0 << true << true << false;
        QTest::newRow("503, restart") << 503 << true << true << false;
        QTest::newRow("429") << 429 << false << true << false;
        QTest::newRow("403 page of a proxy") << 403 << false << true << true;
        QTest::newRow("404 page of a proxy, restart") << 404 << true << true << true;
        QTest::newRow("422: dropped") << 422 << false << false << false;
    }

    void logEntriesOutlastAnOutage()
    {
        QFETCH(int, status);
        QFETCH(bool, restartBetween);
        QFETCH(bool, arrives);
        QFETCH(bool, proxyPage);
        CapturedPaymentService *service = CapturedPaymentService::current();
        const FakeAnswer down = proxyPage ? FakeAnswer::raw(status, "<html><body>Forbidden</body></html>", "text/html")
            : status                      ? FakeAnswer::failure(QStringLiteral("Unavailable"), status)
                                          : FakeAnswer::drop();
        const QString createPath = QString::fromLatin1(FakeOrderBook::kCreateLogPath);
        const QString updatePath = QString::fromLatin1(FakeOrderBook::kUpdateLogPath);
        if (arrives)
            f.backend->on("POST", createPath, down);
        else
            f.backend->on("PUT", updatePath, down); // the log is made; its entries are refused

        m_book->queueFault(FakeOrderBook::Fault::Refuse, 100000);
        const QString id = service->handOver(capture());
        QTRY_VERIFY_WITH_TIMEOUT(service->isStaffNoticeShown(), 5000);
        QVERIFY(f.backend->waitForRequests(arrives ? createPath : QStringLiteral("kiosk/update-order-log/1")));
        // Not while a try awaits the backend's answer (the macro evaluates once more at the end).
        bool resolved = false;
        QTRY_VERIFY(resolved || (resolved = service->markResolved(id)));
        QVERIFY(KioskStorage::loadCapturedPayments().isEmpty());
        QTest::qWait(TimeScale::scaled(CapturedPaymentService::kLogRetryMs) * 4);
        QVERIFY(m_book->events(1).isEmpty());

        if (restartBetween) {
            // The run ends between two sends of its kept entries, with nothing of it on the wire:
            // a request still travelling could reach the backend once it is back and make a log
            // that only the run before knew of. Restarted as soon as a send has failed (the
            // sender then waits, and the restart spins no event loop).
            const auto failedSends = [] {
                return LogCapture::linesStartingWith(QStringLiteral("[ERROR] update-order-log")).size();
            };
            const qsizetype before = failedSends();
            QTRY_VERIFY_WITH_TIMEOUT(failedSends() > before, 30000);
            service = restart();
            service->resumeStored();
        }
        m_book->install(*f.backend);
        if (arrives) {
            QTRY_COMPARE_WITH_TIMEOUT(m_book->events(1), QStringList({"order_failed", "payment_resolved"}), 10000);
            QCOMPARE(m_book->updates(1).first().value("transaction_id").toString(), kReference);
        }
        QTRY_VERIFY(KioskStorage::loadPaymentLogEntries().isEmpty());
        // Nothing more: no second log, no entry twice.
        QTest::qWait(TimeScale::scaled(CapturedPaymentService::kLogRetryMaxMs) * 2);
        QCOMPARE(m_book->logBodies().size(), 1);
        QCOMPARE(m_book->events(1), arrives ? QStringList({"order_failed", "payment_resolved"}) : QStringList());
        QVERIFY(m_book->orders().isEmpty());
    }

    // A create whose log was made but whose answer was lost is sent again under the same key (by
    // the client's own resend and by later tries): the order still ends with one log.
    void aLostLogCreateAnswerMakesOneLog()
    {
        CapturedPaymentService *service = CapturedPaymentService::current();
        m_book->queueLogFault(FakeOrderBook::Fault::StoreThenDrop, 3);
        m_book->queueFault(FakeOrderBook::Fault::Refuse, 100000);
        service->handOver(capture());
        QTRY_VERIFY_WITH_TIMEOUT(!m_book->events(1).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(KioskStorage::loadPaymentLogEntries().isEmpty(), 10000);

        QCOMPARE(m_book->logBodies().size(), 1);
        QCOMPARE(m_book->events(1), QStringList({"order_failed"}));
        const QList<FakeRequest> creates = f.backend->requests(QString::fromLatin1(FakeOrderBook::kCreateLogPath), "POST");
        QVERIFY(creates.size() >= 4); // three lost answers, then the log's own
        const QByteArray key = creates.first().header("Idempotency-Key");
        QVERIFY(!key.isEmpty());
        for (const FakeRequest &create : creates)
            QCOMPARE(create.header("Idempotency-Key"), key);
    }

    // An answer that makes a log but names none (or names it badly) cannot be fixed by asking
    // again: every further ask would make one more log for the same order.
    void aLogAnswerWithoutItsIdIsNotAskedForAgain_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::newRow("no log id") << QJsonValue(QJsonObject{});
        QTest::newRow("log id not a number") << QJsonValue(QJsonObject{{"log_id", "seven"}});
    }

    void aLogAnswerWithoutItsIdIsNotAskedForAgain()
    {
        QFETCH(QJsonValue, data);
        CapturedPaymentService *service = CapturedPaymentService::current();
        const QString createPath = QString::fromLatin1(FakeOrderBook::kCreateLogPath);
        f.backend->on("POST", createPath, FakeAnswer::ok(data));
        m_book->queueFault(FakeOrderBook::Fault::Refuse, 100000);
        service->handOver(capture());
        QTRY_VERIFY_WITH_TIMEOUT(service->isStaffNoticeShown(), 5000);
        QVERIFY(f.backend->waitForRequests(createPath));
        QTest::qWait(TimeScale::scaled(CapturedPaymentService::kLogRetryMs) * 4);
        QCOMPARE(f.backend->count(createPath, "POST"), 1);
        QTRY_VERIFY(KioskStorage::loadPaymentLogEntries().isEmpty());
    }

    // A kept entry this kiosk can no longer read (its log's body, or the entry's own) is never
    // sendable: it goes, and the entries behind it still reach the log.
    void anUnreadableKeptEntryIsDroppedAndTheNextSent_data()
    {
        QTest::addColumn<QVariantMap>("unreadable");
        QTest::newRow("the log's body to create it with")
            << QVariantMap{{"id", "bad"}, {"record_id", "r-1"}, {"what", "first"}, {"create_body", "{not json"},
                           {"body", R"({"event":"order_failed"})"}};
        QTest::newRow("the entry's own body")
            << QVariantMap{{"id", "bad"}, {"record_id", "r-1"}, {"what", "first"}, {"log_id", 7}, {"body", "{not json"}};
    }

    void anUnreadableKeptEntryIsDroppedAndTheNextSent()
    {
        QFETCH(QVariantMap, unreadable);
        const QVariantMap readable{{"id", "good"}, {"record_id", "r-2"}, {"what", "second"}, {"log_id", 7},
                                   {"body", R"({"event":"payment_resolved"})"}};
        f.backend->on("PUT", QString::fromLatin1(FakeOrderBook::kUpdateLogPath), FakeAnswer::ok());
        KioskStorage::updatePayments([&](QVariantList &, QVariantList &log) { log = {unreadable, readable}; });

        CapturedPaymentService::current()->resumeStored();
        QTRY_VERIFY(KioskStorage::loadPaymentLogEntries().isEmpty());
        QCOMPARE(f.backend->count(QString::fromLatin1(FakeOrderBook::kCreateLogPath), "POST"), 0);
        const QList<FakeRequest> updates = f.backend->requests(QStringLiteral("kiosk/update-order-log/7"), "PUT");
        QCOMPARE(updates.size(), 1);
        QCOMPARE(updates.first().jsonObject().value("event").toString(), QStringLiteral("payment_resolved"));
    }

private:
    bool hasSnack(const QString &text)
    {
        for (const PresenterRequest &r : Presenter::instance()->history()) {
            if (r.kind == PresenterRequest::Kind::SnackBar && r.message == text)
                return true;
        }
        return false;
    }

    void usePrinter()
    {
        KioskStorage::savePrinterSettings(true, m_kitchen->address(), QString::number(m_kitchen->port()));
    }

    const PresenterRequest *lastRequest(const QString &tag)
    {
        const PresenterRequest *found = nullptr;
        for (const PresenterRequest &r : Presenter::instance()->history()) {
            if (r.tag == tag)
                found = &r;
        }
        return found;
    }

    ControlPanelScreenState *openPanel()
    {
        ControlPanelScreenState::setConfigRefresherForTests([]() -> QCoro::Task<void> { co_return; });
        f.nav->push(ControlPanelScreenState::makeRoute(0));
        auto *panel = qobject_cast<ControlPanelScreenState *>(f.nav->topState());
        return panel;
    }

    void runSplashLoad(bool *loaded)
    {
        runDetached(
            [](bool *done) -> QCoro::Task<> {
                co_await SplashScreenState::loadConfig();
                *done = true;
            }(loaded),
            "test: splash load");
    }

    // A new run of the program against the same fakes and the same files.
    // Returns the new run's card payment service (the one before went with its run).
    CapturedPaymentService *restart()
    {
        const QString site = KioskConfig::siteAddress();
        f.shell.reset();
        resetProcessState();
        KioskApi::setApiRootForTests(f.backend->apiRoot().toString());
        KioskConfig::setSiteAddress(site);
        KioskConfig::setCurrencySymbol(QString::fromUtf8("£"));
        f.shell = std::make_unique<KioskShell>();
        f.nav = f.shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
        Presenter::instance()->setResponder([](int id, const PresenterRequest &r) {
            if (r.tag == ConfirmSheet::kTag)
                QTimer::singleShot(0, Presenter::instance(), [id] { Presenter::instance()->answer(id, ConfirmSheet::kYes); });
        });
        return CapturedPaymentService::current();
    }

    ScreenFixture f;
    std::unique_ptr<FakeOrderBook> m_book;
    std::unique_ptr<FakeTcpPrinter> m_kitchen;
};

QTEST_MAIN(TestPaymentRecords)
#include "tst_payment_records.moc"
