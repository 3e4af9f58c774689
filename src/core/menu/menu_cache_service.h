#pragma once

#include "core/menu/order_type.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

class QTimer;

namespace kelvo {

// A one-shot signal of the menu cache: released once, optionally with a page; waiters that come
// after the release go on at once.
class MenuCacheLatch : public QObject
{
    Q_OBJECT

public:
    bool isReleased() const { return m_released; }
    const std::optional<QJsonObject> &page() const { return m_page; }
    // The first release counts; later ones do nothing.
    void release(std::optional<QJsonObject> page = std::nullopt);
    // Completes when released; yields the page it was released with.
    static QCoro::Task<std::optional<QJsonObject>> wait(std::shared_ptr<MenuCacheLatch> latch);

signals:
    void released();

private:
    bool m_released = false;
    std::optional<QJsonObject> m_page;
};

// Loads the takeaway (1) and eat-in (2) menus in the background, so that the menu screen can
// show a category at once and Order Now can wait until the first category of both is there.
//
// A load has two phases: phase 1 fetches the first category of each order type (the page the
// menu screen opens with), phase 2 then every other category of each order type, one at a time.
// A load runs at start() and every 300 s. Pages are stored as the backend sends the "data" of
// "menu/category-items", with the "items" of all of a category's pages joined; turning them into
// products is the menu screen's work.
//
// Every clearAll/clearAndRefetch starts a new generation: a load of an older generation stops at
// its next check and stores nothing more. Waiters are never left hanging: every way out of a
// load (done, abandoned, failed, a malformed answer) releases the first-category signals and the
// in-flight signal it holds, and replacing the signals releases the old ones at once. A
// malformed answer ends the load with a log line, never with an error thrown at the caller.
class MenuCacheService : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReloadIntervalMs = 300000;
    static constexpr int kPerPage = 30;
    static constexpr const char *kCategoryItemsPath = "menu/category-items";

    static MenuCacheService *instance();

    // Runs a load now (not waited for) and (re)starts the 300 s reload.
    void start();
    // Cancels the reload.
    void stop();
    // Forgets every page and signal, abandons a running load and stops the reload.
    void clearAll();
    // Forgets everything and reloads with orderType first; completes when the new load has dealt
    // with that order type's first category (cached it or found none), at once for an order type
    // other than 1 and 2. The reload keeps running.
    QCoro::Task<> clearAndRefetch(int orderType);

    // "init_<orderType>": the first category of the order type.
    std::optional<QJsonObject> getInitial(int orderType) const;
    // "cat_<orderType>_<id>".
    std::optional<QJsonObject> getCategory(int orderType, const QJsonValue &categoryId) const;
    std::optional<QJsonObject> getCategory(int orderType, const QString &categoryId) const;

    // Whether phase 2 is fetching that category right now.
    bool isInFlight(int orderType, const QJsonValue &categoryId) const;
    // The running fetch of that category (its page, or nothing when it failed or was abandoned);
    // nothing at all when no such fetch runs.
    std::optional<QCoro::Task<std::optional<QJsonObject>>> awaitInFlight(int orderType,
                                                                        const QJsonValue &categoryId) const;

    bool isFirstCategoryReady(int orderType) const;
    // Completes at once when the first category is cached or the order type has no signal,
    // otherwise when the signal current at the call is released. Yields isFirstCategoryReady.
    QCoro::Task<bool> waitUntilFirstCategoryReady(int orderType);
    // The takeaway menu's first category is cached.
    bool isReady() const { return isFirstCategoryReady(OrderType::Takeaway); }

    bool isFetching() const { return m_isFetching; }
    bool isReloadScheduled() const;
    int generation() const { return m_generation; }
    // The cached keys, sorted.
    QStringList cachedKeys() const;

    // A category id as it appears in keys: texts as they are, whole numbers without a fraction.
    static QString idText(const QJsonValue &id);
    static QString initialKey(int orderType);
    static QString categoryKey(int orderType, const QString &categoryId);

    // Empty cache, new signals, no load, no reload; loads still on their way change nothing more.
    static void resetForTests();

signals:
    // A load has ended; complete when it got to its end in its own generation.
    void loadFinished(bool complete);
    // A page was stored, or the cache was emptied (lists that hide empty categories follow it).
    void cacheChanged();

private:
    explicit MenuCacheService(QObject *parent = nullptr);

    QCoro::Task<> fetchAll(std::optional<int> generation = std::nullopt,
                           std::optional<int> priorityOrderType = std::nullopt);
    QCoro::Task<std::optional<QJsonObject>> fetchPaginatedCategory(int orderType,
                                                                   std::optional<QString> categoryId,
                                                                   int generation, quint64 epoch);
    bool isCurrent(int generation, quint64 epoch) const;
    void releaseFirstCategory(int orderType);
    // The steps of fetchAll() that run between its requests.
    void storeFirstCategory(int orderType, const QJsonObject &page);
    void storePrecachedCategory(const QString &key, const QString &id, int orderType,
                                std::optional<QJsonObject> &page, bool current);
    // Fresh, unreleased signals for order types 1 and 2; the old ones are released.
    void renewSignals();
    // Forgets every in-flight fetch, releasing their signals without a page.
    void dropInFlight();

    QMap<QString, QJsonObject> m_pageCache;
    int m_generation = 0;
    QMap<int, QList<QJsonObject>> m_pendingCategories;
    QTimer *m_refreshTimer = nullptr;
    bool m_isFetching = false;
    QMap<int, std::shared_ptr<MenuCacheLatch>> m_firstCategoryReady;
    QHash<QString, std::shared_ptr<MenuCacheLatch>> m_inFlight;
    // Changes with resetForTests only.
    quint64 m_epoch = 0;
};

} // namespace kelvo
