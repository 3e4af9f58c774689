#include "app/screen_routes.h"

#include "control_panel/control_panel_screen_state.h"

namespace kelvo {

Route makeScreenRoute(const QString &routeName, int fadeMs)
{
    if (routeName == ControlPanelScreenState::kRouteName)
        return ControlPanelScreenState::makeRoute(fadeMs);

    Route route;
    route.kind = Route::Kind::Page;
    route.name = routeName;
    route.fadeMs = fadeMs;
    route.view = QStringLiteral("PlaceholderScreen");
    route.properties.insert(QStringLiteral("title"), routeName == QLatin1String("/") ? QStringLiteral("Splash Screen") : routeName);
    return route;
}

} // namespace kelvo
