/*
 * Turns cart lines into the ordered JSON that the order log and the order request carry.
 * orderLogBody and orderBody lay out the top-level keys, and both call buildOrderItems, which
 * writes one object per line and merges in what extractCustomizations and, for combos, comboGroups
 * return. Choices are held as positions or group ids that refer to the line's product, so they are
 * looked up there, and those that don't fit are dropped without an error. Keys are inserted in the
 * order they are sent, so moving a call or an insert changes the format.
 */
#include "cart/order_items_json.h"

#include "core/money.h"

#include <QRegularExpression>

#include <algorithm>

namespace kelvo {

namespace {

// Guards the at() calls below, which require a valid index. A negative index gives false, and so
// does an index equal to the size, so an empty list has no valid position.
template <typename List>
bool inRange(const List &list, qsizetype index)
{
    return index >= 0 && index < list.size();
}

OrderedJson money(double amount)
{
    return OrderedJson(Money::round2(amount));
}

// A product without an id keeps its id key in the item, but with a default-constructed value, so
// it can't be mistaken for a product numbered 0.
OrderedJson productId(const MenuProduct &product)
{
    return product.hasId() ? OrderedJson(product.idOrZero()) : OrderedJson();
}

// "<group>_<ingredient>", both plain decimal integers.
std::optional<std::pair<int, int>> ingredientPosition(const QString &key)
{
    // Static, so the expression is built once. The anchors make the whole key count: "2_0" gives
    // group 2 and item 0, while "2_", "-1_0" and "2_0_1" are rejected.
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)_(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(key);
    if (!match.hasMatch())
        return std::nullopt;
    bool groupOk = false;
    bool itemOk = false;
    const int group = match.captured(1).toInt(&groupOk);
    const int item = match.captured(2).toInt(&itemOk);
    // toInt returns 0 and clears its flag when the digits overflow an int, as 99999999999 does.
    // Without this test such a key would pass as position 0.
    if (!groupOk || !itemOk)
        return std::nullopt;
    return std::make_pair(group, item);
}

// The "groups" of a combo line: each group's chosen parts, equal parts counted together.
OrderedJson comboGroups(const CartItem &line)
{
    OrderedJson groups = OrderedJson::array();
    const QList<ComboGroup> &comboGroups = line.product().comboGroups();
    // Dereferenced without a test: the caller must have made sure that the line has combo
    // selections, as buildOrderItems does.
    const QList<ComboItemSelection> &selections = *line.comboSelections();

    // Groups come out in the order in which they first appear in the selections, not in menu
    // order: selections from groups 2, 0, 2 give group 2, then group 0.
    QList<int> groupOrder;
    for (const ComboItemSelection &s : selections) {
        if (!groupOrder.contains(s.groupIndex))
            groupOrder.append(s.groupIndex);
    }
    for (const int groupIndex : std::as_const(groupOrder)) {
        // A group position the product doesn't have drops all selections made under it.
        if (!inRange(comboGroups, groupIndex))
            continue;
        const ComboGroup &group = comboGroups.at(groupIndex);
        // The list keeps the order of first appearance, which a QHash doesn't; both hashes are
        // keyed by the same text.
        QStringList names;
        QHash<QString, int> counts;
        QHash<QString, double> unitPrices;
        for (const ComboItemSelection &s : selections) {
            if (s.groupIndex != groupIndex || !inRange(group.items, s.itemIndex))
                continue;
            QString name = group.items.at(s.itemIndex).product.name();
            // The summary becomes part of the key, so parts that differ only in their summary stay
            // apart: two plain "Burger" and one with the summary "No onion" give "2 × Burger" and
            // "Burger - No onion".
            if (!s.summary.isEmpty())
                name += QStringLiteral(" - ") + s.summary;
            if (!counts.contains(name))
                names.append(name);
            // operator[] creates a missing entry with 0, so this has to come after the contains()
            // test above, or no name would ever be listed.
            counts[name] += 1;
            unitPrices[name] = s.unitPrice; // the last one counts
        }
        // Reached when none of the group's item positions fit; the group is then left out instead
        // of being sent with an empty list.
        if (names.isEmpty())
            continue;
        OrderedJson items = OrderedJson::array();
        for (const QString &name : std::as_const(names)) {
            const int count = counts.value(name);
            // The count goes into the name and the price, as there is no quantity key here: two
            // parts at 1.25 give "2 × Cola" with price 2.5, and a single one gives "Cola" with
            // 1.25.
            items.append(OrderedJson::object({
                {QStringLiteral("name"), count == 1 ? name : QString::number(count) + QStringLiteral(" × ") + name},
                // A part's price is sent as the product of its unit price, not rounded.
                {QStringLiteral("price"), unitPrices.value(name) * count},
            }));
        }
        groups.append(OrderedJson::object({{QStringLiteral("name"), group.name}, {QStringLiteral("selected_items"), items}}));
    }
    return groups;
}

} // namespace

// Each amount is rounded on its own from the unrounded figures, so total needn't equal subtotal
// less discount to the penny: 10.006 and 1.004 give 10.01 and 1.00, but a total of 9.00, from
// 9.002.
OrderAmounts OrderAmounts::from(double subtotal, double discount)
{
    OrderAmounts a;
    a.subtotal = Money::round2(subtotal);
    // A discount above the subtotal brings the total to 0, not below: 5.00 less 8.00 gives 0,
    // while the discount is still kept as 8.00.
    a.total = Money::round2(std::max(0.0, subtotal - discount));
    a.discount = Money::round2(discount);
    return a;
}

namespace {

// "size": the chosen size and its price. Nothing when none was chosen.
void addSize(OrderedJson &out, const CartItem &line, const ProductAddon &addon)
{
    // The tests run from left to right, so the selection is dereferenced only once it is known to
    // be there.
    if (!(line.selectedSize() && !addon.sizes.isEmpty() && inRange(addon.sizes, *line.selectedSize())))
        return;
    const ProductSize &size = addon.sizes.at(*line.selectedSize());
    out.insert(QStringLiteral("size"),
               OrderedJson::object({{QStringLiteral("name"), size.name}, {QStringLiteral("price"), money(size.price)}}));
}

// "spicy_level": the chosen levels of every group, in one text. Nothing when none was chosen.
void addSpicyLevel(OrderedJson &out, const CartItem &line, const ProductAddon &addon)
{
    if (!(line.selectedSpicyGroups() && !addon.spicyGroups.isEmpty()))
        return;
    QStringList levels;
    // Walks the addon's groups and not the selections, so the names follow menu order and a
    // selection under an unknown group id is ignored. "Mild" in the first group and "Hot" in the
    // second give "Mild, Hot".
    for (const SpicyGroup &group : addon.spicyGroups) {
        const int *level = line.selectedSpicyGroups()->find(group.id);
        if (level && inRange(group.levels, *level))
            levels.append(group.levels.at(*level).name);
    }
    if (!levels.isEmpty())
        out.insert(QStringLiteral("spicy_level"), levels.join(QStringLiteral(", ")));
}

// "crust": the chosen crusts and their extra prices. Nothing when none was chosen.
void addCrusts(OrderedJson &out, const CartItem &line, const ProductAddon &addon)
{
    if (!(line.selectedCrustGroups() && !addon.crustGroups.isEmpty()))
        return;
    OrderedJson crusts = OrderedJson::array();
    for (const CrustGroup &group : addon.crustGroups) {
        // One group can have several chosen crusts. They all go into one flat list without the
        // group's name, and a position that occurs twice gives two entries.
        const QList<int> *chosen = line.selectedCrustGroups()->find(group.id);
        if (!chosen)
            continue;
        for (const int index : *chosen) {
            if (!inRange(group.options, index))
                continue;
            const CrustOption &option = group.options.at(index);
            crusts.append(OrderedJson::object(
                {{QStringLiteral("name"), option.name}, {QStringLiteral("extra_price"), money(option.extraPrice)}}));
        }
    }
    if (crusts.size() > 0)
        out.insert(QStringLiteral("crust"), crusts);
}

// "customize_groups": what was chosen of each customisable ingredient. Nothing when none was chosen.
void addIngredientChoices(OrderedJson &out, const CartItem &line, const ProductAddon &addon)
{
    if (!(line.ingredientOptions() && !addon.customizeGroups.isEmpty()))
        return;
    OrderedJson chosen = OrderedJson::array();
    for (const auto &[key, value] : *line.ingredientOptions()) {
        // The key addresses an ingredient by position: "1_0" is the first ingredient of the second
        // customize group. A key that doesn't parse is skipped like one that points outside the
        // lists.
        const auto position = ingredientPosition(key);
        if (!position || !inRange(addon.customizeGroups, position->first))
            continue;
        const CustomizeGroup &group = addon.customizeGroups.at(position->first);
        if (!inRange(group.ingredients, position->second))
            continue;
        chosen.append(OrderedJson::object({{QStringLiteral("type_name"), group.ingredients.at(position->second).name},
                                           {QStringLiteral("selected"), value}}));
    }
    if (chosen.size() > 0)
        out.insert(QStringLiteral("customize_groups"), chosen);
}

// "additional_ingredients": the extra ingredients and how many of each. Nothing when none was chosen.
void addExtras(OrderedJson &out, const CartItem &line, const ProductAddon &addon)
{
    if (!(line.extraQty() && !addon.extraIngredients.isEmpty()))
        return;
    OrderedJson extras = OrderedJson::array();
    for (const auto &[index, count] : *line.extraQty()) {
        // A count of 0 or less is the same as not chosen, so an entry left at 0 in the cart isn't
        // sent.
        if (!inRange(addon.extraIngredients, index) || count <= 0)
            continue;
        const ExtraIngredient &extra = addon.extraIngredients.at(index);
        // The price is sent as the menu has it, rounded, with the count beside it. It isn't
        // multiplied by the count, unlike the price of a combo part.
        extras.append(OrderedJson::object({{QStringLiteral("name"), extra.name},
                                           {QStringLiteral("qty"), count},
                                           {QStringLiteral("extra_price"), money(extra.price)}}));
    }
    if (extras.size() > 0)
        out.insert(QStringLiteral("additional_ingredients"), extras);
}

// "choose_groups": the options of each choice group, with how many of each. Nothing when none was chosen.
void addChooseGroups(OrderedJson &out, const CartItem &line, const ProductAddon &addon)
{
    if (!(line.chooseSelections() && !addon.chooseGroups.isEmpty()))
        return;
    OrderedJson groups = OrderedJson::array();
    // Groups follow the iteration order of the line's selections, not the order of the addon's
    // groups.
    for (const auto &[groupIndex, optionIndices] : *line.chooseSelections()) {
        if (!inRange(addon.chooseGroups, groupIndex))
            continue;
        const ChooseGroup &group = addon.chooseGroups.at(groupIndex);
        // A quantity is held as a repeated position: 2, 0, 2 gives option 2 with qty 2, then
        // option 0 with qty 1. The list keeps the order of first choice, and the hash only counts.
        QList<int> distinct;
        QHash<int, int> counts;
        for (const int index : optionIndices) {
            if (!inRange(group.options, index))
                continue;
            if (!counts.contains(index))
                distinct.append(index);
            counts[index] += 1;
        }
        // A group with no usable option is left out, so selected_options is never sent empty.
        if (distinct.isEmpty())
            continue;
        OrderedJson options = OrderedJson::array();
        for (const int index : std::as_const(distinct)) {
            const ChooseOption &option = group.options.at(index);
            options.append(OrderedJson::object({{QStringLiteral("name"), option.name},
                                                {QStringLiteral("price"), money(option.price)},
                                                {QStringLiteral("qty"), counts.value(index)}}));
        }
        groups.append(OrderedJson::object({{QStringLiteral("name"), group.name},
                                           {QStringLiteral("selected_options"), options}}));
    }
    if (groups.size() > 0)
        out.insert(QStringLiteral("choose_groups"), groups);
}

// "sides": the sides and how many of each. Nothing when none was chosen.
void addSides(OrderedJson &out, const CartItem &line, const ProductAddon &addon)
{
    if (!(line.selectedSides() && !addon.sides.isEmpty()))
        return;
    OrderedJson sides = OrderedJson::array();
    for (const auto &[index, count] : *line.selectedSides()) {
        // Position and count are both tested before the side is read; if this drops every side,
        // the key itself is left out below.
        if (!inRange(addon.sides, index) || count <= 0)
            continue;
        const SideItem &side = addon.sides.at(index);
        sides.append(OrderedJson::object({{QStringLiteral("name"), side.name},
                                          {QStringLiteral("price"), money(side.price)},
                                          {QStringLiteral("qty"), count}}));
    }
    if (sides.size() > 0)
        out.insert(QStringLiteral("sides"), sides);
}

// "drinks": the drinks and how many of each. Nothing when none was chosen.
void addDrinks(OrderedJson &out, const CartItem &line, const ProductAddon &addon)
{
    if (!(line.selectedDrinks() && !addon.drinks.isEmpty()))
        return;
    OrderedJson drinks = OrderedJson::array();
    for (const auto &[index, count] : *line.selectedDrinks()) {
        // With three drinks in the addon, a count of 2 at position 0 and of 1 at position 5 sends
        // the first drink alone, with qty 2.
        if (!inRange(addon.drinks, index) || count <= 0)
            continue;
        const DrinkItem &drink = addon.drinks.at(index);
        // A drink's keys come in the order name, qty, price (unlike a side's).
        drinks.append(OrderedJson::object({{QStringLiteral("name"), drink.name},
                                           {QStringLiteral("qty"), count},
                                           {QStringLiteral("price"), money(drink.price)}}));
    }
    if (drinks.size() > 0)
        out.insert(QStringLiteral("drinks"), drinks);
}

} // namespace

// Each helper adds at most one key to the object it is given, so the sequence of calls fixes the
// key order. A new helper has to be placed with that in mind.
OrderedJson OrderItemsJson::extractCustomizations(const CartItem &line, const std::optional<ProductAddon> &addon)
{
    OrderedJson out = OrderedJson::object();
    // Positions can't be resolved without an addon, so a line gives an empty object here even if
    // it holds choices. The dereferences below rely on this return.
    if (!addon)
        return out;
    // The keys in the order the backend has always received them.
    addSize(out, line, *addon);
    addSpicyLevel(out, line, *addon);
    addCrusts(out, line, *addon);
    addIngredientChoices(out, line, *addon);
    addExtras(out, line, *addon);
    addChooseGroups(out, line, *addon);
    addSides(out, line, *addon);
    addDrinks(out, line, *addon);
    return out;
}

OrderedJson OrderItemsJson::buildOrderItems(const QList<CartItem> &lines)
{
    OrderedJson items = OrderedJson::array();
    for (const CartItem &line : lines) {
        const MenuProduct &product = line.product();
        // Collected before the item is built, but copied into it last, so that the choices follow
        // the name, quantity and price keys.
        OrderedJson customizations = extractCustomizations(line, product.addon());
        // Added after the customizations, which makes "groups" the last key of a combo item. The
        // test of comboSelections() is what comboGroups relies on.
        if (product.isCombo() && line.comboSelections()) {
            const OrderedJson groups = comboGroups(line);
            if (groups.size() > 0)
                customizations.insert(QStringLiteral("groups"), groups);
        }
        OrderedJson item = OrderedJson::object();
        // item_type tells a reader which key names to expect: 2 goes with the combo_ keys and 1
        // with the item_ keys. A combo is named after its product, other lines by their display
        // name.
        if (product.isCombo()) {
            item.insert(QStringLiteral("item_type"), 2);
            item.insert(QStringLiteral("combo_id"), productId(product));
            item.insert(QStringLiteral("combo_name"), product.name());
        } else {
            item.insert(QStringLiteral("item_type"), 1);
            item.insert(QStringLiteral("item_id"), productId(product));
            item.insert(QStringLiteral("item_name"), line.displayName());
        }
        item.insert(QStringLiteral("quantity"), line.quantity());
        item.insert(QStringLiteral("item_price"), money(line.unitPrice()));
        // Multiplied first and rounded afterwards: 3 at 1.333 is 3.999 and is sent as 4, whereas
        // three times the rounded item_price of 1.33 would be 3.99.
        item.insert(QStringLiteral("item_total_price"), money(line.unitPrice() * line.quantity()));
        // The customizations are laid flat into the item, not nested, so their key names must stay
        // distinct from the ones inserted above.
        for (const QString &key : customizations.keys())
            item.insert(key, customizations.value(key));
        items.append(item);
    }
    return items;
}

namespace {

// Shared by both bodies, so their amounts and optional keys keep the same order. Nothing is
// rounded here: the amounts must already have come through OrderAmounts::from.
void insertAmountsAndCoupon(OrderedJson &body, const OrderContent &order)
{
    body.insert(QStringLiteral("total"), order.amounts.total);
    body.insert(QStringLiteral("subtotal"), order.amounts.subtotal);
    // The coupon's amount and its code are tested separately, so a code with a discount of 0 is
    // sent without coupon_amount.
    if (order.amounts.discount > 0)
        body.insert(QStringLiteral("coupon_amount"), order.amounts.discount);
    if (!order.couponCode.isEmpty())
        body.insert(QStringLiteral("coupon_code"), order.couponCode);
    if (order.guestRef)
        body.insert(QStringLiteral("guest_ref"), *order.guestRef);
}

} // namespace

// The log starts as pending and without a payment method; the method follows with
// OrderLog::paymentInitiated, and the final status with the later events.
OrderedJson OrderItemsJson::orderLogBody(const OrderContent &order)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("order_type"), order.orderType);
    insertAmountsAndCoupon(body, order);
    body.insert(QStringLiteral("status"), QStringLiteral("pending"));
    body.insert(QStringLiteral("items"), buildOrderItems(order.lines));
    return body;
}

OrderedJson OrderItemsJson::orderBody(const OrderContent &order, int paymentMethod, std::optional<int> orderLogId)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("order_type"), order.orderType);
    body.insert(QStringLiteral("payment_method"), paymentMethod);
    insertAmountsAndCoupon(body, order);
    body.insert(QStringLiteral("items"), buildOrderItems(order.lines));
    // An order whose log got no id can still be sent; it just lacks this key.
    if (orderLogId)
        body.insert(QStringLiteral("order_log_id"), *orderLogId);
    return body;
}

} // namespace kelvo
