/*
 * Loads the menu's category pages ahead of use and keeps them in memory by order type. A load
 * first fetches the first category of each order type, which also names the others, then fetches
 * those one at a time. Callers read the cache directly or wait on a latch, which is released on
 * success and failure alike, so after waiting they must look at the result. Clearing raises the
 * generation; a load compares its own generation after each wait and drops what belongs to an
 * older one. The epoch does the same for a test reset.
 */
#include "core/menu/menu_cache_service.h"
#include "core/detached_task.h"

#include "core/time_scale.h"
#include "core/kiosk_api.h"

#include <QCoroSignal>
#include <QDebug>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <exception>
#include <stdexcept>

namespace kelvo {

namespace {

constexpr const char *kLog = "[MenuCache]";

// An answer that does not have the shape of a category page.
class MalformedMenu : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

void log(const QString &line)
{
    qInfo().noquote() << kLog << line;
}

// "items" or "available_categories" of a page: absent or null is empty, anything but an array
// is malformed.
QJsonArray arrayOf(const QJsonObject &page, const char *key)
{
    const QJsonValue value = page.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw MalformedMenu(std::string("\"") + key + "\" is not an array");
    return value.toArray();
}

} // namespace

// ---- latch ---------------------------------------------------------------------------------

void MenuCacheLatch::release(std::optional<QJsonObject> page)
{
    // The first release wins: a later one, such as the clean-up at the end of a load, cannot
    // replace the page already handed out.
    if (m_released)
        return;
    m_released = true;
    // The page is stored before the signal, because wait reads it as soon as it resumes.
    m_page = std::move(page);
    emit released();
}

QCoro::Task<std::optional<QJsonObject>> MenuCacheLatch::wait(std::shared_ptr<MenuCacheLatch> latch)
{
    // A latch released earlier will not signal again, so waiting for the signal then would never
    // end. The shared pointer taken by value keeps the latch alive in the coroutine even after the
    // service has dropped it from its maps.
    if (!latch->isReleased())
        co_await qCoro(latch.get(), &MenuCacheLatch::released);
    co_return latch->page();
}

// ---- service -------------------------------------------------------------------------------

MenuCacheService::MenuCacheService(QObject *parent)
    : QObject(parent),
      m_refreshTimer(new QTimer(this))
{
    m_pendingCategories = {{OrderType::Takeaway, {}}, {OrderType::EatIn, {}}};
    m_firstCategoryReady = {{OrderType::Takeaway, std::make_shared<MenuCacheLatch>()},
                            {OrderType::EatIn, std::make_shared<MenuCacheLatch>()}};
    // The reload does not clear the cache first, so pages stay readable while it runs. A tick
    // during a running load does nothing, because fetchAll returns at once.
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { fetchAll(); });
}

MenuCacheService *MenuCacheService::instance()
{
    // Lives for the process; loads on their way may still reach it while the process ends.
    static MenuCacheService *self = new MenuCacheService;
    return self;
}

QString MenuCacheService::idText(const QJsonValue &id)
{
    // Ids become text so that the number 12 and the string "12" lead to the same cache key.
    if (id.isString())
        return id.toString();
    if (id.isDouble()) {
        const double v = id.toDouble();
        // Below this bound (2 to the power 53) a double holds each whole number exactly, so 12.0
        // becomes "12" with no exponent or fraction. Other numbers take the shortest exact form,
        // such as "12.5".
        if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9007199254740992.0)
            return QString::number(qint64(v));
        return QString::number(v, 'g', QLocale::FloatingPointShortest);
    }
    if (id.isBool())
        return id.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (id.isNull() || id.isUndefined())
        return QStringLiteral("null");
    return id.toVariant().toString();
}

QString MenuCacheService::initialKey(int orderType)
{
    return QStringLiteral("init_%1").arg(orderType);
}

QString MenuCacheService::categoryKey(int orderType, const QString &categoryId)
{
    return QStringLiteral("cat_%1_%2").arg(orderType).arg(categoryId);
}

void MenuCacheService::start()
{
    // Loads now and lets the timer count from now. Calling start during a running load only
    // restarts the timer.
    runDetached(fetchAll(), "menu cache load");
    m_refreshTimer->stop();
    m_refreshTimer->setInterval(TimeScale::scaled(kReloadIntervalMs));
    m_refreshTimer->start();
}

void MenuCacheService::stop()
{
    m_refreshTimer->stop();
}

bool MenuCacheService::isReloadScheduled() const
{
    return m_refreshTimer->isActive();
}

void MenuCacheService::renewSignals()
{
    // The new latches are in place before the old ones are released, so a waiter that resumes and
    // waits again gets a fresh latch and not the one just released.
    const auto old = m_firstCategoryReady;
    m_firstCategoryReady = {{OrderType::Takeaway, std::make_shared<MenuCacheLatch>()},
                            {OrderType::EatIn, std::make_shared<MenuCacheLatch>()}};
    // Whoever waits on the old signals (Order Now) goes on at once and finds the cache empty; the
    // menu screen then loads what it needs itself.
    for (const auto &latch : old)
        latch->release();
}

void MenuCacheService::dropInFlight()
{
    // The map is copied and emptied before the release, so a waiter that resumes no longer finds
    // its category in flight. The latches are released without a page, which tells waiters that
    // this load brings them nothing.
    const auto old = m_inFlight;
    m_inFlight.clear();
    for (const auto &latch : old)
        latch->release();
}

void MenuCacheService::clearAll()
{
    // Raised first, so that a load under way sees itself as outdated when its request returns and
    // stores nothing in the emptied cache.
    ++m_generation;
    m_pageCache.clear();
    dropInFlight();
    renewSignals();
    m_pendingCategories = {{OrderType::Takeaway, {}}, {OrderType::EatIn, {}}};
    stop();
    log(QStringLiteral("All cache cleared."));
    emit cacheChanged();
}

QCoro::Task<> MenuCacheService::clearAndRefetch(int orderType)
{
    // The same steps as clearAll, but the reload timer is left as it is. The new generation is
    // kept in g and given to the new load.
    const int g = ++m_generation;
    m_pageCache.clear();
    dropInFlight();
    // Must come before fetchAll, which copies the current latches at its start and releases those
    // copies at its end.
    renewSignals();
    // The older load may still be waiting for an answer; with the flag set, fetchAll would return
    // without loading.
    m_isFetching = false;
    m_pendingCategories = {{OrderType::Takeaway, {}}, {OrderType::EatIn, {}}};
    emit cacheChanged();
    runDetached(fetchAll(g, orderType), "menu cache reload");
    // Ends when the first category of this order type is cached, or when its latch is released
    // without one; the other categories may still be loading.
    co_await waitUntilFirstCategoryReady(orderType);
}

std::optional<QJsonObject> MenuCacheService::getInitial(int orderType) const
{
    // Empty means not cached, whether the page was never loaded, failed or was cleared.
    const auto it = m_pageCache.constFind(initialKey(orderType));
    if (it == m_pageCache.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QJsonObject> MenuCacheService::getCategory(int orderType, const QJsonValue &categoryId) const
{
    return getCategory(orderType, idText(categoryId));
}

std::optional<QJsonObject> MenuCacheService::getCategory(int orderType, const QString &categoryId) const
{
    const auto it = m_pageCache.constFind(categoryKey(orderType, categoryId));
    if (it == m_pageCache.constEnd())
        return std::nullopt;
    return *it;
}

bool MenuCacheService::isInFlight(int orderType, const QJsonValue &categoryId) const
{
    return m_inFlight.contains(categoryKey(orderType, idText(categoryId)));
}

std::optional<QCoro::Task<std::optional<QJsonObject>>>
MenuCacheService::awaitInFlight(int orderType, const QJsonValue &categoryId) const
{
    // No task means that nobody is loading this category, so the caller has to fetch it. A task
    // that yields no page means that the load failed or was dropped meanwhile.
    const auto latch = m_inFlight.value(categoryKey(orderType, idText(categoryId)));
    if (!latch)
        return std::nullopt;
    return MenuCacheLatch::wait(latch);
}

bool MenuCacheService::isFirstCategoryReady(int orderType) const
{
    return m_pageCache.contains(initialKey(orderType));
}

QCoro::Task<bool> MenuCacheService::waitUntilFirstCategoryReady(int orderType)
{
    if (isFirstCategoryReady(orderType))
        co_return true;
    // An order type other than the two known ones has no latch, and the answer is false at once.
    // After a failed load the latch is already released, so the wait below does not block either.
    const auto latch = m_firstCategoryReady.value(orderType);
    if (!latch)
        co_return false;
    // The service may be gone when the wait ends, so it is checked before the cache is read.
    QPointer<MenuCacheService> self(this);
    co_await MenuCacheLatch::wait(latch);
    // The release alone proves nothing, since failures and clears release too; only the cached
    // page counts.
    co_return self && self->isFirstCategoryReady(orderType);
}

QStringList MenuCacheService::cachedKeys() const
{
    return m_pageCache.keys();
}

bool MenuCacheService::isCurrent(int generation, quint64 epoch) const
{
    // The generation changes with each clear, the epoch only with resetForTests. A load has to
    // match both before it may store anything.
    return m_generation == generation && m_epoch == epoch;
}

void MenuCacheService::releaseFirstCategory(int orderType)
{
    if (const auto latch = m_firstCategoryReady.value(orderType))
        latch->release();
}

void MenuCacheService::resetForTests()
{
    MenuCacheService *self = instance();
    // A new epoch makes loads left from before end without touching the fetching flag or sending
    // loadFinished, so they cannot disturb the next test.
    ++self->m_epoch;
    ++self->m_generation;
    self->m_refreshTimer->stop();
    self->m_pageCache.clear();
    self->dropInFlight();
    self->renewSignals();
    self->m_pendingCategories = {{OrderType::Takeaway, {}}, {OrderType::EatIn, {}}};
    self->m_isFetching = false;
}

// ---- loading -------------------------------------------------------------------------------

QCoro::Task<std::optional<QJsonObject>>
MenuCacheService::fetchPaginatedCategory(int orderType, std::optional<QString> categoryId, int generation,
                                         quint64 epoch)
{
    int page = 1;
    QJsonArray items;
    std::optional<QJsonObject> first;
    const QString where = categoryId ? QStringLiteral("cat=%1 ot=%2").arg(*categoryId).arg(orderType)
                                     : QStringLiteral("first category of ot=%1").arg(orderType);

    // Pages are asked for one after the other, and the load's validity is checked before each
    // request as well as after it.
    while (isCurrent(generation, epoch)) {
        KioskApi::Query params{{QStringLiteral("order_type"), QString::number(orderType)},
                               {QStringLiteral("per_page"), QString::number(kPerPage)},
                               {QStringLiteral("page"), QString::number(page)}};
        // Without a category id the parameter is left out; that is how the first category is
        // requested.
        if (categoryId)
            params.insert(QStringLiteral("category_id"), *categoryId);
        std::optional<QJsonObject> answer;
        try {
            answer = co_await KioskApi::get(QString::fromLatin1(kCategoryItemsPath), params);
        } catch (const KioskApiError &) {
            // A page that failed is a page without items: the pages so far stand. The client has
            // logged why.
        }
        // A failed first page gives no result, while a failed later page ends the loop with the
        // items so far. An outdated load may also return what it has; fetchAll checks again and
        // discards it.
        if (!isCurrent(generation, epoch) || !answer) {
            if (!first)
                co_return std::nullopt;
            break;
        }
        // The first page supplies every field of the result except items, including the id and the
        // category list.
        if (!first)
            first = answer;
        for (const QJsonValue &item : arrayOf(*answer, "items")) {
            // Such an entry cannot be a product; the category's other products still count.
            if (!item.isObject()) {
                log(QStringLiteral("Skipped an item that is not an object in %1 page=%2").arg(where).arg(page));
                continue;
            }
            items.append(item);
        }
        // An answer without pagination is taken as the only page.
        const QJsonValue pagination = answer->value(QStringLiteral("pagination"));
        if (pagination.isUndefined() || pagination.isNull())
            break;
        ++page;
        const QJsonValue hasMore = pagination.toObject().value(QStringLiteral("has_more"));
        // Only a real JSON true continues; a missing value, 1 or "true" ends the paging.
        if (!(hasMore.isBool() && hasMore.toBool()))
            break;
    }
    if (!first)
        co_return std::nullopt;
    // Replaces the first page's items with those of all pages: pages of 3, 3 and 1 items give one
    // list of 7.
    first->insert(QStringLiteral("items"), items);
    co_return first;
}

// A first category's page: cached under the order type's first key and its own, the other
// categories queued for the second phase, and whoever waits on the first category let go.
// Checked before anything is stored, so that a malformed page leaves no trace.
void MenuCacheService::storeFirstCategory(int t, const QJsonObject &page)
{
    const QJsonArray categories = arrayOf(page, "available_categories");
    for (const QJsonValue &c : categories) {
        if (!c.isObject())
            throw MalformedMenu("a category of \"available_categories\" is not an object");
    }
    const QJsonValue pageId = page.value(QStringLiteral("id"));
    const bool hasId = !pageId.isUndefined() && !pageId.isNull();
    const QString id = hasId ? idText(pageId) : QString();
    m_pageCache.insert(initialKey(t), page);
    // Stored a second time under its own id, so that getCategory finds it and the second phase
    // does not fetch it again.
    if (hasId)
        m_pageCache.insert(categoryKey(t, id), page);
    emit cacheChanged();
    if (m_pendingCategories.contains(t)) {
        for (const QJsonValue &c : categories) {
            const QJsonObject category = c.toObject();
            // The page's own category is already cached: with page id 5 and categories 5, 6 and 7,
            // only 6 and 7 are queued.
            if (idText(category.value(QStringLiteral("id"))) != idText(pageId))
                m_pendingCategories[t].append(category);
        }
    }
    const auto latch = m_firstCategoryReady.value(t);
    // On a timed reload the latch is usually released already, so the message appears once per set
    // of latches.
    if (latch && !latch->isReleased()) {
        log(QStringLiteral("Phase-1 READY for order_type=%1 (first cat=%2, items=%3)")
                .arg(t)
                .arg(hasId ? id : QStringLiteral("null"))
                .arg(page.value(QStringLiteral("items")).toArray().size()));
        latch->release();
    }
}

// A pre-cached category's page: kept while its load is still the current one, else dropped
// (page is emptied, so that nobody waiting on it takes a page of an older menu).
void MenuCacheService::storePrecachedCategory(const QString &key, const QString &id, int t,
                                              std::optional<QJsonObject> &page, bool current)
{
    if (!current) {
        page.reset();
        return;
    }
    if (page) {
        m_pageCache.insert(key, *page);
        emit cacheChanged();
        log(QStringLiteral("Phase-2 cached cat=%1 items=%2").arg(id).arg(page->value(QStringLiteral("items")).toArray().size()));
    } else {
        log(QStringLiteral("Phase-2 NULL for cat=%1 ot=%2").arg(id).arg(t));
    }
}

QCoro::Task<> MenuCacheService::fetchAll(std::optional<int> generation, std::optional<int> priorityOrderType)
{
    // One load at a time: a second call returns without waiting for the running one and without
    // sending loadFinished.
    if (m_isFetching)
        co_return;
    m_isFetching = true;
    // Both marks are taken before the first wait, so any later clear or reset shows up as a
    // difference.
    const int g = generation.value_or(m_generation);
    const quint64 epoch = m_epoch;
    m_pendingCategories = {{OrderType::Takeaway, {}}, {OrderType::EatIn, {}}};
    // The signals this load answers for: whatever way it ends, they are released.
    const auto firstCategorySignals = m_firstCategoryReady;
    QString inFlightKey;
    std::shared_ptr<MenuCacheLatch> inFlightLatch;
    bool complete = false;

    QList<int> order;
    // The order holds for both phases: with eat-in as priority, all its queued categories are
    // fetched before those of takeaway.
    if (!priorityOrderType)
        order = {OrderType::Takeaway, OrderType::EatIn};
    else
        order = {*priorityOrderType, *priorityOrderType == OrderType::Takeaway ? OrderType::EatIn : OrderType::Takeaway};

    // An exception, such as a malformed page, ends the whole load, not just that category. Pages
    // stored before it stay cached.
    try {
        // Phase 1: the first category of each order type.
        for (const int t : order) {
            if (m_generation != g) {
                log(QStringLiteral("Phase-1 cancelled (gen mismatch) for ot=%1").arg(t));
                break;
            }
            log(QStringLiteral("Phase-1: fetching first category for order_type=%1").arg(t));
            const std::optional<QJsonObject> page = co_await fetchPaginatedCategory(t, std::nullopt, g, epoch);
            if (m_epoch != epoch)
                break;
            if (m_generation != g) {
                log(QStringLiteral("Phase-1 result discarded (gen mismatch) for ot=%1").arg(t));
                break;
            }
            if (!page) {
                log(QStringLiteral("Phase-1 NULL for order_type=%1 — skip").arg(t));
                // Released though nothing was cached, so that waiters learn of the failure now and
                // not at the end of the whole load.
                releaseFirstCategory(t);
                continue;
            }
            storeFirstCategory(t, *page);
        }

        // Phase 2: every other category, one at a time.
        for (const int t : order) {
            while (m_epoch == epoch && !m_pendingCategories.value(t).isEmpty()) {
                // Checked before taking: after a refresh the queue belongs to the new load, and a
                // category taken off it here would never be fetched.
                if (m_generation != g) {
                    log(QStringLiteral("Phase-2 cancelled (gen mismatch) for ot=%1").arg(t));
                    break;
                }
                const QJsonObject category = m_pendingCategories[t].takeFirst();
                const QString id = idText(category.value(QStringLiteral("id")));
                const QString key = categoryKey(t, id);
                // A category listed twice is fetched once; the repeated entry is simply taken off
                // the queue.
                if (m_pageCache.contains(key))
                    continue;
                inFlightKey = key;
                inFlightLatch = std::make_shared<MenuCacheLatch>();
                // Registered before the request starts, so that a caller who wants this category
                // meanwhile can wait for it through awaitInFlight.
                m_inFlight.insert(key, inFlightLatch);
                log(QStringLiteral("Phase-2: pre-caching cat=%1 for ot=%2").arg(id).arg(t));
                std::optional<QJsonObject> page = co_await fetchPaginatedCategory(t, id, g, epoch);
                // Stores before the release below, so that a resumed waiter also finds the page in
                // the cache. For an outdated load it empties page, and the latch then hands out
                // nothing.
                storePrecachedCategory(key, id, t, page, isCurrent(g, epoch));
                inFlightLatch->release(page);
                // After a clear the same key may belong to a newer load's latch; only this load's
                // own entry may be removed.
                if (m_inFlight.value(key) == inFlightLatch)
                    m_inFlight.remove(key);
                // An empty latch tells the clean-up after the catch blocks that no category is
                // left open.
                inFlightLatch.reset();
                inFlightKey.clear();
            }
        }

        if (isCurrent(g, epoch)) {
            log(QStringLiteral("All done. Keys: [%1]").arg(cachedKeys().join(QStringLiteral(", "))));
            // Complete means that the load reached its end while still current; a category that
            // gave no page does not change that.
            complete = true;
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("Load failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        log(QStringLiteral("Load failed: unknown error"));
    }

    // Every way out: nobody is left waiting on what this load was to deliver.
    if (inFlightLatch) {
        // Reached with a latch only when an exception cut a category short; its waiters resume
        // without a page.
        inFlightLatch->release();
        if (m_inFlight.value(inFlightKey) == inFlightLatch)
            m_inFlight.remove(inFlightKey);
    }
    // Releases the copies taken at the start, not the members, which a clear may have replaced
    // with latches of a newer load. Those already released ignore the call.
    for (const auto &latch : firstCategorySignals)
        latch->release();
    if (m_epoch == epoch)
        m_isFetching = false;
    // Sent for failed and cancelled loads too, with false, but not after a test reset.
    if (m_epoch == epoch)
        emit loadFinished(complete);
}

} // namespace kelvo
