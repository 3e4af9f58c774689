#pragma once

#include "core/kiosk_error.h"
#include "payments/card_amount.h"
#include "payments/payment_journal.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace kelvo {

class WorldpayConnection;
struct StompFrame;

// What one card sale on a Worldpay terminal needs.
struct WorldpaySaleRequest
{
    qint64 amountMinor = 0;
    QString currencyCode; // not sent (the gateway's sale request has no currency); for the capture
    QString credential;   // the POS credential (JWT)
    QString paypointRef;
    QString posId;
    bool isProduction = false;
    JournalTicket journal; // for the payment's journal record
};

// One card sale on the Worldpay terminal named by the paypoint reference: its own connection, the
// five payment subscriptions, one sale request, the terminal's notifications and receipts, and the
// gateway's result. The sale keeps its own merchant reference and connection, so that an abort
// always reaches this sale and no other.
//
// Every way of giving up on a sale whose request has gone out (the customer's cancel, the
// dialog's removal, kSaleTimeout without a result, a lost connection, a gateway error) aborts it
// at the gateway by its merchant reference (reconnecting, at most kReconnectAttempts times, when
// the connection is gone) and waits at most kAbortAnswerWindow for the result: "succeeded" is
// still a capture, a refused or cancelled outcome ends it, and no answer at all, or an outcome
// word the kiosk does not know (or none), leaves the outcome unknown, also after a gateway error. A result whose merchant reference (or amount, where it carries one)
// is not this sale's is logged and ignored, as is any result before the sale request went out. Before the request went out nothing can have been
// charged, and a failure ends the sale at once.
//
// Created by start(); it deletes itself once it has ended and its connections are closed. A
// capture and an unknown outcome reach their callbacks also when nobody watches any more.
class WorldpaySale : public QObject
{
    Q_OBJECT

public:
    using CaptureCallback = std::function<QCoro::Task<>(CardCapture)>;
    using UnknownOutcomeCallback = std::function<void(CardCapture)>;

    static constexpr std::chrono::milliseconds kSaleTimeout{180000};
    static constexpr std::chrono::milliseconds kAbortAnswerWindow{30000};
    static constexpr int kReconnectAttempts = 3;
    static constexpr std::chrono::milliseconds kReconnectPause{2000};
    // A customer receipt that follows the result closely is handed over with the capture.
    static constexpr std::chrono::milliseconds kReceiptGrace{2000};
    // After the result the connection stays for late receipts and "complete", at most this long.
    static constexpr std::chrono::milliseconds kAfterResultLimit{60000};

    static inline const QString kTimeoutText = QStringLiteral("TimeoutException: Worldpay payment timed out");
    static inline const QString kClosedText = QStringLiteral("Connection closed without payment response");
    static inline const QString kInvalidResultText = QStringLiteral("Invalid payment response");
    static inline const QString kCancelledBeforeSaleText = QStringLiteral("Payment cancelled before it was sent.");

    enum class End { None, Result, Failed, Unknown };
    Q_ENUM(End)

    static WorldpaySale *start(const WorldpaySaleRequest &request, CaptureCallback onCapture = {},
                               UnknownOutcomeCallback onUnknownOutcome = {});

    // Gives the sale up (the customer's cancel, the dialog's removal); see above. Once only.
    void abort();

    bool saleRequestSent() const { return m_saleSent; }
    QString merchantRef() const { return m_merchantRef; }
    bool hasEnded() const { return m_end != End::None; }
    End end() const { return m_end; }
    // End::Result: the gateway's result object, the first payment's outcome and reference.
    QJsonObject result() const { return m_result; }
    QString outcome() const { return m_outcome; }
    QString gatewayReference() const { return m_gatewayRef; }
    // End::Failed: why, as a text fit to show (network failures keep their markers), and its kind:
    // the socket's for a failed or lost connection, Server for the gateway's own error message.
    QString errorText() const { return m_failure.text; }
    CallFailure failure() const { return m_failure; }
    // End::Failed: the gateway refused the credential (an upgrade refused with 401 or 403, or an
    // error message from the gateway that says so).
    bool accessDenied() const { return m_accessDenied; }
    // The latest receipt of type "customer".
    QString customerReceipt() const { return m_customerReceipt; }
    bool abortRequested() const { return m_abortRequested; }

    static bool isCapturedOutcome(const QString &outcome) { return outcome == QLatin1String("succeeded"); }
    static bool isCancelledOutcome(const QString &outcome);
    // The gateway's words for a sale that took no money for a reason of the card or the terminal
    // (any case; a cancel word in another case included).
    static bool isRefusedOutcome(const QString &outcome);
    // A result with any other outcome word, the empty one included, ends as End::Unknown.
    static bool isKnownOutcome(const QString &outcome)
    {
        return isCapturedOutcome(outcome) || isCancelledOutcome(outcome) || isRefusedOutcome(outcome);
    }

    // The merchant transaction reference: microseconds since the epoch in base 36, upper case.
    static QString newMerchantRef();
    // The sale request's JSON, keys in the gateway's order, no spaces.
    static QString saleRequestBody(qint64 amountMinor, const QString &merchantRef);
    // Sales that have not deleted themselves yet (tests wait for them).
    static int liveCount();

signals:
    // "waiting" whenever the gateway confirms the subscriptions, then the terminal's texts.
    void statusUpdate(const QString &text);
    void receiptReceived(const QString &type, const QString &text);
    void ended();

private:
    enum class GiveUp { Cancel, Timeout, LostConnection, GatewayError };

    WorldpaySale(const WorldpaySaleRequest &request, CaptureCallback onCapture, UnknownOutcomeCallback onUnknown);
    ~WorldpaySale() override;

    QCoro::Task<> run();
    QCoro::Task<> reconnectAndAbort();
    QCoro::Task<> handCapture();
    void onFrame(WorldpayConnection *connection, const StompFrame &frame);
    void onMessage(WorldpayConnection *connection, const StompFrame &frame);
    void onConnectionLost(WorldpayConnection *connection, const CallFailure &failure);
    void onSaleTimeout();
    // The gateway's own error message: a Server failure, recognised here as an access denial or not.
    void gatewayError(const QString &text);
    void gatewayFailure(const CallFailure &failure, bool accessDenied);
    // Why a result belongs to another sale (its merchant reference, or its amount where it carries
    // one, differs from this sale's); empty when it is this sale's.
    QString foreignResultReason(const QJsonObject &result) const;
    void giveUp(GiveUp reason);
    void sendAbort(WorldpayConnection *connection);
    void finishResult(const QJsonObject &result);
    void finishFailed(const CallFailure &failure, bool accessDenied = false);
    void finishCancelledBeforeSale();
    void finishUnknown();
    void markEnded();
    void closeConnection(WorldpayConnection *connection);
    void maybeDispose();
    void log(const QString &line) const;
    QString redacted(const QString &text) const;

    WorldpaySaleRequest m_request;
    CaptureCallback m_onCapture;
    UnknownOutcomeCallback m_onUnknown;
    QString m_merchantRef;
    QString m_journalId; // the payment's journal record (PaymentJournal)
    // The sale ended: its journal record goes unless money is (or may be) taken.
    void settleJournal();
    QPointer<WorldpayConnection> m_connection;
    QPointer<WorldpayConnection> m_recovery;
    QTimer m_saleTimer;
    QTimer m_abortWindow;
    QTimer m_afterResultTimer;
    bool m_connected = false;
    bool m_saleSent = false;
    bool m_abortRequested = false;
    bool m_givingUp = false;
    bool m_opening = true;
    bool m_disposing = false;
    bool m_captureInFlight = false;
    int m_recoveryAttempts = 0;
    QString m_pendingError;
    End m_end = End::None;
    QJsonObject m_result;
    QString m_outcome;
    QString m_gatewayRef;
    CallFailure m_failure;
    bool m_accessDenied = false;
    QString m_customerReceipt;
};

} // namespace kelvo
