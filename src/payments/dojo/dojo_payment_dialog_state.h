#pragma once

#include "payments/card_payment_dialogs.h"
#include "payments/dojo/dojo_payment.h"
#include "payments/payment_dialog_state.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The Dojo card payment dialog (view PaymentDialog.qml): the shared frame driven by one
// DojoPayment. Intent and session creation show "connecting", a created session "waiting",
// "Initiated" presenting and "Authorized" processing; the newest terminal event's text replaces
// the titles. A capture is shown as the success step (the cart's callback already has it); every
// other end shows the failed view with its countdown. A start that fails while the kiosk is
// offline (or with a network error) closes the dialog with {"success": false, "network_error": true}.
class DojoPaymentDialogState : public PaymentDialogState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by a card payment")

public:
    static inline const QString kRouteName = QStringLiteral("Payment - Dojo Card Terminal");

    // terminalId: the saved terminal's "terminalId", else its "id" (sent as it is, even empty).
    DojoPaymentDialogState(const DojoCredentials &credentials, const QString &terminalId, const CardAmount &amount,
                           DojoPayment::CaptureCallback onPaymentSuccess, QObject *parent = nullptr);
    ~DojoPaymentDialogState() override;

    // A payment whose outcome Dojo could not confirm: called with the session as far as known,
    // also when the dialog is gone by then.
    // What the payment's journal record keeps for checkout.
    void setJournalTicket(const JournalTicket &ticket) { m_request.journal = ticket; }
    void setOnOutcomeUnknown(std::function<void(CardCapture)> onOutcomeUnknown)
    {
        m_onOutcomeUnknown = std::move(onOutcomeUnknown);
    }

    // Dojo as checkout sees it: its dialog on the stored terminal and the configured credentials.
    static CardProviderDescriptor cardProvider();

    QString sessionId() const { return m_sessionId; }
    DojoPayment *payment() const { return m_payment; }

protected:
    void startPayment() override;
    void onCancelRequested() override;
    bool hasProviderPaymentId() const override { return !m_sessionId.isEmpty(); }
    void onRemoved() override;

private:
    void onStartFailed(const QString &errorText, bool network);
    void onEnded(DojoPayment::Outcome outcome, const QString &message);

    DojoPayment::Request m_request;
    DojoPayment::CaptureCallback m_onPaymentSuccess;
    std::function<void(CardCapture)> m_onOutcomeUnknown;
    QPointer<DojoPayment> m_payment;
    bool m_paymentStarted = false;
    QString m_sessionId;
};

} // namespace kelvo
