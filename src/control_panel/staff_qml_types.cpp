/*
 * Registers the staff C++ types in QML's process-wide type registry, with a static flag so that
 * repeated calls register nothing twice.
 */
#include "control_panel/staff_qml_types.h"

#include "control_panel/control_panel_header_support.h"
#include "control_panel/control_panel_screen_state.h"
#include "widgets/control_panel_pin_dialog.h"
#include "widgets/text_controller.h"
#include "widgets/virtual_keyboard_controller.h"

#include <QQmlEngine>

namespace kelvo {

void registerStaffQmlTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const char *uri = "Kelvo";
    qmlRegisterType<TextController>(uri, 1, 0, "TextController");
    qmlRegisterType<VirtualKeyboardController>(uri, 1, 0, "VirtualKeyboardController");
    // QML may use this type by name, but creating one there fails with the message given.
    qmlRegisterUncreatableType<ControlPanelPinDialogState>(uri, 1, 0, "ControlPanelPinDialogState",
        QStringLiteral("Opened by the staff door"));
    qmlRegisterUncreatableType<ControlPanelScreenState>(uri, 1, 0, "ControlPanelScreenState",
        QStringLiteral("Created with its route"));
    // The lambda runs when an engine first needs the singleton; that engine then owns the object,
    // hence no parent.
    qmlRegisterSingletonType<ControlPanelHeaderSupport>(uri, 1, 0, "ControlPanelHeaderSupport",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new ControlPanelHeaderSupport; });
}

} // namespace kelvo
