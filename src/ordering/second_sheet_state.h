#pragma once

#include "core/menu/cart_item.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kelvo {

// What the product sheet hands to the second sheet: its product, the edited line, its prices and
// quantity, and its own selections, which pass unchanged into the line.
struct SecondSheetInput
{
    MenuProduct product;
    std::optional<CartItem> existingItem;
    double basePrice = 0;  // one unit before options, shown under the title
    QString addonSummary;  // the product sheet's summary of its own options
    double productTotal = 0; // the product sheet's total for its quantity
    int quantity = 1;
    int selectedSize = 0;
    SpicySelection selectedSpicyGroups;
    CrustSelection selectedCrustGroups;
    IngredientOptions ingredientOptions;
    CountSelection extraQty;
    ChoiceSelection chooseSelections; // a new line's default choice options
    bool isMeal = false;
    // A combo part's room in its group: the quantity plus stops at maxQuantity - usedQuantity.
    std::optional<int> maxQuantity;
    std::optional<int> usedQuantity;
};

// The second sheet (view SecondSheet.qml): choice groups, sides and drinks of a product, each a
// collapsible section with its limits, the line's quantity and total, and the add that checks the
// minimums and builds the cart line from both sheets' choices.
class SecondSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the product sheet")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString imageUrl READ imageUrl CONSTANT)
    Q_PROPERTY(QString basePriceText READ basePriceText CONSTANT)
    Q_PROPERTY(QString strikePriceText READ strikePriceText CONSTANT)
    Q_PROPERTY(QStringList includedByDefault READ includedByDefault CONSTANT)
    Q_PROPERTY(QString primaryLabel READ primaryLabel CONSTANT)
    Q_PROPERTY(int quantity READ quantity NOTIFY changed)
    Q_PROPERTY(bool canIncrease READ canIncrease NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString openSection READ openSection NOTIFY changed)
    // One entry per shown section: key, title, limitsText, complete, error, open, chips, kind
    // ("choose", "sides", "drinks"), group, rows [{name, priceText, image, chosen, count,
    // showStepper, minusEnabled, plusEnabled, plusHighlighted}].
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)

public:
    enum class Outcome { Closed, Customize, Added };
    static constexpr int kNextSectionDelayMs = 250;
    static constexpr int kErrorScrollMs = 300;
    static constexpr int kSectionScrollMs = 250;
    static inline const QString kView = QStringLiteral("SecondSheet");
    static inline const QString kTag = QStringLiteral("second-sheet");
    static inline const QString kSides = QStringLiteral("sides");
    static inline const QString kDrinks = QStringLiteral("drinks");
    // Presenter answers.
    static constexpr int kAddedAnswer = 1;
    static constexpr int kCustomizeAnswer = 2;

    explicit SecondSheetState(SecondSheetInput input, QObject *parent = nullptr);

    const SecondSheetInput &input() const { return m_in; }
    QString title() const;
    QString description() const;
    QString imageUrl() const;
    QString basePriceText() const;
    QString strikePriceText() const;
    QStringList includedByDefault() const;
    QString primaryLabel() const;
    int quantity() const { return m_quantity; }
    bool canIncrease() const;
    QString totalText() const;
    QString openSection() const { return m_openSection; }
    QVariantList sections() const;

    // State, read by tests.
    const CountSelection &selectedSides() const { return m_sides; }
    const CountSelection &selectedDrinks() const { return m_drinks; }
    const OrderedMap<int, CountSelection> &chooseSelections() const { return m_choose; }
    int errorChooseGroup() const { return m_errorChooseGroup; }
    bool sidesError() const { return m_sidesError; }
    bool drinksError() const { return m_drinksError; }

    int totalSideQty() const;
    int totalDrinkQty() const;
    double sidesExtra() const;
    double chooseExtra() const;
    double total() const;

    bool isChooseGroupComplete(int group) const;
    bool isSidesComplete() const;
    bool isDrinksComplete() const;
    static QString chooseGroupTitle(const ChooseGroup &group);
    static QString chooseLimitsText(const ChooseGroup &group);
    QString sidesLimitsText() const;
    QString drinksLimitsText() const;
    static QString chooseSectionKey(int group);

    // Why the line cannot be added yet (the marks are set), or nothing.
    std::optional<QString> checkForAdd();
    QString summary() const;
    CartItem buildLine() const;

    // Taps.
    Q_INVOKABLE void toggleSection(const QString &key);
    Q_INVOKABLE void tapSide(int index);
    Q_INVOKABLE void sidePlus(int index);
    Q_INVOKABLE void sideMinus(int index);
    Q_INVOKABLE void tapDrink(int index);
    Q_INVOKABLE void drinkPlus(int index);
    Q_INVOKABLE void drinkMinus(int index);
    Q_INVOKABLE void tapOption(int group, int option);
    Q_INVOKABLE void optionPlus(int group, int option);
    Q_INVOKABLE void optionMinus(int group, int option);
    Q_INVOKABLE void increase();
    Q_INVOKABLE void decrease();
    // The primary button: checks, then closes with the line.
    Q_INVOKABLE void addToCart();
    Q_INVOKABLE void customize();
    Q_INVOKABLE void cancel();

    // The presenter request showing this sheet; without one the outcome is only recorded.
    void attachToRequest(int requestId) { m_requestId = requestId; }
    Outcome outcome() const { return m_outcome; }
    const std::optional<CartItem> &line() const { return m_line; }

signals:
    void changed();
    // The view brings the section with this key to the top of the view.
    void scrollToSection(const QString &key, int durationMs);

private:
    const ProductAddon &addon() const;
    bool canTakeMoreSides() const;
    bool canTakeMoreDrinks() const;
    bool isSingleGroup(int group) const;
    bool canAddOption(int group, int option) const;
    int groupSum(int group) const;
    // A row tap on a side or drink: true when it added the item.
    static bool tapCounted(CountSelection &map, int index, int max, bool canTakeMore);
    void checkChooseGroupCollapse(int group);
    void checkSidesCollapse();
    void checkDrinksCollapse();
    void openNextSection(int group);
    void openSectionAndScroll(const QString &key);
    void later(std::function<void()> step);
    void finish(Outcome outcome);
    QVariantMap sectionEntry(const QString &key, const QString &kind, const QString &title,
                             const QString &limits, bool complete, bool error) const;

    SecondSheetInput m_in;
    CountSelection m_sides;
    CountSelection m_drinks;
    OrderedMap<int, CountSelection> m_choose;
    int m_quantity = 1;
    int m_errorChooseGroup = -1;
    bool m_sidesError = false;
    bool m_drinksError = false;
    QString m_openSection;
    QTimer m_nextTimer;
    std::function<void()> m_nextStep;
    int m_requestId = 0;
    Outcome m_outcome = Outcome::Closed;
    std::optional<CartItem> m_line;
    bool m_finished = false;
};

// Shows the second sheet over the product sheet and waits until it closes.
struct SecondSheetResult
{
    SecondSheetState::Outcome outcome = SecondSheetState::Outcome::Closed;
    std::optional<CartItem> line;
};
QCoro::Task<SecondSheetResult> showSecondSheet(SecondSheetInput input);

} // namespace kelvo
