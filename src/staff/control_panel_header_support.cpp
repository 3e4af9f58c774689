/*
 * Supplies the staff pages' header with live values and guards its settings button. Nothing is
 * cached: the getters read KioskConfig on each call, and the constructor forwards its change
 * signals so that QML bindings read again. The same admin test decides whether the button is
 * offered and whether a press may open the system settings.
 */
#include "staff/control_panel_header_support.h"

#include "staff/system_actions.h"
#include "core/kiosk_config.h"

#include <QDebug>

#include <algorithm>

namespace kelvo {

ControlPanelHeaderSupport::ControlPanelHeaderSupport(QObject *parent)
    : QObject(parent)
{
    KioskConfig *config = KioskConfig::instance();
    connect(config, &KioskConfig::logoChanged, this, &ControlPanelHeaderSupport::logoUrlChanged);
    connect(config, &KioskConfig::kioskNameChanged, this, &ControlPanelHeaderSupport::kioskLabelChanged);
    connect(config, &KioskConfig::staffRoleChanged, this, &ControlPanelHeaderSupport::settingsAllowedChanged);
}

bool ControlPanelHeaderSupport::settingsAllowed()
{
    return KioskConfig::isAdminSignedIn();
}

QString ControlPanelHeaderSupport::logoUrl() const
{
    return KioskConfig::logo();
}

QString ControlPanelHeaderSupport::kioskLabel() const
{
    const QString name = KioskConfig::kioskName();
    return name.isEmpty() ? QStringLiteral("Kiosk Control Panel") : name;
}

// Each size is a share of the screen, held between a smallest and a largest value. At width 800
// the arrow is 28 and the gear 20; at width 1080 the arrow would be 37.8 and stops at 36.
QVariantMap ControlPanelHeaderSupport::sizes(double width, double height)
{
    return {
        {QStringLiteral("arrow"), std::clamp(width * 0.035, 24.0, 36.0)},
        {QStringLiteral("backText"), std::clamp(width * 0.025, 14.0, 20.0)},
        {QStringLiteral("nameText"), std::clamp(width * 0.025, 14.0, 20.0)},
        {QStringLiteral("logoHeight"), std::clamp(height * 0.05, 32.0, 48.0)},
        {QStringLiteral("settingsDiameter"), std::clamp(width * 0.05, 36.0, 48.0)},
        {QStringLiteral("gear"), std::clamp(width * 0.025, 18.0, 24.0)},
    };
}

void ControlPanelHeaderSupport::openSystemSettings()
{
    // QML can invoke this whatever the button shows, so the role is tested again here.
    if (!settingsAllowed()) {
        qInfo().noquote() << QStringLiteral("[ControlPanel] System settings refused: not signed in as admin");
        return;
    }
    if (const SystemActions *system = SystemActions::current())
        system->openSettings(QString());
}

} // namespace kelvo
