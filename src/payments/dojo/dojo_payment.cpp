#include "payments/dojo/dojo_payment.h"

#include "core/kiosk_config.h"
#include "core/time_scale.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QUuid>

#include <QCoroTimer>

#include <chrono>

namespace kelvo {

namespace {

constexpr const char *kLog = "[Dojo]";

QString idOf(const QJsonObject &answer)
{
    return KioskConfig::textOf(answer.value(QLatin1String("id")));
}

} // namespace

DojoPayment::DojoPayment(const Request &request, CaptureCallback onCapture)
    : PolledCardPayment(kLog, std::move(onCapture))
    , m_request(request)
    , m_intentKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

DojoPayment *DojoPayment::start(const Request &request, CaptureCallback onCapture)
{
    auto *payment = new DojoPayment(request, std::move(onCapture));
    // The intent's idempotency key is the kiosk's own reference of the payment.
    payment->journalAs(QStringLiteral("Dojo"), request.journal, request.amountMinor, request.currencyCode,
                       payment->m_intentKey);
    payment->begin();
    return payment;
}

bool DojoPayment::isFinalStatus(const QString &status)
{
    return sessionStatusOf(status).isFinal();
}

PolledCardPayment::Status DojoPayment::sessionStatusOf(const QString &status)
{
    // Dojo's words are matched exactly: "canceled" is not "Canceled".
    if (status == QLatin1String("Initiated"))
        return {Kind::Presenting, status, {}};
    if (status == QLatin1String("Authorized"))
        return {Kind::Processing, status, {}};
    if (status == QLatin1String("SignatureVerificationRequired"))
        return {Kind::Refused, status, {}};
    if (status == QLatin1String("Captured"))
        return {Kind::Captured, status, {}};
    if (status == QLatin1String("Declined"))
        return {Kind::Declined, status, QString::fromLatin1(kDeclinedText)};
    if (status == QLatin1String("Canceled"))
        return {Kind::Canceled, status, QString::fromLatin1(kCancelledText)};
    if (status == QLatin1String("Expired"))
        return {Kind::Expired, status, QString::fromLatin1(kExpiredText)};
    return {Kind::Other, status, {}};
}

PolledCardPayment::Status DojoPayment::intentStatusOf(const QString &status)
{
    if (status == QLatin1String("Captured"))
        return {Kind::Captured, status, {}};
    // No money stays taken under an intent in these.
    if (status == QLatin1String("Canceled") || status == QLatin1String("Reversed") || status == QLatin1String("Refunded"))
        return {Kind::Canceled, status, QString::fromLatin1(kCancelledText)};
    // "Created" (a session may still be waiting for the card) and "Authorized" (on its way to a
    // capture) are not final.
    return {Kind::Other, status, {}};
}

QString DojoPayment::friendlyNotificationType(const QString &type)
{
    static const QHash<QString, QString> texts = {
        {QStringLiteral("PresentCard"), QStringLiteral("Please present your card")},
        {QStringLiteral("PleaseWait"), QStringLiteral("Please wait...")},
        {QStringLiteral("EnterPin"), QStringLiteral("Enter your PIN on the terminal")},
        {QStringLiteral("RemoveCard"), QStringLiteral("Please remove your card")},
        {QStringLiteral("Approved"), QStringLiteral("Payment approved!")},
        {QStringLiteral("Declined"), QStringLiteral("Payment declined")},
        {QStringLiteral("CardReadOk"), QStringLiteral("Card read successfully")},
        {QStringLiteral("CardReadError"), QStringLiteral("Could not read card — please try again")},
        {QStringLiteral("Processing"), QStringLiteral("Processing...")},
        {QStringLiteral("SignatureRequired"), QStringLiteral("Signature required")},
    };
    const auto it = texts.constFind(type);
    if (it != texts.constEnd())
        return *it;
    // CardInserted -> "Card Inserted"
    QString spaced;
    for (const QChar c : type) {
        if (c >= u'A' && c <= u'Z')
            spaced += u' ';
        spaced += c;
    }
    return spaced.trimmed();
}

void DojoPayment::applyEvents(const QJsonValue &events)
{
    if (!events.isArray())
        return;
    const QJsonArray list = events.toArray();
    if (list.isEmpty() || list.size() <= m_seenEventCount)
        return;
    m_seenEventCount = int(list.size());
    const QJsonValue last = list.last();
    if (!last.isObject())
        return;
    const QString type = KioskConfig::textOf(last.toObject().value(QLatin1String("notificationType")));
    if (!type.isEmpty())
        emit notification(type);
}

QCoro::Task<QJsonObject> DojoPayment::createIntentResending()
{
    for (int attempt = 0;; ++attempt) {
        try {
            co_return co_await DojoService::createPaymentIntent(m_request.amountMinor, m_request.credentials,
                                                                m_request.currencyCode, m_intentKey);
        } catch (const DojoError &e) {
            // Only a create that may have arrived is sent again, and with the same key, so that
            // Dojo hands back the intent it made instead of making a second. An intent alone takes
            // no money: once the payment is given up it is not sent again.
            if (!e.isLost() || attempt >= kLostCreateResends || pendingStop() != GiveUp::None)
                throw;
            qWarning().noquote() << kLog << "Payment intent request lost, sending it again:" << QString::fromUtf8(e.what());
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(kNetworkPauseMs)));
    }
}

QCoro::Task<PolledCardPayment::Created> DojoPayment::create()
{
    const QJsonObject intent = co_await createIntentResending();
    m_intentId = idOf(intent);
    if (m_intentId.isEmpty())
        throw KioskError(QStringLiteral("No payment intent ID received from Dojo"));
    // Known before the terminal session can be made: a later start-up can ask Dojo about it.
    PaymentJournal::noteProviderId(journalId(), PaymentJournal::kIntentKey, m_intentId);
    if (pendingStop() != GiveUp::None)
        co_return Created{}; // nothing reached the terminal
    // Sent once: Dojo takes no idempotency key for a terminal session, and a second create could
    // put a second payment on the terminal.
    m_sessionCreateSent = true;
    const QJsonObject session = co_await DojoService::createTerminalSession(m_request.credentials, m_intentId,
                                                                            m_request.terminalId);
    const QString sessionId = idOf(session);
    if (sessionId.isEmpty())
        throw KioskError(QStringLiteral("No terminal session ID received from Dojo"));
    m_sessionId = sessionId;
    emit sessionCreated(sessionId);
    applyEvents(session.value(QLatin1String("notificationEvents")));
    co_return Created{sessionId, std::nullopt};
}

PolledCardPayment::StartFailure DojoPayment::startFailureOf(const std::exception &error) const
{
    const auto *dojo = dynamic_cast<const DojoError *>(&error);
    if (!m_sessionCreateSent) {
        // Only an intent was asked for: nothing is on the terminal, whatever the answer.
        if (dojo && dojo->httpStatus() < 0)
            return StartFailure::NeverSent;
        return StartFailure::Clean;
    }
    if (!dojo)
        return StartFailure::Uncertain; // answered, but without a session id
    return PolledCardPayment::startFailureOf(dojo->httpStatus(), dojo->isLost());
}

QCoro::Task<PolledCardPayment::Status> DojoPayment::fetchStatus()
{
    const QJsonObject answer = co_await DojoService::getSessionStatus(m_request.credentials, m_sessionId);
    applyEvents(answer.value(QLatin1String("notificationEvents")));
    co_return sessionStatusOf(KioskConfig::textOf(answer.value(QLatin1String("status"))));
}

QCoro::Task<bool> DojoPayment::requestCancel()
{
    co_return (co_await DojoService::cancelSession(m_request.credentials, m_sessionId)).has_value();
}

QCoro::Task<std::optional<PolledCardPayment::Status>> DojoPayment::lookUpUncertainStart()
{
    try {
        const QJsonObject intent = co_await DojoService::getPaymentIntent(m_request.credentials, m_intentId);
        const QString status = KioskConfig::textOf(intent.value(QLatin1String("status")));
        qInfo().noquote() << kLog << "Payment intent" << m_intentId << "status:" << status;
        co_return intentStatusOf(status);
    } catch (const DojoError &e) {
        if (e.httpStatus() == 404)
            co_return Status{Kind::NotFound, QStringLiteral("404"), {}};
        throw;
    }
}

QCoro::Task<> DojoPayment::beforeGivingUp(GiveUp reason)
{
    if (reason != GiveUp::Refused)
        co_return;
    try {
        const int status = co_await DojoService::declineSignature(m_request.credentials, m_sessionId);
        if (status < 200 || status > 299)
            qWarning().noquote() << kLog << "Dojo did not take the signature refusal (" << status << "); cancelling";
    } catch (const std::exception &e) {
        qWarning().noquote() << kLog << "Signature refusal not sent:" << QString::fromUtf8(e.what()) << "; cancelling";
    }
}

void DojoPayment::reportProgress(const Status &status)
{
    emit statusReported(status.raw);
}

QString DojoPayment::giveUpText(GiveUp reason) const
{
    switch (reason) {
    case GiveUp::MaxPolls: return QString::fromLatin1(kMaxPollsText);
    // The kiosk cannot see a signature, so it never lets one through.
    case GiveUp::Refused: return QString::fromLatin1(kSignatureRefusedText);
    default: return QString::fromLatin1(kCancelledText);
    }
}

CardCapture DojoPayment::captureRecord() const
{
    // The session's id; a capture learnt from the intent alone (its session create went
    // unanswered) goes by the intent's.
    return CardCapture{QStringLiteral("Dojo"), m_sessionId.isEmpty() ? m_intentId : m_sessionId,
                       m_request.amountMinor, m_request.currencyCode, {}};
}

} // namespace kelvo
