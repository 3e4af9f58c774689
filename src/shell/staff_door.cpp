#include "shell/staff_door.h"

#include <QDebug>

namespace kelvo {

namespace {
StaffDoor::Door g_door;
}

StaffDoor::StaffDoor(QObject *parent)
    : QObject(parent)
{
}

void StaffDoor::install(Door door)
{
    g_door = std::move(door);
}

bool StaffDoor::isInstalled()
{
    return bool(g_door);
}

void StaffDoor::openFor(QObject *screenState)
{
    // A copy: the door may install another while it runs.
    if (Door door = g_door)
        door(screenState);
    else
        qWarning().noquote() << "[StaffDoor] A logo was long-pressed, but no staff door is set";
}

void StaffDoor::open(QObject *screenState)
{
    openFor(screenState);
}

} // namespace kelvo
