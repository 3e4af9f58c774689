/*
 * Runs one Dojo card payment behind the kiosk's payment dialog. cardProvider() supplies a
 * descriptor whose preparer reads the stored terminal and the configured credentials, builds the
 * dialog state and presents it. startPayment() creates the payment and turns its signals into
 * dialog steps, with the ended signal leading to the success or the failure view. The setters have
 * to be called before startPayment(), which hands over the request and copies the outcome hook as
 * they stand at that moment.
 */
#include "payments/dojo/dojo_payment_dialog_state.h"

#include "core/network_errors.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "payments/card_payment_dialogs.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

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
    // The base destructor would be too late: by then m_payment is destroyed and virtual calls no
    // longer reach this class.
    handleRemoved();
}

void DojoPaymentDialogState::startPayment()
{
    // One payment per dialog: a return online while the start is still waiting for Dojo must not
    // put a second payment beside the first.
    if (m_paymentStarted)
        return;
    // Not set back anywhere, so a start that failed is not tried again by this dialog either.
    m_paymentStarted = true;
    setStep(Step::Connecting);
    // No parent is passed, and m_payment is a QPointer that turns null once the payment object is
    // deleted, hence the null checks below.
    m_payment = DojoPayment::start(m_request, m_onPaymentSuccess);
    connect(m_payment, &DojoPayment::sessionCreated, this, [this](const QString &id) {
        m_sessionId = id;
        setStep(Step::Waiting);
    });
    connect(m_payment, &DojoPayment::notification, this,
            [this](const QString &type) { setStatusText(DojoPayment::friendlyNotificationType(type)); });
    connect(m_payment, &DojoPayment::statusReported, this, [this](const QString &status) {
        // Any status other than "Initiated" counts as processing, so "Authorized" and one not
        // known here both land there.
        setStep(status == QLatin1String("Initiated") ? Step::Presenting : Step::Processing);
    });
    connect(m_payment, &DojoPayment::startFailed, this, &DojoPaymentDialogState::onStartFailed);
    // On the payment itself, so that an unconfirmed end is reported after the dialog is gone too.
    if (m_onOutcomeUnknown) {
        // The handler can outlive the dialog, so it captures copies and not this. The reference
        // stays empty until the end arrives, because no session id exists yet.
        QPointer<DojoPayment> payment = m_payment;
        const CardCapture unknown{QStringLiteral("Dojo"), {}, m_request.amountMinor, m_request.currencyCode};
        connect(m_payment, &DojoPayment::ended, m_payment,
                [payment, unknown, hook = m_onOutcomeUnknown](DojoPayment::Outcome outcome, const QString &) {
                    if (outcome != DojoPayment::Outcome::Unknown)
                        return;
                    CardCapture c = unknown;
                    // Without a session (its create went unanswered) the intent is what staff
                    // can look up at Dojo, as a capture learnt from it goes by it too.
                    if (payment)
                        c.reference = payment->sessionId().isEmpty() ? payment->paymentIntentId() : payment->sessionId();
                    hook(c);
                });
    }
    // Connected after the hook: Qt calls slots in connection order, so an unknown outcome is
    // reported before the dialog shows its failure.
    connect(m_payment, &DojoPayment::ended, this, &DojoPaymentDialogState::onEnded);
}

void DojoPaymentDialogState::onCancelRequested()
{
    // A running payment is only asked to cancel. The view changes when onEnded() gets the outcome,
    // which it shows even if it is a capture.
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
    // Either sign is enough: a failure with network false still closes the dialog as a network
    // error when the kiosk is already marked offline.
    if (network || KioskConfig::internetOffline()) {
        if (!KioskConfig::internetOffline())
            KioskConfig::setInternetOffline(true);
        closeWith(PaymentResult::withNetworkError());
        return;
    }
    if (!isDone() && isShown())
        finishWithFailure(QString::fromLatin1(DojoPayment::kConnectionIssue) + NetworkErrors::plainText(errorText));
}

void DojoPaymentDialogState::onEnded(DojoPayment::Outcome outcome, const QString &message)
{
    // Unknown takes the failure branch too; the hook connected in startPayment() reports it
    // separately.
    if (outcome == DojoPayment::Outcome::Captured)
        finishWithSuccess();
    else
        finishWithFailure(message);
}

CardProviderDescriptor DojoPaymentDialogState::cardProvider()
{
    CardProviderDescriptor d;
    d.provider = CardProvider::Dojo;
    d.name = QStringLiteral("Dojo");
    d.dialogRoute = kRouteName;
    d.watched = false; // its flow has bounds of its own
    d.preparer = CardProviderDescriptor::presentAtOnce([](const CardPaymentStart &start) -> int {
        Navigator *nav = Navigator::instance();
        if (!nav)
            return 0;
        const QVariantMap terminal = KioskStorage::loadDojoTerminal().value_or(QVariantMap());
        QString terminalId = terminal.value(QStringLiteral("terminalId")).toString();
        // A record with only "id": "tm_1" gives tm_1. With no stored terminal both lookups are
        // empty and the payment goes ahead with an empty id.
        if (terminalId.isEmpty())
            terminalId = terminal.value(QStringLiteral("id")).toString();
        qInfo().noquote() << QStringLiteral("[Dojo] Using terminalId: \"%1\" from terminal: %2")
                                 .arg(terminalId,
                                      QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(terminal))
                                                            .toJson(QJsonDocument::Compact)));
        const DojoCredentials credentials{KioskConfig::dojoApiKey(), KioskConfig::dojoResellerId(),
                                          KioskConfig::dojoSoftwareHouseId()};
        auto *state = new DojoPaymentDialogState(credentials, terminalId, start.amount, start.onCapture);
        state->setOnOutcomeUnknown(start.onOutcomeUnknown);
        state->setJournalTicket(start.journal);
        return state->present(nav);
    });
    return d;
}

} // namespace kelvo
