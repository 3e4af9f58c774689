#include "payments/dojo/dojo_payment.h"

#include "core/network_errors.h"
#include "core/kiosk_config.h"
#include "core/time_scale.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <QCoroTimer>

#include <chrono>

namespace kelvo {

namespace {

constexpr const char *kLog = "[Dojo]";
int g_live = 0;

QCoro::Task<> pause(int ms)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(ms)));
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

void markOffline()
{
    if (!KioskConfig::internetOffline())
        KioskConfig::setInternetOffline(true);
}

QString idOf(const QJsonObject &answer)
{
    return KioskConfig::textOf(answer.value(QLatin1String("id")));
}

} // namespace

DojoPayment::DojoPayment(const Request &request, CaptureCallback onCapture)
    : m_request(request)
    , m_onCapture(std::move(onCapture))
    , m_intentKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_sessionKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    ++g_live;
}

DojoPayment::~DojoPayment()
{
    --g_live;
}

int DojoPayment::liveCount()
{
    return g_live;
}

DojoPayment *DojoPayment::start(const Request &request, CaptureCallback onCapture)
{
    auto *payment = new DojoPayment(request, std::move(onCapture));
    payment->run();
    return payment;
}

void DojoPayment::cancel()
{
    m_cancelRequested = true;
}

void DojoPayment::abandon()
{
    if (!m_ended)
        qInfo().noquote() << kLog << "Payment screen closed; finishing the payment at Dojo";
    m_abandoned = true;
}

DojoPayment::GiveUp DojoPayment::pendingStop() const
{
    if (m_cancelRequested)
        return GiveUp::CustomerCancel;
    if (m_abandoned)
        return GiveUp::Removed;
    return GiveUp::None;
}

bool DojoPayment::isFinalStatus(const QString &status)
{
    return status == QLatin1String("Captured") || status == QLatin1String("Declined")
        || status == QLatin1String("Canceled") || status == QLatin1String("Expired");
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

void DojoPayment::finish(Outcome outcome, const QString &message)
{
    if (m_ended)
        return;
    m_ended = true;
    emit ended(outcome, message);
}

QCoro::Task<QJsonObject> DojoPayment::createResending(bool session, QString intentId)
{
    for (int attempt = 0;; ++attempt) {
        try {
            if (session)
                co_return co_await DojoService::createTerminalSession(m_request.credentials, intentId,
                                                                      m_request.terminalId, m_sessionKey);
            co_return co_await DojoService::createPaymentIntent(m_request.amountMinor, m_request.credentials,
                                                                m_request.currencyCode, m_intentKey);
        } catch (const DojoError &e) {
            if (session && e.isLost())
                m_sessionMayExist = true;
            // Only a create that may have arrived is sent again, and with the same key, so that
            // Dojo hands back the one it made instead of making a second. An intent alone takes
            // no money: once the payment is given up it is not sent again.
            if (!e.isLost() || attempt >= kLostCreateResends || (!session && pendingStop() != GiveUp::None))
                throw;
            qWarning().noquote() << kLog << (session ? "Terminal session" : "Payment intent")
                                 << "request lost, sending it again:" << errorText(e);
        }
        co_await pause(kNetworkPauseMs);
    }
}

QCoro::Task<> DojoPayment::run()
{
    try {
        const QJsonObject intent = co_await createResending(false, {});
        const QString intentId = idOf(intent);
        if (intentId.isEmpty())
            throw KioskError(QStringLiteral("No payment intent ID received from Dojo"));
        if (pendingStop() != GiveUp::None) {
            // Nothing reached the terminal: an intent alone takes no money.
            finish(Outcome::Canceled, QString::fromLatin1("Payment was cancelled."));
            deleteLater();
            co_return;
        }
        const QJsonObject session = co_await createResending(true, intentId);
        const QString sessionId = idOf(session);
        if (sessionId.isEmpty())
            throw KioskError(QStringLiteral("No terminal session ID received from Dojo"));
        m_sessionId = sessionId;
        emit sessionCreated(sessionId);
        applyEvents(session.value(QLatin1String("notificationEvents")));
    } catch (const std::exception &e) {
        const QString text = errorText(e);
        qWarning().noquote() << kLog << "_startPayment error:" << text;
        if (m_sessionMayExist) {
            // The terminal may be waiting for a card under a session whose id never arrived: not
            // a payment that never left the kiosk, and not one known to be cancelled.
            qWarning().noquote() << kLog << "Terminal session request lost; it may be open on the terminal";
            finish(Outcome::Unknown, QString::fromLatin1(kOutcomeUnknownText));
        } else if (pendingStop() == GiveUp::CustomerCancel)
            finish(Outcome::Canceled, QString::fromLatin1("Payment was cancelled."));
        else if (!m_abandoned)
            emit startFailed(text, NetworkErrors::isNetworkError(text));
        m_ended = true;
        deleteLater();
        co_return;
    }

    if (const GiveUp stop = pendingStop(); stop != GiveUp::None)
        co_await giveUp(stop, QString::fromLatin1("Payment was cancelled."));
    else
        co_await poll();
    m_ended = true;
    deleteLater();
}

QCoro::Task<> DojoPayment::poll()
{
    m_pollNumber = 0;
    while (m_pollNumber < kMaxPolls) {
        if (const GiveUp stop = pendingStop(); stop != GiveUp::None)
            co_return co_await giveUp(stop, QString::fromLatin1("Payment was cancelled."));
        co_await pause(kPollIntervalMs);
        if (const GiveUp stop = pendingStop(); stop != GiveUp::None)
            co_return co_await giveUp(stop, QString::fromLatin1("Payment was cancelled."));

        QString status;
        QJsonObject answer;
        QString failure;
        bool failed = false;
        try {
            answer = co_await DojoService::getSessionStatus(m_request.credentials, m_sessionId);
            status = KioskConfig::textOf(answer.value(QLatin1String("status")));
            applyEvents(answer.value(QLatin1String("notificationEvents")));
        } catch (const std::exception &e) {
            failure = errorText(e);
            failed = true;
        }
        if (failed) {
            qWarning().noquote() << kLog << QStringLiteral("_pollStatus error (poll #%1):").arg(m_pollNumber) << failure;
            if (NetworkErrors::isNetworkError(failure)) {
                // Not counted: polling goes on while the kiosk is offline.
                markOffline();
                co_await pause(kNetworkPauseMs);
                continue;
            }
            co_return co_await giveUp(GiveUp::PollError,
                                      QString::fromLatin1(kConnectionIssue) + NetworkErrors::getFriendlyError(failure));
        }
        if (const GiveUp stop = pendingStop(); stop != GiveUp::None)
            co_return co_await giveUp(stop, QString::fromLatin1("Payment was cancelled."));

        const QString full = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        if (status == QLatin1String("Initiated") || status == QLatin1String("Authorized")) {
            emit statusReported(status);
        } else if (status == QLatin1String("SignatureVerificationRequired")) {
            emit statusReported(status);
            // The kiosk cannot see a signature, so it never lets one through.
            co_return co_await giveUp(GiveUp::Signature, QString::fromLatin1(kSignatureRefusedText));
        } else if (status == QLatin1String("Captured")) {
            co_return co_await capture();
        } else if (status == QLatin1String("Declined")) {
            qInfo().noquote() << kLog << "Poll status: Declined — full response:" << full;
            co_return finish(Outcome::Declined, QString::fromLatin1(kDeclinedText));
        } else if (status == QLatin1String("Canceled")) {
            qInfo().noquote() << kLog << "Poll status: Canceled — full response:" << full;
            co_return finish(Outcome::Canceled, QString::fromLatin1("Payment was cancelled."));
        } else if (status == QLatin1String("Expired")) {
            qInfo().noquote() << kLog << "Poll status: Expired — full response:" << full;
            co_return finish(Outcome::Expired, QString::fromLatin1(kExpiredText));
        }
        ++m_pollNumber;
    }
    qWarning().noquote() << kLog << "_pollStatus: max polls (90) reached — timeout";
    co_await giveUp(GiveUp::MaxPolls, QString::fromLatin1(kMaxPollsText));
}

QCoro::Task<> DojoPayment::giveUp(GiveUp reason, QString message)
{
    if (reason == GiveUp::Signature) {
        try {
            const int status = co_await DojoService::declineSignature(m_request.credentials, m_sessionId);
            if (status < 200 || status > 299)
                qWarning().noquote() << kLog << "Dojo did not take the signature refusal (" << status << "); cancelling";
        } catch (const std::exception &e) {
            qWarning().noquote() << kLog << "Signature refusal not sent:" << errorText(e) << "; cancelling";
        }
    }

    bool cancelAnswered = false;
    QString status;
    QElapsedTimer window;
    window.start();
    for (int attempt = 0; attempt < kConfirmPolls && window.elapsed() < TimeScale::scaled(kConfirmWindowMs); ++attempt) {
        // One cancel; sent again only when the last one got no answer at all.
        if (!cancelAnswered)
            cancelAnswered = (co_await DojoService::cancelSession(m_request.credentials, m_sessionId)).has_value();
        co_await pause(kPollIntervalMs);
        try {
            const QJsonObject answer = co_await DojoService::getSessionStatus(m_request.credentials, m_sessionId);
            status = KioskConfig::textOf(answer.value(QLatin1String("status")));
            applyEvents(answer.value(QLatin1String("notificationEvents")));
        } catch (const std::exception &e) {
            qWarning().noquote() << kLog << "Confirming the cancel failed:" << errorText(e);
            continue;
        }
        if (isFinalStatus(status))
            break;
    }

    if (status == QLatin1String("Captured")) {
        // The customer paid before the cancel arrived: the money is taken, the order must follow.
        co_return co_await capture();
    }
    if (!isFinalStatus(status)) {
        qWarning().noquote() << kLog << "Session" << m_sessionId << "still open after the cancel; outcome unknown";
        co_return finish(Outcome::Unknown, QString::fromLatin1(kOutcomeUnknownText));
    }
    qInfo().noquote() << kLog << "Session" << m_sessionId << "ended as" << status << "after giving up";
    if (reason == GiveUp::CustomerCancel || reason == GiveUp::Removed)
        message = QString::fromLatin1("Payment was cancelled.");
    finish(Outcome::Canceled, message);
}

QCoro::Task<> DojoPayment::capture()
{
    qInfo().noquote() << kLog << "Payment captured, terminal session" << m_sessionId;
    finish(Outcome::Captured, QString());
    if (!m_onCapture)
        co_return;
    const CardCapture record{QStringLiteral("Dojo"), m_sessionId, m_request.amountMinor, m_request.currencyCode};
    try {
        co_await m_onCapture(record);
    } catch (const std::exception &e) {
        const QString text = errorText(e);
        qWarning().noquote() << kLog << QStringLiteral("_pollStatus error (poll #%1):").arg(m_pollNumber) << text;
        if (NetworkErrors::isNetworkError(text))
            markOffline();
    }
}

} // namespace kelvo
