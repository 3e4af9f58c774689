// The menu cache against the fake backend (and the demo backend's menu) over loopback: the two
// phases, paging, generations, waiters, malformed pages and the reload.

#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "demo_backend.h"
#include "fakes/fake_backend.h"
#include "core/menu/menu_data.h"
#include "core/kiosk_api.h"
#include "core/menu/menu_cache_service.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace kelvo;

namespace {

constexpr double kScale = 0.05; // the client's 60 s attempts become 3 s
constexpr int kWaitMs = 5000;
const QString kToken = QStringLiteral("menu-token");

// A small menu served page by page: per order type its categories in order, each with a number
// of items. Records every request as "ot=1 cat=- page=1".
struct MenuScript
{
    QMap<int, QList<QPair<int, int>>> categories{
        {1, {{10, 3}, {11, 35}, {12, 2}}},
        {2, {{20, 1}, {21, 4}}},
        {3, {{30, 2}, {31, 1}}},
    };
    QStringList log;
    // Answer overrides by log entry (without the page: "ot=1 cat=12"), used once each.
    QMap<QString, QList<FakeAnswer>> overrides;
    // Extra keys put into the answer of an entry ("ot=1 cat=-").
    QMap<QString, QJsonObject> patches;

    static QJsonObject item(int category, int n)
    {
        return {{"id", category * 1000 + n}, {"name", QStringLiteral("Item %1-%2").arg(category).arg(n)},
                {"price", 1.5}, {"category_id", category}};
    }

    FakeAnswer answer(const FakeRequest &r)
    {
        if (r.bearerToken() != kToken)
            return FakeAnswer::failure("Unauthenticated.", 401);
        const int ot = r.query.queryItemValue("order_type").toInt();
        const QString cat = r.query.hasQueryItem("category_id") ? r.query.queryItemValue("category_id") : "-";
        const int page = r.query.queryItemValue("page").toInt();
        const QString key = QStringLiteral("ot=%1 cat=%2").arg(ot).arg(cat);
        log << QStringLiteral("%1 page=%2").arg(key).arg(page);
        if (!overrides.value(key).isEmpty())
            return overrides[key].takeFirst();
        return build(ot, cat, page, r.query.queryItemValue("per_page").toInt());
    }

    // The page as the backend would answer it ("-": the order type's first category).
    FakeAnswer build(int ot, const QString &cat, int page = 1, int perPage = 30) const
    {
        const QString key = QStringLiteral("ot=%1 cat=%2").arg(ot).arg(cat);
        const auto list = categories.value(ot);
        if (list.isEmpty())
            return FakeAnswer::failure("Unknown order type", 422);
        QPair<int, int> category = list.first();
        if (cat != "-") {
            category = {-1, 0};
            for (const auto &c : list) {
                if (QString::number(c.first) == cat)
                    category = c;
            }
            if (category.first < 0)
                return FakeAnswer::failure("Category not found.", 404);
        }
        QJsonArray available;
        for (const auto &c : list)
            available.append(QJsonObject{{"id", c.first}, {"name", QStringLiteral("Cat %1").arg(c.first)}});
        QJsonArray items;
        const int from = (page - 1) * perPage;
        for (int n = from; n < std::min(category.second, from + perPage); ++n)
            items.append(item(category.first, n));
        QJsonObject data{{"id", category.first},
                         {"name", QStringLiteral("Cat %1").arg(category.first)},
                         {"available_categories", available},
                         {"combos", QJsonArray{}},
                         {"items", items},
                         {"pagination", QJsonObject{{"has_more", from + perPage < category.second}}}};
        const QJsonObject patch = patches.value(key);
        for (auto it = patch.begin(); it != patch.end(); ++it)
            data.insert(it.key(), it.value());
        return FakeAnswer::ok(data);
    }

    // The log without page numbers, each category once, in order.
    QStringList categoryOrder() const
    {
        QStringList order;
        for (const QString &entry : log) {
            const QString key = entry.section(' ', 0, 1);
            if (order.isEmpty() || order.last() != key)
                order << key;
        }
        return order;
    }
};

// Waiters resume from the event loop, not inside the cache's own code.
QCoro::Task<> waitFirst(int orderType, bool *done, bool *ready)
{
    *ready = co_await MenuCacheService::instance()->waitUntilFirstCategoryReady(orderType);
    *done = true;
}

QCoro::Task<> refetch(int orderType, bool *done)
{
    co_await MenuCacheService::instance()->clearAndRefetch(orderType);
    *done = true;
}

QCoro::Task<> awaitFetch(QCoro::Task<std::optional<QJsonObject>> task, bool *done,
                         std::optional<QJsonObject> *page)
{
    *page = co_await std::move(task);
    *done = true;
}

} // namespace

class TestMenuCacheService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<MenuScript> m_menu;
    MenuCacheService *cache() { return MenuCacheService::instance(); }

    void runLoad()
    {
        QSignalSpy finished(cache(), &MenuCacheService::loadFinished);
        cache()->start();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, kWaitMs);
    }

private slots:
    void init()
    {
        TimeScale::setFactorForTests(kScale);
        KioskStorage::clear();
        KioskStorage::resetForTests();
        KioskConfig::resetForTests();
        KioskApi::resetForTests();
        MenuCacheService::resetForTests();
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY2(m_backend->start(), qPrintable(m_backend->errorString()));
        KioskConfig::setSiteAddress(m_backend->siteAddress());
        m_menu = std::make_unique<MenuScript>();
        m_backend->on("GET", "menu/category-items",
                      [menu = m_menu.get()](const FakeRequest &r) { return menu->answer(r); });
        KioskStorage::save({{"data", QVariantMap{{"token", kToken}}}});
    }

    void cleanup()
    {
        MenuCacheService::resetForTests();
        m_backend.reset();
    }

    // Phase 1 (the first category of takeaway, then eat in) before any other category; phase 2
    // each order type's other categories one after the other, all pages of each.
    void twoPhasesInOrder()
    {
        bool done1 = false, ready1 = false, done2 = false, ready2 = false;
        waitFirst(1, &done1, &ready1);
        waitFirst(2, &done2, &ready2);
        QVERIFY(!cache()->isReady());
        m_menu->overrides["ot=2 cat=-"] = {FakeAnswer::hang()};
        QSignalSpy finished(cache(), &MenuCacheService::loadFinished);
        cache()->start();

        // Takeaway's waiter goes on while eat-in's first category is still on its way.
        QTRY_VERIFY_WITH_TIMEOUT(m_backend->heldCount("menu/category-items") == 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(done1, kWaitMs);
        QVERIFY(ready1 && cache()->isReady());
        QVERIFY(!done2);
        QCOMPARE(m_menu->log, QStringList({"ot=1 cat=- page=1", "ot=2 cat=- page=1"}));
        QVERIFY(m_backend->releaseHeld("menu/category-items", m_menu->build(2, "-")));
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(done2, kWaitMs);
        QVERIFY(ready2);

        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(m_menu->categoryOrder(),
                 QStringList({"ot=1 cat=-", "ot=2 cat=-", "ot=1 cat=11", "ot=1 cat=12", "ot=2 cat=21"}));
        QCOMPARE(m_menu->log.count("ot=1 cat=11 page=2"), 1);
        QCOMPARE(cache()->cachedKeys(),
                 QStringList({"cat_1_10", "cat_1_11", "cat_1_12", "cat_2_20", "cat_2_21", "init_1", "init_2"}));
        QVERIFY(!cache()->isFetching());

        const FakeRequest first = m_backend->request("menu/category-items");
        QCOMPARE(first.query.queryItemValue("per_page"), QStringLiteral("30"));
        QCOMPARE(first.query.queryItemValue("page"), QStringLiteral("1"));
        QVERIFY(!first.query.hasQueryItem("category_id"));
        QCOMPARE(first.bearerToken(), kToken);
        // The query goes out in the backend's documented order, not sorted by name.
        QVERIFY(first.target.endsWith("?order_type=1&per_page=30&page=1"));
        bool sawCategoryRequest = false;
        for (const FakeRequest &r : m_backend->requests("menu/category-items")) {
            if (r.query.queryItemValue("category_id") == QLatin1String("11")
                && r.query.queryItemValue("page") == QLatin1String("2")) {
                QVERIFY2(r.target.endsWith("?order_type=1&per_page=30&page=2&category_id=11"), r.target.constData());
                sawCategoryRequest = true;
            }
        }
        QVERIFY(sawCategoryRequest);

        // Both pages of category 11 joined in order, kept under its key.
        const QJsonObject joined = cache()->getCategory(1, QJsonValue(11)).value();
        const QJsonArray items = joined.value("items").toArray();
        QCOMPARE(items.size(), 35);
        for (int n = 0; n < 35; ++n)
            QCOMPARE(items.at(n).toObject().value("id").toInt(), 11000 + n);
        QCOMPARE(cache()->getCategory(1, QStringLiteral("11")), joined);
        QCOMPARE(cache()->getInitial(2)->value("id").toInt(), 20);
        QCOMPARE(cache()->getCategory(2, QJsonValue(20)), cache()->getInitial(2));
    }

    void withoutTokenEveryFetchIsNothing()
    {
        KioskStorage::clear();
        KioskStorage::resetForTests();
        bool done = false, ready = true;
        waitFirst(1, &done, &ready);
        runLoad();
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        QVERIFY(!ready);
        QVERIFY(cache()->cachedKeys().isEmpty());
        QCOMPARE(m_backend->count("menu/category-items"), 0);
    }

    void clearAndRefetchPutsTheOrderTypeFirst_data()
    {
        QTest::addColumn<int>("orderType");
        QTest::addColumn<QString>("held"); // held while clearAndRefetch must already be done
        QTest::addColumn<QStringList>("order");
        QTest::newRow("eat in") << 2 << "ot=1 cat=-"
                                << QStringList({"ot=2 cat=-", "ot=1 cat=-", "ot=2 cat=21", "ot=1 cat=11",
                                                "ot=1 cat=12"});
        QTest::newRow("takeaway") << 1 << "ot=2 cat=-"
                                  << QStringList({"ot=1 cat=-", "ot=2 cat=-", "ot=1 cat=11", "ot=1 cat=12",
                                                  "ot=2 cat=21"});
        // Delivery has no signal: clearAndRefetch completes at once; only its first category and
        // then takeaway's menu are loaded.
        QTest::newRow("delivery") << 3 << "ot=3 cat=-"
                                  << QStringList({"ot=3 cat=-", "ot=1 cat=-", "ot=1 cat=11", "ot=1 cat=12"});
    }

    void clearAndRefetchPutsTheOrderTypeFirst()
    {
        QFETCH(int, orderType);
        QFETCH(QString, held);
        QFETCH(QStringList, order);
        runLoad();
        QVERIFY(cache()->isReloadScheduled());
        m_menu->log.clear();
        m_menu->overrides[held] = {FakeAnswer::hang()};

        QSignalSpy finished(cache(), &MenuCacheService::loadFinished);
        bool done = false;
        refetch(orderType, &done);
        QVERIFY(!cache()->isReady());
        QTRY_VERIFY_WITH_TIMEOUT(m_backend->heldCount("menu/category-items") == 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        QCOMPARE(finished.count(), 0);
        const int heldOrderType = held.section('=', 1, 1).section(' ', 0, 0).toInt();
        QVERIFY(m_backend->releaseHeld("menu/category-items", m_menu->build(heldOrderType, "-")));
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, kWaitMs);
        QCOMPARE(finished.last().first().toBool(), true);
        QCOMPARE(m_menu->categoryOrder(), order);
        QVERIFY(cache()->getInitial(orderType).has_value());
        QVERIFY(cache()->isReloadScheduled()); // the reload keeps running
    }

    // A refresh abandons the running load: the old load stores nothing more, and whoever waits
    // on what it was fetching is let go at once.
    void clearAndRefetchAbandonsTheOldGeneration()
    {
        m_menu->overrides["ot=1 cat=12"] = {FakeAnswer::hang()};
        m_menu->patches["ot=1 cat=12"] = {{"name", "fresh"}};
        cache()->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_backend->heldCount("menu/category-items") == 1, kWaitMs);
        QVERIFY(cache()->isInFlight(1, QJsonValue(12)));
        auto pending = cache()->awaitInFlight(1, QJsonValue(12));
        QVERIFY(pending.has_value());
        QVERIFY(!cache()->awaitInFlight(1, QJsonValue(10)).has_value());
        bool fetchDone = false;
        std::optional<QJsonObject> fetched = QJsonObject{{"x", 1}};
        awaitFetch(std::move(*pending), &fetchDone, &fetched);
        const int generation = cache()->generation();

        bool done = false;
        refetch(1, &done);
        QVERIFY(!cache()->isInFlight(1, QJsonValue(12)));
        // Let go while the old request is still held, without a page.
        QTRY_VERIFY_WITH_TIMEOUT(fetchDone, kWaitMs);
        QCOMPARE(m_backend->heldCount("menu/category-items"), 1);
        QVERIFY(!fetched.has_value());
        QCOMPARE(cache()->generation(), generation + 1);
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(cache()->getCategory(1, QJsonValue(12)).value_or(QJsonObject{}).value("name"),
                                  QJsonValue("fresh"), kWaitMs);

        // The old load's answer arrives now: nothing of it is stored.
        const QJsonObject stale{{"id", 12}, {"name", "stale"}, {"items", QJsonArray{}}};
        QVERIFY(m_backend->releaseHeld("menu/category-items", FakeAnswer::ok(stale)));
        QTest::qWait(TimeScale::scaled(1000));
        QCOMPARE(cache()->getCategory(1, QJsonValue(12))->value("name"), QJsonValue("fresh"));
        QVERIFY(!cache()->isFetching());
    }

    // An abandoned load that comes back while the new one is in phase 2 leaves the new load's
    // queue alone: every category still gets cached.
    void abandonedLoadTakesNothingFromTheNewOne()
    {
        m_menu->overrides["ot=1 cat=11"] = {FakeAnswer::hang(), FakeAnswer::hang()};
        cache()->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_backend->heldCount("menu/category-items") == 1, kWaitMs);
        bool done = false;
        refetch(1, &done);
        QTRY_VERIFY_WITH_TIMEOUT(m_backend->heldCount("menu/category-items") == 2, kWaitMs);
        QSignalSpy finished(cache(), &MenuCacheService::loadFinished);

        // The old load's request first (the oldest held), then the new one's.
        QVERIFY(m_backend->releaseHeld("menu/category-items", m_menu->build(1, "11")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        QCOMPARE(finished.first().first().toBool(), false); // the old one gave up
        QVERIFY(m_backend->releaseHeld("menu/category-items", m_menu->build(1, "11")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
        QCOMPARE(finished.last().first().toBool(), true);
        QCOMPARE(cache()->cachedKeys(),
                 QStringList({"cat_1_10", "cat_1_11", "cat_1_12", "cat_2_20", "cat_2_21", "init_1", "init_2"}));
    }

    // Waiters from before clearAll are not left waiting; after it nothing is cached and no reload
    // runs until the next start.
    void clearAllReleasesWaiters()
    {
        m_menu->overrides["ot=1 cat=-"] = {FakeAnswer::hang()};
        bool done = false, ready = true;
        waitFirst(1, &done, &ready);
        cache()->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_backend->heldCount("menu/category-items") == 1, kWaitMs);
        cache()->clearAll();
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        QCOMPARE(m_backend->heldCount("menu/category-items"), 1);
        QVERIFY(!ready);
        QVERIFY(!cache()->isReloadScheduled());
        QVERIFY(m_backend->releaseHeld("menu/category-items", FakeAnswer::ok(QJsonObject{{"id", 10}})));
        QTRY_VERIFY_WITH_TIMEOUT(!cache()->isFetching(), kWaitMs);
        QVERIFY(cache()->cachedKeys().isEmpty()); // the old load stored nothing
        QVERIFY(!cache()->isReady());
    }

    // A malformed answer ends the load without an error escaping, and every waiter goes on.
    void malformedPageReleasesWaiters_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QJsonObject>("patch");
        QTest::addColumn<QStringList>("cached");

        QTest::newRow("items not an array")
            << "ot=1 cat=-" << QJsonObject{{"items", "oops"}} << QStringList();
        QTest::newRow("available_categories not an array")
            << "ot=1 cat=-" << QJsonObject{{"available_categories", QJsonObject{}}} << QStringList();
        QTest::newRow("a category not an object")
            << "ot=2 cat=-" << QJsonObject{{"available_categories", QJsonArray{1, 2}}}
            << QStringList({"cat_1_10", "init_1"});
        QTest::newRow("phase 2 items not an array")
            << "ot=1 cat=11" << QJsonObject{{"items", 5}} << QStringList({"cat_1_10", "cat_2_20", "init_1", "init_2"});
    }

    void malformedPageReleasesWaiters()
    {
        QFETCH(QString, where);
        QFETCH(QJsonObject, patch);
        QFETCH(QStringList, cached);
        m_menu->patches[where] = patch;
        bool done1 = false, ready1 = false, done2 = false, ready2 = false;
        waitFirst(1, &done1, &ready1);
        waitFirst(2, &done2, &ready2);

        QSignalSpy finished(cache(), &MenuCacheService::loadFinished);
        cache()->start();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, kWaitMs);
        QCOMPARE(finished.first().first().toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(done1 && done2, kWaitMs);
        QCOMPARE(ready1, cached.contains("init_1"));
        QCOMPARE(ready2, cached.contains("init_2"));
        QCOMPARE(cache()->cachedKeys(), cached);
        QVERIFY(!cache()->isFetching());

        // The next load starts afresh.
        m_menu->patches.clear();
        cache()->start();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 2, kWaitMs);
        QCOMPARE(finished.last().first().toBool(), true);
        QVERIFY(cache()->isReady());
    }

    // A category whose fetch runs in phase 2 and then gets a malformed page: its waiter gets
    // nothing and goes on.
    void malformedPhaseTwoPageReleasesInFlightWaiter()
    {
        m_menu->overrides["ot=1 cat=11"] = {
            FakeAnswer::ok(QJsonObject{{"id", 11}, {"items", "bad"}}).delayed(TimeScale::scaled(4000))};
        cache()->start();
        QTRY_VERIFY_WITH_TIMEOUT(cache()->isInFlight(1, QJsonValue(11)), kWaitMs);
        bool done = false;
        std::optional<QJsonObject> page = QJsonObject{{"x", 1}};
        awaitFetch(std::move(*cache()->awaitInFlight(1, QJsonValue(11))), &done, &page);
        QVERIFY(!done);
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        QVERIFY(!page.has_value());
        QVERIFY(!cache()->isInFlight(1, QJsonValue(11)));
        QTRY_VERIFY_WITH_TIMEOUT(!cache()->isFetching(), kWaitMs);
    }

    void awaitInFlightYieldsThePage()
    {
        m_menu->overrides["ot=1 cat=12"] = {FakeAnswer::hang()};
        cache()->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_backend->heldCount("menu/category-items") == 1, kWaitMs);
        bool done = false;
        std::optional<QJsonObject> page;
        awaitFetch(std::move(*cache()->awaitInFlight(1, QJsonValue(12))), &done, &page);
        QJsonObject answer{{"id", 12}, {"name", "Cat 12"}, {"items", QJsonArray{MenuScript::item(12, 0)}}};
        QVERIFY(m_backend->releaseHeld("menu/category-items", FakeAnswer::ok(answer)));
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        QVERIFY(page.has_value());
        QCOMPARE(page->value("items").toArray().size(), 1);
        QCOMPARE(cache()->getCategory(1, QJsonValue(12)), page);
    }

    // Entries of "items" that are not objects cannot be products: they are left out, the rest of
    // the category is cached.
    void itemThatIsNotAnObjectIsSkipped()
    {
        QJsonArray items{MenuScript::item(10, 0), "junk", MenuScript::item(10, 1)};
        m_menu->patches["ot=1 cat=-"] = {{"items", items}};
        runLoad();
        const QJsonArray cached = cache()->getInitial(1)->value("items").toArray();
        QCOMPARE(cached.size(), 2);
        QCOMPARE(cached.at(1).toObject().value("id").toInt(), 10001);
    }

    void reloadEvery300Seconds()
    {
        TimeScale::setFactorForTests(0.002); // 300 s -> 600 ms
        QSignalSpy finished(cache(), &MenuCacheService::loadFinished);
        cache()->start();
        cache()->start(); // a load is running: no second one beside it
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, kWaitMs);
        QCOMPARE(m_menu->log.count("ot=1 cat=- page=1"), 1);
        QVERIFY(cache()->isReloadScheduled());
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 2, kWaitMs);
        QCOMPARE(m_menu->log.count("ot=1 cat=- page=1"), 2);
        cache()->stop();
        QVERIFY(!cache()->isReloadScheduled());
    }

    // The demo backend's menu fills the cache completely, and every product in it parses.
    void demoMenuFillsTheCache()
    {
        demo::DemoBackend demo(demo::DemoBackend::Options{});
        QVERIFY2(demo.start(0), qPrintable(demo.errorString()));
        KioskConfig::setSiteAddress(demo.siteAddress());
        KioskStorage::save({{"data", QVariantMap{{"token", demo.state().issueToken()}}}});
        runLoad();

        int categories = 0;
        for (const int ot : {1, 2}) {
            const QJsonObject first = cache()->getInitial(ot).value();
            for (const QJsonValue &c : first.value("available_categories").toArray()) {
                const auto page = cache()->getCategory(ot, c.toObject().value("id"));
                QVERIFY2(page.has_value(), qPrintable(QStringLiteral("ot=%1 %2").arg(ot).arg(c.toObject().value("name").toString())));
                ++categories;
                for (const char *key : {"items", "combos"}) {
                    for (const QJsonValue &p : page->value(key).toArray()) {
                        try {
                            const MenuProduct product = MenuProduct::fromApiJson(p.toObject());
                            QVERIFY(product.price() > 0);
                            if (QLatin1String(key) == QLatin1String("combos"))
                                QVERIFY(product.isCombo() && !product.comboGroups().isEmpty());
                        } catch (const MenuParseError &e) {
                            QFAIL(qPrintable(e.message()));
                        }
                    }
                }
            }
        }
        QCOMPARE(categories, 14);
        // The made-up snacks come in pages of 30 and are joined.
        QCOMPARE(cache()->getCategory(1, QJsonValue(11))->value("items").toArray().size(), 8);
        QCOMPARE(cache()->getCategory(1, QJsonValue(17))->value("items").toArray().size(), 160);
        QVERIFY(demo.backend().count("menu/category-items") > 14);
        // Eat-in prices differ and eat-in lacks the takeaway-only products.
        const QJsonArray eatIn = cache()->getCategory(2, QJsonValue(11))->value("items").toArray();
        QCOMPARE(eatIn.first().toObject().value("price").toDouble(), 9.49);
        QCOMPARE(cache()->getCategory(2, QJsonValue(15))->value("items").toArray().size(), 2);
        QCOMPARE(cache()->getCategory(1, QJsonValue(16))->value("combos").toArray().size(), 3);
    }

    // What else the demo backend answers about its menu, through the kiosk's own client.
    void demoMenuAnswers()
    {
        demo::DemoBackend demo(demo::DemoBackend::Options{});
        QVERIFY2(demo.start(0), qPrintable(demo.errorString()));
        KioskConfig::setSiteAddress(demo.siteAddress());
        KioskStorage::save({{"data", QVariantMap{{"token", demo.state().issueToken()}}}});

        std::optional<QJsonObject> result;
        bool done = false;
        auto get = [&](const QString &path, const KioskApi::Query &query) {
            done = false;
            result.reset();
            [](QString path, KioskApi::Query query, bool *done, std::optional<QJsonObject> *result) -> QCoro::Task<> {
                try {
                    *result = co_await KioskApi::get(path, query);
                } catch (const KioskApiError &) {
                    // A refusal is no answer, as the menu treats it.
                }
                *done = true;
            }(path, query, &done, &result);
            QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        };

        get("menu/search", {{"q", "CHICK"}, {"order_type", "1"}});
        QVERIFY(result.has_value());
        QStringList names;
        for (const QJsonValue &p : result->value("items").toArray())
            names << p.toObject().value("name").toString();
        // Then the made-up chicken wraps, whose names and descriptions hold "chicken" as well.
        QCOMPARE(names.mid(0, 3), QStringList({"BBQ Chicken", "Crispy Chicken Burger", "Chicken Wings"}));
        QCOMPARE(names.size(), 3 + 32);
        QCOMPARE(names.at(3), QStringLiteral("Loaded Chicken Wrap"));

        get("menu/category-items", {{"order_type", "2"}, {"category_id", "17"}, {"page", "2"}, {"per_page", "100"}});
        QVERIFY(result.has_value());
        QCOMPARE(result->value("items").toArray().size(), 60);
        QCOMPARE(result->value("combos").toArray().size(), 0); // combos come with page 1 only
        QCOMPARE(result->value("pagination").toObject().value("has_more").toBool(), false);

        get("menu/category-items", {{"order_type", "1"}, {"category_id", "99"}});
        QVERIFY(!result.has_value());
        QCOMPARE(demo.backend().requests("menu/category-items").size(), 2);
        get("menu/category-items", {{"order_type", "7"}});
        QVERIFY(!result.has_value());

        // Pictures of the menu are served.
        const QJsonObject pizzas = demo.state().menu().categoryPage(1, std::nullopt, 1, 30).value();
        const QString image = pizzas.value("items").toArray().first().toObject().value("image").toString();
        QVERIFY(QFile::exists(demo.assetsDir() + "/" + image));
        for (const QJsonValue &c : pizzas.value("available_categories").toArray())
            QVERIFY(QFile::exists(demo.assetsDir() + "/" + c.toObject().value("image").toString()));
    }
};

QTEST_GUILESS_MAIN(TestMenuCacheService)
#include "tst_menu_cache_service.moc"
