#pragma once

namespace kelvo {

class KioskShell;

// Makes the shell's services reachable from QML as singletons of the module (Shell, Navigator,
// Presenter, ...). Called once per process, before the window is loaded.
void registerQmlSingletons(KioskShell *shell);

// Runs the whole kiosk: start-up steps, then the app shell until the window closes.
int runKiosk(int argc, char *argv[]);

} // namespace kelvo
