#include "demo_back_office.h"

#include <QDateTime>

namespace kelvo::demo {

namespace {

QString idText(const QJsonValue &id)
{
    return id.isDouble() ? QString::number(qint64(id.toDouble())) : id.toString();
}

// An order the kiosk placed, in the shape it sent it, as the lists return it.
QJsonObject placedOrder(const QJsonObject &body)
{
    QJsonObject order = body;
    order.insert(QStringLiteral("created_at"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    order.insert(QStringLiteral("kiosk_id"), 1);
    order.insert(QStringLiteral("kiosk_name"), QStringLiteral("Front Kiosk"));
    order.insert(QStringLiteral("status"), QStringLiteral("completed"));
    return order;
}

} // namespace

void installBackOffice(FakeBackend &backend, DemoState &state)
{
    state.backOffice = std::make_shared<FakeBackOffice>();
    state.backOffice->setItems({}); // not the generated ones: the menu's, below
    // The items come from the menu, which is read only once the backend runs (its pictures need
    // the site address): at the first back office request.
    auto itemsLoaded = std::make_shared<bool>(false);
    state.backOffice->install(backend, [&state, itemsLoaded](const FakeRequest &request) {
        if (!state.isAuthorised(request))
            return false;
        if (!*itemsLoaded) {
            *itemsLoaded = true;
            state.backOffice->setItems(state.menu().backOfficeItems());
        }
        return true;
    });
    // Every order the demo's checkout places heads the lists, under the number it was given.
    std::weak_ptr<FakeBackOffice> office = state.backOffice;
    FakeOrderBook *book = &state.orderBook();
    QObject::connect(book, &FakeOrderBook::orderPlaced, &backend, [office, book](const QString &number) {
        const auto backOffice = office.lock();
        if (!backOffice)
            return;
        for (auto it = book->orders().crbegin(); it != book->orders().crend(); ++it) {
            if (it->number != number)
                continue;
            QJsonObject order = placedOrder(it->body);
            order.insert(QStringLiteral("order_number"), number);
            backOffice->addPlacedOrder(order);
            return;
        }
    });
}

void followBackOffice(DemoMenu &menu, const DemoState &state)
{
    const DemoState *s = &state;
    menu.setStaffChanges([s](int id) -> std::optional<QJsonObject> {
        if (!s->backOffice)
            return std::nullopt;
        for (const QJsonObject &item : s->backOffice->items()) {
            if (idText(item.value(QStringLiteral("id"))) == QString::number(id))
                return item;
        }
        return std::nullopt;
    });
}

} // namespace kelvo::demo
