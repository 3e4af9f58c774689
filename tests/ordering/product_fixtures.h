// Menu products for the ordering tests, built from menu JSON the way the backend sends it.
#pragma once

#include "core/menu/menu_data.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kelvo::test {

inline MenuProduct productOf(const QJsonObject &json)
{
    return MenuProduct::fromApiJson(json);
}

inline QJsonObject named(const QString &name, double price)
{
    return QJsonObject{{"name", name}, {"price", price}};
}

inline QJsonArray options(std::initializer_list<QJsonObject> list)
{
    QJsonArray a;
    for (const QJsonObject &o : list)
        a.append(o);
    return a;
}

// A burger that can be a meal: 5.00 alone, 7.50 as a meal; sides Fries 1.50 and Salad 2.00,
// drinks Cola 1.00 and Water 0.80 (one of each required); a sauce group (Mayo 0.50, Ketchup 0).
inline QJsonObject mealBurgerJson()
{
    return QJsonObject{
        {"id", 11}, {"name", "Burger"}, {"price", 5.0}, {"meal_price", 7.5}, {"without_meal", false},
        {"choose_groups", options({QJsonObject{{"name", "Sauce"}, {"selection_type", "multiple"}, {"min_choices", 0},
                                               {"max_choices", 2},
                                               {"options", options({named("Mayo", 0.5), named("Ketchup", 0)})}}})},
        {"sides", QJsonObject{{"items", options({named("Fries", 1.5), named("Salad", 2.0)})}, {"min_qty", 1}, {"max_qty", 1}}},
        {"drinks", QJsonObject{{"items", options({named("Cola", 1.0), named("Water", 0.8)})}, {"min_qty", 1}, {"max_qty", 1}}},
    };
}

} // namespace kelvo::test
