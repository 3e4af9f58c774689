/*
 * Lets a customer pick choose-group options, sides and drinks for a product whose size, extras and
 * other choices arrive in the input, and builds the finished cart line from both. Choices live in
 * count maps from list position to units; taps and steppers change them, and prices, limits, the
 * summary and the section list are recomputed from them on each read. One section at most is open,
 * and a tap that fills it closes it and may open the next after a delay. The coroutine at the end
 * shows the sheet, waits for it to close and reads the outcome and line, so both must be stored
 * before the request is closed.
 */
#include "ordering/second_sheet_state.h"

#include "core/kiosk_config.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "ordering/sheet_support.h"

#include <QPointer>

namespace kelvo {

namespace {

// A function-local static, because addon() hands it out by reference and a temporary would dangle.
// With minimums of 0, isSidesComplete() and isDrinksComplete() return true without any choice.
const ProductAddon &emptyAddon()
{
    // An edited meal line whose product lost its options: nothing to choose, nothing blocks.
    static const ProductAddon none = [] {
        ProductAddon a;
        a.sidesMinQty = 0;
        a.drinksMinQty = 0;
        return a;
    }();
    return none;
}

// Adds up units, not entries: {0: 2, 3: 1} gives 3. Minimums and maximums are compared with this
// sum, so two of the same side use up two places.
int sumOf(const CountSelection &map)
{
    int sum = 0;
    for (const auto &entry : map)
        sum += entry.second;
    return sum;
}

// Turns a cart line's list, where a repeat means another unit, into counts: [2, 0, 2] becomes 2
// units of position 2 and 1 of position 0. buildLine() does the reverse.
CountSelection countsOf(const QList<int> &positions)
{
    CountSelection counts;
    for (int p : positions)
        counts.insert(p, counts.value(p, 0) + 1);
    return counts;
}

// Drops entries of zero or less from a stored line. The tap and minus handlers take the mere
// presence of a key to mean chosen, so an entry with count 0 would make the next tap a removal.
CountSelection positiveOnly(const CountSelection &map)
{
    CountSelection result;
    for (const auto &[index, count] : map) {
        if (count >= 1)
            result.insert(index, count);
    }
    return result;
}

// Removes the entry when the count falls to zero or below, which keeps the rule that a stored
// position has at least one unit.
void changeCount(CountSelection &map, int index, int delta)
{
    const int next = map.value(index, 0) + delta;
    if (next <= 0)
        map.remove(index);
    else
        map.insert(index, next);
}

QString countedPart(const QString &name, int count)
{
    return count == 1 ? name : name + QStringLiteral(" x ") + QString::number(count);
}

} // namespace

// Restores the choices, gives each choose group an entry, then picks the section to open. The
// order matters, since the search for an unmet minimum reads the restored counts.
SecondSheetState::SecondSheetState(SecondSheetInput input, QObject *parent)
    : QObject(parent)
    , m_in(std::move(input))
{
    m_nextTimer.setSingleShot(true);
    connect(&m_nextTimer, &QTimer::timeout, this, [this] {
        // The step is taken out of the member before it runs, so a step that schedules another one
        // through later() does not have its successor wiped. The test avoids calling an empty
        // std::function, which would throw.
        if (m_nextStep)
            std::exchange(m_nextStep, nullptr)();
    });

    // At least 1, because buildLine() divides the total by this quantity; decrease() keeps the
    // same floor.
    m_quantity = std::max(1, m_in.quantity);
    const ProductAddon &a = addon();
    // A new line takes its choose selections from the input and starts with no sides or drinks. An
    // edited line takes all three from the stored item, and the input's own chooseSelections are
    // not read.
    if (!m_in.existingItem) {
        for (const auto &[group, positions] : m_in.chooseSelections)
            m_choose.insert(group, countsOf(positions));
    } else {
        const CartItem &line = *m_in.existingItem;
        m_sides = positiveOnly(line.selectedSides().value_or(CountSelection()));
        m_drinks = positiveOnly(line.selectedDrinks().value_or(CountSelection()));
        if (line.chooseSelections()) {
            for (const auto &[group, positions] : *line.chooseSelections())
                m_choose.insert(group, countsOf(positions));
        }
    }
    // Groups without a choice get an empty entry, so the delivered line holds a list for each
    // choose group of the product, even an empty one.
    for (int g = 0; g < a.chooseGroups.size(); ++g) {
        if (!m_choose.contains(g))
            m_choose.insert(g, {});
    }

    // When editing, the first section with an unmet minimum opens, in the order choose groups,
    // sides, drinks. The loop condition and the later tests stop at the first hit, so a later gap
    // cannot replace an earlier one.
    if (m_in.existingItem) {
        for (int g = 0; g < a.chooseGroups.size() && m_openSection.isEmpty(); ++g) {
            const ChooseGroup &group = a.chooseGroups.at(g);
            if (!group.options.isEmpty() && group.minChoices > 0 && groupSum(g) < group.minChoices)
                m_openSection = chooseSectionKey(g);
        }
        if (m_openSection.isEmpty() && !a.sides.isEmpty() && a.sidesMinQty > 0 && totalSideQty() < a.sidesMinQty)
            m_openSection = kSides;
        if (m_openSection.isEmpty() && !a.drinks.isEmpty() && a.drinksMinQty > 0 && totalDrinkQty() < a.drinksMinQty)
            m_openSection = kDrinks;
    }
    // For a new line, or an edited one with its minimums met, the sheet starts at the top: the
    // first choose group if it has options, otherwise sides, otherwise drinks.
    if (m_openSection.isEmpty()) {
        if (!a.chooseGroups.isEmpty() && !a.chooseGroups.constFirst().options.isEmpty())
            m_openSection = chooseSectionKey(0);
        else if (!a.sides.isEmpty())
            m_openSection = kSides;
        else if (!a.drinks.isEmpty())
            m_openSection = kDrinks;
    }
}

const ProductAddon &SecondSheetState::addon() const
{
    return m_in.product.hasAddon() ? *m_in.product.addon() : emptyAddon();
}

QString SecondSheetState::title() const
{
    return m_in.isMeal ? m_in.product.name() + QStringLiteral(" - Meal") : m_in.product.name();
}

QString SecondSheetState::description() const
{
    return m_in.product.description();
}

QString SecondSheetState::imageUrl() const
{
    return KioskConfig::resolveImageUrl(m_in.product.image());
}

QString SecondSheetState::basePriceText() const
{
    return sheets::gbp(m_in.basePrice);
}

QString SecondSheetState::strikePriceText() const
{
    // The struck-out price belongs to the product alone, so it is left out for a meal, and also
    // when the product has none (zero or less).
    if (m_in.isMeal || m_in.product.strikePriceOrZero() <= 0)
        return {};
    return sheets::gbp(m_in.product.strikePriceOrZero());
}

// Splits the incoming summary at the same comma and space that summary() joins with. The trim and
// empty test drop the single blank piece that splitting an empty summary yields. Ingredient names
// are added only if no ingredient options came in.
QStringList SecondSheetState::includedByDefault() const
{
    QStringList parts;
    for (const QString &piece : m_in.addonSummary.split(QStringLiteral(", "))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    if (m_in.ingredientOptions.isEmpty()) {
        for (const CustomizeGroup &group : addon().customizeGroups) {
            for (const CustomizeIngredientItem &item : group.ingredients)
                parts.append(item.name);
        }
    }
    return parts;
}

QString SecondSheetState::primaryLabel() const
{
    return m_in.existingItem ? QStringLiteral("Update Cart") : QStringLiteral("Add to Cart");
}

// The units held by other parts count against the same maximum. With a maximum of 5 and 3 used,
// quantity 1 gives 4 < 5 and may rise; at quantity 2 the sum is 5 and the button stops. A maximum
// that is absent or below 1 means no limit.
bool SecondSheetState::canIncrease() const
{
    const int max = m_in.maxQuantity.value_or(0);
    return max < 1 || m_in.usedQuantity.value_or(0) + m_quantity < max;
}

QString SecondSheetState::totalText() const
{
    return sheets::gbp(total());
}

int SecondSheetState::totalSideQty() const
{
    return sumOf(m_sides);
}

int SecondSheetState::totalDrinkQty() const
{
    return sumOf(m_drinks);
}

// Covers drinks as well as sides, for one unit of the product. Positions outside the product's
// current lists add nothing, so a stored line with an outdated position cannot read past the end.
double SecondSheetState::sidesExtra() const
{
    const ProductAddon &a = addon();
    double sum = 0;
    for (const auto &[index, count] : m_sides) {
        if (index >= 0 && index < a.sides.size())
            sum += a.sides.at(index).price * count;
    }
    for (const auto &[index, count] : m_drinks) {
        if (index >= 0 && index < a.drinks.size())
            sum += a.drinks.at(index).price * count;
    }
    return sum;
}

double SecondSheetState::chooseExtra() const
{
    const ProductAddon &a = addon();
    double sum = 0;
    for (int g = 0; g < a.chooseGroups.size(); ++g) {
        const QList<ChooseOption> &options = a.chooseGroups.at(g).options;
        for (const auto &[option, count] : m_choose.value(g)) {
            if (option >= 0 && option < options.size() && count > 0)
                sum += options.at(option).price * count;
        }
    }
    return sum;
}

double SecondSheetState::total() const
{
    const double unitBeforeMeal = m_in.productTotal / std::max(1, m_in.quantity);
    return (unitBeforeMeal + sidesExtra() + chooseExtra()) * m_quantity;
}

int SecondSheetState::groupSum(int group) const
{
    return sumOf(m_choose.value(group));
}

// A group index outside the list counts as complete, as does a group with a minimum of 0.
bool SecondSheetState::isChooseGroupComplete(int group) const
{
    if (group < 0 || group >= addon().chooseGroups.size())
        return true;
    const int min = addon().chooseGroups.at(group).minChoices;
    return min == 0 || groupSum(group) >= min;
}

bool SecondSheetState::isSidesComplete() const
{
    return addon().sidesMinQty == 0 || totalSideQty() >= addon().sidesMinQty;
}

bool SecondSheetState::isDrinksComplete() const
{
    return addon().drinksMinQty == 0 || totalDrinkQty() >= addon().drinksMinQty;
}

// Avoids doubling the verb: "Choose a dip" stays as it is, while "Sauce" becomes "Choose Your
// Sauce". The comparison ignores case.
QString SecondSheetState::chooseGroupTitle(const ChooseGroup &group)
{
    const QString name = group.name.trimmed();
    if (name.toLower().startsWith(QStringLiteral("choose")))
        return name;
    return QStringLiteral("Choose Your ") + name;
}

// An optional pick of one needs no hint, so minimum 0 with maximum 1 gives no text. Minimum 0 with
// maximum 3 gives only the maximum, and a positive minimum shows both numbers.
QString SecondSheetState::chooseLimitsText(const ChooseGroup &group)
{
    if (group.minChoices <= 0 && group.maxChoices <= 1)
        return {};
    if (group.minChoices <= 0)
        return QStringLiteral("Maximum: ") + QString::number(group.maxChoices);
    return QStringLiteral("Minimum: ") + QString::number(group.minChoices) + QStringLiteral("  Maximum: ")
        + QString::number(group.maxChoices);
}

// For sides and drinks a maximum of 0 means unlimited and is shown as the infinity sign, in line
// with canTakeMoreSides() and canTakeMoreDrinks().
static QString limitsText(int min, int max)
{
    return QStringLiteral("Minimum: ") + QString::number(min) + QStringLiteral("  Maximum: ")
        + (max == 0 ? QStringLiteral("\u221E") : QString::number(max));
}

QString SecondSheetState::sidesLimitsText() const
{
    return limitsText(addon().sidesMinQty, addon().sidesMaxQty);
}

QString SecondSheetState::drinksLimitsText() const
{
    return limitsText(addon().drinksMinQty, addon().drinksMaxQty);
}

// The key, such as "choose_2", identifies a group's section in m_openSection, in the scroll signal
// and in the entries of sections(), so these must all build it here.
QString SecondSheetState::chooseSectionKey(int group)
{
    return QStringLiteral("choose_") + QString::number(group);
}

bool SecondSheetState::canTakeMoreSides() const
{
    return addon().sidesMaxQty == 0 || totalSideQty() < addon().sidesMaxQty;
}

bool SecondSheetState::canTakeMoreDrinks() const
{
    return addon().drinksMaxQty == 0 || totalDrinkQty() < addon().drinksMaxQty;
}

// The group must be in range, as the list is read without a check; callers test it or loop within
// the list first. Either the selection type or a maximum of 1 makes a group single.
bool SecondSheetState::isSingleGroup(int group) const
{
    const ChooseGroup &g = addon().chooseGroups.at(group);
    return g.selectionType == QStringLiteral("single") || g.maxChoices == 1;
}

// In a single group another option stays addable even when one is chosen, because adding replaces
// it; only the chosen option itself is refused. Other groups compare their total units with the
// maximum.
bool SecondSheetState::canAddOption(int group, int option) const
{
    if (isSingleGroup(group))
        return m_choose.value(group).value(option, 0) < 1;
    return groupSum(group) < addon().chooseGroups.at(group).maxChoices;
}

// Toggles one position and returns true only if it was added, which is what triggers the collapse
// check. A tap on a chosen position removes all its units, so a count of 3 goes straight to none.
bool SecondSheetState::tapCounted(CountSelection &map, int index, int max, bool canTakeMore)
{
    if (map.contains(index)) {
        map.remove(index);
        return false;
    }
    // This must come before the canTakeMore test: with a maximum of 1 and one item chosen there is
    // no room left, yet the tap should swap the choice instead of being refused.
    if (max == 1) {
        map = {};
        map.insert(index, 1);
        return true;
    }
    if (!canTakeMore)
        return false;
    map.insert(index, 1);
    return true;
}

void SecondSheetState::toggleSection(const QString &key)
{
    m_openSection = m_openSection == key ? QString() : key;
    emit changed();
}

void SecondSheetState::tapSide(int index)
{
    if (index < 0 || index >= addon().sides.size())
        return;
    const bool added = tapCounted(m_sides, index, addon().sidesMaxQty, canTakeMoreSides());
    if (added)
        checkSidesCollapse();
    emit changed();
}

// Unlike a tap, the stepper skips the collapse check, so the section stays open when the maximum
// is reached and the customer can still step back. drinkPlus() and optionPlus() do the same.
void SecondSheetState::sidePlus(int index)
{
    if (index < 0 || index >= addon().sides.size() || !canTakeMoreSides())
        return;
    changeCount(m_sides, index, 1);
    emit changed();
}

void SecondSheetState::sideMinus(int index)
{
    if (!m_sides.contains(index))
        return;
    changeCount(m_sides, index, -1);
    emit changed();
}

void SecondSheetState::tapDrink(int index)
{
    if (index < 0 || index >= addon().drinks.size())
        return;
    const bool added = tapCounted(m_drinks, index, addon().drinksMaxQty, canTakeMoreDrinks());
    if (added)
        checkDrinksCollapse();
    emit changed();
}

void SecondSheetState::drinkPlus(int index)
{
    if (index < 0 || index >= addon().drinks.size() || !canTakeMoreDrinks())
        return;
    changeCount(m_drinks, index, 1);
    emit changed();
}

void SecondSheetState::drinkMinus(int index)
{
    if (!m_drinks.contains(index))
        return;
    changeCount(m_drinks, index, -1);
    emit changed();
}

// A chosen option is removed with all its units, a single group swaps its choice, and another
// group adds one unit if there is room. A tap on a full group changes no count.
void SecondSheetState::tapOption(int group, int option)
{
    if (group < 0 || group >= addon().chooseGroups.size() || option < 0
        || option >= addon().chooseGroups.at(group).options.size())
        return;
    CountSelection counts = m_choose.value(group);
    bool added = false;
    if (counts.contains(option)) {
        counts.remove(option);
    } else if (isSingleGroup(group)) {
        counts = {};
        counts.insert(option, 1);
        added = true;
    } else if (groupSum(group) < addon().chooseGroups.at(group).maxChoices) {
        counts.insert(option, 1);
        added = true;
    }
    // The edited copy has to be written back before the collapse check, which reads the group's
    // sum from m_choose.
    m_choose.insert(group, counts);
    if (added)
        checkChooseGroupCollapse(group);
    emit changed();
}

void SecondSheetState::optionPlus(int group, int option)
{
    // canAddOption() stands last because it reads the group by index without a check; the range
    // tests before it cut the evaluation short.
    if (group < 0 || group >= addon().chooseGroups.size() || option < 0
        || option >= addon().chooseGroups.at(group).options.size() || !canAddOption(group, option))
        return;
    CountSelection counts = m_choose.value(group);
    if (isSingleGroup(group)) {
        counts = {};
        counts.insert(option, 1);
    } else {
        changeCount(counts, option, 1);
    }
    m_choose.insert(group, counts);
    emit changed();
}

void SecondSheetState::optionMinus(int group, int option)
{
    CountSelection counts = m_choose.value(group);
    if (!counts.contains(option))
        return;
    changeCount(counts, option, -1);
    m_choose.insert(group, counts);
    emit changed();
}

void SecondSheetState::increase()
{
    if (!canIncrease())
        return;
    ++m_quantity;
    emit changed();
}

void SecondSheetState::decrease()
{
    if (m_quantity <= 1)
        return;
    --m_quantity;
    emit changed();
}

void SecondSheetState::later(std::function<void()> step)
{
    // A newer closing replaces a pending one; the timer dies with the sheet, so a step never runs
    // after it has closed.
    m_nextStep = std::move(step);
    // Starting a running QTimer restarts it, so the delay counts from the latest call.
    m_nextTimer.start(TimeScale::scaled(kNextSectionDelayMs));
}

// changed() goes out before the scroll request so that the view can first show the section open
// and then scroll to it.
void SecondSheetState::openSectionAndScroll(const QString &key)
{
    m_openSection = key;
    emit changed();
    emit scrollToSection(key, kSectionScrollMs);
}

// Runs after a tap has added an option, and acts only if that group's section is the open one.
// With a maximum of 2, the first tap leaves it open and the second (sum 2) closes it; a single
// group closes at its first choice.
void SecondSheetState::checkChooseGroupCollapse(int group)
{
    if (m_openSection != chooseSectionKey(group))
        return;
    const ChooseGroup &g = addon().chooseGroups.at(group);
    const int sum = groupSum(group);
    if ((g.maxChoices > 0 && sum >= g.maxChoices) || (isSingleGroup(group) && sum > 0)) {
        // The section closes at once, with the changed() that the tap handler emits afterwards,
        // while the next one opens only after the delay.
        m_openSection.clear();
        later([this, group] { openNextSection(group); });
    }
}

// Groups without options are skipped because sections() does not list them. After the last choose
// group come sides, then drinks; if none of these exist, everything stays closed. Whether the next
// section is already complete plays no part.
void SecondSheetState::openNextSection(int group)
{
    const ProductAddon &a = addon();
    for (int g = group + 1; g < a.chooseGroups.size(); ++g) {
        if (!a.chooseGroups.at(g).options.isEmpty()) {
            openSectionAndScroll(chooseSectionKey(g));
            return;
        }
    }
    if (!a.sides.isEmpty())
        openSectionAndScroll(kSides);
    else if (!a.drinks.isEmpty())
        openSectionAndScroll(kDrinks);
}

void SecondSheetState::checkSidesCollapse()
{
    if (m_openSection != kSides)
        return;
    // An unlimited list (maximum 0) can never be full, so its section stays open until the
    // customer closes it.
    if (addon().sidesMaxQty > 0 && totalSideQty() >= addon().sidesMaxQty) {
        m_openSection.clear();
        if (!addon().drinks.isEmpty())
            later([this] { openSectionAndScroll(kDrinks); });
    }
}

void SecondSheetState::checkDrinksCollapse()
{
    if (m_openSection != kDrinks)
        return;
    if (addon().drinksMaxQty > 0 && totalDrinkQty() >= addon().drinksMaxQty)
        m_openSection.clear();
}

// Returns the message for the customer, or nothing if the line may be added. Marks from an earlier
// attempt are cleared and announced first, so they also vanish when the checks now pass.
std::optional<QString> SecondSheetState::checkForAdd()
{
    m_errorChooseGroup = -1;
    m_sidesError = false;
    m_drinksError = false;
    emit changed();

    const ProductAddon &a = addon();
    for (int g = 0; g < a.chooseGroups.size(); ++g) {
        const ChooseGroup &group = a.chooseGroups.at(g);
        // A group with no options could never meet its minimum, so it does not block the add.
        if (group.options.isEmpty() || group.minChoices <= 0 || groupSum(g) >= group.minChoices)
            continue;
        // The first failing group ends the check, so one choose group at a time is marked. A
        // minimum of 2 in a group named Dips reads: Please select minimum 2 items from "Dips".
        m_errorChooseGroup = g;
        emit changed();
        emit scrollToSection(chooseSectionKey(g), kErrorScrollMs);
        return QStringLiteral("Please select minimum ") + QString::number(group.minChoices)
            + (group.minChoices == 1 ? QStringLiteral(" item") : QStringLiteral(" items"))
            + QStringLiteral(" from \"") + group.name + QStringLiteral("\".");
    }

    // Sides and drinks are judged together, so one message can name both: "Please select Sides and
    // Drinks before adding to cart." The scroll then goes to the sides, which stand higher.
    m_sidesError = !a.sides.isEmpty() && a.sidesMinQty > 0 && totalSideQty() < a.sidesMinQty;
    m_drinksError = !a.drinks.isEmpty() && a.drinksMinQty > 0 && totalDrinkQty() < a.drinksMinQty;
    if (!m_sidesError && !m_drinksError)
        return std::nullopt;
    QStringList missing;
    if (m_sidesError)
        missing.append(QStringLiteral("Sides"));
    if (m_drinksError)
        missing.append(QStringLiteral("Drinks"));
    emit changed();
    emit scrollToSection(m_sidesError ? kSides : kDrinks, kErrorScrollMs);
    return QStringLiteral("Please select ") + missing.join(QStringLiteral(" and ")) + QStringLiteral(" before adding to cart.");
}

// The order is fixed: the incoming summary, choose options, sides, drinks. An example is "Extra
// cheese, Dip, Fries, Cola x 2", where a count of 1 is left unsaid. Positions outside the current
// lists are skipped, as in the price sums.
QString SecondSheetState::summary() const
{
    const ProductAddon &a = addon();
    QStringList parts;
    if (!m_in.addonSummary.isEmpty())
        parts.append(m_in.addonSummary);
    for (int g = 0; g < a.chooseGroups.size(); ++g) {
        const QList<ChooseOption> &options = a.chooseGroups.at(g).options;
        for (const auto &[option, count] : m_choose.value(g)) {
            if (option >= 0 && option < options.size() && count > 0)
                parts.append(countedPart(options.at(option).name, count));
        }
    }
    for (const auto &[index, count] : m_sides) {
        if (index >= 0 && index < a.sides.size())
            parts.append(countedPart(a.sides.at(index).name, count));
    }
    for (const auto &[index, count] : m_drinks) {
        if (index >= 0 && index < a.drinks.size())
            parts.append(countedPart(a.drinks.at(index).name, count));
    }
    return parts.join(QStringLiteral(", "));
}

CartItem SecondSheetState::buildLine() const
{
    // Counts are written out again as repeated positions, the form a cart line stores: 2 units of
    // option 4 become [4, 4].
    ChoiceSelection choose;
    for (const auto &[group, counts] : m_choose) {
        QList<int> positions;
        for (const auto &[option, count] : counts) {
            for (int n = 0; n < count; ++n)
                positions.append(option);
        }
        choose.insert(group, positions);
    }
    // The choices made before this sheet pass through unchanged; only the choose selections, sides
    // and drinks come from its own state.
    CartLineChoices choices;
    choices.selectedSize = m_in.selectedSize;
    choices.selectedSpicyGroups = m_in.selectedSpicyGroups;
    choices.selectedCrustGroups = m_in.selectedCrustGroups;
    choices.ingredientOptions = m_in.ingredientOptions;
    choices.extraQty = m_in.extraQty;
    choices.chooseSelections = choose;
    choices.selectedSides = m_sides;
    choices.selectedDrinks = m_drinks;
    choices.isMeal = m_in.isMeal;
    // The cart item receives the price of one unit, hence the division; the quantity is passed
    // separately.
    return CartItem(m_in.product, m_quantity, summary(), total() / m_quantity, choices);
}

void SecondSheetState::addToCart()
{
    // Tested before the checks, so a tap that arrives after the sheet has finished cannot bring up
    // a refusal message.
    if (m_finished)
        return;
    if (const std::optional<QString> refusal = checkForAdd()) {
        sheets::showSelectionRequired(*refusal);
        return;
    }
    // The line must be stored before finish(), because closing the request lets showSecondSheet()
    // go on and read it.
    m_line = buildLine();
    finish(Outcome::Added);
}

void SecondSheetState::customize()
{
    finish(Outcome::Customize);
}

void SecondSheetState::cancel()
{
    finish(Outcome::Closed);
}

// The first outcome wins and later calls do nothing. A pending section step is cancelled, and the
// outcome is recorded before the request closes, since the waiting coroutine reads it afterwards.
void SecondSheetState::finish(Outcome outcome)
{
    if (m_finished)
        return;
    m_finished = true;
    m_outcome = outcome;
    m_nextTimer.stop();
    m_nextStep = nullptr;
    // Without an attached request there is nothing to close, but the outcome is still recorded.
    if (m_requestId > 0) {
        const int answer = outcome == Outcome::Added ? kAddedAnswer
            : outcome == Outcome::Customize          ? kCustomizeAnswer
                                                     : Presenter::kDismissed;
        Presenter::instance()->close(m_requestId, answer);
    }
}

// Holds the fields that choose groups, sides and drinks share. The caller adds group, chips and
// rows.
QVariantMap SecondSheetState::sectionEntry(const QString &key, const QString &kind, const QString &title,
                                           const QString &limits, bool complete, bool error) const
{
    return {{QStringLiteral("key"), key},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("title"), title},
            {QStringLiteral("limitsText"), limits},
            {QStringLiteral("complete"), complete},
            {QStringLiteral("error"), error},
            {QStringLiteral("open"), m_openSection == key}};
}

QVariantList SecondSheetState::sections() const
{
    const ProductAddon &a = addon();
    QVariantList list;
    for (int g = 0; g < a.chooseGroups.size(); ++g) {
        const ChooseGroup &group = a.chooseGroups.at(g);
        if (group.options.isEmpty())
            continue;
        const QString key = chooseSectionKey(g);
        QVariantMap section = sectionEntry(key, QStringLiteral("choose"), chooseGroupTitle(group),
                                           chooseLimitsText(group), isChooseGroupComplete(g), m_errorChooseGroup == g);
        // The index is the group's place in the product's full list, not in this shortened one,
        // because tapOption() and the steppers expect it that way.
        section.insert(QStringLiteral("group"), g);
        const CountSelection counts = m_choose.value(g);
        QStringList chips;
        // Chips show the picks of a closed section; when it is open the rows already show them.
        if (m_openSection != key) {
            for (const auto &[option, count] : counts) {
                if (option >= 0 && option < group.options.size() && count > 0)
                    chips.append(count > 1 ? group.options.at(option).name + QStringLiteral(" \u00D7") + QString::number(count)
                                           : group.options.at(option).name);
            }
        }
        section.insert(QStringLiteral("chips"), chips);
        QVariantList rows;
        for (int o = 0; o < group.options.size(); ++o) {
            const ChooseOption &option = group.options.at(o);
            const int count = counts.value(o, 0);
            const bool canAdd = canAddOption(g, o);
            // In a choose group the plus button is highlighted only on options not yet chosen, and
            // the stepper appears only if more than one unit is allowed.
            rows.append(QVariantMap{{QStringLiteral("name"), option.name},
                                    {QStringLiteral("priceText"), option.price > 0 ? sheets::gbp(option.price) : QString()},
                                    {QStringLiteral("image"), QString()},
                                    {QStringLiteral("chosen"), count > 0},
                                    {QStringLiteral("count"), count},
                                    {QStringLiteral("showStepper"), group.maxChoices > 1},
                                    {QStringLiteral("minusEnabled"), count > 0},
                                    {QStringLiteral("plusEnabled"), canAdd},
                                    {QStringLiteral("plusHighlighted"), count == 0 && canAdd}});
        }
        section.insert(QStringLiteral("rows"), rows);
        list.append(section);
    }

    // A generic lambda serves both lists, needing only a name, price and image from their items.
    // The stepper test is "not 1" here because a maximum of 0 means unlimited and needs the
    // stepper too.
    auto countedSection = [&](const QString &key, const QString &title, const QString &limits, bool complete,
                              bool error, const CountSelection &map, int max, bool canTakeMore, auto items) {
        // The section key doubles as the kind, and the group of -1 set below marks a section
        // outside the choose groups.
        QVariantMap section = sectionEntry(key, key, title, limits, complete, error);
        section.insert(QStringLiteral("group"), -1);
        section.insert(QStringLiteral("chips"), QStringList());
        QVariantList rows;
        for (int i = 0; i < items.size(); ++i) {
            const int count = map.value(i, 0);
            rows.append(QVariantMap{{QStringLiteral("name"), items.at(i).name},
                                    {QStringLiteral("priceText"), items.at(i).price > 0 ? sheets::gbp(items.at(i).price) : QString()},
                                    {QStringLiteral("image"), KioskConfig::resolveImageUrl(items.at(i).image)},
                                    {QStringLiteral("chosen"), count > 0},
                                    {QStringLiteral("count"), count},
                                    {QStringLiteral("showStepper"), max != 1},
                                    {QStringLiteral("minusEnabled"), count > 0},
                                    {QStringLiteral("plusEnabled"), canTakeMore},
                                    {QStringLiteral("plusHighlighted"), canTakeMore}});
        }
        section.insert(QStringLiteral("rows"), rows);
        list.append(section);
    };
    if (!a.sides.isEmpty())
        countedSection(kSides, QStringLiteral("Choose your sides"), sidesLimitsText(), isSidesComplete(), m_sidesError,
                       m_sides, a.sidesMaxQty, canTakeMoreSides(), a.sides);
    if (!a.drinks.isEmpty())
        countedSection(kDrinks, QStringLiteral("Choose your drinks"), drinksLimitsText(), isDrinksComplete(),
                       m_drinksError, m_drinks, a.drinksMaxQty, canTakeMoreDrinks(), a.drinks);
    return list;
}

QCoro::Task<SecondSheetResult> showSecondSheet(SecondSheetInput input)
{
    auto *state = new SecondSheetState(std::move(input));
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Sheet;
    request.view = SecondSheetState::kView;
    request.tag = SecondSheetState::kTag;
    request.title = state->title();
    // The state has no parent and could be destroyed while the sheet is open. The QPointer then
    // becomes null, and the caller gets a default result instead of a read from freed memory.
    QPointer<SecondSheetState> guard(state);
    request.state = state;
    // Registered before ask(), so that the state learns the id of the request about to be made;
    // finish() needs it to close the sheet.
    sheets::attachToNextRequest(state, [state](int id) { state->attachToRequest(id); });
    co_await Presenter::instance()->ask(request);
    SecondSheetResult result;
    if (guard) {
        result.outcome = guard->outcome();
        result.line = guard->line();
        // Deletion waits for the event loop, so a method of the state that is still on the call
        // stack can return first.
        guard->deleteLater();
    }
    co_return result;
}

} // namespace kelvo
