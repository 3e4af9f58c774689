/*
 * Turns the menu's JSON into answers for one order type at a time. The constructor keeps the raw
 * entries, whose "$" keys are instructions to this code, and adds the generated products; each
 * query then filters entries with listed() and turns them into kiosk items with build(). Staff
 * changes are looked up during both steps and never written into the stored entries, so a change
 * shows in the next answer without a reload.
 */
#include "demo_menu.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvo::demo {

namespace {

// Ids may be numbers or strings in the JSON, while a request carries text, so both are compared as
// text: 12 and "12" give the same result. Going through qint64 keeps large ids out of exponent
// notation.
QString idText(const QJsonValue &id)
{
    return id.isDouble() ? QString::number(qint64(id.toDouble())) : id.toString();
}

// Product ids are whole numbers in the demo data.
int intId(const QJsonValue &id)
{
    return int(id.toDouble());
}

// True when at least one of these lists has an entry; a missing key counts as an empty list. It
// needs a product that went through build(), since options from shared sets are not in the raw
// entry.
bool hasOptions(const QJsonObject &product)
{
    for (const char *key : {"sizes", "kiosk_spicy_groups", "kiosk_crust_groups", "customize_groups",
                            "additional_ingredients", "choose_groups"}) {
        if (!product.value(QLatin1String(key)).toArray().isEmpty())
            return true;
    }
    return false;
}

} // namespace

DemoMenu::DemoMenu(const QJsonObject &data)
    : m_optionSets(data.value(QStringLiteral("option_sets")).toObject())
{
    for (const QJsonValue &c : data.value(QStringLiteral("categories")).toArray()) {
        const QJsonObject o = c.toObject();
        Category category{o.value(QStringLiteral("id")), o.value(QStringLiteral("name")).toString(),
                          o.value(QStringLiteral("image")).toString()};
        m_categories.append(category);
    }
    // Products and combos share one id index, so their ids must not overlap: a later entry with
    // the same id would replace the earlier one in m_byId, while both stayed in their lists.
    // Generated products come last and follow the same rule.
    for (const QJsonValue &p : data.value(QStringLiteral("products")).toArray()) {
        m_products.append(p.toObject());
        m_byId.insert(intId(p.toObject().value(QStringLiteral("id"))), p.toObject());
    }
    for (const QJsonValue &p : data.value(QStringLiteral("combos")).toArray()) {
        m_combos.append(p.toObject());
        m_byId.insert(intId(p.toObject().value(QStringLiteral("id"))), p.toObject());
    }
    for (const QJsonValue &g : data.value(QStringLiteral("$generated")).toArray())
        generate(g.toObject());
}

// The category is added before the words and kinds are checked. Without them it gets no products
// here, and availableCategories() leaves it out unless other entries fill it.
void DemoMenu::generate(const QJsonObject &spec)
{
    const QJsonObject category = spec.value(QStringLiteral("category")).toObject();
    m_categories.append({category.value(QStringLiteral("id")), category.value(QStringLiteral("name")).toString(),
                         category.value(QStringLiteral("image")).toString()});
    const QJsonArray words = spec.value(QStringLiteral("words")).toArray();
    const QJsonArray kinds = spec.value(QStringLiteral("kinds")).toArray();
    if (words.isEmpty() || kinds.isEmpty())
        return;
    const int firstId = spec.value(QStringLiteral("first_id")).toInt();
    const int count = spec.value(QStringLiteral("count")).toInt();
    const double priceFrom = spec.value(QStringLiteral("price_from")).toDouble(1);
    const int names = int(words.size() * kinds.size());
    // Words change fastest, then kinds. With 10 words and 4 kinds, products 0 to 9 use the first
    // kind, product 10 returns to the first word with the second kind, and product 40 starts over
    // with " No. 2" added, so that names stay distinct.
    for (int i = 0; i < count; ++i) {
        const QString word = words.at(i % words.size()).toString();
        const QJsonArray kind = kinds.at((i / words.size()) % kinds.size()).toArray();
        QString name = word + QLatin1Char(' ') + kind.at(0).toString();
        if (i >= names)
            name += QStringLiteral(" No. %1").arg(i / names + 1);
        // Whole pence: 2.49, 2.99, 3.49, ...
        const double price = std::round((priceFrom + 0.5 * (i % 7)) * 100) / 100;
        QJsonObject product{{QStringLiteral("id"), firstId + i},
                            {QStringLiteral("category_id"), category.value(QStringLiteral("id"))},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("description"),
                             QStringLiteral("%1 %2 from the snack counter.").arg(word, kind.at(0).toString().toLower())},
                            {QStringLiteral("price"), price},
                            {QStringLiteral("image"), kind.at(1).toString()}};
        // Products 0, 9, 18 and so on get a strike price one above their own. Starting from 2.49,
        // product 9 costs 3.49 (9 % 7 is 2, so two steps of 0.5) and shows 4.49 struck out.
        if (i % 9 == 0)
            product.insert(QStringLiteral("strike_price"), std::round((price + 1) * 100) / 100);
        m_products.append(product);
        m_byId.insert(firstId + i, product);
    }
}

// Looks at the menu data alone, not at staff changes. An entry without a "$order_types" array is
// offered for every order type, one with an empty array for none. Delivery is checked as 1, so an
// entry must list 1 to be offered for delivery.
bool DemoMenu::offeredFor(const QJsonObject &entry, int orderType)
{
    const int served = orderType == 3 ? 1 : orderType; // delivery gets the takeaway menu
    const QJsonValue limited = entry.value(QStringLiteral("$order_types"));
    if (!limited.isArray())
        return true;
    for (const QJsonValue &t : limited.toArray()) {
        if (t.toInt() == served)
            return true;
    }
    return false;
}

// Works in layers, where a later one overwrites an earlier one: shared sets, own keys, eat-in
// price, staff prices. The entry's own "$" keys are held back, so code that needs them must read
// the raw entry and not the result.
QJsonObject DemoMenu::build(const QJsonObject &entry, int orderType, bool withSuggestions) const
{
    QJsonObject product;
    // Shared option sets first; the product's own keys win.
    for (const QJsonValue &set : entry.value(QStringLiteral("$sets")).toArray()) {
        const QJsonObject options = m_optionSets.value(set.toString()).toObject();
        for (auto it = options.begin(); it != options.end(); ++it)
            product.insert(it.key(), it.value());
    }
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (!it.key().startsWith(QLatin1Char('$')))
            product.insert(it.key(), it.value());
    }
    if (orderType == 2 && entry.contains(QStringLiteral("$eat_in_price")))
        product.insert(QStringLiteral("price"), entry.value(QStringLiteral("$eat_in_price")));
    // Must follow the copying of the entry's keys, because the staff lookup takes "id" and
    // "groups" from this object. Coming after the eat-in price, a price set by staff wins over it.
    applyStaffPrices(product, orderType);

    if (withSuggestions) {
        QJsonArray suggestions;
        // Suggested products are built without their own suggestions, which ends the recursion
        // when two products suggest each other. Unknown ids and products not listed for this order
        // type are skipped, and with nothing left the key is not added.
        for (const QJsonValue &id : entry.value(QStringLiteral("$suggestions")).toArray()) {
            const auto it = m_byId.constFind(id.toInt());
            if (it != m_byId.constEnd() && listed(*it, orderType))
                suggestions.append(build(*it, orderType, false));
        }
        if (!suggestions.isEmpty())
            product.insert(QStringLiteral("suggestions"), suggestions);
    }

    // Combo groups: each listed product becomes a complete item with its own row id and the
    // product's id as "item_id"; "price" is the supplement for choosing it.
    if (entry.contains(QStringLiteral("groups"))) {
        QJsonArray groups;
        // Combo 7 numbers its rows 701, 702 and so on, counting on across its groups, so a row id
        // is unique within the combo. Up to 100 rows fit before combo 8's first id, 801. Skipped
        // products take no number, so a product's row id can differ between order types.
        int row = intId(entry.value(QStringLiteral("id"))) * 100;
        for (const QJsonValue &g : entry.value(QStringLiteral("groups")).toArray()) {
            QJsonObject group = g.toObject();
            QJsonArray items;
            for (const QJsonValue &ref : group.value(QStringLiteral("$items")).toArray()) {
                const QJsonObject r = ref.toObject();
                const int id = r.value(QStringLiteral("id")).toInt();
                const auto it = m_byId.constFind(id);
                if (it == m_byId.constEnd() || !listed(*it, orderType))
                    continue;
                QJsonObject item = build(*it, orderType, false);
                item.insert(QStringLiteral("id"), ++row);
                item.insert(QStringLiteral("item_id"), id);
                item.insert(QStringLiteral("price"), r.value(QStringLiteral("price")).toDouble(0));
                // Asked of the built item, so options that come from a shared set count too.
                item.insert(QStringLiteral("has_customization"), hasOptions(item));
                item.insert(QStringLiteral("status"), 1);
                items.append(item);
            }
            group.remove(QStringLiteral("$items"));
            group.insert(QStringLiteral("items"), items);
            groups.append(group);
        }
        product.insert(QStringLiteral("groups"), groups);
    }
    return product;
}

QList<QJsonObject> DemoMenu::productsOf(const QString &categoryId, int orderType, bool combos) const
{
    QList<QJsonObject> result;
    for (const QJsonObject &entry : combos ? m_combos : m_products) {
        if (idText(entry.value(QStringLiteral("category_id"))) == categoryId && listed(entry, orderType))
            result.append(build(entry, orderType, true));
    }
    return result;
}

// A category needs at least one listed product or combo; when staff switch off its last product
// and it has no combos, it disappears from the menu.
QJsonArray DemoMenu::availableCategories(int orderType) const
{
    QJsonArray result;
    for (const Category &c : m_categories) {
        const QString id = idText(c.id);
        if (productsOf(id, orderType, false).isEmpty() && productsOf(id, orderType, true).isEmpty())
            continue;
        result.append(QJsonObject{{QStringLiteral("id"), c.id},
                                  {QStringLiteral("name"), c.name},
                                  {QStringLiteral("image"), c.image}});
    }
    return result;
}

std::optional<QJsonObject> DemoMenu::categoryPage(int orderType, const std::optional<QString> &categoryId,
                                                  int page, int perPage) const
{
    const QJsonArray categories = availableCategories(orderType);
    QJsonObject category;
    for (const QJsonValue &c : categories) {
        // Only categories with something to offer are searched, so an existing category that is
        // empty for this order type gives no page, just like an unknown id.
        if (!categoryId || idText(c.toObject().value(QStringLiteral("id"))) == *categoryId) {
            category = c.toObject();
            break;
        }
    }
    if (category.isEmpty())
        return std::nullopt;

    page = std::max(1, page);
    // The lower bound of 1 also keeps the page count below from dividing by zero.
    perPage = std::clamp(perPage, 1, kMaxPerPage);
    const QString id = idText(category.value(QStringLiteral("id")));
    const QList<QJsonObject> items = productsOf(id, orderType, false);
    const int total = int(items.size());
    // With 65 products and 30 per page, page 3 covers 60 to 64. Page 4 has both bounds cut to 65
    // and comes out empty instead of failing.
    const int from = std::min(total, (page - 1) * perPage);
    const int to = std::min(total, from + perPage);
    QJsonArray pageItems;
    for (int i = from; i < to; ++i)
        pageItems.append(items.at(i));
    // Combos come with the first page only.
    QJsonArray combos;
    if (page == 1) {
        for (const QJsonObject &combo : productsOf(id, orderType, true))
            combos.append(combo);
    }
    // Rounds up: 65 products at 30 per page give (65 + 29) / 30 = 3. A category with combos alone
    // has a total of 0 and still reports one page, as combos are not counted.
    const int lastPage = std::max(1, (total + perPage - 1) / perPage);

    QJsonObject data = category;
    data.insert(QStringLiteral("available_categories"), categories);
    data.insert(QStringLiteral("combos"), combos);
    data.insert(QStringLiteral("items"), pageItems);
    data.insert(QStringLiteral("pagination"), QJsonObject{{QStringLiteral("current_page"), page},
                                                          {QStringLiteral("per_page"), perPage},
                                                          {QStringLiteral("total"), total},
                                                          {QStringLiteral("last_page"), lastPage},
                                                          {QStringLiteral("has_more"), page < lastPage}});
    return data;
}

QJsonObject DemoMenu::search(int orderType, const QString &query) const
{
    const QString q = query.trimmed();
    // The empty query is ruled out first, because contains() finds an empty text in every name and
    // a blank search would return the whole menu.
    auto matches = [&](const QJsonObject &entry) {
        return !q.isEmpty() && listed(entry, orderType)
            && (entry.value(QStringLiteral("name")).toString().contains(q, Qt::CaseInsensitive)
                || entry.value(QStringLiteral("description")).toString().contains(q, Qt::CaseInsensitive));
    };
    QJsonArray combos;
    QJsonArray items;
    for (const QJsonObject &entry : m_combos) {
        if (matches(entry))
            combos.append(build(entry, orderType, true));
    }
    for (const QJsonObject &entry : m_products) {
        if (matches(entry))
            items.append(build(entry, orderType, true));
    }
    return QJsonObject{{QStringLiteral("combos"), combos}, {QStringLiteral("items"), items}};
}

// A sold-out product is still returned; "$sold_out" matters only to isAvailable().
std::optional<QJsonObject> DemoMenu::product(int id, int orderType) const
{
    const auto it = m_byId.constFind(id);
    if (it == m_byId.constEnd() || !listed(*it, orderType))
        return std::nullopt;
    return build(*it, orderType, true);
}

bool DemoMenu::isAvailable(qint64 id, int orderType) const
{
    // The range is checked before the cast, since a larger number could turn into the id of a
    // different product.
    if (id < 0 || id > std::numeric_limits<int>::max())
        return false;
    const auto it = m_byId.constFind(int(id));
    if (it == m_byId.constEnd() || !listed(*it, orderType))
        return false;
    // Read from the stored entry, because build() drops this key.
    return !it->value(QStringLiteral("$sold_out")).toBool();
}

// ---- Back office block ----------------------------------------------------------------------

void DemoMenu::setStaffChanges(StaffLookup lookup)
{
    m_staffLookup = std::move(lookup);
}

// No result means that staff have no say in the entry and the menu data stands. That is the case
// before a lookup is set, for combos, and for ids the lookup does not know.
std::optional<QJsonObject> DemoMenu::staffItem(const QJsonObject &entry) const
{
    if (!m_staffLookup || entry.contains(QStringLiteral("groups")))
        return std::nullopt; // combos are not items of the back office
    return m_staffLookup(intId(entry.value(QStringLiteral("id"))));
}

// The test that every answer to the kiosk goes through: offered by the menu data and not switched
// off by staff. If there is a staff item, only status 1 lists the product; a missing status reads
// as 0 and hides it.
bool DemoMenu::listed(const QJsonObject &entry, int orderType) const
{
    if (!offeredFor(entry, orderType))
        return false;
    const std::optional<QJsonObject> item = staffItem(entry);
    return !item || item->value(QStringLiteral("status")).toInt() == 1;
}

// The two prices treat a missing value differently. Without a positive staff price the product
// keeps the price it has, but without a positive staff strike price its strike price is removed,
// so staff can end an offer. Delivery uses the takeaway price.
void DemoMenu::applyStaffPrices(QJsonObject &product, int orderType) const
{
    const std::optional<QJsonObject> item = staffItem(product);
    if (!item)
        return;
    const QJsonValue price = item->value(orderType == 2 ? QStringLiteral("kiosk_dine_in_price") : QStringLiteral("kiosk_takeaway_price"));
    if (price.isDouble() && price.toDouble() > 0)
        product.insert(QStringLiteral("price"), price);
    const QJsonValue strike = item->value(QStringLiteral("kiosk_strike_price"));
    if (strike.isDouble() && strike.toDouble() > 0)
        product.insert(QStringLiteral("strike_price"), strike);
    else
        product.remove(QStringLiteral("strike_price"));
}

// Uses offeredFor() and not listed(), so the result holds the menu's starting values whatever
// staff have changed, and a switched-off product is still included. A takeaway-only product gets a
// null dine-in price, which applyStaffPrices() ignores.
QList<QJsonObject> DemoMenu::backOfficeItems() const
{
    QHash<QString, QString> categoryNames;
    for (const Category &c : m_categories)
        categoryNames.insert(idText(c.id), c.name);
    QList<QJsonObject> items;
    for (const QJsonObject &entry : m_products) {
        const bool takeaway = offeredFor(entry, 1);
        const bool eatIn = offeredFor(entry, 2);
        const QJsonValue price = entry.value(QStringLiteral("price"));
        const QJsonValue eatInPrice = entry.contains(QStringLiteral("$eat_in_price")) ? entry.value(QStringLiteral("$eat_in_price")) : price;
        items.append(QJsonObject{{QStringLiteral("id"), entry.value(QStringLiteral("id"))},
                                 {QStringLiteral("name"), entry.value(QStringLiteral("name"))},
                                 {QStringLiteral("category"), categoryNames.value(idText(entry.value(QStringLiteral("category_id"))))},
                                 {QStringLiteral("status"), 1},
                                 {QStringLiteral("image"), entry.value(QStringLiteral("image"))},
                                 {QStringLiteral("kiosk_takeaway_price"), takeaway ? price : QJsonValue()},
                                 {QStringLiteral("kiosk_dine_in_price"), eatIn ? eatInPrice : QJsonValue()},
                                 {QStringLiteral("kiosk_delivery_price"), QJsonValue()},
                                 {QStringLiteral("kiosk_strike_price"), entry.value(QStringLiteral("strike_price"))},
                                 {QStringLiteral("tavo_price"), QJsonValue()},
                                 {QStringLiteral("meal_takeaway_price"), QJsonValue()},
                                 {QStringLiteral("meal_dine_in_price"), QJsonValue()}});
    }
    return items;
}

} // namespace kelvo::demo
