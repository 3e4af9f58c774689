/*
 * Makes up a week of order logs ending on the given day, without random values, so the same date
 * always gives the same list. One counter runs through both order builders and supplies ids, order
 * numbers and minutes, which keeps ids unique across the two kiosks.
 */
#include "demo_order_logs.h"

#include <QJsonObject>

namespace kelvo::demo {

namespace {

// The amounts must agree with each other when edited: 12.99 + 4.49 = 17.48 for the items, less
// 2.00 discount, plus 2.50 delivery, gives 17.98. Order type and payment method are words here,
// where the kiosk's own shape has numbers.
QJsonObject backOfficeOrder(const QDate &day, int n)
{
    QJsonObject options{
        {QStringLiteral("size"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Large")}}},
        {QStringLiteral("crust"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Stuffed")}}},
        {QStringLiteral("customize_groups"),
         QJsonArray{QJsonObject{{QStringLiteral("type_name"), QStringLiteral("Onions")},
                                {QStringLiteral("selected"), QStringLiteral("remove")}}}},
    };
    // The minute is 10 + n % 40, which stays between 10 and 49 and so always has two digits: order
    // 1 is K1-101 at 12:11.
    return QJsonObject{
        {QStringLiteral("id"), n},
        {QStringLiteral("order_number"), QStringLiteral("K1-%1").arg(100 + n)},
        {QStringLiteral("kiosk_name"), QStringLiteral("Front Kiosk")},
        {QStringLiteral("created_at"), day.toString(Qt::ISODate) + QStringLiteral("T12:%1:00Z").arg(10 + n % 40)},
        {QStringLiteral("customer_name"), QStringLiteral("Sam")},
        {QStringLiteral("order_type"), QStringLiteral("delivery")},
        {QStringLiteral("payment_method"), QStringLiteral("card")},
        {QStringLiteral("payment_status"), QStringLiteral("paid")},
        {QStringLiteral("status"), QStringLiteral("completed")},
        {QStringLiteral("subtotal"), 17.48},
        {QStringLiteral("discount_amount"), 2.0},
        {QStringLiteral("delivery_fee"), 2.5},
        {QStringLiteral("total"), 17.98},
        {QStringLiteral("items"),
         QJsonArray{QJsonObject{{QStringLiteral("item_name"), QStringLiteral("Pepperoni Pizza")},
                                {QStringLiteral("quantity"), 1},
                                {QStringLiteral("total_price"), 12.99},
                                {QStringLiteral("options"), options}},
                    QJsonObject{{QStringLiteral("item_name"), QStringLiteral("Garlic Bread")},
                                {QStringLiteral("quantity"), 1},
                                {QStringLiteral("total_price"), 4.49},
                                {QStringLiteral("special_instructions"), QStringLiteral("Extra crispy")}}}},
    };
}

// Writes the time with a space and no zone, unlike the other shape, so a reader has to cope with
// both. A void order differs only in its status "failed" and the "-" in place of a number; it
// keeps its amounts, so a report must go by the status to leave it out of the takings. The coupon
// takes 1.15 off 11.50, leaving 10.35.
QJsonObject kioskOrder(const QDate &day, int n, bool voided)
{
    return QJsonObject{
        {QStringLiteral("id"), n},
        {QStringLiteral("order_number"), voided ? QStringLiteral("-") : QStringLiteral("K2-%1").arg(200 + n)},
        {QStringLiteral("kiosk_name"), QStringLiteral("Window Kiosk")},
        {QStringLiteral("created_at"), day.toString(Qt::ISODate) + QStringLiteral(" 18:%1:00").arg(10 + n % 40)},
        {QStringLiteral("order_type"), 2},
        {QStringLiteral("payment_method"), 1},
        {QStringLiteral("status"), voided ? QStringLiteral("failed") : QStringLiteral("completed")},
        {QStringLiteral("subtotal"), 11.5},
        {QStringLiteral("coupon_amount"), 1.15},
        {QStringLiteral("total"), 10.35},
        {QStringLiteral("items"),
         QJsonArray{QJsonObject{
             {QStringLiteral("item_type"), 2},
             {QStringLiteral("combo_id"), 3},
             {QStringLiteral("combo_name"), QStringLiteral("Burger Deal")},
             {QStringLiteral("quantity"), 1},
             {QStringLiteral("item_price"), 11.5},
             {QStringLiteral("item_total_price"), 11.5},
             {QStringLiteral("groups"),
              QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Mains")},
                                     {QStringLiteral("selected_items"),
                                      QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Cheeseburger")},
                                                             {QStringLiteral("price"), 0}}}}},
                         QJsonObject{{QStringLiteral("name"), QStringLiteral("Drinks")},
                                     {QStringLiteral("selected_items"),
                                      QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("2 × Cola")},
                                                             {QStringLiteral("price"), 0}}}}}}},
         }}},
    };
}

} // namespace

// Today's orders come first, then each earlier day's.
QJsonArray demoOrderLogs(const QDate &today)
{
    QJsonArray orders;
    int n = 1;
    for (int back = 0; back < 7; ++back) {
        const QDate day = today.addDays(-back);
        orders.append(backOfficeOrder(day, n++));
        orders.append(kioskOrder(day, n++, false));
        // True for 0, 3 and 6 days back, so today has a void order too. The week holds 7 × 2 + 3 =
        // 17 orders, with ids 1 to 17; today's are 1, 2 and the void 3.
        if (back % 3 == 0)
            orders.append(kioskOrder(day, n++, true));
    }
    return orders;
}

} // namespace kelvo::demo
