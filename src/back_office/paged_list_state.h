#pragma once

#include "core/kiosk_api.h"

#include <QAbstractListModel>
#include <QColor>
#include <QJsonObject>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

namespace kelvo {

// The records of a back office list as a model of maps (role "row"), so that a further page is
// appended without the view rebuilding the rows it already shows.
class RowListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a list state")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { RowRole = Qt::UserRole + 1 };

    explicit RowListModel(QObject *parent = nullptr);

    void reset(const QList<QVariantMap> &rows);
    void append(const QList<QVariantMap> &rows);
    void replace(int index, const QVariantMap &row);
    const QList<QVariantMap> &rows() const { return m_rows; }
    QVariantMap at(int index) const { return m_rows.value(index); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE QVariantMap get(int index) const { return at(index); }

signals:
    void countChanged();

private:
    QList<QVariantMap> m_rows;
};

// What the three paged back office lists share: a first page that resets the list, further pages
// asked for one at a time as the list nears its end, and the failures shown as such ("Could not
// load" with the reason and Retry; a retry row for a further page) rather than as an empty list.
//
// Every request is tagged with the generation of the filters it was sent under; a first-page load
// starts a new generation, so an answer that arrives after the filters changed (a first page or a
// further page of the old filters) is dropped.
class PagedListState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Base of the back office lists")
    Q_PROPERTY(QColor brandColor READ brandColor CONSTANT)
    Q_PROPERTY(kelvo::RowListModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadStateChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY loadStateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY loadStateChanged)
    Q_PROPERTY(int page READ page NOTIFY loadStateChanged)
    // The reason the first page failed; empty when it did not.
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadStateChanged)
    // The reason the last further page failed; the list then ends with a retry row.
    Q_PROPERTY(QString moreError READ moreError NOTIFY loadStateChanged)

public:
    // How close to the end of the list (logical pixels) the next page is asked for.
    static constexpr double kPagingDistance = 200;
    static inline const QString kCouldNotLoad = QStringLiteral("Could not load");

    explicit PagedListState(const QColor &brandColor, QObject *parent = nullptr);

    QColor brandColor() const { return m_brandColor; }
    RowListModel *rows() const { return m_rows; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    int page() const { return m_page; }
    QString loadError() const { return m_loadError; }
    QString moreError() const { return m_moreError; }

    // First page under the filters in force; drops whatever is still on its way.
    Q_INVOKABLE virtual void load();
    // Next page, unless one is loading, none is left, or the last one failed (retryMore).
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void retryMore();
    // The list's scroll position: asks for the next page within kPagingDistance of the end.
    Q_INVOKABLE void scrolled(double contentY, double contentHeight, double viewHeight);

protected:
    virtual QString path() const = 0;
    virtual KioskApiQuery buildParams(int page) const = 0;
    // The records of an answer ("data"); an answer that is not an object has none.
    virtual QList<QVariantMap> rowsOf(const QJsonObject &data) const = 0;
    virtual bool hasMoreOf(const QJsonObject &data, int rowCount) const = 0;
    // Hooks for what else a page brings (summary, kiosks).
    virtual void firstPageArrived(const QJsonObject &data, const QList<QVariantMap> &rows) { Q_UNUSED(data); Q_UNUSED(rows); }
    virtual void furtherPageArrived(const QJsonObject &data) { Q_UNUSED(data); }
    // A log line per answer (path, page, records); empty: none.
    virtual QString logPrefix() const { return {}; }

    static QList<QVariantMap> mapsOf(const QJsonValue &list);

    // For states that fill the list themselves (a cached answer).
    void startGeneration();
    void applyFirstPage(const QList<QVariantMap> &rows, int page, bool hasMore);
    int generation() const { return m_generation; }
    void setLoadState(bool loading, bool loadingMore);
    void emitLoadState() { emit loadStateChanged(); }

signals:
    void loadStateChanged();

private:
    QCoro::Task<void> fetchFirst(int generation);
    QCoro::Task<void> fetchMore(int generation, int page);

    QColor m_brandColor;
    RowListModel *m_rows;
    bool m_isLoading = true;
    bool m_isLoadingMore = false;
    bool m_hasMore = true;
    int m_page = 1;
    int m_generation = 0;
    QString m_loadError;
    QString m_moreError;
};

// Reads "Exception: "-free text of a failed load, fit to show under "Could not load".
QString loadFailureText(const std::exception &error);

} // namespace kelvo
