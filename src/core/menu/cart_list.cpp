/*
 * Holds the cart lines and presents them as a flat list model. Each change to the lines sends the
 * model's own row or reset signal first and then changed, on which the count, quantity and
 * subtotal properties rely. A line enters only with a quantity of at least 1, and setting 0 or
 * less removes it, so no stored line is empty. Quantity and subtotal are summed anew on each read.
 */
#include "core/menu/cart_list.h"

namespace kelvo {

CartList::CartList(QObject *parent)
    : QAbstractListModel(parent)
{
}

int CartList::rowCount(const QModelIndex &parent) const
{
    // A flat list has rows only under the invalid root index; a line has no children.
    return parent.isValid() ? 0 : count();
}

QVariant CartList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const CartItem &line = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return line.displayName();
    case QuantityRole:
        return line.quantity();
    case SummaryRole:
        return line.summary();
    case UnitPriceRole:
        return line.unitPrice();
    case TotalRole:
        return line.total();
    case ImageRole:
        return line.product().image();
    case LineRole:
        return QVariant::fromValue(line);
    default:
        return {};
    }
}

QHash<int, QByteArray> CartList::roleNames() const
{
    return {{NameRole, "name"},         {QuantityRole, "quantity"}, {SummaryRole, "summary"},
            {UnitPriceRole, "unitPrice"}, {TotalRole, "total"},     {ImageRole, "image"},
            {LineRole, "line"}};
}

int CartList::totalQuantity() const
{
    int units = 0;
    for (const CartItem &line : m_items)
        units += line.quantity();
    return units;
}

double CartList::subtotal() const
{
    double sum = 0;
    for (const CartItem &line : m_items)
        sum += line.total();
    return sum;
}

int CartList::add(const CartItem &line)
{
    if (line.quantity() < 1)
        return -1;
    for (int i = 0; i < count(); ++i) {
        if (m_items.at(i).isSameAs(line)) {
            // The stored line keeps its own summary and unit price; only units are added: 2 in the
            // cart plus 3 new make 5.
            m_items[i].setQuantity(m_items.at(i).quantity() + line.quantity());
            emit dataChanged(index(i), index(i));
            emit changed();
            return i;
        }
    }
    // Both row numbers are the old size: with two lines the new one becomes row 2, and count() - 1
    // then returns 2.
    beginInsertRows({}, count(), count());
    m_items.append(line);
    endInsertRows();
    emit changed();
    return count() - 1;
}

bool CartList::replaceAt(int row, const CartItem &line)
{
    if (row < 0 || row >= count() || line.quantity() < 1)
        return false;
    m_items[row] = line;
    emit dataChanged(index(row), index(row));
    emit changed();
    return true;
}

bool CartList::setQuantity(int row, int quantity)
{
    if (row < 0 || row >= count())
        return false;
    // Goes through removeAt so that views get a row removal, not a data change.
    if (quantity <= 0)
        return removeAt(row);
    // An unchanged quantity counts as success but sends no signals.
    if (m_items.at(row).quantity() == quantity)
        return true;
    m_items[row].setQuantity(quantity);
    emit dataChanged(index(row), index(row));
    emit changed();
    return true;
}

bool CartList::removeAt(int row)
{
    if (row < 0 || row >= count())
        return false;
    beginRemoveRows({}, row, row);
    m_items.removeAt(row);
    endRemoveRows();
    emit changed();
    return true;
}

void CartList::clear()
{
    // Clearing an empty cart causes no model reset and no signal.
    if (m_items.isEmpty())
        return;
    beginResetModel();
    m_items.clear();
    endResetModel();
    emit changed();
}

} // namespace kelvo
