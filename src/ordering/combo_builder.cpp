/*
 * Keeps the parts chosen for a combo, prices and describes them, and decides what a tap on an item
 * leads to. m_selections maps a group index to its chosen lines by item index, and each line
 * carries the part's quantity and choices. prefill and load set a starting selection; tap and
 * takesDefault only advise, while put, plus and minus change it by inserting an edited copy of the
 * group's lines. check reports unmet minimums, which buildLine does not test itself. m_expanded
 * holds the one open group, or -1 for none.
 */
#include "ordering/combo_builder.h"

#include "ordering/product_pricing.h"

#include <QStringList>

namespace kelvo {

namespace {

bool anyChoiceSideOrDrink(const ProductAddon &addon)
{
    return !addon.chooseGroups.isEmpty() || !addon.sides.isEmpty() || !addon.drinks.isEmpty();
}

QString countedName(int quantity, const QString &name)
{
    return quantity >= 2 ? QString::number(quantity) + QStringLiteral("x ") + name : name;
}

} // namespace

ComboBuilder::ComboBuilder(MenuProduct combo)
    : m_combo(std::move(combo))
{
}

const ComboGroupItem *ComboBuilder::itemAt(int group, int item) const
{
    if (group < 0 || group >= groups().size())
        return nullptr;
    const QList<ComboGroupItem> &items = groups().at(group).items;
    if (item < 0 || item >= items.size())
        return nullptr;
    return &items.at(item);
}

OrderedMap<int, CartItem> ComboBuilder::groupLines(int group) const
{
    // A copy, empty when nothing is chosen in the group: a change to it counts only once it is
    // inserted back into m_selections.
    return m_selections.value(group);
}

void ComboBuilder::prefill()
{
    for (int g = 0; g < groups().size(); ++g) {
        const ComboGroup &group = groups().at(g);
        // Only a required group with a single plain item is filled, since it leaves nothing to
        // decide: a minimum of 2 gives a line of quantity 2. An item with customisations is left
        // open, even if its defaults would complete it.
        if (group.minItems <= 0 || group.items.size() != 1)
            continue;
        const ComboGroupItem &only = group.items.constFirst();
        const bool plain = !only.product.hasAddon() || !only.product.addon()->hasAnyCustomizations();
        if (needsOwnSheet(only) || !plain)
            continue;
        CartItem line = defaultLine(only);
        line.setQuantity(group.minItems);
        OrderedMap<int, CartItem> lines;
        lines.insert(0, line);
        m_selections.insert(g, lines);
    }
    m_expanded = 0;
}

void ComboBuilder::load(const CartItem &line)
{
    m_selections = {};
    if (line.comboSelections()) {
        for (const ComboItemSelection &s : *line.comboSelections()) {
            const ComboGroupItem *item = itemAt(s.groupIndex, s.itemIndex);
            // An entry whose indexes do not fit this combo is dropped; the others still load.
            if (!item)
                continue;
            OrderedMap<int, CartItem> lines = groupLines(s.groupIndex);
            // buildLine stores one entry per unit, so repeated indexes are counted up again: three
            // entries for one item become a line of quantity 3. The choices and the price of the
            // first entry stand for all of them.
            if (const CartItem *existing = lines.find(s.itemIndex)) {
                CartItem more = *existing;
                more.setQuantity(more.quantity() + 1);
                lines.insert(s.itemIndex, more);
            } else {
                CartLineChoices choices;
                choices.selectedSize = s.selectedSize;
                choices.selectedSpicyGroups = s.selectedSpicyGroups;
                choices.selectedCrustGroups = s.selectedCrustGroups;
                choices.ingredientOptions = s.ingredientOptions;
                choices.extraQty = s.extraQty;
                choices.chooseSelections = s.chooseSelections;
                choices.selectedSides = s.selectedSides;
                choices.selectedDrinks = s.selectedDrinks;
                lines.insert(s.itemIndex, CartItem(item->product, 1, s.summary, s.unitPrice, choices));
            }
            m_selections.insert(s.groupIndex, lines);
        }
    }
    m_expanded = 0;
}

int ComboBuilder::count(int group) const
{
    int sum = 0;
    if (const auto *lines = m_selections.find(group)) {
        for (const auto &entry : *lines)
            sum += entry.second.quantity();
    }
    return sum;
}

bool ComboBuilder::isFull(int group) const
{
    if (group < 0 || group >= groups().size())
        return false;
    const int max = groups().at(group).maxItems;
    // A maximum of 0 means no limit, so such a group is never full.
    return max > 0 && count(group) >= max;
}

bool ComboBuilder::isSatisfied(int group) const
{
    if (group < 0 || group >= groups().size())
        return true;
    const int min = groups().at(group).minItems;
    return min <= 0 || count(group) >= min;
}

int ComboBuilder::totalCount() const
{
    int sum = 0;
    for (const auto &entry : m_selections)
        sum += count(entry.first);
    return sum;
}

bool ComboBuilder::isChosen(int group, int item) const
{
    return partLine(group, item) != nullptr;
}

const CartItem *ComboBuilder::partLine(int group, int item) const
{
    const auto *lines = m_selections.find(group);
    return lines ? lines->find(item) : nullptr;
}

bool ComboBuilder::isCustomisable(int group, int item) const
{
    const ComboGroupItem *entry = itemAt(group, item);
    const CartItem *line = partLine(group, item);
    if (!entry || !line || !entry->hasCustomization)
        return false;
    const bool hasOptions = entry->product.hasAddon() && entry->product.addon()->hasAnyCustomizations();
    // A summary on the line is enough to keep the part editable when its product offers no
    // options.
    return hasOptions || !line->summary().isEmpty();
}

// The units in the group that belong to other items: with 4 chosen, 1 of them this item, the
// result is 3. An item that is not chosen takes nothing off.
int ComboBuilder::usedByOthers(int group, int item) const
{
    const CartItem *line = partLine(group, item);
    return count(group) - (line ? line->quantity() : 0);
}

QList<std::pair<int, CartItem>> ComboBuilder::parts(int group) const
{
    QList<std::pair<int, CartItem>> result;
    if (const auto *lines = m_selections.find(group)) {
        for (const auto &entry : *lines)
            result.append(entry);
    }
    return result;
}

// True when defaults cannot complete the part: a list of sizes needs a pick, and so does a single
// spicy or crust group in which nothing is marked as default. An item without hasCustomization
// never needs the sheet.
bool ComboBuilder::needsOwnSheet(const ComboGroupItem &item)
{
    if (!item.hasCustomization || !item.product.hasAddon())
        return false;
    const ProductAddon &addon = *item.product.addon();
    if (!addon.sizes.isEmpty())
        return true;
    for (const SpicyGroup &group : addon.spicyGroups) {
        const bool hasDefault = std::any_of(group.levels.cbegin(), group.levels.cend(),
                                            [](const SpicyLevel &l) { return l.isDefault; });
        if (!hasDefault)
            return true;
    }
    for (const CrustGroup &group : addon.crustGroups) {
        const bool hasDefault = std::any_of(group.options.cbegin(), group.options.cend(),
                                            [](const CrustOption &o) { return o.isDefault; });
        if (!hasDefault)
            return true;
    }
    return false;
}

bool ComboBuilder::eligibleForMeal(const ComboGroupItem &item)
{
    return !item.product.withoutMeal() && item.hasCustomization && item.product.hasAddon()
        && anyChoiceSideOrDrink(*item.product.addon());
}

// Absent selections and present but empty ones, as defaultLine makes them, both count as no meal;
// so does a choose group with nothing picked in it.
bool ComboBuilder::hasMealSelections(const CartItem &line)
{
    if (line.selectedSides() && !line.selectedSides()->isEmpty())
        return true;
    if (line.selectedDrinks() && !line.selectedDrinks()->isEmpty())
        return true;
    if (line.chooseSelections()) {
        for (const auto &entry : *line.chooseSelections()) {
            if (!entry.second.isEmpty())
                return true;
        }
    }
    return false;
}

CartItem ComboBuilder::defaultLine(const ComboGroupItem &item)
{
    const MenuProduct &product = item.product;
    CartLineChoices choices;
    choices.chooseSelections = ChoiceSelection();
    choices.selectedSides = CountSelection();
    choices.selectedDrinks = CountSelection();
    if (!product.hasAddon())
        return CartItem(product, 1, QString(), product.price(), choices);

    const ProductAddon &addon = *product.addon();
    SpicySelection spicy;
    QStringList names;
    for (const SpicyGroup &group : addon.spicyGroups) {
        // -1 records a spicy group without a default level, so every group gets an entry. The
        // first marked level wins, whereas the crust loop below keeps all marked options.
        int level = -1;
        for (int i = 0; i < group.levels.size(); ++i) {
            if (group.levels.at(i).isDefault) {
                level = i;
                break;
            }
        }
        spicy.insert(group.id, level);
        if (level >= 0)
            names.append(group.levels.at(level).name);
    }
    CrustSelection crust;
    for (const CrustGroup &group : addon.crustGroups) {
        QList<int> chosen;
        for (int i = 0; i < group.options.size(); ++i) {
            if (group.options.at(i).isDefault) {
                chosen.append(i);
                names.append(group.options.at(i).name);
            }
        }
        crust.insert(group.id, chosen);
    }
    choices.selectedSpicyGroups = spicy;
    choices.selectedCrustGroups = crust;
    // Charged exactly as the part's own sheet would charge these crust options.
    const double unitPrice = product.price() + pricing::addonsTotal(product, -1, crust, {}, {});
    return CartItem(product, 1, names.join(QStringLiteral(", ")), unitPrice, choices);
}

// Changes nothing and only tells the caller what to open. A chosen part is looked at before the
// maximum, so it can still be edited in a full group, where a tap on another item does nothing.
// When editing, the meal flag follows the line: a part that could be a meal but has no sides,
// drinks or choices reopens without one.
ComboBuilder::Tap ComboBuilder::tap(int group, int item, bool editingLine) const
{
    const ComboGroupItem *entry = itemAt(group, item);
    if (!entry)
        return {};
    if (const CartItem *line = partLine(group, item)) {
        if (!isCustomisable(group, item))
            return {};
        const bool noMeal = eligibleForMeal(*entry) ? !hasMealSelections(*line) : true;
        return {Tap::Kind::EditPart, noMeal};
    }
    if (isFull(group))
        return {};
    if (eligibleForMeal(*entry)) {
        // An edited combo opens its meal parts as meals without asking again.
        if (editingLine)
            return {Tap::Kind::NewPart, false};
        return {Tap::Kind::AskMeal, true};
    }
    return {Tap::Kind::NewPart, true};
}

bool ComboBuilder::takesDefault(int group, int item, bool noMeal) const
{
    const ComboGroupItem *entry = itemAt(group, item);
    return entry && noMeal && !needsOwnSheet(*entry);
}

// Replaces the item's line, quantity included, instead of adding to it. The maximum is not tested
// here; usedByOthers tells how much of it the other items take.
void ComboBuilder::put(int group, int item, const CartItem &line)
{
    if (!itemAt(group, item) || line.quantity() < 1)
        return;
    OrderedMap<int, CartItem> lines = groupLines(group);
    lines.insert(item, line);
    m_selections.insert(group, lines);
    autoAdvance(group);
}

bool ComboBuilder::plus(int group, int item)
{
    const CartItem *line = partLine(group, item);
    if (!line || isFull(group))
        return false;
    // Edited as a copy, because line points into m_selections, which the insert below changes.
    CartItem more = *line;
    more.setQuantity(more.quantity() + 1);
    OrderedMap<int, CartItem> lines = groupLines(group);
    lines.insert(item, more);
    m_selections.insert(group, lines);
    autoAdvance(group);
    return true;
}

void ComboBuilder::minus(int group, int item)
{
    const CartItem *line = partLine(group, item);
    if (!line)
        return;
    OrderedMap<int, CartItem> lines = groupLines(group);
    if (line->quantity() > 1) {
        CartItem fewer = *line;
        fewer.setQuantity(fewer.quantity() - 1);
        lines.insert(item, fewer);
        m_selections.insert(group, lines);
        return;
    }
    // The last unit takes its line away, and the last line takes the group's entry away, so
    // m_selections holds no empty groups.
    lines.remove(item);
    if (lines.isEmpty())
        m_selections.remove(group);
    else
        m_selections.insert(group, lines);
}

void ComboBuilder::toggle(int group)
{
    m_expanded = m_expanded == group ? -1 : group;
}

// Acts only when the given group is both open and full. Later groups that are not full come first,
// optional and unlimited ones included, then earlier ones whose minimum is unmet. With groups 0 to
// 2, where group 1 fills up, group 2 is full and group 0 has 0 of 1, group 0 opens. If none is
// left, the open group closes, no scroll is requested and the result is false.
bool ComboBuilder::autoAdvance(int group)
{
    if (group < 0 || group >= groups().size())
        return false;
    if (groups().at(group).maxItems <= 0 || !isFull(group) || m_expanded != group)
        return false;
    int next = -1;
    for (int g = group + 1; g < groups().size() && next < 0; ++g) {
        if (!isFull(g))
            next = g;
    }
    for (int g = 0; g < group && next < 0; ++g) {
        if (groups().at(g).minItems > 0 && !isSatisfied(g))
            next = g;
    }
    m_expanded = next;
    if (next < 0)
        return false;
    m_scrollRequest = next;
    return true;
}

std::optional<int> ComboBuilder::takeScrollRequest()
{
    // Reading clears the request, so each one is delivered once.
    return std::exchange(m_scrollRequest, std::nullopt);
}

double ComboBuilder::groupExtra() const
{
    double sum = 0;
    for (const auto &group : m_selections) {
        // A part's unit price counts once per unit: two at 1.50 and one at 0.50 give 3.50.
        for (const auto &part : group.second)
            sum += part.second.unitPrice() * part.second.quantity();
    }
    return sum;
}

QString ComboBuilder::minimumText(const ComboGroup &group)
{
    return QStringLiteral("Please select minimum ") + QString::number(group.minItems)
        + (group.minItems >= 2 ? QStringLiteral(" items") : QStringLiteral(" item"))
        + QStringLiteral(" from \"") + group.name + QStringLiteral("\".");
}

std::optional<ComboBuilder::Refusal> ComboBuilder::check() const
{
    // Even a combo whose groups are all optional needs at least one part; -1 stands for no
    // particular group.
    if (totalCount() == 0)
        return Refusal{kNothingChosenText, -1};
    for (int g = 0; g < groups().size(); ++g) {
        const ComboGroup &group = groups().at(g);
        if (group.minItems > 0 && !isSatisfied(g))
            return Refusal{minimumText(group), g};
    }
    return std::nullopt;
}

CartItem ComboBuilder::buildLine(int quantity) const
{
    QList<ComboItemSelection> selections;
    for (const auto &group : m_selections) {
        for (const auto &part : group.second) {
            const CartItem &line = part.second;
            ComboItemSelection s;
            s.groupIndex = group.first;
            s.itemIndex = part.first;
            s.summary = line.summary();
            s.unitPrice = line.unitPrice();
            s.selectedSize = line.selectedSize();
            s.selectedSpicyGroups = line.selectedSpicyGroups();
            s.selectedCrustGroups = line.selectedCrustGroups();
            s.ingredientOptions = line.ingredientOptions();
            s.extraQty = line.extraQty();
            s.chooseSelections = line.chooseSelections();
            s.selectedSides = line.selectedSides();
            s.selectedDrinks = line.selectedDrinks();
            // One entry per unit, the form that load counts up again. The quantity argument
            // belongs to the whole combo, so 2 combos with 3 units of a part still store 3
            // entries.
            for (int n = 0; n < line.quantity(); ++n)
                selections.append(s);
        }
    }
    CartLineChoices choices;
    choices.comboSelections = selections;
    return CartItem(m_combo, quantity, summary(), unitPrice(), choices);
}

QString ComboBuilder::summary() const
{
    QStringList entries;
    for (const auto &group : m_selections) {
        for (const auto &part : group.second) {
            const CartItem &line = part.second;
            QString text = line.product().name();
            // The part's own summary goes inside the counted name: quantity 2 with the summary
            // "Mild" reads "2x Wings (Mild)".
            if (!line.summary().isEmpty())
                text += QStringLiteral(" (") + line.summary() + QLatin1Char(')');
            entries.append(countedName(line.quantity(), text));
        }
    }
    return entries.join(QStringLiteral(", "));
}

QString ComboBuilder::badge(int group) const
{
    if (group < 0 || group >= groups().size())
        return {};
    const ComboGroup &g = groups().at(group);
    // Optional groups get no badge. A maximum of 0 shows as the infinity sign, as in "Min: 1 &
    // Max: ∞".
    if (g.minItems <= 0)
        return {};
    return QStringLiteral("Min: ") + QString::number(g.minItems) + QStringLiteral(" & Max: ")
        + (g.maxItems == 0 ? QStringLiteral("\u221E") : QString::number(g.maxItems));
}

// Leaves out the parts' own summaries, unlike summary(): "2x Wings, Fries".
QString ComboBuilder::partsText(int group) const
{
    QStringList names;
    for (const auto &part : parts(group))
        names.append(countedName(part.second.quantity(), part.second.product().name()));
    return names.join(QStringLiteral(", "));
}

} // namespace kelvo
