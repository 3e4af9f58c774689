#include "payments/teya/teya_payment.h"

#include "core/kiosk_config.h"
#include "core/network_errors.h"
#include "core/time_scale.h"
#include "payments/teya/teya_service.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>

#include <QCoroTimer>

#include <chrono>

namespace kelvo {

namespace {

constexpr const char *kLog = "[Teya]";
constexpr const char *kPollLog = "[Teya][poll]";
int g_live = 0;

QCoro::Task<> pause(int ms)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(ms)));
}

void markOffline()
{
    if (!KioskConfig::internetOffline())
        KioskConfig::setInternetOffline(true);
}

QString statusOf(const QJsonObject &answer)
{
    return KioskConfig::textOf(answer.value(QLatin1String("status")));
}

// The text of a final failure status.
QString failureText(const QString &status)
{
    if (status == QLatin1String("DECLINED"))
        return QString::fromLatin1(TeyaPayment::kDeclinedText);
    if (status == QLatin1String("CANCELLED") || status == QLatin1String("CANCELED"))
        return QString::fromLatin1(TeyaPayment::kCancelledText);
    return QString::fromLatin1(TeyaPayment::kFailedText);
}

TeyaPayment::Outcome failureOutcome(const QString &status)
{
    if (status == QLatin1String("DECLINED"))
        return TeyaPayment::Outcome::Declined;
    if (status == QLatin1String("CANCELLED") || status == QLatin1String("CANCELED"))
        return TeyaPayment::Outcome::Canceled;
    return TeyaPayment::Outcome::Failed;
}

} // namespace

TeyaPayment::TeyaPayment(const Request &request, CaptureCallback onCapture)
    : m_request(request)
    , m_onCapture(std::move(onCapture))
{
    ++g_live;
}

TeyaPayment::~TeyaPayment()
{
    --g_live;
}

int TeyaPayment::liveCount()
{
    return g_live;
}

TeyaPayment *TeyaPayment::start(const Request &request, CaptureCallback onCapture)
{
    auto *payment = new TeyaPayment(request, std::move(onCapture));
    payment->run();
    return payment;
}

void TeyaPayment::cancel()
{
    m_cancelRequested = true;
}

void TeyaPayment::abandon()
{
    if (!m_ended)
        qInfo().noquote() << kLog << "Payment screen closed; finishing the payment at Teya";
    m_abandoned = true;
}

TeyaPayment::GiveUp TeyaPayment::pendingStop() const
{
    if (m_cancelRequested)
        return GiveUp::CustomerCancel;
    if (m_abandoned)
        return GiveUp::Removed;
    return GiveUp::None;
}

bool TeyaPayment::isSuccessStatus(const QString &status)
{
    static const QStringList statuses = {QStringLiteral("AUTHORIZED"), QStringLiteral("SUCCESSFUL"),
                                         QStringLiteral("APPROVED"),   QStringLiteral("COMPLETED"),
                                         QStringLiteral("CAPTURED"),   QStringLiteral("SUCCESS"),
                                         QStringLiteral("ACCEPTED")};
    return statuses.contains(status);
}

bool TeyaPayment::isFailureStatus(const QString &status)
{
    static const QStringList statuses = {QStringLiteral("DECLINED"), QStringLiteral("CANCELLED"),
                                         QStringLiteral("CANCELED"), QStringLiteral("FAILED"),
                                         QStringLiteral("ERROR")};
    return statuses.contains(status);
}

QString TeyaPayment::friendlyEventStatus(const QString &status)
{
    static const QHash<QString, QString> texts = {
        {QStringLiteral("InitiateRequested"), QStringLiteral("Connecting to terminal...")},
        {QStringLiteral("Initiated"), QStringLiteral("Terminal connected")},
        {QStringLiteral("WaitingForCard"), QStringLiteral("Please present your card")},
        {QStringLiteral("WAITING_FOR_CARD"), QStringLiteral("Please present your card")},
        {QStringLiteral("PENDING_CARD_PRESENTATION"), QStringLiteral("Please present your card")},
        {QStringLiteral("CardPresented"), QStringLiteral("Card detected...")},
        {QStringLiteral("CardRead"), QStringLiteral("Reading card...")},
        {QStringLiteral("PinEntry"), QStringLiteral("Enter your PIN on the terminal")},
        {QStringLiteral("Processing"), QStringLiteral("Processing payment...")},
        {QStringLiteral("IN_PROGRESS"), QStringLiteral("Processing payment...")},
        {QStringLiteral("Authorizing"), QStringLiteral("Authorizing...")},
        {QStringLiteral("AUTHORIZING"), QStringLiteral("Authorizing...")},
        {QStringLiteral("Authorized"), QStringLiteral("Authorized")},
        {QStringLiteral("Captured"), QStringLiteral("Payment approved!")},
        {QStringLiteral("CAPTURED"), QStringLiteral("Payment approved!")},
        {QStringLiteral("Successful"), QStringLiteral("Payment approved!")},
        {QStringLiteral("SUCCESSFUL"), QStringLiteral("Payment approved!")},
        {QStringLiteral("Declined"), QStringLiteral("Payment declined by card issuer")},
        {QStringLiteral("DECLINED"), QStringLiteral("Payment declined by card issuer")},
        {QStringLiteral("Cancelled"), QStringLiteral("Payment was cancelled")},
        {QStringLiteral("CANCELLED"), QStringLiteral("Payment was cancelled")},
        {QStringLiteral("Canceled"), QStringLiteral("Payment was cancelled")},
        {QStringLiteral("CANCELED"), QStringLiteral("Payment was cancelled")},
        {QStringLiteral("Failed"), QStringLiteral("Payment failed")},
        {QStringLiteral("FAILED"), QStringLiteral("Payment failed")},
        {QStringLiteral("NEW"), QStringLiteral("Sending to terminal...")},
        {QStringLiteral("PENDING"), QStringLiteral("Sending to terminal...")},
    };
    const auto it = texts.constFind(status);
    if (it != texts.constEnd())
        return *it;
    QString spaced;
    for (const QChar c : status) {
        if (c >= u'A' && c <= u'Z')
            spaced += u' ';
        spaced += c;
    }
    return spaced.trimmed();
}

void TeyaPayment::applyEvents(const QJsonValue &events)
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
    const QString status = statusOf(last.toObject());
    if (!status.isEmpty())
        emit eventText(friendlyEventStatus(status));
}

void TeyaPayment::finish(Outcome outcome, const QString &message)
{
    if (m_ended)
        return;
    m_ended = true;
    emit ended(outcome, message);
}

QCoro::Task<bool> TeyaPayment::handleStatus(QString raw)
{
    const QString status = raw.toUpper();
    qInfo().noquote() << kLog << "Status received:" << status << "(via poll)";
    if (status == QLatin1String("INITIATE_REQUESTED")) {
        emit progressed(Phase::Waiting, QStringLiteral("Sending to terminal..."));
    } else if (status == QLatin1String("NEW") || status == QLatin1String("PENDING")
               || status == QLatin1String("INITIATED") || status == QLatin1String("IN_PROGRESS")
               || status == QLatin1String("WAITING_FOR_CARD") || status == QLatin1String("PENDING_CARD_PRESENTATION")) {
        emit progressed(Phase::Presenting, QStringLiteral("Please present your card"));
    } else if (status == QLatin1String("AUTHORIZING") || status == QLatin1String("PROCESSING")) {
        emit progressed(Phase::Processing, QStringLiteral("Processing payment..."));
    } else if (isSuccessStatus(status)) {
        co_await capture();
        co_return true;
    } else if (isFailureStatus(status)) {
        finish(failureOutcome(status), failureText(status));
        co_return true;
    }
    co_return false;
}

QCoro::Task<> TeyaPayment::run()
{
    try {
        const QJsonObject answer = co_await TeyaService::createPaymentRequest(
            m_request.accessToken, m_request.amountMinor, m_request.currencyCode, m_request.storeId,
            m_request.terminalId);
        QString id = KioskConfig::textOf(answer.value(QLatin1String("payment_request_id")));
        if (id.isEmpty())
            id = KioskConfig::textOf(answer.value(QLatin1String("id")));
        if (id.isEmpty())
            throw TeyaError(QString::fromLatin1(kNoIdText));
        m_paymentRequestId = id;
        emit created(id);

        const QString status = statusOf(answer);
        bool over = false;
        if (pendingStop() == GiveUp::None) {
            if (!status.isEmpty())
                over = co_await handleStatus(status);
            else
                emit progressed(Phase::Waiting, QString());
        }
        if (!over) {
            if (const GiveUp stop = pendingStop(); stop != GiveUp::None)
                co_await giveUp(stop, QString::fromLatin1(kCancelledText));
            else
                co_await poll();
        }
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        qWarning().noquote() << kLog << "_startPayment error:" << text;
        const auto *teya = dynamic_cast<const TeyaError *>(&e);
        if (teya && teya->isLost()) {
            // The request may be waiting on the terminal under an id that never arrived: neither
            // a payment that never left the kiosk nor one known to be cancelled.
            qWarning().noquote() << kLog << "Payment request lost; it may be open on the terminal";
            finish(Outcome::Unknown, QString::fromLatin1(kOutcomeUnknownText));
        } else if (pendingStop() == GiveUp::CustomerCancel) {
            finish(Outcome::Canceled, QString::fromLatin1(kCancelledText));
        } else if (!m_abandoned) {
            const bool network = (teya && teya->neverSent()) || NetworkErrors::isNetworkError(text);
            m_ended = true;
            emit startFailed(text, network);
        }
    }
    m_ended = true;
    deleteLater();
}

QCoro::Task<> TeyaPayment::poll()
{
    qInfo().noquote() << kPollLog << "Starting polling for" << m_paymentRequestId;
    int pollNumber = 0;
    while (pollNumber < kMaxPolls) {
        if (const GiveUp stop = pendingStop(); stop != GiveUp::None)
            co_return co_await giveUp(stop, QString::fromLatin1(kCancelledText));
        co_await pause(kPollIntervalMs);
        if (const GiveUp stop = pendingStop(); stop != GiveUp::None)
            co_return co_await giveUp(stop, QString::fromLatin1(kCancelledText));

        QJsonObject answer;
        QString failure;
        bool failed = false;
        try {
            answer = co_await TeyaService::getPaymentStatus(m_request.accessToken, m_paymentRequestId);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
            failed = true;
        }
        if (failed) {
            qWarning().noquote() << kPollLog << QStringLiteral("Error poll#%1:").arg(pollNumber) << failure;
            if (NetworkErrors::isNetworkError(failure)) {
                // Not counted: polling goes on for as long as the network stays away.
                markOffline();
                co_await pause(kNetworkPauseMs);
                continue;
            }
            ++pollNumber;
            continue;
        }
        if (const GiveUp stop = pendingStop(); stop != GiveUp::None)
            co_return co_await giveUp(stop, QString::fromLatin1(kCancelledText));
        // The events first, the main status second: a known main status replaces an event's text.
        applyEvents(answer.value(QLatin1String("statusEvents")));
        const QString status = statusOf(answer);
        if (!status.isEmpty() && co_await handleStatus(status))
            co_return;
        ++pollNumber;
    }
    qWarning().noquote() << kPollLog << "Timeout after 90 polls";
    co_await giveUp(GiveUp::MaxPolls, QString::fromLatin1(kTimedOutText));
}

QCoro::Task<> TeyaPayment::giveUp(GiveUp reason, QString message)
{
    bool cancelAnswered = false;
    QString status;
    QElapsedTimer window;
    window.start();
    for (int attempt = 0; attempt < kConfirmPolls && window.elapsed() < TimeScale::scaled(kConfirmWindowMs); ++attempt) {
        // One cancel; sent again only when the last one got no answer at all.
        if (!cancelAnswered)
            cancelAnswered = (co_await TeyaService::cancelSession(m_request.accessToken, m_paymentRequestId)).has_value();
        co_await pause(kPollIntervalMs);
        try {
            const QJsonObject answer = co_await TeyaService::getPaymentStatus(m_request.accessToken, m_paymentRequestId);
            status = statusOf(answer).toUpper();
        } catch (const std::exception &e) {
            qWarning().noquote() << kLog << "Confirming the cancel failed:" << QString::fromUtf8(e.what());
            continue;
        }
        if (isFinalStatus(status))
            break;
    }

    if (isSuccessStatus(status)) {
        // The customer paid before the cancel arrived: the money is taken, the order must follow.
        co_return co_await capture();
    }
    if (!isFinalStatus(status)) {
        qWarning().noquote() << kLog << "Payment request" << m_paymentRequestId
                             << "still open after the cancel; outcome unknown";
        co_return finish(Outcome::Unknown, QString::fromLatin1(kOutcomeUnknownText));
    }
    qInfo().noquote() << kLog << "Payment request" << m_paymentRequestId << "ended as" << status << "after giving up";
    if (status == QLatin1String("DECLINED"))
        co_return finish(Outcome::Declined, QString::fromLatin1(kDeclinedText));
    if (reason == GiveUp::MaxPolls)
        co_return finish(Outcome::TimedOut, message);
    finish(Outcome::Canceled, QString::fromLatin1(kCancelledText));
}

QCoro::Task<> TeyaPayment::capture()
{
    qInfo().noquote() << kLog << "Payment captured, payment request" << m_paymentRequestId;
    finish(Outcome::Captured, QString());
    if (!m_onCapture)
        co_return;
    const CardCapture record{QStringLiteral("Teya"), m_paymentRequestId, m_request.amountMinor,
                             m_request.currencyCode};
    try {
        co_await m_onCapture(record);
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        qWarning().noquote() << kLog << "Handing over the capture failed:" << text;
        if (NetworkErrors::isNetworkError(text))
            markOffline();
    }
}

} // namespace kelvo
