#include "payments/dojo/dojo_payment_dialog_state.h"

#include "core/network_errors.h"
#include "core/kiosk_config.h"

namespace kelvo {

DojoPaymentDialogState::DojoPaymentDialogState(const DojoCredentials &credentials, const QString &terminalId,
                                               const CardAmount &amount, DojoPayment::CaptureCallback onPaymentSuccess,
                                               QObject *parent)
    : PaymentDialogState(amount, kRouteName, parent)
    , m_onPaymentSuccess(std::move(onPaymentSuccess))
{
    m_request.credentials = credentials;
    m_request.terminalId = terminalId;
    m_request.amountMinor = amount.minor;
    m_request.currencyCode = amount.currencyCode;
}

DojoPaymentDialogState::~DojoPaymentDialogState()
{
    handleRemoved();
}

void DojoPaymentDialogState::startPayment()
{
    // One payment per dialog: a return online while the start is still waiting for Dojo must not
    // put a second payment beside the first.
    if (m_paymentStarted)
        return;
    m_paymentStarted = true;
    setStep(Step::Connecting);
    m_payment = DojoPayment::start(m_request, m_onPaymentSuccess);
    connect(m_payment, &DojoPayment::sessionCreated, this, [this](const QString &id) {
        m_sessionId = id;
        setStep(Step::Waiting);
    });
    connect(m_payment, &DojoPayment::notification, this,
            [this](const QString &type) { setStatusText(DojoPayment::friendlyNotificationType(type)); });
    connect(m_payment, &DojoPayment::statusReported, this, [this](const QString &status) {
        setStep(status == QLatin1String("Initiated") ? Step::Presenting : Step::Processing);
    });
    connect(m_payment, &DojoPayment::startFailed, this, &DojoPaymentDialogState::onStartFailed);
    connect(m_payment, &DojoPayment::ended, this, &DojoPaymentDialogState::onEnded);
}

void DojoPaymentDialogState::onCancelRequested()
{
    if (m_payment && !m_payment->hasEnded())
        m_payment->cancel();
    else
        finishWithFailure(QString::fromLatin1(kCancelledText));
}

void DojoPaymentDialogState::onRemoved()
{
    if (m_payment && !m_payment->hasEnded())
        m_payment->abandon();
}

void DojoPaymentDialogState::onStartFailed(const QString &errorText, bool network)
{
    if (network || KioskConfig::internetOffline()) {
        if (!KioskConfig::internetOffline())
            KioskConfig::setInternetOffline(true);
        closeWith(PaymentResult::withNetworkError());
        return;
    }
    if (!isDone() && isShown())
        finishWithFailure(QString::fromLatin1(DojoPayment::kConnectionIssue) + NetworkErrors::getFriendlyError(errorText));
}

void DojoPaymentDialogState::onEnded(DojoPayment::Outcome outcome, const QString &message)
{
    if (outcome == DojoPayment::Outcome::Captured)
        finishWithSuccess();
    else
        finishWithFailure(message);
}

} // namespace kelvo
