/*
 * Loads the daily reports for the chosen dates and kiosk, and keeps answers in a cache shared by
 * every instance in the process. load() either restores a fresh entry or hands over to
 * PagedListState, whose answers come back through firstPageArrived and furtherPageArrived and are
 * written to the cache there. Filter setters change their members first and then go through
 * filterChanged, which drops the matching entry and loads again. The chart follows the row model's
 * signals, while the summary is passed to it by setSummary.
 */
#include "back_office/reports_state.h"

#include "back_office/back_office_format.h"
#include "back_office/date_picker_state.h"
#include "core/detached_task.h"
#include "core/kiosk_config.h"
#include "printing/staff_prints.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QPointer>

namespace kelvo {

using namespace BackOffice;

namespace {

// One filter combination's whole list as far as it was loaded: records holds the rows of all pages
// up to page, not just those of the first.
struct CacheEntry {
    qint64 fetchedAtMs = 0;
    bool hasMore = false;
    QList<QVariantMap> kiosks;
    int page = 1;
    QList<QVariantMap> records;
    std::optional<QVariantMap> summary;
};

QHash<QString, CacheEntry> &cache()
{
    static QHash<QString, CacheEntry> entries;
    return entries;
}

std::function<qint64()> &clock()
{
    static std::function<qint64()> c;
    return c;
}

qint64 nowMs()
{
    return clock() ? clock()() : QDateTime::currentMSecsSinceEpoch();
}

// An absent or malformed summary gives nullopt, on which the callers leave the summary they hold
// untouched.
std::optional<QVariantMap> summaryOf(const QJsonObject &data)
{
    const QJsonValue s = data.value(QStringLiteral("summary"));
    if (!s.isObject())
        return std::nullopt;
    return s.toObject().toVariantMap();
}

} // namespace

ReportsState::ReportsState(const QColor &brandColor, QObject *parent)
    : PagedListState(brandColor, parent),
      m_chart(new ReportChartModel(this))
{
    // The chart is rebuilt from all loaded rows each time, since a further page may bring more
    // rows for a day that already has a bar.
    auto follow = [this] { m_chart->setRows(rows()->rows()); };
    connect(rows(), &QAbstractItemModel::modelReset, this, follow);
    connect(rows(), &QAbstractItemModel::rowsInserted, this, follow);
    // The summary is shown only once loading has ended.
    connect(this, &PagedListState::loadStateChanged, this, &ReportsState::summaryChanged);
}

Route ReportsState::makeRoute(const QColor &brandColor)
{
    auto *state = new ReportsState(brandColor);
    state->load();
    return Route::page(QString(), kView, state);
}

void ReportsState::setClockForTests(std::function<qint64()> c)
{
    clock() = std::move(c);
}

void ReportsState::resetCacheForTests()
{
    cache().clear();
    clock() = {};
}

// Holds every filter that buildParams sends; a filter added there must be added here too, or two
// different views would share one entry. The page number stays out because an entry covers all
// pages loaded so far.
QString ReportsState::cacheKey() const
{
    return formatParamDate(m_fromDate.value_or(QDate())) + QLatin1Char('|') + formatParamDate(m_toDate.value_or(QDate()))
        + QLatin1Char('|') + m_selectedKioskId.value_or(QString());
}

KioskApiQuery ReportsState::buildParams(int page) const
{
    KioskApiQuery q;
    q.insert(QStringLiteral("limit"), QString::number(kPageSize));
    q.insert(QStringLiteral("page"), QString::number(page));
    if (m_fromDate)
        q.insert(QStringLiteral("from_date"), formatParamDate(*m_fromDate));
    if (m_toDate)
        q.insert(QStringLiteral("to_date"), formatParamDate(*m_toDate));
    if (m_selectedKioskId)
        q.insert(QStringLiteral("kiosk_id"), *m_selectedKioskId);
    return q;
}

QString ReportsState::fromText() const
{
    return m_fromDate ? formatChipDate(*m_fromDate) : QString();
}

QString ReportsState::toText() const
{
    return m_toDate ? formatChipDate(*m_toDate) : QString();
}

QVariantList ReportsState::kioskOptions() const
{
    if (m_kiosks.isEmpty())
        return {};
    // "All Kiosks" takes index 0, so kiosk i of m_kiosks sits at i + 1. selectedKioskIndex and
    // chooseKiosk count on this shift.
    QVariantList options{QVariantMap{{QStringLiteral("value"), QString()}, {QStringLiteral("label"), QStringLiteral("All Kiosks")}}};
    for (const QVariantMap &kiosk : m_kiosks) {
        const QVariant name = kiosk.value(QStringLiteral("name"));
        options.append(QVariantMap{{QStringLiteral("value"), textOf(kiosk.value(QStringLiteral("id")))},
                                   {QStringLiteral("label"), isPresent(name) ? textOf(name) : QStringLiteral("Kiosk")}});
    }
    return options;
}

int ReportsState::selectedKioskIndex() const
{
    if (!m_selectedKioskId)
        return 0;
    for (int i = 0; i < m_kiosks.size(); ++i) {
        if (textOf(m_kiosks.at(i).value(QStringLiteral("id"))) == *m_selectedKioskId)
            return i + 1;
    }
    return 0;
}

QVariantMap ReportsState::summaryTexts() const
{
    const QString symbol = KioskConfig::currencySymbol();
    const QVariantMap s = m_summary.value_or(QVariantMap());
    return {{QStringLiteral("cash"), moneyText(s.value(QStringLiteral("cash_amount")), symbol)},
            {QStringLiteral("card"), moneyText(s.value(QStringLiteral("card_amount")), symbol)},
            {QStringLiteral("total"), moneyText(s.value(QStringLiteral("total_amount")), symbol)}};
}

void ReportsState::setSummary(const std::optional<QVariantMap> &summary)
{
    m_summary = summary;
    m_chart->setSummary(summary);
    emit summaryChanged();
}

// The selected index is looked up by id in this list, so a new list can move it; hence
// filtersChanged as well, sent after the options themselves have changed.
void ReportsState::setKiosks(const QList<QVariantMap> &kiosks)
{
    m_kiosks = kiosks;
    emit kiosksChanged();
    emit filtersChanged();
}

void ReportsState::load()
{
    const QString key = cacheKey();
    const qint64 now = nowMs();
    const auto it = cache().constFind(key);
    // An entry aged 299,999 ms is still used; at exactly 300,000 ms the backend is asked.
    if (it != cache().cend() && now - it->fetchedAtMs < kCacheLifeMs) {
        // A copy, because the signals sent below could lead to a change of the cache, which would
        // invalidate the iterator.
        const CacheEntry entry = *it;
        // Further pages loaded here extend this same entry.
        m_requestKey = key;
        startGeneration(); // whatever is on its way belongs to an older view of the page
        // The page number goes along because the records may span several pages, for instance 60
        // rows with page 3.
        applyFirstPage(entry.records, entry.page, entry.hasMore);
        if (entry.summary)
            setSummary(entry.summary);
        if (!entry.kiosks.isEmpty())
            setKiosks(entry.kiosks);
        return;
    }
    // The key and time are those of the request: an answer is cached under the filters it was
    // asked for.
    m_requestKey = key;
    // Age counts from the request, not the answer: one that took 4 s to arrive is served for 296 s
    // more.
    m_requestStartedMs = now;
    PagedListState::load();
}

QList<QVariantMap> ReportsState::rowsOf(const QJsonObject &data) const
{
    return mapsOf(data.value(QStringLiteral("records")));
}

// Only a boolean true means more; a missing or differently typed value ends the list, even after a
// full page of 20 rows.
bool ReportsState::hasMoreOf(const QJsonObject &data, int) const
{
    return data.value(QStringLiteral("has_more")).toBool(false);
}

void ReportsState::firstPageArrived(const QJsonObject &data, const QList<QVariantMap> &records)
{
    const std::optional<QVariantMap> summary = summaryOf(data);
    const QList<QVariantMap> kiosks = mapsOf(data.value(QStringLiteral("kiosks")));
    CacheEntry entry;
    entry.fetchedAtMs = m_requestStartedMs;
    entry.hasMore = hasMoreOf(data, int(records.size()));
    entry.kiosks = kiosks;
    entry.page = 1;
    entry.records = records;
    entry.summary = summary;
    cache().insert(m_requestKey, entry);
    if (summary)
        setSummary(summary);
    if (!kiosks.isEmpty())
        setKiosks(kiosks);
}

// Replaces the entry with the list as it now stands, so the new page must already be in rows(),
// page() and hasMore() when this is called.
void ReportsState::furtherPageArrived(const QJsonObject &data)
{
    const std::optional<QVariantMap> summary = summaryOf(data);
    CacheEntry entry;
    // The time is renewed for the earlier rows too: a first page requested at 0 s and a second
    // arriving at 200 s are both served until 500 s.
    entry.fetchedAtMs = nowMs();
    entry.hasMore = hasMore();
    entry.kiosks = m_kiosks;
    entry.page = page();
    entry.records = rows()->rows();
    entry.summary = summary ? summary : m_summary;
    cache().insert(m_requestKey, entry);
    if (summary)
        setSummary(summary);
}

// Must run after the filter members are set, since cacheKey reads them. Removing the entry makes
// load() miss the cache, so picking the same value again also fetches anew.
void ReportsState::filterChanged()
{
    emit filtersChanged();
    cache().remove(cacheKey());
    load();
}

void ReportsState::pickDate(bool isFrom)
{
    if (!isFrom && !toEnabled())
        return;
    runDetached(askDate(isFrom), "reports: date");
}

QCoro::Task<void> ReportsState::askDate(bool isFrom)
{
    QPointer<ReportsState> self(this);
    const QDate today = QDate::currentDate();
    QDate first, initial;
    if (isFrom) {
        first = QDate(kFirstYear, 1, 1);
        initial = m_fromDate.value_or(today);
    } else {
        // To can lie between From and today. The calendar opens on the current To if it is in that
        // range, else on From.
        first = m_fromDate.value_or(today);
        initial = m_toDate && *m_toDate >= first ? *m_toDate : first;
    }
    const std::optional<QDate> picked = co_await DatePickerState::ask(first, today, initial, brandColor());
    // The page may have been destroyed while the picker was open, so self is checked before any
    // member is touched. A picker closed without a date changes no filter and sends no request.
    if (!self || !picked)
        co_return;
    self->applyPickedDate(isFrom, *picked);
}

void ReportsState::applyPickedDate(bool isFrom, QDate day)
{
    if (isFrom) {
        m_fromDate = day;
        // A From of 12 March clears a To of 10 March, as the range would otherwise run backwards.
        if (m_toDate && *m_toDate < day) // a To equal to From stays
            m_toDate.reset();
    } else {
        m_toDate = day;
    }
    filterChanged();
}

void ReportsState::chooseKiosk(int index)
{
    // Index 0 and anything outside the list mean no kiosk filter.
    if (index <= 0 || index > m_kiosks.size())
        m_selectedKioskId.reset();
    else
        m_selectedKioskId = textOf(m_kiosks.at(index - 1).value(QStringLiteral("id")));
    filterChanged();
}

// All three go before the single filterChanged, so clearing costs one request rather than three.
void ReportsState::clearFilters()
{
    m_fromDate.reset();
    m_toDate.reset();
    m_selectedKioskId.reset();
    filterChanged();
}

void ReportsState::print(int row)
{
    if (row < 0 || row >= rows()->rowCount())
        return;
    // Taken by value: the list may be reloaded while the print is still being prepared.
    const QVariantMap record = rows()->at(row);
    // A page closed while the day's orders are fetched prints nothing.
    const QPointer<QObject> page(this);
    runDetached(runWithPrintLoader(this, [record, page] { return StaffPrints::printDailyReport(record, page); }),
                "reports: print");
}

QVariantMap ReportsState::card(const QVariantMap &record) const
{
    return cardOf(record, KioskConfig::currencySymbol());
}

QVariantMap ReportsState::cardOf(const QVariantMap &record, const QString &currencySymbol)
{
    QStringList names;
    // Empty names are left out before joining, so a record with just one of them shows no stray
    // dash.
    for (const char *key : {"vendor_name", "branch_name"}) {
        const QString t = textOf(record.value(QLatin1String(key)));
        if (!t.isEmpty())
            names.append(t);
    }
    const QVariant orders = record.value(QStringLiteral("total_orders"));
    // A missing count reads "0 orders"; only the exact text "1" takes the singular.
    const QString count = isPresent(orders) ? textOf(orders) : QStringLiteral("0");
    return {
        {QStringLiteral("date"), formatReportDate(textOf(record.value(QStringLiteral("order_date"))))},
        {QStringLiteral("subtitle"), names.join(QStringLiteral(" - "))},
        {QStringLiteral("badge"), count + (count == QLatin1String("1") ? QStringLiteral(" order") : QStringLiteral(" orders"))},
        {QStringLiteral("cash"), moneyText(record.value(QStringLiteral("cash_amount")), currencySymbol)},
        {QStringLiteral("card"), moneyText(record.value(QStringLiteral("card_amount")), currencySymbol)},
        {QStringLiteral("total"), moneyText(record.value(QStringLiteral("total_amount")), currencySymbol)},
    };
}

} // namespace kelvo
