#pragma once

namespace kelvo {

// Runs the whole kiosk: start-up steps, then the app shell until the window closes.
int runKiosk(int argc, char *argv[]);

} // namespace kelvo
