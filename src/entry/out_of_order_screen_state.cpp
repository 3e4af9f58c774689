/*
 * Keeps the page's texts current and decides when it gives way to the splash. Titles, messages and
 * names are read from KioskConfig at each call, so emitting changed() is enough to refresh them.
 * Two repeating timers run from construction: one moves the dots and re-reads the statuses, the
 * other checks whether a configuration poll is running. Both ways out first make sure that the
 * page is still on the navigator's stack.
 */
#include "entry/out_of_order_screen_state.h"

#include "core/config_poller.h"
#include "core/navigator.h"
#include "core/kiosk_config.h"
#include "core/time_scale.h"
#include "entry/screen_support.h"

#include <QDebug>

namespace kelvo {

OutOfOrderScreenState::OutOfOrderScreenState(QObject *parent)
    : QObject(parent)
{
    m_dotTimer.setInterval(TimeScale::scaled(kDotIntervalMs));
    connect(&m_dotTimer, &QTimer::timeout, this, &OutOfOrderScreenState::tick);
    m_dotTimer.start();
    connect(KioskConfig::instance(), &KioskConfig::configUpdatedChanged, this, &OutOfOrderScreenState::onConfigApplied);
    connect(KioskConfig::instance(), &KioskConfig::kioskNameChanged, this, &OutOfOrderScreenState::changed);
    m_restartTimer.setInterval(TimeScale::scaled(kRestartWithoutPollMs));
    connect(&m_restartTimer, &QTimer::timeout, this, &OutOfOrderScreenState::restartIfNothingPolls);
    m_restartTimer.start();
}

OutOfOrderScreenState::~OutOfOrderScreenState() = default;

Route OutOfOrderScreenState::makeRoute(int fadeMs)
{
    // The state's timers start here, before the route is pushed; the isOnNavigator checks keep
    // them from navigating until it is.
    return Route::page(kRouteName, kView, new OutOfOrderScreenState, fadeMs);
}

bool OutOfOrderScreenState::unavailableNow()
{
    return !(KioskConfig::vendorStatus() == 1 && KioskConfig::branchStatus() == 1 && KioskConfig::kioskStatus() == 1);
}

QString OutOfOrderScreenState::title() const
{
    return isUnavailable() ? kUnavailableTitle : kOutOfOrderTitle;
}

QString OutOfOrderScreenState::message() const
{
    return isUnavailable() ? kUnavailableMessage : kOutOfOrderMessage;
}

QString OutOfOrderScreenState::kioskName() const
{
    return KioskConfig::kioskName();
}

QString OutOfOrderScreenState::vendorName() const
{
    return KioskConfig::vendorName();
}

QString OutOfOrderScreenState::branchName() const
{
    return KioskConfig::branchName();
}

bool OutOfOrderScreenState::hasInfo() const
{
    return !kioskName().isEmpty() || !vendorName().isEmpty() || !branchName().isEmpty();
}

QString OutOfOrderScreenState::statusText() const
{
    return kWaitingText + QString(m_dotCount, QLatin1Char('.'));
}

void OutOfOrderScreenState::tick()
{
    // Cycles through 0, 1, 2, 3 and back to 0, since (3 + 1) % 4 is 0; at 3 the text ends in
    // "...".
    m_dotCount = (m_dotCount + 1) % 4;
    emit dotsChanged();
    // The variant follows the statuses, which may change without a notification of their own.
    emit changed();
}

void OutOfOrderScreenState::onConfigApplied()
{
    // Emitted ahead of the checks, so the view also updates when the page stays, for example when
    // the kiosk status goes from 0 to 2.
    emit changed();
    // When the inactive flag clears, the shell has already replaced the stack with the splash
    // and this page is no longer on it.
    if (unavailableNow() || KioskConfig::kioskInactive() || !isOnNavigator(this))
        return;
    Navigator *nav = Navigator::instance();
    if (!nav)
        return;
    qInfo().noquote() << "[OutOfOrder] Service resumed; restarting from the splash screen";
    nav->replaceAll(makeScreenRoute(Screen::Splash, kSplashFadeMs));
}

void OutOfOrderScreenState::restartIfNothingPolls()
{
    // The timer repeats, so a poll found running now only postpones the question to the next
    // timeout.
    if (ConfigPoller::isRunning() || !isOnNavigator(this))
        return;
    // Stopped before navigating, so that this page asks for the restart only once.
    m_restartTimer.stop();
    qInfo().noquote() << "[OutOfOrder] No configuration poll runs; restarting from the splash screen";
    if (KioskConfig::kioskInactive()) {
        // The shell answers the cleared flag with the splash.
        KioskConfig::setKioskInactive(false);
        // Clearing the flag can make the shell replace the stack within the call above. This page
        // is then off the stack, and a second replaceAll would throw away the splash just opened.
        if (!isOnNavigator(this))
            return;
    }
    if (Navigator *nav = Navigator::instance())
        nav->replaceAll(makeScreenRoute(Screen::Splash, kSplashFadeMs));
}

} // namespace kelvo
