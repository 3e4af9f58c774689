#pragma once

#include "payments/card_amount.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// One card payment on a Teya terminal, from the payment request to its final status. Like the
// Dojo payment it lives outside the dialog that shows it: when the dialog goes (the top "Cancel",
// a replaced route stack), the payment still ends properly at Teya, and a capture is still handed
// to the cart.
//
// The flow: create the payment request, poll its status every 2 s (at most 90 counted polls;
// network failures are not counted and are followed by a 3 s pause; other failures count). Every
// way of giving up on a request that Teya still holds open (the customer's cancel, the 90th poll,
// the dialog's removal, a request created after the dialog was left) cancels it at Teya and polls
// until its status is final, within a bound: a success status then still is a capture; a request
// still open at the bound has an unknown outcome. A create whose answer was lost (it may have
// reached the terminal) is never sent again: its outcome is unknown.
//
// Created with new; it deletes itself once it has ended (after the capture callback returned).
class TeyaPayment : public QObject
{
    Q_OBJECT

public:
    using CaptureCallback = std::function<QCoro::Task<>(CardCapture)>;

    static constexpr int kPollIntervalMs = 2000;
    static constexpr int kNetworkPauseMs = 3000;
    static constexpr int kMaxPolls = 90;
    static constexpr int kConfirmPolls = 15;
    static constexpr int kConfirmWindowMs = 40'000;

    static constexpr const char *kDeclinedText = "Payment declined by the card issuer.";
    static constexpr const char *kCancelledText = "Payment was cancelled.";
    static constexpr const char *kFailedText = "Payment failed. Please try again.";
    static constexpr const char *kTimedOutText = "Payment timed out. Please check the terminal and try again.";
    static constexpr const char *kConnectionIssue = "Card Machine Connection Issue: ";
    static constexpr const char *kNoIdText = "No payment request ID received from Teya";
    static constexpr const char *kOutcomeUnknownText =
        "We could not confirm whether this payment went through. Please ask a member of staff before paying again.";

    enum class Outcome { Captured, Declined, Canceled, Failed, TimedOut, Unknown };
    Q_ENUM(Outcome)

    // Where an open payment request stands.
    enum class Phase { Waiting, Presenting, Processing };
    Q_ENUM(Phase)

    struct Request
    {
        QString accessToken;
        QString storeId;
        QString terminalId;
        qint64 amountMinor = 0;
        QString currencyCode;
    };

    static TeyaPayment *start(const Request &request, CaptureCallback onCapture);

    // The customer's "Cancel Payment": the flow gives up at its next step and ends with the
    // outcome Teya confirms.
    void cancel();
    // The dialog is gone: the same, without anybody watching.
    void abandon();

    QString paymentRequestId() const { return m_paymentRequestId; }
    bool hasEnded() const { return m_ended; }
    static int liveCount();

    // The status table: upper-cased main statuses.
    static bool isSuccessStatus(const QString &status);
    static bool isFailureStatus(const QString &status);
    static bool isFinalStatus(const QString &status) { return isSuccessStatus(status) || isFailureStatus(status); }
    // The text shown for a status event (exact, case-sensitive match; others spaced at capitals).
    static QString friendlyEventStatus(const QString &status);

signals:
    void created(const QString &paymentRequestId);
    // An in-progress main status: the phase and its text.
    void progressed(kelvo::TeyaPayment::Phase phase, const QString &text);
    // A longer status event list than before: the newest event's text.
    void eventText(const QString &text);
    // The start failed before anything reached Teya; network: retry once the kiosk is online.
    void startFailed(const QString &errorText, bool network);
    void ended(kelvo::TeyaPayment::Outcome outcome, const QString &message);

private:
    enum class GiveUp { None, CustomerCancel, Removed, MaxPolls };

    TeyaPayment(const Request &request, CaptureCallback onCapture);
    ~TeyaPayment() override;

    QCoro::Task<> run();
    QCoro::Task<> poll();
    QCoro::Task<> giveUp(GiveUp reason, QString message);
    QCoro::Task<> capture();
    // Applies a main status; true when the payment has ended with it.
    QCoro::Task<bool> handleStatus(QString status);
    void applyEvents(const QJsonValue &events);
    void finish(Outcome outcome, const QString &message);
    GiveUp pendingStop() const;

    Request m_request;
    CaptureCallback m_onCapture;
    QString m_paymentRequestId;
    int m_seenEventCount = 0;
    bool m_cancelRequested = false;
    bool m_abandoned = false;
    bool m_ended = false;
};

} // namespace kelvo
