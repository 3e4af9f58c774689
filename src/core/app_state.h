#pragma once

#include <QString>

// Process-wide values of the running program: the version crash reports and the control panel
// show, the text of the start-up error page, and the name of the screen on top.
namespace kelvo::AppState {

QString appVersion();
void setAppVersion(const QString &version); // an empty version leaves the old one

// Set by start-up failures before the shell is shown; the shell then shows the error page.
QString startupError();
void setStartupError(const QString &text);

// Kept by the navigator's route observer; sent as "current_screen" by crash reports.
QString currentScreenName();
void setCurrentScreenName(const QString &name);

// True once the shell shows the app: later failures no longer replace it with the error page.
bool shellShown();
void setShellShown(bool shown);

void resetForTests();

} // namespace kelvo::AppState

#include <QDateTime>

namespace kelvo::AppState {
// The local date and time as crash reports carry it: ISO 8601 without zone, with milliseconds
// (microseconds would follow only when not zero, and Qt's clock has none).
QString reportTimestamp(const QDateTime &localTime = QDateTime::currentDateTime());
} // namespace kelvo::AppState
