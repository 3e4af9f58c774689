#include "app/screen_routes.h"

namespace kelvo {

Route makeScreenRoute(const QString &routeName, int fadeMs)
{
    Route route;
    route.kind = Route::Kind::Page;
    route.name = routeName;
    route.fadeMs = fadeMs;
    route.view = QStringLiteral("PlaceholderScreen");
    route.properties.insert(QStringLiteral("title"), routeName == QLatin1String("/") ? QStringLiteral("Splash Screen") : routeName);
    return route;
}

} // namespace kelvo
