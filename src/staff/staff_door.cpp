#include "staff/staff_door.h"

#include "staff/control_panel_pin_dialog.h"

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
