/*
 * Prices and names a product's chosen options, keeping no state between calls. Selections hold
 * positions in the product's add-on lists, with spice and crust choices filed under their group's
 * id. Positions taken from a selection are checked against the list before use, so a choice the
 * product no longer offers is skipped. Amounts are for one unit, and the caller multiplies by the
 * quantity.
 */
#include "ordering/product_pricing.h"

#include <QStringList>

namespace kelvo::pricing {

// The order of the tests decides the price. With a price of 5, a meal price of 8 and a takeaway
// meal price of 0, a meal costs 8 and a declined meal 5.
double basePrice(const MenuProduct &product, bool noMeal)
{
    if (product.isCombo() || product.withoutMeal() || noMeal)
        return product.price();
    if (product.mealTakeawayPrice() > 0)
        return product.mealTakeawayPrice();
    if (product.mealPrice() > 0)
        return product.mealPrice();
    return product.price();
}

double addonsTotal(const MenuProduct &product, int selectedSize, const CrustSelection &crust,
                   const IngredientOptions &ingredients, const CountSelection &extraQty)
{
    if (!product.hasAddon())
        return 0;
    const ProductAddon &addon = *product.addon();
    double sum = 0;
    if (selectedSize >= 0 && selectedSize < addon.sizes.size())
        sum += addon.sizes.at(selectedSize).price;
    for (const CrustGroup &group : addon.crustGroups) {
        // A group id without a selection gives an empty list and adds nothing.
        for (int position : crust.value(group.id)) {
            if (position >= 0 && position < group.options.size())
                sum += group.options.at(position).extraPrice;
        }
    }
    for (int g = 0; g < addon.customizeGroups.size(); ++g) {
        const QList<CustomizeIngredientItem> &items = addon.customizeGroups.at(g).ingredients;
        for (int i = 0; i < items.size(); ++i) {
            // The key joins the group's and the ingredient's positions. A missing key reads as an
            // empty text, which is not "extra", so nothing is charged.
            if (ingredients.value(CartItem::ingredientKey(g, i)) == kExtra)
                sum += items.at(i).price;
        }
    }
    // Walks the product's list, so counts stored for other positions are ignored. An ingredient at
    // 0.50 with 3 units adds 1.50.
    for (int i = 0; i < addon.extraIngredients.size(); ++i)
        sum += addon.extraIngredients.at(i).price * extraQty.value(i, 0);
    return sum;
}

double sidesAndDrinks(const MenuProduct &product, const CountSelection &sides, const CountSelection &drinks)
{
    if (!product.hasAddon())
        return 0;
    const ProductAddon &addon = *product.addon();
    double sum = 0;
    // Walks the selection instead of the product's list, which is why each index needs the range
    // check.
    for (const auto &[index, count] : sides) {
        if (index >= 0 && index < addon.sides.size())
            sum += addon.sides.at(index).price * count;
    }
    for (const auto &[index, count] : drinks) {
        if (index >= 0 && index < addon.drinks.size())
            sum += addon.drinks.at(index).price * count;
    }
    return sum;
}

QString addonSummary(const MenuProduct &product, int selectedSize, const SpicySelection &spicy,
                     const CrustSelection &crust, const IngredientOptions &ingredients,
                     const CountSelection &extraQty)
{
    if (!product.hasAddon())
        return {};
    const ProductAddon &addon = *product.addon();
    QStringList parts;
    if (selectedSize >= 0 && selectedSize < addon.sizes.size())
        parts.append(addon.sizes.at(selectedSize).name);
    for (const SpicyGroup &group : addon.spicyGroups) {
        // -1 stands for no level chosen and fails the range check, so the group is left out of the
        // summary.
        const int level = spicy.value(group.id, -1);
        if (level >= 0 && level < group.levels.size())
            parts.append(group.levels.at(level).name);
    }
    for (const CrustGroup &group : addon.crustGroups) {
        for (int position : crust.value(group.id)) {
            if (position >= 0 && position < group.options.size())
                parts.append(group.options.at(position).name);
        }
    }
    for (int g = 0; g < addon.customizeGroups.size(); ++g) {
        const QList<CustomizeIngredientItem> &items = addon.customizeGroups.at(g).ingredients;
        for (int i = 0; i < items.size(); ++i) {
            // An ingredient without a stored value is written as (Regular).
            const QString value = ingredients.value(CartItem::ingredientKey(g, i), kRegular);
            const QString mark = value == kRemove ? QStringLiteral(" (Remove)")
                : value == kExtra                 ? QStringLiteral(" (Extra)")
                                                  : QStringLiteral(" (Regular)");
            parts.append(items.at(i).name + mark);
        }
    }
    for (int i = 0; i < addon.extraIngredients.size(); ++i) {
        const int units = extraQty.value(i, 0);
        // One unit gives just the name, two give "name x 2", and zero leaves the ingredient out.
        if (units == 1)
            parts.append(addon.extraIngredients.at(i).name);
        else if (units >= 2)
            parts.append(addon.extraIngredients.at(i).name + QStringLiteral(" x ") + QString::number(units));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace kelvo::pricing
