// The one reset of every process-wide service, used by every fixture and by tests that set up
// their own: what a new run of the program starts with. Files on disk are left as they are (a
// test that wants no session calls KioskStorage::clear()), and so is the time scale, which a test
// case sets once for the whole program.
#pragma once

#include "app/feature_hooks.h"
#include "app/screen_routes.h"
#include "components/network_images.h"
#include "components/video_player_library.h"
#include "core/app_state.h"
#include "core/config_poller.h"
#include "core/crash_report_service.h"
#include "core/device_id.h"
#include "shell/error_handler.h"
#include "core/inactivity_service.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/payment_status_report.h"
#include "core/menu/menu_cache_service.h"
#include "core/presenter.h"
#include "entry/activation_screen_state.h"
#include "entry/home_screen_state.h"
#include "entry/store_closed_screen_state.h"
#include "payments/worldpay/worldpay_service.h"
#include "staff/control_panel_screen_state.h"
#include "staff/system_actions.h"
#include "staff/updater/updater.h"

namespace kelvo::test {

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
    InactivityService::resetForTests();
    KioskApi::resetForTests();
    AppState::resetForTests();
    NetworkImages::resetForTests();
    WorldpayService::resetForTests();
    SystemActions::resetForTests();
    VideoPlayerLibrary::setProbeForTests({});
    HomeScreenState::setClockForTests({});
    StoreClosedScreenState::setClockForTests({});
    ActivationScreenState::setSettingsOpenerForTests({});
    ControlPanelScreenState::resetActionsForTests();
    ControlPanelScreenState::setClockForTests({});
    PaymentStatusReport::resetForTests();
    Updater::resetForTests();
    // The app's screens and feature hooks, as the app composes them.
    installScreenRoutes();
    installFeatureHooks();
}

} // namespace kelvo::test
