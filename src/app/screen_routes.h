#pragma once

namespace kelvo {

// Makes the app's screens known to makeScreenRoute (core/navigator.h): run where the app is
// composed, before the first route is built. Safe to run again.
void installScreenRoutes();

} // namespace kelvo
