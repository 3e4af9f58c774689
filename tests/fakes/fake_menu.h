#pragma once

#include "fakes/fake_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kelvo {

// A menu served the way the backend serves it, for tests and benchmarks:
// - "menu/category-items": one page of a category ("category_id"; without it the first category),
//   "page" and "per_page" (default 30), the category's combos on its first page only, every
//   category in "available_categories", and "pagination"."has_more";
// - "menu/search": the combos and items whose name or description holds "q" (any letter case).
// Every order type gets the same menu.
//
//     FakeMenu menu;
//     menu.categories = {{11, "Pizzas", {}, FakeMenu::products(101, 3, "Pizza")}};
//     menu.install(backend);
class FakeMenu
{
public:
    struct Category
    {
        QJsonValue id;
        QString name;
        QString image;
        QJsonArray items;
        QJsonArray combos;
    };

    QList<Category> categories;
    // Answers that win over the menu (a failure, a hang, a delay) for the requests they pick.
    std::function<std::optional<FakeAnswer>(const FakeRequest &)> override;

    // Routes "menu/category-items" and "menu/search" of the backend to this menu, which must
    // outlive the routes.
    void install(FakeBackend &backend);

    // {"id", "name", "description", "price", "image"}.
    static QJsonObject product(qint64 id, const QString &name, double price, const QString &image = {},
                               const QString &description = {});
    // count products with ids from firstId, named "<name> <n>", priced 1.00, 2.00, ...
    static QJsonArray products(qint64 firstId, int count, const QString &name, const QString &image = {});

    QJsonArray availableCategories() const;
    // Nothing for an unknown category.
    std::optional<QJsonObject> categoryPage(const std::optional<QString> &categoryId, int page, int perPage) const;
    QJsonObject search(const QString &query) const;
};

} // namespace kelvo
