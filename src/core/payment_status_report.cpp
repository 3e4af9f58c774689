#include "core/payment_status_report.h"

#include "core/detached_task.h"
#include "core/kiosk_api.h"
#include "core/kiosk_storage.h"
#include "core/ordered_json.h"

#include <QDebug>
#include <QPointer>

namespace kelvo {

namespace {

const QString kLogStart = QStringLiteral("========= START UPDATING BACKEND PAYMENT =========");
const QString kLogEnd = QStringLiteral("========= END UPDATING BACKEND PAYMENT =========");


bool isWorldpay(const QString &gateway)
{
    return gateway.compare(QLatin1String("Worldpay"), Qt::CaseInsensitive) == 0;
}

} // namespace

PaymentStatusReport::PaymentStatusReport(QObject *parent)
    : QObject(parent)
{
}

PaymentStatusReport::~PaymentStatusReport() = default;

std::optional<PaymentStatusReport::Report> PaymentStatusReport::pending()
{
    const std::optional<QVariantMap> session = KioskStorage::load();
    if (!session)
        return std::nullopt;
    const QVariant value = session->value(QString::fromLatin1(kPendingKey));
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    return Report{map.value(QStringLiteral("gateway")).toString(), map.value(QStringLiteral("status")).toString(),
                  map.value(QStringLiteral("terminal_id")).toString()};
}

void PaymentStatusReport::setPending(const std::optional<Report> &report)
{
    // Without a session there is no token to send it with, and nothing to keep it in.
    const std::optional<QVariantMap> session = KioskStorage::load();
    if (!session)
        return;
    const QString key = QString::fromLatin1(kPendingKey);
    if (!report && !session->contains(key))
        return;
    KioskStorage::update([&](QVariantMap &now) {
        if (report)
            now.insert(key, QVariantMap{{QStringLiteral("gateway"), report->gateway},
                                        {QStringLiteral("status"), report->status},
                                        {QStringLiteral("terminal_id"), report->terminalId}});
        else
            now.remove(key);
    });
    emit pendingChanged();
}

QCoro::Task<bool> PaymentStatusReport::send(QString gateway, QString status, QString terminalId)
{
    const quint64 generation = ++m_generation;
    const Report report{gateway, status, terminalId};
    // Pending from the start: a kiosk that stops while the report is on its way sends it again.
    setPending(report);
    co_return co_await post(report, generation);
}

QCoro::Task<> PaymentStatusReport::resendPending()
{
    if (m_resending)
        co_return;
    const std::optional<Report> report = pending();
    if (!report)
        co_return;
    QPointer<PaymentStatusReport> self(this);
    m_resending = true;
    co_await post(*report, m_generation);
    if (self)
        m_resending = false;
}

namespace {

// Outside the coroutine: GCC 12 cannot build some initialisers (QStringLiteral's arrays) inside one.
OrderedJson reportBody(const PaymentStatusReport::Report &report)
{
    return OrderedJson::object({{QStringLiteral("gateway"), report.gateway},
                                {QStringLiteral("status"), report.status},
                                {QStringLiteral("terminal_id"), report.terminalId}});
}

void logSending(const PaymentStatusReport::Report &report)
{
    qInfo().noquote() << kLogStart;
    qInfo().noquote() << QStringLiteral("Sending Gateway: ") + report.gateway;
    qInfo().noquote() << QStringLiteral("Sending Status: ") + report.status;
    // A Worldpay report's terminal id is its POS credential.
    if (!isWorldpay(report.gateway))
        qInfo().noquote() << QStringLiteral("Sending Terminal ID: ") + report.terminalId;
}

void logOutcome(bool accepted, const QString &error)
{
    // The answer's data is not used, and may echo the credential: it is not logged.
    if (accepted)
        qInfo().noquote() << QStringLiteral("SUCCESS Backend Update Response: accepted");
    else
        qWarning().noquote() << QStringLiteral("FAILED to update backend payment: ") + error;
    qInfo().noquote() << kLogEnd;
}

QString apiErrorText(const KioskApiError &e)
{
    return e.message();
}

} // namespace

QCoro::Task<bool> PaymentStatusReport::post(Report report, quint64 generation)
{
    // The report goes with its composition (the run): an answer that comes after it is only logged.
    QPointer<PaymentStatusReport> self(this);
    logSending(report);
    const OrderedJson body = reportBody(report);
    const QString path = QString::fromLatin1(kPath);
    const QString method = QString::fromLatin1("POST");
    bool accepted = false;
    QString error;
    try {
        co_await KioskApi::post(path, body, method, true);
        accepted = true;
    } catch (const KioskApiError &e) {
        error = apiErrorText(e);
    } catch (...) {
        // Everything: an unsent report is kept and sent again, whatever failed.
        error = currentExceptionText();
    }
    // A refusal's message is the backend's text and may quote what it was sent: a Worldpay
    // report's terminal id is the POS credential.
    if (isWorldpay(report.gateway) && !report.terminalId.isEmpty())
        error.replace(report.terminalId, QStringLiteral("***"));
    logOutcome(accepted, error);

    // Only the latest change clears the pending report.
    if (self && accepted && generation == m_generation) {
        const std::optional<Report> waiting = pending();
        if (waiting && *waiting == report)
            setPending(std::nullopt);
    }
    co_return accepted;
}

} // namespace kelvo
