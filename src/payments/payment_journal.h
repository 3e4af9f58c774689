#pragma once

// The journal of card payments sent to a terminal, kept with the captured payments in their
// protected file (KioskStorage::updatePayments), so that a payment is on disk before it can take
// money and a crash or power cut never loses one.
//
// A payment's record is written as "started" before its create can reach the provider (provider,
// the kiosk's own reference, amount, currency, what checkout needs to place the order, time). It
// gains the provider's ids as soon as they are known. When the payment ends without money (a
// confirmed decline, cancel, expiry or failure to start) the record goes; when money is (or may
// be) taken, the captured payments service writes its own record first and only then does the
// started one go. A started record found at start-up belongs to a run that ended mid-payment: the
// cart looks it up at the provider where that is possible.
//
// The journal is the one place that says whether a payment is live: checkout, Exit Kiosk, the
// updater and deactivation all ask it.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace kelvo {

// What checkout gives a provider's payment for its journal record: the order's payment type and
// what the cart needs to place the order should this run end before the capture is handed over.
struct JournalTicket
{
    QString providerKey;  // "dojo", "teya", "worldpay"
    QVariantMap order;    // opaque to the providers
};

class PaymentJournal : public QObject
{
    Q_OBJECT

public:
    static inline const QString kKindStarted = QStringLiteral("started");
    // Provider ids a record can gain.
    static inline const QString kReferenceKey = QStringLiteral("reference");
    static inline const QString kIntentKey = QStringLiteral("intent_id");

    static inline const QString kBusyTitle = QStringLiteral("Card Payment in Progress");
    // %1: what was asked ("Exit Kiosk"), %2: the payment(s) holding it.
    static inline const QString kBusyText =
        QStringLiteral("%1 is not possible while a card payment is in progress. Wait until it has ended, then try again.\n\n%2");
    static inline const QString kBusyTag = QStringLiteral("payment-in-progress");

    // Writes the started record and gives its id.
    static QString begin(const QString &provider, const JournalTicket &ticket, qint64 amountMinor,
                         const QString &currencyCode, const QString &kioskReference);
    // The provider made the payment (or a step of it) under this id; empty values change nothing.
    static void noteProviderId(const QString &id, const QString &key, const QString &value);
    // The payment ended and no money was taken: the record goes.
    static void endWithoutMoney(const QString &id);
    // The captured payments service holds the payment now (captured, or an unknown outcome).
    static void settled(const QString &id);
    // This run's payment could not settle its record (its capture's hand-over failed): the record
    // stays on disk and is no longer this run's, so the cart settles it as it does one a stopped
    // run left behind (leftBehind) instead of it holding the kiosk for the rest of the run.
    static void leaveBehind(const QString &id);

    // The started records on disk, oldest first.
    static QList<QVariantMap> started();
    static bool isStarted(const QVariantMap &record);
    // Begun by a payment of this process that has not settled it: never one a run left behind.
    static bool isOwnedHere(const QString &id);
    static bool isLive();
    // One line per live payment, for staff: provider, amount, time and reference.
    static QString describeLive();
    static QString describe(const QVariantMap &record);
    static QString amountTextOf(qint64 amountMinor, const QString &currencyCode);

    // Refuses what was asked while a payment is live: staff see a sheet naming the payment.
    // Returns true when refused.
    static bool refuseWhileLive(const QString &action);

    // Order log entries kept with the payments are tied to the enrolment that made them (its key
    // under "enrolment"): one made under another enrolment is never sent. The key is a digest of
    // the bearer token (the token itself is never written there); empty without a session.
    static inline const QString kEnrolmentKey = QStringLiteral("enrolment");
    static QString currentEnrolment();
    // Whether this enrolment may send the entry (entries kept before they were tied to one too).
    static bool mayBeSentNow(const QVariantMap &entry);
    static qsizetype unsentLogEntriesOfThisEnrolment();

    // The notifier: the set of live payments changed.
    static PaymentJournal *instance();

signals:
    void liveChanged();
    void leftBehind(const QString &id);

private:
    PaymentJournal() = default;
    static void removeRecord(const QString &id);
};

} // namespace kelvo
