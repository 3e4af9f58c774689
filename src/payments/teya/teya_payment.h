#pragma once

#include "payments/polled_card_payment.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// One card payment on a Teya terminal, from the payment request to its final status, on the shared
// polled flow (PolledCardPayment: polls, giving up, the capture after a cancel, the hand-over).
//
// Teya's part: one payment request, sent once (Teya's public documentation names no idempotency
// key for it, so a create without a usable answer is never sent again and its outcome stays
// unknown for staff); its status polled; a poll failure other than a network failure counts as a
// poll and polling goes on; the 90th poll ends as a time-out once the cancel is confirmed.
class TeyaPayment : public PolledCardPayment
{
    Q_OBJECT

public:
    static constexpr const char *kDeclinedText = "Payment declined by the card issuer.";
    static constexpr const char *kFailedText = "Payment failed. Please try again.";
    static constexpr const char *kTimedOutText = "Payment timed out. Please check the terminal and try again.";
    static constexpr const char *kNoIdText = "No payment request ID received from Teya";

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
        JournalTicket journal;
    };

    static TeyaPayment *start(const Request &request, CaptureCallback onCapture);

    QString paymentRequestId() const { return reference(); }

    // The status table: upper-cased main statuses.
    static bool isSuccessStatus(const QString &status);
    static bool isFailureStatus(const QString &status);
    static bool isFinalStatus(const QString &status) { return isSuccessStatus(status) || isFailureStatus(status); }
    // A main status (any case) as the shared flow sees it.
    static Status statusOf(const QString &status);
    // The text shown for a status event (exact, case-sensitive match; others spaced at capitals).
    static QString friendlyEventStatus(const QString &status);

signals:
    void created(const QString &paymentRequestId);
    // An in-progress main status: the phase and its text.
    void progressed(kelvo::TeyaPayment::Phase phase, const QString &text);
    // A longer status event list than before: the newest event's text.
    void eventText(const QString &text);

protected:
    QCoro::Task<Created> create() override;
    StartFailure startFailureOf(const std::exception &error) const override;
    QCoro::Task<Status> fetchStatus() override;
    QCoro::Task<bool> requestCancel() override;
    PollErrorPolicy pollErrorPolicy() const override { return PollErrorPolicy::CountAndGoOn; }
    void reportProgress(const Status &status) override;
    std::pair<Outcome, QString> endAfterGiveUp(GiveUp reason, const Status &final, const QString &message) const override;
    QString giveUpText(GiveUp reason) const override;
    CardCapture captureRecord() const override;
    void logPollError(int pollNumber, const QString &failure) const override;
    void logPollingStarted() const override;
    void logMaxPolls() const override;

private:
    TeyaPayment(const Request &request, CaptureCallback onCapture);

    void applyEvents(const QJsonValue &events);

    Request m_request;
    int m_seenEventCount = 0;
};

} // namespace kelvo
