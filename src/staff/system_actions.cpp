#include "staff/system_actions.h"

#include "platform/platform.h"

#include <QCoreApplication>
#include <QDebug>

namespace kelvo::SystemActions {

namespace {
std::function<void(const QString &)> g_openSettings;
std::function<void(int)> g_exit;
} // namespace

void openSettings(const QString &page)
{
    if (g_openSettings) {
        g_openSettings(page);
        return;
    }
    const platform::Status status = platform::openSettings(page);
    if (!status)
        qInfo().noquote() << QStringLiteral("[ControlPanel] Settings could not be opened: ") + status.error;
}

void exitKiosk(int code)
{
    if (g_exit) {
        g_exit(code);
        return;
    }
    QCoreApplication::exit(code);
}

void setForTests(std::function<void(const QString &)> openSettings, std::function<void(int)> exitKiosk)
{
    g_openSettings = std::move(openSettings);
    g_exit = std::move(exitKiosk);
}

void resetForTests()
{
    g_openSettings = {};
    g_exit = {};
}

} // namespace kelvo::SystemActions
