#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace kelvo::demo {

// The demo menu (data/menu.json) as the backend's menu answers: the "data" of
// "menu/category-items" per order type, category and page, and of "menu/search".
//
// Order types: takeaway (1) and eat in (2) each have their own categories, products and prices;
// delivery (3) is served the takeaway menu. Pages hold at most kMaxPerPage products, whatever
// the kiosk asks for, like a real backend; the generated category ("$generated") is long enough
// to need several.
class DemoMenu
{
public:
    static constexpr int kMaxPerPage = 100;
    static constexpr int kDefaultPerPage = 30;

    explicit DemoMenu(const QJsonObject &data);

    static bool isKnownOrderType(int orderType) { return orderType >= 1 && orderType <= 3; }

    // The categories that have something for the order type, in menu order: {"id", "name", "image"}.
    QJsonArray availableCategories(int orderType) const;
    // One page of a category; without a category id the order type's first category. Nothing
    // when there is no such category for the order type.
    std::optional<QJsonObject> categoryPage(int orderType, const std::optional<QString> &categoryId, int page,
                                            int perPage) const;
    // {"combos", "items"} whose name or description contains the query (any letter case).
    QJsonObject search(int orderType, const QString &query) const;

    // Whether the product (not a combo) can be ordered for the order type: it is on the menu, offered
    // for the order type, and not marked "$sold_out".
    bool isAvailable(qint64 id, int orderType) const;

    // One product or combo as the backend sends it for the order type (suggestions included).
    std::optional<QJsonObject> product(int id, int orderType) const;

    // ---- Back office block ----
    // The menu's products as the back office lists them (ids, names, categories, prices).
    QList<QJsonObject> backOfficeItems() const;
    // What staff changed: the back office item of a product id (its "status" and prices), which
    // the menu follows (a switched-off product is not offered; its kiosk prices replace the menu's).
    using StaffLookup = std::function<std::optional<QJsonObject>(int id)>;
    void setStaffChanges(StaffLookup lookup);

private:
    std::optional<QJsonObject> staffItem(const QJsonObject &entry) const;
    bool listed(const QJsonObject &entry, int orderType) const;
    void applyStaffPrices(QJsonObject &product, int orderType) const;
    StaffLookup m_staffLookup;

    struct Category
    {
        QJsonValue id;
        QString name;
        QString image;
    };

    static bool offeredFor(const QJsonObject &entry, int orderType);
    // Makes up the products of one "$generated" category.
    void generate(const QJsonObject &spec);
    QJsonObject build(const QJsonObject &entry, int orderType, bool withSuggestions) const;
    QList<QJsonObject> productsOf(const QString &categoryId, int orderType, bool combos) const;

    QJsonObject m_optionSets;
    QList<Category> m_categories;
    QList<QJsonObject> m_products;
    QList<QJsonObject> m_combos;
    QMap<int, QJsonObject> m_byId;
};

} // namespace kelvo::demo
