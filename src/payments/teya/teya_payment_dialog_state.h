#pragma once

#include "payments/card_payment_dialogs.h"
#include "payments/payment_dialog_state.h"
#include "payments/teya/teya_payment.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The Teya card payment dialog (view TeyaPaymentDialog.qml): the shared frame driven by one
// TeyaPayment. "INITIATE_REQUESTED" shows waiting ("Sending to terminal..."), the card statuses
// presenting, "AUTHORIZING"/"PROCESSING" processing; the newest status event's text replaces the
// titles until a main status from the table replaces it. A capture is shown as the success step
// (the cart's callback already has it); every other end shows the failed view with "Close" and
// "Try Again". The top "Cancel" pill, on every step but success and failed, closes the dialog at
// once when nothing is open at Teya; otherwise it cancels the payment request as "Cancel Payment"
// does, shows its spinner meanwhile, and closes the dialog once Teya has confirmed the end (a
// capture still shows the success step; an unconfirmed end is reported). A start that never
// reached Teya for want of a network waits on "connecting" and is sent again once the kiosk is
// online. The dialog never closes with "network_error".
class TeyaPaymentDialogState : public PaymentDialogState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by a card payment")
    Q_PROPERTY(bool isClosing READ isClosing NOTIFY changed)
    Q_PROPERTY(bool showTopCancel READ showTopCancel NOTIFY changed)
    Q_PROPERTY(bool failedAsCancelled READ failedAsCancelled NOTIFY changed)
    Q_PROPERTY(bool canTryAgain READ canTryAgain NOTIFY changed)
    Q_PROPERTY(int crossFadeMs READ crossFadeMs CONSTANT)

public:
    static inline const QString kRouteName = QStringLiteral("Payment - Teya Card Terminal");
    static constexpr const char *kView = "TeyaPaymentDialog";
    static constexpr const char *kCancelledTitle = "Payment Cancelled";
    static constexpr int kCrossFadeMs = 350;

    TeyaPaymentDialogState(const QString &accessToken, const QString &storeId, const QString &terminalId,
                           const CardAmount &amount, TeyaPayment::CaptureCallback onPaymentSuccess,
                           QObject *parent = nullptr);
    ~TeyaPaymentDialogState() override;

    static inline const QString kSessionExpiredText =
        QStringLiteral("Teya session expired. Please re-configure Teya in Control Panel.");
    static inline const QString kNotConfiguredText =
        QStringLiteral("Teya terminal not configured. Please set up Teya in Control Panel.");
    static constexpr int kRefusedSnackBarMs = 4000;
    static constexpr int kIncompleteSnackBarMs = 5000;
    static QString incompleteText(const QString &terminalId, const QString &storeId);

    // Teya as checkout sees it: first the access token (TeyaTokens::resolveAccessToken) and the
    // stored terminal, then the dialog on them.
    static CardProviderDescriptor cardProvider();

    // What the cart reads from the stored Teya terminal: "terminal_id", else "id"; "store_id".
    static QString terminalIdOf(const QVariantMap &terminal);
    static QString storeIdOf(const QVariantMap &terminal);

    // A payment whose outcome Teya could not confirm: called with the payment request as far as
    // known, also when the dialog is gone by then.
    // What the payment's journal record keeps for checkout.
    void setJournalTicket(const JournalTicket &ticket) { m_request.journal = ticket; }
    void setOnOutcomeUnknown(std::function<void(CardCapture)> onOutcomeUnknown)
    {
        m_onOutcomeUnknown = std::move(onOutcomeUnknown);
    }

    QString paymentRequestId() const { return m_paymentRequestId; }
    bool isClosing() const { return m_isClosing; }
    bool showTopCancel() const { return step() < Step::Success && !isDone(); }
    // The failed view's orange "Payment Cancelled" form: the payment ended cancelled (at the
    // terminal or by the customer), whatever the words of its message.
    bool failedAsCancelled() const { return m_endedCancelled; }
    int crossFadeMs() const { return kCrossFadeMs; }
    // Not after an unknown outcome, nor after a start whose answer was unclear: the first payment
    // request may still take the card.
    bool canTryAgain() const { return step() == Step::Failed && !m_outcomeUnknown && !m_startUncertain; }
    bool outcomeUnknown() const { return m_outcomeUnknown; }

    QString title() const override;
    // "Cancel Payment" is offered on the presenting view only; the top pill serves elsewhere.
    bool showCancelButton() const override { return step() == Step::Presenting && !isDone(); }
    // The hint stays under a terminal message.
    QString presentingHint() const override { return QString::fromLatin1(PaymentDialogState::kPresentingHint); }

    // The top "Cancel" pill: closes with {"success": false} once nothing is open at Teya any more;
    // ignored while closing or once done.
    Q_INVOKABLE void cancelFromTop();
    // "Try Again" on the failed view: closes with {"success": false, "tryAgain": true}.
    Q_INVOKABLE void tryAgain();

protected:
    QString viewName() const override { return QString::fromLatin1(kView); }
    void startPayment() override;
    void onCancelRequested() override;
    bool hasProviderPaymentId() const override { return !m_paymentRequestId.isEmpty(); }
    void onRemoved() override;
    void completeResult(PaymentResult &result) const override;

private:
    void failWith(const QString &message, bool cancelled);
    void onProgressed(TeyaPayment::Phase phase, const QString &text);
    void onStartFailed(const QString &errorText, bool network);
    void onEnded(TeyaPayment::Outcome outcome, const QString &message);

    TeyaPayment::Request m_request;
    TeyaPayment::CaptureCallback m_onPaymentSuccess;
    std::function<void(CardCapture)> m_onOutcomeUnknown;
    QPointer<TeyaPayment> m_payment;
    QString m_paymentRequestId;
    bool m_isClosing = false;
    bool m_outcomeUnknown = false;
    bool m_startUncertain = false;
    bool m_endedCancelled = false;
};

} // namespace kelvo
