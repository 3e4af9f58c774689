#include "core/payment_status_report.h"

#include "core/config_poller.h"
#include "core/detached_task.h"
#include "core/kiosk_api.h"
#include "core/kiosk_storage.h"
#include "core/ordered_json.h"

#include <QDebug>

namespace kelvo {

namespace {

const QString kLogStart = QStringLiteral("========= START UPDATING BACKEND PAYMENT =========");
const QString kLogEnd = QStringLiteral("========= END UPDATING BACKEND PAYMENT =========");

struct State
{
    // Bumped by every new report: a late answer to an older one must not clear a newer one.
    quint64 generation = 0;
    bool resending = false;
    bool installed = false;
};

State &state()
{
    static State s;
    return s;
}

bool isWorldpay(const QString &gateway)
{
    return gateway.compare(QLatin1String("Worldpay"), Qt::CaseInsensitive) == 0;
}

} // namespace

PaymentStatusReport::PaymentStatusReport(QObject *parent)
    : QObject(parent)
{
}

PaymentStatusReport *PaymentStatusReport::instance()
{
    static PaymentStatusReport *self = new PaymentStatusReport;
    return self;
}

void PaymentStatusReport::install()
{
    State &s = state();
    if (s.installed)
        return;
    s.installed = true;
    connect(ConfigPoller::instance(), &ConfigPoller::tickFinished, instance(),
            [] { runDetached(resendPending(), "payment status: resend after poll"); });
}

void PaymentStatusReport::resetForTests()
{
    State &s = state();
    s.generation = 0;
    s.resending = false;
}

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
    emit instance()->pendingChanged();
}

QCoro::Task<bool> PaymentStatusReport::send(QString gateway, QString status, QString terminalId)
{
    const quint64 generation = ++state().generation;
    const Report report{gateway, status, terminalId};
    // Pending from the start: a kiosk that stops while the report is on its way sends it again.
    setPending(report);
    co_return co_await post(report, generation);
}

QCoro::Task<> PaymentStatusReport::resendPending()
{
    State &s = state();
    if (s.resending)
        co_return;
    const std::optional<Report> report = pending();
    if (!report)
        co_return;
    s.resending = true;
    co_await post(*report, s.generation);
    state().resending = false;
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
    if (accepted && generation == state().generation) {
        const std::optional<Report> waiting = pending();
        if (waiting && *waiting == report)
            setPending(std::nullopt);
    }
    co_return accepted;
}

} // namespace kelvo
