/*
 * Formats the amounts of a borrowed cart list for a page and closes that page's route on request;
 * each change of the list is passed on as a change of the subtotal.
 */
#include "ordering/cart_preview_state.h"

#include "core/kiosk_config.h"
#include "core/money.h"
#include "core/navigator.h"

namespace kelvo {

CartPreviewState::CartPreviewState(CartList *cart, int orderType, QObject *parent)
    : QObject(parent)
    , m_cart(cart)
    , m_orderType(orderType)
{
    if (cart)
        connect(cart, &CartList::changed, this, &CartPreviewState::subtotalChanged);
}

QString CartPreviewState::subtotalText() const
{
    // The QPointer is null once the list is destroyed; the subtotal then reads as zero.
    return moneyText(m_cart ? m_cart->subtotal() : 0);
}

QString CartPreviewState::moneyText(double amount) const
{
    return Money::format(amount, KioskConfig::currencySymbol());
}

void CartPreviewState::back()
{
    Navigator *nav = Navigator::instance();
    if (!nav)
        return;
    if (const int id = Navigator::routeIdOf(this))
        nav->close(id);
}

} // namespace kelvo
