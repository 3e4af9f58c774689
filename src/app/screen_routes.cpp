#include "app/screen_routes.h"

#include "core/menu/order_type.h"
#include "core/navigator.h"
#include "staff/control_panel_screen_state.h"
#include "entry/get_started_screen_state.h"
#include "entry/home_screen_state.h"
#include "entry/activation_screen_state.h"
#include "entry/out_of_order_screen_state.h"
#include "entry/splash_screen_state.h"
#include "entry/store_closed_screen_state.h"
#include "ordering/takeaway_menu_screen_state.h"

namespace kelvo {

namespace {

std::optional<Route> appScreenRoute(const QString &routeName, int fadeMs, const QVariantMap &arguments)
{
    // The splash is the app's first route ("/") and the screen the shell reopens ("Splash Screen").
    if (routeName == QLatin1String("/") || routeName == QLatin1String("Splash Screen"))
        return SplashScreenState::makeRoute(routeName, fadeMs);
    // The start-up screen under another name: after a deactivation it is "Activation Screen".
    if (arguments.value(QStringLiteral("startUpScreen")).toBool())
        return SplashScreenState::makeRoute(routeName, fadeMs);
    if (routeName == ActivationScreenState::kRouteName)
        return ActivationScreenState::makeRoute(fadeMs);
    if (routeName == StoreClosedScreenState::kRouteName)
        return StoreClosedScreenState::makeRoute(fadeMs);
    if (routeName == OutOfOrderScreenState::kRouteName)
        return OutOfOrderScreenState::makeRoute(fadeMs);
    // The splash opens the panel in its payment set-up mode, with the configuration it loaded.
    if (routeName == ControlPanelScreenState::kRouteName) {
        std::optional<QVariantMap> kioskData;
        if (arguments.contains(QStringLiteral("kioskData")))
            kioskData = arguments.value(QStringLiteral("kioskData")).toMap();
        return ControlPanelScreenState::makeRoute(
            fadeMs, arguments.value(QStringLiteral("requirePaymentSetup")).toBool(), kioskData);
    }
    if (routeName == HomeScreenState::kRouteName)
        return HomeScreenState::makeRoute(arguments.value(QStringLiteral("config")).toMap(), fadeMs);
    if (routeName == GetStartedScreenState::kRouteName)
        return GetStartedScreenState::makeRoute(fadeMs);
    // By name alone the menu opens for takeaway; Get Started opens it with the chosen type.
    if (routeName == TakeawayMenuScreenState::kRouteName)
        return TakeawayMenuScreenState::makeRoute(OrderType::Takeaway, fadeMs);
    return std::nullopt;
}

} // namespace

void installScreenRoutes()
{
    Navigator::setScreenRouteFactory(appScreenRoute);
}

} // namespace kelvo
