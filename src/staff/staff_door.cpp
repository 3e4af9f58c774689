/*
 * Lets QML start the PIN sheet as a detached task, labelled with the text passed along.
 */
#include "staff/staff_door.h"
#include "core/detached_task.h"

#include "staff/control_panel_pin_dialog.h"

namespace kelvo {

StaffDoor::StaffDoor(QObject *parent)
    : QObject(parent)
{
}

void StaffDoor::open(QObject *screenState)
{
    runDetached(showControlPanelPin(screenState), "staff door: PIN sheet");
}

} // namespace kelvo
