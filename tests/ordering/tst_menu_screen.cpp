// The menu screen's state against the fake backend, under the real shell: where a category comes
// from (cache, running pre-load, backend), the redirects away from hidden categories, paging,
// the search with its debounce and cache, answers that arrive too late, the refresh, the add flow
// and the cart screen it opens over itself, whose changes reach the menu's own list.

#include "support/log_capture.h"
#include "support/screen_fixture.h"

#include "cart/cart_screen_state.h"
#include "components/sheet_requests.h"
#include "core/inactivity_service.h"
#include "core/money.h"
#include "fakes/fake_cart.h"
#include "fakes/fake_menu.h"
#include "ordering/add_to_cart_flow.h"
#include "ordering/product_sheet_state.h"
#include "ordering/takeaway_menu_screen_state.h"

#include <QScopeGuard>
#include <QSignalSpy>

using namespace kelvo;
using namespace kelvo::test;

namespace {

using State = TakeawayMenuScreenState;

QStringList names(const QList<MenuProduct> &products)
{
    QStringList list;
    for (const MenuProduct &p : products)
        list << p.name();
    return list;
}

QStringList idTexts(const QList<QJsonObject> &entries)
{
    QStringList list;
    for (const QJsonObject &e : entries)
        list << MenuCacheService::idText(e.value("id"));
    return list;
}

bool isCategory(const FakeRequest &r, const QString &id)
{
    return r.path == "menu/category-items" && r.query.queryItemValue("category_id") == id;
}

// The menu screen's own category requests (the pre-load asks 30 a page).
int screenRequests(const FakeBackend &backend)
{
    int n = 0;
    for (const FakeRequest &r : backend.requests("menu/category-items"))
        n += r.query.queryItemValue("per_page") == "100";
    return n;
}

} // namespace

class TestMenuScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        LogCapture::install();
    }
    void init()
    {
        f.init();
        LogCapture::clear();
        menu = FakeMenu{};
        menu.categories = {
            {11, "Pizzas", {}, FakeMenu::products(110, 3, "Pizza"), {}},
            {12, "Burgers", {}, FakeMenu::products(120, 2, "Burger"), {}},
            {13, "Drinks", {}, FakeMenu::products(130, 2, "Cola"), {}},
        };
        menu.install(*f.backend);
        installAvailability(*f.backend, {});
        // The menu opens above the neutral first route: nothing pre-loads the menu unless a
        // test says so.
    }
    void cleanup()
    {
        menu.override = {};
        f.cleanup();
    }

    void firstLoadShowsOnlyWhatHasAPrice_data()
    {
        QTest::addColumn<QJsonValue>("hasMore");
        QTest::addColumn<bool>("more");
        QTest::newRow("has_more true") << QJsonValue(true) << true;
        QTest::newRow("has_more \"true\"") << QJsonValue("true") << false;
        QTest::newRow("has_more 1") << QJsonValue(1) << false;
    }
    void firstLoadShowsOnlyWhatHasAPrice()
    {
        QFETCH(QJsonValue, hasMore);
        QFETCH(bool, more);
        QJsonObject broken = FakeMenu::product(4, "Broken", 5);
        broken.insert("price", "5.50"); // a text where a number belongs
        QJsonObject struck = FakeMenu::product(5, "Struck", 4);
        struck.insert("strike_price", 3);
        const QJsonObject page{
            {"id", 11},
            {"name", "Pizzas"},
            {"available_categories", QJsonArray{QJsonObject{{"id", 11}, {"name", "Pizzas"}},
                                                QJsonObject{{"id", 12}, {"name", "Burgers"}, {"image", "images/b.png"}}}},
            {"combos", QJsonArray{FakeMenu::product(900, "Combo", 9), FakeMenu::product(901, "Free combo", 0)}},
            {"items", QJsonArray{FakeMenu::product(1, "Margherita", 5), FakeMenu::product(2, "Free", 0), broken, struck}},
            {"pagination", QJsonObject{{"has_more", hasMore}}}};
        f.backend->on("GET", "menu/category-items", FakeAnswer::ok(page));

        State *s = open(2, false);
        QCOMPARE(f.backend->request("menu/category-items").target,
                 QByteArray("/kiosk/api/web/v1/menu/category-items?order_type=2&per_page=100"));
        QCOMPARE(names(s->products()->products()), (QStringList{"Combo", "Margherita", "Struck"}));
        QCOMPARE(s->products()->data(s->products()->index(2), MenuProductModel::PriceTextRole).toString(),
                 Money::format(3, KioskConfig::currencySymbol()));
        QCOMPARE(s->products()->data(s->products()->index(2), MenuProductModel::StrikePriceTextRole).toString(),
                 Money::format(4, KioskConfig::currencySymbol()));
        QCOMPARE(s->products()->data(s->products()->index(1), MenuProductModel::StrikePriceTextRole).toString(), QString());
        QCOMPARE(s->hasMore(), more);
        QCOMPARE(s->selectedCategoryIdText(), QStringLiteral("11"));
        QCOMPARE(s->gridHeader(), QStringLiteral("Pizzas"));
        QCOMPARE(s->categories()->count(), 2);
        QCOMPARE(s->categories()->rows().at(1).image, KioskConfig::resolveImageUrl("images/b.png"));
        QVERIFY(!s->isLoading());
        QCOMPARE(LogCapture::linesStartingWith("[Menu] _loadInitial: fetching order_type=2 per_page=100").size(), 1);
        QCOMPARE(LogCapture::linesStartingWith("[Menu] _loadInitial: response=OK, items=4").size(), 1);
        QCOMPARE(LogCapture::linesStartingWith("[Menu] Skipped a product that cannot be read: items[2]").size(), 1);
        // The idle timer runs once the first load is through.
        QVERIFY(InactivityService::current()->isEnabled());
        QVERIFY(InactivityService::current()->isCounting());
    }

    void failedFirstLoadStillEndsLoadingAndArmsTheIdleTimer()
    {
        f.backend->on("GET", "menu/category-items", FakeAnswer::failure("Server error", 500));
        State *s = open(1, false);
        QVERIFY(!s->isLoading());
        QCOMPARE(s->categories()->count(), 0);
        QCOMPARE(s->gridBody(), State::GridBody::CategoryEmpty);
        QCOMPARE(s->gridHeader(), QString());
        QCOMPARE(LogCapture::linesStartingWith("[Menu] _loadInitial: response=NULL (timeout/error)").size(), 1);
        QVERIFY(InactivityService::current()->isEnabled());
    }

    void cachedFirstCategoryNeedsNoRequestAndStillArmsTheIdleTimer()
    {
        preload();
        f.backend->clearRequests();
        State *s = open(1, false);
        QCOMPARE(f.backend->count("menu/category-items"), 0);
        QCOMPARE(names(s->products()->products()), (QStringList{"Pizza 1", "Pizza 2", "Pizza 3"}));
        QVERIFY(InactivityService::current()->isCounting());
        // 30 s (scaled) after the last touch the prompt comes, as after a fetched first load.
        QTRY_VERIFY(promptId() != 0);
        Presenter::instance()->answer(promptId(), State::kPromptYes);
    }

    void redirectsAwayFromHiddenCategories_data()
    {
        QTest::addColumn<QList<FakeMenu::Category>>("categories");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QStringList>("products");

        const FakeMenu::Category loyalty{"loyalty_price", "Loyalty", {}, FakeMenu::products(1, 1, "Reward"), {}};
        const FakeMenu::Category empty{11, "Pizzas", {}, QJsonArray{FakeMenu::product(5, "Free", 0)}, {}};
        const FakeMenu::Category burgers{12, "Burgers", {}, FakeMenu::products(120, 2, "Burger"), {}};
        QTest::newRow("loyalty first") << QList<FakeMenu::Category>{loyalty, burgers} << "12" << "Burgers"
                                       << QStringList{"12"} << QStringList{"Burger 1", "Burger 2"};
        // Nothing else to show: no products under an empty header; the selection stays.
        QTest::newRow("loyalty alone") << QList<FakeMenu::Category>{loyalty} << "loyalty_price" << ""
                                       << QStringList{} << QStringList{};
        // Once left, the empty category is listed again: nothing says it is empty but its own
        // load, and it is not cached.
        QTest::newRow("empty first") << QList<FakeMenu::Category>{empty, burgers} << "12" << "Burgers"
                                     << QStringList{"11", "12"} << QStringList{"Burger 1", "Burger 2"};
        // The product area stays empty under the old header.
        QTest::newRow("empty alone") << QList<FakeMenu::Category>{empty} << "11" << "Pizzas" << QStringList{}
                                     << QStringList{};
    }
    void redirectsAwayFromHiddenCategories()
    {
        QFETCH(QList<FakeMenu::Category>, categories);
        QFETCH(QString, selected);
        QFETCH(QString, header);
        QFETCH(QStringList, visible);
        QFETCH(QStringList, products);
        menu.categories = categories;
        State *s = open(1);
        QTRY_VERIFY(!s->isCategoryLoading());
        QCOMPARE(s->selectedCategoryIdText(), selected);
        QCOMPARE(s->gridHeader(), header);
        QCOMPARE(idTexts(s->visibleCategories()), visible);
        QCOMPARE(s->categories()->count(), int(visible.size()));
        QCOMPARE(names(s->products()->products()), products);
    }

    void categoryFromCacheInFlightOrBackend()
    {
        // The pre-load holds the drinks (13) until released; the burgers are cached by then.
        menu.override = [](const FakeRequest &r) -> std::optional<FakeAnswer> {
            if (isCategory(r, "13") && r.query.queryItemValue("per_page") == "30")
                return FakeAnswer::hang();
            return std::nullopt;
        };
        MenuCacheService::instance()->start();
        QTRY_VERIFY(MenuCacheService::instance()->isInFlight(1, QJsonValue(13)));
        State *s = open(1);
        f.backend->clearRequests();

        // Cached: no request.
        QCoro::waitFor(s->selectCategory(QJsonValue(12)));
        QCOMPARE(names(s->products()->products()), (QStringList{"Burger 1", "Burger 2"}));
        QCOMPARE(screenRequests(*f.backend), 0);

        // Being fetched by the pre-load: the screen waits for that fetch instead of asking again.
        bool done = false;
        auto waiting = [](State *s, bool *done) -> QCoro::Task<> {
            co_await s->selectCategory(QJsonValue(13));
            *done = true;
        }(s, &done);
        QVERIFY(s->isCategoryLoading());
        QCOMPARE(s->gridBody(), State::GridBody::CategorySpinner);
        // The header keeps the previous name until the answer comes.
        QCOMPARE(s->gridHeader(), QStringLiteral("Burgers"));
        QCOMPARE(LogCapture::linesStartingWith("[Menu] _selectCategory: cat=13 is in-flight").size(), 1);
        QVERIFY(f.backend->releaseHeld("menu/category-items", FakeAnswer::ok(*menu.categoryPage("13", 1, 30))));
        QTRY_VERIFY(done);
        QCOMPARE(names(s->products()->products()), (QStringList{"Cola 1", "Cola 2"}));
        QCOMPARE(screenRequests(*f.backend), 0);

        // Neither: the backend, with the parameters in their order.
        MenuCacheService::resetForTests();
        QCoro::waitFor(s->selectCategory(QJsonValue(12)));
        QCOMPARE(f.backend->lastRequest("menu/category-items").target,
                 QByteArray("/kiosk/api/web/v1/menu/category-items?category_id=12&order_type=1&page=1&per_page=100"));
        QCOMPARE(names(s->products()->products()), (QStringList{"Burger 1", "Burger 2"}));
        QCOMPARE(LogCapture::linesStartingWith("[Menu] _selectCategory: OK category=12 items=2").size(), 1);

        // A tap on the selected category does nothing.
        f.backend->clearRequests();
        QCoro::waitFor(s->selectCategory(QJsonValue(12)));
        QCOMPARE(screenRequests(*f.backend), 0);
    }

    void pagingRetriesAFailedPage()
    {
        menu.categories[0].items = FakeMenu::products(1000, 250, "Pizza");
        bool failPage3 = true;
        menu.override = [&failPage3](const FakeRequest &r) -> std::optional<FakeAnswer> {
            if (r.query.queryItemValue("page") == "3" && std::exchange(failPage3, false))
                return FakeAnswer::failure("Server error", 500);
            return std::nullopt;
        };
        State *s = open(1);
        QCOMPARE(s->products()->productCount(), 100);
        QVERIFY(s->hasMore());

        // Far from the end: nothing.
        s->gridScrolled(1000, 10000);
        QVERIFY(!s->isLoadingMore());
        // 300 px before the end: the next page, with the loading cells meanwhile.
        QSignalSpy pages(s, &State::pageLoadFinished);
        s->gridScrolled(9700, 10000);
        QVERIFY(s->isLoadingMore());
        QCOMPARE(s->products()->count(), 100 + MenuProductModel::kLoadingCells);
        s->gridScrolled(9800, 10000); // one page at a time
        QTRY_COMPARE(pages.count(), 1);
        QCOMPARE(s->products()->productCount(), 200);
        QCOMPARE(s->products()->count(), 200);
        QCOMPARE(f.backend->lastRequest("menu/category-items").target,
                 QByteArray("/kiosk/api/web/v1/menu/category-items?category_id=11&order_type=1&page=2&per_page=100"));

        // Page 3 fails: nothing changes, and the next scroll near the end asks for it again.
        s->gridScrolled(19700, 20000);
        QTRY_COMPARE(pages.count(), 2);
        QCOMPARE(s->products()->productCount(), 200);
        QCOMPARE(s->page(), 2);
        QVERIFY(s->hasMore());
        QVERIFY(!s->isLoadingMore());
        s->gridScrolled(20000, 20000);
        QTRY_COMPARE(pages.count(), 3);
        QCOMPARE(s->products()->productCount(), 250);
        QVERIFY(!s->hasMore());
        int page3 = 0;
        for (const FakeRequest &r : f.backend->requests("menu/category-items"))
            page3 += r.query.queryItemValue("page") == "3";
        QCOMPARE(page3, 2);
    }

    void aCachedLongCategoryPagesOnWithoutRepeats()
    {
        // The pre-load joins its pages of 30; the screen's pages are of 100.
        menu.categories[1].items = FakeMenu::products(2000, 250, "Burger");
        preload();
        State *s = open(1);
        QCoro::waitFor(s->selectCategory(QJsonValue(12)));
        QCOMPARE(s->products()->productCount(), 250);
        QVERIFY(s->hasMore());
        f.backend->clearRequests();
        QSignalSpy pages(s, &State::pageLoadFinished);
        s->gridScrolled(10000, 10000);
        QTRY_COMPARE(pages.count(), 1);
        // Page 3 holds products 201 to 250, all shown already.
        QCOMPARE(f.backend->lastRequest("menu/category-items").query.queryItemValue("page"), QStringLiteral("3"));
        QCOMPARE(s->products()->productCount(), 250);
        QSet<qint64> ids;
        for (const MenuProduct &p : s->products()->products())
            ids.insert(p.idOrZero());
        QCOMPARE(ids.size(), 250);
        QVERIFY(!s->hasMore());
    }

    void searchWaitsForAPauseAndKeepsItsAnswers()
    {
        menu.categories[1].items.append(FakeMenu::product(129, "Free Burger", 0));
        State *s = open(1);
        QSignalSpy found(s, &State::searchFinished);

        // Typing on within 400 ms: one request, for what was typed last.
        s->searchText()->setText("bur");
        QVERIFY(s->isSearching());
        QCOMPARE(s->gridHeader(), State::kSearchingText);
        QCOMPARE(s->gridBody(), State::GridBody::SearchSpinner);
        s->searchText()->setText("burger ");
        QTRY_COMPARE(found.count(), 1);
        QCOMPARE(f.backend->count("menu/search"), 1);
        QCOMPARE(f.backend->request("menu/search").target,
                 QByteArray("/kiosk/api/web/v1/menu/search?q=burger&order_type=1"));
        // The free burger is not shown.
        QCOMPARE(names(s->searchResults()->products()), (QStringList{"Burger 1", "Burger 2"}));
        QCOMPARE(s->gridHeader(), QStringLiteral("2 results for \"burger\""));
        QCOMPARE(s->gridBody(), State::GridBody::SearchGrid);

        // The same query again: from the screen's cache.
        s->searchText()->setText("");
        QVERIFY(!s->searchMode());
        s->searchText()->setText("burger");
        QTRY_COMPARE(found.count(), 2);
        QCOMPARE(f.backend->count("menu/search"), 1);
        QCOMPARE(s->searchResults()->productCount(), 2);

        // Another letter case is another query.
        s->searchText()->setText("Burger 1");
        QTRY_COMPARE(found.count(), 3);
        QCOMPARE(f.backend->count("menu/search"), 2);
        QCOMPARE(s->gridHeader(), QStringLiteral("1 result for \"Burger 1\""));

        // Spaces only: no request, category mode, but the clear control shows.
        s->searchText()->setText("   ");
        QTest::qWait(TimeScale::scaled(State::kSearchDebounceMs) * 5);
        QCOMPARE(f.backend->count("menu/search"), 2);
        QVERIFY(!s->searchMode());
        QCOMPARE(s->searchControl(), State::SearchControl::ClearSearch);
        QCOMPARE(s->gridHeader(), QStringLiteral("Pizzas"));

        // A tap on the selected category during a search ends it and shows the category again.
        s->searchText()->setText("cola");
        QTRY_COMPARE(found.count(), 4);
        QCoro::waitFor(s->selectCategory(QJsonValue(11)));
        QCOMPARE(s->searchQuery(), QString());
        QCOMPARE(s->searchText()->text(), QString());
        QCOMPARE(names(s->products()->products()), (QStringList{"Pizza 1", "Pizza 2", "Pizza 3"}));
    }

    void aFailedSearchIsNotKept()
    {
        bool fail = true;
        menu.override = [&fail](const FakeRequest &r) -> std::optional<FakeAnswer> {
            if (r.path == "menu/search" && std::exchange(fail, false))
                return FakeAnswer::failure("Server error", 500);
            return std::nullopt;
        };
        State *s = open(1);
        QSignalSpy found(s, &State::searchFinished);
        s->searchText()->setText("cola");
        QTRY_COMPARE(found.count(), 1);
        QCOMPARE(s->gridBody(), State::GridBody::NoResults);
        QCOMPARE(s->gridHeader(), QStringLiteral("No results for \"cola\""));
        QVERIFY(!s->isSearchCached("cola"));

        s->tapSearchControl(); // the clear control
        QVERIFY(!s->searchMode());
        s->searchText()->setText("cola");
        QTRY_COMPARE(found.count(), 2);
        QCOMPARE(f.backend->count("menu/search"), 2);
        QCOMPARE(names(s->searchResults()->products()), (QStringList{"Cola 1", "Cola 2"}));
    }

    void lateAnswersAreDropped()
    {
        menu.categories[0].items = FakeMenu::products(1000, 150, "Pizza");
        menu.override = [](const FakeRequest &r) -> std::optional<FakeAnswer> {
            const bool held = (r.path == "menu/search" && r.query.queryItemValue("q") == "bur")
                || isCategory(r, "12")
                || (isCategory(r, "11") && r.query.queryItemValue("page") == "2");
            return held ? std::optional(FakeAnswer::hang()) : std::nullopt;
        };
        State *s = open(1);

        // A slow "bur" does not replace the results for "burger" (but is kept: it answered).
        QSignalSpy found(s, &State::searchFinished);
        s->searchText()->setText("bur");
        QTRY_COMPARE(f.backend->heldCount("menu/search"), 1);
        s->searchText()->setText("burger");
        QTRY_COMPARE(found.count(), 1);
        QVERIFY(f.backend->releaseHeld("menu/search", FakeAnswer::ok(menu.search("bur"))));
        QTRY_VERIFY(s->isSearchCached("bur"));
        QCOMPARE(s->gridHeader(), QStringLiteral("2 results for \"burger\""));
        s->tapSearchControl();

        // A page of the category left behind is not added to the next one.
        s->gridScrolled(10000, 10000);
        QTRY_COMPARE(f.backend->heldCount("menu/category-items"), 1);
        QVERIFY(s->isLoadingMore());
        // A slow category does not take the selection back.
        s->tapCategory(1); // burgers, held
        QTRY_COMPARE(f.backend->heldCount("menu/category-items"), 2);
        QVERIFY(!s->isLoadingMore());
        QCoro::waitFor(s->selectCategory(QJsonValue(13)));
        QCOMPARE(names(s->products()->products()), (QStringList{"Cola 1", "Cola 2"}));

        QVERIFY(f.backend->releaseHeld("menu/category-items", FakeAnswer::ok(*menu.categoryPage("11", 2, 100))));
        QVERIFY(f.backend->releaseHeld("menu/category-items", FakeAnswer::ok(*menu.categoryPage("12", 1, 100))));
        QTRY_COMPARE(LogCapture::linesStartingWith("[Menu] _selectCategory: dropped the answer for category=12").size(), 1);
        QTRY_COMPARE(LogCapture::linesStartingWith("[Menu] _loadMore: dropped page 2 of category=11").size(), 1);
        QCOMPARE(s->selectedCategoryIdText(), QStringLiteral("13"));
        QCOMPARE(names(s->products()->products()), (QStringList{"Cola 1", "Cola 2"}));
        QVERIFY(!s->isCategoryLoading());
        QVERIFY(!s->isLoadingMore());
    }

    void failingCategoriesDoNotSendTheScreenRoundInCircles()
    {
        // The first category has nothing to sell; the others fail whenever they are asked for.
        menu.categories[0].items = QJsonArray{FakeMenu::product(1, "Free", 0)};
        menu.override = [](const FakeRequest &r) -> std::optional<FakeAnswer> {
            if (isCategory(r, "12") || isCategory(r, "13"))
                return FakeAnswer::failure("Server error", 500);
            return std::nullopt;
        };
        State *s = open(1);
        QTest::qWait(100);
        int asked[3] = {0, 0, 0};
        for (const FakeRequest &r : f.backend->requests("menu/category-items")) {
            for (int i = 0; i < 3; ++i)
                asked[i] += isCategory(r, QString::number(11 + i));
        }
        QCOMPARE(asked[0], 0);
        QCOMPARE(asked[1], 1);
        QCOMPARE(asked[2], 1);
        QVERIFY(!s->isCategoryLoading());
        QCOMPARE(s->gridBody(), State::GridBody::CategoryEmpty);
    }

    void aCategoryThePreloadStoresEmptyLeavesTheList()
    {
        menu.categories[2].items = QJsonArray{FakeMenu::product(1, "Free", 0)};
        State *s = open(1);
        QCOMPARE(s->categories()->count(), 3); // not cached yet: listed
        preload();
        QCOMPARE(idTexts(s->visibleCategories()), (QStringList{"11", "12"}));
        QCOMPARE(s->categories()->count(), 2);
    }

    void refreshReloadsMenuAndConfiguration()
    {
        State *s = open(1);
        s->searchText()->setText("cola");
        menu.categories.removeFirst();
        QSignalSpy refreshed(s, &State::refreshFinished);
        f.backend->clearRequests();
        s->refresh();
        QVERIFY(s->isLoading());
        QCOMPARE(s->categories()->count(), 0);
        QVERIFY(s->products()->isEmpty());
        QTRY_COMPARE(refreshed.count(), 1);
        QVERIFY(f.backend->count("kiosk/config") >= 1);
        // The cache was refilled with this order type first; the screen read it from there.
        QCOMPARE(f.backend->request("menu/category-items").query.queryItemValue("order_type"), QStringLiteral("1"));
        QCOMPARE(s->selectedCategoryIdText(), QStringLiteral("12"));
        QCOMPARE(s->categories()->count(), 2);
        QCOMPARE(s->searchQuery(), QStringLiteral("cola")); // the search stays
        QVERIFY(!s->isLoading());
        QVERIFY(InactivityService::current()->isEnabled());
    }

    void cartAndNavigation()
    {
        KioskStorage::saveDojoTerminal({{"terminal_id", "tm-1"}, {"name", "Till 1"}});
        State *s = open(1);
        answerSheets();
        QCOMPARE(s->cartBarText(), QStringLiteral("0 Item added"));

        // Real durations while the two notices come, so that the first is still up when the
        // second opens: at each opening the new notice must be the only one.
        QList<int> snackBarsAtOpen;
        const auto watch = connect(Presenter::instance(), &Presenter::opened, this, [&snackBarsAtOpen](int id) {
            if (Presenter::instance()->request(id)->kind == PresenterRequest::Kind::SnackBar)
                snackBarsAtOpen << openSnackBars();
        });
        {
            TimeScale::setFactorForTests(1.0);
            auto restore = qScopeGuard([] { TimeScale::setFactorForTests(0.01); });
            s->tapProduct(0);
            QTRY_COMPARE(s->cart()->count(), 1);
            s->tapProduct(0);
            QTRY_COMPARE(s->cart()->at(0).quantity(), 2);
        }
        disconnect(watch);
        // Each tap went through the product sheet, and the equal lines merged.
        QCOMPARE(requestsTagged(ProductSheetState::kTag), 2);
        QCOMPARE(s->cart()->count(), 1);
        QCOMPARE(s->cartBarText(), QStringLiteral("1 Item added"));
        QCOMPARE(snackBarsAtOpen, (QList<int>{1, 1}));
        const PresenterRequest last = Presenter::instance()->history().constLast();
        QCOMPARE(last.kind, PresenterRequest::Kind::SnackBar);
        QCOMPARE(last.tag, AddToCartFlow::kSnackBarTag);
        QCOMPARE(last.message, QStringLiteral("Pizza 1 added to cart"));
        QCOMPARE(last.durationMs, AddToCartFlow::kSnackBarMs);

        s->searchText()->setText("cola");
        QTRY_COMPARE(s->searchResults()->productCount(), 2);
        s->tapSearchResult(1);
        QTRY_COMPARE(s->cartBarText(), QStringLiteral("2 Items added"));
        QCOMPARE(s->cart()->at(1).product().name(), QStringLiteral("Cola 2"));
        QCOMPARE(s->cart()->at(1).unitPrice(), 2.0);

        // The cart screen has no route name and shows the menu's own list; closing it shows the
        // menu with its cart.
        s->openCart();
        QCOMPARE(f.nav->currentScreenName(), QStringLiteral("Unknown"));
        QCOMPARE(f.nav->top()->view, CartScreenState::kView);
        auto *cart = qobject_cast<CartScreenState *>(f.nav->top()->state);
        QVERIFY(cart);
        QCOMPARE(cart->cartList(), s->cart());
        QCOMPARE(cart->orderType(), 1);
        QCOMPARE(cart->lineCount(), 2);
        QVERIFY(cart->dojoTerminal().has_value());
        QCOMPARE(cart->dojoTerminal()->value("terminal_id").toString(), QStringLiteral("tm-1"));
        f.nav->pop();
        QCOMPARE(f.nav->currentScreenName(), State::kRouteName);
        QCOMPARE(s->cart()->count(), 2);

        // "BACK" ends the visit and the idle timer with it.
        QPointer<State> alive(s);
        s->back();
        QCOMPARE(f.nav->currentScreenName(), QStringLiteral("Test Start"));
        QVERIFY(!InactivityService::current()->isEnabled());
        QVERIFY(!InactivityService::current()->hasCallback());
        QTRY_VERIFY(!alive);
    }

    void theCartChangesTheMenusList()
    {
        // Pizza 2 (111) has sold out since the menu loaded.
        installAvailability(*f.backend, {111});
        State *s = open(1);
        answerSheets();
        for (int row = 0; row < 3; ++row) {
            s->tapProduct(row);
            QTRY_COMPARE(s->cart()->count(), row + 1);
        }
        s->searchText()->setText("pizza");
        QTRY_COMPARE(s->searchResults()->productCount(), 3);

        // The availability check takes the line away, and the product off the category grid
        // only: the search results stay as they are.
        s->openCart();
        auto *cart = qobject_cast<CartScreenState *>(f.nav->top()->state);
        QVERIFY(cart);
        QTRY_COMPARE(s->cart()->count(), 2);
        QCOMPARE(cart->lineCount(), 2);
        QCOMPARE(names(s->products()->products()), (QStringList{"Pizza 1", "Pizza 3"}));
        QCOMPARE(names(s->searchResults()->products()), (QStringList{"Pizza 1", "Pizza 2", "Pizza 3"}));

        // An edit replaces the line in its place, through the product sheet over the cart.
        cart->edit(1);
        QTRY_COMPARE(s->cart()->at(1).quantity(), 2);
        QCOMPARE(requestsTagged(ProductSheetState::kTag), 4);
        QCOMPARE(s->cart()->count(), 2);
        QCOMPARE(s->cart()->at(0).product().name(), QStringLiteral("Pizza 1"));
        QCOMPARE(s->cart()->at(1).product().name(), QStringLiteral("Pizza 3"));
        QCOMPARE(s->cartBarText(), QStringLiteral("2 Items added"));

        // The stepper, then the confirmed removal: quantity 0 takes the line out of the menu's list.
        cart->increment(0);
        QCOMPARE(s->cart()->at(0).quantity(), 2);
        cart->decrement(0);
        QCOMPARE(s->cart()->at(0).quantity(), 1);
        cart->requestRemove(0);
        QTRY_COMPARE(s->cart()->count(), 1);
        QCOMPARE(s->cart()->at(0).product().name(), QStringLiteral("Pizza 3"));
        QCOMPARE(s->cartCount(), 1);

        // "Start new order" empties the same list; back on the menu the cart bar is gone.
        CartList *list = s->cart();
        cart->requestClear();
        QTRY_VERIFY(s->cart()->isEmpty());
        QCOMPARE(s->cart(), list);
        f.nav->pop();
        QCOMPARE(s->cartCount(), 0);
        QCOMPARE(s->cartBarText(), QStringLiteral("0 Item added"));
        QCOMPARE(names(s->products()->products()), (QStringList{"Pizza 1", "Pizza 3"}));
    }

    void removingAShownProductByIdOnly_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("shown") << qint64(111) << QStringList{"Pizza 1", "Pizza 3", "Special"};
        QTest::newRow("not shown") << qint64(999) << QStringList{"Pizza 1", "Pizza 2", "Pizza 3", "Special"};
        // 0 stands for "no id": a product without one is never taken for it.
        QTest::newRow("no id") << qint64(0) << QStringList{"Pizza 1", "Pizza 2", "Pizza 3", "Special"};
    }
    void removingAShownProductByIdOnly()
    {
        QFETCH(qint64, id);
        QFETCH(QStringList, left);
        QJsonObject special = FakeMenu::product(0, "Special", 4);
        special.remove("id");
        menu.categories[0].items.append(special);
        State *s = open(1);
        MenuProductModel *products = s->products();
        QSignalSpy reset(products, &QAbstractItemModel::modelReset);
        products->removeProductsWithId(id);
        QCOMPARE(names(products->products()), left);
        QCOMPARE(reset.count(), 0); // rows go one by one: the grid keeps its place
    }

private:
    // The menu of an order type above the first route, once its first load is through. Unless
    // idle is wanted, the idle timer is held afterwards so that no prompt comes in the middle.
    State *open(int orderType, bool holdIdle = true)
    {
        f.nav->push(State::makeRoute(orderType));
        auto *s = qobject_cast<State *>(f.nav->top()->state);
        QSignalSpy loaded(s, &State::initialLoadFinished);
        if (!loaded.wait(5000))
            qWarning("The first load did not finish");
        if (holdIdle)
            InactivityService::current()->pause();
        return s;
    }

    // The pre-load of both order types, to its end.
    void preload()
    {
        QSignalSpy done(MenuCacheService::instance(), &MenuCacheService::loadFinished);
        MenuCacheService::instance()->start();
        QVERIFY(done.wait(5000));
        QCOMPARE(done.first().first().toBool(), true);
    }

    // Every sheet the cart and the add flow open is answered as a customer would: a product sheet
    // adds its line (an edit adds one unit first), a question is answered "Yes", the unavailable
    // items' sheet "OK".
    void answerSheets()
    {
        Presenter::instance()->setResponder([](int id, const PresenterRequest &request) {
            if (request.tag == ProductSheetState::kTag) {
                QPointer<ProductSheetState> sheet = qobject_cast<ProductSheetState *>(request.state.data());
                QTimer::singleShot(0, Presenter::instance(), [sheet] {
                    if (!sheet)
                        return;
                    if (sheet->primaryLabel() == QStringLiteral("Update Cart"))
                        sheet->increase();
                    sheet->primary();
                });
            } else if (request.tag == ConfirmSheet::kTag) {
                QTimer::singleShot(0, Presenter::instance(), [id] { Presenter::instance()->close(id, ConfirmSheet::kYes); });
            } else if (request.tag == CartScreenState::kAvailabilitySheetTag) {
                QTimer::singleShot(0, Presenter::instance(), [id] { Presenter::instance()->answer(id, 0); });
            }
        });
    }

    static int requestsTagged(const QString &tag)
    {
        int n = 0;
        for (const PresenterRequest &r : Presenter::instance()->history())
            n += r.tag == tag;
        return n;
    }

    static int openSnackBars()
    {
        int n = 0;
        for (int id : Presenter::instance()->openIds())
            n += Presenter::instance()->request(id)->kind == PresenterRequest::Kind::SnackBar;
        return n;
    }

    int promptId() const
    {
        for (int id : Presenter::instance()->openIds()) {
            if (Presenter::instance()->request(id)->tag == State::kPromptTag)
                return id;
        }
        return 0;
    }

    ScreenFixture f;
    FakeMenu menu;
};

QTEST_MAIN(TestMenuScreen)
#include "tst_menu_screen.moc"
