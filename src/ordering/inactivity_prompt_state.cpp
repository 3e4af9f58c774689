/*
 * Runs a one-way countdown that ends in exactly one outcome. tick() lowers the seconds and, at the
 * last one, takes the same path as endSession(); continueOrder(), endSession() and finish() each
 * set m_done, after which start() and later ticks do nothing.
 */
#include "ordering/inactivity_prompt_state.h"

#include "core/time_scale.h"

#include <algorithm>

namespace kelvo {

InactivityPromptState::InactivityPromptState(QObject *parent)
    : QObject(parent)
{
    m_countdown.setInterval(TimeScale::scaled(kTickMs));
    connect(&m_countdown, &QTimer::timeout, this, &InactivityPromptState::tick);
}

QString InactivityPromptState::timeTextFor(int seconds)
{
    seconds = std::max(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void InactivityPromptState::start()
{
    if (!m_done && !m_countdown.isActive())
        m_countdown.start();
}

void InactivityPromptState::tick()
{
    if (m_done) {
        m_countdown.stop();
        return;
    }
    // 29 ticks take 30 down to 1; the next one ends the session with the value still at 1.
    if (m_secondsLeft > 1) {
        --m_secondsLeft;
        emit secondsLeftChanged();
        return;
    }
    endSession();
}

void InactivityPromptState::finish()
{
    m_done = true;
    m_countdown.stop();
}

void InactivityPromptState::continueOrder()
{
    if (m_done)
        return;
    // Set before the signal goes out, so a slot that calls back into this object finds it already
    // done.
    m_done = true;
    m_countdown.stop();
    emit continued();
}

void InactivityPromptState::endSession()
{
    if (m_done)
        return;
    m_done = true;
    m_countdown.stop();
    emit sessionEnded();
}

} // namespace kelvo
