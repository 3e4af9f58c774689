#include "printing/staff_prints.h"

#include "core/presenter.h"

namespace kelvo {

namespace {
const QString kNotYet = QStringLiteral("Printing from the back office is not available on this kiosk yet.");
}

QCoro::Task<void> StaffPrints::printOrderLog(QVariantMap)
{
    throw PrinterException(kNotYet);
    co_return;
}

QCoro::Task<void> StaffPrints::printDailyReport(QVariantMap)
{
    throw PrinterException(kNotYet);
    co_return;
}

QCoro::Task<void> runWithPrintLoader(QObject *context, std::function<QCoro::Task<void>()> action)
{
    try {
        co_await action();
    } catch (const PrinterException &e) {
        if (context)
            Presenter::instance()->showSnackBar(e.message(), 3000);
    } catch (const std::exception &) {
    }
}

} // namespace kelvo
