#include "app/feature_hooks.h"

#include "core/kiosk_config.h"
#include "core/payment_status_report.h"
#include "entry/staff_hooks.h"
#include "staff/control_panel_pin_dialog.h"
#include "staff/control_panel_screen_state.h"
#include "staff/staff_permissions.h"
#include "staff/updater/updater.h"

namespace kelvo {

void installFeatureHooks()
{
    EntryStaffHooks staff;
    staff.askPin = [](const QString &kioskName, bool adminOnly) {
        return showControlPanelPinDialog(kioskName, adminOnly);
    };
    staff.maySetUpPayment = [] {
        return StaffPermissions::isGranted(KioskConfig::permissions(), StaffPermissions::kPaymentIntegration);
    };
    staff.showCardPaymentWithheldNotice = [] { ControlPanelScreenState::showCardPaymentWithheldNotice(); };
    EntryStaffHooks::install(std::move(staff));

    // A payment change the backend has not accepted yet goes again after every configuration poll.
    PaymentStatusReport::install();
    Updater::install();
}

} // namespace kelvo
