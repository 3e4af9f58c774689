#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kelvo {

// The sales chart of the reports page (SalesChart.qml draws it with Qt Quick Shapes): one bar per
// loaded day with its cash and card amounts stacked, the span of days, and the summary's split
// between cash and card. Rows of the same day (several kiosks or branches) add up; a missing or
// unreadable amount counts as 0.
class ReportChartModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the reports page")
    Q_PROPERTY(int count READ rowCount NOTIFY changed)
    Q_PROPERTY(double maxTotal READ maxTotal NOTIFY changed)
    // "05 Mar 2024 – 12 Mar 2024", one day alone, or empty without days.
    Q_PROPERTY(QString spanText READ spanText NOTIFY changed)
    Q_PROPERTY(bool hasShare READ hasShare NOTIFY changed)
    Q_PROPERTY(double cashShare READ cashShare NOTIFY changed)
    Q_PROPERTY(QString cashShareText READ cashShareText NOTIFY changed)
    Q_PROPERTY(QString cardShareText READ cardShareText NOTIFY changed)

public:
    enum Role { LabelRole = Qt::UserRole + 1, CashRole, CardRole, CashFractionRole, CardFractionRole };

    struct Bar {
        QString label;   // "05 Mar"; the raw text when the day does not read
        QDate day;       // invalid when the day does not read
        double cash = 0;
        double card = 0;
    };

    explicit ReportChartModel(QObject *parent = nullptr);

    // Days in date order (unreadable days last, in the order met).
    static QList<Bar> barsOf(const QList<QVariantMap> &rows);

    void setRows(const QList<QVariantMap> &rows);
    void setSummary(const std::optional<QVariantMap> &summary);

    const QList<Bar> &bars() const { return m_bars; }
    double maxTotal() const;
    QString spanText() const;
    bool hasShare() const;
    // Cash over cash + card of the summary; 0 without a share.
    double cashShare() const;
    QString cashShareText() const;
    QString cardShareText() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void changed();

private:
    QList<Bar> m_bars;
    double m_summaryCash = 0;
    double m_summaryCard = 0;
};

} // namespace kelvo
