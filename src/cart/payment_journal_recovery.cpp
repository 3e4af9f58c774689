// Start-up: the card payments a run left at a terminal (it ended mid-payment, without any way to
// write their outcome). Part of CapturedPaymentService.

#include "cart/captured_payment_service.h"

#include "core/detached_task.h"
#include "core/kiosk_config.h"
#include "payments/dojo/dojo_payment.h"
#include "payments/dojo/dojo_service.h"
#include "payments/payment_journal.h"

#include <QDebug>
#include <QPointer>

namespace kelvo {

namespace {

const QString kContent = QStringLiteral("content");
const QString kOrderLogId = QStringLiteral("order_log_id");

// The provider's id of a started record, else the kiosk's own reference: never empty for staff.
QString referenceOf(const QVariantMap &started)
{
    // The first non-empty value wins: the provider's reference, then the intent id, then the
    // kiosk's own reference. A missing key and an empty string both read as empty, so both fall
    // through to the next key.
    for (const QString &key : {PaymentJournal::kReferenceKey, PaymentJournal::kIntentKey, QStringLiteral("kiosk_reference")}) {
        const QString value = started.value(key).toString();
        if (!value.isEmpty())
            return value;
    }
    return started.value(QStringLiteral("id")).toString();
}

} // namespace

// Builds the order part of a started record. The content goes through toRecord() and only its
// "order" entry is kept, the same shape the settle functions below wrap again for contentOf(). The
// log id sits beside the content and is left out when there is none, so that a reader can tell "no
// id" from 0.
QVariantMap CapturedPaymentService::journalOrder(const OrderContent &content, std::optional<int> orderLogId)
{
    Capture c;
    c.content = content;
    QVariantMap order{{kContent, toRecord(c, QString()).value(QStringLiteral("order"))}};
    if (orderLogId)
        order.insert(kOrderLogId, *orderLogId);
    return order;
}

// Rebuilds the capture from the journal's record and hands it over as a payment that was taken. A
// stop between handing over and settling leaves the started record in place, rather than no record
// of the money at all.
void CapturedPaymentService::settleStartedAsCapture(const QVariantMap &started)
{
    const QVariantMap order = started.value(QStringLiteral("order")).toMap();
    Capture c;
    c.capture.provider = started.value(QStringLiteral("provider")).toString();
    c.capture.reference = started.value(PaymentJournal::kReferenceKey).toString();
    // Only ids that came with the payment are used here, the intent id standing in for a missing
    // reference; unlike referenceOf(), the kiosk's own reference is not passed off as the
    // provider's.
    if (c.capture.reference.isEmpty())
        c.capture.reference = started.value(PaymentJournal::kIntentKey).toString();
    c.capture.amountMinor = started.value(QStringLiteral("amount_minor")).toLongLong();
    c.capture.currencyCode = started.value(QStringLiteral("currency_code")).toString();
    c.providerKey = started.value(QStringLiteral("provider_key")).toString();
    // contentOf() takes a whole record, so the stored content goes back under "order", undoing
    // what journalOrder() unwrapped.
    c.content = contentOf(QVariantMap{{QStringLiteral("order"), order.value(kContent)}});
    if (order.contains(kOrderLogId))
        c.orderLogId = order.value(kOrderLogId).toInt();
    // The captured record is written before the started one goes.
    handOver(c);
    PaymentJournal::settled(started.value(QStringLiteral("id")).toString());
}

// The same rebuild as for a capture, but the payment is reported instead of handed over. The
// reference comes from referenceOf(), which falls back as far as the record's own id, so that
// there is something to search by.
void CapturedPaymentService::settleStartedAsUnknown(const QVariantMap &started)
{
    const QVariantMap order = started.value(QStringLiteral("order")).toMap();
    Capture c;
    c.capture.provider = started.value(QStringLiteral("provider")).toString();
    c.capture.reference = referenceOf(started);
    c.capture.amountMinor = started.value(QStringLiteral("amount_minor")).toLongLong();
    c.capture.currencyCode = started.value(QStringLiteral("currency_code")).toString();
    c.providerKey = started.value(QStringLiteral("provider_key")).toString();
    c.content = contentOf(QVariantMap{{QStringLiteral("order"), order.value(kContent)}});
    if (order.contains(kOrderLogId))
        c.orderLogId = order.value(kOrderLogId).toInt();
    // Reported first, settled second: the other way round, a stop in between would lose the
    // payment without a word.
    reportUnknownOutcomeOf(c);
    PaymentJournal::settled(started.value(QStringLiteral("id")).toString());
}

// Takes the records one at a time, each look-up awaited before the next begins.
QCoro::Task<> CapturedPaymentService::recoverStarted()
{
    QPointer<CapturedPaymentService> self(this);
    for (const QVariantMap &started : PaymentJournal::started()) {
        // The service may have been deleted during the previous record's wait, so this is checked
        // before each turn.
        if (!self)
            co_return;
        if (PaymentJournal::isOwnedHere(started.value(QStringLiteral("id")).toString()))
            continue; // a payment of this run, still at its terminal
        co_await recoverOne(started);
    }
}

// Settles one record as captured, ended without money, or unknown. The record is taken by value
// because the coroutine outlives the caller's expression while it waits. For example, a look-up
// failing with HTTP 500 leaves answered false and ends as unknown, while a 404 counts as an
// answer.
QCoro::Task<> CapturedPaymentService::recoverOne(QVariantMap started)
{
    QPointer<CapturedPaymentService> self(this);
    const QString id = started.value(QStringLiteral("id")).toString();
    const QString provider = started.value(QStringLiteral("provider")).toString();
    const QString intentId = started.value(PaymentJournal::kIntentKey).toString();
    qWarning().noquote() << QStringLiteral("[CapturedPayment] A %1 payment was still at the terminal when the kiosk last stopped")
                                .arg(provider);

    if (provider != QLatin1String("Dojo")) {
        // Teya and Worldpay offer no look-up of a payment the kiosk lost track of: staff check it.
        settleStartedAsUnknown(started);
        co_return;
    }
    if (intentId.isEmpty()) {
        // The terminal session is made only once the intent's id is on disk: nothing reached it.
        qInfo().noquote() << "[CapturedPayment] The Dojo payment never reached the terminal";
        PaymentJournal::endWithoutMoney(id);
        co_return;
    }

    PolledCardPayment::Status status;
    // Tells a status that was really received from the default one left behind when the look-up
    // throws.
    bool answered = false;
    try {
        const DojoCredentials credentials{KioskConfig::dojoApiKey(), KioskConfig::dojoResellerId(),
                                          KioskConfig::dojoSoftwareHouseId()};
        const QJsonObject intent = co_await DojoService::getPaymentIntent(credentials, intentId);
        status = DojoPayment::intentStatusOf(KioskConfig::textOf(intent.value(QLatin1String("status"))));
        answered = true;
    } catch (const DojoError &e) {
        // Dojo replied that it has no such intent, which is an answer; other errors say nothing
        // about the money.
        if (e.httpStatus() == 404) {
            status = {PolledCardPayment::Kind::NotFound, QStringLiteral("404"), {}};
            answered = true;
        } else {
            qWarning().noquote() << "[CapturedPayment] Looking up the Dojo payment failed:" << QString::fromUtf8(e.what());
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[CapturedPayment] Looking up the Dojo payment failed:" << QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // Read again after the wait: only a record still started is settled here.
    std::optional<QVariantMap> now;
    for (const QVariantMap &r : PaymentJournal::started()) {
        if (r.value(QStringLiteral("id")).toString() == id)
            now = r;
    }
    // The record was settled during the wait; going on would handle the same payment twice.
    if (!now)
        co_return;
    // Captured is tested before isFinal(), so a payment that took money cannot reach the branch
    // that ends it without any.
    if (answered && status.kind == PolledCardPayment::Kind::Captured) {
        qInfo().noquote() << "[CapturedPayment] The Dojo payment was captured; placing its order";
        settleStartedAsCapture(*now);
    } else if (answered && status.isFinal()) {
        qInfo().noquote() << "[CapturedPayment] The Dojo payment ended without money:" << status.raw;
        PaymentJournal::endWithoutMoney(id);
    } else {
        // No answer, or a status that may still change: neither placing the order nor dropping the
        // record would be justified.
        settleStartedAsUnknown(*now);
    }
}

} // namespace kelvo
