#pragma once

// What the receipt and the kitchen ticket print below an item: the option texts of a cart line
// or of one part of a combo, and the units of a combo gathered into printable parts.

#include "core/menu/cart_item.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo::printing {

// The eight choices of a cart line or of one combo unit, in one shape.
struct OptionChoices
{
    std::optional<int> selectedSize;
    std::optional<SpicySelection> selectedSpicyGroups;
    std::optional<CrustSelection> selectedCrustGroups;
    std::optional<IngredientOptions> ingredientOptions;
    std::optional<CountSelection> extraQty;
    std::optional<ChoiceSelection> chooseSelections;
    std::optional<CountSelection> selectedSides;
    std::optional<CountSelection> selectedDrinks;

    static OptionChoices of(const CartItem &line);
    static OptionChoices of(const ComboItemSelection &unit);
};

// The receipt's option texts, in this order: size, spice, crust, ingredients, extras, choice
// groups, sides, drinks. Prices follow as " (£0.50)" when above 0. Positions out of range and
// quantities of 0 or less give no text. No addon: no texts.
QStringList customizationLines(const std::optional<ProductAddon> &addon, const OptionChoices &choices,
                               const QString &currencySymbol);

// Which of the kitchen's option texts to give.
enum class KitchenLines {
    All,
    SidesAndDrinksOnly,    // sides, drinks and the choice groups named like sides or drinks
    ExcludeSidesAndDrinks, // everything else
};

// The kitchen ticket's option texts: the modifiers with a leading "- " and prices as "  +£0.50";
// sides, drinks and side-or-drink choice groups without the dash.
QStringList kitchenModifierLines(const std::optional<ProductAddon> &addon, const OptionChoices &choices,
                                 const QString &currencySymbol, KitchenLines which = KitchenLines::All);

// Units of one combo line that print as one line: the same part with the same choices.
struct ComboPart
{
    const ComboGroup *group = nullptr;
    const ComboGroupItem *item = nullptr;
    int groupIndex = 0;
    int units = 0;
    ComboItemSelection selection; // the choices all its units share
};

// The combo line's units gathered into parts, in the order of their first unit. Units of the
// same part with different choices stay apart (the kitchen must see each). Units whose group or
// item is not on the product are left out. Empty for a line that is not a combo or has no units.
// The pointers refer into the line's product, which must outlive the result.
QList<ComboPart> comboParts(const CartItem &line);

// A combo part that the kitchen lists like a side or a drink: not in the combo's first group, or
// in a group named like a side, drink, fries or beverage.
bool isSideOrDrinkPart(const ComboPart &part);

} // namespace kelvo::printing
