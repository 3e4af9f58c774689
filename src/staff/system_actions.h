#pragma once

#include <QString>

#include <functional>

// The two things the staff pages ask of the operating system: open its settings (home page or
// the Wi-Fi page) and end the kiosk. Tests replace them so that nothing is started or ended.
namespace kelvo::SystemActions {

// page "" is the settings home, "network-wifi" the Wi-Fi page. Failures are ignored: the staff
// page stays as it was and shows nothing.
void openSettings(const QString &page);
// Ends the kiosk with this exit code (leaves the event loop, after which the process ends).
void exitKiosk(int code = 0);

void setForTests(std::function<void(const QString &page)> openSettings, std::function<void(int code)> exitKiosk);
void resetForTests();

} // namespace kelvo::SystemActions
