#pragma once

#include "core/run_installed.h"

#include <QString>

#include <functional>

namespace kelvo {

// The two things the staff pages ask of the operating system: open its settings (home page or
// the Wi-Fi page) and end the kiosk. One per run, created and owned by the app's composition
// (app/app_composition.h); tests replace what they do so that nothing is started or ended.
class SystemActions : public RunInstalled<SystemActions>
{
public:
    using SettingsOpener = std::function<void(const QString &page)>;
    using KioskExit = std::function<void(int code)>;

    SystemActions() = default;
    ~SystemActions();
    SystemActions(const SystemActions &) = delete;
    SystemActions &operator=(const SystemActions &) = delete;

    // The composed app's actions, nullptr outside one. The control panel's screen state and its
    // header, and the updater's last step, ask for them from deep in what the navigator builds and
    // QML shows, not what the composition creates. The composition installs its own; they take
    // themselves out when they go.
    using RunInstalled<SystemActions>::current;
    using RunInstalled<SystemActions>::install;

    // page "" is the settings home, "network-wifi" the Wi-Fi page. Failures are ignored: the staff
    // page stays as it was and shows nothing.
    void openSettings(const QString &page) const;
    // Ends the kiosk with this exit code (leaves the event loop, after which the process ends).
    void exitKiosk(int code = 0) const;

    void setForTests(SettingsOpener openSettings, KioskExit exitKiosk);

private:
    SettingsOpener m_openSettings;
    KioskExit m_exit;
};

} // namespace kelvo
