// The one reset of every process-wide service, used by every fixture and by tests that set up
// their own: what a new run of the program starts with. What the app composes (its screen routes,
// the control panel's actions, the features' hooks) is not reset but composed afresh. Files on disk are left as they are (a
// test that wants no session calls KioskStorage::clear()), and so is the time scale, which a test
// case sets once for the whole program.
#pragma once

#include "app/app_composition.h"
#include "cart/captured_payment_service.h"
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
#include "payments/teya/teya_service.h"
#include "payments/worldpay/worldpay_service.h"
#include "staff/control_panel_screen_state.h"
#include "staff/system_actions.h"
#include "staff/updater/updater.h"

#include <optional>

namespace kelvo::test {

// A fresh composition of the app for each test: the one before goes (its tables with it).
inline AppComposition &composeFreshApp()
{
    static std::optional<AppComposition> app;
    app.reset();
    return app.emplace();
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
    InactivityService::resetForTests();
    KioskApi::resetForTests();
    AppState::resetForTests();
    NetworkImages::resetForTests();
    WorldpayService::resetForTests();
    TeyaService::resetForTests();
    SystemActions::resetForTests();
    VideoPlayerLibrary::setProbeForTests({});
    HomeScreenState::setClockForTests({});
    StoreClosedScreenState::setClockForTests({});
    ActivationScreenState::setSettingsOpenerForTests({});
    ControlPanelScreenState::setClockForTests({});
    PaymentStatusReport::resetForTests();
    Updater::resetForTests();
    CapturedPaymentService::resetForTests();
    composeFreshApp();
}

} // namespace kelvo::test
