#pragma once

#include "core/menu/menu_data.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The categories the menu screen lists, in order. Rows are told apart by their id text; a new list
// keeps the rows that stay (their tiles and pictures stay as they are) and removes or inserts the
// others where they belong.
class MenuCategoryModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        CategoryIdRole = Qt::UserRole + 1, // the id as text
        NameRole,
        ImageRole, // resolved URL; empty: the keyword icon
        IconRole,  // the keyword icon's name
    };
    Q_ENUM(Role)

    struct Row
    {
        QString categoryId;
        QString name;
        QString image;
        QString icon;
        bool operator==(const Row &other) const = default;
    };

    explicit MenuCategoryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    void setRows(const QList<Row> &rows);

signals:
    void countChanged();

private:
    QList<Row> m_rows;
};

// The products of the grid: the category's products, or the search results. While a next page
// loads, three cells follow the products: the first shows a spinner, the other two stay empty.
class MenuProductModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int productCount READ productCount NOTIFY countChanged)

public:
    static constexpr int kLoadingCells = 3;

    enum Role {
        KindRole = Qt::UserRole + 1, // "product", "spinner" or "blank"
        NameRole,
        DescriptionRole,
        PriceTextRole,       // the price in the configured currency
        StrikePriceTextRole, // the struck price; empty when the product has none
        ImageRole,           // resolved URL; empty: no picture
        ProductRole,         // the MenuProduct
    };
    Q_ENUM(Role)

    explicit MenuProductModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rowCount(); }
    int productCount() const { return int(m_products.size()); }
    const QList<MenuProduct> &products() const { return m_products; }
    bool isEmpty() const { return m_products.isEmpty(); }

    // Replaces every product (a new category, new search results); an empty list over an empty
    // list changes nothing.
    void setProducts(const QList<MenuProduct> &products);
    // Adds a next page after the products (before the loading cells).
    void append(const QList<MenuProduct> &products);
    // Takes off every product whose id is that id (products without an id stay); returns how
    // many went. Rows are removed, not reset, so a grid keeps its place.
    int removeProductsWithId(qint64 id);
    void setLoadingCells(bool shown);
    bool loadingCells() const { return m_loadingCells; }
    // Prices and pictures follow a new configuration (currency symbol, site address).
    void refreshTexts();

signals:
    void countChanged();

private:
    QList<MenuProduct> m_products;
    bool m_loadingCells = false;
};

} // namespace kelvo
