#pragma once

#include "core/kiosk_error.h"

#include <QObject>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// The failure of a staff print, with a text fit to show to staff in the print-error sheet.
class PrinterException : public KioskError
{
public:
    using KioskError::KioskError;
    QString message() const { return text(); }
};

// The prints staff start from the back office. Each completes when the document was sent, or
// throws PrinterException with the text to show.
class StaffPrints
{
public:
    StaffPrints() = delete;

    // The customer receipt of one order as the back office lists received it.
    static QCoro::Task<void> printOrderLog(QVariantMap order);
    // The daily report of one row of the sales reports.
    static QCoro::Task<void> printDailyReport(QVariantMap record);
};

// Runs a staff print behind the progress dialog and then shows its outcome (success notice or the
// print-error sheet), while the page of context is still shown. Never throws.
QCoro::Task<void> runWithPrintLoader(QObject *context, std::function<QCoro::Task<void>()> action);

} // namespace kelvo
