#pragma once

#include "core/menu/cart_list.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace kelvo {

// How a tapped product becomes a line of the cart, and how a cart line is edited. The menu screen
// owns one, with its cart list:
//   - a product that can be a meal asks the meal question first ("Make a Meal" / "Continue
//     without a Meal"; closing it ends the flow);
//   - the product sheet follows (and the second sheet where the product needs it);
//   - the delivered line merges into an equal line of the cart or is appended;
//   - then the product's suggestions ("Recommended for you") when it has any, else a short
//     "<name> added to cart" notice.
// An edit opens the line's product sheet with the line, and puts the new line in its place
// without merging, so an edit that makes two lines equal keeps two lines.
class AddToCartFlow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the menu screen")
    Q_PROPERTY(int orderType READ orderType CONSTANT)

public:
    static constexpr int kSnackBarMs = 2000;
    // The notice floats above the sticky cart bar while the cart has lines.
    static constexpr int kSnackBarBottomOverCartBar = 94;
    static constexpr int kSnackBarBottom = 28;
    static inline const QString kSnackBarView = QStringLiteral("AddedToCartSnackBar");
    static inline const QString kSnackBarTag = QStringLiteral("added-to-cart");

    // cart: the menu screen's list (not owned); orderType: 1 takeaway, 2 eat in, 3 delivery.
    AddToCartFlow(CartList *cart, int orderType, QObject *parent = nullptr);

    int orderType() const { return m_orderType; }
    CartList *cart() const { return m_cart; }

    // The whole flow for a tapped product; true when a line was added.
    QCoro::Task<bool> showProductModal(MenuProduct product);
    // Edits the line at index in its product sheet; true when the line was replaced. Completes
    // when the sheet has closed (the cart screen waits for it before it redraws).
    QCoro::Task<bool> edit(int index);

    // The same for QML and callers that do not wait.
    Q_INVOKABLE void open(const kelvo::MenuProduct &product);
    Q_INVOKABLE void editLine(int index);

    // Merges into the first equal line or appends.
    void addToCart(const CartItem &line);
    void showAddedToCartSnackbar(const QString &name);
    // Opens "Recommended for you" over the screen; does not wait for it. Returns the request id.
    int showSuggestions(const QList<MenuProduct> &products, const QString &addedName);

private:
    static QCoro::Task<bool> addSuggestion(QPointer<AddToCartFlow> self, MenuProduct product);

    QPointer<CartList> m_cart;
    int m_orderType = 1;
};

} // namespace kelvo
