#pragma once

#include "components/text_controller.h"
#include "core/menu/cart_item.h"
#include "core/menu/cart_list.h"
#include "core/navigator.h"

#include <QJsonObject>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kelvo {

// The cart screen's layout for a window size: side margins, the width of the coupon and button
// block, and whether the lines are laid out in one row.
struct CartLayout
{
    static constexpr double kNarrowWidth = 400;
    static constexpr double kWideWidth = 600;
    static constexpr double kBlockMaxWidth = 420;

    double sideMargin = 16;  // 16 below 400, 20 from 400 to below 600, 32 from 600
    double blockWidth = 0;   // coupon block and buttons: width less both margins, 0 .. 420
    bool wide = false;       // from 600: image, name, stepper, total and delete in one row
    int nameMaxLines = 1;    // 2 when wide
    double imageSize = 56;   // 14 % of the width, 56 .. 72
    double logoHeight = 28;  // 5 % of the height, 28 .. 44

    static CartLayout forSize(double width, double height);
    QVariantMap toMap() const;
};

// The menu screen's ways to change its cart list, which the cart screen calls instead of changing
// the list itself. Those not given work on the list directly (clear, quantity) or do nothing
// (item removed from the menu's grid, edit).
struct CartCallbacks
{
    // Empties the list.
    std::function<void()> onClearCart;
    // quantity > 0 sets the line's quantity; 0 or less removes the line.
    std::function<void(int index, int quantity)> onQuantityChanged;
    // Takes a product that is no longer available off the menu screen's grid.
    std::function<void(qint64 productId)> onItemRemoved;
    // Opens the product sheet over the cart to edit the line; ends when the sheet closes, the line
    // replaced when the customer confirmed.
    std::function<QCoro::Task<>(int index, CartItem item)> onEditItem;
};

// The cart screen (view CartScreen.qml): the menu screen's cart lines with their quantities, edit,
// remove and clear; the coupon entry; subtotal, discount and total; and the re-check of the lines'
// availability, once per opening. A new state is made every time the cart opens, so a coupon
// never outlives the opening it was applied in.
//
// The lines belong to the menu screen: the cart reads its CartList and changes it only through the
// callbacks, then shows the list as it now is (it follows the list's own change signal, so a
// change made by the menu screen shows too).
//
// The applied coupon is kept as the verified record and its discount worked out again whenever
// the lines change, by the same rules as when it was applied: removing or editing lines can never
// leave a discount on lines that do not earn it. When no line earns it any more the coupon is
// removed and the field says so.
//
// Lines are followed by persistent model indexes, not positions: a confirmation or the
// availability sheet that ends after the list changed still acts on the line it was about, and on
// nothing when that line is gone.
class CartScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the menu screen")
    // One map per line, in list order: {"index", "name", "summary", "quantity", "totalText",
    // "image" (resolved URL or ""), "optionsLabel" ("Combo", "Customize" or "")}.
    Q_PROPERTY(QVariantList lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY linesChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY linesChanged)
    Q_PROPERTY(QString subTotalText READ subTotalText NOTIFY totalsChanged)
    Q_PROPERTY(QString discountText READ discountText NOTIFY totalsChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY totalsChanged)
    Q_PROPERTY(QString couponText READ couponText WRITE setCouponText NOTIFY couponChanged)
    Q_PROPERTY(bool couponApplied READ couponApplied NOTIFY couponChanged)
    Q_PROPERTY(QString couponMessage READ couponMessage NOTIFY couponChanged)
    Q_PROPERTY(QString couponInfoText READ couponInfoText NOTIFY couponChanged)
    Q_PROPERTY(QString couponSavingsText READ couponSavingsText NOTIFY couponChanged)
    // "applied", "error", "typing" or "idle": how the coupon field is framed.
    Q_PROPERTY(QString couponFieldState READ couponFieldState NOTIFY couponChanged)
    // The coupon field's text as the kiosk's own on-screen keyboard edits it (the field itself
    // takes no system input: on the kiosk PC the system's touch keyboard leads out of the app).
    Q_PROPERTY(kelvo::TextController *couponInput READ couponInput CONSTANT)
    // The on-screen keyboard is up for the coupon field.
    Q_PROPERTY(bool showKeyboard READ showKeyboard NOTIFY keyboardChanged)
    Q_PROPERTY(int orderType READ orderType CONSTANT)

public:
    static inline const QString kView = QStringLiteral("CartScreen");
    static constexpr const char *kVerifyCouponPath = "menu/verify-coupon";

    // Texts of the screen and its sheets.
    static inline const QString kRemoveTitle = QStringLiteral("Remove Item");
    static inline const QString kClearTitle = QStringLiteral("Start new order");
    static inline const QString kClearMessage =
        QStringLiteral("Are you sure you want to clear cart and start a new order?");
    static inline const QString kEnterCodeText = QStringLiteral("Please enter a coupon code.");
    static inline const QString kInvalidCodeText = QStringLiteral("Invalid coupon code.");
    static inline const QString kNotApplicableText = QStringLiteral("Not applicable to cart items.");
    static inline const QString kCouponNetworkText = QStringLiteral("Invalid coupon code or network error.");
    static inline const QString kNoLongerAppliesText =
        QStringLiteral("Coupon removed: it no longer applies to the items in your cart.");
    static inline const QString kSomeExcludedText = QStringLiteral(
        "This coupon only applies to specific items in your cart. Some items will not receive a discount.");
    static inline const QString kNoneEligibleText =
        QStringLiteral("This coupon is not applicable to any items currently in your cart.");

    // Presenter requests of the cart's own sheets.
    static inline const QString kCouponSheetView = QStringLiteral("CouponInfoSheet");
    static inline const QString kCouponSheetTag = QStringLiteral("coupon-information");
    static inline const QString kAvailabilitySheetView = QStringLiteral("ItemUnavailableSheet");
    static inline const QString kAvailabilitySheetTag = QStringLiteral("item-unavailable");

    CartScreenState(CartList *cart, int orderType, CartCallbacks callbacks = {},
                    std::optional<QVariantMap> dojoTerminal = std::nullopt, QObject *parent = nullptr);
    ~CartScreenState() override;

    // The cart's page: unnamed (it counts as "Unknown"), over the menu screen.
    static Route makeRoute(CartList *cart, int orderType, CartCallbacks callbacks = {},
                           std::optional<QVariantMap> dojoTerminal = std::nullopt);

    static QString removeMessage(const QString &productName);

    // ---- what the view shows ----
    QVariantList lines() const;
    int lineCount() const;
    bool isEmpty() const { return lineCount() == 0; }
    QString subTotalText() const;
    QString discountText() const;
    QString totalText() const;
    QString couponText() const { return m_couponText; }
    void setCouponText(const QString &text);
    bool couponApplied() const { return m_couponApplied; }
    QString couponMessage() const { return m_couponMessage; }
    QString couponInfoText() const;
    QString couponSavingsText() const;
    QString couponFieldState() const;
    TextController *couponInput() const { return m_couponInput; }
    bool showKeyboard() const { return m_showKeyboard; }
    int orderType() const { return m_orderType; }

    // ---- what checkout reads ----
    CartList *cartList() const { return m_cart; }
    QList<CartItem> items() const;
    // Sum of unitPrice x quantity over the lines, unrounded.
    double subTotal() const;
    // What the applied coupon takes off (0 without one), to the cent.
    double discount() const { return m_discount; }
    // subTotal - discount, never below 0.
    double total() const;
    QString couponCode() const { return m_couponCode; }
    const std::optional<QVariantMap> &dojoTerminal() const { return m_dojoTerminal; }
    void setDojoTerminal(const std::optional<QVariantMap> &terminal) { m_dojoTerminal = terminal; }
    bool isProcessing() const { return m_isProcessing; }
    void setProcessing(bool processing) { m_isProcessing = processing; }
    // The stored coupons as they were loaded when the cart opened.
    const QVariantList &storedCoupons() const { return m_storedCoupons; }

    // ---- what the view calls ----
    Q_INVOKABLE QVariantMap layoutFor(qreal width, qreal height) const;
    // Plus: one more unit, no limit.
    Q_INVOKABLE void increment(int index);
    // Minus: one unit less; at quantity 1 it asks "Remove Item" instead.
    Q_INVOKABLE void decrement(int index);
    // The delete button: asks "Remove Item".
    Q_INVOKABLE void requestRemove(int index);
    // "Clear Cart": asks "Start new order".
    Q_INVOKABLE void requestClear();
    // A tap on a line's image, name or option link.
    Q_INVOKABLE void edit(int index);
    Q_INVOKABLE void applyCoupon();
    Q_INVOKABLE void removeCoupon();
    // A tap on the coupon field: the on-screen keyboard comes up for it.
    Q_INVOKABLE void tapCouponField();
    // A touch outside the field and the keyboard: the keyboard goes.
    Q_INVOKABLE void dismissKeyboard();
    // The keyboard's return key: the keyboard goes and a typed code is applied.
    Q_INVOKABLE void keyboardReturn();
    // "BACK", "Order More" and "Start New Order": close the cart over the menu screen.
    Q_INVOKABLE void close();
    // "Pay Now": announces payNowRequested and starts checkout (the allergy prompt).
    Q_INVOKABLE void payNow();
    // A long press on the logo: the staff door.
    Q_INVOKABLE void showControlPanelPin();

    // A card payment for this cart was taken (or may have been): it can never be paid again.
    bool paymentTaken() const { return m_paymentTaken; }
    void setPaymentTaken() { m_paymentTaken = true; }
    // Empties the menu screen's cart list (through its callback).
    void clearLines();
    // Checkout of this cart: started by "Pay Now".
    class Checkout *checkout() const { return m_checkout; }

    // The coupon verification behind "Apply", awaitable.
    QCoro::Task<> verifyCoupon();
    // The cart is still on the navigator (or was never put on one).
    bool isShown() const;

signals:
    void linesChanged();
    void totalsChanged();
    void couponChanged();
    void keyboardChanged();
    // "Pay Now" was tapped; checkout takes it from here and reads this state.
    void payNowRequested();

private:
    struct TrackedLine
    {
        QPersistentModelIndex index;
        qint64 productId = 0;
        QString name;
    };

    void onLinesChanged();
    void onStackChanged();
    QPersistentModelIndex trackRow(int index) const;
    // The current row of a tracked line that still holds the same product, else -1.
    int rowOf(const TrackedLine &line) const;
    bool hasRow(int index) const;

    void loadStoredCoupons();
    void resetCoupon(const QString &message);
    void setCouponMessage(const QString &message);
    // Works the applied coupon out again over the current lines.
    void recomputeCoupon();
    void showCouponWarning(const QString &message, const QStringList &eligibleNames,
                           const QStringList &excludedNames);
    std::optional<QJsonObject> storedCouponFor(const QString &code) const;

    QCoro::Task<> checkAvailability();
    void showAvailabilitySheet(const QList<TrackedLine> &changes);
    void applyAvailabilityChanges(const QList<TrackedLine> &changes);

    QCoro::Task<> editFlow(int index);
    void confirmRemove(int index);

    QPointer<CartList> m_cart;
    TextController *m_couponInput = nullptr;
    bool m_showKeyboard = false;
    int m_orderType = 0;
    CartCallbacks m_callbacks;

    QString m_couponText;
    QVariantList m_storedCoupons;
    double m_discount = 0;
    bool m_couponApplied = false;
    QString m_couponCode;
    QString m_couponMessage;
    QJsonObject m_appliedCoupon; // the verified record while a coupon is applied
    std::optional<QVariantMap> m_dojoTerminal;
    bool m_isProcessing = false;

    bool m_seenOnNavigator = false;
    bool m_closed = false;
    bool m_isEditing = false;
    int m_confirmRequestId = 0;
    class Checkout *m_checkout = nullptr;
    bool m_paymentTaken = false;
};

} // namespace kelvo
