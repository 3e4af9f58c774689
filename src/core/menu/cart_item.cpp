/*
 * Answers two questions about a cart line: what it shows (name, total) and whether it equals
 * another line. Equality goes from cheap to costly: product, meal flag, the line's own choices,
 * then the combo parts one by one. A line and a combo part hold the same eight choice fields, so
 * both go through sameChoices.
 */
#include "core/menu/cart_item.h"

namespace kelvo {

namespace {

// Steps shared by a cart line and a combo part: equal sizes and equal selection maps. Both absent
// is equal; absent against present (even empty) is not.
template <typename A, typename B>
bool sameChoices(const A &a, const B &b)
{
    return a.selectedSize == b.selectedSize
        && a.selectedSpicyGroups == b.selectedSpicyGroups
        && a.selectedCrustGroups == b.selectedCrustGroups
        && a.ingredientOptions == b.ingredientOptions
        && a.extraQty == b.extraQty
        && a.chooseSelections == b.chooseSelections
        && a.selectedSides == b.selectedSides
        && a.selectedDrinks == b.selectedDrinks;
}

template <typename Map>
bool hasEntries(const std::optional<Map> &m)
{
    // An absent map and an empty one count alike here, unlike in sameChoices.
    return m.has_value() && !m->isEmpty();
}

} // namespace

bool ComboItemSelection::isSameAs(const ComboItemSelection &other) const
{
    return groupIndex == other.groupIndex && itemIndex == other.itemIndex
        && sameChoices(*this, other);
}

CartItem::CartItem(MenuProduct product, int quantity, QString summary, double unitPrice,
                   CartLineChoices choices)
    : m_product(std::move(product))
    , m_quantity(quantity)
    , m_summary(std::move(summary))
    , m_unitPrice(unitPrice)
    , m_choices(std::move(choices))
{
}

QString CartItem::ingredientKey(int groupIndex, int ingredientIndex)
{
    // The separator keeps positions apart: groups 1 and 11 give "1_12" and "11_2", which would
    // otherwise both read "112".
    return QString::number(groupIndex) + QLatin1Char('_') + QString::number(ingredientIndex);
}

double CartItem::total() const
{
    return m_unitPrice * m_quantity;
}

QString CartItem::displayName() const
{
    return m_choices.isMeal ? m_product.name() + QStringLiteral(" - Meal") : m_product.name();
}

bool CartItem::hasMealSelections() const
{
    return hasEntries(m_choices.chooseSelections) || hasEntries(m_choices.selectedSides)
        || hasEntries(m_choices.selectedDrinks);
}

bool CartItem::isSameAs(const CartItem &other) const
{
    if (m_product.id() != other.m_product.id() || m_product.name() != other.m_product.name())
        return false;
    if (m_choices.isMeal != other.m_choices.isMeal)
        return false;
    if (!sameChoices(m_choices, other.m_choices))
        return false;

    const auto &mine = m_choices.comboSelections;
    const auto &theirs = other.m_choices.comboSelections;
    // The presence check comes first, so that below both lists exist or neither does.
    if (mine.has_value() != theirs.has_value())
        return false;
    if (!mine)
        return true;
    // Equal sizes make every index of the loop valid in both lists.
    if (mine->size() != theirs->size())
        return false;
    // Parts are compared by position, so the same parts in another order make a different line.
    for (qsizetype i = 0; i < mine->size(); ++i) {
        if (!mine->at(i).isSameAs(theirs->at(i)))
            return false;
    }
    return true;
}

} // namespace kelvo
