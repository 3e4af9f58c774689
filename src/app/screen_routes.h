#pragma once

#include "core/navigator.h"

namespace kelvo {

// The app's screens, one descriptor each (core/navigator.h: Screen), into the table the app
// composes (app_composition.h).
void addScreenRoutes(ScreenRouteTable &table);

} // namespace kelvo
