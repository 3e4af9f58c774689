/*
 * Turns the configured order types into cards and leads a chosen card to its menu or to the
 * out-of-order screen. One fixed table drives the filtering, the card order and the titles, and
 * both the cards and the single-type skip take their codes from the same filter. Nothing from the
 * configuration is stored here: it is read again on each call, and the signal only tells the view
 * to ask anew. The skip is queued by the constructor because it needs this state's route to be on
 * the navigator.
 */
#include "entry/get_started_screen_state.h"

#include "core/navigator.h"
#include "ordering/takeaway_menu_screen_state.h"
#include "core/kiosk_config.h"
#include "shell/error_handler.h"
#include "shell/staff_door.h"

#include <QTimer>

namespace kelvo {

// The key has to match the entry's name in the configuration map, and the code is what the menu
// route receives. The texts are read as Latin-1, so characters outside it would come out garbled.
const GetStartedScreenState::OrderTypeCard GetStartedScreenState::kOrderTypes[3] = {
    {"dine_in", OrderType::EatIn, "EAT IN", "Enjoy your meal\nin our restaurant", "restaurant"},
    {"takeaway", OrderType::Takeaway, "TAKEAWAY", "Pick up your order\nand go", "shopping_bag"},
    {"delivery", OrderType::Delivery, "DELIVERY", "We'll deliver your\nmeal to you", "delivery"},
};

GetStartedScreenState::GetStartedScreenState(QObject *parent)
    : QObject(parent)
{
    KioskConfig *config = KioskConfig::instance();
    connect(config, &KioskConfig::orderTypesChanged, this, &GetStartedScreenState::cardsChanged);
    // The statuses are plain fields, refreshed with every applied configuration.
    connect(config, &KioskConfig::configUpdatedChanged, this, &GetStartedScreenState::cardsChanged);
    // Once, after the route that carries this state has been pushed and its view built.
    QTimer::singleShot(0, this, &GetStartedScreenState::autoSkipIfSingle);
}

Route GetStartedScreenState::makeRoute(int fadeMs)
{
    return Route::page(kRouteName, kView, new GetStartedScreenState, fadeMs);
}

// A code that is not in the table comes back as its digits, so 7 gives "7" and not an empty title.
QString GetStartedScreenState::orderTypeTitle(int code)
{
    for (const OrderTypeCard &type : kOrderTypes) {
        if (type.code == code)
            return QString::fromLatin1(type.title);
    }
    return QString::number(code);
}

Route GetStartedScreenState::makeMenuRoute(int orderType)
{
    return TakeawayMenuScreenState::makeRoute(orderType, kFadeMs);
}

QList<int> GetStartedScreenState::enabledCodes(const QVariantMap &orderTypes)
{
    QList<int> codes;
    for (const OrderTypeCard &type : kOrderTypes) {
        const QVariant entry = orderTypes.value(QString::fromLatin1(type.key));
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariant enabled = entry.toMap().value(QStringLiteral("enabled"));
        // The type is checked as well as the value: a text "true" or a number 1 would convert to
        // true, but does not enable the card.
        if (enabled.typeId() == QMetaType::Bool && enabled.toBool())
            codes << type.code;
    }
    return codes;
}

QVariantList GetStartedScreenState::cards() const
{
    const QVariantMap orderTypes = KioskConfig::orderTypes();
    const QList<int> codes = enabledCodes(orderTypes);
    QVariantList list;
    for (const OrderTypeCard &type : kOrderTypes) {
        if (!codes.contains(type.code))
            continue;
        const QVariantMap entry = orderTypes.value(QString::fromLatin1(type.key)).toMap();
        const QVariant image = entry.value(QStringLiteral("image"));
        list << QVariantMap{
            {QStringLiteral("key"), QString::fromLatin1(type.key)},
            {QStringLiteral("code"), type.code},
            {QStringLiteral("title"), QString::fromLatin1(type.title)},
            {QStringLiteral("subtitle"), QString::fromLatin1(type.subtitle)},
            {QStringLiteral("icon"), QString::fromLatin1(type.icon)},
            {QStringLiteral("image"), image.typeId() == QMetaType::QString ? image.toString().trimmed() : QString()},
        };
    }
    return list;
}

bool GetStartedScreenState::canOpenMenu() const
{
    return KioskConfig::branchStatus() == 1 && KioskConfig::vendorStatus() == 1;
}

int GetStartedScreenState::routeId() const
{
    return Navigator::routeIdOf(this);
}

void GetStartedScreenState::goToMenu(int code)
{
    Navigator *nav = Navigator::instance();
    if (!nav)
        return;
    if (canOpenMenu()) {
        nav->push(makeMenuRoute(code));
        return;
    }
    // Without a route name: the out-of-order screen is only shown above this one.
    Route route = makeScreenRoute(Screen::OutOfOrder, kFadeMs);
    route.name.clear();
    route.transition = RouteTransition::fade(kFadeMs);
    nav->push(route);
}

void GetStartedScreenState::back()
{
    const int id = routeId();
    if (Navigator *nav = Navigator::instance(); nav && id)
        nav->close(id);
}

void GetStartedScreenState::autoSkipIfSingle()
{
    if (m_autoSkipDone)
        return;
    // Set before the conditions below are looked at, so a first run that finds two types or an
    // inactive branch uses up the chance. A later configuration change then cannot pull the
    // customer off this screen.
    m_autoSkipDone = true;
    const int id = routeId();
    if (!id || !canOpenMenu())
        return;
    const QList<int> codes = enabledCodes(KioskConfig::orderTypes());
    if (codes.size() != 1)
        return;
    // Replaces this screen: the menu goes above it, then this screen's route is removed from
    // under it, so going back from the menu leads to the home screen.
    Navigator *nav = Navigator::instance();
    nav->push(makeMenuRoute(codes.constFirst()));
    nav->close(id);
}

void GetStartedScreenState::showControlPanelPin()
{
    StaffDoor::openFor(this);
}

} // namespace kelvo
