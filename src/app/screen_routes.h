#pragma once

#include "core/navigator.h"

namespace kelvo {

// Builds the route of a named screen with a fresh state object. Screens that are not built yet
// are shown as placeholders that carry their route name.
Route makeScreenRoute(const QString &routeName, int fadeMs = 0);
// The same with what the screen is opened with: "config" (a map) for the Home screen.
Route makeScreenRoute(const QString &routeName, int fadeMs, const QVariantMap &arguments);

} // namespace kelvo
