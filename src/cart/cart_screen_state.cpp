/*
 * Holds the state behind the cart page: it presents the lines of a CartList, changes them through
 * callbacks, and keeps one coupon and its discount in step with them. A change signalled by the
 * list goes to onLinesChanged, which evaluates the coupon again before the views are told. Sheets
 * and backend requests answer later, so their handlers hold a guarded pointer, test isShown() and
 * find their lines again through TrackedLine, since row numbers may have moved by then. The
 * discount is stored, while subtotal and total are worked out on demand. Opening the page also
 * starts one availability check, which may end in lines being removed.
 */
#include "cart/cart_screen_state.h"

#include "cart/checkout.h"
#include "cart/coupon_rules.h"
#include "components/sheet_requests.h"
#include "core/network_errors.h"
#include "shell/staff_door.h"
#include "core/inactivity_service.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/menu/cart_list.h"
#include "core/money.h"
#include "core/presenter.h"

#include <QHash>
#include <QJsonArray>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace kelvo {

namespace {

// The lower bound is applied last and so wins if the bounds ever cross. A width of 20 with margins
// of 16 gives 20 - 32 = -12, which comes out as 0 rather than as a negative block width.
double clampTo(double value, double low, double high)
{
    return std::max(low, std::min(high, value));
}

} // namespace

// ---- layout -------------------------------------------------------------------------------------

CartLayout CartLayout::forSize(double width, double height)
{
    CartLayout l;
    l.sideMargin = width < kNarrowWidth ? 16 : width < kWideWidth ? 20 : 32;
    l.blockWidth = clampTo(width - 2 * l.sideMargin, 0, kBlockMaxWidth);
    l.wide = width >= kWideWidth;
    l.nameMaxLines = l.wide ? 2 : 1;
    // The image follows the width from 400 (0.14 * 400 = 56) to about 514 (72) and is fixed
    // outside that range. The logo below does the same with the height, between 560 (28) and 880
    // (44).
    l.imageSize = clampTo(width * 0.14, 56, 72);
    l.logoHeight = clampTo(height * 0.05, 28, 44);
    return l;
}

// layoutFor() hands this map out, so the keys are what its callers look up; a key renamed here has
// to be renamed there too.
QVariantMap CartLayout::toMap() const
{
    return {{QStringLiteral("sideMargin"), sideMargin},   {QStringLiteral("blockWidth"), blockWidth},
            {QStringLiteral("wide"), wide},               {QStringLiteral("nameMaxLines"), nameMaxLines},
            {QStringLiteral("imageSize"), imageSize},     {QStringLiteral("logoHeight"), logoHeight}};
}

// ---- construction -------------------------------------------------------------------------------

CartScreenState::CartScreenState(CartList *cart, int orderType, CartCallbacks callbacks,
                                 std::optional<QVariantMap> dojoTerminal, QObject *parent)
    : QObject(parent)
    , m_cart(cart)
    , m_orderType(orderType)
    , m_callbacks(std::move(callbacks))
    , m_dojoTerminal(std::move(dojoTerminal))
{
    // Without the menu screen's own callbacks, the cart changes the list itself.
    QPointer<CartList> list(cart);
    // The defaults capture a guarded pointer, so a callback that runs after the list is destroyed
    // does nothing instead of reaching into freed memory.
    if (!m_callbacks.onClearCart) {
        m_callbacks.onClearCart = [list] {
            if (list)
                list->clear();
        };
    }
    if (!m_callbacks.onQuantityChanged) {
        m_callbacks.onQuantityChanged = [list](int index, int quantity) {
            if (list)
                list->setQuantity(index, quantity);
        };
    }
    if (!m_callbacks.onItemRemoved)
        m_callbacks.onItemRemoved = [](qint64) {};
    if (!m_callbacks.onEditItem)
        m_callbacks.onEditItem = [](int, CartItem) -> QCoro::Task<> { co_return; };

    if (cart) {
        // A destroyed list is handled like a changed one: the coupon is evaluated again and lines
        // and totals are read afresh.
        connect(cart, &CartList::changed, this, &CartScreenState::onLinesChanged);
        connect(cart, &QObject::destroyed, this, &CartScreenState::onLinesChanged);
    }
    // The currency symbol arrives with the configuration.
    connect(KioskConfig::instance(), &KioskConfig::configUpdatedChanged, this, [this] {
        // Line totals, the totals and the coupon's info and savings texts all contain the symbol,
        // so all three groups have to be read again.
        emit linesChanged();
        emit totalsChanged();
        emit couponChanged();
    });
    if (Navigator *nav = Navigator::instance())
        connect(nav, &Navigator::stackChanged, this, &CartScreenState::onStackChanged);

    m_checkout = new Checkout(this);

    // The order counts: the stored code is put into m_couponText first, then into the input, and
    // only then is the input connected. The prefilled text therefore does not come back through
    // setCouponText() as if the customer had typed it.
    loadStoredCoupons();
    m_couponInput = new TextController(this);
    m_couponInput->setText(m_couponText);
    connect(m_couponInput, &TextController::valueChanged, this, [this] { setCouponText(m_couponInput->text()); });
    // Once per opening, after the page has been pushed and drawn.
    QTimer::singleShot(0, this, [this] { checkAvailability(); });
}

CartScreenState::~CartScreenState() = default;

Route CartScreenState::makeRoute(CartList *cart, int orderType, CartCallbacks callbacks,
                                 std::optional<QVariantMap> dojoTerminal)
{
    Route route;
    route.kind = Route::Kind::Page;
    route.view = kView;
    route.state = new CartScreenState(cart, orderType, std::move(callbacks), std::move(dojoTerminal));
    return route;
}

QString CartScreenState::removeMessage(const QString &productName)
{
    return QStringLiteral("Are you sure you want to remove \"") + productName + QStringLiteral("\" from your order?");
}

// Being absent from the navigator means closed only after the state has been there once. Without
// m_seenOnNavigator, a stack change between construction and the push would mark a page closed
// that has not opened yet. Nothing sets m_closed back, so a closed state stays closed.
void CartScreenState::onStackChanged()
{
    const bool onStack = Navigator::routeIdOf(this) != 0;
    if (onStack)
        m_seenOnNavigator = true;
    else if (m_seenOnNavigator)
        m_closed = true;
}

// True until the page has left the navigator, which includes the time before it is pushed. If
// there was no navigator at construction, no stack change is heard and the answer stays true.
bool CartScreenState::isShown() const
{
    return !m_closed;
}

// ---- lines and totals ---------------------------------------------------------------------------

void CartScreenState::onLinesChanged()
{
    // The coupon goes first, so that a view reading totalText() on the signals below gets the
    // discount for the new lines, not for the old ones.
    recomputeCoupon();
    emit linesChanged();
    emit totalsChanged();
}

QList<CartItem> CartScreenState::items() const
{
    return m_cart ? m_cart->items() : QList<CartItem>{};
}

int CartScreenState::lineCount() const
{
    return m_cart ? m_cart->count() : 0;
}

bool CartScreenState::hasRow(int index) const
{
    return m_cart && index >= 0 && index < m_cart->count();
}

QVariantList CartScreenState::lines() const
{
    QVariantList list;
    if (!m_cart)
        return list;
    const QString symbol = KioskConfig::currencySymbol();
    for (int i = 0; i < m_cart->count(); ++i) {
        const CartItem &line = m_cart->at(i);
        const MenuProduct &product = line.product();
        // Stays empty for a product with nothing to choose. A combo with groups is labelled as
        // such even if it also has add-ons, while a combo without groups can still get the second
        // label.
        QString optionsLabel;
        if (product.isCombo() && !product.comboGroups().isEmpty())
            optionsLabel = QStringLiteral("Combo");
        else if (product.addon() && product.addon()->hasAnyCustomizations())
            optionsLabel = QStringLiteral("Customize");
        list.append(QVariantMap{
            {QStringLiteral("index"), i},
            {QStringLiteral("name"), line.displayName()},
            {QStringLiteral("summary"), line.summary()},
            {QStringLiteral("quantity"), line.quantity()},
            {QStringLiteral("totalText"), Money::format(line.total(), symbol)},
            {QStringLiteral("image"), KioskConfig::resolveImageUrl(product.image())},
            {QStringLiteral("optionsLabel"), optionsLabel},
        });
    }
    return list;
}

double CartScreenState::subTotal() const
{
    return m_cart ? m_cart->subtotal() : 0.0;
}

// Never below zero: a subtotal of 8.00 with a discount of 10.00 gives 0.00, not -2.00.
double CartScreenState::total() const
{
    return std::max(0.0, subTotal() - m_discount);
}

QString CartScreenState::subTotalText() const
{
    return Money::format(subTotal(), KioskConfig::currencySymbol());
}

QString CartScreenState::discountText() const
{
    return QStringLiteral("-") + Money::format(m_discount, KioskConfig::currencySymbol());
}

QString CartScreenState::totalText() const
{
    return Money::format(total(), KioskConfig::currencySymbol());
}

QVariantMap CartScreenState::layoutFor(qreal width, qreal height) const
{
    return CartLayout::forSize(width, height).toMap();
}

// A persistent index is moved along by the model when rows are inserted or removed, so an index
// made for row 3 reads row 2 once row 1 is gone. A row that does not exist gives an invalid index,
// which rowOf() turns into -1.
QPersistentModelIndex CartScreenState::trackRow(int index) const
{
    return hasRow(index) ? QPersistentModelIndex(m_cart->index(index)) : QPersistentModelIndex();
}

// Gives the present row of a line remembered earlier, or -1 when the line is gone or now holds
// another product. Call it right before using the row, after any wait, and not once in advance.
int CartScreenState::rowOf(const TrackedLine &line) const
{
    if (!line.index.isValid() || !hasRow(line.index.row()))
        return -1;
    const int row = line.index.row();
    // An edit may have put another product in the line's place.
    if (m_cart->at(row).product().idOrZero() != line.productId)
        return -1;
    return row;
}

// ---- line actions -------------------------------------------------------------------------------

void CartScreenState::increment(int index)
{
    if (!hasRow(index))
        return;
    m_callbacks.onQuantityChanged(index, m_cart->at(index).quantity() + 1);
    // Sent whatever the callback did, so that the views read the quantity again even if the list
    // itself announced no change.
    emit linesChanged();
}

void CartScreenState::decrement(int index)
{
    if (!hasRow(index))
        return;
    // A quantity of 3 goes to 2 at once; a quantity of 1 leaves the list alone and opens the
    // question instead.
    const int quantity = m_cart->at(index).quantity();
    if (quantity > 1) {
        m_callbacks.onQuantityChanged(index, quantity - 1);
        emit linesChanged();
        return;
    }
    // The stepper never takes a line below 1: removing it is a question.
    confirmRemove(index);
}

void CartScreenState::requestRemove(int index)
{
    confirmRemove(index);
}

void CartScreenState::confirmRemove(int index)
{
    // Removing one line and clearing the cart share m_confirmRequestId, so only one of the two
    // questions can be open and a repeated tap adds no second sheet.
    if (!hasRow(index) || Presenter::instance()->isOpen(m_confirmRequestId))
        return;
    // Index, product id and name are taken now, because the answer may come after the list has
    // changed. The name is also what the question shows.
    TrackedLine target{trackRow(index), m_cart->at(index).product().idOrZero(), m_cart->at(index).product().name()};
    QPointer<CartScreenState> self(this);
    m_confirmRequestId = ConfirmSheet::show(kRemoveTitle, removeMessage(target.name),
        [self, target](std::optional<bool> yes) {
            // A sheet closed without an answer gives no value, which counts as a no.
            if (!self || !self->isShown() || !yes.value_or(false))
                return;
            const int row = self->rowOf(target);
            if (row < 0)
                return; // the line went away while the question was open
            // Removing a line is expressed as quantity 0, through the same callback the stepper
            // uses.
            self->m_callbacks.onQuantityChanged(row, 0);
            emit self->linesChanged();
        });
}

void CartScreenState::requestClear()
{
    if (Presenter::instance()->isOpen(m_confirmRequestId))
        return;
    QPointer<CartScreenState> self(this);
    m_confirmRequestId = ConfirmSheet::show(kClearTitle, kClearMessage, [self](std::optional<bool> yes) {
        if (!self || !self->isShown() || !yes.value_or(false))
            return;
        self->m_callbacks.onClearCart();
        emit self->linesChanged();
    });
}

void CartScreenState::edit(int index)
{
    if (!hasRow(index) || m_isEditing)
        return;
    // A QCoro task starts running when it is called, so m_isEditing is already set when this
    // returns and a second tap is turned away by the test above. The task is not awaited; it
    // carries on by itself.
    editFlow(index);
}

QCoro::Task<> CartScreenState::editFlow(int index)
{
    m_isEditing = true;
    QPointer<CartScreenState> self(this);
    // A copy, not a reference: the list may change or go away while the edit is awaited.
    const CartItem line = m_cart->at(index);
    co_await m_callbacks.onEditItem(index, line);
    // The state itself can be destroyed during the edit, so no member may be touched before this
    // test.
    if (!self)
        co_return;
    m_isEditing = false;
    emit linesChanged();
}

// Closes the page by its own route id rather than whatever is on top. It does nothing without a
// navigator or once the page is off the stack, where the id is 0.
void CartScreenState::close()
{
    Navigator *nav = Navigator::instance();
    if (!nav)
        return;
    if (const int id = Navigator::routeIdOf(this))
        nav->close(id);
}

void CartScreenState::payNow()
{
    dismissKeyboard();
    emit payNowRequested();
    m_checkout->start();
}

// Clears without asking, unlike requestClear().
void CartScreenState::clearLines()
{
    m_callbacks.onClearCart();
    emit linesChanged();
}

void CartScreenState::showControlPanelPin()
{
    StaffDoor::openFor(this);
}

// ---- coupons ------------------------------------------------------------------------------------

void CartScreenState::loadStoredCoupons()
{
    m_storedCoupons = KioskStorage::loadCoupons();
    // The stored coupons are kept even when a text is already present, since storedCouponFor()
    // needs them for the info line; only the prefilling is skipped.
    if (m_storedCoupons.isEmpty() || !m_couponText.isEmpty())
        return;
    for (const QVariant &entry : std::as_const(m_storedCoupons)) {
        if (entry.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QJsonObject coupon = QJsonObject::fromVariantMap(entry.toMap());
        // The first entry that fits the order type and has a code is taken; later ones are not
        // compared with it.
        if (!CouponRules::allowsOrderType(coupon, m_orderType))
            continue;
        const QString code = CouponRules::code(coupon);
        if (code.isEmpty())
            continue;
        // Only filled in; the customer applies it.
        m_couponText = code;
        break;
    }
    emit couponChanged();
}

// Upper and lower case are treated alike, so "save10" finds a stored "SAVE10". The order type is
// not looked at here; the caller has to test it on the coupon returned.
std::optional<QJsonObject> CartScreenState::storedCouponFor(const QString &code) const
{
    const QString wanted = code.toLower();
    for (const QVariant &entry : m_storedCoupons) {
        if (entry.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QJsonObject coupon = QJsonObject::fromVariantMap(entry.toMap());
        if (CouponRules::code(coupon).toLower() == wanted)
            return coupon;
    }
    return std::nullopt;
}

// A hint for a code that is typed but not yet applied. It gives way to the savings text once
// applied and to the message after a rejection, so the field does not show two texts at once.
QString CartScreenState::couponInfoText() const
{
    if (m_couponApplied || !m_couponMessage.isEmpty())
        return {};
    const QString typed = m_couponText.trimmed();
    if (typed.isEmpty())
        return {};
    // Only the first stored entry with that code counts.
    const std::optional<QJsonObject> coupon = storedCouponFor(typed);
    if (!coupon || !CouponRules::allowsOrderType(*coupon, m_orderType))
        return {};
    return CouponRules::infoText(*coupon, KioskConfig::currencySymbol());
}

QString CartScreenState::couponSavingsText() const
{
    if (!m_couponApplied)
        return {};
    return QStringLiteral("Coupon applied \u2014 You save ") + Money::format(m_discount, KioskConfig::currencySymbol());
}

// The tests run from strongest to weakest, because an applied or rejected code normally still
// stands in the field and would otherwise count as typing. The text is not trimmed here, so blanks
// alone are "typing" too.
QString CartScreenState::couponFieldState() const
{
    if (m_couponApplied)
        return QStringLiteral("applied");
    if (!m_couponMessage.isEmpty())
        return QStringLiteral("error");
    if (!m_couponText.isEmpty())
        return QStringLiteral("typing");
    return QStringLiteral("idle");
}

void CartScreenState::setCouponText(const QString &text)
{
    // This also ends the round trip with the input: setText() below makes the input report its
    // change, which calls this method again with the text already stored. m_couponText must
    // therefore be assigned before the input is set.
    if (text == m_couponText)
        return;
    m_couponText = text;
    if (m_couponInput && m_couponInput->text() != text)
        m_couponInput->setText(text);
    // A changed code has to be applied again.
    if (m_couponApplied || !m_couponMessage.isEmpty()) {
        // Sends couponChanged itself, hence the return before the signal below.
        removeCoupon();
        return;
    }
    emit couponChanged();
}

// The one way back to having no coupon. An empty message leaves the field neutral, any other puts
// it in the "error" state. The old discount is looked at before it is cleared, so totalsChanged
// goes out only if the total really had a discount in it.
void CartScreenState::resetCoupon(const QString &message)
{
    const bool hadDiscount = m_discount != 0;
    m_couponApplied = false;
    m_discount = 0;
    m_couponCode.clear();
    m_couponMessage = message;
    m_appliedCoupon = {};
    emit couponChanged();
    if (hadDiscount)
        emit totalsChanged();
}

void CartScreenState::setCouponMessage(const QString &message)
{
    if (m_couponMessage == message)
        return;
    m_couponMessage = message;
    emit couponChanged();
}

void CartScreenState::removeCoupon()
{
    resetCoupon({});
}

void CartScreenState::applyCoupon()
{
    dismissKeyboard();
    verifyCoupon();
}

void CartScreenState::tapCouponField()
{
    if (m_showKeyboard)
        return;
    m_showKeyboard = true;
    emit keyboardChanged();
}

void CartScreenState::dismissKeyboard()
{
    if (!m_showKeyboard)
        return;
    m_showKeyboard = false;
    emit keyboardChanged();
}

// Applies only a code that is there and not yet applied, so pressing return on an empty field just
// closes the keyboard, whereas applyCoupon() answers an empty field with kEnterCodeText.
void CartScreenState::keyboardReturn()
{
    dismissKeyboard();
    if (!m_couponApplied && !m_couponText.trimmed().isEmpty())
        applyCoupon();
}

// Asks the backend about the typed code and ends, if the page is still shown, either in
// resetCoupon() with a message or with the coupon applied. A failed try also drops a coupon
// applied earlier, since resetCoupon() clears the discount.
QCoro::Task<> CartScreenState::verifyCoupon()
{
    const QString code = m_couponText.trimmed();
    if (code.isEmpty()) {
        resetCoupon(kEnterCodeText);
        co_return;
    }
    // Takes an old message away while the request runs. A coupon already applied stays in force
    // until the answer comes.
    setCouponMessage({});

    QPointer<CartScreenState> self(this);
    QJsonObject answer;
    std::optional<QString> failure;
    bool noAnswer = false;
    // Built outside the co_await expression: GCC mishandles string literals inside it.
    const QString path = QString::fromLatin1(kVerifyCouponPath);
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("code"), code);
    try {
        answer = co_await KioskApi::post(path, body);
    } catch (const KioskApiError &e) {
        failure = e.message();
        // No answer came: the network failed, or the request could not be made at all.
        noAnswer = e.isNetworkError() || e.kind() == FailureKind::Other || e.kind() == FailureKind::InvalidRequest;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self || !self->isShown())
        co_return;

    // The wording of a refusal reaches the customer: "Exception: Code expired" is shown as "Code
    // expired". A text with nothing left after that falls back to kCouponNetworkText.
    if (failure) {
        QString text = *failure;
        text.remove(QStringLiteral("Exception: "));
        text = text.trimmed();
        // A network failure's own text means nothing to a customer.
        if (text.isEmpty() || noAnswer)
            text = kCouponNetworkText;
        resetCoupon(text);
        co_return;
    }
    if (answer.isEmpty()) {
        resetCoupon(kInvalidCodeText);
        co_return;
    }
    if (const std::optional<QString> rejection = CouponRules::orderTypeRejection(answer, m_orderType)) {
        resetCoupon(*rejection);
        co_return;
    }

    // The lines are read after the wait, so changes made to the cart during the request count
    // towards the discount.
    const CouponEvaluation result = CouponRules::evaluate(answer, items());
    if (!result.applies()) {
        showCouponWarning(kNoneEligibleText, result.eligibleNames, result.excludedNames);
        resetCoupon(kNotApplicableText);
        co_return;
    }
    if (result.someExcluded)
        showCouponWarning(kSomeExcludedText, result.eligibleNames, result.excludedNames);

    const QString answeredCode = CouponRules::code(answer);
    // The whole answer is kept, not just the discount, so that recomputeCoupon() can evaluate it
    // against changed lines without asking the backend again.
    m_appliedCoupon = answer;
    m_discount = result.discount;
    m_couponApplied = true;
    // The code as the backend writes it is preferred; the typed one stands in when the answer has
    // none.
    m_couponCode = answeredCode.isEmpty() ? code : answeredCode;
    m_couponMessage.clear();
    emit couponChanged();
    emit totalsChanged();
}

void CartScreenState::recomputeCoupon()
{
    if (!m_couponApplied)
        return;
    const CouponEvaluation result = CouponRules::evaluate(m_appliedCoupon, items());
    if (!result.applies()) {
        resetCoupon(kNoLongerAppliesText);
        return;
    }
    if (result.discount != m_discount) {
        m_discount = result.discount;
        emit couponChanged();
        emit totalsChanged();
    }
}

void CartScreenState::showCouponWarning(const QString &message, const QStringList &eligibleNames,
                                        const QStringList &excludedNames)
{
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Sheet;
    request.view = kCouponSheetView;
    request.tag = kCouponSheetTag;
    request.title = QStringLiteral("Coupon Information");
    request.message = message;
    request.buttons = {QStringLiteral("Okay")};
    request.dismissible = true;
    request.properties = {{QStringLiteral("message"), message},
                          {QStringLiteral("eligibleNames"), eligibleNames},
                          {QStringLiteral("excludedNames"), excludedNames}};
    // Not waited for: the coupon's result shows at the same time.
    Presenter::instance()->open(request);
}

// ---- availability -------------------------------------------------------------------------------

QCoro::Task<> CartScreenState::checkAvailability()
{
    if (!m_cart)
        co_return;
    QList<TrackedLine> requested;
    OrderedJson ids = OrderedJson::array();
    for (int i = 0; i < m_cart->count(); ++i) {
        const MenuProduct &product = m_cart->at(i).product();
        // Combos and products without an id are not asked about, so this check never reports or
        // removes them.
        if (product.isCombo() || !product.hasId())
            continue;
        requested.append({trackRow(i), product.idOrZero(), product.name()});
        // Two lines of product 7 send 7 twice. Lines are matched to the answer by product id, so a
        // single entry for 7 decides both.
        ids.append(product.idOrZero());
    }
    if (requested.isEmpty())
        co_return;

    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("item_ids"), ids);
    KioskApi::Query query;
    query.insert(QStringLiteral("order_type"), QString::number(m_orderType));
    QPointer<CartScreenState> self(this);
    std::optional<QJsonArray> answer;
    try {
        answer = co_await KioskApi::postList(body, query);
    } catch (const KioskApiError &) {
        // Without an answer the cart stays as it is; the client has logged why.
    }
    // An empty answer here means the request failed, which is different from an answer with no
    // entries; both leave the cart alone.
    if (!self || !self->isShown() || !answer)
        co_return;

    QHash<qint64, QJsonObject> byId;
    for (const QJsonValue &element : *answer) {
        if (!element.isObject())
            continue;
        const QJsonObject entry = element.toObject();
        const QJsonValue id = entry.value(QStringLiteral("id"));
        if (id.isUndefined() || id.isNull())
            continue;
        if (!id.isDouble())
            co_return; // an answer this malformed changes nothing
        // If an id comes twice, the later entry replaces the earlier one.
        byId.insert(qint64(id.toDouble()), entry);
    }

    QList<TrackedLine> changes;
    for (const TrackedLine &line : std::as_const(requested)) {
        // Lines edited away or removed while the answer was on its way are not reported.
        if (rowOf(line) < 0)
            continue;
        const auto it = byId.constFind(line.productId);
        if (it == byId.constEnd())
            continue;
        // Only an explicit false takes a line out. A product the answer leaves out, or one whose
        // flag is missing or not a boolean, stays in the cart.
        const QJsonValue available = it->value(QStringLiteral("is_available"));
        if (available.isBool() && !available.toBool())
            changes.append(line);
    }
    if (!changes.isEmpty())
        showAvailabilitySheet(changes);
}

void CartScreenState::showAvailabilitySheet(const QList<TrackedLine> &changes)
{
    QStringList names;
    for (const TrackedLine &line : changes)
        names.append(line.name);
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Sheet;
    request.view = kAvailabilitySheetView;
    request.tag = kAvailabilitySheetTag;
    request.title = QStringLiteral("Item Unavailable");
    request.message =
        QStringLiteral("The following item(s) are no longer available and will be removed from your cart.");
    request.buttons = {QStringLiteral("OK")};
    request.dismissible = false;
    request.properties = {{QStringLiteral("title"), request.title},
                          {QStringLiteral("message"), request.message},
                          {QStringLiteral("names"), names}};
    QPointer<CartScreenState> self(this);
    // 0 is the position of the only button. The lines are captured by value, because the caller's
    // list is gone by the time the customer answers.
    Presenter::instance()->open(request, [self, changes](int answer) {
        // Closed any other way, the cart went with it.
        if (answer != 0 || !self || !self->isShown())
            return;
        InactivityService::current()->resume();
        self->applyAvailabilityChanges(changes);
    });
}

void CartScreenState::applyAvailabilityChanges(const QList<TrackedLine> &changes)
{
    // Positions as they are now, highest first, so that each removal leaves the positions of the
    // lines still to be removed as they were.
    QList<QPair<int, qint64>> rows;
    for (const TrackedLine &line : changes) {
        // Looked up again, since the cart may have changed while the sheet was open; a line that
        // is gone by now is skipped.
        const int row = rowOf(line);
        if (row >= 0)
            rows.append({row, line.productId});
    }
    // With rows 1 and 3 to remove, 3 goes first and 1 is still row 1. The other way round, the
    // line at 3 would have moved to 2 and the wrong line would go.
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[row, productId] : std::as_const(rows)) {
        // The product id was stored beside the row because the line can no longer be read once
        // this call has removed it, and onItemRemoved still needs the id.
        m_callbacks.onQuantityChanged(row, 0);
        m_callbacks.onItemRemoved(productId);
    }
    emit linesChanged();
}

} // namespace kelvo
