/*
 * The constructor wires the change signal of the source it finds, the shell first and otherwise
 * the configuration; color() reads the value afresh on each call.
 */
#include "shell/brand_color.h"

#include "core/kiosk_config.h"
#include "shell/kiosk_shell.h"

namespace kelvo {

BrandColor::BrandColor(QObject *parent)
    : QObject(parent)
    , m_shell(KioskShell::instance())
{
    if (m_shell)
        connect(m_shell, &KioskShell::brandColorChanged, this, &BrandColor::colorChanged);
    else
        connect(KioskConfig::instance(), &KioskConfig::brandColorChanged, this, &BrandColor::colorChanged);
}

QColor BrandColor::color() const
{
    return m_shell ? m_shell->brandColor() : KioskConfig::brandColor();
}

} // namespace kelvo
