#pragma once

#include "payments/card_amount.h"
#include "payments/dojo/dojo_service.h"

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// One card payment on a Dojo terminal, from the payment intent to its final status. It lives
// outside the dialog that shows it: when the dialog goes (the customer's cancel, a replaced route
// stack), the payment still ends properly at Dojo, and a capture is still handed to the cart.
//
// The flow: create the intent, open the terminal session, poll it every 2 s (at most 90 counted
// polls; network failures are not counted and are followed by a 3 s pause). Every way of giving up
// on a session that Dojo still holds open (the customer's cancel, a poll error, the 90th poll, a
// signature request, the dialog's removal, a session created after the cancel) cancels it at Dojo
// and polls until its status is final, within a bound: "Captured" then still is a capture; a
// session that is still open at the bound has an unknown outcome.
//
// Created with new; it deletes itself once it has ended (after the capture callback returned).
class DojoPayment : public QObject
{
    Q_OBJECT

public:
    using CaptureCallback = std::function<QCoro::Task<>(CardCapture)>;

    static constexpr int kPollIntervalMs = 2000;
    static constexpr int kNetworkPauseMs = 3000;
    static constexpr int kMaxPolls = 90;
    // Giving up: polls after the cancel until the status is final, within a time bound, so that
    // a Dojo that stops answering does not hold the customer at "Cancelling..." for minutes.
    static constexpr int kConfirmPolls = 15;
    static constexpr int kConfirmWindowMs = 40'000;
    // A create that may have reached Dojo without an answer is sent again, with the same
    // idempotency key, at most this many times, kNetworkPauseMs apart.
    static constexpr int kLostCreateResends = 2;

    static constexpr const char *kDeclinedText = "Payment declined by the card issuer.";
    static constexpr const char *kExpiredText = "Payment timed out. Please check the terminal and try again.";
    static constexpr const char *kMaxPollsText = "Payment timed out. Please check the terminal.";
    static constexpr const char *kConnectionIssue = "Card Machine Connection Issue: ";
    static constexpr const char *kSignatureRefusedText =
        "Signature payments are not accepted here. Please use another card or pay at the counter.";
    static constexpr const char *kOutcomeUnknownText =
        "We could not confirm whether this payment went through. Please ask a member of staff before paying again.";

    enum class Outcome {
        Captured,
        Declined,      // by the card issuer
        Canceled,      // at the terminal or by our cancel
        Expired,
        Failed,        // an error; the message says which
        Unknown,       // the session may still be open at Dojo
    };
    Q_ENUM(Outcome)

    struct Request
    {
        DojoCredentials credentials;
        QString terminalId;
        qint64 amountMinor = 0;
        QString currencyCode;
    };

    // Starts the payment. The callback receives a capture the moment Dojo reports it.
    static DojoPayment *start(const Request &request, CaptureCallback onCapture);

    // The customer's cancel: the flow gives up at its next step (see above) and ends with the
    // outcome Dojo confirms.
    void cancel();
    // The dialog is gone: the same, without anybody watching.
    void abandon();

    QString sessionId() const { return m_sessionId; }
    bool hasEnded() const { return m_ended; }

    // Payments that have not ended yet (tests wait for them).
    static int liveCount();

    // The text shown for a terminal event type (the newest one of a session).
    static QString friendlyNotificationType(const QString &type);
    static bool isFinalStatus(const QString &status);

signals:
    void sessionCreated(const QString &sessionId);
    // "Initiated" (presenting), "Authorized" and "SignatureVerificationRequired" (processing).
    void statusReported(const QString &status);
    // A longer event list than before: the newest event's type.
    void notification(const QString &type);
    // The start failed before a terminal session existed; network: a network failure.
    void startFailed(const QString &errorText, bool network);
    // The payment ended (every outcome but a failed start). message: the text to show.
    void ended(kelvo::DojoPayment::Outcome outcome, const QString &message);

private:
    enum class GiveUp { None, CustomerCancel, Removed, PollError, MaxPolls, Signature };

    DojoPayment(const Request &request, CaptureCallback onCapture);
    ~DojoPayment() override;

    QCoro::Task<> run();
    QCoro::Task<QJsonObject> createResending(bool session, QString intentId);
    QCoro::Task<> poll();
    QCoro::Task<> giveUp(GiveUp reason, QString message);
    QCoro::Task<> capture();
    void applyEvents(const QJsonValue &events);
    void finish(Outcome outcome, const QString &message);
    GiveUp pendingStop() const;

    Request m_request;
    CaptureCallback m_onCapture;
    QString m_intentKey;
    QString m_sessionKey;
    QString m_sessionId;
    int m_seenEventCount = 0;
    int m_pollNumber = 0;
    // A terminal-session create got no answer: the session may be open on the terminal.
    bool m_sessionMayExist = false;
    bool m_cancelRequested = false;
    bool m_abandoned = false;
    bool m_ended = false;
};

} // namespace kelvo
