#include "payments/teya/teya_payment_dialog_state.h"

#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "core/network_errors.h"
#include "payments/card_payment_dialogs.h"
#include "payments/teya/teya_service.h"
#include "payments/teya/teya_tokens.h"

#include <QDebug>

#include <QJsonValue>

namespace kelvo {

TeyaPaymentDialogState::TeyaPaymentDialogState(const QString &accessToken, const QString &storeId,
                                               const QString &terminalId, const CardAmount &amount,
                                               TeyaPayment::CaptureCallback onPaymentSuccess, QObject *parent)
    : PaymentDialogState(amount, kRouteName, parent)
    , m_onPaymentSuccess(std::move(onPaymentSuccess))
{
    m_request.accessToken = accessToken;
    m_request.storeId = storeId;
    m_request.terminalId = terminalId;
    m_request.amountMinor = amount.minor;
    m_request.currencyCode = amount.currencyCode;
}

TeyaPaymentDialogState::~TeyaPaymentDialogState()
{
    handleRemoved();
}

QString TeyaPaymentDialogState::terminalIdOf(const QVariantMap &terminal)
{
    for (const char *key : {"terminal_id", "id"}) {
        const QString text = KioskConfig::textOf(QJsonValue::fromVariant(terminal.value(QLatin1String(key))));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString TeyaPaymentDialogState::storeIdOf(const QVariantMap &terminal)
{
    return KioskConfig::textOf(QJsonValue::fromVariant(terminal.value(QStringLiteral("store_id"))));
}

QString TeyaPaymentDialogState::title() const
{
    if (step() == Step::Success)
        return defaultTitle(Step::Success);
    if (step() == Step::Failed && failedAsCancelled())
        return QString::fromLatin1(kCancelledTitle);
    return PaymentDialogState::title();
}

void TeyaPaymentDialogState::startPayment()
{
    // One payment request at a time: a return online while a start is still running must not put
    // a second request on the terminal beside the first. Only a start that never reached Teya
    // (and so has ended) is made again.
    if (m_payment && !m_payment->hasEnded())
        return;
    if (isDone() || !m_paymentRequestId.isEmpty() || m_startUncertain)
        return;
    setStep(Step::Connecting);
    m_payment = TeyaPayment::start(m_request, m_onPaymentSuccess);
    connect(m_payment, &TeyaPayment::created, this, [this](const QString &id) { m_paymentRequestId = id; });
    connect(m_payment, &TeyaPayment::progressed, this, &TeyaPaymentDialogState::onProgressed);
    connect(m_payment, &TeyaPayment::eventText, this, [this](const QString &text) { setStatusText(text); });
    connect(m_payment, &TeyaPayment::startFailed, this, &TeyaPaymentDialogState::onStartFailed);
    connect(m_payment, &TeyaPayment::startUncertain, this, [this] {
        m_startUncertain = true;
        emit changed();
    });
    // On the payment itself, so that an unconfirmed end is reported after the dialog is gone too.
    if (m_onOutcomeUnknown) {
        QPointer<TeyaPayment> payment = m_payment;
        const CardCapture unknown{QStringLiteral("Teya"), {}, m_request.amountMinor, m_request.currencyCode, {}};
        connect(m_payment, &TeyaPayment::ended, m_payment,
                [payment, unknown, hook = m_onOutcomeUnknown](TeyaPayment::Outcome outcome, const QString &) {
                    if (outcome != TeyaPayment::Outcome::Unknown)
                        return;
                    CardCapture c = unknown;
                    c.reference = payment ? payment->paymentRequestId() : QString();
                    hook(c);
                });
    }
    connect(m_payment, &TeyaPayment::ended, this, &TeyaPaymentDialogState::onEnded);
}

void TeyaPaymentDialogState::onProgressed(TeyaPayment::Phase phase, const QString &text)
{
    switch (phase) {
    case TeyaPayment::Phase::Waiting: setStep(Step::Waiting); break;
    case TeyaPayment::Phase::Presenting: setStep(Step::Presenting); break;
    case TeyaPayment::Phase::Processing: setStep(Step::Processing); break;
    }
    if (!text.isEmpty())
        setStatusText(text);
}

void TeyaPaymentDialogState::onCancelRequested()
{
    if (m_payment && !m_payment->hasEnded())
        m_payment->cancel();
    else
        failWith(QString::fromLatin1(TeyaPayment::kCancelledText), true);
}

void TeyaPaymentDialogState::failWith(const QString &message, bool cancelled)
{
    if (!isDone())
        m_endedCancelled = cancelled;
    finishWithFailure(message);
}

void TeyaPaymentDialogState::onRemoved()
{
    if (m_payment && !m_payment->hasEnded())
        m_payment->abandon();
}

void TeyaPaymentDialogState::onStartFailed(const QString &errorText, bool network)
{
    if (network) {
        // Stays on "connecting" with the offline strip; the frame starts again once online.
        if (!KioskConfig::internetOffline())
            KioskConfig::setInternetOffline(true);
        return;
    }
    if (!isDone() && isShown())
        failWith(QString::fromLatin1(TeyaPayment::kConnectionIssue) + NetworkErrors::plainText(errorText), false);
}

void TeyaPaymentDialogState::onEnded(TeyaPayment::Outcome outcome, const QString &message)
{
    if (outcome == TeyaPayment::Outcome::Captured) {
        // Paid before the cancel arrived: the success view, whichever cancel was tapped.
        finishWithSuccess();
        return;
    }
    if (outcome == TeyaPayment::Outcome::Unknown)
        m_outcomeUnknown = true;
    failWith(message, outcome == TeyaPayment::Outcome::Canceled);
    if (m_isClosing)
        closeWith(PaymentResult::closed());
}

void TeyaPaymentDialogState::completeResult(PaymentResult &result) const
{
    // The cart tells staff: the customer may have paid.
    if (m_outcomeUnknown)
        result.outcomeUnknown = true;
}

void TeyaPaymentDialogState::cancelFromTop()
{
    if (m_isClosing || isDone() || !isShown())
        return;
    m_isClosing = true;
    emit changed();
    if (!m_payment || m_payment->hasEnded()) {
        // Nothing reached Teya (or what did has ended): nothing is open there to wait for.
        closeWith(PaymentResult::closed());
        return;
    }
    // A payment request exists, or a create on its way may still make one. Closing now would
    // leave it open on the terminal while the cart is given back and paid again: a second
    // request beside the first, both able to take the card. It is cancelled the way "Cancel
    // Payment" cancels it, and the dialog closes once Teya has confirmed the end (onEnded).
    if (!isCancelling())
        cancelPayment();
}

void TeyaPaymentDialogState::tryAgain()
{
    if (!canTryAgain())
        return;
    closeWith(PaymentResult::withTryAgain());
}

QString TeyaPaymentDialogState::incompleteText(const QString &terminalId, const QString &storeId)
{
    return QStringLiteral("Teya configuration incomplete (terminalId: \"%1\", storeId: \"%2\"). "
                          "Please re-configure in Control Panel.")
        .arg(terminalId, storeId);
}

CardProviderDescriptor TeyaPaymentDialogState::cardProvider()
{
    CardProviderDescriptor d;
    d.provider = CardProvider::Teya;
    d.name = QStringLiteral("Teya");
    d.dialogRoute = kRouteName;
    d.preparer = [](CardAmount amount) -> QCoro::Task<CardProviderDescriptor::Presenter> {
        const std::optional<QVariantMap> terminal = KioskStorage::loadTeyaTerminal();
        QString accessToken;
        try {
            accessToken = co_await TeyaTokens::resolveAccessToken();
        } catch (const TeyaReAuthRequiredException &) {
            throw CardPaymentRefused(kSessionExpiredText, kRefusedSnackBarMs);
        }
        if (!terminal)
            throw CardPaymentRefused(kNotConfiguredText, kRefusedSnackBarMs);
        const QString terminalId = terminalIdOf(*terminal);
        const QString storeId = storeIdOf(*terminal);
        qInfo().noquote() << QStringLiteral("[Teya] Payment \u2014 terminalId: %1 | storeId: %2 | amount: %3 %4")
                                 .arg(terminalId, storeId)
                                 .arg(amount.minor)
                                 .arg(amount.currencyCode);
        if (terminalId.isEmpty() || storeId.isEmpty())
            throw CardPaymentRefused(incompleteText(terminalId, storeId), kIncompleteSnackBarMs);
        co_return [accessToken, terminalId, storeId](const CardPaymentStart &start) -> int {
            Navigator *nav = Navigator::instance();
            if (!nav)
                return 0;
            auto *state = new TeyaPaymentDialogState(accessToken, storeId, terminalId, start.amount, start.onCapture);
            state->setOnOutcomeUnknown(start.onOutcomeUnknown);
            state->setJournalTicket(start.journal);
            return state->present(nav);
        };
    };
    return d;
}

} // namespace kelvo
