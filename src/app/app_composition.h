#pragma once

#include "cart/captured_payment_service.h"
#include "core/inactivity_service.h"
#include "core/navigator.h"
#include "core/payment_status_report.h"
#include "payments/card_payment_dialogs.h"
#include "staff/control_panel_actions.h"
#include "staff/system_actions.h"
#include "staff/updater/updater.h"

namespace kelvo {

// What the app composes for one run: the services that hold the run's state (the card payment
// service, the payment status report, the idle timer, the staff pages' system actions, where an
// update installs), the table of screen routes, the control panel's actions, the card providers
// behind checkout and the hooks through which features reach the features above them. runKiosk creates one for the program, before the shell and the QML
// engine and so gone after them; a test creates a fresh one for a fresh app state. What it holds
// is installed while it exists and uninstalled when it goes.
class AppComposition
{
public:
    AppComposition();
    ~AppComposition();
    AppComposition(const AppComposition &) = delete;
    AppComposition &operator=(const AppComposition &) = delete;

    // Card payments taken: file-backed, so a new composition takes up what an earlier run stored.
    CapturedPaymentService &capturedPayments() { return m_capturedPayments; }
    PaymentStatusReport &paymentStatusReport() { return m_paymentStatusReport; }
    InactivityService &inactivity() { return m_inactivity; }
    SystemActions &systemActions() { return m_systemActions; }
    // Read by the panel's "Check for updates" action each time staff tap it.
    Updater::Settings &updateSettings() { return m_updateSettings; }

    ScreenRouteTable &screenRoutes() { return m_screenRoutes; }
    ControlPanelActions &panelActions() { return m_panelActions; }
    CardProviderTable &cardProviders() { return m_cardProviders; }

private:
    // The services first: what the tables and hooks below reach is there for as long as they are.
    SystemActions m_systemActions;
    Updater::Settings m_updateSettings;
    InactivityService m_inactivity;
    PaymentStatusReport m_paymentStatusReport;
    CapturedPaymentService m_capturedPayments;

    ScreenRouteTable m_screenRoutes;
    ControlPanelActions m_panelActions;
    CardProviderTable m_cardProviders;
};

} // namespace kelvo
