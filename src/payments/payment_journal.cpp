/*
 * Keeps the record of card payments in flight as maps in the payments list that KioskStorage
 * holds, and answers whether a payment is live by reading that list back. The id begin returns is
 * what the caller later passes to add provider ids, to delete the record, or to leave it for
 * someone else. Beside the disk records runs an in-memory set of ids, which tells payments of this
 * process from records an earlier one left. The functions are static; the single instance serves
 * to emit the signals.
 */
#include "payments/payment_journal.h"

#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/money.h"
#include "core/presenter.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSet>
#include <QUuid>

namespace kelvo {

namespace {

const QString kId = QStringLiteral("id");
const QString kKind = QStringLiteral("kind");

// Starts empty in each process, and begin is what fills it, so a record read from an earlier run's
// disk is not owned here.
QSet<QString> &ownedHere()
{
    static QSet<QString> ids;
    return ids;
}

bool hasId(const QVariant &v, const QString &id)
{
    // A record without an id reads as an empty string and would match an empty id, which is why
    // callers return early on one.
    return v.toMap().value(kId).toString() == id;
}

} // namespace

PaymentJournal *PaymentJournal::instance()
{
    static PaymentJournal *journal = new PaymentJournal;
    return journal;
}

QString PaymentJournal::amountTextOf(qint64 amountMinor, const QString &currencyCode)
{
    const QString code = currencyCode.toUpper();
    // With minor units 1250 becomes 12.50; a currency without them keeps 1250 as it is.
    const double amount = Money::hasNoMinorUnits(code) ? double(amountMinor) : amountMinor / 100.0;
    return Money::format(amount, KioskConfig::currencySymbol().isEmpty() ? code + QLatin1Char(' ')
                                                                         : KioskConfig::currencySymbol());
}

QString PaymentJournal::begin(const QString &provider, const JournalTicket &ticket, qint64 amountMinor,
                              const QString &currencyCode, const QString &kioskReference)
{
    const QString id = QStringLiteral("started:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The amount text is fixed now, so describe shows it unchanged even if the configured symbol
    // changes later.
    const QVariantMap record{
        {kId, id},
        {kKind, kKindStarted},
        {QStringLiteral("state"), kKindStarted},
        {QStringLiteral("provider"), provider},
        {QStringLiteral("provider_key"), ticket.providerKey},
        {QStringLiteral("kiosk_reference"), kioskReference.isEmpty() ? id : kioskReference},
        {QStringLiteral("amount_minor"), amountMinor},
        {QStringLiteral("currency_code"), currencyCode},
        {QStringLiteral("amount_text"), amountTextOf(amountMinor, currencyCode)},
        {QStringLiteral("started_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("order"), ticket.order},
    };
    // Marked as owned before the write and the signal, so a listener that finds the record already
    // sees whose it is.
    ownedHere().insert(id);
    KioskStorage::updatePayments([&](QVariantList &records, QVariantList &) { records.append(record); });
    qInfo().noquote() << QStringLiteral("[PaymentJournal] %1 payment started").arg(provider);
    emit instance()->liveChanged();
    return id;
}

void PaymentJournal::noteProviderId(const QString &id, const QString &key, const QString &value)
{
    if (id.isEmpty() || value.isEmpty())
        return;
    KioskStorage::updatePayments([&](QVariantList &records, QVariantList &) {
        for (QVariant &v : records) {
            if (!hasId(v, id))
                continue;
            QVariantMap r = v.toMap();
            if (r.value(key).toString() == value)
                return;
            // toMap gave a copy; without the assignment back to v the new value would be lost.
            r.insert(key, value);
            v = r;
        }
    });
}

void PaymentJournal::removeRecord(const QString &id)
{
    if (id.isEmpty())
        return;
    // Ownership goes even when no record matches; liveChanged is emitted only when one was really
    // deleted.
    ownedHere().remove(id);
    bool removed = false;
    KioskStorage::updatePayments([&](QVariantList &records, QVariantList &) {
        removed = records.removeIf([&id](const QVariant &v) { return hasId(v, id); }) > 0;
    });
    if (removed)
        emit instance()->liveChanged();
}

void PaymentJournal::endWithoutMoney(const QString &id)
{
    removeRecord(id);
}

// The effect equals endWithoutMoney, so calling it before the captured record is written would
// delete the payment's only trace on disk.
void PaymentJournal::settled(const QString &id)
{
    removeRecord(id);
}

void PaymentJournal::leaveBehind(const QString &id)
{
    // A second call, or an id from another run, stops here without a signal. The record itself is
    // untouched, so isLive goes on counting it until it is removed.
    if (id.isEmpty() || !ownedHere().remove(id))
        return;
    qWarning().noquote() << "[PaymentJournal] A payment's record was left to be settled from disk";
    emit instance()->leftBehind(id);
}

bool PaymentJournal::isOwnedHere(const QString &id)
{
    return ownedHere().contains(id);
}

bool PaymentJournal::isStarted(const QVariantMap &record)
{
    return record.value(kKind).toString() == kKindStarted;
}

QList<QVariantMap> PaymentJournal::started()
{
    QList<QVariantMap> out;
    // Captured payments share this list, hence the filter. It is read afresh on each call.
    for (const QVariant &v : KioskStorage::loadCapturedPayments()) {
        const QVariantMap r = v.toMap();
        if (isStarted(r))
            out.append(r);
    }
    return out;
}

bool PaymentJournal::isLive()
{
    return !started().isEmpty();
}

QString PaymentJournal::describe(const QVariantMap &record)
{
    const QDateTime at = QDateTime::fromString(record.value(QStringLiteral("started_at")).toString(), Qt::ISODate);
    // Takes the first of three ids that is filled: the reference, the intent id, then the kiosk's
    // own.
    QString reference = record.value(kReferenceKey).toString();
    if (reference.isEmpty())
        reference = record.value(kIntentKey).toString();
    if (reference.isEmpty())
        reference = record.value(QStringLiteral("kiosk_reference")).toString();
    QString line = QStringLiteral("%1 payment of %2").arg(record.value(QStringLiteral("provider")).toString(),
                                                          record.value(QStringLiteral("amount_text")).toString());
    if (at.isValid())
        line += QStringLiteral(", started %1").arg(at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    if (!reference.isEmpty())
        line += QStringLiteral(" (reference %1)").arg(reference);
    return line;
}

QString PaymentJournal::describeLive()
{
    QStringList lines;
    for (const QVariantMap &r : started())
        lines.append(describe(r));
    return lines.join(QLatin1Char('\n'));
}

QString PaymentJournal::currentEnrolment()
{
    const std::optional<QString> token = KioskApi::token();
    if (!token)
        return {};
    // The digest is 64 hex digits, of which the first 32 are kept. The same token gives the same
    // key after a restart.
    return QString::fromLatin1(
        QCryptographicHash::hash(token->toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

bool PaymentJournal::mayBeSentNow(const QVariantMap &entry)
{
    const QString made = entry.value(kEnrolmentKey).toString();
    // Without a session the current key is empty, so an entry that carries a key is held back
    // while one without still passes.
    return made.isEmpty() || made == currentEnrolment();
}

qsizetype PaymentJournal::unsentLogEntriesOfThisEnrolment()
{
    qsizetype count = 0;
    for (const QVariant &v : KioskStorage::loadPaymentLogEntries()) {
        if (mayBeSentNow(v.toMap()))
            ++count;
    }
    return count;
}

bool PaymentJournal::refuseWhileLive(const QString &action)
{
    if (!isLive())
        return false;
    qWarning().noquote() << "[PaymentJournal]" << action << "refused: a card payment is in progress";
    PresenterRequest notice;
    notice.kind = PresenterRequest::Kind::Sheet;
    notice.title = kBusyTitle;
    // Both texts go in with one arg call, so a "%2" inside the action would not be replaced in
    // turn.
    notice.message = kBusyText.arg(action, describeLive());
    notice.icon = QStringLiteral("warning");
    notice.buttons = {QStringLiteral("OK")};
    notice.tag = kBusyTag;
    Presenter::instance()->open(notice);
    return true;
}

} // namespace kelvo
