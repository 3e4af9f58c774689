#include "ordering/add_to_cart_flow.h"

#include "core/presenter.h"
#include "ordering/product_sheet_state.h"
#include "ordering/sheet_support.h"
#include "ordering/suggestions_sheet_state.h"

namespace kelvo {

AddToCartFlow::AddToCartFlow(CartList *cart, int orderType, QObject *parent)
    : QObject(parent)
    , m_cart(cart)
    , m_orderType(orderType)
{
}

void AddToCartFlow::open(const MenuProduct &product)
{
    showProductModal(product);
}

void AddToCartFlow::editLine(int index)
{
    edit(index);
}

QCoro::Task<bool> AddToCartFlow::showProductModal(MenuProduct product)
{
    QPointer<AddToCartFlow> self(this);
    ProductSheetInput input;
    input.product = product;
    if (!product.withoutMeal()) {
        const std::optional<bool> makeMeal = co_await sheets::askMealQuestion();
        if (!self || !makeMeal)
            co_return false;
        input.noMeal = !*makeMeal;
    }
    const std::optional<CartItem> line = co_await showProductSheet(input);
    if (!self || !line)
        co_return false;
    addToCart(*line);
    if (!product.suggestions().isEmpty())
        showSuggestions(product.suggestions(), product.name());
    else
        showAddedToCartSnackbar(product.name());
    co_return true;
}

QCoro::Task<bool> AddToCartFlow::edit(int index)
{
    if (!m_cart || index < 0 || index >= m_cart->count())
        co_return false;
    const CartItem old = m_cart->at(index);
    // Lines may come and go while the sheet is open (the cart's availability check): the edit
    // follows its own line, and is dropped when that line went away.
    const QPersistentModelIndex tracked(m_cart->index(index));
    QPointer<AddToCartFlow> self(this);
    ProductSheetInput input;
    input.product = old.product();
    input.existingItem = old;
    input.noMeal = !old.isMeal();
    const std::optional<CartItem> line = co_await showProductSheet(input);
    if (!self || !m_cart || !line || !tracked.isValid())
        co_return false;
    co_return m_cart->replaceAt(tracked.row(), *line);
}

void AddToCartFlow::addToCart(const CartItem &line)
{
    if (m_cart)
        m_cart->add(line);
}

void AddToCartFlow::showAddedToCartSnackbar(const QString &name)
{
    sheets::removeSnackBars();
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::SnackBar;
    request.view = kSnackBarView;
    request.tag = kSnackBarTag;
    request.message = name + QStringLiteral(" added to cart");
    request.durationMs = kSnackBarMs;
    const bool overCartBar = m_cart && !m_cart->isEmpty();
    request.properties = {{QStringLiteral("message"), request.message},
                          {QStringLiteral("bottomMargin"), overCartBar ? kSnackBarBottomOverCartBar : kSnackBarBottom}};
    Presenter::instance()->open(request);
}

// A coroutine of its own, so that what it needs lives in its frame and not in a lambda that the
// suggestions sheet may drop while the product sheet is open.
QCoro::Task<bool> AddToCartFlow::addSuggestion(QPointer<AddToCartFlow> self, MenuProduct product)
{
    ProductSheetInput input;
    input.product = product;
    input.noMeal = false;
    const std::optional<CartItem> line = co_await showProductSheet(input);
    if (!self || !line)
        co_return false;
    self->addToCart(*line);
    self->showAddedToCartSnackbar(product.name());
    co_return true;
}

int AddToCartFlow::showSuggestions(const QList<MenuProduct> &products, const QString &addedName)
{
    QPointer<AddToCartFlow> self(this);
    // A suggestion opens as a meal where it can be one, without the meal question, and is
    // followed by the notice, never by further suggestions.
    auto onSelect = [self](MenuProduct product) { return addSuggestion(self, std::move(product)); };
    auto *state = new SuggestionsSheetState(products, addedName, onSelect);
    QPointer<SuggestionsSheetState> guard(state);
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Sheet;
    request.view = SuggestionsSheetState::kView;
    request.tag = SuggestionsSheetState::kTag;
    request.title = SuggestionsSheetState::kTitle;
    request.state = state;
    const int id = Presenter::instance()->open(request, [guard](int) {
        if (guard)
            guard->deleteLater();
    });
    if (guard)
        guard->attachToRequest(id);
    return id;
}

} // namespace kelvo
