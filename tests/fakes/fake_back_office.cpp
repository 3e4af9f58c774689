/*
 * Plays a shop's back office for tests: it builds a history of orders and a menu in memory and
 * answers control-panel requests from them. The constructor fills the log newest first; the order
 * and report pages filter and page that log, while toggle() and price() change the menu that
 * itemsPage() reads. Keys starting with "$" are bookkeeping for these methods and are stripped
 * before an order is sent. install() binds the answers to a fake HTTP server with handlers that
 * keep a pointer to this object, so it must outlive their use.
 */
#include "fakes/fake_back_office.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {

const char *const kVendor = "Kelvo Pizza Co.";
const char *const kBranch = "High Street";

// Order sums are kept in whole cents and become decimals only when written, so adding many of them
// gathers no rounding error: 1049 gives 10.49.
double money(qint64 cents)
{
    return double(cents) / 100.0;
}

// Pads to two digits for clock times: 7 gives "07".
QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The first ten characters of created_at are the ISO date with or without a trailing Z. Such dates
// sort correctly as plain text, which the date filters rely on; a missing value gives an empty
// text.
QString dayOf(const QJsonObject &order)
{
    return order.value(QStringLiteral("created_at")).toString().left(10);
}

// A missing, non-numeric, zero or negative value gives the fallback. The result is therefore at
// least 1 when the fallback is, which keeps the first index of a page from going below zero.
int intQuery(const FakeRequest &request, const char *key, int fallback)
{
    bool ok = false;
    const int v = request.query.queryItemValue(QLatin1String(key)).toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

QString textQuery(const FakeRequest &request, const char *key)
{
    // A missing key gives an empty text, as does one of blanks only, and callers take that as no
    // filter.
    return request.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).trimmed();
}

// Brings ids sent as numbers and as texts to one form, so 7 and "7" compare equal.
QString idText(const QJsonValue &id)
{
    return id.isDouble() ? QString::number(qint64(id.toDouble())) : id.toString();
}

struct Dish {
    const char *name;
    qint64 cents;
};

const Dish kDishes[] = {{"Margherita", 899}, {"Pepperoni", 1049}, {"Veggie Supreme", 999}, {"Garlic Bread", 399},
                        {"Chicken Wings", 649}, {"Cola", 199}, {"Lemonade", 249}, {"Meal Deal", 1499}};

// One order item in the backend's shape (choices under "options") or the kiosk's (on the item).
QJsonObject itemFor(QRandomGenerator &rng, bool kioskShape, qint64 &subtotal)
{
    // Each draw moves the shared generator on, so adding, removing or reordering a draw changes
    // all that follows for the same seed.
    const Dish &dish = kDishes[rng.bounded(int(std::size(kDishes)))];
    const int qty = 1 + rng.bounded(3);
    const qint64 line = dish.cents * qty;
    // Adds to the caller's running sum in cents: three Pepperoni at 1049 add 3147.
    subtotal += line;
    QJsonObject item;
    const bool combo = QLatin1String(dish.name) == QLatin1String("Meal Deal");
    if (kioskShape) {
        // In this shape a number tells a combo (2) from a single dish (1), and the key holding the
        // name differs as well.
        item.insert(QStringLiteral("item_type"), combo ? 2 : 1);
        item.insert(combo ? QStringLiteral("combo_name") : QStringLiteral("item_name"), QString::fromLatin1(dish.name));
        item.insert(QStringLiteral("quantity"), qty);
        item.insert(QStringLiteral("item_price"), money(dish.cents));
        item.insert(QStringLiteral("item_total_price"), money(line));
        if (combo) {
            item.insert(QStringLiteral("groups"), QJsonArray{QJsonObject{
                {QStringLiteral("name"), QStringLiteral("Pick a pizza")},
                {QStringLiteral("selected_items"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Margherita")}, {QStringLiteral("price"), 0}}}}}});
        } else if (dish.cents > 800) {
            // Reached by the single dishes above 8.00, which are the three pizzas. The prices of
            // these choices do not enter the line total, which stays the dish price times the
            // quantity.
            item.insert(QStringLiteral("size"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Large")}, {QStringLiteral("price"), 2.0}});
            item.insert(QStringLiteral("crust"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Thin")}, {QStringLiteral("extra_price"), 0}}});
            item.insert(QStringLiteral("additional_ingredients"),
                        QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Cheese")}, {QStringLiteral("qty"), 2}, {QStringLiteral("extra_price"), 0.5}}});
        }
        return item;
    }
    // The backend's shape has no item_type; a reader tells a combo by its combo_name key.
    item.insert(combo ? QStringLiteral("combo_name") : QStringLiteral("item_name"), QString::fromLatin1(dish.name));
    item.insert(QStringLiteral("quantity"), qty);
    item.insert(QStringLiteral("price"), money(dish.cents));
    item.insert(QStringLiteral("total_price"), money(line));
    if (combo) {
        item.insert(QStringLiteral("options"), QJsonObject{{QStringLiteral("combo_items"), QJsonArray{
            QJsonObject{{QStringLiteral("quantity"), 1}, {QStringLiteral("item_name"), QStringLiteral("Pepperoni")}},
            QJsonObject{{QStringLiteral("quantity"), 2}, {QStringLiteral("item_name"), QStringLiteral("Cola")}}}}});
    } else if (rng.bounded(2) == 0) {
        // Half of the single dishes get their options as an object with a key for each kind of
        // choice, the other half as a list, so readers meet both forms.
        item.insert(QStringLiteral("options"), QJsonObject{
            {QStringLiteral("size"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Medium")}}},
            {QStringLiteral("crust"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Stuffed")}}},
            {QStringLiteral("customize_groups"), QJsonArray{QJsonObject{{QStringLiteral("type_name"), QStringLiteral("Onion")}, {QStringLiteral("selected"), QStringLiteral("remove")}}}},
            {QStringLiteral("sides"), QJsonArray{QStringLiteral("Coleslaw")}}});
    } else {
        // In the list form each entry names its own kind in option_type. Only these items carry
        // special instructions.
        item.insert(QStringLiteral("options"), QJsonArray{
            QJsonObject{{QStringLiteral("name"), QStringLiteral("Large")}, {QStringLiteral("option_type"), QStringLiteral("size")}},
            QJsonObject{{QStringLiteral("name"), QStringLiteral("Hot")}, {QStringLiteral("option_type"), QStringLiteral("spicy_level")}},
            QJsonObject{{QStringLiteral("name"), QStringLiteral("Extra olives")}, {QStringLiteral("option_type"), QStringLiteral("extra_topping")}}});
        item.insert(QStringLiteral("special_instructions"), QStringLiteral("Well done"));
    }
    return item;
}

QList<QJsonObject> defaultItems()
{
    const char *const names[] = {"Margherita", "Pepperoni", "Hawaiian", "Veggie Supreme", "BBQ Chicken", "Meat Feast",
                                 "Garlic Bread", "Chicken Wings", "Fries", "Onion Rings", "Coleslaw", "Cola",
                                 "Lemonade", "Water", "Brownie"};
    const char *const categories[] = {"Pizzas", "Sides", "Drinks"};
    QList<QJsonObject> items;
    // 45 items are three rounds through the 15 names. From the second round on a number keeps the
    // names apart: item 15 is "Margherita No. 2" and item 30 "Margherita No. 3".
    for (int i = 0; i < 45; ++i) {
        const int round = i / int(std::size(names));
        QString name = QString::fromLatin1(names[i % std::size(names)]);
        if (round > 0)
            name += QStringLiteral(" No. %1").arg(round + 1);
        // Prices climb from 3.50 in steps of 0.75 and start again after nine items: item 4 costs
        // 6.50, item 8 costs 9.50 and item 9 is back at 3.50.
        const double price = std::round((3.5 + (i % 9) * 0.75) * 100) / 100;
        // The category goes by position, five names to each. Items 3, 10, 17 and so on start
        // switched off, and every fifth item has a null dine-in price, so the menu holds both
        // states and missing prices from the start.
        QJsonObject item{{QStringLiteral("id"), 1000 + i},
                         {QStringLiteral("name"), name},
                         {QStringLiteral("category"), QString::fromLatin1(categories[(i % std::size(names)) / 5])},
                         {QStringLiteral("status"), i % 7 == 3 ? 0 : 1},
                         {QStringLiteral("image"), QStringLiteral("images/menu/pizza_margherita.png")},
                         {QStringLiteral("kiosk_takeaway_price"), price},
                         {QStringLiteral("kiosk_dine_in_price"), i % 5 == 0 ? QJsonValue() : QJsonValue(price + 0.5)},
                         {QStringLiteral("kiosk_delivery_price"), QJsonValue()},
                         {QStringLiteral("kiosk_strike_price"), QJsonValue()},
                         {QStringLiteral("tavo_price"), QJsonValue()},
                         {QStringLiteral("meal_takeaway_price"), price + 3},
                         {QStringLiteral("meal_dine_in_price"), QJsonValue()}};
        items.append(item);
    }
    return items;
}

} // namespace

const QStringList &FakeBackOffice::priceKeys()
{
    // Built once and shared. The order also decides which bad price the price() answer names
    // first.
    static const QStringList k = {QStringLiteral("kiosk_takeaway_price"), QStringLiteral("kiosk_dine_in_price"),
                                  QStringLiteral("kiosk_delivery_price"), QStringLiteral("kiosk_strike_price"),
                                  QStringLiteral("tavo_price"), QStringLiteral("meal_takeaway_price"),
                                  QStringLiteral("meal_dine_in_price")};
    return k;
}

// The same day and seed give the same history. Orders refer to kiosks by id, so the kiosks are
// made first.
FakeBackOffice::FakeBackOffice(QDate today, quint32 seed)
    : m_today(today),
      m_items(defaultItems())
{
    const char *const kioskNames[] = {"Front Kiosk", "Window Kiosk", "Drive Kiosk"};
    for (int k = 0; k < 3; ++k)
        m_kiosks.append(QJsonObject{{QStringLiteral("id"), k + 1}, {QStringLiteral("name"), QString::fromLatin1(kioskNames[k])}});

    QRandomGenerator rng(seed);
    int number = 0;
    // Days run from the oldest to today, so order numbers rise with time; d is 0 for today.
    for (int d = kDays - 1; d >= 0; --d) {
        const QDate day = m_today.addDays(-d);
        // Between 5 and 12 orders a day, at minutes from 10:00 to 21:59.
        const int count = 5 + rng.bounded(8);
        QList<int> minutes;
        for (int i = 0; i < count; ++i)
            minutes.append(10 * 60 + rng.bounded(12 * 60));
        // Sorted before numbers are given out, so a higher number within a day never has an
        // earlier minute.
        std::sort(minutes.begin(), minutes.end());
        for (int i = 0; i < count; ++i) {
            ++number;
            // Even numbers get the kiosk's shape and odd ones the backend's, so both occur on each
            // day.
            const bool kioskShape = number % 2 == 0;
            const int kiosk = 1 + rng.bounded(3);
            // About one order in 14 is void. It stays in the log but is left out of the orders and
            // the reports.
            const bool isVoid = rng.bounded(14) == 0;
            const bool card = rng.bounded(3) != 0;
            const int orderType = 1 + rng.bounded(3);
            qint64 subtotal = 0;
            QJsonArray items;
            const int lines = 1 + rng.bounded(3);
            for (int l = 0; l < lines; ++l)
                items.append(itemFor(rng, kioskShape, subtotal));
            // Only order type 3, delivery, pays the fee of 2.50.
            const qint64 fee = orderType == 3 ? 250 : 0;
            // About one order in six gets a tenth off, cut to whole cents and capped at 5.00: 3147
            // gives 314, and from 5000 upwards it is 500.
            const qint64 discount = rng.bounded(6) == 0 ? std::min<qint64>(500, subtotal / 10) : 0;
            // With a subtotal of 3147, the fee and that discount, the total is 3147 + 250 - 314 =
            // 3083.
            const qint64 total = subtotal + fee - discount;
            const QString time = two(minutes[i] / 60) + QLatin1Char(':') + two(minutes[i] % 60) + QLatin1Char(':') + two(rng.bounded(60));
            const QString number4 = QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));

            QJsonObject order;
            order.insert(QStringLiteral("id"), number);
            order.insert(QStringLiteral("log_id"), 50000 + number);
            // A void order shows "-" but still uses up a number, so ids have no gaps while visible
            // order numbers do. Order 42 at kiosk 2 reads "K2-0042".
            order.insert(QStringLiteral("order_number"), isVoid ? QStringLiteral("-") : QStringLiteral("K%1-%2").arg(kiosk).arg(number4));
            order.insert(QStringLiteral("kiosk_id"), kiosk);
            order.insert(QStringLiteral("kiosk_name"), m_kiosks.at(kiosk - 1).toObject().value(QStringLiteral("name")));
            order.insert(QStringLiteral("status"), isVoid ? QStringLiteral("failed") : QStringLiteral("completed"));
            order.insert(QStringLiteral("payment_status"), isVoid ? QStringLiteral("failed") : QStringLiteral("paid"));
            // Today's orders are still pending and those of earlier days are completed; a void one
            // is cancelled on either.
            order.insert(QStringLiteral("order_status"), isVoid ? QStringLiteral("Cancelled") : (d == 0 ? QStringLiteral("Pending") : QStringLiteral("Completed")));
            order.insert(QStringLiteral("total"), money(total));
            order.insert(QStringLiteral("subtotal"), money(subtotal));
            // Orders 1, 5, 9 and so on lack the key altogether, so readers have to cope with a
            // missing customer name.
            if (number % 4 != 1)
                order.insert(QStringLiteral("customer_name"), QStringLiteral("Guest %1").arg(100 + number % 57));
            if (kioskShape) {
                // In the kiosk's shape the time has no zone mark, the type and payment are
                // numbers, and coupon keys exist only with a discount. The delivery fee has no key
                // of its own and shows only in the total.
                order.insert(QStringLiteral("created_at"), day.toString(Qt::ISODate) + QLatin1Char('T') + time);
                order.insert(QStringLiteral("order_type"), orderType);
                order.insert(QStringLiteral("payment_method"), card ? 2 : 1);
                if (discount > 0) {
                    order.insert(QStringLiteral("coupon_amount"), money(discount));
                    order.insert(QStringLiteral("coupon_code"), QStringLiteral("SAVE5"));
                }
                order.insert(QStringLiteral("items"), items);
            } else {
                // In the backend's shape the time ends in Z, the type and payment are words, and
                // the fee and discount are written even when they are 0.
                order.insert(QStringLiteral("created_at"), day.toString(Qt::ISODate) + QLatin1Char('T') + time + QLatin1Char('Z'));
                order.insert(QStringLiteral("order_type"), orderType == 1 ? QStringLiteral("takeaway") : orderType == 2 ? QStringLiteral("dine_in") : QStringLiteral("delivery"));
                order.insert(QStringLiteral("payment_method"), card ? QStringLiteral("Card") : QStringLiteral("Cash"));
                order.insert(QStringLiteral("delivery_fee"), money(fee));
                order.insert(QStringLiteral("discount_amount"), money(discount));
                order.insert(QStringLiteral("order_items"), items);
            }
            if (card) {
                // One session text ties the order's transaction_id to both log events; order 42
                // gets "sess_900042". Cash orders have neither the id nor the log.
                const QString session = QStringLiteral("sess_%1").arg(900000 + number);
                order.insert(QStringLiteral("transaction_id"), session);
                QJsonArray log{QJsonObject{{QStringLiteral("event"), QStringLiteral("payment_initiated")},
                                           {QStringLiteral("time"), time},
                                           {QStringLiteral("dojo_session_id"), session},
                                           {QStringLiteral("payment_type"), QStringLiteral("dojo")}}};
                // The second event is the outcome and agrees with the order's payment status:
                // failed for a void order, captured otherwise.
                log.append(QJsonObject{{QStringLiteral("event"), isVoid ? QStringLiteral("payment_failed") : QStringLiteral("payment_captured")},
                                       {QStringLiteral("time"), time},
                                       {QStringLiteral("dojo_session_id"), session}});
                order.insert(QStringLiteral("transaction_log"), log);
            }
            // These keys give both shapes one way to be filtered and summed, so the report code
            // need not know how an order spells its payment or total.
            order.insert(QStringLiteral("$placed"), !isVoid);
            order.insert(QStringLiteral("$card"), card);
            order.insert(QStringLiteral("$total_cents"), double(total));
            // Oldest orders come first in the loop and each goes to the front, so the log ends up
            // newest first. The grouping in reportsPage() depends on this.
            m_logs.prepend(order);
        }
    }
}

// Unlike the pages sent to clients, these copies keep their "$" keys, newest first and without the
// void orders.
QList<QJsonObject> FakeBackOffice::orders() const
{
    QList<QJsonObject> result;
    for (const QJsonObject &log : m_logs) {
        if (log.value(QStringLiteral("$placed")).toBool())
            result.append(log);
    }
    return result;
}

// Fills in what the given order lacks and keeps what it has, except for the id and the "$" keys,
// which are always set here.
void FakeBackOffice::addPlacedOrder(QJsonObject order)
{
    ++m_placed;
    // The counter grows even when the order brings its own number, so the first generated one need
    // not be D-0001.
    if (!order.contains(QStringLiteral("order_number")))
        order.insert(QStringLiteral("order_number"), QStringLiteral("D-%1").arg(m_placed, 4, 10, QLatin1Char('0')));
    if (!order.contains(QStringLiteral("created_at")))
        order.insert(QStringLiteral("created_at"), QDateTime::currentDateTime().toString(Qt::ISODate));
    order.insert(QStringLiteral("id"), 100000 + m_placed);
    order.insert(QStringLiteral("$placed"), true);
    // Only the number 2 means card, as in the kiosk's shape; a text or a missing method reads as 0
    // and counts as cash.
    const bool card = order.value(QStringLiteral("payment_method")).toInt() == 2;
    order.insert(QStringLiteral("$card"), card);
    // The rounding matters because reportsPage() cuts the value to whole cents: 19.99 * 100 comes
    // out just below 1999 and would lose a cent.
    order.insert(QStringLiteral("$total_cents"), std::round(order.value(QStringLiteral("total")).toDouble() * 100));
    if (!order.contains(QStringLiteral("payment_status")))
        order.insert(QStringLiteral("payment_status"), QStringLiteral("paid"));
    if (!order.contains(QStringLiteral("order_status")))
        order.insert(QStringLiteral("order_status"), QStringLiteral("Pending"));
    // Goes to the front whatever its created_at says, so orders have to be added in the order of
    // their days to keep the log newest first.
    m_logs.prepend(order);
}

namespace {

// The record as the backend sends it: the fake's own bookkeeping ("$" keys) left out.
QJsonObject published(QJsonObject order)
{
    // keys() returns a list of its own, so removing entries does not disturb the loop. The order
    // is a copy too, and the log keeps its "$" keys.
    for (const QString &key : order.keys()) {
        if (key.startsWith(QLatin1Char('$')))
            order.remove(key);
    }
    return order;
}

} // namespace

// Serves two requests: with logs set, void orders are included and the kiosk filter is ignored.
QJsonObject FakeBackOffice::ordersPage(const FakeRequest &request, bool logs) const
{
    const int limit = intQuery(request, "limit", 20);
    const int page = intQuery(request, "page", 1);
    const QString from = textQuery(request, "from_date");
    const QString to = textQuery(request, "to_date");
    const QString kiosk = textQuery(request, "kiosk_id");
    const QString number = textQuery(request, "order_number");
    QList<QJsonObject> matching;
    for (const QJsonObject &order : m_logs) {
        if (!logs && !order.value(QStringLiteral("$placed")).toBool())
            continue;
        const QString day = dayOf(order);
        // Both ends are included and either may be left out; the same date for both selects a
        // single day.
        if ((!from.isEmpty() && day < from) || (!to.isEmpty() && day > to))
            continue;
        if (!logs && !kiosk.isEmpty() && idText(order.value(QStringLiteral("kiosk_id"))) != kiosk)
            continue;
        // Part of a number is enough and case does not matter, so "k2" finds "K2-0042".
        if (!number.isEmpty() && !order.value(QStringLiteral("order_number")).toString().contains(number, Qt::CaseInsensitive))
            continue;
        matching.append(order);
    }
    QJsonArray pageOrders;
    // Page 2 with a limit of 20 covers the indexes 20 to 39. A page past the end gives an empty
    // list, not an error.
    for (int i = (page - 1) * limit; i < std::min<int>(int(matching.size()), page * limit); ++i)
        pageOrders.append(published(matching.at(i)));
    // The total counts all matches, not just those on this page, so a client can work out the
    // number of pages.
    return QJsonObject{{QStringLiteral("orders"), pageOrders}, {QStringLiteral("total"), int(matching.size())}};
}

// Groups the placed orders into one record a day, so limit and page count days here and not
// orders.
QJsonObject FakeBackOffice::reportsPage(const FakeRequest &request) const
{
    const int limit = intQuery(request, "limit", 20);
    const int page = intQuery(request, "page", 1);
    const QString from = textQuery(request, "from_date");
    const QString to = textQuery(request, "to_date");
    const QString kiosk = textQuery(request, "kiosk_id");
    // Sums in cents; they become decimals only in the records below.
    struct Day {
        QString date;
        int orders = 0;
        qint64 cash = 0;
        qint64 card = 0;
    };
    QList<Day> days; // newest first, as the logs are
    for (const QJsonObject &order : m_logs) {
        if (!order.value(QStringLiteral("$placed")).toBool())
            continue;
        const QString day = dayOf(order);
        if ((!from.isEmpty() && day < from) || (!to.isEmpty() && day > to))
            continue;
        if (!kiosk.isEmpty() && idText(order.value(QStringLiteral("kiosk_id"))) != kiosk)
            continue;
        // Compares only with the last group, which is enough because orders of one day stand
        // together in the log; a day that came up again later would get a second record.
        if (days.isEmpty() || days.last().date != day)
            days.append(Day{day});
        Day &d = days.last();
        ++d.orders;
        // The conditional below picks one of the two sums by reference, so each order adds to
        // either card or cash.
        const qint64 cents = qint64(order.value(QStringLiteral("$total_cents")).toDouble());
        (order.value(QStringLiteral("$card")).toBool() ? d.card : d.cash) += cents;
    }
    // Summed over all matching days before paging, so the summary is the same on each page.
    qint64 cash = 0, card = 0;
    for (const Day &d : days) {
        cash += d.cash;
        card += d.card;
    }
    QJsonArray records;
    for (int i = (page - 1) * limit; i < std::min<int>(int(days.size()), page * limit); ++i) {
        const Day &d = days.at(i);
        records.append(QJsonObject{{QStringLiteral("order_date"), d.date},
                                   {QStringLiteral("vendor_name"), QString::fromLatin1(kVendor)},
                                   {QStringLiteral("branch_name"), QString::fromLatin1(kBranch)},
                                   {QStringLiteral("branch_address"), QStringLiteral("1 High Street, Leeds")},
                                   {QStringLiteral("branch_phone"), QStringLiteral("0113 496 0000")},
                                   {QStringLiteral("branch_email"), QStringLiteral("highstreet@example.com")},
                                   {QStringLiteral("total_orders"), d.orders},
                                   {QStringLiteral("cash_amount"), money(d.cash)},
                                   {QStringLiteral("card_amount"), money(d.card)},
                                   {QStringLiteral("total_amount"), money(d.cash + d.card)}});
    }
    // The strict comparison keeps an exactly full last page from promising more: with 40 days and
    // a limit of 20, page 2 gives 40 < 40, which is false. The kiosk list is not narrowed by the
    // filter.
    return QJsonObject{{QStringLiteral("records"), records},
                       {QStringLiteral("has_more"), page * limit < days.size()},
                       {QStringLiteral("summary"), QJsonObject{{QStringLiteral("cash_amount"), money(cash)},
                                                               {QStringLiteral("card_amount"), money(card)},
                                                               {QStringLiteral("total_amount"), money(cash + card)}}},
                       {QStringLiteral("kiosks"), m_kiosks}};
}

QJsonObject FakeBackOffice::itemsPage(const FakeRequest &request) const
{
    // With the default of 30, the 45 items make a first page of 30 with more to come and a second
    // of 15.
    const int limit = intQuery(request, "limit", 30);
    const int page = intQuery(request, "page", 1);
    const QString search = textQuery(request, "search");
    const QString status = textQuery(request, "status");
    QList<QJsonObject> matching;
    for (const QJsonObject &item : m_items) {
        if (!search.isEmpty() && !item.value(QStringLiteral("name")).toString().contains(search, Qt::CaseInsensitive))
            continue;
        // Compared as text, so "0" and "1" select items switched off and on, and another value
        // finds nothing instead of being ignored.
        if (!status.isEmpty() && QString::number(item.value(QStringLiteral("status")).toInt()) != status)
            continue;
        matching.append(item);
    }
    QJsonArray items;
    for (int i = (page - 1) * limit; i < std::min<int>(int(matching.size()), page * limit); ++i)
        items.append(matching.at(i));
    return QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("has_more"), page * limit < matching.size()}};
}

int FakeBackOffice::indexOfItem(const QJsonValue &id) const
{
    // A missing or null id is turned away first, because idText() would make it an empty text.
    // After that, 1003 and "1003" both find the same item.
    if (!id.isDouble() && !id.isString())
        return -1;
    for (int i = 0; i < m_items.size(); ++i) {
        if (idText(m_items.at(i).value(QStringLiteral("id"))) == idText(id))
            return i;
    }
    return -1;
}

// Both checks come before the change, so a refused request leaves the item as it was; an unknown
// item is reported before a bad field.
FakeAnswer FakeBackOffice::toggle(const FakeRequest &request)
{
    const QJsonObject body = request.jsonObject();
    const int index = indexOfItem(body.value(QStringLiteral("item_id")));
    if (index < 0)
        return FakeAnswer::failure(QStringLiteral("Item not found."), 404);
    // Only a real JSON boolean passes; 1 or "true" is refused with 422.
    if (!body.value(QStringLiteral("enabled")).isBool())
        return FakeAnswer::failure(QStringLiteral("The enabled field must be true or false."), 422);
    // Stored as 1 or 0, the form the status filter in itemsPage() reads.
    m_items[index].insert(QStringLiteral("status"), body.value(QStringLiteral("enabled")).toBool() ? 1 : 0);
    // The callback is optional and runs after the change is stored, so it receives the new state.
    if (onItemChanged)
        onItemChanged(m_items.at(index));
    // The id goes back in the type the request used, number or text.
    return FakeAnswer::ok(QJsonObject{{QStringLiteral("item_id"), body.value(QStringLiteral("item_id"))},
                                      {QStringLiteral("status"), m_items.at(index).value(QStringLiteral("status"))}});
}

FakeAnswer FakeBackOffice::price(const FakeRequest &request)
{
    const QJsonObject body = request.jsonObject();
    const int index = indexOfItem(body.value(QStringLiteral("item_id")));
    if (index < 0)
        return FakeAnswer::failure(QStringLiteral("Item not found."), 404);
    // A strict backend: all seven prices, each a number of at least 0.
    for (const QString &key : priceKeys()) {
        // Tells an absent key from a null one: null passes this check and fails the next with the
        // other message.
        if (!body.contains(key))
            return FakeAnswer::failure(QStringLiteral("The %1 field is required.").arg(key), 422);
        // Zero is allowed, while texts and nulls are not. The nulls in the starting menu therefore
        // cannot be sent back unchanged.
        const QJsonValue v = body.value(key);
        if (!v.isDouble() || v.toDouble() < 0)
            return FakeAnswer::failure(QStringLiteral("The %1 must be a number of at least 0.").arg(key), 422);
    }
    QJsonObject data;
    // Writing starts only after all the prices have passed, so a bad last one cannot leave the
    // item half changed.
    for (const QString &key : priceKeys()) {
        m_items[index].insert(key, body.value(key));
        data.insert(key, m_items.at(index).value(key));
    }
    // Called once for the whole set of prices, not once for each.
    if (onItemChanged)
        onItemChanged(m_items.at(index));
    return FakeAnswer::ok(data);
}

void FakeBackOffice::install(FakeHttpServer &backend, std::function<bool(const FakeRequest &)> authorise)
{
    // Wraps an answer so that permission is checked first and a refused request never reaches the
    // data. Both functions are captured by value, because the handlers run after install() has
    // returned. An empty authorise lets all requests through.
    auto guarded = [authorise](std::function<FakeAnswer(const FakeRequest &)> answer) {
        return [authorise, answer](const FakeRequest &request) {
            if (authorise && !authorise(request))
                return FakeAnswer::failure(QStringLiteral("Unauthenticated."), 401);
            return answer(request);
        };
    };
    // The orders and order-logs paths share ordersPage() and differ only in the flag.
    backend.on("GET", QStringLiteral("control-panel/orders"),
               guarded([this](const FakeRequest &r) { return FakeAnswer::ok(ordersPage(r, false)); }));
    backend.on("GET", QStringLiteral("control-panel/order-logs"),
               guarded([this](const FakeRequest &r) { return FakeAnswer::ok(ordersPage(r, true)); }));
    backend.on("GET", QStringLiteral("control-panel/branch-kiosks"),
               guarded([this](const FakeRequest &) { return FakeAnswer::ok(QJsonObject{{QStringLiteral("kiosks"), m_kiosks}}); }));
    backend.on("GET", QStringLiteral("control-panel/reports"),
               guarded([this](const FakeRequest &r) { return FakeAnswer::ok(reportsPage(r)); }));
    backend.on("GET", QStringLiteral("control-panel/items"),
               guarded([this](const FakeRequest &r) { return FakeAnswer::ok(itemsPage(r)); }));
    // The two requests that change the menu build their whole answer themselves, since they can
    // fail; the pages above are wrapped in ok() here.
    backend.on("POST", QStringLiteral("control-panel/item-toggle"), guarded([this](const FakeRequest &r) { return toggle(r); }));
    backend.on("POST", QStringLiteral("control-panel/item-price"), guarded([this](const FakeRequest &r) { return price(r); }));
}

} // namespace kelvo
