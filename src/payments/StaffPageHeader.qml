import QtQuick
import Kelvo

// What a staff header installed through StaffPageHeaderHook is given: the root of its component.
Item {
    property color accentColor: Theme.accent
    property string backLabel: "BACK"
}
