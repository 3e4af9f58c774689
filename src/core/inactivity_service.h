#pragma once

#include "core/run_installed.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace kelvo {

// The 30 s idle timer of the ordering screens. The menu screen arms it with its idle callback
// (start), sheets and the control panel pause and resume it, the menu screen stops it when it
// goes; the app shell resets it on every pointer down, move and up (connect
// KioskShell::userActivity to reset()). Touches reset it only while it is enabled.
//
// When the countdown ends while the kiosk is offline nothing happens; otherwise the callback runs
// once. Either way the next countdown starts only with the next reset() (a touch) or resume().
class InactivityService : public QObject, public RunInstalled<InactivityService>
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)

public:
    static constexpr int kTimeoutMs = 30'000;

    // One per run, created and owned by the app's composition (app/app_composition.h).
    explicit InactivityService(QObject *parent = nullptr);
    ~InactivityService() override;

    // The composed app's timer, nullptr outside one. The ordering screens, checkout and the staff
    // door arm and hold it from deep in the screens the navigator builds, not the composition;
    // handing it down would thread it through every screen on the way. The composition installs
    // its own; the timer takes itself out when it goes.
    using RunInstalled<InactivityService>::current;
    using RunInstalled<InactivityService>::install;

    void start(std::function<void()> onTimeout);
    bool isEnabled() const { return m_enabled; }
    // A countdown is running.
    bool isCounting() const { return m_timer.isActive(); }
    bool hasCallback() const { return bool(m_onTimeout); }
    bool isHeld() const { return m_held; }
    // The countdown ended and its callback ran (the idle prompt is up), and nothing has armed
    // the timer since: the customer may have gone.
    bool hasTimedOut() const { return m_timedOut; }

public slots:
    void reset();
    void pause();
    void resume();
    void stop();
    // A flow the idle prompt must not tear down (checkout, a card payment, an order being placed)
    // holds the timer: while held, resume(), start() and touches start no countdown. release()
    // lets it go and resumes; stop() (the menu screen leaving) lets it go too.
    void hold();
    void release();

signals:
    void enabledChanged(bool enabled);
    // The countdown ended and the callback ran (not emitted while offline).
    void timedOut();

private:
    void setEnabled(bool enabled);
    void expire();

    QTimer m_timer;
    std::function<void()> m_onTimeout;
    bool m_enabled = false;
    bool m_held = false;
    bool m_timedOut = false;
};

} // namespace kelvo
