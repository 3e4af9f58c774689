/*
 * Runs one card payment as a chain of coroutines: run creates it, poll fetches statuses, apply
 * acts on each, and giveUp or settleUncertainStart finds out how a doubtful one ended. Cancelling
 * or closing the dialog just sets a flag, which the chain reads between its awaits. The paths meet
 * in finish, which reports an outcome once, except a clean failure to start, which run reports
 * itself. The journal record is written before the create and goes when the payment is settled, or
 * stays on disk if handing over a capture fails. The object deletes itself when run ends.
 */
#include "payments/polled_card_payment.h"

#include "core/kiosk_config.h"
#include "core/network_errors.h"
#include "core/time_scale.h"

#include <QDebug>
#include <QElapsedTimer>

#include <QCoroTimer>

#include <chrono>

namespace kelvo {

namespace {

int g_live = 0;

// Scaled in the same way as ConfirmWindow counts it, so the pauses and the bound shrink or grow
// together.
QCoro::Task<> pause(int ms)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(ms)));
}

// The confirmation's time bound, counted from what the kiosk spends: its own pauses (at their
// scaled length) and the time it waited on requests that got no answer. Answered requests cost
// nothing, so a slow machine with a provider that answers cannot close the window early.
class ConfirmWindow
{
public:
    // Unscaled, 15 answered rounds spend 15 x 2000 = 30,000 ms of the 40,000, so the attempt count
    // ends the loop. Two rounds that each pause 2000 ms and wait 18,000 ms in vain reach 40,000
    // and close the window first.
    bool open() const { return m_spentMs < TimeScale::scaled(PolledCardPayment::kConfirmWindowMs); }
    // Takes the nominal length and scales it here; unanswered takes measured time, which must not
    // be scaled again.
    void paused(int ms) { m_spentMs += TimeScale::scaled(ms); }
    void unanswered(qint64 waitedMs) { m_spentMs += waitedMs; }

private:
    qint64 m_spentMs = 0;
};

void markOffline()
{
    // Sets the flag only when it changes, since poll comes here after each network failure.
    if (!KioskConfig::internetOffline())
        KioskConfig::setInternetOffline(true);
}

PolledCardPayment::Outcome outcomeOf(PolledCardPayment::Kind kind)
{
    using Kind = PolledCardPayment::Kind;
    using Outcome = PolledCardPayment::Outcome;
    switch (kind) {
    case Kind::Captured: return Outcome::Captured;
    case Kind::Declined: return Outcome::Declined;
    case Kind::Canceled: return Outcome::Canceled;
    case Kind::Expired: return Outcome::Expired;
    // NotFound ends as Failed too. Kinds that are not final would also land here, so callers sort
    // those out first.
    default: return Outcome::Failed;
    }
}

} // namespace

// Refused is not final: the provider still holds that payment open, so it must go through giveUp.
// A default Status is not final either, which giveUp relies on when no fetch succeeds.
bool PolledCardPayment::Status::isFinal() const
{
    switch (kind) {
    case Kind::Captured:
    case Kind::Declined:
    case Kind::Canceled:
    case Kind::Expired:
    case Kind::Failed:
    case Kind::NotFound:
        return true;
    default:
        return false;
    }
}

PolledCardPayment::StartFailure PolledCardPayment::startFailureOf(int httpStatus, bool lost)
{
    // Must come before the status check: a lost request also has httpStatus -1 and would otherwise
    // pass as never sent. So (-1, lost) is Uncertain, (-1, not lost) is NeverSent, 503 is
    // Uncertain and 402 is Clean.
    if (lost)
        return StartFailure::Uncertain;
    if (httpStatus < 0)
        return StartFailure::NeverSent;
    // A 2xx whose body could not be read, a time-out or a busy answer at the provider, a server
    // failure: the terminal may have the payment all the same.
    if (httpStatus == 408 || httpStatus == 429 || httpStatus >= 500 || (httpStatus >= 200 && httpStatus < 300))
        return StartFailure::Uncertain;
    return StartFailure::Clean;
}

PolledCardPayment::PolledCardPayment(const char *logTag, CaptureCallback onCapture, QObject *parent)
    : QObject(parent)
    , m_logTag(logTag)
    , m_onCapture(std::move(onCapture))
{
    ++g_live;
}

PolledCardPayment::~PolledCardPayment()
{
    --g_live;
}

int PolledCardPayment::liveCount()
{
    return g_live;
}

// Only stores the values; begin writes them to disk, so this has to be called first.
void PolledCardPayment::journalAs(const QString &provider, const JournalTicket &ticket, qint64 amountMinor,
                                  const QString &currencyCode, const QString &kioskReference)
{
    m_journalProvider = provider;
    m_journalTicket = ticket;
    m_journalAmountMinor = amountMinor;
    m_journalCurrency = currencyCode;
    m_journalKioskReference = kioskReference;
}

void PolledCardPayment::begin()
{
    // On disk before anything can reach the terminal: a run that ends mid-payment leaves it behind.
    m_journalId = PaymentJournal::begin(m_journalProvider, m_journalTicket, m_journalAmountMinor, m_journalCurrency,
                                        m_journalKioskReference);
    // The task is not awaited: a QCoro task starts at once, runs to its first suspension inside
    // this call and then carries on from the event loop.
    run();
}

void PolledCardPayment::cancel()
{
    // Interrupts nothing. A request or pause under way finishes first, and the flow sees the flag
    // at its next pendingStop check.
    m_cancelRequested = true;
}

void PolledCardPayment::abandon()
{
    if (!m_ended)
        qInfo().noquote() << logTag() << "Payment screen closed; finishing the payment at the provider";
    m_abandoned = true;
}

PolledCardPayment::GiveUp PolledCardPayment::pendingStop() const
{
    // The customer's cancel wins when the dialog has gone as well, so the reason stays the
    // customer's.
    if (m_cancelRequested)
        return GiveUp::CustomerCancel;
    if (m_abandoned)
        return GiveUp::Removed;
    return GiveUp::None;
}

QString PolledCardPayment::pollErrorText(const CallFailure &failure) const
{
    return QString::fromLatin1(kConnectionIssue) + NetworkErrors::getFriendlyError(failure.kind, failure.text);
}

QCoro::Task<std::optional<PolledCardPayment::Status>> PolledCardPayment::lookUpUncertainStart()
{
    // With this default settleUncertainStart stops after its first pause and the outcome is
    // Unknown.
    co_return std::nullopt;
}

QCoro::Task<> PolledCardPayment::beforeGivingUp(GiveUp)
{
    co_return;
}

// By default the provider's final status does not change the outcome: a payment given up after the
// last poll and then reported as declined still ends as Canceled, with the give-up text.
std::pair<PolledCardPayment::Outcome, QString> PolledCardPayment::endAfterGiveUp(GiveUp reason, const Status &,
                                                                                 const QString &message) const
{
    if (reason == GiveUp::CustomerCancel || reason == GiveUp::Removed)
        return {Outcome::Canceled, QString::fromLatin1(kCancelledText)};
    return {Outcome::Canceled, message};
}

QString PolledCardPayment::giveUpText(GiveUp) const
{
    return QString::fromLatin1(kCancelledText);
}

void PolledCardPayment::logPollError(int pollNumber, const QString &failure) const
{
    qWarning().noquote() << logTag() << QStringLiteral("_pollStatus error (poll #%1):").arg(pollNumber) << failure;
}

void PolledCardPayment::logPollingStarted() const
{
}

void PolledCardPayment::logMaxPolls() const
{
    qWarning().noquote() << logTag() << QStringLiteral("_pollStatus: max polls (%1) reached — timeout").arg(kMaxPolls);
}

void PolledCardPayment::finish(Outcome outcome, const QString &message)
{
    if (m_ended)
        return;
    // Set before the signal, so a slot that asks hasEnded gets true and a nested call to finish
    // does nothing.
    m_ended = true;
    // Slots have to run directly, before the switch below: for an unknown outcome they write the
    // record that replaces the started one, which is deleted next.
    emit ended(outcome, message);
    switch (outcome) {
    case Outcome::Captured:
        break; // the capture's hand-over settles it, once the captured record is written
    case Outcome::Unknown:
        // The dialog's hook has recorded the unknown outcome for staff (connected to ended).
        PaymentJournal::settled(m_journalId);
        break;
    default:
        PaymentJournal::endWithoutMoney(m_journalId);
        break;
    }
}

QCoro::Task<> PolledCardPayment::run()
{
    Created created;
    bool made = false;
    QString failure;
    FailureKind failureKind = FailureKind::Other;
    StartFailure kind = StartFailure::Clean;
    try {
        created = co_await create();
        made = true;
    } catch (const std::exception &e) {
        // The failure is copied out of the handler because C++ does not allow co_await inside a
        // catch block.
        failure = QString::fromUtf8(e.what());
        failureKind = failureKindOf(e);
        kind = startFailureOf(e);
    }

    if (!made) {
        qWarning().noquote() << logTag() << "_startPayment error:" << failure;
        if (kind == StartFailure::Uncertain) {
            // Built outside the co_await expression: GCC 12 mishandles temporaries inside it.
            const CallFailure createError{failure, failureKind};
            co_await settleUncertainStart(createError);
        } else if (pendingStop() == GiveUp::CustomerCancel) {
            // The create failed cleanly after the customer had cancelled, so this ends as a cancel
            // and no start error is shown.
            finish(Outcome::Canceled, QString::fromLatin1(kCancelledText));
        } else {
            // Does the work of finish without emitting ended, because a failed start has its own
            // signal. The record goes before that signal, so a listener no longer finds the
            // payment live; with the dialog gone nothing is emitted.
            m_ended = true;
            // Nothing reached the terminal.
            PaymentJournal::endWithoutMoney(m_journalId);
            if (!m_abandoned)
                emit startFailed(failure, kind == StartFailure::NeverSent || isNetworkFailure(failureKind));
        }
    } else if (created.reference.isEmpty()) {
        // Nothing reached the terminal: nothing to cancel, nothing taken.
        finish(Outcome::Canceled, QString::fromLatin1(kCancelledText));
    } else {
        m_reference = created.reference;
        // Saved before the first poll, so a run that stops from here on leaves an id the payment
        // can be looked up by.
        PaymentJournal::noteProviderId(m_journalId, PaymentJournal::kReferenceKey, m_reference);
        bool over = false;
        // A status that came with the create is used at once, which can end the payment without a
        // poll. With a stop pending it is skipped, since giveUp fetches a fresh one.
        if (created.status && pendingStop() == GiveUp::None)
            over = co_await apply(*created.status);
        if (!over) {
            // A cancel or removal during the create takes effect here: the create was left to
            // finish, and its payment is now cancelled at the provider.
            if (const GiveUp stop = pendingStop(); stop != GiveUp::None)
                co_await giveUp(stop, QString::fromLatin1(kCancelledText));
            else
                co_await poll();
        }
    }
    m_ended = true;
    // Deferred to the event loop because this coroutine is still running on the object. The
    // capture callback has been awaited by now, so it never outlives the payment.
    deleteLater();
}

QCoro::Task<> PolledCardPayment::settleUncertainStart(CallFailure createError)
{
    // The customer is never offered this payment again: a second create could charge twice.
    m_startUncertain = true;
    emit startUncertain();
    qWarning().noquote() << logTag() << "The create's answer was unclear; it may be open on the terminal."
                         << "Asking the provider what became of it";

    ConfirmWindow window;
    for (int attempt = 0; attempt < kConfirmPolls && window.open(); ++attempt) {
        // Each round waits before it asks, so the first question comes one interval after the
        // unclear answer.
        co_await pause(kPollIntervalMs);
        window.paused(kPollIntervalMs);
        std::optional<Status> status;
        QElapsedTimer asked;
        asked.start();
        try {
            status = co_await lookUpUncertainStart();
        } catch (const std::exception &e) {
            // Only a failed lookup is charged for its waiting time. It also uses up one of the
            // attempts.
            window.unanswered(asked.elapsed());
            qWarning().noquote() << logTag() << "Looking up the unclear start failed:" << QString::fromUtf8(e.what());
            continue;
        }
        if (!status)
            break; // the provider offers no way to learn it
        if (status->kind == Kind::Captured)
            co_return co_await capture();
        if (status->isFinal()) {
            qInfo().noquote() << logTag() << "The unclear start ended as" << status->raw;
            // NotFound means the create never arrived, so the create's own error is what explains
            // it. A decline that has a message shows that message, and one without falls back to
            // the create error.
            const QString message = status->kind == Kind::NotFound || status->message.isEmpty()
                ? pollErrorText(createError)
                : status->message;
            co_return finish(status->kind == Kind::NotFound ? Outcome::Failed : outcomeOf(status->kind), message);
        }
    }
    qWarning().noquote() << logTag() << "The unclear start could not be confirmed; outcome unknown";
    finish(Outcome::Unknown, QString::fromLatin1(kOutcomeUnknownText));
}

// Returns true when the payment is over, and the caller must then stop. The status is taken by
// value, so it stays valid in the coroutine's frame across suspensions.
QCoro::Task<bool> PolledCardPayment::apply(Status status)
{
    switch (status.kind) {
    case Kind::Other:
        co_return false;
    case Kind::Waiting:
    case Kind::Presenting:
    case Kind::Processing:
        reportProgress(status);
        co_return false;
    case Kind::Refused:
        reportProgress(status);
        // giveUp runs to its end here, including any capture it finds, so true means over and not
        // merely refused.
        co_await giveUp(GiveUp::Refused, giveUpText(GiveUp::Refused));
        co_return true;
    case Kind::Captured:
        co_await capture();
        co_return true;
    default:
        // Only final kinds other than Captured get this far, as the cases above take the rest.
        qInfo().noquote() << logTag() << "Final status:" << status.raw;
        finish(outcomeOf(status.kind), status.message);
        co_return true;
    }
}

QCoro::Task<> PolledCardPayment::poll()
{
    logPollingStarted();
    m_pollNumber = 0;
    // Unscaled, 90 counted polls make 90 x 2000 = 180,000 ms of pauses, plus the time the requests
    // take and any network pauses.
    while (m_pollNumber < kMaxPolls) {
        if (const GiveUp stop = pendingStop(); stop != GiveUp::None)
            co_return co_await giveUp(stop, QString::fromLatin1(kCancelledText));
        co_await pause(kPollIntervalMs);
        // Checked again after the pause, so a cancel made during it goes out without another
        // status request first.
        if (const GiveUp stop = pendingStop(); stop != GiveUp::None)
            co_return co_await giveUp(stop, QString::fromLatin1(kCancelledText));

        Status status;
        CallFailure failure;
        bool failed = false;
        try {
            status = co_await fetchStatus();
        } catch (const std::exception &e) {
            failure = {QString::fromUtf8(e.what()), failureKindOf(e)};
            failed = true;
        }
        if (failed) {
            logPollError(m_pollNumber, failure.text);
            if (failure.isNetworkError()) {
                // Not counted: polling goes on while the kiosk is offline.
                markOffline();
                // The loop then pauses as usual, so the next request follows 3000 + 2000 ms later,
                // unscaled. As m_pollNumber stays put, only an answer or a stop ends a long
                // offline spell.
                co_await pause(kNetworkPauseMs);
                continue;
            }
            if (pollErrorPolicy() == PollErrorPolicy::GiveUp)
                co_return co_await giveUp(GiveUp::PollError, pollErrorText(failure));
            ++m_pollNumber;
            continue;
        }
        // A stop that came during the request outranks the status just fetched, even a capture.
        // Nothing is lost, because giveUp fetches again and still hands a capture over.
        if (const GiveUp stop = pendingStop(); stop != GiveUp::None)
            co_return co_await giveUp(stop, QString::fromLatin1(kCancelledText));
        if (co_await apply(status))
            co_return;
        ++m_pollNumber;
    }
    logMaxPolls();
    co_await giveUp(GiveUp::MaxPolls, giveUpText(GiveUp::MaxPolls));
}

QCoro::Task<> PolledCardPayment::giveUp(GiveUp reason, QString message)
{
    // Awaited before the first cancel goes out, so a provider's extra step comes ahead of it.
    co_await beforeGivingUp(reason);

    bool cancelAnswered = false;
    // Stays at Kind::Other if each fetch throws, which leads to the unknown outcome below. A
    // failed fetch keeps the last status read.
    Status status;
    ConfirmWindow window;
    for (int attempt = 0; attempt < kConfirmPolls && window.open(); ++attempt) {
        // One cancel; sent again only when the last one got no answer at all.
        if (!cancelAnswered) {
            QElapsedTimer asked;
            asked.start();
            // False means no answer: the wait is charged to the window and the next round sends
            // the cancel again. The status is fetched either way, as the cancel may have arrived.
            cancelAnswered = co_await requestCancel();
            if (!cancelAnswered)
                window.unanswered(asked.elapsed());
        }
        co_await pause(kPollIntervalMs);
        window.paused(kPollIntervalMs);
        QElapsedTimer asked;
        asked.start();
        try {
            status = co_await fetchStatus();
        } catch (const std::exception &e) {
            window.unanswered(asked.elapsed());
            qWarning().noquote() << logTag() << "Confirming the cancel failed:" << QString::fromUtf8(e.what());
            continue;
        }
        if (status.isFinal())
            break;
    }

    if (status.kind == Kind::Captured) {
        // The customer paid before the cancel arrived: the money is taken, the order must follow.
        co_return co_await capture();
    }
    // The loop ran out of attempts or time. Calling this cancelled could invite a second payment
    // for one already taken, so it ends as Unknown.
    if (!status.isFinal()) {
        qWarning().noquote() << logTag() << "Payment" << m_reference << "still open after the cancel; outcome unknown";
        co_return finish(Outcome::Unknown, QString::fromLatin1(kOutcomeUnknownText));
    }
    qInfo().noquote() << logTag() << "Payment" << m_reference << "ended as" << status.raw << "after giving up";
    const auto [outcome, text] = endAfterGiveUp(reason, status, message);
    finish(outcome, text);
}

QCoro::Task<> PolledCardPayment::capture()
{
    qInfo().noquote() << logTag() << "Payment captured:" << m_reference;
    // Reported before the hand-over, so the dialog does not wait for the order. For this outcome
    // finish leaves the started record alone, which keeps the payment on disk while the callback
    // runs.
    finish(Outcome::Captured, QString());
    if (!m_onCapture)
        co_return;
    const CardCapture record = captureRecord();
    try {
        // An exception in the callback's task is rethrown here and skips settled, so the started
        // record is deleted only after a hand-over that worked.
        co_await m_onCapture(record);
        // The captured record is written: the started one has done its work.
        PaymentJournal::settled(m_journalId);
    } catch (const std::exception &e) {
        // The started record stays on disk and is settled from there: looked up where the
        // provider allows it, else an unknown outcome staff can see and resolve.
        qWarning().noquote() << logTag() << "Handing over the capture failed:" << QString::fromUtf8(e.what());
        // The outcome stays Captured; only the record changes hands, and leftBehind tells
        // listeners to settle it from disk.
        PaymentJournal::leaveBehind(m_journalId);
        if (isNetworkFailure(failureKindOf(e)))
            markOffline();
    }
}

} // namespace kelvo
