#pragma once

#include <QString>

#include <functional>

// Limits PIN guessing on the staff sheet. Failed checks are counted per role; after
// kFailuresBeforeLock failures in a row the role's keypad is locked, and every further failure
// in the same row locks it again for twice as long (up to kMaxLockMs). A successful login of the
// role starts its count afresh. The counts and locks are kept in the session file, so a restart
// does not reset them; the clock is the wall clock for the same reason, and a lock that reaches
// further ahead than its own length (the clock was set back) starts again from now.
namespace kelvo::PinLockout {

inline constexpr int kFailuresBeforeLock = 5;
inline constexpr qint64 kFirstLockMs = 30'000;
inline constexpr qint64 kMaxLockMs = 15 * 60'000;

// Failed checks of the role in a row.
int failures(const QString &role);
// Milliseconds until the role may try again; 0 when it is not locked.
qint64 remainingMs(const QString &role);
inline bool isLocked(const QString &role) { return remainingMs(role) > 0; }
// A wrong PIN (refused by the backend or by the stored PIN). Returns the lock it started, in
// milliseconds (0: none).
qint64 recordFailure(const QString &role);
// A login of the role was accepted.
void recordSuccess(const QString &role);
// How long the lock lasts that the failure with this number (1, 2, ...) in a row starts.
qint64 lockMsAfter(int failures);

// Tests: the wall clock (milliseconds since the epoch); empty for the real one.
void setClockForTests(std::function<qint64()> clock);

} // namespace kelvo::PinLockout
