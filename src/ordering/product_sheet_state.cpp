/*
 * Holds the choices of one product sheet from opening to the finished line, and turns them into
 * totals, texts and view data. showProductSheet creates the state, has the presenter show it and
 * returns its result when that request ends. Taps update the selections and emit changed(), and
 * the list getters build fresh data from those selections. The primary button delivers a line at
 * once or goes on to the second sheet, while a combo keeps its parts in m_combo and may open
 * another product sheet for one. m_busy holds back part taps and the primary button during a wait,
 * and m_closed lets the sheet end only once.
 */
#include "ordering/product_sheet_state.h"

#include "core/inactivity_service.h"
#include "core/kiosk_config.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "ordering/product_pricing.h"
#include "ordering/second_sheet_state.h"
#include "ordering/sheet_support.h"

#include <QPointer>
#include <QTimer>

namespace kelvo {

namespace {

// Keeps the first occurrence of each position and the order of the rest: 2, 0, 2 becomes 2, 0.
QList<int> uniquePositions(const QList<int> &positions)
{
    QList<int> result;
    for (int p : positions) {
        if (!result.contains(p))
            result.append(p);
    }
    return result;
}

} // namespace

// Fills the selections either from the product's defaults or from the cart line being edited.
// m_combo is built from m_in.product because the input has been moved from by then, so m_in must
// be declared before m_combo.
ProductSheetState::ProductSheetState(ProductSheetInput input, QObject *parent)
    : QObject(parent)
    , m_in(std::move(input))
    , m_combo(m_in.product)
{
    const MenuProduct &product = m_in.product;
    if (product.hasAddon()) {
        const ProductAddon &addon = *product.addon();
        if (!m_in.existingItem) {
            // Position 0 is set even if the product has no sizes; the pricing code ignores a
            // position outside the list.
            m_selectedSize = 0;
            for (const SpicyGroup &group : addon.spicyGroups) {
                // The first level marked as default wins. Without one the group stays at -1, and
                // validationMessage() makes the customer choose before going on.
                int level = -1;
                for (int i = 0; i < group.levels.size() && level < 0; ++i) {
                    if (group.levels.at(i).isDefault)
                        level = i;
                }
                m_spicy.insert(group.id, level);
            }
            for (const CrustGroup &group : addon.crustGroups) {
                // Unlike spice levels, every option marked as default is taken.
                QList<int> chosen;
                for (int i = 0; i < group.options.size(); ++i) {
                    if (group.options.at(i).isDefault)
                        chosen.append(i);
                }
                m_crust.insert(group.id, chosen);
            }
            for (int g = 0; g < addon.customizeGroups.size(); ++g) {
                for (int i = 0; i < addon.customizeGroups.at(g).ingredients.size(); ++i)
                    m_ingredients.insert(CartItem::ingredientKey(g, i), pricing::kRegular);
            }
            for (int i = 0; i < addon.extraIngredients.size(); ++i)
                m_extraQty.insert(i, 0);
            for (int g = 0; g < addon.chooseGroups.size(); ++g) {
                QList<int> defaults;
                const QList<ChooseOption> &options = addon.chooseGroups.at(g).options;
                for (int o = 0; o < options.size(); ++o) {
                    if (options.at(o).isDefault)
                        defaults.append(o);
                }
                m_choose.insert(g, defaults);
            }
        } else {
            const CartItem &line = *m_in.existingItem;
            // Size, spice and crust choices are taken as the line stored them, and a line without
            // a size falls back to the first.
            m_selectedSize = line.selectedSize().value_or(0);
            m_spicy = line.selectedSpicyGroups().value_or(SpicySelection());
            m_crust = line.selectedCrustGroups().value_or(CrustSelection());
            // Ingredients and extras are rebuilt from the product's present lists. A stored value
            // without a matching entry is dropped, and an entry the line does not know starts as
            // regular or at 0 units.
            const IngredientOptions old = line.ingredientOptions().value_or(IngredientOptions());
            for (int g = 0; g < addon.customizeGroups.size(); ++g) {
                for (int i = 0; i < addon.customizeGroups.at(g).ingredients.size(); ++i) {
                    const QString key = CartItem::ingredientKey(g, i);
                    m_ingredients.insert(key, old.value(key, pricing::kRegular));
                }
            }
            const CountSelection oldExtras = line.extraQty().value_or(CountSelection());
            for (int i = 0; i < addon.extraIngredients.size(); ++i)
                m_extraQty.insert(i, oldExtras.value(i, 0));
            if (line.chooseSelections()) {
                // Repeated positions are dropped so that one option is not held twice in a group.
                for (const auto &[group, positions] : *line.chooseSelections())
                    m_choose.insert(group, uniquePositions(positions));
            }
        }
    }
    if (m_in.existingItem)
        m_quantity = std::max(1, m_in.existingItem->quantity());
    if (isComboSheet()) {
        if (m_in.existingItem)
            m_combo.load(*m_in.existingItem);
        else
            m_combo.prefill();
    }
}

bool ProductSheetState::isComboSheet() const
{
    // A combo flag without any group of parts would leave nothing to choose and no way to add:
    // such a product is sold as it is.
    return m_in.product.isCombo() && !m_in.product.comboGroups().isEmpty();
}

QString ProductSheetState::title() const
{
    return isMeal() ? m_in.product.name() + QStringLiteral(" - Meal") : m_in.product.name();
}

QString ProductSheetState::description() const
{
    return m_in.product.description();
}

QString ProductSheetState::imageUrl() const
{
    return KioskConfig::resolveImageUrl(m_in.product.image());
}

double ProductSheetState::heightFraction() const
{
    return m_in.product.hasAddon() || isComboSheet() ? kTallHeight : kShortHeight;
}

QString ProductSheetState::basePriceText() const
{
    return sheets::gbp(basePrice());
}

// A meal shows no struck price, even when the product has one.
QString ProductSheetState::strikePriceText() const
{
    if (isMeal() || m_in.product.strikePriceOrZero() <= 0)
        return {};
    return sheets::gbp(m_in.product.strikePriceOrZero());
}

// A product without a meal is not a meal whatever noMeal says; for other products the customer's
// answer decides.
bool ProductSheetState::isMeal() const
{
    return m_in.product.withoutMeal() ? false : !m_in.noMeal;
}

double ProductSheetState::basePrice() const
{
    return pricing::basePrice(m_in.product, m_in.noMeal);
}

double ProductSheetState::addonsTotal() const
{
    return pricing::addonsTotal(m_in.product, m_selectedSize, m_crust, m_ingredients, m_extraQty);
}

// Covers the sides and drinks an edited line already carries, for one unit. A new line has none at
// this point, so it gets 0.
double ProductSheetState::sidesDrinksExtra() const
{
    if (!m_in.product.hasAddon() || !m_in.existingItem)
        return 0;
    const CartItem &line = *m_in.existingItem;
    return pricing::sidesAndDrinks(m_in.product, line.selectedSides().value_or(CountSelection()),
                                   line.selectedDrinks().value_or(CountSelection()));
}

// Leaves out an edited line's sides and drinks; displayTotal() adds them for the view. With a base
// of 8, options of 1, sides and drinks of 2 and a quantity of 2, this gives 18 and displayTotal()
// gives 22.
double ProductSheetState::total() const
{
    if (isComboSheet())
        return m_combo.unitPrice() * m_quantity;
    return (basePrice() + addonsTotal()) * m_quantity;
}

// A combo uses total() unchanged, since its unit price comes whole from m_combo.
double ProductSheetState::displayTotal() const
{
    if (isComboSheet())
        return total();
    return (basePrice() + addonsTotal() + sidesDrinksExtra()) * m_quantity;
}

QString ProductSheetState::displayTotalText() const
{
    return sheets::gbp(displayTotal());
}

QString ProductSheetState::buildAddonSummary() const
{
    return pricing::addonSummary(m_in.product, m_selectedSize, m_spicy, m_crust, m_ingredients, m_extraQty);
}

// A maximum that is missing or below 1 means no limit. Otherwise the units used elsewhere count
// too: with a maximum of 3 and 1 used, a quantity of 1 may grow to 2, but 2 may not grow further.
bool ProductSheetState::canIncrease() const
{
    const int max = m_in.maxQuantity.value_or(0);
    return max < 1 || m_in.usedQuantity.value_or(0) + m_quantity < max;
}

// True if the line is marked as a meal or merely holds meal selections. Such a line goes through
// the second sheet again, where those selections can be edited.
bool ProductSheetState::isEditedMealLine() const
{
    return m_in.existingItem && (m_in.existingItem->isMeal() || m_in.existingItem->hasMealSelections());
}

QString ProductSheetState::primaryLabel() const
{
    const bool editing = m_in.existingItem.has_value();
    const QString addOrUpdate = editing ? QStringLiteral("Update Cart") : QStringLiteral("Add to Cart");
    if (isComboSheet())
        return addOrUpdate;
    // A declined meal ends on this sheet, unless the edited line still holds meal selections.
    if (m_in.noMeal && !(editing && m_in.existingItem->hasMealSelections()))
        return addOrUpdate;
    const std::optional<ProductAddon> &addon = m_in.product.addon();
    if (addon && !addon->chooseGroups.isEmpty())
        return QStringLiteral("Next");
    if ((addon && addon->hasSidesOrDrinks()) || isEditedMealLine())
        return QStringLiteral("Next");
    return editing ? QStringLiteral("Update Cart") : QStringLiteral("Add to cart");
}

// Returns the message for the first group that lacks a choice, or nothing when the sheet may go
// on. Each spice group needs a level, while a crust group needs an option only if it is mandatory.
// Spice groups are checked first, so their message comes first when both lack a choice.
std::optional<QString> ProductSheetState::validationMessage() const
{
    if (!m_in.product.hasAddon())
        return std::nullopt;
    const ProductAddon &addon = *m_in.product.addon();
    auto message = [](const QString &label) {
        return QStringLiteral("Please select a ") + label + QStringLiteral(" option before continuing.");
    };
    for (const SpicyGroup &group : addon.spicyGroups) {
        if (m_spicy.value(group.id, -1) < 0)
            return message(group.typeLabel);
    }
    for (const CrustGroup &group : addon.crustGroups) {
        if (group.mandatory && m_crust.value(group.id).isEmpty())
            return message(group.typeLabel);
    }
    return std::nullopt;
}

// Decides where runPrimary() goes after validation. An edited meal line leads on even when noMeal
// is set; a new line with a declined meal does not.
bool ProductSheetState::leadsToSecondSheet() const
{
    const bool mealLine = isEditedMealLine();
    if (m_in.noMeal && !mealLine)
        return false;
    const std::optional<ProductAddon> &addon = m_in.product.addon();
    // A choice group without options gives the customer nothing to pick, so it does not open the
    // second sheet by itself.
    bool choiceWithOptions = false;
    if (addon) {
        for (const ChooseGroup &group : addon->chooseGroups)
            choiceWithOptions = choiceWithOptions || !group.options.isEmpty();
    }
    return choiceWithOptions || (addon && addon->hasSidesOrDrinks()) || mealLine;
}

// Copies everything chosen so far, so the second sheet can build the complete line without reading
// this state. The product total passed on is total(), which leaves out an edited line's sides and
// drinks.
SecondSheetInput ProductSheetState::secondSheetInput() const
{
    SecondSheetInput in;
    in.product = m_in.product;
    in.existingItem = m_in.existingItem;
    in.basePrice = basePrice();
    in.addonSummary = buildAddonSummary();
    in.productTotal = total();
    in.quantity = m_quantity;
    in.selectedSize = m_selectedSize;
    in.selectedSpicyGroups = m_spicy;
    in.selectedCrustGroups = m_crust;
    in.ingredientOptions = m_ingredients;
    in.extraQty = m_extraQty;
    in.chooseSelections = m_choose;
    in.isMeal = isMeal();
    // A combo part's room in its group holds on the second sheet too.
    in.maxQuantity = m_in.maxQuantity;
    in.usedQuantity = m_in.usedQuantity;
    return in;
}

// Builds the line for a product that needs no second sheet, so choices, sides and drinks are set
// but empty. The unit price is the total divided by the quantity, which relies on a quantity of at
// least 1; decrease() stops there.
CartItem ProductSheetState::buildLine() const
{
    CartLineChoices choices;
    choices.selectedSize = m_selectedSize;
    choices.selectedSpicyGroups = m_spicy;
    choices.selectedCrustGroups = m_crust;
    choices.ingredientOptions = m_ingredients;
    choices.extraQty = m_extraQty;
    choices.chooseSelections = ChoiceSelection();
    choices.selectedSides = CountSelection();
    choices.selectedDrinks = CountSelection();
    choices.isMeal = isMeal();
    return CartItem(m_in.product, m_quantity, buildAddonSummary(), total() / m_quantity, choices);
}

// One or two sizes fill the row. From three on the row has four places, so three tiles leave one
// free.
int ProductSheetState::sizeTilesPerRow(int count)
{
    return count == 1 || count == 2 ? count : 4;
}

// One or two options fill the row at any width. Five options stand two to a row at a width of 499,
// three at 500 and four at 800.
int ProductSheetState::optionTilesPerRow(int count, qreal width)
{
    if (count == 1 || count == 2)
        return count;
    return width < 500 ? 2 : width < 800 ? 3 : 4;
}

qreal ProductSheetState::imageSide(qreal windowWidth, qreal windowHeight)
{
    // The height limit is applied last and can go below the minimum of 190. A window of 1000 by
    // 800 gives 480, cut to 350, then 304 from the height; at a height of 400 the side is 152.
    return std::min(std::clamp(windowWidth * 0.48, 190.0, 350.0), windowHeight * 0.38);
}

ProductSheetLayout ProductSheetState::layoutFor(qreal windowWidth)
{
    return ProductSheetLayout::forWidth(windowWidth);
}

// Choosing the size already chosen returns early, so the view is not refreshed for nothing.
void ProductSheetState::selectSize(int index)
{
    if (!m_in.product.hasAddon() || index < 0 || index >= m_in.product.addon()->sizes.size() || index == m_selectedSize)
        return;
    m_selectedSize = index;
    emit changed();
}

// The view passes the group's position in the list, but the choice is stored under the group's id,
// which pricing and validation look up.
void ProductSheetState::selectSpicyLevel(int group, int level)
{
    if (!m_in.product.hasAddon() || group < 0 || group >= m_in.product.addon()->spicyGroups.size())
        return;
    const SpicyGroup &g = m_in.product.addon()->spicyGroups.at(group);
    if (level < 0 || level >= g.levels.size())
        return;
    m_spicy.insert(g.id, level);
    emit changed();
}

void ProductSheetState::tapCrust(int group, int option)
{
    if (!m_in.product.hasAddon() || group < 0 || group >= m_in.product.addon()->crustGroups.size())
        return;
    const CrustGroup &g = m_in.product.addon()->crustGroups.at(group);
    if (option < 0 || option >= g.options.size())
        return;
    QList<int> chosen = m_crust.value(g.id);
    // A single-choice group replaces its option, so tapping the chosen one again keeps it. A
    // multiple-choice group toggles and can end up empty, which validationMessage() refuses if the
    // group is mandatory.
    if (!g.multipleSelect)
        chosen = {option};
    else if (chosen.contains(option))
        chosen.removeAll(option);
    else
        chosen.append(option);
    m_crust.insert(g.id, chosen);
    emit changed();
}

// Accepts only the three known values and ignores anything else, so the stored options stay ones
// that pricing and the summary can read.
void ProductSheetState::setIngredient(int group, int ingredient, const QString &value)
{
    if (!m_in.product.hasAddon() || group < 0 || group >= m_in.product.addon()->customizeGroups.size())
        return;
    const QList<CustomizeIngredientItem> &items = m_in.product.addon()->customizeGroups.at(group).ingredients;
    if (ingredient < 0 || ingredient >= items.size())
        return;
    // "Extra" is offered only for ingredients that cost something.
    if (value != pricing::kRegular && value != pricing::kRemove && !(value == pricing::kExtra && items.at(ingredient).price > 0))
        return;
    m_ingredients.insert(CartItem::ingredientKey(group, ingredient), value);
    emit changed();
}

void ProductSheetState::extraPlus(int index)
{
    if (!m_in.product.hasAddon() || index < 0 || index >= m_in.product.addon()->extraIngredients.size())
        return;
    const ExtraIngredient &extra = m_in.product.addon()->extraIngredients.at(index);
    const int units = m_extraQty.value(index, 0);
    // A maximum below 1 means no limit. At the limit the customer gets a notice and the count
    // stays as it is.
    if (extra.maxQty >= 1 && units >= extra.maxQty) {
        sheets::showMaximumReached(extra.name);
        return;
    }
    m_extraQty.insert(index, units + 1);
    emit changed();
}

// An index without a stored count reads as 0 and returns here, so no range check against the
// product is needed.
void ProductSheetState::extraMinus(int index)
{
    const int units = m_extraQty.value(index, 0);
    if (units <= 0)
        return;
    m_extraQty.insert(index, units - 1);
    emit changed();
}

// At the limit this does nothing and shows no notice, unlike extraPlus().
void ProductSheetState::increase()
{
    if (!canIncrease())
        return;
    ++m_quantity;
    emit changed();
}

void ProductSheetState::decrease()
{
    if (m_quantity <= 1)
        return;
    --m_quantity;
    emit changed();
}

void ProductSheetState::toggleComboGroup(int group)
{
    m_combo.toggle(group);
    emit changed();
}

// Starts the coroutine and does not wait for it, so the view's call returns while a question or a
// part's sheet is still open.
void ProductSheetState::tapComboPart(int group, int item)
{
    comboPartTapped(group, item);
}

// Handles a tap on a combo part in up to three steps: m_combo says what the tap means, the meal
// question is asked if needed, and then either the default line is put in or the part's own sheet
// opens. Each way out that follows a wait while this state still exists must clear m_busy, or
// later taps and the primary button would stay blocked.
QCoro::Task<void> ProductSheetState::comboPartTapped(int group, int item)
{
    if (m_busy || m_closed || !isComboSheet())
        co_return;
    const ComboBuilder::Tap tap = m_combo.tap(group, item, m_in.existingItem.has_value());
    if (tap.kind == ComboBuilder::Tap::Kind::Nothing)
        co_return;
    // This state can be deleted during a wait. The pointer then turns null, and no member may be
    // touched after that.
    QPointer<ProductSheetState> self(this);
    m_busy = true;
    bool noMeal = tap.noMeal;
    if (tap.kind == ComboBuilder::Tap::Kind::AskMeal) {
        const std::optional<bool> answer = co_await sheets::askMealQuestion();
        if (!self)
            co_return;
        // Closing the question without an answer leaves the combo as it was.
        if (!answer) {
            m_busy = false;
            co_return;
        }
        // The answer says whether a meal is wanted, so it is turned round for noMeal.
        noMeal = !*answer;
    }
    // Editing a part skips this shortcut, because the customer wants to see the part's sheet even
    // if the default line would do.
    if (tap.kind != ComboBuilder::Tap::Kind::EditPart && m_combo.takesDefault(group, item, noMeal)) {
        m_busy = false;
        m_combo.put(group, item, ComboBuilder::defaultLine(m_combo.groups().at(group).items.at(item)));
        afterComboChange();
        co_return;
    }
    // The part gets a product sheet of its own, and this coroutine waits for that sheet's line.
    ProductSheetInput part;
    part.product = m_combo.groups().at(group).items.at(item).product;
    part.noMeal = noMeal;
    if (tap.kind == ComboBuilder::Tap::Kind::EditPart)
        part.existingItem = *m_combo.partLine(group, item);
    part.maxQuantity = m_combo.groups().at(group).maxItems;
    // The group's limit and the units its other parts take bound the quantity on the part's sheet.
    // In a group of 3 with 2 used by others, the part stays at 1.
    part.usedQuantity = m_combo.usedByOthers(group, item);
    const std::optional<CartItem> line = co_await showProductSheet(part);
    if (!self)
        co_return;
    m_busy = false;
    // No line means the part's sheet was left without adding. A line that arrives after this sheet
    // has closed is dropped as well.
    if (!line || m_closed)
        co_return;
    m_combo.put(group, item, *line);
    afterComboChange();
}

// Refreshes only if m_combo accepted the extra unit, and then also follows a request to scroll on.
void ProductSheetState::comboPlus(int group, int item)
{
    if (m_combo.plus(group, item))
        afterComboChange();
}

void ProductSheetState::comboMinus(int group, int item)
{
    m_combo.minus(group, item);
    emit changed();
}

// Emits changed() first so the view can update its sections, then scrolls if m_combo asks to move
// on to another group. Taking the request is meant to use it up, so call this once for each
// change.
void ProductSheetState::afterComboChange()
{
    emit changed();
    if (const std::optional<int> next = m_combo.takeScrollRequest()) {
        const int group = *next;
        // The section has been laid out open by then; a closed sheet takes the timer with it.
        QTimer::singleShot(TimeScale::scaled(kComboAdvanceDelayMs), this,
                           [this, group] { emit scrollToComboGroup(group, kComboAdvanceScrollMs); });
    }
}

void ProductSheetState::primary()
{
    runPrimary();
}

// Ends the sheet or moves it on. A combo is checked and delivered here and does not reach the
// second sheet. Any other product is validated first, then delivered directly or completed on the
// second sheet, whose line replaces the one this sheet would build.
QCoro::Task<void> ProductSheetState::runPrimary()
{
    if (m_busy || m_closed)
        co_return;
    if (isComboSheet()) {
        if (const std::optional<ComboBuilder::Refusal> refusal = m_combo.check()) {
            // A negative scrollTo means there is no section to show, so only the message appears.
            if (refusal->scrollTo >= 0)
                emit scrollToComboGroup(refusal->scrollTo, kComboRefusalScrollMs);
            sheets::showSelectionRequired(refusal->message);
            co_return;
        }
        deliver(m_combo.buildLine(m_quantity));
        co_return;
    }
    if (const std::optional<QString> message = validationMessage()) {
        sheets::showSelectionRequired(*message);
        co_return;
    }
    if (!leadsToSecondSheet()) {
        deliver(buildLine());
        co_return;
    }
    // The same guard as for combo parts: this state may be gone when the second sheet ends.
    QPointer<ProductSheetState> self(this);
    m_busy = true;
    const SecondSheetResult second = co_await showSecondSheet(secondSheetInput());
    if (!self)
        co_return;
    m_busy = false;
    // Both the outcome and a line are required before this sheet closes as added.
    if (second.outcome == SecondSheetState::Outcome::Added && second.line)
        deliver(*second.line);
    else
        emit changed(); // "Customize" or closed: the sheet stays as it was
}

void ProductSheetState::cancel()
{
    close();
}

// The result is stored before close(), which reads it to tell an added line from a dismissal. Once
// the sheet is closed, a later line is ignored.
void ProductSheetState::deliver(const CartItem &line)
{
    if (m_closed)
        return;
    m_result = line;
    close();
}

// Runs once; m_closed is set before the presenter is called, so a repeated call returns early.
// Without a request id there is nothing to close at the presenter, and only the flag is set.
void ProductSheetState::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_requestId > 0)
        Presenter::instance()->close(m_requestId, m_result ? kAddedAnswer : Presenter::kDismissed);
}

// Tiles keep the order of the product's sizes, so a tile's position is the index selectSize()
// expects.
QVariantList ProductSheetState::sizes() const
{
    QVariantList list;
    if (!m_in.product.hasAddon())
        return list;
    const QList<ProductSize> &sizes = m_in.product.addon()->sizes;
    for (int i = 0; i < sizes.size(); ++i) {
        const ProductSize &size = sizes.at(i);
        list.append(QVariantMap{{QStringLiteral("name"), size.name},
                                {QStringLiteral("image"), size.image},
                                {QStringLiteral("priceText"), size.price > 0 ? sheets::gbpPlus(size.price) : QString()},
                                {QStringLiteral("chosen"), i == m_selectedSize}});
    }
    return list;
}

QVariantList ProductSheetState::spicyGroups() const
{
    QVariantList list;
    if (!m_in.product.hasAddon())
        return list;
    for (const SpicyGroup &group : m_in.product.addon()->spicyGroups) {
        const int chosen = m_spicy.value(group.id, -1);
        QVariantList tiles;
        for (int i = 0; i < group.levels.size(); ++i) {
            // Spice levels carry no price here, yet the empty priceText stays so that these tiles
            // have the same keys as size and crust tiles.
            tiles.append(QVariantMap{{QStringLiteral("name"), group.levels.at(i).name},
                                     {QStringLiteral("image"), group.levels.at(i).image},
                                     {QStringLiteral("priceText"), QString()},
                                     {QStringLiteral("chosen"), i == chosen}});
        }
        list.append(QVariantMap{{QStringLiteral("title"), group.typeLabel}, {QStringLiteral("tiles"), tiles}});
    }
    return list;
}

QVariantList ProductSheetState::crustGroups() const
{
    QVariantList list;
    if (!m_in.product.hasAddon())
        return list;
    for (const CrustGroup &group : m_in.product.addon()->crustGroups) {
        const QList<int> chosen = m_crust.value(group.id);
        QVariantList tiles;
        for (int i = 0; i < group.options.size(); ++i) {
            const CrustOption &option = group.options.at(i);
            tiles.append(QVariantMap{{QStringLiteral("name"), option.name},
                                     {QStringLiteral("image"), option.image},
                                     {QStringLiteral("priceText"), option.extraPrice > 0 ? sheets::gbpPlus(option.extraPrice) : QString()},
                                     {QStringLiteral("chosen"), chosen.contains(i)}});
        }
        // Only the title shows that a choice is required; validationMessage() enforces it.
        const QString title = group.mandatory ? group.typeLabel + QStringLiteral(" (Required)") : group.typeLabel;
        list.append(QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("tiles"), tiles}});
    }
    return list;
}

QVariantList ProductSheetState::customizeGroups() const
{
    QVariantList list;
    if (!m_in.product.hasAddon())
        return list;
    const QList<CustomizeGroup> &groups = m_in.product.addon()->customizeGroups;
    for (int g = 0; g < groups.size(); ++g) {
        const CustomizeGroup &group = groups.at(g);
        // Groups without ingredients are skipped, so a section's place in this list can differ
        // from its group's position. That is why each entry carries "group", the index
        // setIngredient() needs.
        if (group.ingredients.isEmpty())
            continue;
        QVariantList rows;
        for (int i = 0; i < group.ingredients.size(); ++i) {
            const CustomizeIngredientItem &item = group.ingredients.at(i);
            const QString current = m_ingredients.value(CartItem::ingredientKey(g, i), pricing::kRegular);
            QVariantList buttons;
            auto button = [&](const QString &label, const QString &value) {
                buttons.append(QVariantMap{{QStringLiteral("label"), label},
                                           {QStringLiteral("value"), value},
                                           {QStringLiteral("chosen"), current == value}});
            };
            button(QStringLiteral("Regular"), pricing::kRegular);
            // The same price condition as in setIngredient(), so the button appears only where its
            // value would be accepted. hasExtra below repeats it for the layout's widths.
            if (item.price > 0)
                button(QStringLiteral("Extra ") + sheets::gbp(item.price), pricing::kExtra);
            button(current == pricing::kRemove ? QStringLiteral("Removed") : QStringLiteral("Remove"), pricing::kRemove);
            rows.append(QVariantMap{{QStringLiteral("name"), item.name},
                                    {QStringLiteral("hasExtra"), item.price > 0},
                                    {QStringLiteral("buttons"), buttons}});
        }
        list.append(QVariantMap{{QStringLiteral("title"), group.typeName},
                                {QStringLiteral("group"), g},
                                {QStringLiteral("rows"), rows}});
    }
    return list;
}

QVariantList ProductSheetState::extras() const
{
    QVariantList list;
    if (!m_in.product.hasAddon())
        return list;
    const QList<ExtraIngredient> &extras = m_in.product.addon()->extraIngredients;
    for (int i = 0; i < extras.size(); ++i) {
        const int units = m_extraQty.value(i, 0);
        // atLimit uses the same test as extraPlus(), so the view's mark and the refusal agree.
        list.append(QVariantMap{{QStringLiteral("name"), extras.at(i).name},
                                {QStringLiteral("priceText"), sheets::gbp(extras.at(i).price)},
                                {QStringLiteral("units"), units},
                                {QStringLiteral("atLimit"), extras.at(i).maxQty >= 1 && units >= extras.at(i).maxQty}});
    }
    return list;
}

// Describes each combo group with its parts, in the order of m_combo.groups(), so the positions
// fit tapComboPart(), comboPlus() and comboMinus(). Other products get an empty list.
QVariantList ProductSheetState::comboSections() const
{
    QVariantList list;
    if (!isComboSheet())
        return list;
    const QList<ComboGroup> &groups = m_combo.groups();
    for (int g = 0; g < groups.size(); ++g) {
        const ComboGroup &group = groups.at(g);
        QVariantList items;
        for (int i = 0; i < group.items.size(); ++i) {
            const MenuProduct &product = group.items.at(i).product;
            // Null while the part is not chosen. A chosen part shows its line's price for all its
            // units, so 1.50 with a quantity of 2 shows 3.00; an unchosen one shows its product's
            // price if that is above 0.
            const CartItem *line = m_combo.partLine(g, i);
            QString priceText;
            if (line)
                priceText = sheets::gbpPlus(line->unitPrice() * line->quantity());
            else if (product.price() > 0)
                priceText = sheets::gbpPlus(product.price());
            items.append(QVariantMap{{QStringLiteral("name"), product.name()},
                                     {QStringLiteral("image"), KioskConfig::resolveImageUrl(product.image())},
                                     {QStringLiteral("chosen"), line != nullptr},
                                     {QStringLiteral("summary"), line ? line->summary() : QString()},
                                     {QStringLiteral("customisable"), m_combo.isCustomisable(g, i)},
                                     {QStringLiteral("priceText"), priceText},
                                     {QStringLiteral("quantity"), line ? line->quantity() : 0},
                                     {QStringLiteral("plusEnabled"), line != nullptr && !m_combo.isFull(g)}});
        }
        list.append(QVariantMap{{QStringLiteral("name"), group.name},
                                {QStringLiteral("badge"), m_combo.badge(g)},
                                {QStringLiteral("satisfied"), m_combo.isSatisfied(g)},
                                {QStringLiteral("partsText"), m_combo.partsText(g)},
                                {QStringLiteral("open"), m_combo.expanded() == g},
                                {QStringLiteral("items"), items}});
    }
    return list;
}

// Opens a product sheet and waits until its request ends, then returns the delivered line, or
// nothing if the sheet was dismissed. Combo parts use it too, so one product sheet can wait on
// another.
QCoro::Task<std::optional<CartItem>> showProductSheet(ProductSheetInput input)
{
    InactivityService::current()->resume();
    auto *state = new ProductSheetState(std::move(input));
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Sheet;
    request.view = ProductSheetState::kView;
    request.tag = ProductSheetState::kTag;
    request.title = state->title();
    // The state may be deleted while the request is open, so it is read through this guard
    // afterwards.
    QPointer<ProductSheetState> guard(state);
    request.state = state;
    // Set up before ask(), so the state can learn its request id; close() needs that id to end the
    // request.
    sheets::attachToNextRequest(state, [state](int id) { state->attachToRequest(id); });
    co_await Presenter::instance()->ask(request);
    std::optional<CartItem> line;
    if (guard) {
        // The result is copied out before the state is scheduled for deletion.
        line = guard->result();
        guard->deleteLater();
    }
    co_return line;
}

} // namespace kelvo
