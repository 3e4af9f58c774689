#pragma once

#include "core/menu/cart_list.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The page the cart button opens until the cart screen exists (view CartPreviewPage.qml): the
// menu screen's cart lines, read only, and a way back to the menu. The list belongs to the menu
// screen; this page only shows it.
class CartPreviewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the menu screen")
    Q_PROPERTY(kelvo::CartList *cart READ cart CONSTANT)
    Q_PROPERTY(int orderType READ orderType CONSTANT)
    Q_PROPERTY(QString subtotalText READ subtotalText NOTIFY subtotalChanged)

public:
    static inline const QString kTitle = QStringLiteral("Your Cart");
    static inline const QString kEmptyText = QStringLiteral("Your cart is empty");

    CartPreviewState(CartList *cart, int orderType, QObject *parent = nullptr);

    CartList *cart() const { return m_cart; }
    int orderType() const { return m_orderType; }
    QString subtotalText() const;
    // A line's total in the configured currency.
    Q_INVOKABLE QString moneyText(double amount) const;

    // Back to the menu.
    Q_INVOKABLE void back();

signals:
    void subtotalChanged();

private:
    QPointer<CartList> m_cart;
    int m_orderType;
};

} // namespace kelvo
