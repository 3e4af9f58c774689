#include "printing/staff_prints.h"

#include "components/sheet_requests.h"
#include "core/detached_task.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "core/network_errors.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "printing/builtin_printer_service.h"
#include "printing/order_map_reader.h"
#include "printing/staff_documents.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <QCoroSignal>
#include <QCoroTimer>

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace kelvo {

namespace {

QString withoutExceptionPrefix(QString text)
{
    text.remove(QStringLiteral("Exception: "));
    return text;
}

// How staff read a failure on the way to the printer: the printer or the print system failing is
// an error; a printer that is asleep or not the configured one, or a document that could not be
// composed, is a warning.
PrinterException::Severity severityOf(const KioskError &e)
{
    const auto *printer = dynamic_cast<const BuiltinPrinterError *>(&e);
    if (!printer)
        return PrinterException::Severity::Warning;
    switch (printer->cause()) {
    case BuiltinPrinterError::Cause::NoPrinter:
    case BuiltinPrinterError::Cause::Failed:
        return PrinterException::Severity::Error;
    case BuiltinPrinterError::Cause::PrinterMissing:
    case BuiltinPrinterError::Cause::NoAnswer:
        return PrinterException::Severity::Warning;
    }
    return PrinterException::Severity::Error;
}

QString storedPrinterName()
{
    const QVariant name = KioskStorage::loadPrinterSettings().value(QStringLiteral("windows_printer_name"));
    return name.typeId() == QMetaType::QString ? name.toString() : QString();
}

// The printer check before a print: its own message, as a printer failure.
QCoro::Task<void> checkPrinter(QString printerName)
{
    try {
        co_await BuiltinPrinterService::verifyPrinterConnection(printerName);
    } catch (const KioskError &e) {
        throw PrinterException(withoutExceptionPrefix(e.text()), severityOf(e));
    }
}

// Whether the page that started a print is still shown: its object alive and, when it was a
// route of the navigator, still on the stack.
class PageWatch
{
public:
    explicit PageWatch(QObject *page, bool given = true)
        : m_page(page)
        , m_given(given)
        , m_routed(page && Navigator::routeIdOf(page) != 0)
    {
    }
    bool shown() const
    {
        if (!m_given)
            return true;
        if (!m_page)
            return false;
        return !m_routed || Navigator::routeIdOf(m_page.data()) != 0;
    }

private:
    QPointer<QObject> m_page;
    bool m_given;
    bool m_routed;
};

// A print's failure as the sheet shows it.
struct PrintFailure
{
    QString text;
    PrinterWarning::Style style = PrinterWarning::Style::Error;
};

PrintFailure failureOfCurrentException()
{
    try {
        throw;
    } catch (const PrinterException &e) {
        return {e.message(), e.severity() == PrinterException::Severity::Warning ? PrinterWarning::Style::Warning
                                                                                 : PrinterWarning::Style::Error};
    } catch (const std::exception &e) {
        // Not the printer's: what held the print up is in the text.
        return {QString::fromUtf8(e.what()), PrinterWarning::Style::Warning};
    } catch (...) {
        return {QStringLiteral("Unknown error"), PrinterWarning::Style::Error};
    }
}

// Hands the outcome of a print to the loader that waits for it; the loader may have stopped
// waiting (the bound ran out), in which case the late outcome goes nowhere.
class ActionRelay : public QObject
{
    Q_OBJECT
public:
    bool done = false;
    std::optional<PrintFailure> error;
signals:
    void finished();
};

QCoro::Task<void> relayAction(std::function<QCoro::Task<void>()> action, QPointer<ActionRelay> relay)
{
    std::optional<PrintFailure> error;
    try {
        co_await action();
    } catch (...) {
        // Everything: the loader waiting on this print must hear of its end whatever failed.
        error = failureOfCurrentException();
    }
    if (relay) {
        relay->error = error;
        relay->done = true;
        emit relay->finished();
    }
}

// Runs the action, at most kActionBoundMs; the failure, or nothing on success.
QCoro::Task<std::optional<PrintFailure>> runBounded(std::function<QCoro::Task<void>()> action)
{
    auto *relay = new ActionRelay;
    QPointer<ActionRelay> guard(relay);
    runDetached(relayAction(std::move(action), guard), "staff print");
    if (!relay->done) {
        co_await qCoro(relay, &ActionRelay::finished,
                       std::chrono::milliseconds(TimeScale::scaled(PrintLoader::kActionBoundMs)));
    }
    const bool done = relay->done;
    const std::optional<PrintFailure> error = relay->error;
    delete relay;
    if (!done) {
        qWarning().noquote() << "[PRINTER] A print did not finish in time";
        co_return PrintFailure{PrintLoader::kTimeoutText, PrinterWarning::Style::Error};
    }
    co_return error;
}

PresenterRequest loaderRequest()
{
    PresenterRequest r;
    r.kind = PresenterRequest::Kind::Dialog;
    r.view = PrintLoader::kView;
    r.tag = PrintLoader::kTag;
    r.message = PrintLoader::kProcessingText;
    r.dismissible = false;
    r.properties = {{QStringLiteral("message"), PrintLoader::kProcessingText}};
    return r;
}

QCoro::Task<void> sleepFor(qint64 ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(int(std::max<qint64>(ms, 0)));
    co_await timer;
}

QCoro::Task<void> printDailyReportOn(QVariantMap record, PageWatch page)
{
    const QString printerName = storedPrinterName();
    co_await checkPrinter(printerName);

    const QString day = record.value(QStringLiteral("order_date")).toString();
    KioskApi::Query query;
    query.insert(QStringLiteral("from_date"), day);
    query.insert(QStringLiteral("to_date"), day);
    query.insert(QStringLiteral("limit"), QString::number(StaffPrints::kReportOrderLimit));
    query.insert(QStringLiteral("page"), QStringLiteral("1"));
    query.insert(QStringLiteral("all_kiosks"), QStringLiteral("1"));
    QJsonValue data;
    try {
        data = co_await KioskApi::getData(StaffPrints::kOrderLogsPath, query);
    } catch (const KioskError &e) {
        qWarning().noquote() << "[PRINTER] printRecord: the day's orders could not be loaded:" << e.text();
        throw PrinterException(QStringLiteral("The day's orders could not be loaded, so nothing was printed.\n\n")
                                   + NetworkErrors::getFriendlyError(e),
                               PrinterException::Severity::Warning);
    }
    if (!page.shown())
        co_return;

    const QJsonValue orders = data.toObject().value(QStringLiteral("orders"));
    if (!orders.isUndefined() && !orders.isNull() && !orders.isArray())
        throw PrinterException(QStringLiteral("The day's orders arrived in a form this kiosk cannot read."),
                               PrinterException::Severity::Warning);

    QByteArray document;
    try {
        document = printing::dailyReport(record, orders.toArray().toVariantList(), KioskConfig::currencySymbol());
        co_await BuiltinPrinterService::printBytes(document, printerName);
    } catch (const KioskError &e) {
        qWarning().noquote() << "[PRINTER] printRecord error:" << e.text();
        throw PrinterException(withoutExceptionPrefix(e.text()), severityOf(e));
    }
    qInfo().noquote() << QStringLiteral("[PRINTER] Daily report sent (%1 bytes)").arg(document.size());
}

} // namespace

QCoro::Task<void> StaffPrints::printOrderLog(QVariantMap order)
{
    const QString printerName = storedPrinterName();
    co_await checkPrinter(printerName);

    QByteArray document;
    try {
        document = printing::receiptReprint(OrderMapReader(order), printing::StaffPrintContext::fromConfiguration());
        // The printer may have gone while the receipt was composed.
        co_await BuiltinPrinterService::verifyPrinterConnection();
        co_await BuiltinPrinterService::printBytes(document, printerName);
    } catch (const KioskError &e) {
        qWarning().noquote() << "[PRINTER] printOrderLog error:" << e.text();
        throw PrinterException(withoutExceptionPrefix(e.text()), severityOf(e));
    }
    qInfo().noquote() << QStringLiteral("[PRINTER] Receipt reprint sent (%1 bytes)").arg(document.size());
}

QCoro::Task<void> StaffPrints::printDailyReport(QVariantMap record)
{
    co_await printDailyReportOn(std::move(record), PageWatch(nullptr, false));
}

QCoro::Task<void> StaffPrints::printDailyReport(QVariantMap record, QPointer<QObject> page)
{
    co_await printDailyReportOn(std::move(record), PageWatch(page.data()));
}

QCoro::Task<void> runWithPrintLoader(QObject *context, std::function<QCoro::Task<void>()> action)
{
    const PageWatch page(context);
    if (!page.shown())
        co_return;

    QPointer<Presenter> presenter = Presenter::instance();
    const int loaderId = presenter->open(loaderRequest());
    QElapsedTimer clock;
    clock.start();

    const std::optional<PrintFailure> error = co_await runBounded(std::move(action));

    const qint64 minimum = TimeScale::scaled(PrintLoader::kMinimumShowMs);
    if (clock.elapsed() < minimum)
        co_await sleepFor(minimum - clock.elapsed());
    // The dialog cannot be closed by hand: it goes even when the page went meanwhile.
    if (presenter)
        presenter->close(loaderId);
    if (!page.shown())
        co_return;
    co_await sleepFor(TimeScale::scaled(PrintLoader::kOutcomeDelayMs));
    if (!page.shown() || !presenter)
        co_return;

    if (!error) {
        presenter->showSnackBar(PrintLoader::kSuccessText, PrintLoader::kSuccessSnackMs,
                                QColor::fromRgba(PrintLoader::kSuccessColor), QStringLiteral("printNotice"));
        co_return;
    }
    PrinterWarning::forPrintError(error->text, error->style).show();
}

} // namespace kelvo

#include "staff_prints.moc"
