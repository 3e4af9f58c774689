#pragma once

#include "core/navigator.h"
#include "entry/screen_layouts.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kelvo {

// The page of a kiosk whose branch is closed (view StoreClosedScreen.qml): the kiosk, vendor and
// branch names, the opening hours and the branch's current time. It has no controls; the app
// shell takes the kiosk away from it when the branch opens again.
//
// Everything it shows is read from KioskConfig again after every applied configuration and every
// 30 s clock tick.
class StoreClosedScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with its route")
    Q_PROPERTY(QString currentTime READ currentTime NOTIFY changed)
    Q_PROPERTY(QString openingHours READ openingHours NOTIFY changed)
    Q_PROPERTY(QString kioskName READ kioskName NOTIFY changed)
    Q_PROPERTY(QString vendorName READ vendorName NOTIFY changed)
    Q_PROPERTY(QString branchName READ branchName NOTIFY changed)
    Q_PROPERTY(QColor brandColor READ brandColor NOTIFY changed)
    Q_PROPERTY(int pulseMs READ pulseMs CONSTANT)

public:
    static constexpr int kClockIntervalMs = 30'000;
    static constexpr int kPulseMs = 2200;
    static inline const QString kRouteName = QStringLiteral("Store Closed Screen");
    static inline const QString kView = QStringLiteral("StoreClosedScreen");

    explicit StoreClosedScreenState(QObject *parent = nullptr);
    ~StoreClosedScreenState() override;

    // The view's sizes for its width.
    Q_INVOKABLE kelvo::StatusLayout layoutFor(double width) const { return StatusLayout::storeClosed(width); }

    static Route makeRoute(int fadeMs);

    QString currentTime() const { return m_currentTime; }
    QString openingHours() const;
    QString kioskName() const;
    QString vendorName() const;
    QString branchName() const;
    QColor brandColor() const;
    int pulseMs() const { return kPulseMs; }

    // The opening hours as lines "Mon: 09:00 – 14:00, 17:00 – 22:00": only entries whose "status"
    // is the boolean true, days in the order they first appear, the short day names "mon".."sun"
    // as "Mon".."Sun" and any other day as it is written. Empty: no hours block.
    static QString formatHours(const QVariantList &entries);
    // The time of day ("HH:mm", 24-hour) at the instant now in the branch's time zone; the
    // machine's local time when the zone is empty or unknown.
    static QString branchTime(const QDateTime &now, const QString &timeZone);

    // Reads the clock now (also run every 30 s).
    void updateClock();
    // Tests: the instant the clock reads (none: the real one).
    static void setClockForTests(std::function<QDateTime()> clock);

signals:
    void changed();

private:
    QString m_currentTime;
    QTimer m_clockTimer;
};

} // namespace kelvo
