/*
 * Passes each request to the replacement given to setForTests() if there is one, otherwise to the
 * platform layer or Qt's event loop. An empty function given there brings the real action back. A
 * failed settings call is only logged.
 */
#include "staff/system_actions.h"

#include "platform/platform.h"

#include <QCoreApplication>
#include <QDebug>

namespace kelvo {


SystemActions::~SystemActions() = default;

void SystemActions::openSettings(const QString &page) const
{
    if (m_openSettings) {
        m_openSettings(page);
        return;
    }
    const platform::Status status = platform::openSettings(page);
    if (!status)
        qInfo().noquote() << QStringLiteral("[ControlPanel] Settings could not be opened: ") + status.error;
}

void SystemActions::exitKiosk(int code) const
{
    if (m_exit) {
        m_exit(code);
        return;
    }
    QCoreApplication::exit(code);
}

void SystemActions::setForTests(SettingsOpener openSettings, KioskExit exitKiosk)
{
    m_openSettings = std::move(openSettings);
    m_exit = std::move(exitKiosk);
}

} // namespace kelvo
