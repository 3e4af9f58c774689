#pragma once

#include "core/kiosk_error.h"
#include "payments/card_amount.h"
#include "payments/payment_journal.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace kelvo {

// One card payment on a terminal that the kiosk drives by polling a provider's REST API (Dojo,
// Teya). The payment lives outside the dialog that shows it: when the dialog goes (the customer's
// cancel, a replaced route stack), the payment still ends properly at the provider, and a capture
// is still handed to the cart.
//
// The flow, the same for every provider: create the payment on the terminal, poll its status
// every kPollIntervalMs (at most kMaxPolls counted polls; network failures are not counted and are
// followed by a kNetworkPauseMs pause; other poll failures by the provider's policy). Every way of
// giving up on a payment the provider still holds open (the customer's cancel, a poll error, the
// last poll, a status the kiosk refuses, the dialog's removal) cancels it once at the provider and
// polls until its status is final, within kConfirmPolls and kConfirmWindowMs: a capture then still
// is a capture; a payment still open at the bound has an unknown outcome.
//
// A create that may have reached the terminal without a usable answer (lost, timed out, 408, 429,
// 5xx, a 2xx without an id) is never sent again: its start is unknown. The provider is asked, within
// the same bound, what became of it (lookUpUncertainStart); a capture is a capture, a confirmed
// failure ends it, and anything else leaves the outcome unknown for staff. Only a 4xx other than
// 408 and 429, or a request that never left the kiosk, is a clean failure to start.
//
// Created with new by the provider's start(); it deletes itself once it has ended (after the
// capture callback returned).
class PolledCardPayment : public QObject
{
    Q_OBJECT

public:
    using CaptureCallback = std::function<QCoro::Task<>(CardCapture)>;

    static constexpr int kPollIntervalMs = 2000;
    static constexpr int kNetworkPauseMs = 3000;
    static constexpr int kMaxPolls = 90;
    // Giving up: polls after the cancel until the status is final, within a time bound, so that a
    // provider that stops answering does not hold the customer at "Cancelling..." for minutes.
    // The window is made of what the kiosk spends there: its own pauses between polls and the time
    // it waits on requests that get no answer. A request answered (however slowly the machine is
    // running) does not use it up, so a busy machine cannot end the confirmation early.
    static constexpr int kConfirmPolls = 15;
    static constexpr int kConfirmWindowMs = 40'000;

    static constexpr const char *kCancelledText = "Payment was cancelled.";
    static constexpr const char *kConnectionIssue = "Card Machine Connection Issue: ";
    static constexpr const char *kOutcomeUnknownText =
        "We could not confirm whether this payment went through. Please ask a member of staff before paying again.";

    enum class Outcome {
        Captured,
        Declined, // by the card issuer
        Canceled, // at the terminal or by our cancel
        Expired,  // the terminal or the kiosk gave up waiting
        Failed,   // an error; the message says which
        Unknown,  // the payment may still be open, or taken, at the provider
    };
    Q_ENUM(Outcome)

    // A provider's status, mapped to what the shared flow needs to know.
    enum class Kind {
        Other,        // not one the kiosk knows: polling goes on
        Waiting,      // made, not yet on the terminal's screen
        Presenting,   // the terminal asks for the card
        Processing,   // the card is being processed
        Refused,      // a state the kiosk never lets through (Dojo's signature request)
        Captured,
        Declined,
        Canceled,
        Expired,
        Failed,
        NotFound, // the provider has no such payment (a lost create that never arrived)
    };
    Q_ENUM(Kind)

    struct Status
    {
        Kind kind = Kind::Other;
        QString raw;     // the provider's own word, for the log
        QString message; // the text to show when this status ends the payment
        bool isFinal() const;
    };

    // How a create failed.
    enum class StartFailure {
        Clean,     // refused (a 4xx other than 408/429, an id the kiosk will not send): nothing started
        NeverSent, // no connection was made: nothing reached the provider
        Uncertain, // it may have reached the terminal: never sent again, the outcome is looked up
    };
    Q_ENUM(StartFailure)
    // The failure of an HTTP create by its answer: httpStatus -1 without an answer; lost: no
    // answer, and the request may have arrived.
    static StartFailure startFailureOf(int httpStatus, bool lost);

    // The customer's cancel: the flow gives up at its next step and ends with the outcome the
    // provider confirms.
    void cancel();
    // The dialog is gone: the same, without anybody watching.
    void abandon();

    bool hasEnded() const { return m_ended; }
    // The provider's reference of the payment on the terminal; empty until created.
    QString reference() const { return m_reference; }
    // The create's answer was unclear: this payment is never offered again in its dialog.
    bool startWasUncertain() const { return m_startUncertain; }

    // Payments that have not ended yet (tests wait for them).
    static int liveCount();

signals:
    // The start may or may not have reached the terminal; the outcome is being looked up.
    void startUncertain();
    // The start failed before anything reached the terminal; network: a network failure.
    void startFailed(const QString &errorText, bool network);
    // The payment ended (every outcome but a failed start). message: the text to show.
    void ended(kelvo::PolledCardPayment::Outcome outcome, const QString &message);

protected:
    enum class GiveUp { None, CustomerCancel, Removed, PollError, MaxPolls, Refused };
    enum class PollErrorPolicy {
        GiveUp,     // a failed poll that is not a network failure gives the payment up
        CountAndGoOn, // it counts as a poll, and polling goes on
    };

    struct Created
    {
        QString reference;            // empty: given up before anything reached the terminal
        std::optional<Status> status; // the create's answer carried one
    };

    PolledCardPayment(const char *logTag, CaptureCallback onCapture, QObject *parent = nullptr);
    ~PolledCardPayment() override;

    // Starts the flow; called once by the provider's start().
    void begin();
    GiveUp pendingStop() const;

    // ---- what each provider supplies ---------------------------------------------------------
    // Creates the payment on the terminal. Throws on failure (classified by startFailureOf(e)).
    virtual QCoro::Task<Created> create() = 0;
    virtual StartFailure startFailureOf(const std::exception &error) const = 0;
    // The payment's current status; throws when it could not be had.
    virtual QCoro::Task<Status> fetchStatus() = 0;
    // Asks the provider to cancel; true when an answer arrived. Never throws.
    virtual QCoro::Task<bool> requestCancel() = 0;
    virtual PollErrorPolicy pollErrorPolicy() const = 0;
    // The text a poll failure that gives the payment up ends with (under PollErrorPolicy::GiveUp).
    virtual QString pollErrorText(const CallFailure &failure) const;
    // The status of a payment whose create's answer was unclear, if the provider can tell one;
    // throws when it could not be reached, nullopt when it offers no way to learn it.
    virtual QCoro::Task<std::optional<Status>> lookUpUncertainStart();
    // A step before the cancel (Dojo: the signature refusal).
    virtual QCoro::Task<> beforeGivingUp(GiveUp reason);
    // A non-final status while polling (the dialog's step and texts).
    virtual void reportProgress(const Status &status) = 0;
    // What a give-up ends as once the provider confirmed a final status that is not a capture.
    virtual std::pair<Outcome, QString> endAfterGiveUp(GiveUp reason, const Status &final, const QString &message) const;
    // The text of giving up for a reason (the last poll, a refused status).
    virtual QString giveUpText(GiveUp reason) const;
    virtual CardCapture captureRecord() const = 0;
    // The log's lines for the poll loop.
    virtual void logPollError(int pollNumber, const QString &failure) const;
    virtual void logPollingStarted() const;
    virtual void logMaxPolls() const;

    QString logTag() const { return QString::fromLatin1(m_logTag); }

    // The payment's journal record: written before create() is called, under the kiosk's own
    // reference (Dojo: the intent's idempotency key). Called by the provider's start().
    void journalAs(const QString &provider, const JournalTicket &ticket, qint64 amountMinor,
                   const QString &currencyCode, const QString &kioskReference);
    QString journalId() const { return m_journalId; }

private:
    QCoro::Task<> run();
    QCoro::Task<> settleUncertainStart(CallFailure createError);
    QCoro::Task<> poll();
    QCoro::Task<> giveUp(GiveUp reason, QString message);
    QCoro::Task<> capture();
    // Ends with a status the provider reported; true when it was final.
    QCoro::Task<bool> apply(Status status);
    void finish(Outcome outcome, const QString &message);

    const char *m_logTag;
    QString m_journalProvider;
    JournalTicket m_journalTicket;
    qint64 m_journalAmountMinor = 0;
    QString m_journalCurrency;
    QString m_journalKioskReference;
    QString m_journalId;
    CaptureCallback m_onCapture;
    QString m_reference;
    int m_pollNumber = 0;
    bool m_cancelRequested = false;
    bool m_abandoned = false;
    bool m_ended = false;
    bool m_startUncertain = false;
};

} // namespace kelvo
