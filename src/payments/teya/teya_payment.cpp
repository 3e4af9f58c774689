/*
 * Runs a single Teya card payment by filling in the steps of the shared polled flow. A payment is
 * started with its journal details, then sends one payment request, whose id becomes the reference
 * for polling, cancelling and the capture record. The answers to the create and to the polls go
 * through the same status table, which turns Teya's words into the flow's kinds. Status events are
 * a side channel: they change the text the customer reads, not the outcome.
 */
#include "payments/teya/teya_payment.h"

#include "core/kiosk_config.h"
#include "payments/teya/teya_service.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>

namespace kelvo {

namespace {

constexpr const char *kLog = "[Teya]";
constexpr const char *kPollLog = "[Teya][poll]";

// Serves whole answers and single status events alike, as both carry their state under "status".
QString mainStatusOf(const QJsonObject &answer)
{
    return KioskConfig::textOf(answer.value(QLatin1String("status")));
}

} // namespace

TeyaPayment::TeyaPayment(const Request &request, CaptureCallback onCapture)
    : PolledCardPayment(kLog, std::move(onCapture))
    , m_request(request)
{
}

TeyaPayment *TeyaPayment::start(const Request &request, CaptureCallback onCapture)
{
    auto *payment = new TeyaPayment(request, std::move(onCapture));
    // Teya's create takes no key of ours: the journal's own id stands for the kiosk's reference.
    payment->journalAs(QStringLiteral("Teya"), request.journal, request.amountMinor, request.currencyCode, {});
    // Begun only after the journal details are set, so they are in place when the flow first runs.
    payment->begin();
    return payment;
}

PolledCardPayment::Status TeyaPayment::statusOf(const QString &raw)
{
    // Upper-cased once here because the comparisons and both status lists below are
    // case-sensitive: "Pending" and "PENDING" both give Presenting.
    const QString status = raw.toUpper();
    if (status == QLatin1String("INITIATE_REQUESTED"))
        return {Kind::Waiting, status, QStringLiteral("Sending to terminal...")};
    if (status == QLatin1String("NEW") || status == QLatin1String("PENDING") || status == QLatin1String("INITIATED")
        || status == QLatin1String("IN_PROGRESS") || status == QLatin1String("WAITING_FOR_CARD")
        || status == QLatin1String("PENDING_CARD_PRESENTATION"))
        return {Kind::Presenting, status, QStringLiteral("Please present your card")};
    if (status == QLatin1String("AUTHORIZING") || status == QLatin1String("PROCESSING"))
        return {Kind::Processing, status, QStringLiteral("Processing payment...")};
    if (isSuccessStatus(status))
        return {Kind::Captured, status, {}};
    // DECLINED and the two spellings of cancelled are also in the failure list, so they must be
    // tested before it. Otherwise they would end as plain failures with the wrong text. That
    // leaves FAILED and ERROR for the general case.
    if (status == QLatin1String("DECLINED"))
        return {Kind::Declined, status, QString::fromLatin1(kDeclinedText)};
    if (status == QLatin1String("CANCELLED") || status == QLatin1String("CANCELED"))
        return {Kind::Canceled, status, QString::fromLatin1(kCancelledText)};
    if (isFailureStatus(status))
        return {Kind::Failed, status, QString::fromLatin1(kFailedText)};
    // An unknown or empty status is neither progress nor an end. It keeps its upper-cased word but
    // has no text to show.
    return {Kind::Other, status, {}};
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
    // Keys are matched exactly, so a status that comes in two spellings needs an entry for each,
    // as with "Captured" and "CAPTURED".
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
    // A status without an entry is split before each capital: "ReceiptPrinted" becomes " Receipt
    // Printed", and the trim drops the leading space.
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
    // Each poll may bring the whole list again, so only growth counts as news. With 2 events seen,
    // a list of 2 changes nothing, while a list of 5 shows the fifth and passes over the third and
    // fourth.
    if (list.isEmpty() || list.size() <= m_seenEventCount)
        return;
    // Raised before the newest event is looked at, so an event without a usable status counts as
    // seen too.
    m_seenEventCount = int(list.size());
    const QJsonValue last = list.last();
    if (!last.isObject())
        return;
    const QString status = mainStatusOf(last.toObject());
    if (!status.isEmpty())
        emit eventText(friendlyEventStatus(status));
}

QCoro::Task<PolledCardPayment::Created> TeyaPayment::create()
{
    const QJsonObject answer = co_await TeyaService::createPaymentRequest(
        m_request.accessToken, m_request.amountMinor, m_request.currencyCode, m_request.storeId, m_request.terminalId);
    QString id = KioskConfig::textOf(answer.value(QLatin1String("payment_request_id")));
    if (id.isEmpty())
        id = KioskConfig::textOf(answer.value(QLatin1String("id")));
    // An answer without an id leaves nothing to poll or cancel, so it is thrown as an error. It
    // carries status 200 because an answer did arrive, and startFailureOf passes that on when it
    // sorts the failure.
    if (id.isEmpty())
        throw TeyaError(QString::fromLatin1(kNoIdText), 200);
    // Emitted before the status is looked at, so listeners hold the id even when the answer is
    // already final. The dialog relies on it to refuse a second start.
    emit created(id);
    const QString status = mainStatusOf(answer);
    if (status.isEmpty()) {
        // Once a stop is pending, the waiting phase is no longer announced, so it can't replace
        // what the screen shows about the cancel.
        if (pendingStop() == GiveUp::None)
            emit progressed(Phase::Waiting, QString());
        co_return Created{id, std::nullopt};
    }
    qInfo().noquote() << kLog << "Status received:" << status.toUpper() << "(via create)";
    co_return Created{id, statusOf(status)};
}

PolledCardPayment::StartFailure TeyaPayment::startFailureOf(const std::exception &error) const
{
    // Only a TeyaError can tell how far the request got. Its never-sent mark is checked first;
    // after that the HTTP status and whether the answer was lost decide.
    const auto *teya = dynamic_cast<const TeyaError *>(&error);
    if (!teya)
        return StartFailure::Clean; // refused before it was sent
    if (teya->neverSent())
        return StartFailure::NeverSent;
    return PolledCardPayment::startFailureOf(teya->httpStatus(), teya->isLost());
}

QCoro::Task<PolledCardPayment::Status> TeyaPayment::fetchStatus()
{
    const QJsonObject answer = co_await TeyaService::getPaymentStatus(m_request.accessToken, reference());
    // The events first, the main status second: a known main status replaces an event's text.
    applyEvents(answer.value(QLatin1String("statusEvents")));
    const QString status = mainStatusOf(answer);
    if (!status.isEmpty())
        qInfo().noquote() << kLog << "Status received:" << status.toUpper() << "(via poll)";
    // A poll answer without a status still returns normally, as kind Other, rather than as a poll
    // error.
    co_return statusOf(status);
}

QCoro::Task<bool> TeyaPayment::requestCancel()
{
    // Only whether a value came back counts here; its content is not read. The final status still
    // has to come from polling.
    co_return (co_await TeyaService::cancelSession(m_request.accessToken, reference())).has_value();
}

void TeyaPayment::reportProgress(const Status &status)
{
    switch (status.kind) {
    case Kind::Waiting: emit progressed(Phase::Waiting, status.message); break;
    case Kind::Presenting: emit progressed(Phase::Presenting, status.message); break;
    case Kind::Processing: emit progressed(Phase::Processing, status.message); break;
    // Final kinds and Other emit nothing here, so the last progress text stays.
    default: break;
    }
}

std::pair<PolledCardPayment::Outcome, QString> TeyaPayment::endAfterGiveUp(GiveUp reason, const Status &final,
                                                                           const QString &message) const
{
    // A decline by the card issuer outranks the reason for giving up, so it is reported as such
    // even after a cancel or the last poll. Other ends follow the reason: a FAILED status after a
    // customer's cancel ends as Canceled, and after the last poll as Expired with the message
    // passed in.
    if (final.kind == Kind::Declined)
        return {Outcome::Declined, QString::fromLatin1(kDeclinedText)};
    if (reason == GiveUp::MaxPolls)
        return {Outcome::Expired, message};
    return {Outcome::Canceled, QString::fromLatin1(kCancelledText)};
}

QString TeyaPayment::giveUpText(GiveUp reason) const
{
    return reason == GiveUp::MaxPolls ? QString::fromLatin1(kTimedOutText) : QString::fromLatin1(kCancelledText);
}

CardCapture TeyaPayment::captureRecord() const
{
    // Amount and currency are those of the request, not values read back from Teya's answers.
    return CardCapture{QStringLiteral("Teya"), reference(), m_request.amountMinor, m_request.currencyCode, {}};
}

void TeyaPayment::logPollError(int pollNumber, const QString &failure) const
{
    qWarning().noquote() << kPollLog << QStringLiteral("Error poll#%1:").arg(pollNumber) << failure;
}

void TeyaPayment::logPollingStarted() const
{
    qInfo().noquote() << kPollLog << "Starting polling for" << reference();
}

void TeyaPayment::logMaxPolls() const
{
    qWarning().noquote() << kPollLog << "Timeout after" << kMaxPolls << "polls";
}

} // namespace kelvo
