#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace kelvo {

class ControlPanelScreenState;

// What a control panel card, Integrations row or button runs, by what it is. The cards' keys are
// the permission keys the backend sends (and the two offline cards'); panelActionForKey maps them
// once to these.
enum class PanelAction {
    PrinterSetup,
    OrderLogs,
    Orders,
    Reports,
    CheckForUpdates,
    ItemManagement,
    Integrations,
    DeactivateKiosk,
    WifiSettings,
    ExitKiosk,
    TeyaSetup,       // the Teya row: the setup pages, the chosen terminal to the panel
    WorldpaySetup,   // the Worldpay row: registration with the gateway
    WorldpayRefresh, // the Worldpay row's "Refresh Token"
};

// The action of a card key; none for a key the panel does not know.
std::optional<PanelAction> panelActionForKey(const QString &key);
// How staff are told of an action that is not on this kiosk ("Check for updates", ...).
QString panelActionLabel(PanelAction action);

// An action that a part of the kiosk above the panel provides (the updater, the Teya and Worldpay
// set-ups), registered where the app is composed. Actions without one keep the panel's own
// handling (its back office pages, the printer sheet), or tell staff they are not there yet.
struct ControlPanelActionDescriptor
{
    using Handler = std::function<void(ControlPanelScreenState *panel)>;
    PanelAction action = PanelAction::CheckForUpdates;
    Handler run;
};

// The registered actions of one composed app: the app creates the table, fills it and installs it
// for the run; the panel runs from the installed one.
class ControlPanelActions
{
public:
    ControlPanelActions() = default;
    ~ControlPanelActions();
    ControlPanelActions(const ControlPanelActions &) = delete;
    ControlPanelActions &operator=(const ControlPanelActions &) = delete;

    // A second descriptor for the same action replaces the first.
    void add(ControlPanelActionDescriptor descriptor);
    void remove(PanelAction action);
    const ControlPanelActionDescriptor *find(PanelAction action) const;

    // The table the panel runs from; nullptr uninstalls. A table uninstalls itself when it goes.
    static void install(ControlPanelActions *table);
    static ControlPanelActions *installed();

private:
    QHash<int, ControlPanelActionDescriptor> m_descriptors;
};

} // namespace kelvo
