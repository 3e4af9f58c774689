/*
 * Awaits otherwise unattended tasks in a wrapper that catches their exceptions and passes the text
 * to one process-wide hook, or to the critical log when none is set.
 */
#include "core/detached_task.h"

#include <QDebug>

#include <exception>

namespace kelvo {

namespace {

UncaughtErrorHook &hook()
{
    static UncaughtErrorHook h;
    return h;
}

QCoro::Task<> guarded(QCoro::Task<> task, const char *where)
{
    try {
        co_await task;
    } catch (...) {
        reportUncaughtError(currentExceptionText(), QStringLiteral("in ") + QString::fromUtf8(where));
    }
}

} // namespace

void setUncaughtErrorHook(UncaughtErrorHook h)
{
    hook() = std::move(h);
}

void reportUncaughtError(const QString &error, const QString &stack)
{
    if (hook()) {
        hook()(error, stack);
        return;
    }
    qCritical().noquote() << "Uncaught error:" << error << stack;
}

QString currentExceptionText()
{
    try {
        // Rethrows the current exception to find its type; with no exception being handled, this
        // would terminate the process.
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

void runDetached(QCoro::Task<> task, const char *where)
{
    // Moved in, so the wrapper's coroutine frame owns the task until it finishes.
    guarded(std::move(task), where); // the wrapper catches everything, so its own task holds nothing
}

} // namespace kelvo
