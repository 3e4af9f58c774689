#pragma once

#include "core/navigator.h"
#include "payments/card_payment_dialogs.h"
#include "staff/control_panel_actions.h"

namespace kelvo {

// What the app composes for one run: the table of screen routes, the control panel's actions, the
// card providers behind checkout and the hooks through which features reach the features above them. runKiosk creates one for the
// program; a test creates a fresh one for a fresh app state. The tables it holds are installed
// while it exists and uninstalled when it goes.
class AppComposition
{
public:
    AppComposition();
    ~AppComposition();
    AppComposition(const AppComposition &) = delete;
    AppComposition &operator=(const AppComposition &) = delete;

    ScreenRouteTable &screenRoutes() { return m_screenRoutes; }
    ControlPanelActions &panelActions() { return m_panelActions; }
    CardProviderTable &cardProviders() { return m_cardProviders; }

private:
    ScreenRouteTable m_screenRoutes;
    ControlPanelActions m_panelActions;
    CardProviderTable m_cardProviders;
};

} // namespace kelvo
