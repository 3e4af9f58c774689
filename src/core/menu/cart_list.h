#pragma once

#include "core/menu/cart_item.h"

#include <QAbstractListModel>
#include <QList>

namespace kelvo {

// The customer's cart: an ordered list of lines, kept in memory only. The menu screen owns it;
// the cart screen shows the same object and changes it through the menu screen.
//
// Adding merges the new line into the first equal line (CartItem::isSameAs) by adding its
// quantity; replacing a line (an edit from the cart) never merges, so an edit that makes two lines
// equal keeps two lines.
class CartList : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int totalQuantity READ totalQuantity NOTIFY changed)
    Q_PROPERTY(double subtotal READ subtotal NOTIFY changed)
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        QuantityRole,
        SummaryRole,
        UnitPriceRole,
        TotalRole,
        ImageRole,
        LineRole, // the whole CartItem as a gadget
    };
    Q_ENUM(Role)

    explicit CartList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<CartItem> &items() const { return m_items; }
    const CartItem &at(int index) const { return m_items.at(index); }
    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    // Units over all lines.
    int totalQuantity() const;
    // Sum of the lines' totals, unrounded (Money rounds when shown or sent).
    double subtotal() const;

    // Merges into the first equal line or appends; returns the index of the line that holds it.
    // A line with a quantity below 1 is refused (-1).
    int add(const CartItem &line);
    // Puts an edited line in the place of the one at index (no merge). False for a bad index or a
    // quantity below 1.
    bool replaceAt(int index, const CartItem &line);
    // Sets a line's quantity; 0 or less removes the line. False for a bad index.
    bool setQuantity(int index, int quantity);
    bool removeAt(int index);
    void clear();

signals:
    void changed();

private:
    QList<CartItem> m_items;
};

} // namespace kelvo
