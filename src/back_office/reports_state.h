#pragma once

#include "back_office/paged_list_state.h"
#include "back_office/report_chart_model.h"
#include "core/navigator.h"

#include <QDate>
#include <QVariantList>

#include <functional>
#include <optional>

namespace kelvo {

// The daily sales reports (view ReportsPage.qml): rows of one day each, 20 to a page, with the
// summary of the filtered range, the kiosk filter, a chart of the loaded days, and Print per row.
// First pages are kept in a process-wide cache for 300 s, so re-opening the page soon after shows
// the same rows without a request; a filter change always asks the backend.
class ReportsState : public PagedListState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with its route")
    Q_PROPERTY(QString fromText READ fromText NOTIFY filtersChanged)
    Q_PROPERTY(QString toText READ toText NOTIFY filtersChanged)
    Q_PROPERTY(bool toEnabled READ toEnabled NOTIFY filtersChanged)
    Q_PROPERTY(bool hasFilters READ hasFilters NOTIFY filtersChanged)
    Q_PROPERTY(QVariantList kioskOptions READ kioskOptions NOTIFY kiosksChanged)
    Q_PROPERTY(int selectedKioskIndex READ selectedKioskIndex NOTIFY filtersChanged)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY summaryChanged)
    // {"cash", "card", "total"} money texts of the summary.
    Q_PROPERTY(QVariantMap summaryTexts READ summaryTexts NOTIFY summaryChanged)
    Q_PROPERTY(kelvo::ReportChartModel *chart READ chart CONSTANT)

public:
    static constexpr int kPageSize = 20;
    static constexpr qint64 kCacheLifeMs = 300'000;
    static constexpr int kFirstYear = 2020;
    static inline const QString kPath = QStringLiteral("control-panel/reports");
    static inline const QString kView = QStringLiteral("ReportsPage");

    explicit ReportsState(const QColor &brandColor, QObject *parent = nullptr);
    static Route makeRoute(const QColor &brandColor);

    // The cache's clock (milliseconds); tests move it. Empty: the system clock.
    static void setClockForTests(std::function<qint64()> clock);
    static void resetCacheForTests();

    QString cacheKey() const;
    KioskApiQuery buildParams(int page) const override;

    std::optional<QDate> fromDate() const { return m_fromDate; }
    std::optional<QDate> toDate() const { return m_toDate; }
    QString fromText() const;
    QString toText() const;
    bool toEnabled() const { return m_fromDate.has_value(); }
    bool hasFilters() const { return m_fromDate || m_toDate || m_selectedKioskId; }
    QVariantList kioskOptions() const;
    int selectedKioskIndex() const;
    bool hasSummary() const { return m_summary.has_value() && !isLoading(); }
    QVariantMap summaryTexts() const;
    ReportChartModel *chart() const { return m_chart; }

    void load() override;
    Q_INVOKABLE void pickDate(bool isFrom);
    void applyPickedDate(bool isFrom, QDate day);
    Q_INVOKABLE void chooseKiosk(int index);
    Q_INVOKABLE void clearFilters();
    Q_INVOKABLE void print(int row);

    // What a record card shows: "date", "subtitle", "badge", "cash", "card", "total".
    Q_INVOKABLE QVariantMap card(const QVariantMap &record) const;
    static QVariantMap cardOf(const QVariantMap &record, const QString &currencySymbol);

signals:
    void filtersChanged();
    void kiosksChanged();
    void summaryChanged();

protected:
    QString path() const override { return kPath; }
    QList<QVariantMap> rowsOf(const QJsonObject &data) const override;
    bool hasMoreOf(const QJsonObject &data, int rowCount) const override;
    void firstPageArrived(const QJsonObject &data, const QList<QVariantMap> &rows) override;
    void furtherPageArrived(const QJsonObject &data) override;
    QString logPrefix() const override { return QStringLiteral("[BackOffice] REPORTS API RESPONSE"); }

private:
    QCoro::Task<void> askDate(bool isFrom);
    // A filter changed: the entry of the new key goes, and the backend is asked.
    void filterChanged();
    void setSummary(const std::optional<QVariantMap> &summary);
    void setKiosks(const QList<QVariantMap> &kiosks);

    std::optional<QDate> m_fromDate;
    std::optional<QDate> m_toDate;
    std::optional<QString> m_selectedKioskId;
    std::optional<QVariantMap> m_summary;
    QList<QVariantMap> m_kiosks;
    ReportChartModel *m_chart;
    // The key and time of the first page on its way.
    QString m_requestKey;
    qint64 m_requestStartedMs = 0;
};

} // namespace kelvo
