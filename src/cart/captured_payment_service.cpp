#include "cart/captured_payment_service.h"

#include "core/crash_report_service.h"
#include "core/detached_task.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_error.h"
#include "core/kiosk_storage.h"
#include "core/log_masking.h"
#include "core/money.h"
#include "core/navigator.h"
#include "core/network_errors.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "payments/payment_journal.h"

#include <QCoroTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <exception>

namespace kelvo {

namespace {

// The composed app's service, for checkout (see current()).

const QString kId = QStringLiteral("id");
const QString kKind = QStringLiteral("kind"); // "capture" or "unknown"
const QString kAcknowledged = QStringLiteral("acknowledged");
const QString kCapturedLogged = QStringLiteral("captured_logged");
// "placing", "refused" (with "reason", the backend's answer) or "unknown"
const QString kState = QStringLiteral("state");
const QString kReason = QStringLiteral("reason");
const QString kRefusalLogged = QStringLiteral("refusal_logged");
// An order log made for a record that had none, for staff's entries (never the idempotency key).
const QString kStaffLogId = QStringLiteral("staff_log_id");
// A kept order log entry: its record, the log (or the body to create it with), its body as JSON text.
const QString kLogRecordId = QStringLiteral("record_id");
const QString kLogId = QStringLiteral("log_id");
const QString kLogCreateBody = QStringLiteral("create_body");
const QString kLogBody = QStringLiteral("body");
const QString kLogWhat = QStringLiteral("what");
const QString kPlacing = QStringLiteral("placing");
const QString kRefused = QStringLiteral("refused");
const QString kUnknown = QStringLiteral("unknown");
const QString kUnknownReason = QStringLiteral("The card terminal did not confirm whether the payment was taken");
const QString kResolvedText = QStringLiteral("Marked as resolved by staff (refunded or handed over)");

// Only the backend can refuse an order, with an answer of its own that says so: "success" false or
// a 4xx. Anything else proves nothing about the order and is tried again quietly, under the same
// key, like a lost connection; *network is set for those: no answer (a network failure, a request
// that could not be made, a session not yet restored at start-up), a 5xx (a gateway that gave up
// on the backend answers one while the backend may have stored the order), an unreadable answer
// (a proxy's error page), and the statuses that ask for another try (408, 429, and 409: the
// backend is still working on an earlier try under this key).
QString failureText(std::exception_ptr error, bool *network)
{
    try {
        std::rethrow_exception(error);
    } catch (const KioskApiError &e) {
        const int status = e.httpStatus();
        const bool refused = e.kind() == FailureKind::Server && status < 500 && status != 408 && status != 409
            && status != 429;
        *network = !refused;
        return e.message();
    } catch (const KioskError &e) {
        // An answer that did not hold what an order needs (no number).
        *network = e.isNetworkError();
        return e.text();
    } catch (const std::exception &e) {
        *network = true;
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Whatever else failed proves nothing about the order either: the money stays with the
        // service, which tries again.
        *network = true;
        return QStringLiteral("Unknown error");
    }
}

OrderedJson paymentCaptured(const QString &providerKey, const QString &reference)
{
    QString idKey = providerKey + QStringLiteral("_transaction_id");
    if (providerKey == QLatin1String("dojo"))
        idKey = QStringLiteral("dojo_session_id");
    else if (providerKey == QLatin1String("teya"))
        idKey = QStringLiteral("teya_payment_request_id");
    else if (providerKey == QLatin1String("worldpay"))
        idKey = QStringLiteral("worldpay_payment_id");
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("event"), QStringLiteral("payment_captured"));
    body.insert(QStringLiteral("event_data"), OrderedJson::object({{idKey, reference}}));
    if (!reference.isEmpty())
        body.insert(QStringLiteral("transaction_id"), reference);
    body.insert(QStringLiteral("payment_type"), providerKey);
    return body;
}

QString stateOf(const QVariantMap &record)
{
    if (record.value(kKind).toString() == kUnknown)
        return kUnknown;
    const QString state = record.value(kState).toString();
    return state.isEmpty() ? kPlacing : state;
}

// What staff look the payment up by: the provider's id, else the kiosk's own reference of it.
QString staffReferenceOf(const QVariantMap &record)
{
    for (const QString &key : {QStringLiteral("reference"), QStringLiteral("kiosk_reference"), kId}) {
        const QString value = record.value(key).toString();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// What the order's log is told of the payment itself, after an event's own keys.
void addPaymentDetails(OrderedJson &body, const QVariantMap &record, const QString &reason)
{
    const QString reference = record.value(QStringLiteral("reference")).toString();
    if (!reference.isEmpty())
        body.insert(QStringLiteral("transaction_id"), reference);
    const QString providerKey = record.value(QStringLiteral("provider_key")).toString();
    if (!providerKey.isEmpty())
        body.insert(QStringLiteral("payment_type"), providerKey);
    body.insert(QStringLiteral("event_data"),
                OrderedJson::object({{QStringLiteral("reason"), reason},
                                     {QStringLiteral("provider"), record.value(QStringLiteral("provider")).toString()},
                                     {QStringLiteral("provider_reference"), reference},
                                     {QStringLiteral("amount"), record.value(QStringLiteral("amount_text")).toString()}}));
}

// An entry for the order's log about what happened to the money.
OrderedJson moneyEvent(const QString &event, const QString &status, const QVariantMap &record, const QString &reason)
{
    OrderedJson body = OrderedJson::object();
    if (!status.isEmpty())
        body.insert(QStringLiteral("status"), status);
    body.insert(QStringLiteral("event"), event);
    body.insert(QStringLiteral("error_message"), reason);
    addPaymentDetails(body, record, reason);
    return body;
}

// A captured payment's order the backend refused: the counter order's "order_failed" as it is
// ("status", "error_message", "event", in that order), then the payment's details.
OrderedJson refusedOrderEvent(const QVariantMap &record, const QString &reason)
{
    OrderedJson body = OrderLog::orderFailed(reason);
    addPaymentDetails(body, record, reason);
    return body;
}

QString amountTextOf(const CardCapture &capture)
{
    const QString code = capture.currencyCode.toUpper();
    const double amount = Money::hasNoMinorUnits(code) ? double(capture.amountMinor) : capture.amountMinor / 100.0;
    return Money::format(amount, KioskConfig::currencySymbol().isEmpty() ? code + QLatin1Char(' ')
                                                                         : KioskConfig::currencySymbol());
}


// What a stored record says of its payment, read once before the tries.
struct StoredPayment
{
    QString providerKey;
    QString reference;
    std::optional<int> orderLogId;
    std::optional<QString> cardReceipt;
};

StoredPayment storedPaymentOf(const QVariantMap &record)
{
    StoredPayment stored;
    stored.providerKey = record.value(QStringLiteral("provider_key")).toString();
    stored.reference = record.value(QStringLiteral("reference")).toString();
    if (record.contains(QStringLiteral("order_log_id")))
        stored.orderLogId = record.value(QStringLiteral("order_log_id")).toInt();
    if (record.contains(QStringLiteral("card_receipt")))
        stored.cardReceipt = record.value(QStringLiteral("card_receipt")).toString();
    return stored;
}
} // namespace

CapturedPaymentService::CapturedPaymentService(QObject *parent)
    : QObject(parent)
{
    connect(KioskConfig::instance(), &KioskConfig::staffRoleChanged, this, [this] {
        if (!KioskConfig::staffRole().isEmpty())
            onStaffSignedIn();
    });
    // A payment of this run whose capture could not be handed over: its started record is settled
    // now, as one a stopped run left behind is, instead of holding the kiosk until a restart.
    connect(PaymentJournal::instance(), &PaymentJournal::leftBehind, this, [this](const QString &id) {
        for (const QVariantMap &r : PaymentJournal::started()) {
            if (r.value(kId).toString() == id)
                runDetached(recoverOne(r), "CapturedPayment recovery");
        }
    });
}

CapturedPaymentService::~CapturedPaymentService() = default;

QString CapturedPaymentService::idempotencyKey(std::optional<int> orderLogId, const QString &reference,
                                               const QString &recordId)
{
    if (orderLogId)
        return QString::number(*orderLogId);
    // Without a key a lost answer and the next try would be two orders: a capture without a
    // reference (Worldpay may report none) goes by the random id it was stored under.
    return reference.isEmpty() ? recordId : reference;
}

// ---- records ------------------------------------------------------------------------------------

QVariantMap CapturedPaymentService::toRecord(const Capture &c, const QString &id)
{
    QVariantList lines;
    for (const CartItem &line : c.content.lines) {
        lines.append(QVariantMap{{QStringLiteral("name"), line.displayName()},
                                 {QStringLiteral("quantity"), line.quantity()},
                                 {QStringLiteral("unit_price"), line.unitPrice()},
                                 {QStringLiteral("summary"), line.summary()}});
    }
    QVariantMap record{
        {kId, id},
        {kKind, QStringLiteral("capture")},
        {QStringLiteral("provider"), c.capture.provider},
        {QStringLiteral("provider_key"), c.providerKey},
        {QStringLiteral("reference"), c.capture.reference},
        {QStringLiteral("amount_minor"), c.capture.amountMinor},
        {QStringLiteral("currency_code"), c.capture.currencyCode},
        {QStringLiteral("amount_text"), amountTextOf(c.capture)},
        {QStringLiteral("captured_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("order_body"),
         QString::fromUtf8(OrderItemsJson::orderBody(c.content, OrderItemsJson::kPayByCard, c.orderLogId).toJson())},
        {QStringLiteral("order"),
         QVariantMap{{QStringLiteral("order_type"), c.content.orderType},
                     {QStringLiteral("subtotal"), c.content.amounts.subtotal},
                     {QStringLiteral("total"), c.content.amounts.total},
                     {QStringLiteral("discount"), c.content.amounts.discount},
                     {QStringLiteral("coupon_code"), c.content.couponCode},
                     {QStringLiteral("lines"), lines}}},
        {kCapturedLogged, false},
        {kAcknowledged, false},
        {kState, kPlacing},
    };
    if (c.orderLogId)
        record.insert(QStringLiteral("order_log_id"), *c.orderLogId);
    if (c.cardReceipt)
        record.insert(QStringLiteral("card_receipt"), *c.cardReceipt);
    return record;
}

OrderContent CapturedPaymentService::contentOf(const QVariantMap &record)
{
    // What a receipt needs of the lines, as they were stored.
    const QVariantMap order = record.value(QStringLiteral("order")).toMap();
    OrderContent content;
    content.orderType = order.value(QStringLiteral("order_type")).toInt();
    content.amounts.subtotal = order.value(QStringLiteral("subtotal")).toDouble();
    content.amounts.total = order.value(QStringLiteral("total")).toDouble();
    content.amounts.discount = order.value(QStringLiteral("discount")).toDouble();
    content.couponCode = order.value(QStringLiteral("coupon_code")).toString();
    for (const QVariant &v : order.value(QStringLiteral("lines")).toList()) {
        const QVariantMap line = v.toMap();
        const double unit = line.value(QStringLiteral("unit_price")).toDouble();
        const MenuProduct product = MenuProduct::fromApiJson(
            QJsonObject{{QStringLiteral("name"), line.value(QStringLiteral("name")).toString()},
                        {QStringLiteral("price"), unit}});
        content.lines.append(CartItem(product, line.value(QStringLiteral("quantity")).toInt(),
                                      line.value(QStringLiteral("summary")).toString(), unit));
    }
    return content;
}

QList<QVariantMap> CapturedPaymentService::records() const
{
    QList<QVariantMap> out;
    for (const QVariant &v : KioskStorage::loadCapturedPayments()) {
        // Payments still at a terminal are the journal's, not this service's.
        if (!PaymentJournal::isStarted(v.toMap()))
            out.append(v.toMap());
    }
    return out;
}

std::optional<QVariantMap> CapturedPaymentService::record(const QString &id) const
{
    for (const QVariantMap &r : records()) {
        if (r.value(kId).toString() == id)
            return r;
    }
    return std::nullopt;
}

void CapturedPaymentService::store(const QVariantMap &record)
{
    KioskStorage::updatePayments([&record](QVariantList &list, QVariantList &) {
        for (QVariant &r : list) {
            if (r.toMap().value(kId) == record.value(kId)) {
                r = record;
                return;
            }
        }
        list.append(record);
    });
}

void CapturedPaymentService::remove(const QString &id)
{
    KioskStorage::updatePayments([&id](QVariantList &list, QVariantList &) {
        list.removeIf([&id](const QVariant &r) { return r.toMap().value(kId).toString() == id; });
    });
}

int CapturedPaymentService::pendingCount() const
{
    return int(records().size());
}

// ---- hand-over ----------------------------------------------------------------------------------

QString CapturedPaymentService::handOver(const Capture &capture)
{
    const QString id = capture.capture.reference.isEmpty()
        ? QUuid::createUuid().toString(QUuid::WithoutBraces)
        : capture.providerKey + QLatin1Char(':') + capture.capture.reference;
    if (record(id))
        return id; // the same capture reported twice: one order
    // The record is on disk before anything else happens with the money.
    store(toRecord(capture, id));
    qInfo().noquote() << QStringLiteral("[CapturedPayment] %1 payment captured; placing the order").arg(capture.capture.provider);
    m_contents.insert(id, capture.content);
    start(id);
    watchPlacement(id);
    return id;
}

void CapturedPaymentService::watchPlacement(const QString &id)
{
    // The counter order's watchdog, for the card order the customer now waits for: one
    // "no_response" report when neither the order's number nor the backend's refusal came within
    // kWatchdogMs of the capture, however many tries the placement takes meanwhile.
    m_watchedPlacements.insert(id);
    QPointer<CapturedPaymentService> self(this);
    QTimer::singleShot(TimeScale::scaled(OrderPlacement::kWatchdogMs), this, [self, id] {
        if (!self || !self->m_watchedPlacements.remove(id))
            return;
        const QString action = QStringLiteral("Place Order (") + OrderPayment::kCardLabel + QStringLiteral(")");
        runDetached(CrashReportService::reportNoResponse(action), "captured order watchdog");
    });
}

void CapturedPaymentService::reportUnknownOutcome(const CardCapture &capture)
{
    Capture c;
    c.capture = capture;
    reportUnknownOutcomeOf(c);
}

void CapturedPaymentService::reportUnknownOutcomeOf(const Capture &capture)
{
    const QString id = QStringLiteral("unknown:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariantMap rec = toRecord(capture, id);
    if (capture.capture.reference.isEmpty()) {
        // The provider gave no id: the kiosk's own reference of the payment, from its journal
        // record (still on disk while its outcome is reported).
        for (const QVariantMap &started : PaymentJournal::started()) {
            if (started.value(QStringLiteral("provider")) == capture.capture.provider)
                rec.insert(QStringLiteral("kiosk_reference"), started.value(QStringLiteral("kiosk_reference")));
        }
    }
    rec.insert(kKind, kUnknown);
    rec.insert(kState, kUnknown);
    rec.insert(kReason, kUnknownReason);
    rec.remove(QStringLiteral("order_body")); // nothing is placed for it
    queueLogEntry(rec, moneyEvent(QStringLiteral("payment_outcome_unknown"), QStringLiteral("pending"), rec, kUnknownReason),
                  QStringLiteral("payment_outcome_unknown"), [&rec](QVariantList &records) { records.append(rec); });
    qWarning().noquote() << QStringLiteral("[CapturedPayment] %1 payment outcome unknown; staff notice").arg(capture.capture.provider);
    m_noticeDue.insert(id);
    updateScreens();
}

void CapturedPaymentService::resumeStored()
{
    for (const QVariantMap &r : records()) {
        const QString id = r.value(kId).toString();
        const bool acknowledged = r.value(kAcknowledged).toBool();
        if (r.value(kKind) == kUnknown) {
            if (!acknowledged)
                m_noticeDue.insert(id);
            continue;
        }
        // Seen by staff after a refusal: tried again only when they ask.
        if (acknowledged && stateOf(r) == kRefused)
            continue;
        start(id);
    }
    updateScreens();
    sendLogEntries();
    if (!PaymentJournal::started().isEmpty())
        runDetached(recoverStarted(), "CapturedPayment recovery");
}

bool CapturedPaymentService::placeAgain(const QString &id)
{
    const std::optional<QVariantMap> rec = record(id);
    if (!rec || rec->value(kKind) == kUnknown || m_running.contains(id))
        return false;
    qInfo().noquote() << "[CapturedPayment] staff place the order again";
    start(id, true);
    return true;
}

bool CapturedPaymentService::markResolved(const QString &id)
{
    const std::optional<QVariantMap> rec = record(id);
    // A try the backend is still answering may book the order: staff wait for its outcome.
    if (!rec || m_inFlight.contains(id))
        return false;
    // The record goes and the order's log entry is kept in one write: the entry outlives it.
    const QString reason = rec->value(kReason).toString();
    queueLogEntry(*rec,
                  moneyEvent(QStringLiteral("payment_resolved"), QString(), *rec,
                             reason.isEmpty() ? kResolvedText : kResolvedText + QStringLiteral(": ") + reason),
                  QStringLiteral("payment_resolved"), [&id](QVariantList &records) {
                      records.removeIf([&id](const QVariant &r) { return r.toMap().value(kId).toString() == id; });
                  });
    m_resolved.insert(id);
    m_noticeDue.remove(id);
    m_contents.remove(id);
    qInfo().noquote() << "[CapturedPayment] payment marked as resolved by staff";
    updateScreens();
    return true;
}

void CapturedPaymentService::markSeenByStaff()
{
    // The notice's payments, and the way home after the visit, as a sign-in on the notice.
    onStaffSignedIn();
    bool changed = false;
    for (QVariantMap r : records()) {
        const QString id = r.value(kId).toString();
        if (r.value(kAcknowledged).toBool())
            continue;
        // A payment still being placed for a customer who waits keeps its screens.
        if (stateOf(r) == kPlacing && !m_noticeDue.contains(id))
            continue;
        r.insert(kAcknowledged, true);
        store(r);
        m_noticeDue.remove(id);
        changed = true;
    }
    if (changed)
        updateScreens();
}

void CapturedPaymentService::queueLogEntry(const QVariantMap &rec, const OrderedJson &body, const QString &what,
                                           const std::function<void(QVariantList &records)> &changeRecords)
{
    const QString recordId = rec.value(kId).toString();
    QVariantMap entry{{kId, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                      {kLogRecordId, recordId},
                      {kLogWhat, what},
                      {kLogBody, QString::fromUtf8(body.toJson())}};
    if (const QString enrolment = PaymentJournal::currentEnrolment(); !enrolment.isEmpty())
        entry.insert(PaymentJournal::kEnrolmentKey, enrolment);
    for (const QString &key : {QStringLiteral("order_log_id"), kStaffLogId}) {
        if (!entry.contains(kLogId) && rec.contains(key))
            entry.insert(kLogId, rec.value(key).toInt());
    }
    if (!entry.contains(kLogId)) {
        // As the checkout does, the order gets its log first.
        entry.insert(kLogCreateBody, QString::fromUtf8(OrderItemsJson::orderLogBody(contentOf(rec)).toJson()));
    }
    KioskStorage::updatePayments([&](QVariantList &records, QVariantList &log) {
        if (!entry.contains(kLogId)) {
            // An entry still waiting for its order's log to be made: the log it gets serves this one too.
            for (const QVariant &v : std::as_const(log)) {
                const QVariantMap earlier = v.toMap();
                if (earlier.value(kLogRecordId).toString() == recordId && earlier.contains(kLogId)) {
                    entry.insert(kLogId, earlier.value(kLogId));
                    entry.remove(kLogCreateBody);
                }
            }
        }
        if (changeRecords)
            changeRecords(records);
        log.append(entry);
    });
    sendLogEntries();
}

void CapturedPaymentService::sendLogEntries()
{
    if (m_logSending || PaymentJournal::unsentLogEntriesOfThisEnrolment() == 0)
        return;
    m_logSending = true;
    runDetached(sendLogEntriesLoop(), "CapturedPayment log");
}

QCoro::Task<> CapturedPaymentService::sendLogEntriesLoop()
{
    QPointer<CapturedPaymentService> self(this);
    // The run's service goes with its composition; a loop of a service that went stops.
    auto alive = [&] { return !self.isNull(); };
    int pauseMs = kLogRetryMs;
    for (;;) {
        // Oldest first: the order's log reads in the order things happened to the money. An entry
        // made under another enrolment is never sent under this one.
        std::optional<QVariantMap> next;
        for (const QVariant &v : KioskStorage::loadPaymentLogEntries()) {
            if (PaymentJournal::mayBeSentNow(v.toMap())) {
                next = v.toMap();
                break;
            }
        }
        if (!next)
            break;
        const QVariantMap entry = *next;
        const QString entryId = entry.value(kId).toString();
        const QString what = entry.value(kLogWhat).toString();
        bool drop = false;
        bool sent = false;
        bool answeredWithoutLog = false;
        // An entry this kiosk cannot read back is never sendable.
        bool unreadable = false;
        QString failure;
        try {
            std::optional<int> logId;
            if (entry.contains(kLogId)) {
                logId = entry.value(kLogId).toInt();
            } else {
                const std::optional<OrderedJson> createBody =
                    OrderedJson::fromJson(entry.value(kLogCreateBody).toString().toUtf8());
                if (!createBody) {
                    unreadable = true;
                    throw KioskError(QStringLiteral("The kept order log is unreadable."));
                }
                try {
                    // One key per order's log, the same on every try (also after a restart): a
                    // create whose answer was lost gets that log back rather than a second one.
                    const QString owner = entry.value(kLogRecordId).toString();
                    logId = co_await OrderLog::create(
                        *createBody, QStringLiteral("order-log:") + (owner.isEmpty() ? entryId : owner));
                } catch (const KioskApiError &) {
                    throw;
                } catch (const KioskError &) {
                    logId.reset(); // an id the kiosk cannot use
                }
                if (!logId) {
                    // The backend answered and may have made a log: asking again could only make
                    // one more for the same order, so the entry goes rather than being sent again.
                    answeredWithoutLog = true;
                    throw KioskError(QStringLiteral("No usable order log id in the answer."));
                }
                // Kept at once, whatever this run does next: a second log is never made for it.
                const QString recordId = entry.value(kLogRecordId).toString();
                const int made = *logId;
                KioskStorage::updatePayments([&](QVariantList &records, QVariantList &log) {
                    for (QVariant &v : log) {
                        QVariantMap e = v.toMap();
                        if (e.value(kLogRecordId).toString() == recordId && !e.contains(kLogId)) {
                            e.insert(kLogId, made);
                            e.remove(kLogCreateBody);
                            v = e;
                        }
                    }
                    for (QVariant &v : records) {
                        QVariantMap r = v.toMap();
                        if (r.value(kId).toString() == recordId && !r.contains(kStaffLogId)
                            && !r.contains(QStringLiteral("order_log_id"))) {
                            r.insert(kStaffLogId, made);
                            v = r;
                        }
                    }
                });
            }
            const std::optional<OrderedJson> body = OrderedJson::fromJson(entry.value(kLogBody).toString().toUtf8());
            if (!body) {
                unreadable = true;
                throw KioskError(QStringLiteral("The kept log entry is unreadable."));
            }
            co_await OrderLog::update(*logId, *body);
            sent = true;
        } catch (const KioskApiError &e) {
            failure = e.message();
            const int status = e.httpStatus();
            // Only the backend's own refusal ends an entry: sending the same again cannot help. A page
            // that is not its answer (a proxy's or a portal's, whatever its status) says nothing about
            // the entry and is tried again. A 401 waits for the kiosk to be signed in again; 408 and
            // 429 ask for another try.
            drop = e.kind() == FailureKind::Server
                && ((status >= 400 && status < 500 && status != 401 && status != 408 && status != 429)
                    || (status >= 200 && status < 300));
        } catch (const KioskError &e) {
            failure = e.text();
            drop = answeredWithoutLog || unreadable;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            // Anything else keeps the entry for the next try: a log entry is only dropped on the
            // backend's own refusal or once sent.
            failure = QStringLiteral("Unknown error");
        }
        if (sent || drop) {
            // Taken off even when this run has ended meanwhile: the next one must not send it again.
            KioskStorage::updatePayments([&entryId](QVariantList &, QVariantList &log) {
                log.removeIf([&entryId](const QVariant &v) { return v.toMap().value(kId).toString() == entryId; });
            });
            if (drop)
                qWarning().noquote() << QStringLiteral("[ERROR] update-order-log (%1) refused; entry dropped: %2")
                                            .arg(what, maskSecrets(failure));
            if (!alive())
                co_return;
            pauseMs = kLogRetryMs;
            continue;
        }
        qWarning().noquote() << QStringLiteral("[ERROR] update-order-log (%1) failed; kept to send again: %2")
                                    .arg(what, maskSecrets(failure));
        if (!alive())
            co_return;
        co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(pauseMs)));
        if (!alive())
            co_return;
        pauseMs = std::min(pauseMs * 2, kLogRetryMaxMs);
    }
    if (alive())
        m_logSending = false;
}

void CapturedPaymentService::start(const QString &id, bool once)
{
    if (m_running.contains(id))
        return;
    m_running.insert(id);
    if (once) {
        updateScreens();
        runDetached(placeUntilDone(id, true), "CapturedPaymentService::placeUntilDone");
        return;
    }
    // No order after a while: the customer is sent to staff, the tries go on.
    QPointer<CapturedPaymentService> self(this);
    QTimer::singleShot(TimeScale::scaled(kStaffNoticeAfterMs), this, [self, id] {
        if (!self || !self->m_running.contains(id))
            return;
        self->m_noticeDue.insert(id);
        self->updateScreens();
    });
    updateScreens();
    runDetached(placeUntilDone(id, false), "CapturedPaymentService::placeUntilDone");
}

QCoro::Task<> CapturedPaymentService::placeUntilDone(QString id, bool once)
{
    QPointer<CapturedPaymentService> self(this);
    // The run's service goes with its composition; a loop of a service that went stops.
    auto alive = [&] { return !self.isNull(); };
    auto stop = [&] {
        m_running.remove(id);
        m_watchedPlacements.remove(id);
        updateScreens();
    };

    std::optional<QVariantMap> rec = record(id);
    if (!rec) {
        stop();
        co_return;
    }
    const StoredPayment stored = storedPaymentOf(*rec);
    const QString &providerKey = stored.providerKey;
    const QString &reference = stored.reference;
    const std::optional<int> orderLogId = stored.orderLogId;
    const OrderPayment payment = OrderPayment::card(providerKey, stored.cardReceipt);
    const std::optional<OrderedJson> body = OrderedJson::fromJson(rec->value(QStringLiteral("order_body")).toString().toUtf8());
    const QString key = idempotencyKey(orderLogId, reference, id);
    if (!body) {
        qWarning().noquote() << "[CapturedPayment] stored order unreadable; staff notice";
        m_noticeDue.insert(id);
        updateScreens();
        co_return;
    }

    if (orderLogId && !rec->value(kCapturedLogged).toBool()) {
        try {
            co_await OrderLog::update(*orderLogId, paymentCaptured(providerKey, reference));
        } catch (const std::exception &e) {
            // A record only: the order does not wait on it.
            qWarning().noquote() << "[CapturedPayment] payment_captured log not sent:"
                                 << maskSecrets(QString::fromUtf8(e.what()));
        }
        if (!alive())
            co_return;
        if (std::optional<QVariantMap> now = record(id)) {
            now->insert(kCapturedLogged, true);
            store(*now);
        }
        OrderLog::send(*orderLogId, OrderLog::paymentInitiated(payment), QStringLiteral("payment_initiated"));
    }

    // What the record said last: a placement that succeeds after it went still completes.
    QVariantMap lastKnown = *rec;
    for (;;) {
        // Staff may have resolved the payment while the order's log was told of it: a try sent
        // now could book an order for money already refunded or handed back.
        if (!record(id)) {
            stop();
            co_return;
        }
        PlacedOrder placed;
        std::optional<QString> failure;
        bool network = false;
        // While the backend has the request, only its answer settles the record.
        m_inFlight.insert(id);
        try {
            placed = co_await OrderPlacement::send(*body, key);
        } catch (...) {
            // Everything: the captured money waits on this loop, which decides on every failure.
            failure = failureText(std::current_exception(), &network);
        }
        if (self)
            self->m_inFlight.remove(id);
        if (!alive())
            co_return;
        const std::optional<QVariantMap> current = record(id);
        if (current)
            lastKnown = *current;

        if (!failure) {
            m_watchedPlacements.remove(id);
            co_await finishPlaced(id, placed, lastKnown, current.has_value(), orderLogId, payment);
            co_return;
        }
        if (!current) {
            // Settled meanwhile (staff resolved it): nothing more to try.
            stop();
            co_return;
        }

        int waitMs = kRetryMs;
        if (!network) {
            m_watchedPlacements.remove(id); // answered: the watchdog stays silent
            qWarning().noquote() << "[CapturedPayment] order refused:" << *failure;
            // A refusal: its own text, never the offline one.
            const QString reason = NetworkErrors::getFriendlyError(FailureKind::Server, *failure);
            const QVariantMap now = storeRefusal(*current, reason);
            lastKnown = now;
            const bool acknowledged = now.value(kAcknowledged).toBool();
            // Staff have this payment in hand already: no new notice, nothing for them to take.
            if (!acknowledged)
                m_noticeDue.insert(id);
            updateScreens();
            if (once || acknowledged) {
                // From now on only staff start another try.
                stop();
                co_return;
            }
            waitMs = kRefusedRetryMs;
        } else if (once) {
            stop();
            co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(waitMs)));
        if (!alive())
            co_return;
        const std::optional<QVariantMap> after = record(id);
        if (!after || (after->value(kAcknowledged).toBool() && stateOf(*after) == kRefused)) {
            // Resolved, or seen by staff after a refusal, while this loop waited.
            stop();
            co_return;
        }
    }
}

QVariantMap CapturedPaymentService::storeRefusal(QVariantMap now, const QString &reason)
{
    const bool firstRefusal = !now.value(kRefusalLogged).toBool();
    now.insert(kState, kRefused);
    now.insert(kReason, reason);
    now.insert(kRefusalLogged, true);
    if (firstRefusal) {
        // Flagged in the same write that keeps the entry: it reaches the log however long
        // the backend stays away.
        queueLogEntry(now, refusedOrderEvent(now, reason),
                      QStringLiteral("order_failed"), [&now](QVariantList &records) {
                          for (QVariant &r : records) {
                              if (r.toMap().value(kId) == now.value(kId))
                                  r = now;
                          }
                      });
    } else {
        store(now);
    }
    return now;
}

QCoro::Task<> CapturedPaymentService::finishPlaced(QString id, PlacedOrder placed, QVariantMap lastKnown,
                                                   bool recordKept, std::optional<int> orderLogId, OrderPayment payment)
{
    // The success screen is due only to a customer still waiting for it.
    const bool customerWaits = !lastKnown.value(kAcknowledged).toBool() && !m_resolved.contains(id);
    OrderContent content = m_contents.contains(id) ? m_contents.take(id) : contentOf(lastKnown);
    if (recordKept)
        remove(id);
    else
        qWarning().noquote() << "[CapturedPayment] order placed after its record went; completing it";
    m_running.remove(id);
    m_noticeDue.remove(id);
    if (orderLogId)
        OrderLog::send(*orderLogId, OrderLog::orderPlaced(placed), QStringLiteral("success"));
    qInfo().noquote() << "[CapturedPayment] order placed:" << placed.orderNumber;
    emit orderPlaced(placed.orderNumber);
    updateScreens();
    if (!customerWaits) {
        // Staff already took this customer in hand: the kitchen still gets the order, the
        // screen of whoever orders now stays as it is.
        runDetached(OrderPlacement::completeOrder(content, payment, placed, 0, false), "CapturedPayment prints");
        co_return;
    }
    co_await OrderPlacement::completeOrder(content, payment, placed);
}

// ---- what the customer sees ---------------------------------------------------------------------

bool CapturedPaymentService::isStaffNoticeShown() const
{
    return m_noticeId && Presenter::instance()->isOpen(m_noticeId);
}

bool CapturedPaymentService::isPlacingShown() const
{
    return m_placingId && Presenter::instance()->isOpen(m_placingId);
}

void CapturedPaymentService::closeRequest(int &requestId)
{
    if (!requestId)
        return;
    const int id = std::exchange(requestId, 0);
    m_closingOurselves = true;
    Presenter::instance()->close(id);
    m_closingOurselves = false;
}

void CapturedPaymentService::updateScreens()
{
    bool notice = false;
    bool placing = false;
    for (const QVariantMap &r : records()) {
        if (r.value(kAcknowledged).toBool())
            continue;
        const QString id = r.value(kId).toString();
        if (m_noticeDue.contains(id))
            notice = true;
        else if (m_running.contains(id))
            placing = true;
    }
    if (notice) {
        closeRequest(m_placingId);
        showStaffNotice();
    } else {
        closeRequest(m_noticeId);
        if (placing)
            showPlacing();
        else
            closeRequest(m_placingId);
    }
}

void CapturedPaymentService::showPlacing()
{
    if (isPlacingShown())
        return;
    PresenterRequest r;
    r.kind = PresenterRequest::Kind::Dialog;
    r.view = QStringLiteral("OrderProgressDialog");
    r.tag = kPlacingTag;
    r.message = kPlacingText;
    r.dismissible = false;
    r.properties = {{QStringLiteral("message"), kPlacingText}};
    QPointer<CapturedPaymentService> self(this);
    m_placingId = Presenter::instance()->open(r, [self](int) {
        // Taken away by navigation (a replaced stack): shown again while an order is still due.
        if (!self || self->m_closingOurselves)
            return;
        self->m_placingId = 0;
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->updateScreens();
        });
    });
}

void CapturedPaymentService::showStaffNotice()
{
    QVariantList payments;
    bool anyUnknown = false;
    for (const QVariantMap &r : records()) {
        if (r.value(kAcknowledged).toBool() || !m_noticeDue.contains(r.value(kId).toString()))
            continue;
        const QDateTime at = QDateTime::fromString(r.value(QStringLiteral("captured_at")).toString(), Qt::ISODate);
        const bool unknown = stateOf(r) == kUnknown;
        anyUnknown = anyUnknown || unknown;
        payments.append(QVariantMap{{QStringLiteral("provider"), r.value(QStringLiteral("provider"))},
                                    {QStringLiteral("reference"), staffReferenceOf(r)},
                                    {QStringLiteral("state"), unknown ? kUnknownNoticeState : kTakenNoticeState},
                                    {QStringLiteral("amount"), r.value(QStringLiteral("amount_text"))},
                                    {QStringLiteral("time"), at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))}});
    }
    // A payment that may not have gone through is never called taken.
    const QString title = anyUnknown ? kUnknownNoticeTitle : kStaffNoticeTitle;
    if (isStaffNoticeShown()) {
        const PresenterRequest *open = Presenter::instance()->request(m_noticeId);
        if (open && open->properties.value(QStringLiteral("payments")) == QVariant(payments)
            && open->title == title)
            return;
        closeRequest(m_noticeId);
    }
    QStringList lines;
    for (const QVariant &p : std::as_const(payments)) {
        const QVariantMap m = p.toMap();
        lines.append(QStringLiteral("%1 %2 %3 %4").arg(m.value("provider").toString(), m.value("reference").toString(),
                                                      m.value("amount").toString(), m.value("time").toString()));
    }
    PresenterRequest r;
    r.kind = PresenterRequest::Kind::Dialog;
    r.view = kStaffNoticeView;
    r.tag = kStaffNoticeTag;
    r.title = title;
    r.message = lines.join(QLatin1Char('\n'));
    r.dismissible = false;
    r.properties = {{QStringLiteral("title"), title}, {QStringLiteral("payments"), payments}};
    QPointer<CapturedPaymentService> self(this);
    m_noticeId = Presenter::instance()->open(r, [self](int) {
        if (!self || self->m_closingOurselves)
            return;
        self->m_noticeId = 0;
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->updateScreens();
        });
    });
    if (Navigator *nav = Navigator::instance(); nav && !m_staffWatch) {
        QPointer<Navigator> watched(nav);
        m_staffWatch = connect(nav, &Navigator::currentScreenNameChanged, this, [this, watched] {
            // Signed in: the start-up's own way to the panel (payment set-up) signs nobody in.
            if (watched && watched->currentScreenName() == kStaffScreenName && !KioskConfig::staffRole().isEmpty())
                onStaffSignedIn();
        });
    }
    emit staffNoticeShown();
}

void CapturedPaymentService::onStaffSignedIn()
{
    // Only a notice in front of a customer is taken in hand here. A record staff took in hand
    // before is still tried, and may be due again without any notice (refused once more): a later
    // sign-in for another reason, with a customer ordering, must leave that customer's screens be.
    bool noticeDue = false;
    for (const QVariantMap &r : records()) {
        if (!r.value(kAcknowledged).toBool() && m_noticeDue.contains(r.value(kId).toString()))
            noticeDue = true;
    }
    if (!noticeDue)
        return;
    // Staff have seen the notice: unconfirmed and refused payments are theirs now (under Payments
    // in the control panel); captured ones not refused are still placed, without holding the screen.
    // Nothing is deleted here: each record stays until its own outcome, or staff, settle it.
    for (QVariantMap r : records()) {
        const QString id = r.value(kId).toString();
        if (!m_noticeDue.contains(id))
            continue;
        r.insert(kAcknowledged, true);
        store(r);
    }
    m_noticeDue.clear();
    disconnect(std::exchange(m_staffWatch, {}));
    closeRequest(m_noticeId);
    updateScreens();
    homeAfterStaffVisit();
}

void CapturedPaymentService::homeAfterStaffVisit()
{
    Navigator *nav = Navigator::instance();
    if (!nav)
        return;
    disconnect(std::exchange(m_panelWatch, {}));
    QPointer<CapturedPaymentService> self(this);
    QPointer<Navigator> watched(nav);
    // Beneath the panel lies what the customer was shown: the provider's dialog (its success view
    // has no way out) over the cart whose lines are paid. When staff leave, the next customer
    // starts from the first route; the order itself is still placed in the background.
    auto follow = [self, watched](int panelRouteId) {
        if (!self || !watched)
            return;
        disconnect(std::exchange(self->m_panelWatch, {}));
        watched->whenClosed(panelRouteId, [self, watched](const QVariant &) {
            // After the panel's own close has run through.
            QTimer::singleShot(0, self, [self, watched] {
                if (self && watched)
                    watched->popToFirst();
            });
        });
    };
    if (nav->currentScreenName() == kStaffScreenName && nav->top()) {
        follow(nav->top()->id);
        return;
    }
    // Signed in on the PIN sheet: the panel opens next.
    m_panelWatch = connect(nav, &Navigator::currentScreenNameChanged, this, [watched, follow] {
        if (watched && watched->currentScreenName() == kStaffScreenName && watched->top())
            follow(watched->top()->id);
    });
}

} // namespace kelvo
