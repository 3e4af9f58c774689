#pragma once

// The prices and the summary of a product's own options, as the product sheet shows them and a
// combo part's default line is charged. Positions outside the product's lists add nothing.

#include "core/menu/cart_item.h"

namespace kelvo::pricing {

// The price of one unit before options: the product's price for a combo, a product without a
// meal, or a declined meal; else the takeaway meal price, the meal price, or the price, the
// first that is above 0.
double basePrice(const MenuProduct &product, bool noMeal);

// The options' surcharge for one unit: the chosen size, the chosen crust options (looked up by
// each crust group's id), the ingredients on "extra" and the additional ingredients' units.
double addonsTotal(const MenuProduct &product, int selectedSize, const CrustSelection &crust,
                   const IngredientOptions &ingredients, const CountSelection &extraQty);

// Sides and drinks of a line at the menu's current prices (index -> count).
double sidesAndDrinks(const MenuProduct &product, const CountSelection &sides, const CountSelection &drinks);

// The summary of the product sheet's options: size, spice levels, crust options, every
// ingredient with (Regular) / (Extra) / (Remove), additional ingredients with their units.
QString addonSummary(const MenuProduct &product, int selectedSize, const SpicySelection &spicy,
                     const CrustSelection &crust, const IngredientOptions &ingredients,
                     const CountSelection &extraQty);

inline const QString kRegular = QStringLiteral("regular");
inline const QString kExtra = QStringLiteral("extra");
inline const QString kRemove = QStringLiteral("remove");

} // namespace kelvo::pricing
