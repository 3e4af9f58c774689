/*
 * Supplies the staff print tests with orders, a dated report record and report rows as loose
 * QVariantMaps, the form the data has after JSON parsing. The two order functions carry the same
 * kinds of facts under different keys, so the code under test has to read both shapes. Values are
 * uneven: numbers as strings, empty names, entries of the wrong type and absent keys. The report
 * record and its rows belong together, since its amounts are the totals of those rows.
 */
#pragma once

// Orders and report rows as the back office receives them, for the staff prints' tests: the
// back office shape and the shape this kiosk sends with its orders.

#include "printing/staff_documents.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace kelvo::printing::staff_fixtures {

// Values keep their JSON kind, so "2" arrives as a string and 1 as a number. Malformed JSON gives
// an empty map and no error.
inline QVariantMap fromJson(const char *json)
{
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

// Only the currency symbol varies between callers; the store and kiosk are the same as in the
// receipt fixtures' baseOrder().
inline StaffPrintContext context(const QString &symbol = QStringLiteral("£"))
{
    StaffPrintContext c;
    c.store = {QStringLiteral("Kelvo Pizza"), QStringLiteral("High Street"), QStringLiteral("1 High Street, Leeds"),
               QStringLiteral("0113 496 0000"), QStringLiteral("highstreet@example.com")};
    c.kioskName = QStringLiteral("Kiosk 1");
    c.currencySymbol = symbol;
    return c;
}

// The back office shape: choices under "options" (a map, or a list), a combo's parts as
// "combo_items", a delivery fee and a discount.
inline QVariantMap backOfficeOrder()
{
    // 31.47 plus the fee 2.5 less the discount 1.5 is the total 32.47. A line's price comes as
    // total_price, item_total_price or item_price, and Water has neither price nor quantity. The
    // entries 7, "x" and "not an item" are not objects, so a reader must check an entry's type
    // before its keys. The blanks around the order number and the capitals of "REMOVE" bring
    // trimming and letter case into the test.
    return fromJson(R"({
        "order_number": " A-17 ", "status": "completed", "payment_status": "paid",
        "order_type": "delivery", "created_at": "2025-03-05T09:07:41.000000Z",
        "customer_name": "Jamie", "payment_method": "card",
        "subtotal": 31.47, "delivery_fee": 2.5, "discount_amount": 1.5, "total": 32.47,
        "items": [
          {"item_name": "Pepperoni Pizza", "quantity": 1, "total_price": 16.49, "options": {
             "size": {"name": "Large"}, "crust": {"name": "Stuffed"}, "spicy_level": "Hot",
             "customize_groups": [{"type_name": "Onions", "selected": "REMOVE"},
                                  {"group_name": "Cheese", "selected": "extra"},
                                  {"selected": "light"},
                                  {"type_name": "Olives", "selected": "regular"},
                                  {"type_name": "Ham", "selected": ""}, 7],
             "additional_ingredients": [{"name": "Jalapeños", "price": 0.6}, {"name": "Basil", "price": 0},
                                        {"name": ""}],
             "choose_groups": [{"selected_options": [{"name": "Garlic Dip"}, {"price": 1}]}],
             "sides": ["Fries", {"name": "Wedges"}],
             "drinks": [{"name": "Cola"}]},
           "special_instructions": "Well done"},
          {"combo_name": "Burger Deal", "quantity": "2", "item_total_price": 11, "options": {
             "combo_items": [{"item_name": "Cheeseburger"}, {"item_name": ""}, {"item_name": "Café Latte"}]}},
          {"name": "Garlic Bread", "item_price": 3.99, "options": [{"name": "With Cheese"}, {"name": ""}, "x"]},
          {"item_name": "Water"},
          "not an item"
        ]
    })");
}

// The shape this kiosk sends: choices as keys of the item, "crust" a list, "extra_price", "qty",
// "coupon_amount", payment method 2, a combo's parts as "groups"; failed, so void.
inline QVariantMap kioskOrder()
{
    // The line totals 15.2 and 11.5 make the subtotal, here the string "26.70", and less the
    // coupon 2.67 that is 24.03. The time has a blank in place of the T and no zone. Extras, sides
    // and drinks count with "qty", but the combo's parts carry the count or the removed ingredient
    // inside the name, as in "2 × Cola".
    return fromJson(R"({
        "order_number": "K-9", "status": "failed", "order_type": 2, "payment_method": 2,
        "created_at": "2025-03-05 18:30:00", "subtotal": "26.70", "coupon_amount": 2.67, "total": 24.03,
        "order_items": [
          {"item_type": 1, "item_id": 2, "item_name": "Pepperoni Pizza - Meal", "quantity": 1,
           "item_price": 15.2, "item_total_price": 15.2,
           "size": {"name": "Large", "price": 2}, "spicy_level": "Mild, Hot",
           "crust": [{"name": "Thin", "extra_price": 0}, {"name": "Cheesy Edge", "extra_price": 1.5}],
           "customize_groups": [{"type_name": "Onion", "selected": "remove"}, {"type_name": "Cheese", "selected": "regular"}],
           "additional_ingredients": [{"name": "Bacon", "qty": 2, "extra_price": 1}],
           "choose_groups": [{"name": "Choose your Sauce", "selected_options": [
               {"name": "BBQ", "price": 0, "qty": 2}, {"name": "Garlic", "price": 0.25, "qty": 1}]}],
           "sides": [{"name": "Fries", "price": 1.5, "qty": 1}],
           "drinks": [{"name": "Orange Juice", "qty": 3, "price": 1.8}]},
          {"item_type": 2, "combo_id": 3, "combo_name": "Burger Deal", "quantity": 1,
           "item_price": 11.5, "item_total_price": 11.5,
           "groups": [{"name": "Mains", "selected_items": [{"name": "Cheeseburger - No Pickles", "price": 0}]},
                      {"name": "Drinks", "selected_items": [{"name": "2 × Cola", "price": 0.5}]}]}
        ]
    })");
}

inline QVariantMap reportRecord()
{
    // The amounts match reportOrders(): 10.35 and 32.47 make 42.82 over two orders, so change both
    // together. The email key is present but empty.
    return fromJson(R"({
        "order_date": "2025-03-05", "vendor_name": "Kelvo Pizza", "branch_name": "High Street",
        "branch_address": "1 High Street, Leeds", "branch_phone": "0113 496 0000", "branch_email": "",
        "total_orders": 2, "cash_amount": 10.35, "card_amount": 32.47, "total_amount": 42.82
    })");
}

inline QVariantList reportOrders()
{
    // In the first row 33.97 less 1.5 is 32.47, and the offset makes 10:07:41 the instant 09:07:41
    // UTC. The second row has a date that cannot be parsed, a numeric order number, a negative
    // discount, and no kiosk name, customer or subtotal. The items are empty objects, so a report
    // can take only their number, 3 and 1.
    return {
        fromJson(R"({"kiosk_name": "Front Kiosk", "created_at": "2025-03-05T10:07:41+01:00",
                     "order_number": "A-17", "customer_name": "Jamie", "payment_method": "card",
                     "items": [{}, {}, {}], "subtotal": 33.97, "discount_amount": 1.5, "total": 32.47})"),
        fromJson(R"({"created_at": "garbage", "order_number": 42, "payment_method": 1,
                     "items": [{}], "discount_amount": -1, "total": 10.35})"),
    };
}

} // namespace kelvo::printing::staff_fixtures
