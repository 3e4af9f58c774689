#pragma once

namespace kelvo {

// Makes the staff side's C++ types known to QML under "Kelvo" 1.0: TextController and
// VirtualKeyboardController (creatable), ControlPanelPinDialogState and ControlPanelScreenState
// (states handed to their views), and the ControlPanelHeaderSupport singleton. Safe to call more
// than once; call it before the first view is loaded.
void registerStaffQmlTypes();

} // namespace kelvo
