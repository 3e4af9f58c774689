/*
 * Runs a single-shot countdown that calls the callback given to start() once the kiosk is left
 * idle. The enabled flag lets reset() restart the countdown, while the held flag blocks start()
 * and resume() until release() or stop().
 */
#include "core/inactivity_service.h"

#include "core/kiosk_config.h"
#include "core/time_scale.h"

namespace kelvo {


InactivityService::InactivityService(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &InactivityService::expire);
}

InactivityService::~InactivityService() = default;

void InactivityService::start(std::function<void()> onTimeout)
{
    m_onTimeout = std::move(onTimeout);
    m_timedOut = false;
    // The callback is kept even while held; release() then starts its countdown through resume().
    if (m_held)
        return;
    setEnabled(true);
    reset();
}

void InactivityService::reset()
{
    if (!m_enabled)
        return;
    m_timedOut = false;
    m_timer.start(TimeScale::scaled(kTimeoutMs));
}

void InactivityService::pause()
{
    setEnabled(false);
    m_timer.stop();
}

void InactivityService::resume()
{
    if (m_held)
        return;
    setEnabled(true);
    reset();
}

void InactivityService::hold()
{
    m_held = true;
    m_timedOut = false;
    pause();
}

void InactivityService::release()
{
    m_held = false;
    resume();
}

void InactivityService::stop()
{
    m_held = false;
    m_timedOut = false;
    m_timer.stop();
    // Without a callback, expire() does nothing, even after a later resume().
    m_onTimeout = nullptr;
    setEnabled(false);
}

void InactivityService::expire()
{
    if (KioskConfig::internetOffline())
        return;
    if (!m_onTimeout)
        return;
    // A copy: the callback may stop or restart the service.
    const std::function<void()> callback = m_onTimeout;
    // Set before the call, so that a reset() or stop() inside the callback can clear it.
    m_timedOut = true;
    callback();
    emit timedOut();
}

void InactivityService::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged(enabled);
}

} // namespace kelvo
