#pragma once

#include "core/kiosk_error.h"

#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// The failure of a staff print, with a text fit to show to staff in the print-error sheet and how
// the sheet presents it.
class PrinterException : public KioskError
{
public:
    enum class Severity {
        Error,   // the printer or the print system failed: "Print Error"
        Warning, // something staff can put right held the print up: "Printer Warning"
    };
    explicit PrinterException(const QString &text, Severity severity = Severity::Error)
        : KioskError(text)
        , m_severity(severity)
    {
    }
    QString message() const { return text(); }
    Severity severity() const { return m_severity; }

private:
    Severity m_severity;
};

// The prints staff start from the back office. Each completes when the document was sent, or
// throws PrinterException with the text to show. Both go to the kiosk's own printer (the stored
// "windows_printer_name", else the default printer), each step bounded in time by the printer
// channel and the backend client.
class StaffPrints
{
public:
    StaffPrints() = delete;

    static inline const QString kOrderLogsPath = QStringLiteral("control-panel/order-logs");
    // Orders listed on one daily report: the first page of the day's order logs.
    static constexpr int kReportOrderLimit = 100;

    // The customer receipt of one order as the back office lists received it (either order
    // shape, see OrderMapReader). The printer is checked before anything is composed, and once
    // more before sending.
    static QCoro::Task<void> printOrderLog(QVariantMap order);

    // The daily report of one row of the sales reports, with that day's order logs of all
    // kiosks. A day whose orders cannot be loaded prints nothing and fails with the reason: a
    // report that silently lists no orders would read as a day without any.
    static QCoro::Task<void> printDailyReport(QVariantMap record);
    // The same for the reports page: when the page is gone by the time the orders arrive,
    // nothing is printed and nothing is thrown.
    static QCoro::Task<void> printDailyReport(QVariantMap record, QPointer<QObject> page);
};

// The progress dialog and outcome of a staff print.
struct PrintLoader
{
    static inline const QString kView = QStringLiteral("PrintLoaderDialog");
    static inline const QString kTag = QStringLiteral("print-loader");
    static inline const QString kProcessingText = QStringLiteral("Processing...");
    static inline const QString kSuccessText = QStringLiteral("Receipt printed successfully.");
    static inline const QString kTimeoutText = QStringLiteral(
        "Printing failed: the printer did not answer in time. Please check that it is switched on and connected, then try again.");
    static constexpr QRgb kSuccessColor = 0xFF16A34A;
    // The dialog stays up at least this long, so that a quick print does not flash by.
    static constexpr int kMinimumShowMs = 2000;
    // Between the dialog closing and the outcome appearing.
    static constexpr int kOutcomeDelayMs = 80;
    static constexpr int kSuccessSnackMs = 3000;
    // Last resort for an action that never ends: every step of the prints has its own bound
    // (printer channel, backend client), and their sum stays below this. The dialog cannot be
    // closed by hand, so it must never wait for ever.
    static constexpr int kActionBoundMs = 180000;
};

// Runs a staff print behind the progress dialog and then shows its outcome (success notice or the
// print-error sheet), while the page of context is still shown. Never throws.
QCoro::Task<void> runWithPrintLoader(QObject *context, std::function<QCoro::Task<void>()> action);

} // namespace kelvo
