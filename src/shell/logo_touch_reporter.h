#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <functional>

namespace kelvo {

class Navigator;

// Publishes the position of a screen's logo, and optionally its own long-press action, to
// ErrorHandler, so that the offline overlay leaves a touchable spot over the logo and staff can
// still get in while everything else is blocked.
//
// This is the logic half; LogoTouchReporter.qml wraps the logo, measures it when asked
// (measureRequested) and hands the result to report(). It publishes after the first frame, every
// 100 ms during the first 1.5 s, after each rebuild (requestReport) and whenever its route comes
// back on top; it publishes only while its route is the top route of the navigator. Disposing it
// clears what is published, after which the reporter of the screen on top publishes again.
class LogoTouchReporter : public QObject
{
    Q_OBJECT
    // A JS function run on a long press over the logo spot; not callable: the staff door.
    Q_PROPERTY(QJSValue action READ action WRITE setAction NOTIFY actionChanged)
    // The navigator route the logo belongs to; 0: the route on top when start() runs.
    Q_PROPERTY(int routeId READ routeId WRITE setRouteId NOTIFY routeIdChanged)

public:
    static constexpr int kReportIntervalMs = 100;
    static constexpr int kReportWindowMs = 1500;

    explicit LogoTouchReporter(QObject *parent = nullptr);
    ~LogoTouchReporter() override;

    QJSValue action() const { return m_jsAction; }
    void setAction(const QJSValue &action);
    // For C++ screens; wins over the JS action.
    void setLongPressAction(std::function<void()> action);
    bool hasAction() const;

    int routeId() const { return m_routeId; }
    void setRouteId(int routeId);

    // The wrapped view exists: report after its first frame, then on every tick of the first
    // 1.5 s.
    Q_INVOKABLE void start();
    // The wrapped view was rebuilt: report once after this frame.
    Q_INVOKABLE void requestReport();
    // The measurement asked for by measureRequested: the logo's rectangle in window coordinates
    // and whether the view is still shown.
    Q_INVOKABLE void report(const QRectF &windowRect, bool shown);
    // The wrapped view is gone: stop and clear what is published.
    Q_INVOKABLE void dispose();

    bool isOnTopRoute() const;
    bool isDisposed() const { return m_disposed; }

signals:
    void measureRequested();
    void actionChanged();
    void routeIdChanged();

private:
    std::function<void()> publishedAction();
    void attachNavigator();

    QJSValue m_jsAction;
    std::function<void()> m_cppAction;
    int m_routeId = 0;
    bool m_disposed = false;
    bool m_reportQueued = false;
    QTimer m_tickTimer;
    QTimer m_windowTimer;
    QPointer<Navigator> m_navigator;
};

} // namespace kelvo
