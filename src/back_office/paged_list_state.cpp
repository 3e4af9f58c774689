/*
 * Pages records from the kiosk API into a list model and keeps the loading and error state that
 * the view binds to. load() raises the generation, empties the model and starts fetchFirst;
 * scrolled() and retryMore() lead to loadMore(), which starts fetchMore for the page after m_page.
 * Both coroutines keep the generation they were started with and, once resumed, drop their answer
 * if it no longer matches. Subclasses supply the path, the query and the reading of answers.
 */
#include "back_office/paged_list_state.h"

#include "core/detached_task.h"
#include "core/network_errors.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>

namespace kelvo {

RowListModel::RowListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void RowListModel::reset(const QList<QVariantMap> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
    emit countChanged();
}

// An empty list returns early, because its last index would come before its first. Qt takes an
// inclusive range: 20 rows added to 20 are announced as 20 to 39.
void RowListModel::append(const QList<QVariantMap> &rows)
{
    if (rows.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
    m_rows.append(rows);
    endInsertRows();
    emit countChanged();
}

void RowListModel::replace(int index, const QVariantMap &row)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index] = row;
    emit dataChanged(this->index(index), this->index(index), {RowRole});
}

// A valid parent is a row, and rows have no children in a flat list.
int RowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != RowRole)
        return {};
    return m_rows.at(index.row());
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    return {{RowRole, "row"}};
}

QString loadFailureText(const std::exception &error)
{
    return NetworkErrors::getFriendlyError(failureKindOf(error), QString::fromUtf8(error.what()));
}

PagedListState::PagedListState(const QColor &brandColor, QObject *parent)
    : QObject(parent),
      m_brandColor(brandColor),
      m_rows(new RowListModel(this))
{
}

// A value that is not an array gives an empty list, since toArray() then returns an empty array.
// Entries that are not objects are skipped.
QList<QVariantMap> PagedListState::mapsOf(const QJsonValue &list)
{
    QList<QVariantMap> rows;
    for (const QJsonValue &v : list.toArray()) {
        if (v.isObject())
            rows.append(v.toObject().toVariantMap());
    }
    return rows;
}

// Makes requests still on their way stale. A state that fills the list itself needs this so that a
// late answer does not replace its rows.
void PagedListState::startGeneration()
{
    ++m_generation;
}

// Emits nothing; emitLoadState() has to follow for the view to notice.
void PagedListState::setLoadState(bool loading, bool loadingMore)
{
    m_isLoading = loading;
    m_isLoadingMore = loadingMore;
}

void PagedListState::applyFirstPage(const QList<QVariantMap> &rows, int page, bool hasMore)
{
    m_rows->reset(rows);
    m_page = page;
    m_hasMore = hasMore;
    m_isLoading = false;
    m_isLoadingMore = false;
    m_loadError.clear();
    m_moreError.clear();
    emit loadStateChanged();
}

void PagedListState::load()
{
    // Has to come before m_generation is passed to fetchFirst, so that the new request matches and
    // older ones do not.
    startGeneration();
    // The list is reset before the request leaves.
    m_isLoading = true;
    m_isLoadingMore = false;
    m_page = 1;
    m_hasMore = true;
    m_loadError.clear();
    m_moreError.clear();
    m_rows->reset({});
    emit loadStateChanged();
    runDetached(fetchFirst(m_generation), "back office: first page");
}

void PagedListState::loadMore()
{
    if (m_isLoading || m_isLoadingMore || !m_hasMore || !m_moreError.isEmpty() || !m_loadError.isEmpty())
        return;
    // Set before the request starts, so that further scroll events do not ask for the same page
    // again.
    m_isLoadingMore = true;
    emit loadStateChanged();
    runDetached(fetchMore(m_generation, m_page + 1), "back office: further page");
}

// The error is cleared first, since loadMore() refuses to run while one is set. A failure does not
// advance m_page, so after page 2 failed, page 2 is asked for again.
void PagedListState::retryMore()
{
    if (m_moreError.isEmpty())
        return;
    m_moreError.clear();
    loadMore();
}

// With content 1000 high in a 600 high view, maxY is 400 and the next page is asked for from 200
// on. Content shorter than the view gives maxY 0, so a contentY of 0 already qualifies.
void PagedListState::scrolled(double contentY, double contentHeight, double viewHeight)
{
    const double maxY = std::max(0.0, contentHeight - viewHeight);
    if (contentY >= maxY - kPagingDistance)
        loadMore();
}

QCoro::Task<void> PagedListState::fetchFirst(int generation)
{
    QPointer<PagedListState> self(this);
    const QString requestPath = path();
    QJsonValue data;
    QString failure;
    try {
        data = co_await KioskApi::getData(requestPath, buildParams(1));
    } catch (const std::exception &e) {
        failure = loadFailureText(e);
    }
    // The flags now belong to whatever raised the generation, so a stale answer leaves them alone.
    if (!self || generation != self->m_generation)
        co_return; // the page went, or the filters changed meanwhile
    if (!failure.isEmpty()) {
        self->m_isLoading = false;
        self->m_hasMore = false;
        self->m_loadError = failure;
        qWarning().noquote() << self->logPrefix() + QStringLiteral(" (%1): page 1 failed: %2").arg(requestPath, failure);
        emit self->loadStateChanged();
        co_return;
    }
    const QJsonObject object = data.toObject();
    const QList<QVariantMap> rows = self->rowsOf(object);
    if (!self->logPrefix().isEmpty())
        qInfo().noquote() << self->logPrefix() + QStringLiteral(" (%1): page 1, %2 records").arg(requestPath).arg(rows.size());
    // The hook runs before the rows enter the model and before loadStateChanged, so what a
    // subclass stores in it is in place when the view updates.
    self->firstPageArrived(object, rows);
    self->applyFirstPage(rows, 1, self->hasMoreOf(object, int(rows.size())));
}

QCoro::Task<void> PagedListState::fetchMore(int generation, int page)
{
    QPointer<PagedListState> self(this);
    const QString requestPath = path();
    QJsonValue data;
    QString failure;
    try {
        data = co_await KioskApi::getData(requestPath, buildParams(page));
    } catch (const std::exception &e) {
        failure = loadFailureText(e);
    }
    if (!self || generation != self->m_generation)
        co_return;
    self->m_isLoadingMore = false;
    if (!failure.isEmpty()) {
        // The list stays as it is and ends with a retry row.
        self->m_moreError = failure;
        qWarning().noquote() << self->logPrefix() + QStringLiteral(" (%1): page %2 failed: %3").arg(requestPath).arg(page).arg(failure);
        emit self->loadStateChanged();
        co_return;
    }
    const QJsonObject object = data.toObject();
    const QList<QVariantMap> rows = self->rowsOf(object);
    if (!self->logPrefix().isEmpty())
        qInfo().noquote() << self->logPrefix() + QStringLiteral(" (%1): page %2, %3 records").arg(requestPath).arg(page).arg(rows.size());
    self->m_page = page;
    self->m_hasMore = self->hasMoreOf(object, int(rows.size()));
    self->m_rows->append(rows);
    // Unlike on the first page, the new rows are already in the model when this hook runs.
    self->furtherPageArrived(object);
    emit self->loadStateChanged();
}

} // namespace kelvo
