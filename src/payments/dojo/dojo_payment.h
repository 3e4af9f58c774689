#pragma once

#include "payments/dojo/dojo_service.h"
#include "payments/polled_card_payment.h"

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// One card payment on a Dojo terminal, from the payment intent to its final status, on the shared
// polled flow (PolledCardPayment: polls, giving up, the capture after a cancel, the hand-over).
//
// Dojo's part: the payment intent is created first (sent again, with the same IdempotencyKey, while
// its answer is lost: an intent alone takes no money), then the terminal session for it, which is
// sent once only. A session create without a usable answer is an unclear start: the payment
// intent's status tells whether the customer paid. A poll failure other than a network failure
// gives the payment up; a signature request is refused at Dojo before the cancel.
class DojoPayment : public PolledCardPayment
{
    Q_OBJECT

public:
    // A create of the intent that may have reached Dojo without an answer is sent again, with the
    // same idempotency key, at most this many times, kNetworkPauseMs apart.
    static constexpr int kLostCreateResends = 2;

    static constexpr const char *kDeclinedText = "Payment declined by the card issuer.";
    static constexpr const char *kExpiredText = "Payment timed out. Please check the terminal and try again.";
    static constexpr const char *kMaxPollsText = "Payment timed out. Please check the terminal.";
    static constexpr const char *kSignatureRefusedText =
        "Signature payments are not accepted here. Please use another card or pay at the counter.";

    struct Request
    {
        DojoCredentials credentials;
        QString terminalId;
        qint64 amountMinor = 0;
        QString currencyCode;
        JournalTicket journal;
    };

    // Starts the payment. The callback receives a capture the moment Dojo reports it.
    static DojoPayment *start(const Request &request, CaptureCallback onCapture);

    QString sessionId() const { return m_sessionId; }
    QString paymentIntentId() const { return m_intentId; }

    // The text shown for a terminal event type (the newest one of a session).
    static QString friendlyNotificationType(const QString &type);
    static bool isFinalStatus(const QString &status);
    // A terminal session's status as the shared flow sees it.
    static Status sessionStatusOf(const QString &status);
    // A payment intent's status, asked after an unclear session create.
    static Status intentStatusOf(const QString &status);

signals:
    void sessionCreated(const QString &sessionId);
    // "Initiated" (presenting), "Authorized" and "SignatureVerificationRequired" (processing).
    void statusReported(const QString &status);
    // A longer event list than before: the newest event's type.
    void notification(const QString &type);

protected:
    QCoro::Task<Created> create() override;
    StartFailure startFailureOf(const std::exception &error) const override;
    QCoro::Task<Status> fetchStatus() override;
    QCoro::Task<bool> requestCancel() override;
    PollErrorPolicy pollErrorPolicy() const override { return PollErrorPolicy::GiveUp; }
    QCoro::Task<std::optional<Status>> lookUpUncertainStart() override;
    QCoro::Task<> beforeGivingUp(GiveUp reason) override;
    void reportProgress(const Status &status) override;
    QString giveUpText(GiveUp reason) const override;
    CardCapture captureRecord() const override;

private:
    DojoPayment(const Request &request, CaptureCallback onCapture);

    QCoro::Task<QJsonObject> createIntentResending();
    void applyEvents(const QJsonValue &events);

    Request m_request;
    QString m_intentKey;
    QString m_intentId;
    QString m_sessionId;
    int m_seenEventCount = 0;
    // The session create went out: a failure from here on may have reached the terminal.
    bool m_sessionCreateSent = false;
};

} // namespace kelvo
