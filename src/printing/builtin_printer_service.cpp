#include "printing/builtin_printer_service.h"

#include "core/kiosk_error.h"
#include "core/time_scale.h"
#include "platform/platform.h"

#include <QFutureWatcher>
#include <QPromise>

#include <QCoroSignal>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace kelvo {

namespace {

constexpr char kDocumentName[] = "Kelvo Kiosk document";

struct CallResult
{
    platform::Status status;
    QStringList names;
};

// Runs one blocking call of the platform layer on a thread of its own and waits for it without
// blocking the UI thread, at most kCallTimeoutMs. The thread owns copies of everything it uses
// and is detached: a call that never returns keeps its thread, not the kiosk.
QCoro::Task<std::optional<CallResult>> runBounded(std::function<CallResult()> call)
{
    QPromise<CallResult> promise;
    QFuture<CallResult> future = promise.future();
    std::thread([promise = std::move(promise), call = std::move(call)]() mutable {
        promise.start();
        promise.addResult(call());
        promise.finish();
    }).detach();

    // Heap-held so that a result arriving after the time limit finds no watcher to notify.
    auto watcher = std::make_unique<QFutureWatcher<CallResult>>();
    watcher->setFuture(future);
    if (!future.isFinished()) {
        co_await qCoro(watcher.get(), &QFutureWatcherBase::finished,
                       std::chrono::milliseconds(TimeScale::scaled(BuiltinPrinterService::kCallTimeoutMs)));
    }
    if (!future.isFinished() || future.resultCount() == 0)
        co_return std::nullopt;
    co_return future.result();
}

// The blocking work of one print. Built outside the coroutine: the compiler's coroutines do not
// reliably copy coroutine parameters captured by a lambda in the coroutine's body.
std::function<CallResult()> printJob(const QByteArray &bytes, const QString &printerName)
{
    return [bytes, printerName]() {
        // A stored name may differ from the installed one in case or surrounding blanks (the
        // check before printing accepts that); the spooler needs the installed name itself.
        QString target = printerName;
        if (!printerName.isEmpty()) {
            QStringList installed;
            if (platform::listPrinters(&installed))
                target = BuiltinPrinterService::matchPrinterName(installed, printerName).value_or(printerName);
        }
        return CallResult{platform::printRaw(target, bytes, QString::fromLatin1(kDocumentName)), {}};
    };
}

std::function<CallResult()> listJob()
{
    return []() {
        CallResult r;
        r.status = platform::listPrinters(&r.names);
        return r;
    };
}

QString timeoutText()
{
    return QStringLiteral("The printer did not respond within %1 seconds. Please check that it is switched on and connected.")
        .arg(BuiltinPrinterService::kCallTimeoutMs / 1000);
}

} // namespace

const QString BuiltinPrinterService::kNoPrinterText = QStringLiteral(
    "No printer detected on this device.\n\nPlease ensure:\n• The printer is powered on\n• The USB/LAN cable is connected");

std::optional<QString> BuiltinPrinterService::matchPrinterName(const QStringList &installed, const QString &name)
{
    const QString wanted = name.trimmed().toLower();
    for (const QString &candidate : installed) {
        if (candidate.trimmed().toLower() == wanted)
            return candidate;
    }
    return std::nullopt;
}

QCoro::Task<> BuiltinPrinterService::printBytes(QByteArray bytes, QString printerName)
{
    const auto result = co_await runBounded(printJob(bytes, printerName));
    if (!result)
        throw BuiltinPrinterError(timeoutText(), BuiltinPrinterError::Cause::NoAnswer);
    if (!result->status)
        throw BuiltinPrinterError(QStringLiteral("Printing failed: ") + result->status.error,
                                  BuiltinPrinterError::Cause::Failed);
}

QCoro::Task<QStringList> BuiltinPrinterService::listPrintersRaw()
{
    const auto result = co_await runBounded(listJob());
    if (!result)
        throw BuiltinPrinterError(timeoutText(), BuiltinPrinterError::Cause::NoAnswer);
    if (!result->status)
        throw BuiltinPrinterError(QStringLiteral("Cannot list the printers: ") + result->status.error,
                                  BuiltinPrinterError::Cause::Failed);
    co_return result->names;
}

QCoro::Task<> BuiltinPrinterService::verifyPrinterConnection(QString printerName)
{
    const QStringList installed = co_await listPrintersRaw();
    if (installed.isEmpty())
        throw BuiltinPrinterError(kNoPrinterText, BuiltinPrinterError::Cause::NoPrinter);
    if (!printerName.isEmpty() && !matchPrinterName(installed, printerName)) {
        throw BuiltinPrinterError(QStringLiteral("Configured printer \"") + printerName
                                      + QStringLiteral("\" not found on this device. Please check connection."),
                                  BuiltinPrinterError::Cause::PrinterMissing);
    }
}

} // namespace kelvo
