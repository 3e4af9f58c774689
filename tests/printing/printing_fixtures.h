/*
 * Builds the products, order printouts and print time that the printing tests feed to the document
 * builders. Products are parsed from JSON once and kept in function statics. goldenOrders() picks
 * their options by group id or position, so the JSON and those selections must change together. An
 * order starts as baseOrder(), gets its lines and, where it has one, its discount, and then goes
 * through setTotals(), which reads both. The sequence of the finished orders matters as well,
 * because a test picks one by index.
 */
#pragma once

// A small menu and orders for the printing tests: every kind of option a receipt prints.

#include "core/menu/cart_item.h"
#include "printing/order_documents.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvo::printing::fixtures {

// A syntax error in the JSON does not stop here: fromJson() gives a null document, whose object()
// is empty, and the product is built from no fields. A typo in a fixture therefore shows up later,
// not as a parse error.
inline MenuProduct product(const char *json)
{
    return MenuProduct::fromApiJson(QJsonDocument::fromJson(json).object());
}

inline const MenuProduct &burger()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the other product functions do the same.
    static const MenuProduct p = product(R"({"id": 1, "name": "Classic Burger", "price": 4.5})");
    return p;
}

// Every option kind; a strike price above its price.
inline const MenuProduct &pizza()
{
    // Group ids 7 and 9 are the keys of the spicy and crust selections in goldenOrders().
    // Reordering an array here changes what the golden orders contain.
    static const MenuProduct p = product(R"({
        "id": 2, "name": "Pepperoni Pizza", "price": 8.99, "strike_price": 9.99,
        "sizes": [{"name": "Medium", "price": 0}, {"name": "Large", "price": 2}],
        "kiosk_spicy_groups": [{"id": 7, "type_label": "Heat", "options": [{"name": "Mild"}, {"name": "Hot"}]}],
        "kiosk_crust_groups": [{"id": 9, "type_label": "Crust",
                                "options": [{"name": "Thin", "extra_price": 0}, {"name": "Stuffed", "extra_price": 1.5}]}],
        "customize_groups": [{"type_name": "Toppings", "ingredients": [
            {"name": "Cheese", "takeaway_price": 0.5}, {"name": "Onion", "takeaway_price": 0.3}, {"name": "Olives"}]}],
        "additional_ingredients": [{"name": "Jalapeños", "takeaway_price": 0.6, "extra_price": 0},
                                   {"name": "Bacon", "takeaway_price": 1, "extra_price": 0}],
        "choose_groups": [{"name": "Choose your Sauce", "options": [{"name": "BBQ", "price": 0}, {"name": "Garlic", "price": 0.25}]},
                          {"name": "Choose your Drink", "options": [{"name": "Cola", "price": 0}, {"name": "Café Latte", "price": 1.2}]}],
        "sides": {"items": [{"name": "Fries", "price": 1.5}, {"name": "Wedges", "price": 2}]},
        "drinks": {"items": [{"name": "Water", "price": 0}, {"name": "Orange Juice", "price": 1.8}]}
    })");
    return p;
}

// A combo: a main from the first group, drinks from the second.
inline const MenuProduct &burgerDeal()
{
    // Group 0 holds the mains and group 1 the drinks, the numbers unit() takes. Only the
    // Cheeseburger has ingredients and only the Cola has sizes.
    static const MenuProduct p = product(R"({
        "id": 3, "name": "Burger Deal", "price": 11, "is_combo": true,
        "groups": [
          {"name": "Mains", "items": [
             {"item_id": 11, "name": "Cheeseburger", "price": 0,
              "customize_groups": [{"ingredients": [{"name": "Pickles"}, {"name": "Onion"}]}]},
             {"item_id": 12, "name": "Chicken Wrap", "price": 0}]},
          {"name": "Drinks", "max_items": 3, "items": [
             {"item_id": 21, "name": "Cola", "price": 0,
              "sizes": [{"name": "Regular", "price": 0}, {"name": "Large", "price": 0.5}]},
             {"item_id": 22, "name": "Lemonade", "price": 0}]}
        ]
    })");
    return p;
}

inline const MenuProduct &longNamed()
{
    // The name has 68 characters, more than the 42 columns of a receipt row, so it cannot print on
    // one line.
    static const MenuProduct p = product(R"({"id": 4, "name": "Extra Large Triple Pepperoni Feast With Stuffed Crust And Garlic Dip", "price": 17.5})");
    return p;
}

// Takes CartLineChoices so that a call can name just the fields it sets, but copies only the size
// and the ingredient options; other choices in c are dropped.
inline ComboItemSelection unit(int group, int item, CartLineChoices c = {})
{
    ComboItemSelection s;
    s.groupIndex = group;
    s.itemIndex = item;
    s.selectedSize = c.selectedSize;
    s.ingredientOptions = c.ingredientOptions;
    return s;
}

inline QDateTime printedAt()
{
    // A fixed time keeps the documents equal on each run, and its one-digit parts show whether
    // zeros are padded: 05/03/2025 09:07:02.
    return QDateTime(QDate(2025, 3, 5), QTime(9, 7, 2));
}

// Leaves the lines, discount and totals to the caller. It returns by value, so one order can
// change its store or currency without touching the others.
inline OrderPrintout baseOrder()
{
    OrderPrintout o;
    o.orderNumber = QStringLiteral("A-101");
    o.orderType = 1;
    o.paymentLabel = paymentLabel(kPayAtCounter);
    o.store = {QStringLiteral("Kelvo Pizza"), QStringLiteral("High Street"), QStringLiteral("1 High Street, Leeds"),
               QStringLiteral("0113 496 0000"), QStringLiteral("highstreet@example.com")};
    o.kioskName = QStringLiteral("Kiosk 1");
    o.currencySymbol = QStringLiteral("£");
    o.printedAt = printedAt();
    return o;
}

// Call this after the lines and the discount are set; later changes do not reach the stored sums.
inline void setTotals(OrderPrintout &o)
{
    double sum = 0;
    for (const CartItem &line : o.lines)
        sum += line.total();
    o.subtotal = sum;
    // Line totals of 13.49 with a discount of 2 give subtotal 13.49 and total 11.49. A discount
    // above the sum gives 0, not a negative total.
    o.total = std::max(0.0, sum - o.discount);
}

// The documents of the golden files, by name.
inline QList<QPair<QString, OrderPrintout>> goldenOrders()
{
    // Add new orders at the end: the builtin printer test takes value(1) as the order with every
    // option.
    QList<QPair<QString, OrderPrintout>> orders;

    OrderPrintout plain = baseOrder();
    plain.lines = {CartItem(burger(), 2, {}, 4.5)};
    setTotals(plain);
    orders.append({QStringLiteral("plain"), plain});

    // Traced through pizza(): size 1 is Large, spicy group 7 option 1 is Hot, crust group 9 option
    // 1 is Stuffed, and ingredient "0_1" is the Onion, removed. The sauces {1, 0, 1} name Garlic
    // twice with BBQ between, so equal choices are not neighbours.
    OrderPrintout options = baseOrder();
    options.orderType = 2;
    options.lines = {
        CartItem(pizza(), 1, {}, 14.54,
                 {.selectedSize = 1,
                  .selectedSpicyGroups = SpicySelection{{7, 1}},
                  .selectedCrustGroups = CrustSelection{{9, {1}}},
                  .ingredientOptions = IngredientOptions{{"0_0", "extra"}, {"0_1", "remove"}, {"0_2", "REGULAR"}},
                  .extraQty = CountSelection{{0, 1}, {1, 2}},
                  .chooseSelections = ChoiceSelection{{0, {1, 0, 1}}, {1, {1}}},
                  .selectedSides = CountSelection{{0, 2}},
                  .selectedDrinks = CountSelection{{1, 1}},
                  .isMeal = true}),
        // Strike price 9.99 above the line's price: a WAS/SAVE line.
        CartItem(pizza(), 2, {}, 8.99, {.selectedSize = 0}),
    };
    setTotals(options);
    orders.append({QStringLiteral("options"), options});

    // The price 11.5 is the deal's 11 plus 0.5 for the Large Cola. The two Colas differ in size
    // while the two Lemonades are equal, so the order holds both kinds of repeat.
    OrderPrintout combo = baseOrder();
    combo.lines = {CartItem(burgerDeal(), 1, {}, 11.5,
                            {.comboSelections = QList<ComboItemSelection>{
                                 unit(0, 0, {.ingredientOptions = IngredientOptions{{"0_0", "remove"}}}),
                                 unit(1, 0, {.selectedSize = 0}),
                                 unit(1, 0, {.selectedSize = 1}),
                                 unit(1, 1),
                                 unit(1, 1),
                             }})};
    setTotals(combo);
    orders.append({QStringLiteral("combo"), combo});

    OrderPrintout coupon = baseOrder();
    coupon.orderType = 3;
    coupon.lines = {CartItem(burger(), 1, {}, 4.5), CartItem(pizza(), 1, {}, 8.99, {.selectedSize = 0})};
    // Must be set before setTotals(), which subtracts it. The amount is given here, not worked out
    // from the coupon code.
    coupon.discount = 2;
    coupon.couponApplied = true;
    coupon.couponCode = QStringLiteral("WELCOME10");
    setTotals(coupon);
    orders.append({QStringLiteral("coupon"), coupon});

    OrderPrintout card = baseOrder();
    card.currencySymbol = QStringLiteral("€");
    card.paymentLabel = paymentLabel(kPayByCard);
    // The text has CRLF line ends, trailing blanks and an empty line in the middle. Its 9.00
    // agrees with two burgers at 4.50.
    card.cardReceipt = QStringLiteral("CUSTOMER COPY  \r\nVISA ************1234\r\nAMOUNT EUR 9.00\r\n\r\nAPPROVED   ");
    card.lines = {CartItem(burger(), 2, {}, 4.5)};
    setTotals(card);
    orders.append({QStringLiteral("card"), card});

    OrderPrintout longName = baseOrder();
    // The order number, vendor name and email are empty, so the golden file shows how missing
    // fields print.
    longName.orderNumber.clear();
    longName.store.vendorName.clear();
    longName.store.email.clear();
    // This name has 36 characters. In the escpos tests infoRow() keeps 35 beside the label
    // "Kiosk:" and moves 36 to a line of their own.
    longName.kioskName = QStringLiteral("Self-Order Kiosk Near The Front Door");
    longName.lines = {CartItem(longNamed(), 12, {}, 17.5)};
    setTotals(longName);
    orders.append({QStringLiteral("long_name"), longName});

    return orders;
}

} // namespace kelvo::printing::fixtures
