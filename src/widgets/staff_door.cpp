/*
 * Opens the control panel's PIN prompt for whichever screen state the caller passes in.
 */
#include "widgets/staff_door.h"

#include "widgets/control_panel_pin_dialog.h"

namespace kelvo {

StaffDoor::StaffDoor(QObject *parent)
    : QObject(parent)
{
}

void StaffDoor::open(QObject *screenState)
{
    showControlPanelPin(screenState);
}

} // namespace kelvo
