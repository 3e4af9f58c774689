// The control panel's Payments section: card payments whose order is not placed, or whose outcome
// the terminal never confirmed, until staff settle them. Part of ControlPanelScreenState.

#include "staff/control_panel_screen_state.h"

#include "components/sheet_requests.h"
#include "core/detached_task.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "payments/payment_journal.h"
#include "staff/staff_permissions.h"

#include <QDateTime>
#include <QDebug>

namespace kelvo {

namespace {

// One set shared by all panel instances, created on first use. Its callbacks are empty until
// setPaymentRecordActions fills them, so callers test each one before calling it.
ControlPanelScreenState::PaymentRecordActions &paymentActions()
{
    static ControlPanelScreenState::PaymentRecordActions a;
    return a;
}

} // namespace

// Replaces the whole set: a callback left empty in the new one turns its action off.
void ControlPanelScreenState::setPaymentRecordActions(PaymentRecordActions actions)
{
    paymentActions() = std::move(actions);
}

// Turns stored records into rows for the view. A started payment outranks everything else, then
// the kind "unknown", then the stored state; an empty state counts as "placing". A record of kind
// "unknown" with state "refused" thus shows as "unknown" and cannot be placed again.
QVariantList ControlPanelScreenState::paymentRowsOf(const QVariantList &records)
{
    QVariantList rows;
    for (const QVariant &v : records) {
        const QVariantMap r = v.toMap();
        QString state = r.value(QStringLiteral("state")).toString();
        const bool started = PaymentJournal::isStarted(r);
        if (started)
            state = PaymentJournal::kKindStarted;
        else if (r.value(QStringLiteral("kind")).toString() == QLatin1String("unknown"))
            state = QStringLiteral("unknown");
        else if (state.isEmpty())
            state = QStringLiteral("placing");
        // The placing text is also what a state not named below gets.
        QString stateText = kPlacingStateText;
        if (state == QLatin1String("refused"))
            stateText = kRefusedStateText.arg(r.value(QStringLiteral("reason")).toString());
        else if (state == QLatin1String("unknown"))
            stateText = kUnknownStateText;
        else if (started)
            stateText = kStartedStateText;
        // A missing or unreadable time gives an invalid date, which the row shows as empty text.
        const QDateTime at = QDateTime::fromString(
            r.value(started ? QStringLiteral("started_at") : QStringLiteral("captured_at")).toString(), Qt::ISODate);
        // What staff look the payment up by: the provider's id, else the kiosk's own reference.
        QString reference;
        // The first key with a value wins, so the record's own id is shown only when the other
        // three are empty.
        for (const QString &key : {QStringLiteral("reference"), PaymentJournal::kIntentKey,
                                   QStringLiteral("kiosk_reference"), QStringLiteral("id")}) {
            reference = r.value(key).toString();
            if (!reference.isEmpty())
                break;
        }
        // The row's id is the record's own, which the place and resolve calls look for, and may
        // differ from the reference shown. An unknown outcome can be resolved but not placed
        // again, since the payment may never have been taken.
        rows.append(QVariantMap{
            {QStringLiteral("id"), r.value(QStringLiteral("id")).toString()},
            {QStringLiteral("provider"), r.value(QStringLiteral("provider")).toString()},
            {QStringLiteral("reference"), reference},
            {QStringLiteral("amount"), r.value(QStringLiteral("amount_text")).toString()},
            {QStringLiteral("time"), at.isValid() ? at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString()},
            {QStringLiteral("state"), state},
            {QStringLiteral("stateText"), stateText},
            {QStringLiteral("canPlaceAgain"), state != QLatin1String("unknown") && !started},
            // A payment still at its terminal settles on its own (or at the next start-up).
            {QStringLiteral("canResolve"), !started},
        });
    }
    return rows;
}

// Reads the permissions in force at each call, so a change of login counts at once.
bool ControlPanelScreenState::mayResolvePayments() const
{
    return StaffPermissions::isGranted(KioskConfig::permissions(), StaffPermissions::kPaymentIntegration);
}

void ControlPanelScreenState::refreshPayments()
{
    const QVariantList rows = paymentRowsOf(KioskStorage::loadCapturedPayments());
    // Comes before the comparison below, so listed payments are marked seen even when the rows
    // have not changed.
    if (!rows.isEmpty() && paymentActions().markSeen)
        paymentActions().markSeen();
    // Equal rows emit nothing, which spares the view a needless rebuild.
    if (rows == m_paymentRows)
        return;
    m_paymentRows = rows;
    emit paymentsChanged();
}

void ControlPanelScreenState::placePaymentAgain(const QString &id)
{
    if (!mayResolvePayments() || !paymentActions().placeAgain)
        return;
    // A false result is shown to staff as busy; the list is read again either way, as the attempt
    // may have changed the record.
    if (!paymentActions().placeAgain(id))
        showSnack(kPlaceAgainBusyText);
    refreshPayments();
}

void ControlPanelScreenState::resolvePayment(const QString &id)
{
    // m_resolving lets one question be open at a time, so a second press does nothing until the
    // first is answered.
    if (!mayResolvePayments() || !paymentActions().markResolved || m_resolving)
        return;
    runDetached(runResolvePayment(id), "control panel: resolve payment");
}

// The id is taken by value because the coroutine outlives the call that started it, and a
// reference could dangle once it suspends.
QCoro::Task<> ControlPanelScreenState::runResolvePayment(QString id)
{
    // The panel can be destroyed while the question is open; after the wait no member may be
    // touched until this pointer has been tested.
    QPointer<ControlPanelScreenState> self(this);
    m_resolving = true;
    // A sheet closed without an answer gives no value, which counts as a no below.
    const std::optional<bool> answer = co_await ConfirmSheet::ask(kResolveTitle, kResolveText, ConfirmSheet::Look::Staff);
    if (!self)
        co_return;
    m_resolving = false;
    // The permissions are those in force now, not when the question opened.
    if (answer.value_or(false) && mayResolvePayments() && paymentActions().markResolved
        && !paymentActions().markResolved(id)) {
        // Still listed: a try to place its order awaits the backend, whose answer may book it.
        for (const QVariant &r : KioskStorage::loadCapturedPayments()) {
            // A record no longer listed has been settled in the meantime, so staff are told
            // nothing.
            if (r.toMap().value(QStringLiteral("id")).toString() == id) {
                showSnack(kResolveBusyText);
                break;
            }
        }
    }
    // Runs after a no as well, since records may have changed while the question was open.
    refreshPayments();
}

} // namespace kelvo
