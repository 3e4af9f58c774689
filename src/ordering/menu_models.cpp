/*
 * Two flat list models that tell their views about the smallest change they can. The category
 * model compares a new list with its current one and turns the difference into single removals,
 * updates and inserts, or resets when that cannot work. The product model holds the products
 * followed by an optional block of loading cells, so row numbers below the product count are
 * products and the rest are placeholders. Prices and image addresses are worked out on each read,
 * not stored, which is why refreshTexts() only has to announce them as changed.
 */
#include "ordering/menu_models.h"

#include "core/kiosk_config.h"
#include "core/money.h"

#include <QSet>

namespace kelvo {

// ---- categories --------------------------------------------------------------------------------

MenuCategoryModel::MenuCategoryModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int MenuCategoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MenuCategoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case CategoryIdRole:
        return row.categoryId;
    case NameRole:
        return row.name;
    case ImageRole:
        return row.image;
    case IconRole:
        return row.icon;
    default:
        return {};
    }
}

QHash<int, QByteArray> MenuCategoryModel::roleNames() const
{
    return {{CategoryIdRole, "categoryId"}, {NameRole, "name"}, {ImageRole, "image"}, {IconRole, "icon"}};
}

void MenuCategoryModel::setRows(const QList<Row> &rows)
{
    if (rows == m_rows)
        return;
    const int before = count();

    // The usual change is a category leaving or coming back into a list in the same order. Keep
    // the rows that stay; anything else (a reordered menu, repeated ids) is a reset.
    QSet<QString> newIds;
    for (const Row &row : rows)
        newIds.insert(row.categoryId);
    QSet<QString> oldIds;
    for (const Row &row : std::as_const(m_rows))
        oldIds.insert(row.categoryId);
    // A set smaller than its list means a repeated id. Rows are matched by id alone below, so
    // repeats would make the match ambiguous.
    bool mergeable = newIds.size() == rows.size() && oldIds.size() == m_rows.size();
    if (mergeable) {
        // The rows that stay must keep their relative order.
        int at = 0;
        // One forward walk through the new list, never going back. Old A, B, C against new A, C,
        // B: A is found at 0 and B at 2, then C is not found from 2 on, so the order changed and
        // the list resets.
        for (const Row &row : std::as_const(m_rows)) {
            if (!newIds.contains(row.categoryId))
                continue;
            while (at < rows.size() && rows.at(at).categoryId != row.categoryId)
                ++at;
            if (at == rows.size()) {
                mergeable = false;
                break;
            }
        }
    }
    if (!mergeable) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    } else {
        // From the end, so a removal does not shift the rows still to be looked at.
        for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
            if (!newIds.contains(m_rows.at(i).categoryId)) {
                beginRemoveRows({}, i, i);
                m_rows.removeAt(i);
                endRemoveRows();
            }
        }
        // What is left of m_rows now appears in the new list in the same order, so a row that
        // differs at i must be new. From A, C to A, B, C: at 1 C is not B, so B goes in, and at 2
        // C matches. No old rows remain past the end.
        for (int i = 0; i < rows.size(); ++i) {
            if (i < m_rows.size() && m_rows.at(i).categoryId == rows.at(i).categoryId) {
                if (!(m_rows.at(i) == rows.at(i))) {
                    m_rows[i] = rows.at(i);
                    // Naming no roles means that all of them may have changed.
                    emit dataChanged(index(i), index(i));
                }
                continue;
            }
            beginInsertRows({}, i, i);
            m_rows.insert(i, rows.at(i));
            endInsertRows();
        }
    }
    // Swapping one category for another leaves the count as it was and sends no signal.
    if (count() != before)
        emit countChanged();
}

// ---- products ----------------------------------------------------------------------------------

MenuProductModel::MenuProductModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int MenuProductModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_products.size()) + (m_loadingCells ? kLoadingCells : 0);
}

QVariant MenuProductModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    // Past the products come the loading cells: the first is the spinner, the others are blank.
    // With 4 products the spinner is row 4. The text roles give an empty string here, so a view's
    // text bindings still receive a string.
    if (row >= m_products.size()) {
        if (role == KindRole)
            return row == m_products.size() ? QStringLiteral("spinner") : QStringLiteral("blank");
        return role == ProductRole ? QVariant() : QVariant(QString());
    }
    const MenuProduct &product = m_products.at(row);
    switch (role) {
    case KindRole:
        return QStringLiteral("product");
    case NameRole:
        return product.name();
    case DescriptionRole:
        return product.description();
    case PriceTextRole:
        return Money::format(product.price(), KioskConfig::currencySymbol());
    case StrikePriceTextRole: {
        const std::optional<double> strike = product.strikePrice();
        // A missing strike price and one of 0 or less both give an empty text.
        return strike && *strike > 0 ? Money::format(*strike, KioskConfig::currencySymbol()) : QString();
    }
    case ImageRole:
        return KioskConfig::resolveImageUrl(product.image());
    case ProductRole:
        return QVariant::fromValue(product);
    default:
        return {};
    }
}

QHash<int, QByteArray> MenuProductModel::roleNames() const
{
    return {{KindRole, "kind"},
            {NameRole, "name"},
            {DescriptionRole, "description"},
            {PriceTextRole, "priceText"},
            {StrikePriceTextRole, "strikePriceText"},
            {ImageRole, "image"},
            {ProductRole, "product"}};
}

void MenuProductModel::setProducts(const QList<MenuProduct> &products)
{
    // Only empty to empty is skipped; setting the same products again still resets. The loading
    // cells are untouched and stay shown behind the new products if they were on.
    if (products.isEmpty() && m_products.isEmpty())
        return;
    beginResetModel();
    m_products = products;
    endResetModel();
    emit countChanged();
}

void MenuProductModel::append(const QList<MenuProduct> &products)
{
    if (products.isEmpty())
        return;
    // New products go in ahead of any loading cells, which move down. Adding 2 to 3 products
    // announces rows 3 to 4.
    const int first = int(m_products.size());
    beginInsertRows({}, first, first + int(products.size()) - 1);
    m_products.append(products);
    endInsertRows();
    emit countChanged();
}

int MenuProductModel::removeProductsWithId(qint64 id)
{
    int removed = 0;
    // Goes on after a match, since the same id may occur in several rows, and runs backwards so
    // the rows left to visit keep their numbers.
    for (int row = int(m_products.size()) - 1; row >= 0; --row) {
        const MenuProduct &p = m_products.at(row);
        // The hasId() test keeps products without an id from being taken for ones with id 0.
        if (!p.hasId() || p.idOrZero() != id)
            continue;
        beginRemoveRows({}, row, row);
        m_products.removeAt(row);
        endRemoveRows();
        ++removed;
    }
    if (removed > 0)
        emit countChanged();
    return removed;
}

void MenuProductModel::setLoadingCells(bool shown)
{
    if (shown == m_loadingCells)
        return;
    const int first = int(m_products.size());
    if (shown) {
        // rowCount() reads m_loadingCells, so the flag must change between the begin and end
        // calls; set earlier, views would see the new row count before the change was announced.
        beginInsertRows({}, first, first + kLoadingCells - 1);
        m_loadingCells = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, first, first + kLoadingCells - 1);
        m_loadingCells = false;
        endRemoveRows();
    }
    emit countChanged();
}

void MenuProductModel::refreshTexts()
{
    // Covers the product rows only, as loading cells show nothing that depends on the
    // configuration. With no products there is no valid range to announce.
    if (!m_products.isEmpty())
        emit dataChanged(index(0), index(int(m_products.size()) - 1),
                         {PriceTextRole, StrikePriceTextRole, ImageRole});
}

} // namespace kelvo
