#pragma once

#include "core/menu/cart_item.h"
#include "ordering/combo_builder.h"
#include "ordering/product_sheet_layout.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace kelvo {

struct SecondSheetInput;

// What an opener hands to the product sheet.
struct ProductSheetInput
{
    MenuProduct product;
    std::optional<CartItem> existingItem; // the line being edited
    bool noMeal = false;                  // the customer declined the meal
    // Only for a combo part: the group's maximum (absent or below 1: no limit) and the units its
    // other parts already hold.
    std::optional<int> maxQuantity;
    std::optional<int> usedQuantity;
};

// The product sheet (view ProductSheet.qml): one product's size, spice levels, crust options,
// ingredients and extras, or a combo's parts, with the running price, the quantity, the checks of
// required choices, and the line it delivers (by itself or through the second sheet).
class ProductSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by showProductSheet")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString imageUrl READ imageUrl CONSTANT)
    Q_PROPERTY(double heightFraction READ heightFraction CONSTANT)
    Q_PROPERTY(QString basePriceText READ basePriceText CONSTANT)
    Q_PROPERTY(QString strikePriceText READ strikePriceText CONSTANT)
    Q_PROPERTY(bool isComboSheet READ isComboSheet CONSTANT)
    Q_PROPERTY(int quantity READ quantity NOTIFY changed)
    Q_PROPERTY(bool canIncrease READ canIncrease NOTIFY changed)
    Q_PROPERTY(QString displayTotalText READ displayTotalText NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(QString summary READ buildAddonSummary NOTIFY changed)
    // [{name, image, priceText, chosen}]
    Q_PROPERTY(QVariantList sizes READ sizes NOTIFY changed)
    // [{title, tiles: [{name, image, chosen}]}]
    Q_PROPERTY(QVariantList spicyGroups READ spicyGroups NOTIFY changed)
    // [{title, tiles: [{name, image, priceText, chosen}]}]
    Q_PROPERTY(QVariantList crustGroups READ crustGroups NOTIFY changed)
    // [{title, group, rows: [{name, buttons: [{label, value, chosen}]}]}], groups with ingredients only
    Q_PROPERTY(QVariantList customizeGroups READ customizeGroups NOTIFY changed)
    // [{name, priceText, units, atLimit}]
    Q_PROPERTY(QVariantList extras READ extras NOTIFY changed)
    // [{name, badge, satisfied, partsText, open, items: [{name, image, chosen, summary,
    //   customisable, priceText, quantity, plusEnabled}]}]
    Q_PROPERTY(QVariantList comboSections READ comboSections NOTIFY changed)

public:
    static inline const QString kView = QStringLiteral("ProductSheet");
    static inline const QString kTag = QStringLiteral("product-sheet");
    static constexpr int kAddedAnswer = 1;
    static constexpr double kTallHeight = 0.92;
    static constexpr double kShortHeight = 0.75;
    static constexpr int kComboAdvanceDelayMs = 250;
    static constexpr int kComboAdvanceScrollMs = 400;
    static constexpr int kComboRefusalScrollMs = 300;

    explicit ProductSheetState(ProductSheetInput input, QObject *parent = nullptr);

    const ProductSheetInput &input() const { return m_in; }
    const MenuProduct &product() const { return m_in.product; }
    QString title() const;
    QString description() const;
    QString imageUrl() const;
    double heightFraction() const;
    QString basePriceText() const;
    QString strikePriceText() const;
    // A combo with parts to choose: the combo section and its add instead of the options' add.
    bool isComboSheet() const;

    int quantity() const { return m_quantity; }
    bool canIncrease() const;
    QString displayTotalText() const;
    QString primaryLabel() const;

    bool isMeal() const;
    double basePrice() const;
    double addonsTotal() const;
    double sidesDrinksExtra() const;
    double total() const;
    double displayTotal() const;
    QString buildAddonSummary() const;
    // The first missing required choice's message, or nothing.
    std::optional<QString> validationMessage() const;
    // Whether the primary button continues on the second sheet (after the checks).
    bool leadsToSecondSheet() const;
    SecondSheetInput secondSheetInput() const;
    // The line of a plain add.
    CartItem buildLine() const;

    int selectedSize() const { return m_selectedSize; }
    const SpicySelection &selectedSpicyGroups() const { return m_spicy; }
    const CrustSelection &selectedCrustGroups() const { return m_crust; }
    const IngredientOptions &ingredientOptions() const { return m_ingredients; }
    const CountSelection &extraQty() const { return m_extraQty; }
    const ChoiceSelection &chooseSelections() const { return m_choose; }
    ComboBuilder &combo() { return m_combo; }
    const ComboBuilder &combo() const { return m_combo; }

    QVariantList sizes() const;
    QVariantList spicyGroups() const;
    QVariantList crustGroups() const;
    QVariantList customizeGroups() const;
    QVariantList extras() const;
    QVariantList comboSections() const;

    // Layout of the tiles: sizes per row, and spice levels or crust options per row in a width.
    Q_INVOKABLE static int sizeTilesPerRow(int count);
    Q_INVOKABLE static int optionTilesPerRow(int count, qreal width);
    // The side of the product image's square in a window of that size.
    Q_INVOKABLE static qreal imageSide(qreal windowWidth, qreal windowHeight);
    // The sheet's layout in a window of that width.
    Q_INVOKABLE static kelvo::ProductSheetLayout layoutFor(qreal windowWidth);

    Q_INVOKABLE void selectSize(int index);
    Q_INVOKABLE void selectSpicyLevel(int group, int level);
    Q_INVOKABLE void tapCrust(int group, int option);
    Q_INVOKABLE void setIngredient(int group, int ingredient, const QString &value);
    Q_INVOKABLE void extraPlus(int index);
    Q_INVOKABLE void extraMinus(int index);
    Q_INVOKABLE void increase();
    Q_INVOKABLE void decrease();
    Q_INVOKABLE void toggleComboGroup(int group);
    Q_INVOKABLE void tapComboPart(int group, int item);
    Q_INVOKABLE void comboPlus(int group, int item);
    Q_INVOKABLE void comboMinus(int group, int item);
    // The primary button: the checks, then the line (here or through the second sheet).
    Q_INVOKABLE void primary();
    Q_INVOKABLE void cancel();

    // Completes when a tile tap's meal question and nested sheet are over.
    QCoro::Task<void> comboPartTapped(int group, int item);
    // Completes when the primary button's work is over (the second sheet closed, say).
    QCoro::Task<void> runPrimary();

    void attachToRequest(int requestId) { m_requestId = requestId; }
    // The delivered line; nothing until the sheet added one.
    const std::optional<CartItem> &result() const { return m_result; }

signals:
    void changed();
    // The view brings the combo group's section to the top of the view.
    void scrollToComboGroup(int group, int durationMs);

private:
    void afterComboChange();
    void deliver(const CartItem &line);
    void close();
    bool isEditedMealLine() const;

    ProductSheetInput m_in;
    int m_quantity = 1;
    int m_selectedSize = 0;
    SpicySelection m_spicy;
    CrustSelection m_crust;
    IngredientOptions m_ingredients;
    CountSelection m_extraQty;
    ChoiceSelection m_choose; // each list holds a position once
    ComboBuilder m_combo;
    int m_requestId = 0;
    bool m_busy = false; // a meal question, nested sheet or second sheet is open
    bool m_closed = false;
    std::optional<CartItem> m_result;
};

// Opens the product sheet over the current screen (resuming the idle timer) and waits until it
// closes: the line it delivered, or nothing.
QCoro::Task<std::optional<CartItem>> showProductSheet(ProductSheetInput input);

} // namespace kelvo
