/*
 * Answers two GET routes from categories held in memory. Each handler first asks the optional
 * override and, when that gives nothing, reads the query and builds the JSON from the category
 * list as it stands at that moment, so a test may change the list between requests. The handlers
 * replace missing or unreadable numbers with defaults, while the page builder itself raises values
 * below one, so it can also be called directly.
 */
#include "fakes/fake_menu.h"

#include <algorithm>

namespace kelvo {

namespace {

// Brings an id to the text form a query carries, so 11 and "11" both match category_id=11. Going
// through qint64 keeps large ids in plain digits, where 1234567 printed as a double would become
// 1.23457e+06.
QString idText(const QJsonValue &id)
{
    return id.isDouble() ? QString::number(qint64(id.toDouble())) : id.toString();
}

} // namespace

void FakeMenu::install(FakeBackend &backend)
{
    backend.on("GET", QStringLiteral("menu/category-items"), [this](const FakeRequest &r) {
        if (override) {
            if (std::optional<FakeAnswer> answer = override(r))
                return *answer;
        }
        // Absent and empty differ: without category_id the first category is served, while an
        // empty value is looked up like any other id.
        std::optional<QString> category;
        if (r.query.hasQueryItem(QStringLiteral("category_id")))
            category = r.query.queryItemValue(QStringLiteral("category_id"));
        bool ok = false;
        int page = r.query.queryItemValue(QStringLiteral("page")).toInt(&ok);
        if (!ok)
            page = 1;
        int perPage = r.query.queryItemValue(QStringLiteral("per_page")).toInt(&ok);
        if (!ok)
            perPage = 30;
        const std::optional<QJsonObject> data = categoryPage(category, page, perPage);
        if (!data)
            return FakeAnswer::failure(QStringLiteral("Category not found."), 404);
        return FakeAnswer::ok(*data);
    });
    backend.on("GET", QStringLiteral("menu/search"), [this](const FakeRequest &r) {
        if (override) {
            if (std::optional<FakeAnswer> answer = override(r))
                return *answer;
        }
        // FullyDecoded resolves escapes that the default decoding keeps, so a percent sign sent as
        // %25 is searched for as %.
        return FakeAnswer::ok(search(r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded)));
    });
}

QJsonObject FakeMenu::product(qint64 id, const QString &name, double price, const QString &image,
                              const QString &description)
{
    QJsonObject p{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("description"), description},
                  {QStringLiteral("price"), price}};
    // Without an image the key is left out rather than sent as an empty string.
    if (!image.isEmpty())
        p.insert(QStringLiteral("image"), image);
    return p;
}

QJsonArray FakeMenu::products(qint64 firstId, int count, const QString &name, const QString &image)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(product(firstId + i, QStringLiteral("%1 %2").arg(name).arg(i + 1), i + 1.0, image));
    return list;
}

QJsonArray FakeMenu::availableCategories() const
{
    QJsonArray list;
    for (const Category &c : categories) {
        QJsonObject entry{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name}};
        if (!c.image.isEmpty())
            entry.insert(QStringLiteral("image"), c.image);
        list.append(entry);
    }
    return list;
}

std::optional<QJsonObject> FakeMenu::categoryPage(const std::optional<QString> &categoryId, int page,
                                                  int perPage) const
{
    const Category *found = nullptr;
    for (const Category &c : categories) {
        if (!categoryId || idText(c.id) == *categoryId) {
            found = &c;
            break;
        }
    }
    if (!found)
        return std::nullopt;
    page = std::max(1, page);
    perPage = std::max(1, perPage);
    const int total = int(found->items.size());
    // A page past the end is empty, not a failure. With 65 items and 30 per page, page 2 covers
    // indexes 30 to 59 and has more, page 3 covers 60 to 64 and has no more, and page 4 starts at
    // 65 and holds nothing.
    const int from = std::min(total, (page - 1) * perPage);
    const int to = std::min(total, from + perPage);
    QJsonArray items;
    for (int i = from; i < to; ++i)
        items.append(found->items.at(i));
    return QJsonObject{{QStringLiteral("id"), found->id},
                       {QStringLiteral("name"), found->name},
                       {QStringLiteral("available_categories"), availableCategories()},
                       {QStringLiteral("combos"), page == 1 ? found->combos : QJsonArray{}},
                       {QStringLiteral("items"), items},
                       {QStringLiteral("pagination"), QJsonObject{{QStringLiteral("has_more"), to < total}}}};
}

QJsonObject FakeMenu::search(const QString &query) const
{
    const QString q = query.trimmed();
    auto matches = [&](const QJsonValue &v) {
        const QJsonObject p = v.toObject();
        // An empty query is ruled out first, because every string contains the empty string and
        // the whole menu would match.
        return !q.isEmpty()
            && (p.value(QStringLiteral("name")).toString().contains(q, Qt::CaseInsensitive)
                || p.value(QStringLiteral("description")).toString().contains(q, Qt::CaseInsensitive));
    };
    QJsonArray combos;
    QJsonArray items;
    // Results follow category order, and a product listed in two categories appears twice.
    for (const Category &c : categories) {
        for (const QJsonValue &v : c.combos) {
            if (matches(v))
                combos.append(v);
        }
        for (const QJsonValue &v : c.items) {
            if (matches(v))
                items.append(v);
        }
    }
    return QJsonObject{{QStringLiteral("combos"), combos}, {QStringLiteral("items"), items}};
}

} // namespace kelvo
