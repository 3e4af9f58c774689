#include "app/screen_routes.h"

#include "core/menu/order_type.h"
#include "entry/activation_screen_state.h"
#include "entry/get_started_screen_state.h"
#include "entry/home_screen_state.h"
#include "entry/out_of_order_screen_state.h"
#include "entry/splash_screen_state.h"
#include "entry/store_closed_screen_state.h"
#include "ordering/takeaway_menu_screen_state.h"
#include "staff/control_panel_screen_state.h"

namespace kelvo {

void addScreenRoutes(ScreenRouteTable &table)
{
    // The splash is the app's first route ("/") and the screen the shell reopens ("Splash Screen").
    table.add({Screen::First, [](int fadeMs, const QVariantMap &) {
                   return SplashScreenState::makeRoute(screenRouteName(Screen::First), fadeMs);
               }});
    table.add({Screen::Splash, [](int fadeMs, const QVariantMap &) {
                   return SplashScreenState::makeRoute(screenRouteName(Screen::Splash), fadeMs);
               }});
    // After a deactivation the start-up screen comes back under the activation screen's name.
    table.add({Screen::Activation, [](int fadeMs, const QVariantMap &arguments) {
                   if (arguments.value(QStringLiteral("startUpScreen")).toBool())
                       return SplashScreenState::makeRoute(ActivationScreenState::kRouteName, fadeMs);
                   return ActivationScreenState::makeRoute(fadeMs);
               }});
    table.add({Screen::StoreClosed, [](int fadeMs, const QVariantMap &) { return StoreClosedScreenState::makeRoute(fadeMs); }});
    table.add({Screen::OutOfOrder, [](int fadeMs, const QVariantMap &) { return OutOfOrderScreenState::makeRoute(fadeMs); }});
    // The splash opens the panel in its payment set-up mode, with the configuration it loaded.
    table.add({Screen::ControlPanel, [](int fadeMs, const QVariantMap &arguments) {
                   std::optional<QVariantMap> kioskData;
                   if (arguments.contains(QStringLiteral("kioskData")))
                       kioskData = arguments.value(QStringLiteral("kioskData")).toMap();
                   return ControlPanelScreenState::makeRoute(
                       fadeMs, arguments.value(QStringLiteral("requirePaymentSetup")).toBool(), kioskData);
               }});
    table.add({Screen::Home, [](int fadeMs, const QVariantMap &arguments) {
                   return HomeScreenState::makeRoute(arguments.value(QStringLiteral("config")).toMap(), fadeMs);
               }});
    table.add({Screen::GetStarted, [](int fadeMs, const QVariantMap &) { return GetStartedScreenState::makeRoute(fadeMs); }});
    // The menu opened without a chosen order type is the takeaway one.
    table.add({Screen::TakeawayMenu, [](int fadeMs, const QVariantMap &) {
                   return TakeawayMenuScreenState::makeRoute(OrderType::Takeaway, fadeMs);
               }});
}

} // namespace kelvo
