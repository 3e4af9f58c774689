/*
 * Turns report rows and the range summary into what the sales chart draws. Rows enter through
 * setRows, where barsOf merges them into one bar per day, and data scales each bar against
 * maxTotal. The summary enters separately through setSummary and feeds only the share getters, so
 * the split does not depend on which rows are loaded.
 */
#include "back_office/report_chart_model.h"

#include "back_office/back_office_format.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

using namespace BackOffice;

namespace {

// Infinity and NaN count as 0 too: one infinite day would push the other bars' fractions to 0.
double amountOf(const QVariantMap &map, const char *key)
{
    const double v = numberOf(map.value(QLatin1String(key))).value_or(0);
    return std::isfinite(v) ? v : 0;
}

QString percent(double fraction)
{
    return QString::number(qRound(fraction * 100)) + QStringLiteral(" %");
}

} // namespace

ReportChartModel::ReportChartModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QList<ReportChartModel::Bar> ReportChartModel::barsOf(const QList<QVariantMap> &rows)
{
    QList<Bar> bars;
    for (const QVariantMap &row : rows) {
        const QString text = textOf(row.value(QStringLiteral("order_date")));
        const std::optional<QDateTime> parsed = parseIsoDateTime(text);
        const QDate day = parsed ? parsed->date() : QDate();
        // An unreadable day matches only another unreadable one with the same text, so it cannot
        // join a real day whose label happens to look alike.
        auto same = std::find_if(bars.begin(), bars.end(), [&](const Bar &b) {
            return day.isValid() ? b.day == day : (!b.day.isValid() && b.label == text);
        });
        if (same == bars.end()) {
            Bar bar;
            bar.day = day;
            bar.label = day.isValid() ? QStringLiteral("%1 %2").arg(day.day(), 2, 10, QLatin1Char('0')).arg(monthAbbreviation(day.month()))
                                      : text;
            bars.append(bar);
            // append may move the list's storage, so the iterator is taken anew.
            same = bars.end() - 1;
        }
        same->cash += amountOf(row, "cash_amount");
        same->card += amountOf(row, "card_amount");
    }
    std::stable_sort(bars.begin(), bars.end(), [](const Bar &a, const Bar &b) {
        if (a.day.isValid() != b.day.isValid())
            return a.day.isValid();
        return a.day.isValid() && a.day < b.day;
    });
    return bars;
}

void ReportChartModel::setRows(const QList<QVariantMap> &rows)
{
    // A full reset, because a new tallest day changes the fractions of the bars already there.
    beginResetModel();
    m_bars = barsOf(rows);
    endResetModel();
    emit changed();
}

void ReportChartModel::setSummary(const std::optional<QVariantMap> &summary)
{
    // Negative totals become 0, which keeps cashShare between 0 and 1.
    m_summaryCash = summary ? std::max(0.0, amountOf(*summary, "cash_amount")) : 0;
    m_summaryCard = summary ? std::max(0.0, amountOf(*summary, "card_amount")) : 0;
    emit changed();
}

double ReportChartModel::maxTotal() const
{
    double most = 0;
    for (const Bar &b : m_bars)
        most = std::max(most, std::max(0.0, b.cash) + std::max(0.0, b.card));
    return most;
}

QString ReportChartModel::spanText() const
{
    QDate first, last;
    for (const Bar &b : m_bars) {
        if (!b.day.isValid())
            continue;
        if (!first.isValid() || b.day < first)
            first = b.day;
        if (!last.isValid() || b.day > last)
            last = b.day;
    }
    if (!first.isValid())
        return {};
    if (first == last)
        return formatChipDate(first);
    return formatChipDate(first) + QStringLiteral(" – ") + formatChipDate(last);
}

bool ReportChartModel::hasShare() const
{
    return m_summaryCash + m_summaryCard > 0;
}

double ReportChartModel::cashShare() const
{
    return hasShare() ? m_summaryCash / (m_summaryCash + m_summaryCard) : 0;
}

QString ReportChartModel::cashShareText() const
{
    return hasShare() ? percent(cashShare()) : QString();
}

// Subtracting the rounded cash share from 100 makes both texts add up. With cash 1 and card 7,
// cash rounds from 12.5 to 13 % and card shows 87 %; rounding 87.5 by itself would give 88 % and a
// sum of 101.
QString ReportChartModel::cardShareText() const
{
    return hasShare() ? QString::number(100 - qRound(cashShare() * 100)) + QStringLiteral(" %") : QString();
}

int ReportChartModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_bars.size());
}

QVariant ReportChartModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_bars.size())
        return {};
    const Bar &b = m_bars.at(index.row());
    // Fractions are of the tallest bar, not of the bar's own total: for days of 30 + 10 and 20 + 0
    // the scale is 40, giving 0.75 and 0.25, then 0.5 and 0.
    const double most = maxTotal();
    switch (role) {
    case LabelRole:
        return b.label;
    case CashRole:
        return b.cash;
    case CardRole:
        return b.card;
    case CashFractionRole:
        return most > 0 ? std::max(0.0, b.cash) / most : 0.0;
    case CardFractionRole:
        return most > 0 ? std::max(0.0, b.card) / most : 0.0;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReportChartModel::roleNames() const
{
    return {{LabelRole, "label"}, {CashRole, "cash"}, {CardRole, "card"}, {CashFractionRole, "cashFraction"},
            {CardFractionRole, "cardFraction"}};
}

} // namespace kelvo
