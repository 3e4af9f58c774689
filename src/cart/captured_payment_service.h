#pragma once

#include "core/run_installed.h"

// Every card payment taken becomes an order, or a notice that sends the customer to staff.
//
// A provider's dialog hands the capture over the moment the terminal reports it. The service
// writes it to the session file first, then, apart from any screen: logs "payment_captured",
// places the order with an "Idempotency-Key" (the order log id, else the provider's reference,
// else the record's own id), so that the backend makes one order however often the request
// arrives, and tries again after every failure that is not the backend's own refusal (offline,
// a proxy's error page or a 5xx included) until the order is placed; then it prints and opens
// the success screen. Meanwhile the customer sees "Payment
// taken — placing your order…". A refusal by the backend, or no order after kStaffNoticeAfterMs, shows the staff notice with the
// payment's reference, amount and time; the tries go on, and a later placement replaces the
// notice with the success screen. The notice closes only when staff sign in through the staff
// door; when they leave the control panel, the kiosk goes back to its first route, so that no
// payment dialog or paid cart is left for the next customer. At start-up every stored record is
// taken up again before a new order can begin.
//
// A refused record is tried again on its own only until staff have seen it (signing in on the
// notice, or Payments in the control panel); after that only when staff ask. A payment whose
// outcome is unknown stays until staff resolve it: signing in deletes nothing. Each refusal,
// unknown outcome and resolution goes to the order's log. The records are kept by KioskStorage in
// a file no session housekeeping touches, and a placement that succeeds completes its order
// (receipt, kitchen ticket, the success screen where still due) even when its record went.

#include "cart/order_placement.h"
#include "payments/card_amount.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kelvo {

class CapturedPaymentService : public QObject, public RunInstalled<CapturedPaymentService>
{
    Q_OBJECT

public:
    static constexpr int kRetryMs = 5'000;
    static constexpr int kRefusedRetryMs = 30'000;
    static constexpr int kStaffNoticeAfterMs = 60'000;
    // An order log entry the backend did not take is sent again after this, doubling up to the cap.
    static constexpr int kLogRetryMs = 5'000;
    static constexpr int kLogRetryMaxMs = 300'000;
    static inline const QString kPlacingText = QStringLiteral("Payment taken \u2014 placing your order\u2026");
    static inline const QString kStaffNoticeTitle = QStringLiteral("Payment taken \u2014 please see a member of staff");
    // The notice when any of its payments may not have gone through, and each payment's state.
    static inline const QString kUnknownNoticeTitle =
        QStringLiteral("Payment not confirmed \u2014 please see a member of staff");
    static inline const QString kTakenNoticeState = QStringLiteral("Payment taken");
    static inline const QString kUnknownNoticeState = QStringLiteral("Outcome unknown");
    static inline const QString kPlacingTag = QStringLiteral("payment-taken-placing");
    static inline const QString kStaffNoticeTag = QStringLiteral("payment-taken-staff");
    static inline const QString kStaffNoticeView = QStringLiteral("PaymentTakenNotice");
    // The screen behind the staff door: reaching it means staff signed in and saw the notice
    // (a sign-in with the role already set changes no role).
    static inline const QString kStaffScreenName = QStringLiteral("Control Panel Screen");

    // One capture as the cart hands it over.
    struct Capture
    {
        CardCapture capture;
        QString providerKey; // "dojo", "teya", "worldpay": the order log's payment type
        OrderContent content; // the order as it was charged
        std::optional<int> orderLogId;
        std::optional<QString> cardReceipt;
    };

    // One per run, created and owned by the app's composition (app/app_composition.h): a new
    // composition is a new run, with nothing in memory and the stored records taken up again.
    explicit CapturedPaymentService(QObject *parent = nullptr);
    ~CapturedPaymentService() override;

    // The composed app's service, nullptr outside one. Checkout hands captures over from deep in
    // the cart's screens, which the navigator builds, not the composition; handing the service down
    // to it would thread it through every screen on the way. The composition installs its own; the
    // service takes itself out when it goes.
    using RunInstalled<CapturedPaymentService>::current;
    using RunInstalled<CapturedPaymentService>::install;

    // Records the capture (session file first), then places its order. A capture already held
    // (same provider and reference) changes nothing. Returns the record id.
    QString handOver(const Capture &capture);
    // A payment the provider could not confirm: stored, and the staff notice shows. With the
    // order it was for, the order's log tells of it.
    void reportUnknownOutcome(const CardCapture &capture);
    void reportUnknownOutcomeOf(const Capture &capture);
    // Start-up: takes up every stored record, then the payments a run left at a terminal
    // (recoverStarted).
    void resumeStored();
    // The started records a run left behind (it ended mid-payment): each is looked up where the
    // provider allows it (Dojo: the payment intent) and ends as an order (captured), as nothing
    // (no money under it, or it never reached the terminal) or as an unknown outcome for staff.
    QCoro::Task<> recoverStarted();
    // What a payment's journal record keeps so that its order can be placed without the cart.
    static QVariantMap journalOrder(const OrderContent &content, std::optional<int> orderLogId);

    // Records not settled yet (orders to place, payments staff must resolve).
    int pendingCount() const;
    // A placement of the record runs in this run (a try on the wire or the pause before the next).
    bool isTrying(const QString &id) const { return m_running.contains(id); }

    // What staff do under Payments in the control panel (the role that may set up payment).
    // One try to place a captured payment's order now; false when the record is gone or a try
    // runs already.
    bool placeAgain(const QString &id);
    // Staff have refunded or handed over the payment: the record goes, and the order's log says so.
    // False when the record is gone, or while a try to place its order awaits the backend's answer.
    bool markResolved(const QString &id);
    // Staff have seen the open records: a refused one is tried again only when they ask.
    void markSeenByStaff();
    bool isStaffNoticeShown() const;
    bool isPlacingShown() const;

    // The idempotency key of a record: the order log id, else the provider's reference, else the
    // record's own id (never empty: every try of one order carries the same key).
    static QString idempotencyKey(std::optional<int> orderLogId, const QString &reference, const QString &recordId);

signals:
    void orderPlaced(const QString &orderNumber);
    void staffNoticeShown();

private:
    static QVariantMap toRecord(const Capture &capture, const QString &id);
    static OrderContent contentOf(const QVariantMap &record);
    // One started record at start-up; see recoverStarted().
    QCoro::Task<> recoverOne(QVariantMap started);
    void settleStartedAsUnknown(const QVariantMap &started);
    void settleStartedAsCapture(const QVariantMap &started);
    QList<QVariantMap> records() const;
    std::optional<QVariantMap> record(const QString &id) const;
    void store(const QVariantMap &record);
    void remove(const QString &id);

    void start(const QString &id, bool once = false);
    QCoro::Task<> placeUntilDone(QString id, bool once);
    // A refused order: the record says so (and why), and the first refusal goes to the order's log
    // in the same store change. Returns the record as stored.
    QVariantMap storeRefusal(QVariantMap record, const QString &reason);
    // The order of a record is placed: the record goes, its log is told, and the customer still
    // waiting sees the success screen (else the kitchen alone gets the order). recordKept: the
    // record was still stored when the answer came.
    QCoro::Task<> finishPlaced(QString id, PlacedOrder placed, QVariantMap lastKnown, bool recordKept,
                               std::optional<int> orderLogId, OrderPayment payment);
    // A log entry for the record's order (its log created first where it has none), made in
    // the same store change as changeRecords: kept with the records until the backend takes it.
    void queueLogEntry(const QVariantMap &record, const OrderedJson &body, const QString &what,
                       const std::function<void(QVariantList &records)> &changeRecords);
    // Sends the kept entries oldest first, retrying with a growing pause while the backend fails.
    void sendLogEntries();
    QCoro::Task<> sendLogEntriesLoop();
    void updateScreens();
    void showPlacing();
    void showStaffNotice();
    void closeRequest(int &requestId);
    void onStaffSignedIn();
    // Once staff who saw the notice leave the control panel: back to the first route.
    void homeAfterStaffVisit();

    QSet<QString> m_running;            // records with a placement loop in this run
    QSet<QString> m_noticeDue;          // records whose customer must see staff
    QSet<QString> m_resolved;           // records staff resolved in this run
    QSet<QString> m_inFlight;           // records whose order request awaits the backend's answer
    QHash<QString, OrderContent> m_contents; // exact lines of captures made in this run
    bool m_logSending = false;           // a loop sends the kept log entries
    int m_placingId = 0;
    int m_noticeId = 0;
    bool m_closingOurselves = false;
    QMetaObject::Connection m_staffWatch;
    QMetaObject::Connection m_panelWatch; // waits for the panel after a sign-in on the notice

    // A placement the customer waits for: reported once as "no_response" when it stays
    // unanswered past OrderPlacement::kWatchdogMs.
    void watchPlacement(const QString &id);
    QSet<QString> m_watchedPlacements; // handed-over records whose placement has no answer yet
};

} // namespace kelvo
