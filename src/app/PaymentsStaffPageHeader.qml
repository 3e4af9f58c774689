import QtQuick
import Kelvo

// The staff pages' top bar on the payments pages that staff use (installed into
// StaffPageHeaderHook where the app is composed): the control panel's shared header.
StaffPageHeader {
    id: root
    implicitHeight: bar.implicitHeight

    ControlPanelSharedHeader {
        id: bar
        width: root.width
        accentColor: root.accentColor
        backLabel: root.backLabel
    }
}
