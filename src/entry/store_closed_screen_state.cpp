/*
 * Turns the opening hours and the branch's time zone into display texts and passes the names and
 * the colour through from KioskConfig. Only the clock text is stored; the other values are read
 * each time a getter is called. The timer tick and three KioskConfig signals all end in the one
 * signal changed(), which makes the view read everything again. The instant comes from a
 * replaceable clock, while formatHours and branchTime are static and take their data as arguments.
 */
#include "entry/store_closed_screen_state.h"

#include "core/kiosk_config.h"
#include "core/time_scale.h"
#include "entry/screen_support.h"

#include <QJsonValue>
#include <QTimeZone>
#include <QVariantMap>

namespace kelvo {

namespace {

// One clock for all states in the process, returned by reference so that the setter can replace
// it; an empty function stands for the real time.
std::function<QDateTime()> &clockOverride()
{
    static std::function<QDateTime()> clock;
    return clock;
}

// A value of the opening hours as it is written: texts unchanged, numbers in decimal.
QString valueText(const QVariant &value)
{
    // A missing key arrives here as an invalid variant and gives an empty text, so a range without
    // its end reads "09:00 – ".
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isDouble())
        return KioskConfig::textOf(json);
    return value.toString();
}

QString dayLabel(const QString &day)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("mon"), QStringLiteral("Mon")}, {QStringLiteral("tue"), QStringLiteral("Tue")},
        {QStringLiteral("wed"), QStringLiteral("Wed")}, {QStringLiteral("thu"), QStringLiteral("Thu")},
        {QStringLiteral("fri"), QStringLiteral("Fri")}, {QStringLiteral("sat"), QStringLiteral("Sat")},
        {QStringLiteral("sun"), QStringLiteral("Sun")},
    };
    // The lookup is case-sensitive and falls back to the key, so "Mon" stays "Mon" and shares its
    // label with "mon".
    return labels.value(day, day);
}

} // namespace

StoreClosedScreenState::StoreClosedScreenState(QObject *parent)
    : QObject(parent)
{
    // Fills in the time before the first tick, which comes only after a full interval.
    updateClock();
    m_clockTimer.setInterval(TimeScale::scaled(kClockIntervalMs));
    connect(&m_clockTimer, &QTimer::timeout, this, &StoreClosedScreenState::updateClock);
    m_clockTimer.start();
    connect(KioskConfig::instance(), &KioskConfig::configUpdatedChanged, this, &StoreClosedScreenState::changed);
    connect(KioskConfig::instance(), &KioskConfig::kioskNameChanged, this, &StoreClosedScreenState::changed);
    connect(KioskConfig::instance(), &KioskConfig::brandColorChanged, this, &StoreClosedScreenState::changed);
}

StoreClosedScreenState::~StoreClosedScreenState() = default;

Route StoreClosedScreenState::makeRoute(int fadeMs)
{
    return Route::page(kRouteName, kView, new StoreClosedScreenState, fadeMs);
}

QString StoreClosedScreenState::openingHours() const
{
    return formatHours(KioskConfig::shopOpeningHours());
}

QString StoreClosedScreenState::kioskName() const
{
    return KioskConfig::kioskName();
}

QString StoreClosedScreenState::vendorName() const
{
    return KioskConfig::vendorName();
}

QString StoreClosedScreenState::branchName() const
{
    return KioskConfig::branchName();
}

QColor StoreClosedScreenState::brandColor() const
{
    return KioskConfig::brandColor();
}

QString StoreClosedScreenState::formatHours(const QVariantList &entries)
{
    QStringList days;                  // in order of first appearance
    QHash<QString, QStringList> ranges; // day label -> its ranges
    for (const QVariant &item : entries) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        // Only the boolean true marks an open day; 1 or "1" do not.
        const QVariant status = entry.value(QStringLiteral("status"));
        if (status.typeId() != QMetaType::Bool || !status.toBool())
            continue;
        const QString label = dayLabel(valueText(entry.value(QStringLiteral("day"))));
        // Has to come before ranges[label], which creates the key: after it the day would never
        // enter the list and its line would be missing. Two "mon" entries give one day with two
        // ranges.
        if (!ranges.contains(label))
            days.append(label);
        ranges[label].append(valueText(entry.value(QStringLiteral("start"))) + QStringLiteral(" \u2013 ")
                             + valueText(entry.value(QStringLiteral("end"))));
    }
    QStringList lines;
    for (const QString &day : days)
        lines.append(day + QStringLiteral(": ") + ranges.value(day).join(QStringLiteral(", ")));
    return lines.join(QLatin1Char('\n'));
}

QString StoreClosedScreenState::branchTime(const QDateTime &now, const QString &timeZone)
{
    // The instant stays the same and only its zone changes: 12:00 UTC in January reads 13:00 for
    // "Europe/Berlin".
    QDateTime local = now.toLocalTime();
    const QString zoneName = timeZone.trimmed();
    if (!zoneName.isEmpty()) {
        const QTimeZone zone(zoneName.toUtf8());
        if (zone.isValid())
            local = now.toTimeZone(zone);
    }
    return local.toString(QStringLiteral("HH:mm"));
}

void StoreClosedScreenState::updateClock()
{
    const QDateTime now = clockOverride() ? clockOverride()() : QDateTime::currentDateTimeUtc();
    m_currentTime = branchTime(now, KioskConfig::branchTimezone());
    // Sent on every tick, even when the minute is unchanged, since the texts read from KioskConfig
    // share this signal.
    emit changed();
}

void StoreClosedScreenState::setClockForTests(std::function<QDateTime()> clock)
{
    clockOverride() = std::move(clock);
}

} // namespace kelvo
