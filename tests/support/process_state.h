// The one reset of every process-wide service, used by every fixture and by tests that set up
// their own: what a new run of the program starts with. What the app composes (the run's services:
// card payments, the payment status report, the idle timer, the system actions, the update
// settings; its screen routes, the control panel's
// actions, the features' hooks) is not reset but composed afresh. Files on disk are left as they are (a
// test that wants no session calls KioskStorage::clear()), and so is the time scale, which a test
// case sets once for the whole program.
#pragma once

#include "app/app_composition.h"
#include "components/network_images.h"
#include "components/video_player_library.h"
#include "core/app_state.h"
#include "core/config_poller.h"
#include "core/crash_report_service.h"
#include "core/device_id.h"
#include "shell/error_handler.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/menu/menu_cache_service.h"
#include "core/presenter.h"
#include "entry/activation_screen_state.h"
#include "entry/home_screen_state.h"
#include "entry/store_closed_screen_state.h"
#include "payments/teya/teya_service.h"
#include "payments/worldpay/worldpay_service.h"
#include "staff/control_panel_screen_state.h"

#include <QCoreApplication>

#include <optional>

namespace kelvo::test {

namespace detail {
inline std::optional<AppComposition> &composedAppSlot()
{
    static std::optional<AppComposition> app;
    return app;
}
} // namespace detail

// A fresh composition of the app for each test: the one before goes (its services and tables
// with it). The last one goes as the application object does, while the event loop's timers and
// connections are still there to take down.
inline AppComposition &composeFreshApp()
{
    static bool endsWithApplication = false;
    if (!endsWithApplication && QCoreApplication::instance()) {
        endsWithApplication = true;
        qAddPostRoutine([] { detail::composedAppSlot().reset(); });
    }
    detail::composedAppSlot().reset();
    return detail::composedAppSlot().emplace();
}

// The composition the last composeFreshApp made: the test's run.
inline AppComposition &composedApp()
{
    Q_ASSERT(detail::composedAppSlot().has_value());
    return *detail::composedAppSlot();
}

inline void resetProcessState()
{
    ConfigPoller::resetForTests();
    MenuCacheService::resetForTests();
    KioskStorage::resetForTests();
    KioskConfig::resetForTests();
    DeviceId::resetForTests();
    CrashReportService::resetForTests();
    Presenter::resetForTests();
    ErrorHandler::resetForTests();
    KioskApi::resetForTests();
    AppState::resetForTests();
    NetworkImages::resetForTests();
    WorldpayService::resetForTests();
    TeyaService::resetForTests();
    VideoPlayerLibrary::setProbeForTests({});
    HomeScreenState::setClockForTests({});
    StoreClosedScreenState::setClockForTests({});
    ActivationScreenState::setSettingsOpenerForTests({});
    ControlPanelScreenState::setClockForTests({});
    composeFreshApp();
}

} // namespace kelvo::test
