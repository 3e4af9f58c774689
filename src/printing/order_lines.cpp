/*
 * Translates the choices stored with a cart line into the option texts of the receipt and the
 * kitchen ticket. OptionChoices::of brings a plain line and a combo unit into one shape, so the
 * same two text builders serve both, while comboParts first merges equal units of a combo. Choices
 * are stored as indexes, group ids or keys that refer to the product's add-on, and each is
 * resolved against that menu data; what no longer resolves is left out without an error. The two
 * documents share the helpers for counting and filtering and differ in labels, price format and in
 * which choices carry a price.
 */
#include "printing/order_lines.h"

#include "core/money.h"

#include <algorithm>

namespace kelvo::printing {

namespace {

// Guards the stored indexes before at() is called, which must not be given an index outside the
// list. Negative values are rejected too.
template <typename List>
bool inRange(const List &list, qsizetype index)
{
    return index >= 0 && index < list.size();
}

// " (£0.50)" on the receipt.
QString receiptPrice(double amount, const QString &symbol)
{
    // Written as a negation so that NaN gives no price text either, just like zero and negative
    // amounts.
    if (!(amount > 0))
        return {};
    return QStringLiteral(" (") + symbol + Money::toFixed2(amount) + QLatin1Char(')');
}

// "  +£0.50" on the kitchen ticket.
QString kitchenPrice(double amount, const QString &symbol)
{
    if (!(amount > 0))
        return {};
    return QStringLiteral("  +") + symbol + Money::toFixed2(amount);
}

// "remove" -> "Remove".
QString capitalised(const QString &text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// The choice of every ingredient that is not "regular", in menu order.
struct IngredientChoice
{
    QString name;
    QString choice;
    double price = 0;
};

// Walks the menu rather than the stored options, so the result follows menu order and a stored key
// without a matching ingredient is ignored. An ingredient with no stored key counts as "regular"
// and is left out.
QList<IngredientChoice> ingredientChoices(const ProductAddon &addon, const std::optional<IngredientOptions> &options)
{
    QList<IngredientChoice> result;
    if (!options || options->isEmpty())
        return result;
    for (qsizetype g = 0; g < addon.customizeGroups.size(); ++g) {
        const CustomizeGroup &group = addon.customizeGroups.at(g);
        for (qsizetype i = 0; i < group.ingredients.size(); ++i) {
            const QString choice = options->value(CartItem::ingredientKey(int(g), int(i)), QStringLiteral("regular"));
            if (choice.compare(QLatin1String("regular"), Qt::CaseInsensitive) == 0)
                continue;
            result.append({group.ingredients.at(i).name, choice, group.ingredients.at(i).price});
        }
    }
    return result;
}

// The options of one choice group with how often each was chosen, in order of first choice.
struct CountedOption
{
    const ChooseOption *option = nullptr;
    int count = 0;
};

// Repeated indexes become a count: chosen {2, 0, 2} gives option 2 twice, then option 0 once. The
// results point into the group's options, so they must not outlive the group.
QList<CountedOption> countedOptions(const ChooseGroup &group, const QList<int> &chosen)
{
    QList<CountedOption> result;
    for (const int index : chosen) {
        if (!inRange(group.options, index))
            continue;
        const ChooseOption *option = &group.options.at(index);
        // Comparing addresses identifies the position in the menu, so two options that share a
        // name are still counted apart.
        auto it = std::find_if(result.begin(), result.end(),
                               [option](const CountedOption &c) { return c.option == option; });
        if (it != result.end())
            ++it->count;
        else
            result.append({option, 1});
    }
    return result;
}

// Matches part of the name in any letter case, so "Choose your Drinks" counts as a drink group.
// kitchenModifierLines uses this to decide in which pass a choice group is printed.
bool isSideOrDrinkGroupName(const QString &name)
{
    const QString lower = name.toLower();
    return lower.contains(QLatin1String("side")) || lower.contains(QLatin1String("drink"));
}

// Sides and drinks have the same two forms on both documents.
template <typename Item, typename PriceFn>
void appendCounted(QStringList &out, const QList<Item> &items, const std::optional<CountSelection> &counts,
                   const QString &prefix, PriceFn price)
{
    if (!counts)
        return;
    // The price covers the whole quantity: two fries at 0.50 with the prefix "Side: " give "Side:
    // Fries x 2 (£1.00)" on the receipt. Entries with a quantity of zero or less are skipped, as
    // are indexes outside the menu.
    for (const auto &[index, quantity] : *counts) {
        if (!inRange(items, index) || quantity <= 0)
            continue;
        const Item &item = items.at(index);
        if (quantity == 1)
            out.append(prefix + item.name + price(item.price));
        else
            out.append(prefix + item.name + QStringLiteral(" x ") + QString::number(quantity)
                       + price(item.price * quantity));
    }
}

} // namespace

// The values are matched to the members by position. The order must be the same as in the other
// overload, because swapping two values of the same type would still compile.
OptionChoices OptionChoices::of(const CartItem &line)
{
    return {line.selectedSize(),     line.selectedSpicyGroups(), line.selectedCrustGroups(),
            line.ingredientOptions(), line.extraQty(),            line.chooseSelections(),
            line.selectedSides(),    line.selectedDrinks()};
}

OptionChoices OptionChoices::of(const ComboItemSelection &unit)
{
    return {unit.selectedSize,      unit.selectedSpicyGroups, unit.selectedCrustGroups,
            unit.ingredientOptions, unit.extraQty,            unit.chooseSelections,
            unit.selectedSides,     unit.selectedDrinks};
}

// Builds the receipt texts in a fixed order: size, spice, crust, ingredients, extras, choice
// groups, sides, drinks. The caller adds the indentation. Without an add-on there is nothing to
// resolve the choices against, so the list is empty.
QStringList customizationLines(const std::optional<ProductAddon> &addonOrNone, const OptionChoices &c,
                               const QString &symbol)
{
    QStringList out;
    if (!addonOrNone)
        return out;
    const ProductAddon &addon = *addonOrNone;
    const auto price = [&symbol](double amount) { return receiptPrice(amount, symbol); };

    if (c.selectedSize && inRange(addon.sizes, *c.selectedSize)) {
        const ProductSize &size = addon.sizes.at(*c.selectedSize);
        out.append(QStringLiteral("Size: ") + size.name + price(size.price));
    }
    if (c.selectedSpicyGroups) {
        for (const SpicyGroup &group : addon.spicyGroups) {
            // The stored value is an index into this group's levels, looked up by group id. Going
            // through the menu's groups keeps the lines in menu order; a group without a choice
            // gives none.
            const int *level = c.selectedSpicyGroups->find(group.id);
            if (level && inRange(group.levels, *level))
                out.append(group.typeLabel + QStringLiteral(": ") + group.levels.at(*level).name);
        }
    }
    if (c.selectedCrustGroups) {
        for (const CrustGroup &group : addon.crustGroups) {
            const QList<int> *chosen = c.selectedCrustGroups->find(group.id);
            if (!chosen)
                continue;
            for (const int index : *chosen) {
                if (!inRange(group.options, index))
                    continue;
                const CrustOption &option = group.options.at(index);
                out.append(group.typeLabel + QStringLiteral(": ") + option.name + price(option.extraPrice));
            }
        }
    }
    for (const IngredientChoice &i : ingredientChoices(addon, c.ingredientOptions)) {
        QString text = i.name + QStringLiteral(" (") + capitalised(i.choice) + QLatin1Char(')');
        // Only an added portion costs something, so the price is left off other choices: "Cheese
        // (Extra) (£0.50)", but "Onion (Remove)".
        if (i.choice == QLatin1String("extra"))
            text += price(i.price);
        out.append(text);
    }
    if (c.extraQty) {
        for (const auto &[index, quantity] : *c.extraQty) {
            if (!inRange(addon.extraIngredients, index) || quantity <= 0)
                continue;
            const ExtraIngredient &extra = addon.extraIngredients.at(index);
            if (quantity == 1)
                out.append(QStringLiteral("Extra ") + extra.name + price(extra.price));
            else
                out.append(QStringLiteral("Extra ") + extra.name + QStringLiteral(" x ")
                           + QString::number(quantity) + price(extra.price * quantity));
        }
    }
    if (c.chooseSelections) {
        for (const auto &[groupIndex, chosen] : *c.chooseSelections) {
            if (!inRange(addon.chooseGroups, groupIndex) || chosen.isEmpty())
                continue;
            const ChooseGroup &group = addon.chooseGroups.at(groupIndex);
            QStringList parts;
            // All options of a group share one line, for example "Sauce: Ketchup x2 (£0.60), Mayo"
            // for two ketchups at 0.30 and one free mayo.
            for (const CountedOption &o : countedOptions(group, chosen)) {
                if (o.count == 1)
                    parts.append(o.option->name + price(o.option->price));
                else
                    parts.append(o.option->name + QStringLiteral(" x") + QString::number(o.count)
                                 + price(o.option->price * o.count));
            }
            // A group whose stored indexes are all outside the menu would otherwise print its name
            // with nothing after it.
            if (!parts.isEmpty())
                out.append(group.name + QStringLiteral(": ") + parts.join(QStringLiteral(", ")));
        }
    }
    appendCounted(out, addon.sides, c.selectedSides, QStringLiteral("Side: "), price);
    appendCounted(out, addon.drinks, c.selectedDrinks, QStringLiteral("Drink: "), price);
    return out;
}

// The filter lets the ticket print sides and drinks in a style of their own. ExcludeSidesAndDrinks
// and SidesAndDrinksOnly split the choices between them without overlap; any other value returns
// both kinds in one list.
QStringList kitchenModifierLines(const std::optional<ProductAddon> &addonOrNone, const OptionChoices &c,
                                 const QString &symbol, KitchenLines which)
{
    QStringList out;
    if (!addonOrNone)
        return out;
    const ProductAddon &addon = *addonOrNone;
    const auto price = [&symbol](double amount) { return kitchenPrice(amount, symbol); };
    const bool modifiers = which != KitchenLines::SidesAndDrinksOnly;
    const bool sidesAndDrinks = which != KitchenLines::ExcludeSidesAndDrinks;
    const QString dash = QStringLiteral("- ");

    if (modifiers) {
        if (c.selectedSize && inRange(addon.sizes, *c.selectedSize)) {
            const ProductSize &size = addon.sizes.at(*c.selectedSize);
            out.append(dash + size.name + price(size.price));
        }
        if (c.selectedSpicyGroups) {
            for (const SpicyGroup &group : addon.spicyGroups) {
                const int *level = c.selectedSpicyGroups->find(group.id);
                if (level && inRange(group.levels, *level))
                    out.append(dash + group.levels.at(*level).name);
            }
        }
        if (c.selectedCrustGroups) {
            for (const CrustGroup &group : addon.crustGroups) {
                const QList<int> *chosen = c.selectedCrustGroups->find(group.id);
                if (!chosen)
                    continue;
                for (const int index : *chosen) {
                    // The ticket gives the crust name alone, without the group label and extra
                    // price that the receipt shows.
                    if (inRange(group.options, index))
                        out.append(dash + group.options.at(index).name);
                }
            }
        }
        // No price here, even for an extra portion; on the ticket the choice itself is what
        // matters to this line.
        for (const IngredientChoice &i : ingredientChoices(addon, c.ingredientOptions))
            out.append(dash + i.name + QStringLiteral(" (") + capitalised(i.choice) + QLatin1Char(')'));
        // Extra ingredients have a name and a price like sides and drinks, so the same helper
        // serves: two at 0.50 give "- Cheese x 2  +£1.00".
        appendCounted(out, addon.extraIngredients, c.extraQty, dash, price);
    }
    if (c.chooseSelections) {
        for (const auto &[groupIndex, chosen] : *c.chooseSelections) {
            if (!inRange(addon.chooseGroups, groupIndex) || chosen.isEmpty())
                continue;
            const ChooseGroup &group = addon.chooseGroups.at(groupIndex);
            const bool sideOrDrink = isSideOrDrinkGroupName(group.name);
            // Each choice group belongs to one kind, decided by its name, and is skipped when that
            // kind was not asked for. A "Drinks" group is therefore missing from the modifier pass
            // and appears in the highlighted one.
            if ((sideOrDrink && !sidesAndDrinks) || (!sideOrDrink && !modifiers))
                continue;
            // Sides and drinks carry no dash, matching the entries appended from the add-on's own
            // sides and drinks below.
            const QString prefix = sideOrDrink ? QString() : dash;
            for (const CountedOption &o : countedOptions(group, chosen)) {
                if (o.count == 1)
                    out.append(prefix + o.option->name + price(o.option->price));
                else
                    out.append(prefix + o.option->name + QStringLiteral(" x ") + QString::number(o.count)
                               + price(o.option->price * o.count));
            }
        }
    }
    if (sidesAndDrinks) {
        appendCounted(out, addon.sides, c.selectedSides, QString(), price);
        appendCounted(out, addon.drinks, c.selectedDrinks, QString(), price);
    }
    return out;
}

// Merges equal combo units in order of first appearance: units A, B, A give A with 2 units and B
// with 1. The parts point into the product's combo groups, so they may be used only while the cart
// line's product exists unchanged. A product that is no combo, or a line without selections, gives
// no parts.
QList<ComboPart> comboParts(const CartItem &line)
{
    QList<ComboPart> parts;
    const MenuProduct &product = line.product();
    if (!product.isCombo() || !line.comboSelections())
        return parts;
    const QList<ComboGroup> &groups = product.comboGroups();
    for (const ComboItemSelection &unit : *line.comboSelections()) {
        // isSameAs decides what is equal, and the first unit's selection then stands for all units
        // merged into it.
        auto it = std::find_if(parts.begin(), parts.end(),
                               [&unit](const ComboPart &p) { return p.selection.isSameAs(unit); });
        if (it != parts.end()) {
            ++it->units;
            continue;
        }
        // The group index has to be checked first, since the second test already reads that group.
        if (!inRange(groups, unit.groupIndex) || !inRange(groups.at(unit.groupIndex).items, unit.itemIndex))
            continue;
        const ComboGroup &group = groups.at(unit.groupIndex);
        // A new part starts at one unit; later equal units raise that number above.
        parts.append({&group, &group.items.at(unit.itemIndex), unit.groupIndex, 1, unit});
    }
    return parts;
}

// Any group after the first counts as sides or drinks whatever its name. The first group, index 0,
// counts only if its name contains one of these words, so "Burgers" does not and "Fries" does. The
// word list is wider than the one for choice groups, and a part without a group has an empty name
// that matches nothing.
bool isSideOrDrinkPart(const ComboPart &part)
{
    if (part.groupIndex > 0)
        return true;
    const QString name = part.group ? part.group->name.toLower() : QString();
    return name.contains(QLatin1String("side")) || name.contains(QLatin1String("drink"))
        || name.contains(QLatin1String("fries")) || name.contains(QLatin1String("beverage"));
}

} // namespace kelvo::printing
