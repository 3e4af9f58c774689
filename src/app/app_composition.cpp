#include "app/app_composition.h"

#include "app/feature_hooks.h"
#include "app/screen_routes.h"

namespace kelvo {

AppComposition::AppComposition()
{
    addScreenRoutes(m_screenRoutes);
    ScreenRouteTable::install(&m_screenRoutes);
    addControlPanelActions(m_panelActions);
    ControlPanelActions::install(&m_panelActions);
    addCardProviders(m_cardProviders);
    CardProviderTable::install(&m_cardProviders);
    installFeatureHooks();
}

// The tables take themselves out of use as they go (their destructors).
AppComposition::~AppComposition() = default;

} // namespace kelvo
