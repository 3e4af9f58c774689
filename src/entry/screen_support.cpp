#include "entry/screen_support.h"

#include "core/detached_task.h"
#include "core/time_scale.h"

#include <QPointer>

#include <QCoroSignal>

#include <chrono>

namespace kelvo {

namespace {

// Fires once when the task it watches has ended.
class TaskEnd : public QObject
{
    Q_OBJECT

public:
    bool ended = false;

signals:
    void fired();
};

QCoro::Task<> watch(QCoro::Task<> task, QPointer<TaskEnd> end)
{
    try {
        co_await task;
    } catch (...) {
        // The waiter only needs to know that the task is over; the error itself is nobody's
        // to handle, so it goes where uncaught errors go.
        reportUncaughtError(currentExceptionText(), QStringLiteral("in a task waited for with a time limit"));
    }
    if (end) {
        end->ended = true;
        emit end->fired();
    }
}

} // namespace

bool isOnNavigator(const QObject *screenState)
{
    return Navigator::routeIdOf(screenState) != 0;
}

QCoro::Task<> awaitAtMost(QCoro::Task<> task, int limitMs)
{
    auto *end = new TaskEnd;
    const QPointer<TaskEnd> guard(end);
    watch(std::move(task), guard); // runs on its own; it may outlive this wait
    if (!end->ended)
        co_await qCoro(end, &TaskEnd::fired, std::chrono::milliseconds(TimeScale::scaled(limitMs)));
    end->deleteLater();
}

} // namespace kelvo

#include "screen_support.moc"
