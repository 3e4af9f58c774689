/*
 * Keeps the values in file-local globals; nothing locks or signals a change, so a reader sees a
 * new value only by asking again.
 */
#include "core/app_state.h"

#include <QCoreApplication>

namespace kelvo::AppState {

namespace {
// Before the executable's version is read, the version the build was made with.
QString g_version = QStringLiteral(KELVO_VERSION);
QString g_startupError;
QString g_currentScreen = QStringLiteral("/");
bool g_shellShown = false;
} // namespace

QString appVersion()
{
    return g_version;
}

void setAppVersion(const QString &version)
{
    // Blank text counts as empty, and " 1.2 " is stored as "1.2".
    if (!version.trimmed().isEmpty())
        g_version = version.trimmed();
}

QString startupError()
{
    return g_startupError;
}

void setStartupError(const QString &text)
{
    g_startupError = text;
}

QString currentScreenName()
{
    return g_currentScreen;
}

void setCurrentScreenName(const QString &name)
{
    g_currentScreen = name;
}

bool shellShown()
{
    return g_shellShown;
}

void setShellShown(bool shown)
{
    g_shellShown = shown;
}

// Repeats the initial values above; a global added there needs a line here too.
void resetForTests()
{
    g_version = QStringLiteral(KELVO_VERSION);
    g_startupError.clear();
    g_currentScreen = QStringLiteral("/");
    g_shellShown = false;
}

} // namespace kelvo::AppState

namespace kelvo::AppState {
QString reportTimestamp(const QDateTime &localTime)
{
    // Formats the time as given: a UTC argument is not converted to local. Milliseconds are
    // padded, so 7 gives ".007".
    return localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}
} // namespace kelvo::AppState
