/*
 * Leads from the string key of a control panel entry to the code that runs for it.
 * panelActionForKey() turns the key into a PanelAction, and a ControlPanelActions table finds the
 * descriptor stored under that action. One table at a time can be installed for the whole process;
 * it is held by a plain pointer and not owned here.
 */
#include "staff/control_panel_actions.h"

#include "staff/control_panel_screen_state.h"
#include "staff/staff_permissions.h"

namespace kelvo {

namespace {
ControlPanelActions *g_installed = nullptr;
}

// An unknown key gives nullopt. The setup and refresh actions that end the list in
// panelActionLabel() have no key here, so they are never returned.
std::optional<PanelAction> panelActionForKey(const QString &key)
{
    static const QHash<QString, PanelAction> byKey = {
        {StaffPermissions::kPrinterSetup, PanelAction::PrinterSetup},
        {StaffPermissions::kOrderLogs, PanelAction::OrderLogs},
        {StaffPermissions::kOrders, PanelAction::Orders},
        {StaffPermissions::kReports, PanelAction::Reports},
        {StaffPermissions::kUpdates, PanelAction::CheckForUpdates},
        {StaffPermissions::kItemManagement, PanelAction::ItemManagement},
        {StaffPermissions::kPaymentIntegration, PanelAction::Integrations},
        {StaffPermissions::kDeactivateKiosk, PanelAction::DeactivateKiosk},
        {ControlPanelScreenState::kWifiCard, PanelAction::WifiSettings},
        {ControlPanelScreenState::kExitCard, PanelAction::ExitKiosk},
    };
    const auto it = byKey.constFind(key);
    if (it == byKey.constEnd())
        return std::nullopt;
    return *it;
}

QString panelActionLabel(PanelAction action)
{
    // Without a default branch, compilers can warn when a new PanelAction has no label; a value
    // outside the enum gets an empty string.
    switch (action) {
    case PanelAction::PrinterSetup: return QStringLiteral("Kitchen printer setup");
    case PanelAction::OrderLogs: return QStringLiteral("Order Logs");
    case PanelAction::Orders: return QStringLiteral("Orders");
    case PanelAction::Reports: return QStringLiteral("Reports");
    case PanelAction::CheckForUpdates: return QStringLiteral("Check for updates");
    case PanelAction::ItemManagement: return QStringLiteral("Item Management");
    case PanelAction::Integrations: return QStringLiteral("Integrations");
    case PanelAction::DeactivateKiosk: return QStringLiteral("Deactivate Kiosk");
    case PanelAction::WifiSettings: return QStringLiteral("Wi-Fi Settings");
    case PanelAction::ExitKiosk: return QStringLiteral("Exit Kiosk");
    case PanelAction::TeyaSetup: return QStringLiteral("Teya setup");
    case PanelAction::WorldpaySetup: return QStringLiteral("Worldpay registration");
    case PanelAction::WorldpayRefresh: return QStringLiteral("Worldpay token refresh");
    }
    return {};
}

ControlPanelActions::~ControlPanelActions()
{
    // Destroying a table that is not the installed one leaves the installed one in place.
    if (g_installed == this)
        g_installed = nullptr;
}

void ControlPanelActions::add(ControlPanelActionDescriptor descriptor)
{
    // The key is read before the descriptor is moved from. Adding an action a second time replaces
    // its earlier descriptor.
    const int key = int(descriptor.action);
    m_descriptors.insert(key, std::move(descriptor));
}

void ControlPanelActions::remove(PanelAction action)
{
    m_descriptors.remove(int(action));
}

const ControlPanelActionDescriptor *ControlPanelActions::find(PanelAction action) const
{
    const auto it = m_descriptors.constFind(int(action));
    // A descriptor with an empty run counts as absent, so callers can invoke run on a non-null
    // result. The pointer leads into the table: use it before the next add() or remove().
    return it == m_descriptors.constEnd() || !it->run ? nullptr : &*it;
}

void ControlPanelActions::install(ControlPanelActions *table)
{
    // Replaces the former table without deleting it; nullptr leaves none installed.
    g_installed = table;
}

ControlPanelActions *ControlPanelActions::installed()
{
    return g_installed;
}

} // namespace kelvo
