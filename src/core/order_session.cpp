/*
 * Clears the stored customer data when navigation falls back to a single page, by comparing the
 * page count after each stack change with the one before.
 */
#include "core/order_session.h"

#include "core/kiosk_storage.h"
#include "core/navigator.h"

#include <QObject>

namespace kelvo {

namespace {

int pageCount(const Navigator *navigator)
{
    int pages = 0;
    for (const Route &route : navigator->stack()) {
        if (route.kind == Route::Kind::Page)
            ++pages;
    }
    return pages;
}

} // namespace

void OrderSession::end()
{
    KioskStorage::clearGuestRef();
    KioskStorage::clearCoupons();
}

void OrderSession::watch(Navigator *navigator)
{
    if (!navigator || navigator->property("kelvoOrderSessionWatched").toBool())
        return;
    // Marks the navigator so that a second call does not connect a second handler.
    navigator->setProperty("kelvoOrderSessionWatched", true);
    auto pages = std::make_shared<int>(pageCount(navigator));
    QObject::connect(navigator, &Navigator::stackChanged, navigator, [navigator, pages] {
        const int now = pageCount(navigator);
        // Stores the new count while handing back the old: 3 to 1 ends the session, 1 to 1 does
        // not.
        const int before = std::exchange(*pages, now);
        if (before > 1 && now == 1)
            end();
    });
}

} // namespace kelvo
