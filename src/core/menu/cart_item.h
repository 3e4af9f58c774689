#pragma once

// One line of the customer's cart: a product, how many units, the summary of the chosen options,
// the price of one unit, and every choice the customer made.
//
// Choices are stored as positions in the product's option lists, except spicy and crust choices,
// which are keyed by the group's id from the menu JSON (two groups with the same id share one
// choice). Every selection is optional: an absent map and an empty map are different choices and
// keep two lines apart. Maps keep the order in which the choices were made.

#include "core/menu/menu_data.h"
#include "core/menu/ordered_map.h"

#include <QList>
#include <QString>

#include <optional>

namespace kelvo {

using SpicySelection = OrderedMap<qint64, int>;         // spicy group id -> level position (-1: none)
using CrustSelection = OrderedMap<qint64, QList<int>>;  // crust group id -> option positions, in choice order
using IngredientOptions = OrderedMap<QString, QString>; // "<group>_<ingredient>" -> "regular" / "extra" / "remove"
using CountSelection = OrderedMap<int, int>;            // position -> units (extras, sides, drinks)
using ChoiceSelection = OrderedMap<int, QList<int>>;    // choice group position -> option positions, repeated per unit

// The choices of one unit of one part of a combo line. A part chosen n times gives n equal entries.
struct ComboItemSelection
{
    int groupIndex = 0; // position in the combo's comboGroups
    int itemIndex = 0;  // position in that group's items
    QString summary;
    double unitPrice = 0;
    std::optional<int> selectedSize;
    std::optional<SpicySelection> selectedSpicyGroups;
    std::optional<CrustSelection> selectedCrustGroups;
    std::optional<IngredientOptions> ingredientOptions;
    std::optional<CountSelection> extraQty;
    std::optional<ChoiceSelection> chooseSelections;
    std::optional<CountSelection> selectedSides;
    std::optional<CountSelection> selectedDrinks;

    // Same part with the same choices; summary and price follow from those and are not compared.
    bool isSameAs(const ComboItemSelection &other) const;
};

// The optional part of a cart line, named at the call site:
//   CartItem(product, 1, summary, 8.0, {.selectedSize = 0, .isMeal = true})
struct CartLineChoices
{
    std::optional<int> selectedSize;
    std::optional<SpicySelection> selectedSpicyGroups;
    std::optional<CrustSelection> selectedCrustGroups;
    std::optional<IngredientOptions> ingredientOptions;
    std::optional<CountSelection> extraQty;
    std::optional<ChoiceSelection> chooseSelections;
    std::optional<CountSelection> selectedSides;
    std::optional<CountSelection> selectedDrinks;
    std::optional<QList<ComboItemSelection>> comboSelections;
    bool isMeal = false;
};

class CartItem
{
    Q_GADGET
    Q_PROPERTY(kelvo::MenuProduct product READ product CONSTANT)
    Q_PROPERTY(int quantity READ quantity CONSTANT)
    Q_PROPERTY(QString summary READ summary CONSTANT)
    Q_PROPERTY(double unitPrice READ unitPrice CONSTANT)
    Q_PROPERTY(double total READ total CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(bool isMeal READ isMeal CONSTANT)
    Q_PROPERTY(bool hasMealSelections READ hasMealSelections CONSTANT)
public:
    CartItem() = default;
    CartItem(MenuProduct product, int quantity, QString summary, double unitPrice,
             CartLineChoices choices = {});

    // The key of one ingredient in ingredientOptions: "0_1" is the second ingredient of the
    // first customise group.
    static QString ingredientKey(int groupIndex, int ingredientIndex);

    const MenuProduct &product() const { return m_product; }
    int quantity() const { return m_quantity; }
    // The only change a line allows after it is built: merging, the cart's stepper and the
    // combo section count units with it.
    void setQuantity(int quantity) { m_quantity = quantity; }
    const QString &summary() const { return m_summary; }
    double unitPrice() const { return m_unitPrice; }

    const std::optional<int> &selectedSize() const { return m_choices.selectedSize; }
    const std::optional<SpicySelection> &selectedSpicyGroups() const { return m_choices.selectedSpicyGroups; }
    const std::optional<CrustSelection> &selectedCrustGroups() const { return m_choices.selectedCrustGroups; }
    const std::optional<IngredientOptions> &ingredientOptions() const { return m_choices.ingredientOptions; }
    const std::optional<CountSelection> &extraQty() const { return m_choices.extraQty; }
    const std::optional<ChoiceSelection> &chooseSelections() const { return m_choices.chooseSelections; }
    const std::optional<CountSelection> &selectedSides() const { return m_choices.selectedSides; }
    const std::optional<CountSelection> &selectedDrinks() const { return m_choices.selectedDrinks; }
    const std::optional<QList<ComboItemSelection>> &comboSelections() const { return m_choices.comboSelections; }
    bool isMeal() const { return m_choices.isMeal; }
    // All the choices at once, to build an edited copy of the line.
    const CartLineChoices &choices() const { return m_choices; }

    // unitPrice x quantity, unrounded: rounding belongs to Money when the amount is shown or sent.
    double total() const;
    // The product's name, with " - Meal" for a meal line.
    QString displayName() const;
    // Whether the choice groups, sides or drinks hold anything.
    bool hasMealSelections() const;
    // Whether two lines may be merged into one: same product (id and name), same meal flag, same
    // choices. Quantity, summary and unit price are not compared.
    bool isSameAs(const CartItem &other) const;

private:
    MenuProduct m_product;
    int m_quantity = 0;
    QString m_summary;
    double m_unitPrice = 0;
    CartLineChoices m_choices;
};

} // namespace kelvo
