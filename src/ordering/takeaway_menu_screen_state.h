#pragma once

#include "components/text_controller.h"
#include "core/menu/cart_list.h"
#include "core/menu/menu_data.h"
#include "core/navigator.h"
#include "ordering/add_to_cart_flow.h"
#include "ordering/menu_layout.h"
#include "ordering/menu_models.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace kelvo {

// The cart list as QML sees it: through the menu screen's `cart` property only.
struct CartListForeign
{
    Q_GADGET
    QML_FOREIGN(kelvo::CartList)
    QML_ANONYMOUS
};

class CartScreenState;
class InactivityPromptState;
struct CartCallbacks;

// The menu screen (view TakeawayMenuScreen.qml, route "Menu Screen") of one order type: the
// categories, the products of the selected category, the search, and the cart the customer fills.
//
// Where products come from: the menu cache when it holds the category, else the cache's running
// background fetch of it, else the backend ("menu/category-items", 100 products a page; the next
// page is asked for 300 px before the end of the grid). The search asks "menu/search" once the
// customer has stopped typing for 400 ms and keeps every answer of the visit.
//
// Every answer is tagged with what it was asked for: an answer for a category, a page or a query
// that the screen has since left is dropped, so a slow answer never overwrites a newer one. Every
// way out of a load clears its loading flag, and the idle timer (held while the first load runs)
// is resumed whatever the first load gave.
//
// The screen keeps the idle timer armed while it exists: after 30 s without a touch it asks
// "Are you still Ordering?"; the customer's "No", or 30 s without an answer, abandons the order and
// returns to the first route.
class TakeawayMenuScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the navigator")
    Q_PROPERTY(int orderType READ orderType CONSTANT)
    Q_PROPERTY(kelvo::CartList *cart READ cart CONSTANT)
    Q_PROPERTY(kelvo::MenuCategoryModel *categories READ categories CONSTANT)
    Q_PROPERTY(kelvo::MenuProductModel *products READ products CONSTANT)
    Q_PROPERTY(kelvo::MenuProductModel *searchResults READ searchResults CONSTANT)
    Q_PROPERTY(kelvo::TextController *searchText READ searchText CONSTANT)
    // The selected category's id as text ("null" while none is selected).
    Q_PROPERTY(QString selectedCategoryId READ selectedCategoryIdText NOTIFY changed)
    Q_PROPERTY(QString selectedCategoryName READ selectedCategoryName NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isCategoryLoading READ isCategoryLoading NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY changed)
    // The trimmed query is not empty: the grid shows search results.
    Q_PROPERTY(bool searchMode READ searchMode NOTIFY changed)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY changed)
    Q_PROPERTY(bool showKeyboard READ showKeyboard NOTIFY changed)
    Q_PROPERTY(bool searchFocused READ searchFocused NOTIFY changed)
    // The search bar is drawn active: the keyboard is up or there is a query.
    Q_PROPERTY(bool searchActive READ searchActive NOTIFY changed)
    Q_PROPERTY(SearchControl searchControl READ searchControl NOTIFY changed)
    Q_PROPERTY(GridBody gridBody READ gridBody NOTIFY changed)
    Q_PROPERTY(QString gridHeader READ gridHeader NOTIFY changed)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY changed)
    Q_PROPERTY(bool inactivityDialogShown READ inactivityDialogShown NOTIFY changed)
    Q_PROPERTY(int cartCount READ cartCount NOTIFY cartChanged)
    Q_PROPERTY(QString cartBarText READ cartBarText NOTIFY cartChanged)

public:
    // What the product area shows under its header.
    enum class GridBody {
        SearchSpinner, // "Searching..."
        NoResults,     // "No results for ..." over "No items found"
        SearchGrid,
        CategorySpinner,
        CategoryGrid,
        CategoryEmpty, // "No items in this category"
    };
    Q_ENUM(GridBody)

    // The control at the end of the search bar.
    enum class SearchControl {
        None,
        ClearSearch,  // a query is typed: clears it and leaves search mode
        HideKeyboard, // the keyboard is up with nothing typed: closes it
    };
    Q_ENUM(SearchControl)

    static inline const QString kRouteName = QStringLiteral("Menu Screen");
    static inline const QString kView = QStringLiteral("TakeawayMenuScreen");
    static inline const QString kPromptView = QStringLiteral("InactivityPrompt");
    static inline const QString kPromptTag = QStringLiteral("inactivityPrompt");
    static inline const QString kCategoryItemsPath = QStringLiteral("menu/category-items");
    static inline const QString kSearchPath = QStringLiteral("menu/search");
    static inline const QString kLoyaltyCategoryId = QStringLiteral("loyalty_price");
    static inline const QString kSearchingText = QStringLiteral("Searching...");
    static inline const QString kNoItemsFoundText = QStringLiteral("No items found");
    static inline const QString kNoItemsInCategoryText = QStringLiteral("No items in this category");
    static inline const QString kSearchHint = QStringLiteral("Search for items...");

    static constexpr int kPerPage = 100;
    // A next page is asked for when the grid is scrolled this close to its end.
    static constexpr double kLoadMoreThreshold = 300;
    static constexpr int kSearchDebounceMs = 400;
    // The idle prompt's answers, by button position.
    static constexpr int kPromptNo = 0;
    static constexpr int kPromptYes = 1;

    explicit TakeawayMenuScreenState(int orderType, QObject *parent = nullptr);
    ~TakeawayMenuScreenState() override;

    // The "Menu Screen" route of an order type with a fresh state.
    static Route makeRoute(int orderType, int fadeMs = 0);

    int orderType() const { return m_orderType; }
    CartList *cart() const { return m_cart; }
    MenuCategoryModel *categories() const { return m_categoryModel; }
    MenuProductModel *products() const { return m_productModel; }
    MenuProductModel *searchResults() const { return m_searchModel; }
    TextController *searchText() const { return m_searchText; }
    // How a tapped product becomes a line of the cart, and how the cart edits a line.
    AddToCartFlow *addToCartFlow() const { return m_flow; }
    // The Dojo terminal of the session file, read when the screen started; for the cart.
    const std::optional<QVariantMap> &dojoTerminal() const { return m_dojoTerminal; }

    const QJsonValue &selectedCategoryId() const { return m_selectedCategoryId; }
    QString selectedCategoryIdText() const;
    QString selectedCategoryName() const { return m_selectedCategoryName; }
    const QList<QJsonObject> &categoryEntries() const { return m_categories; }
    bool isLoading() const { return m_isLoading; }
    bool isCategoryLoading() const { return m_isCategoryLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    int page() const { return m_page; }
    QString searchQuery() const { return m_searchQuery; }
    bool searchMode() const { return !m_searchQuery.trimmed().isEmpty(); }
    bool isSearching() const { return m_isSearching; }
    bool showKeyboard() const { return m_showKeyboard; }
    bool searchFocused() const { return m_searchFocused; }
    bool searchActive() const { return m_showKeyboard || !m_searchQuery.isEmpty(); }
    SearchControl searchControl() const;
    GridBody gridBody() const;
    QString gridHeader() const;
    bool isRefreshing() const { return m_isRefreshing; }
    bool inactivityDialogShown() const { return m_inactivityDialogShown; }
    int cartCount() const { return m_cart->count(); }
    // "<n> Item added", "<n> Items added": lines, not units.
    QString cartBarText() const;

    // The category entries to list, in order: without the "loyalty_price" pseudo-category, without
    // the selected category once it has loaded empty, and without categories the menu cache holds
    // with nothing to sell.
    QList<QJsonObject> visibleCategories() const;
    // Whether a list of product JSON holds a product with an effective price above 0.
    static bool hasValidItems(const QJsonValue &value);
    // The keyword icon for a category without a picture, by its name.
    static QString keywordIcon(const QString &categoryName);
    // The search results of the visit, by "<order type>_<trimmed query>".
    bool isSearchCached(const QString &query) const;

    // The sizes of the screen for a window of that size.
    Q_INVOKABLE kelvo::MenuLayout layoutFor(double width, double height) const;

    // Loads (or re-loads) the first category: cache first, then the backend. Completes once the
    // load and its redirects are done.
    QCoro::Task<> loadInitial();
    // Switches to a category: cache, then the cache's running fetch, then the backend.
    QCoro::Task<> selectCategory(QJsonValue id);
    QCoro::Task<> loadMore();
    QCoro::Task<> forceRefresh();

    // The view's events.
    Q_INVOKABLE void tapCategory(int row);
    Q_INVOKABLE void tapProduct(int row);
    Q_INVOKABLE void tapSearchResult(int row);
    // The category grid moved: its position and the end of its scroll range (0 when it does not
    // scroll). Also called when the grid's content changes size, so that a short first page that
    // cannot be scrolled still brings the next one.
    Q_INVOKABLE void gridScrolled(double position, double maxPosition);
    // Pull to refresh on the category grid.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void tapSearchField();
    Q_INVOKABLE void tapSearchControl();
    // A touch outside the search bar and the keyboard, a drag in the product area, or the
    // keyboard's return key: the keyboard goes and the field loses its focus.
    Q_INVOKABLE void dismissKeyboard();
    // "BACK": closes the screen, and the order with it.
    Q_INVOKABLE void back();
    // The cart button and the sticky cart bar: the cart screen over the menu, with this screen's
    // cart list and the callbacks through which the cart changes it.
    Q_INVOKABLE void openCart();
    // The long press on the logo: the staff door.
    Q_INVOKABLE void showControlPanelPin();

    // The idle timer's callback: asks "Are you still Ordering?".
    void showInactivityDialog();
    // The screen's route is still on the navigator (or it was never put on one yet).
    bool isMounted() const;

signals:
    void changed();
    void cartChanged();
    // The view puts the category grid back to its top (after a category has loaded).
    void scrollToTopRequested();
    // Tests and benchmarks: the end of each kind of load, whatever it gave.
    void initialLoadFinished();
    void categoryLoadFinished();
    void pageLoadFinished(bool answered);
    void searchFinished(const QString &query, bool answered);
    void refreshFinished();

private:
    struct Snapshot;
    Snapshot snapshot() const;
    // One change of the state: the view hears of it once, and only when something it shows
    // changed.
    template <typename Change>
    void update(Change &&change);
    void syncCategoryRows();
    void onNavigatorChanged();
    void dispose();

    void applyResponse(const QJsonObject &response, bool fromCache);
    QList<MenuProduct> parseItems(const QJsonValue &value, const QString &label) const;
    QCoro::Task<> redirectIfLoyaltySelected();
    QCoro::Task<> redirectIfEmptyCategory();
    QCoro::Task<> switchCategory(QJsonValue id, bool redirect);
    std::optional<QJsonObject> cachedCategory(const QJsonValue &id) const;

    void onSearchTextChanged();
    void onSearchChanged(const QString &text);
    QCoro::Task<> fetchSearchResults(QString query);
    QString searchKey(const QString &query) const;
    void onConfigChanged();

    // A product card was tapped: the add flow (meal question, product sheet, second sheet, merge,
    // then the suggestions or the added-to-cart notice). Nobody waits for it.
    void openProduct(const MenuProduct &product);
    // The cart's ways to change this screen's state.
    CartCallbacks cartCallbacks();
    // A product the cart found unavailable leaves the category grid until the category loads
    // again; search results stay as they are.
    void removeShownProduct(qint64 productId);
    void onInactivityAnswer(int answer);
    int routeId() const;

    const int m_orderType;
    CartList *m_cart = nullptr;
    MenuCategoryModel *m_categoryModel = nullptr;
    MenuProductModel *m_productModel = nullptr;
    MenuProductModel *m_searchModel = nullptr;
    TextController *m_searchText = nullptr;
    AddToCartFlow *m_flow = nullptr;
    std::optional<QVariantMap> m_dojoTerminal;

    QList<QJsonObject> m_categories;
    // The entries the category model shows, in its order.
    QList<QJsonObject> m_visible;
    QJsonValue m_selectedCategoryId = QJsonValue(QJsonValue::Undefined);
    QString m_selectedCategoryName;
    bool m_isLoading = true;
    bool m_isCategoryLoading = false;
    bool m_isLoadingMore = false;
    bool m_hasMore = false;
    int m_page = 1;
    bool m_isRefreshing = false;
    // Changes with every first load, category switch and refresh: an answer asked for under an
    // older value belongs to a category the screen has left.
    quint64 m_loadEpoch = 0;
    // The categories a chain of empty-category redirects has visited since the customer's last
    // choice: a redirect never returns to one, so failing categories cannot send the screen
    // round in circles.
    QSet<QString> m_redirectTried;

    QString m_searchQuery;
    QString m_pendingSearch;
    bool m_isSearching = false;
    bool m_showKeyboard = false;
    bool m_searchFocused = false;
    QTimer m_searchDebounce;
    QHash<QString, QList<MenuProduct>> m_searchCache;
    QSet<QString> m_searchInFlight;

    bool m_inactivityDialogShown = false;
    QPointer<InactivityPromptState> m_prompt;
    bool m_wasOnNavigator = false;
    bool m_disposed = false;
};

} // namespace kelvo
