#pragma once

// ---- Back office block: the staff lists of the control panel ----------------------------------
// Kept in files of their own so that other backend additions (checkout) merge without conflicts.

#include "fakes/fake_backend.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <functional>

namespace kelvo {

// The back office of a branch as the backend keeps it, answering
//   GET  control-panel/orders, control-panel/order-logs, control-panel/branch-kiosks,
//        control-panel/reports, control-panel/items
//   POST control-panel/item-toggle, control-panel/item-price
// over its own data: three kiosks; a few hundred orders over the six weeks up to `today`, in the
// backend's shape (choices under "options", a map or a list) and the kiosk's (choices on the item,
// "payment_method" 1 or 2), with voids, counter and card payments and discounts; report rows that
// add up to those orders; and menu items whose switches and prices are kept.
//
// Orders newest first; dates filter on the local calendar day of "created_at"; pages by "limit"
// and "page".
class FakeBackOffice
{
public:
    static constexpr int kDays = 42;

    explicit FakeBackOffice(QDate today = QDate::currentDate(), quint32 seed = 26);

    // Registers the routes. authorise: the check each request must pass (401 otherwise); none
    // accepts every request.
    void install(FakeHttpServer &backend, std::function<bool(const FakeRequest &)> authorise = {});

    QJsonArray kiosks() const { return m_kiosks; }
    // Every order log, newest first; the orders are those of them that were placed.
    const QList<QJsonObject> &logs() const { return m_logs; }
    QList<QJsonObject> orders() const;
    // An order placed meanwhile (the demo's own checkout); it heads both lists.
    void addPlacedOrder(QJsonObject order);

    // Items: by default a generated list of 45; the demo gives its menu's products.
    void setItems(const QList<QJsonObject> &items) { m_items = items; }
    const QList<QJsonObject> &items() const { return m_items; }
    // Told after a switch or a price changed an item.
    std::function<void(const QJsonObject &item)> onItemChanged;

    // The answers' "data", for tests that check the figures.
    QJsonObject ordersPage(const FakeRequest &request, bool logs) const;
    QJsonObject reportsPage(const FakeRequest &request) const;
    QJsonObject itemsPage(const FakeRequest &request) const;

    static const QStringList &priceKeys();

private:
    FakeAnswer toggle(const FakeRequest &request);
    FakeAnswer price(const FakeRequest &request);
    int indexOfItem(const QJsonValue &id) const;

    QDate m_today;
    QJsonArray m_kiosks;
    QList<QJsonObject> m_logs;
    QList<QJsonObject> m_items;
    int m_placed = 0;
};

} // namespace kelvo
