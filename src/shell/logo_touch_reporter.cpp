/*
 * Measuring is a round trip: start(), a timer tick or a change of the route stack leads to
 * measureRequested, the view answers through report(), and report() hands the rectangle and the
 * long-press action to ErrorHandler. ErrorHandler keeps one spot for all reporters, so report()
 * drops answers from a route that is not on top, and dispose() empties the spot before asking the
 * remaining reporters to measure again. Stack changes are followed only once start() has found a
 * navigator. After dispose() nothing more is measured or published.
 */
#include "shell/logo_touch_reporter.h"

#include "core/navigator.h"
#include "core/time_scale.h"
#include "shell/error_handler.h"

#include <QDebug>

namespace kelvo {

namespace {

// Reporters whose views still exist, so that the one on top can publish again after another
// one cleared the spot.
QList<LogoTouchReporter *> &liveReporters()
{
    static QList<LogoTouchReporter *> reporters;
    return reporters;
}

} // namespace

LogoTouchReporter::LogoTouchReporter(QObject *parent)
    : QObject(parent)
{
    m_tickTimer.setSingleShot(false);
    m_windowTimer.setSingleShot(true);
    connect(&m_tickTimer, &QTimer::timeout, this, [this] {
        if (!m_disposed)
            emit measureRequested();
    });
    // Ends only the repeated ticks; requestReport() keeps working after the window. With 100 ms
    // ticks in 1500 ms that is about 15 measurements, before scaling.
    connect(&m_windowTimer, &QTimer::timeout, &m_tickTimer, &QTimer::stop);
    liveReporters().append(this);
}

LogoTouchReporter::~LogoTouchReporter()
{
    dispose();
}

void LogoTouchReporter::setAction(const QJSValue &action)
{
    if (m_jsAction.strictlyEquals(action))
        return;
    m_jsAction = action;
    emit actionChanged();
}

void LogoTouchReporter::setLongPressAction(std::function<void()> action)
{
    m_cppAction = std::move(action);
}

bool LogoTouchReporter::hasAction() const
{
    return bool(m_cppAction) || m_jsAction.isCallable();
}

void LogoTouchReporter::setRouteId(int routeId)
{
    if (m_routeId == routeId)
        return;
    m_routeId = routeId;
    emit routeIdChanged();
}

void LogoTouchReporter::attachNavigator()
{
    Navigator *navigator = Navigator::instance();
    // A repeated start() with the same navigator stops here, so stackChanged is not connected
    // twice.
    if (!navigator || navigator == m_navigator)
        return;
    if (m_navigator)
        disconnect(m_navigator, nullptr, this, nullptr);
    m_navigator = navigator;
    // An id set beforehand is kept; only 0 takes over the id of the current top route.
    if (m_routeId == 0 && navigator->top())
        setRouteId(navigator->top()->id);
    // A screen that comes back on top (a sheet or a page above it closed) publishes its logo
    // again; otherwise the overlay would keep the spot of a screen that is gone.
    connect(navigator, &Navigator::stackChanged, this, [this] {
        if (isOnTopRoute())
            requestReport();
    });
}

void LogoTouchReporter::start()
{
    if (m_disposed)
        return;
    attachNavigator();
    requestReport();
    m_tickTimer.start(TimeScale::scaled(kReportIntervalMs));
    m_windowTimer.start(TimeScale::scaled(kReportWindowMs));
}

void LogoTouchReporter::requestReport()
{
    if (m_disposed || m_reportQueued)
        return;
    // Requests made before the queued call runs collapse into one. The flag is reset before the
    // signal, so a request made during measuring is queued again.
    m_reportQueued = true;
    // After the current frame's work, when the view has its final geometry.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reportQueued = false;
            if (!m_disposed)
                emit measureRequested();
        },
        Qt::QueuedConnection);
}

bool LogoTouchReporter::isOnTopRoute() const
{
    Navigator *navigator = Navigator::instance();
    // Without a navigator or a route id there is nothing to compare, so the logo counts as being
    // on top.
    if (!navigator || m_routeId == 0)
        return true;
    const Route *top = navigator->top();
    return top && top->id == m_routeId;
}

std::function<void()> LogoTouchReporter::publishedAction()
{
    if (!hasAction())
        return {};
    // ErrorHandler may hold this function longer than the reporter lives, hence the guarded
    // pointer. The action is looked up when the press happens, so a later setAction() or
    // setLongPressAction() takes effect without a new report.
    return [self = QPointer<LogoTouchReporter>(this)] {
        if (!self || self->m_disposed)
            return;
        if (self->m_cppAction) {
            // Runs a copy, because the action may replace m_cppAction or destroy the reporter
            // while it runs.
            std::function<void()> action = self->m_cppAction;
            action();
            return;
        }
        QJSValue action = self->m_jsAction;
        if (action.isCallable()) {
            const QJSValue result = action.call();
            if (result.isError())
                qWarning().noquote() << "[LogoTouchReporter] Long-press action failed:" << result.toString();
        }
    };
}

void LogoTouchReporter::report(const QRectF &windowRect, bool shown)
{
    if (m_disposed || !shown || windowRect.width() <= 0 || windowRect.height() <= 0)
        return;
    if (!isOnTopRoute())
        return;
    ErrorHandler::setLogoRect(windowRect);
    ErrorHandler::setLogoLongPressAction(publishedAction());
}

void LogoTouchReporter::dispose()
{
    if (m_disposed)
        return;
    // Set first, so that the destructor's call after an explicit dispose() does not clear a spot
    // another reporter has published since.
    m_disposed = true;
    m_tickTimer.stop();
    m_windowTimer.stop();
    liveReporters().removeAll(this);
    ErrorHandler::clearLogoRect();
    ErrorHandler::setLogoLongPressAction({});
    // These requests are queued, so their answers arrive after the clearing above and are not
    // wiped by it.
    for (LogoTouchReporter *other : liveReporters()) {
        if (other->isOnTopRoute())
            other->requestReport();
    }
}

} // namespace kelvo
