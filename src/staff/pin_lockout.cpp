/*
 * Keeps one record per role, a failure count and the end time of its lock, in KioskStorage and
 * works out from it how long that role must wait. Each query reads the stored map anew and store()
 * writes the whole map back, so no counts are held in memory; the replaceable clock is the one
 * piece of state here. recordFailure() raises the count and derives the lock from it, and
 * recordSuccess() drops the record.
 */
#include "staff/pin_lockout.h"

#include "core/kiosk_storage.h"

#include <QDateTime>
#include <QDebug>
#include <QVariantMap>

#include <algorithm>

namespace kelvo::PinLockout {

namespace {

const char *const kFailures = "failures";
const char *const kLockedUntil = "locked_until";
std::function<qint64()> g_clock;

qint64 now()
{
    return g_clock ? g_clock() : QDateTime::currentMSecsSinceEpoch();
}

QVariantMap entryOf(const QString &role)
{
    return KioskStorage::loadPinLockout().value(role).toMap();
}

void store(const QString &role, int failures, qint64 lockedUntil)
{
    QVariantMap all = KioskStorage::loadPinLockout();
    // A record with neither count nor lock equals none, so it is removed; without one, nothing is
    // saved.
    if (failures <= 0 && lockedUntil <= 0) {
        if (!all.contains(role))
            return;
        all.remove(role);
    } else {
        all.insert(role, QVariantMap{{QLatin1String(kFailures), failures}, {QLatin1String(kLockedUntil), lockedUntil}});
    }
    KioskStorage::savePinLockout(all);
}

} // namespace

int failures(const QString &role)
{
    return std::max(0, entryOf(role).value(QLatin1String(kFailures)).toInt());
}

qint64 remainingMs(const QString &role)
{
    const QVariantMap entry = entryOf(role);
    const qint64 until = entry.value(QLatin1String(kLockedUntil)).toLongLong();
    const qint64 left = until - now();
    if (left <= 0)
        return 0;
    // A lock reaching further ahead than it was set for means the clock went back: it runs again
    // from now for its own length, and that is stored, or it would last until the clock caught up.
    const int count = std::max(0, entry.value(QLatin1String(kFailures)).toInt());
    // The floor covers a record with a lock time but a count below kFailuresBeforeLock, for which
    // lockMsAfter() gives 0.
    const qint64 length = std::max(lockMsAfter(count), kFirstLockMs);
    if (left <= length)
        return left;
    store(role, count, now() + length);
    return length;
}

qint64 lockMsAfter(int failures)
{
    if (failures < kFailuresBeforeLock)
        return 0;
    qint64 ms = kFirstLockMs;
    // 5 failures give 30 s, 6 give 60 s and 9 give 480 s; the tenth doubles to 960 s and is cut to
    // 900 s. Stopping at the cap keeps a huge count from overflowing.
    for (int i = kFailuresBeforeLock; i < failures && ms < kMaxLockMs; ++i)
        ms *= 2;
    return std::min(ms, kMaxLockMs);
}

qint64 recordFailure(const QString &role)
{
    const int count = failures(role) + 1;
    const qint64 lock = lockMsAfter(count);
    store(role, count, lock > 0 ? now() + lock : 0);
    if (lock > 0)
        qWarning().noquote() << "[ControlPanelAuth] Too many incorrect PINs for role" << role << "- keypad locked for"
                             << lock / 1000 << "s";
    return lock;
}

void recordSuccess(const QString &role)
{
    store(role, 0, 0);
}

void setClockForTests(std::function<qint64()> clock)
{
    g_clock = std::move(clock);
}

} // namespace kelvo::PinLockout
