/*
 * Drives the takeaway menu screen: it loads categories and products from the menu cache or the
 * API, pages, searches, opens products and the cart, and asks an idle customer whether to go on.
 * Changes to what the view shows are wrapped in update(), which signals only when a snapshot
 * differs. Category loads are coroutines that remember an epoch; a newer load or a refresh raises
 * it, and an answer with an old epoch is dropped. After a wait they also check that the object
 * exists and is still mounted. The idle timer starts paused and resumes after the first load.
 */
#include "ordering/takeaway_menu_screen_state.h"

#include "cart/cart_screen_state.h"
#include "core/config_poller.h"
#include "core/detached_task.h"
#include "core/network_errors.h"
#include "shell/error_handler.h"
#include "shell/staff_door.h"
#include "core/inactivity_service.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/menu/menu_cache_service.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "ordering/inactivity_prompt_state.h"

#include <QDebug>
#include <QJsonArray>

namespace kelvo {

namespace {

void log(const QString &line)
{
    qInfo().noquote() << QStringLiteral("[Menu] ") + line;
}

QString idText(const QJsonValue &id)
{
    return MenuCacheService::idText(id);
}

// A JSON value shown as text: texts as they are, numbers without a needless fraction, nothing
// for none.
QString text(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    return MenuCacheService::idText(value);
}

// Paging goes on only for an explicit boolean true. A missing pagination object, a missing field
// or a value of another type reads as the last page.
bool hasMoreOf(const QJsonObject &response)
{
    const QJsonValue hasMore = response.value(QStringLiteral("pagination")).toObject().value(QStringLiteral("has_more"));
    return hasMore.isBool() && hasMore.toBool();
}

// Counts the raw entries, before unreadable or unpriced products are dropped, and leaves combos
// out. The page arithmetic for cached responses needs this raw count, because the server's pages
// are counted in the same entries.
int itemCountOf(const QJsonObject &response)
{
    const QJsonValue items = response.value(QStringLiteral("items"));
    return items.isArray() ? int(items.toArray().size()) : 0;
}

} // namespace

// The values update() compares before and after a change. A value that reaches the view through
// changed() has to be listed here, or a change in it alone would go unsignalled. The product and
// category lists themselves are not compared; they live in their models.
struct TakeawayMenuScreenState::Snapshot
{
    QString selectedId;
    QString selectedName;
    bool isLoading;
    bool isCategoryLoading;
    bool isLoadingMore;
    bool hasMore;
    QString searchQuery;
    bool isSearching;
    bool showKeyboard;
    bool searchFocused;
    bool isRefreshing;
    bool inactivityDialogShown;
    GridBody gridBody;
    QString gridHeader;
    bool operator==(const Snapshot &) const = default;
};

TakeawayMenuScreenState::TakeawayMenuScreenState(int orderType, QObject *parent)
    : QObject(parent)
    , m_orderType(orderType)
    , m_cart(new CartList(this))
    , m_categoryModel(new MenuCategoryModel(this))
    , m_productModel(new MenuProductModel(this))
    , m_searchModel(new MenuProductModel(this))
    , m_searchText(new TextController(this))
    , m_flow(new AddToCartFlow(m_cart, orderType, this))
{
    connect(m_cart, &CartList::changed, this, &TakeawayMenuScreenState::cartChanged);
    connect(KioskConfig::instance(), &KioskConfig::configUpdatedChanged, this, &TakeawayMenuScreenState::onConfigChanged);
    // A category the pre-load stores empty leaves the list; one it stores full comes back.
    connect(MenuCacheService::instance(), &MenuCacheService::cacheChanged, this, &TakeawayMenuScreenState::syncCategoryRows);
    if (Navigator *nav = Navigator::instance())
        connect(nav, &Navigator::stackChanged, this, &TakeawayMenuScreenState::onNavigatorChanged);

    m_searchDebounce.setSingleShot(true);
    // The pending query is read when the timer fires, not when it starts, so a burst of typing
    // ends in one search for the last text.
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] { fetchSearchResults(m_pendingSearch); });
    connect(m_searchText, &TextController::valueChanged, this, &TakeawayMenuScreenState::onSearchTextChanged);

    // The idle timer is held from here until the first load is through, so the resume at its end
    // always comes after this pause, also when the cache answers at once.
    QPointer<TakeawayMenuScreenState> self(this);
    // The idle service keeps this callback and does not belong to the screen, hence the weak
    // pointer instead of a plain this.
    InactivityService::current()->start([self] {
        if (self)
            self->showInactivityDialog();
    });
    InactivityService::current()->pause();

    m_dojoTerminal = KioskStorage::loadDojoTerminal();

    // Loads once the route that carries this state is on the navigator.
    QTimer::singleShot(0, this, [this] { loadInitial(); });
}

TakeawayMenuScreenState::~TakeawayMenuScreenState()
{
    // A screen whose route has left was disposed then. Running it again here could stop an idle
    // timer that another screen has started since.
    if (!m_disposed)
        dispose();
}

Route TakeawayMenuScreenState::makeRoute(int orderType, int fadeMs)
{
    return Route::page(kRouteName, kView, new TakeawayMenuScreenState(orderType), fadeMs);
}

// ---- lifecycle ---------------------------------------------------------------------------------

int TakeawayMenuScreenState::routeId() const
{
    return Navigator::routeIdOf(this);
}

bool TakeawayMenuScreenState::isMounted() const
{
    // A screen not yet seen on the navigator counts as mounted, because it is created before its
    // route is pushed. Once it has been seen, it is mounted only while it has a route id.
    if (m_disposed)
        return false;
    if (!m_wasOnNavigator)
        return true;
    return routeId() != 0;
}

void TakeawayMenuScreenState::onNavigatorChanged()
{
    // The first sighting on the stack is only recorded; a later absence disposes the screen.
    // Without that record, a stack change that comes before this route is pushed would dispose a
    // screen that has not been shown yet.
    if (routeId() != 0)
        m_wasOnNavigator = true;
    else if (m_wasOnNavigator && !m_disposed)
        dispose();
}

void TakeawayMenuScreenState::dispose()
{
    // From here isMounted() is false, so loads still waiting drop their answers when they resume.
    m_disposed = true;
    m_searchDebounce.stop();
    disconnect(KioskConfig::instance(), nullptr, this, nullptr);
    // A screen that goes with its shell may go after the run's composition.
    if (InactivityService *idle = InactivityService::current())
        idle->stop();
    if (m_prompt)
        m_prompt->finish();
}

// ---- view values -------------------------------------------------------------------------------

TakeawayMenuScreenState::Snapshot TakeawayMenuScreenState::snapshot() const
{
    return Snapshot{selectedCategoryIdText(), m_selectedCategoryName, m_isLoading, m_isCategoryLoading,
                    m_isLoadingMore, m_hasMore, m_searchQuery, m_isSearching, m_showKeyboard,
                    m_searchFocused, m_isRefreshing, m_inactivityDialogShown, gridBody(), gridHeader()};
}

// Runs the change, then brings the loading cells and the category rows into line, and only then
// signals, so a handler of changed() finds everything consistent. The rows are synced even when
// the snapshots are equal, since their visibility also depends on the cache and on the product
// list. Changes that belong together go into one call, so the view never sees the state between
// them.
template <typename Change>
void TakeawayMenuScreenState::update(Change &&change)
{
    const Snapshot before = snapshot();
    change();
    m_productModel->setLoadingCells(m_isLoadingMore);
    syncCategoryRows();
    if (!(snapshot() == before))
        emit changed();
}

QString TakeawayMenuScreenState::selectedCategoryIdText() const
{
    return idText(m_selectedCategoryId);
}

TakeawayMenuScreenState::SearchControl TakeawayMenuScreenState::searchControl() const
{
    // Text goes before the keyboard: with "co" typed and the keyboard up, the control clears. The
    // query is not trimmed here, so a single space is enough to offer clearing.
    if (!m_searchQuery.isEmpty())
        return SearchControl::ClearSearch;
    if (m_showKeyboard)
        return SearchControl::HideKeyboard;
    return SearchControl::None;
}

TakeawayMenuScreenState::GridBody TakeawayMenuScreenState::gridBody() const
{
    // Running loads are tested before the models. A category switch empties the product model as
    // it starts, which would otherwise read as an empty category, and a running search may still
    // have the previous results in its model, which the spinner covers.
    if (searchMode()) {
        if (m_isSearching)
            return GridBody::SearchSpinner;
        return m_searchModel->isEmpty() ? GridBody::NoResults : GridBody::SearchGrid;
    }
    if (m_isCategoryLoading)
        return GridBody::CategorySpinner;
    return m_productModel->isEmpty() ? GridBody::CategoryEmpty : GridBody::CategoryGrid;
}

QString TakeawayMenuScreenState::gridHeader() const
{
    if (!searchMode())
        return m_selectedCategoryName;
    const QString quoted = QLatin1Char('"') + m_searchQuery.trimmed() + QLatin1Char('"');
    if (m_isSearching)
        return kSearchingText;
    // One hit for cola gives 1 result for "cola", three give 3 results for "cola". The query is
    // trimmed for display, just as it is for the request.
    const int n = m_searchModel->productCount();
    if (n == 0)
        return QStringLiteral("No results for ") + quoted;
    return QStringLiteral("%1 result%2 for ").arg(n).arg(n == 1 ? QString() : QStringLiteral("s")) + quoted;
}

QString TakeawayMenuScreenState::cartBarText() const
{
    const int n = m_cart->count();
    return QStringLiteral("%1 Item%2 added").arg(n).arg(n > 1 ? QStringLiteral("s") : QString());
}

MenuLayout TakeawayMenuScreenState::layoutFor(double width, double height) const
{
    return MenuLayout::forWidth(width, height);
}

QString TakeawayMenuScreenState::keywordIcon(const QString &categoryName)
{
    // The first test that holds wins: "Meal Deals & Drinks" is a meal.
    static const QList<std::pair<QStringList, QString>> kTests = {
        {{QStringLiteral("deal"), QStringLiteral("meal")}, QStringLiteral("fastfood")},
        {{QStringLiteral("new")}, QStringLiteral("new_releases")},
        {{QStringLiteral("best")}, QStringLiteral("premium")},
        {{QStringLiteral("pizza")}, QStringLiteral("pizza")},
        {{QStringLiteral("side")}, QStringLiteral("dinner_dining")},
        {{QStringLiteral("drink")}, QStringLiteral("drink")},
        {{QStringLiteral("burger")}, QStringLiteral("burger")},
        {{QStringLiteral("loyalty")}, QStringLiteral("star")},
    };
    // Words match anywhere in the lower-case name, so the order of the tests decides: "New
    // Burgers" gets new_releases, because "new" is tested before "burger". A name that matches
    // nothing gets restaurant_menu.
    const QString name = categoryName.toLower();
    for (const auto &[words, icon] : kTests) {
        for (const QString &word : words) {
            if (name.contains(word))
                return icon;
        }
    }
    return QStringLiteral("restaurant_menu");
}

// ---- categories --------------------------------------------------------------------------------

bool TakeawayMenuScreenState::hasValidItems(const QJsonValue &value)
{
    // One entry with a numeric price above 0 is enough. A value that is not an array, an entry
    // that is not an object and a price that is not a number all count as nothing to sell. It
    // reads the raw cached JSON, so judging a category's visibility does not require parsing its
    // products.
    if (!value.isArray())
        return false;
    for (const QJsonValue &entry : value.toArray()) {
        const QJsonObject product = entry.toObject();
        const QJsonValue priceValue = product.value(QStringLiteral("price"));
        double price = priceValue.isDouble() ? priceValue.toDouble() : 0;
        const QJsonValue strike = product.value(QStringLiteral("strike_price"));
        if (strike.isDouble() && strike.toDouble() > 0 && strike.toDouble() <= price)
            price = strike.toDouble();
        if (price > 0)
            return true;
    }
    return false;
}

std::optional<QJsonObject> TakeawayMenuScreenState::cachedCategory(const QJsonValue &id) const
{
    return MenuCacheService::instance()->getCategory(m_orderType, id);
}

// Leaves out the loyalty category, the selected category once it has loaded empty, and other
// categories whose cached response has no priced item or combo. A category that is not cached
// stays, because nothing is known about it yet. The selected one is judged by the product model,
// which holds what the grid really shows, rather than by the cache.
QList<QJsonObject> TakeawayMenuScreenState::visibleCategories() const
{
    const QString selected = selectedCategoryIdText();
    QList<QJsonObject> visible;
    for (const QJsonObject &entry : m_categories) {
        const QJsonValue id = entry.value(QStringLiteral("id"));
        const QString idStr = idText(id);
        if (idStr == kLoyaltyCategoryId)
            continue;
        if (idStr == selected) {
            // The model is also empty while the category is loading; without the flag its row
            // would vanish on the tap and return with the products.
            if (!m_isCategoryLoading && m_productModel->isEmpty())
                continue;
        } else if (const std::optional<QJsonObject> cached = cachedCategory(id)) {
            if (!hasValidItems(cached->value(QStringLiteral("items")))
                && !hasValidItems(cached->value(QStringLiteral("combos"))))
                continue;
        }
        visible.append(entry);
    }
    return visible;
}

void TakeawayMenuScreenState::syncCategoryRows()
{
    // m_visible is kept in step with the model's rows, entry for entry, because tapCategory() uses
    // a row number as an index into it.
    m_visible = visibleCategories();
    QList<MenuCategoryModel::Row> rows;
    rows.reserve(m_visible.size());
    for (const QJsonObject &entry : std::as_const(m_visible)) {
        const QString name = text(entry.value(QStringLiteral("name")));
        rows.append({idText(entry.value(QStringLiteral("id"))), name,
                     KioskConfig::resolveImageUrl(text(entry.value(QStringLiteral("image")))), keywordIcon(name)});
    }
    m_categoryModel->setRows(rows);
}

// Unreadable products are logged and skipped, and readable ones without a price above 0 are
// dropped without a log line. The result can therefore be shorter than the raw array, so its size
// must not be used to work out page numbers.
QList<MenuProduct> TakeawayMenuScreenState::parseItems(const QJsonValue &value, const QString &label) const
{
    const ProductParseResult parsed = parseProducts(value, label);
    for (const QString &error : parsed.errors)
        log(QStringLiteral("Skipped a product that cannot be read: ") + error);
    QList<MenuProduct> products;
    products.reserve(parsed.products.size());
    for (const MenuProduct &product : parsed.products) {
        if (product.price() > 0)
            products.append(product);
    }
    return products;
}

// Replaces the categories, the products and the selection with those of one response. Combos are
// put before items. Parsing is done ahead of update(), so the change itself only assigns finished
// values and the view gets at most one signal for it.
void TakeawayMenuScreenState::applyResponse(const QJsonObject &response, bool fromCache)
{
    QList<QJsonObject> categories;
    for (const QJsonValue &entry : response.value(QStringLiteral("available_categories")).toArray()) {
        if (entry.isObject())
            categories.append(entry.toObject());
    }
    QList<MenuProduct> products = parseItems(response.value(QStringLiteral("combos")), QStringLiteral("combos"));
    products.append(parseItems(response.value(QStringLiteral("items")), QStringLiteral("items")));
    update([&] {
        m_categories = categories;
        m_productModel->setProducts(products);
        // The cache joins all pages of a category (of its own page size), so such a response may
        // hold more than one page of ours: paging goes on after the pages it covers whole, and
        // what a next page repeats is dropped when it arrives.
        m_page = fromCache ? itemCountOf(response) / kPerPage : 1;
        // A null id is stored as undefined, so that a null and a missing id are the same selection
        // when switchCategory() compares ids.
        const QJsonValue id = response.value(QStringLiteral("id"));
        m_selectedCategoryId = id.isNull() ? QJsonValue(QJsonValue::Undefined) : id;
        m_selectedCategoryName = text(response.value(QStringLiteral("name")));
        m_hasMore = hasMoreOf(response);
    });
}

// Loads the opening page from the cache or, failing that, from the API, resumes the idle timer,
// then leaves a loyalty or empty category for one that can be shown. It serves both the first
// showing and the end of a refresh. A load that a newer one replaced returns before the redirects
// and does not emit initialLoadFinished.
QCoro::Task<> TakeawayMenuScreenState::loadInitial()
{
    QPointer<TakeawayMenuScreenState> self(this);
    if (!isMounted())
        co_return;
    // Raising the epoch makes every category or page load still waiting drop its answer when it
    // resumes.
    const quint64 epoch = ++m_loadEpoch;
    m_redirectTried.clear();
    const int orderType = m_orderType;

    if (const std::optional<QJsonObject> cached = MenuCacheService::instance()->getInitial(orderType)) {
        applyResponse(*cached, true);
        update([&] { m_isLoading = false; });
    } else {
        update([&] { m_isLoading = true; });
        log(QStringLiteral("_loadInitial: fetching order_type=%1 per_page=%2").arg(orderType).arg(kPerPage));
        const KioskApi::Query query{{QStringLiteral("order_type"), QString::number(orderType)},
                                    {QStringLiteral("per_page"), QString::number(kPerPage)}};
        std::optional<QJsonObject> answer;
        try {
            answer = co_await KioskApi::get(kCategoryItemsPath, query);
        } catch (const KioskApiError &) {
            // A failed load is a page without items here; the client has logged why.
        }
        QString outcome = QStringLiteral("NULL (timeout/error)");
        if (answer)
            outcome = QStringLiteral("OK, items=%1").arg(itemCountOf(*answer));
        log(QStringLiteral("_loadInitial: response=") + outcome);
        if (!self || !isMounted())
            co_return;
        if (epoch != m_loadEpoch) {
            // A refresh started since owns the flags; the idle timer still runs again.
            log(QStringLiteral("_loadInitial: dropped an answer a newer load replaced"));
            if (!m_inactivityDialogShown)
                InactivityService::current()->resume();
            co_return;
        }
        if (answer)
            applyResponse(*answer, false);
        update([&] { m_isLoading = false; });
    }

    // With the prompt up the timer has to stay paused; the answer to the prompt resumes it.
    if (!m_inactivityDialogShown)
        InactivityService::current()->resume();
    // The category the response selected counts as tried, so a redirect away from it cannot lead
    // back to it.
    m_redirectTried.insert(selectedCategoryIdText());

    // Loyalty goes first because its switch already ends in the check for an empty category. The
    // second call then finds products, or carries on with ids not yet tried.
    co_await redirectIfLoyaltySelected();
    if (!self || !isMounted())
        co_return;
    co_await redirectIfEmptyCategory();
    if (self)
        emit initialLoadFinished();
}

// A response may select the loyalty category although the list hides it; the first visible
// category is opened instead. If none is visible, the grid and its title are emptied so that the
// loyalty products do not stay on screen.
QCoro::Task<> TakeawayMenuScreenState::redirectIfLoyaltySelected()
{
    if (selectedCategoryIdText() != kLoyaltyCategoryId)
        co_return;
    const QList<QJsonObject> visible = visibleCategories();
    if (visible.isEmpty()) {
        update([&] {
            m_productModel->setProducts({});
            m_selectedCategoryName.clear();
        });
        co_return;
    }
    co_await switchCategory(visible.first().value(QStringLiteral("id")), true);
}

// Moves from an empty category to the first visible one not tried in this round. If A is empty, B
// is opened and the tried ids are A and B; if B is empty too, its own load calls this again and C
// is next. The chain ends at a category with products or when no untried one is left.
QCoro::Task<> TakeawayMenuScreenState::redirectIfEmptyCategory()
{
    if (!m_productModel->isEmpty() || m_isCategoryLoading)
        co_return;
    for (const QJsonObject &entry : visibleCategories()) {
        const QJsonValue id = entry.value(QStringLiteral("id"));
        if (m_redirectTried.contains(idText(id)))
            continue;
        if (idText(id) != selectedCategoryIdText())
            co_await switchCategory(id, true);
        // One step per call: the load just awaited has already run this check for its own result,
        // with the visible list built afresh.
        co_return;
    }
}

void TakeawayMenuScreenState::tapCategory(int row)
{
    // The view may report a row from a list that has since become shorter; such a tap is ignored.
    if (row < 0 || row >= m_visible.size())
        return;
    // The returned task is not kept. A QCoro task starts at once and runs on by itself after its
    // task object is dropped.
    selectCategory(m_visible.at(row).value(QStringLiteral("id")));
}

QCoro::Task<> TakeawayMenuScreenState::selectCategory(QJsonValue id)
{
    return switchCategory(std::move(id), false);
}

// Opens a category, for the customer or as a redirect. The old products are cleared at once, the
// response is taken from the cache, a running pre-load or the API, and it is applied only if no
// newer load has started. The id is taken by value, because a reference to the caller's value
// could dangle after the first wait.
QCoro::Task<> TakeawayMenuScreenState::switchCategory(QJsonValue id, bool redirect)
{
    if (!isMounted())
        co_return;
    // The values themselves: a tap on the selected category does nothing, unless it ends a search.
    if (id == m_selectedCategoryId && m_searchQuery.isEmpty())
        co_return;
    // A choice by the customer opens a new round of redirects. A redirect keeps the ids already
    // tried, which is what brings a chain of empty categories to an end.
    if (!redirect)
        m_redirectTried.clear();
    m_redirectTried.insert(idText(id));

    // A search still waiting for its delay must not start after the customer has left for a
    // category.
    m_searchDebounce.stop();
    m_searchText->clear(); // the text listener leaves search mode

    const quint64 epoch = ++m_loadEpoch;
    // The products go and the loading flag comes in one change. Apart, the view could briefly show
    // the new category as empty and drop its row.
    update([&] {
        m_selectedCategoryId = id;
        m_productModel->setProducts({});
        m_page = 1;
        m_hasMore = false;
        m_isCategoryLoading = true;
        // A next page of the category left behind is dropped when it comes.
        m_isLoadingMore = false;
        m_searchQuery.clear();
        m_showKeyboard = false;
        m_searchFocused = false;
        m_searchModel->setProducts({});
        m_isSearching = false;
    });

    QPointer<TakeawayMenuScreenState> self(this);
    const int orderType = m_orderType;
    const QString idStr = idText(id);
    std::optional<QJsonObject> response;
    bool fromCache = false;
    // The sources go from cheapest to dearest: a cached category needs no wait, one that a
    // pre-load is fetching is awaited instead of requested twice, and only otherwise is a request
    // sent.
    if (const std::optional<QJsonObject> cached = cachedCategory(id)) {
        response = cached;
        fromCache = true;
    } else if (std::optional<QCoro::Task<std::optional<QJsonObject>>> pending =
                   MenuCacheService::instance()->awaitInFlight(orderType, id)) {
        log(QStringLiteral("_selectCategory: cat=%1 is in-flight background fetch \u2014 awaiting\u2026").arg(idStr));
        const std::optional<QJsonObject> awaited = co_await std::move(*pending);
        if (!self || !isMounted())
            co_return;
        // The stored category is preferred to the awaited result, which serves when nothing was
        // stored. Either one is treated as a cached response, so its page number is worked out
        // from its item count.
        if (const std::optional<QJsonObject> now = cachedCategory(id))
            response = now;
        else
            response = awaited;
        fromCache = response.has_value();
    } else {
        log(QStringLiteral("_selectCategory: fetching category=%1 order_type=%2 per_page=%3")
                .arg(idStr)
                .arg(orderType)
                .arg(kPerPage));
        const KioskApi::Query query{{QStringLiteral("category_id"), idStr},
                                    {QStringLiteral("order_type"), QString::number(orderType)},
                                    {QStringLiteral("page"), QStringLiteral("1")},
                                    {QStringLiteral("per_page"), QString::number(kPerPage)}};
        std::optional<QJsonObject> answer;
        try {
            answer = co_await KioskApi::get(kCategoryItemsPath, query);
        } catch (const KioskApiError &) {
            // A failed load is a category without items here; the client has logged why.
        }
        if (!self || !isMounted())
            co_return;
        if (!answer)
            log(QStringLiteral("_selectCategory: NULL response for category=%1 \u2014 timeout or server error!").arg(idStr));
        else
            log(QStringLiteral("_selectCategory: OK category=%1 items=%2").arg(idStr).arg(itemCountOf(*answer)));
        response = answer;
    }

    // The loading flag is left alone on this path: whoever raised the epoch has set it for its own
    // load, and clearing it here would end that load's spinner early.
    if (epoch != m_loadEpoch) {
        // The customer chose another category (or refreshed) meanwhile: that load owns the screen.
        log(QStringLiteral("_selectCategory: dropped the answer for category=%1, no longer selected").arg(idStr));
        co_return;
    }
    // Without a response the model stays empty, and the redirect at the end moves on to another
    // category.
    if (response)
        applyResponse(*response, fromCache);
    // Cleared only after the products are in. The other way round, the category list would see a
    // finished but empty selection and drop its row for a moment.
    update([&] { m_isCategoryLoading = false; });
    InactivityService::current()->reset();
    emit scrollToTopRequested();
    emit categoryLoadFinished();
    // Runs last, so the signals for this category are out before a redirect starts loading the
    // next one.
    co_await redirectIfEmptyCategory();
}

// ---- paging ------------------------------------------------------------------------------------

void TakeawayMenuScreenState::gridScrolled(double position, double maxPosition)
{
    if (position >= maxPosition - kLoadMoreThreshold && !m_isLoadingMore && m_hasMore)
        loadMore();
}

QCoro::Task<> TakeawayMenuScreenState::loadMore()
{
    // The scroll handler has tested the first two conditions already, but this method also calls
    // itself after a page that brought nothing new.
    if (m_isLoadingMore || !m_hasMore || !isMounted())
        co_return;
    // The epoch is read, not raised: a further page extends the load on screen and has to give way
    // to a newer one.
    const quint64 epoch = m_loadEpoch;
    // After a cached response m_page counts whole pages only. With a page size of 20, 45 cached
    // items give m_page 2, so page 3 is requested; it brings items 41 to 60, and the first five
    // are dropped as already shown. With fewer than 20 items m_page is 0 and page 1 is requested.
    const int nextPage = m_page + 1;
    const QString category = selectedCategoryIdText();
    update([&] { m_isLoadingMore = true; });

    QPointer<TakeawayMenuScreenState> self(this);
    const KioskApi::Query query{{QStringLiteral("category_id"), category},
                                {QStringLiteral("order_type"), QString::number(m_orderType)},
                                {QStringLiteral("page"), QString::number(nextPage)},
                                {QStringLiteral("per_page"), QString::number(kPerPage)}};
    std::optional<QJsonObject> answer;
    try {
        answer = co_await KioskApi::get(kCategoryItemsPath, query);
    } catch (const KioskApiError &) {
        // A failed page ends the list where it is; the client has logged why.
    }
    if (!self || !isMounted())
        co_return;
    // m_isLoadingMore is not cleared here: the category switch or refresh that raised the epoch
    // has done so, and by now it may belong to a page of the new category.
    if (epoch != m_loadEpoch) {
        log(QStringLiteral("_loadMore: dropped page %1 of category=%2, no longer selected").arg(nextPage).arg(category));
        co_return;
    }
    int added = 0;
    update([&] {
        if (answer) {
            // A product already shown (a page the cache had joined) is not shown twice.
            QSet<qint64> shown;
            for (const MenuProduct &p : m_productModel->products()) {
                if (p.hasId())
                    shown.insert(p.idOrZero());
            }
            QList<MenuProduct> fresh;
            for (const MenuProduct &p : parseItems(answer->value(QStringLiteral("items")), QStringLiteral("items"))) {
                // A product without an id cannot be compared, so it is added even if it might be a
                // repeat.
                if (!p.hasId() || !shown.contains(p.idOrZero()))
                    fresh.append(p);
            }
            added = int(fresh.size());
            m_productModel->append(fresh);
            // Both values move only with an answer. After a failed request they stay as they were,
            // so a later scroll near the end asks for the same page again.
            m_page = nextPage;
            m_hasMore = hasMoreOf(*answer);
        }
        m_isLoadingMore = false;
    });
    emit pageLoadFinished(answer.has_value());
    // A page that brought nothing new cannot move the grid: ask for the one after it now.
    if (answer && added == 0 && m_hasMore)
        co_await loadMore();
}

// ---- search ------------------------------------------------------------------------------------

QString TakeawayMenuScreenState::searchKey(const QString &query) const
{
    // Callers pass the query trimmed, so " cola " and "cola" share one entry. Case is kept: "Cola"
    // has an entry of its own.
    return QStringLiteral("%1_%2").arg(m_orderType).arg(query);
}

bool TakeawayMenuScreenState::isSearchCached(const QString &query) const
{
    return m_searchCache.contains(searchKey(query.trimmed()));
}

void TakeawayMenuScreenState::onSearchTextChanged()
{
    const QString value = m_searchText->text();
    // Clearing a field whose query is already empty ends here, so a category switch outside a
    // search does not touch the search state.
    if (value == m_searchQuery)
        return;
    update([&] { m_searchQuery = value; });
    onSearchChanged(value);
}

void TakeawayMenuScreenState::onSearchChanged(const QString &value)
{
    m_searchDebounce.stop();
    const QString query = value.trimmed();
    // Text of spaces alone is no search: the results are emptied and no request is planned.
    if (query.isEmpty()) {
        update([&] {
            m_searchModel->setProducts({});
            m_isSearching = false;
        });
        return;
    }
    // The spinner shows from the first keystroke, before the delay has passed, so the results of
    // the previous text do not stand under the new query.
    update([&] { m_isSearching = true; });
    m_pendingSearch = query;
    m_searchDebounce.start(TimeScale::scaled(kSearchDebounceMs));
}

// Answers a query from the results kept so far or from the API. Searches do not use the load
// epoch; an answer is shown only if its query still equals the trimmed text in the field. The
// query is passed by value because it must outlast the request while m_pendingSearch moves on.
QCoro::Task<> TakeawayMenuScreenState::fetchSearchResults(QString query)
{
    const QString key = searchKey(query);
    if (const auto it = m_searchCache.constFind(key); it != m_searchCache.constEnd()) {
        const QList<MenuProduct> results = *it;
        if (isMounted() && query == m_searchQuery.trimmed()) {
            update([&] {
                m_searchModel->setProducts(results);
                m_isSearching = false;
            });
            emit searchFinished(query, true);
        }
        co_return;
    }
    // The same query is on its way already: its answer shows when it comes.
    if (m_searchInFlight.contains(key))
        co_return;
    m_searchInFlight.insert(key);

    QPointer<TakeawayMenuScreenState> self(this);
    const KioskApi::Query params{{QStringLiteral("q"), query},
                                 {QStringLiteral("order_type"), QString::number(m_orderType)}};
    std::optional<QJsonObject> answer;
    try {
        answer = co_await KioskApi::get(kSearchPath, params);
    } catch (const KioskApiError &) {
        // A failed search finds nothing; the client has logged why.
    }
    // Existence is checked first, because the in-flight mark is a member and has to be removed
    // even when the screen is no longer mounted.
    if (!self)
        co_return;
    // Removed after a failure as well; a key left behind would block every later request for that
    // query.
    m_searchInFlight.remove(key);
    if (!isMounted())
        co_return;
    QList<MenuProduct> results;
    // The results are kept before the query is compared with the field, so an answer to text the
    // customer has typed past still serves if they return to it.
    if (answer) {
        results = parseItems(answer->value(QStringLiteral("combos")), QStringLiteral("combos"));
        results.append(parseItems(answer->value(QStringLiteral("items")), QStringLiteral("items")));
        // Only answers are kept: a failed search is asked again the next time.
        m_searchCache.insert(key, results);
    }
    if (query != m_searchQuery.trimmed()) {
        // The customer typed on or left the search: this answer is for a query no longer shown.
        co_return;
    }
    update([&] {
        m_searchModel->setProducts(results);
        m_isSearching = false;
    });
    // A failed search leaves the results empty and looks the same as one without hits; only the
    // flag in the signal tells the two apart.
    emit searchFinished(query, answer.has_value());
}

void TakeawayMenuScreenState::tapSearchField()
{
    update([&] {
        m_showKeyboard = true;
        m_searchFocused = true;
    });
}

void TakeawayMenuScreenState::tapSearchControl()
{
    switch (searchControl()) {
    case SearchControl::ClearSearch:
        m_searchDebounce.stop();
        // The text listener runs inside this call and has already emptied the query and the
        // results; the update below also puts the keyboard and the focus away.
        m_searchText->clear();
        update([&] {
            m_searchQuery.clear();
            m_showKeyboard = false;
            m_searchFocused = false;
            m_searchModel->setProducts({});
            m_isSearching = false;
        });
        break;
    case SearchControl::HideKeyboard:
        dismissKeyboard();
        break;
    case SearchControl::None:
        break;
    }
}

void TakeawayMenuScreenState::dismissKeyboard()
{
    if (!m_showKeyboard && !m_searchFocused)
        return;
    update([&] {
        m_showKeyboard = false;
        m_searchFocused = false;
    });
}

// ---- refresh, configuration --------------------------------------------------------------------

void TakeawayMenuScreenState::refresh()
{
    forceRefresh();
}

// Empties the screen, refetches the menu and the configuration, then runs the first load again.
// m_isRefreshing stays set until that load is through, so a second request made in the meantime
// does nothing.
QCoro::Task<> TakeawayMenuScreenState::forceRefresh()
{
    if (m_isRefreshing || !isMounted())
        co_return;
    // Raised before the models are emptied, so an answer from an earlier load cannot fill the
    // cleared screen while the refetch runs.
    ++m_loadEpoch;
    update([&] {
        m_isRefreshing = true;
        m_isLoading = true;
        m_categories.clear();
        m_productModel->setProducts({});
        m_isCategoryLoading = false;
        m_isLoadingMore = false;
    });
    QPointer<TakeawayMenuScreenState> self(this);
    // Both at once: the menu of this order type first, and the configuration.
    QCoro::Task<> menu = MenuCacheService::instance()->clearAndRefetch(m_orderType);
    QCoro::Task<> config = ConfigPoller::forceRefresh();
    // Both tasks are already running, since a QCoro task starts when it is created. Awaiting them
    // in turn therefore takes about as long as the slower one.
    co_await std::move(menu);
    co_await std::move(config);
    if (!self || !isMounted())
        co_return;
    co_await loadInitial();
    if (!self)
        co_return;
    update([&] { m_isRefreshing = false; });
    emit refreshFinished();
}

void TakeawayMenuScreenState::onConfigChanged()
{
    // Prices follow the currency symbol, pictures the site address.
    m_productModel->refreshTexts();
    m_searchModel->refreshTexts();
    syncCategoryRows();
    // Emitted without comparing snapshots: the currency symbol and the site address are not part
    // of one, so update() would stay silent.
    emit changed();
}

// ---- cart, navigation --------------------------------------------------------------------------

void TakeawayMenuScreenState::tapProduct(int row)
{
    if (row >= 0 && row < m_productModel->productCount())
        openProduct(m_productModel->products().at(row));
}

void TakeawayMenuScreenState::tapSearchResult(int row)
{
    if (row >= 0 && row < m_searchModel->productCount())
        openProduct(m_searchModel->products().at(row));
}

namespace {

// The product is copied into the coroutine because the caller's reference points into a model that
// may be refilled while the product sheet is open. If the flow has gone by the time this starts,
// nothing is shown.
QCoro::Task<> addFlow(QPointer<AddToCartFlow> flow, MenuProduct product)
{
    if (flow)
        co_await flow->showProductModal(std::move(product));
}

// A coroutine of its own rather than a coroutine lambda: the cart keeps the callback that starts
// it, and the cart may be gone before the product sheet closes.
QCoro::Task<> editFromCart(QPointer<AddToCartFlow> flow, int index)
{
    if (flow)
        co_await flow->edit(index);
}

} // namespace

void TakeawayMenuScreenState::openProduct(const MenuProduct &product)
{
    if (!isMounted())
        return;
    runDetached(addFlow(m_flow, product), "TakeawayMenuScreenState::openProduct");
}

// Gives the cart screen its way to change the list that the menu screen owns. The callbacks hold
// weak pointers and do nothing once their target is gone. Editing returns a task, so the cart can
// wait until the product sheet has closed.
CartCallbacks TakeawayMenuScreenState::cartCallbacks()
{
    QPointer<TakeawayMenuScreenState> self(this);
    CartCallbacks callbacks;
    callbacks.onClearCart = [self] {
        if (self)
            self->m_cart->clear();
    };
    callbacks.onQuantityChanged = [self](int index, int quantity) {
        // 0 or less takes the line away.
        if (self)
            self->m_cart->setQuantity(index, quantity);
    };
    callbacks.onItemRemoved = [self](qint64 productId) {
        if (self)
            self->removeShownProduct(productId);
    };
    callbacks.onEditItem = [flow = QPointer<AddToCartFlow>(m_flow)](int index, CartItem) {
        return editFromCart(flow, index);
    };
    return callbacks;
}

// Takes the product off the menu grid, not out of the cart. Going through update() also rebuilds
// the category rows, so if this was the selected category's last product, its row disappears too.
void TakeawayMenuScreenState::removeShownProduct(qint64 productId)
{
    update([&] { m_productModel->removeProductsWithId(productId); });
}

void TakeawayMenuScreenState::openCart()
{
    Navigator *nav = Navigator::instance();
    if (!nav || !isMounted())
        return;
    // No route name: the cart counts as "Unknown". The list stays the menu screen's; the cart
    // changes it only through the callbacks, and the cart button and bar follow the list's own
    // change signal, so they show the cart as it was left when the cart closes.
    nav->push(CartScreenState::makeRoute(m_cart, m_orderType, cartCallbacks(), m_dojoTerminal));
}

void TakeawayMenuScreenState::back()
{
    // Without a route there is nothing to close. Closing changes the stack, and
    // onNavigatorChanged() then disposes the screen.
    const int id = routeId();
    if (Navigator *nav = Navigator::instance(); nav && id)
        nav->close(id);
}

void TakeawayMenuScreenState::showControlPanelPin()
{
    StaffDoor::openFor(this);
}

// ---- idle prompt -------------------------------------------------------------------------------

void TakeawayMenuScreenState::showInactivityDialog()
{
    if (!isMounted() || m_inactivityDialogShown)
        return;
    // Set before the prompt opens, because a load that ends while it is up reads this flag to
    // decide whether the idle timer may resume.
    update([&] { m_inactivityDialogShown = true; });
    // No idle timer while the prompt is up, and touches do not re-arm it.
    InactivityService::current()->pause();

    auto *prompt = new InactivityPromptState(this);
    m_prompt = prompt;
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Dialog;
    request.title = InactivityPromptState::kTitle;
    request.buttons = {InactivityPromptState::kNo, InactivityPromptState::kYes};
    request.dismissible = false;
    request.view = kPromptView;
    request.state = prompt;
    request.tag = kPromptTag;

    QPointer<TakeawayMenuScreenState> self(this);
    const int requestId = Presenter::instance()->open(request, [self, prompt = QPointer(prompt)](int answer) {
        if (prompt) {
            prompt->finish();
            // The close may come from one of the prompt's own signals, so the prompt is still on
            // the call stack here and cannot be deleted directly.
            prompt->deleteLater();
        }
        if (self)
            self->onInactivityAnswer(answer);
    });
    // The prompt's own signals are turned into presenter answers, so a choice made in the view, a
    // session that ran out and an answer given through the presenter all end in
    // onInactivityAnswer().
    connect(prompt, &InactivityPromptState::continued, this,
            [requestId] { Presenter::instance()->close(requestId, kPromptYes); });
    connect(prompt, &InactivityPromptState::sessionEnded, this,
            [requestId] { Presenter::instance()->close(requestId, kPromptNo); });
    // The request may have been answered while open() was still running; a prompt already finished
    // that way must not start its countdown.
    if (Presenter::instance()->isOpen(requestId))
        prompt->start();
}

void TakeawayMenuScreenState::onInactivityAnswer(int answer)
{
    // Cleared for every answer, including the early returns below, or no later prompt could open
    // on this screen.
    update([&] { m_inactivityDialogShown = false; });
    // A placement or a card payment that started while the prompt was up (the customer's last
    // choice still on its way) is not torn down: it ends on its own screens.
    if (answer == kPromptNo && InactivityService::current()->isHeld())
        return;
    if (answer == kPromptNo) {
        // The order is abandoned: the cart goes with this screen.
        InactivityService::current()->stop();
        if (Navigator *nav = Navigator::instance())
            nav->popToFirst();
        return;
    }
    // "Yes", or the prompt taken away with its route: a fresh 30 s while the screen is shown.
    if (isMounted())
        InactivityService::current()->resume();
}

} // namespace kelvo
