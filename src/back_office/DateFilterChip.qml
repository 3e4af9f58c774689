import QtQuick
import Kelvo

// One date filter of a back office list: the date ("05 Mar 2025") or, without one, the label. It
// holds no state: the list passes the text, whether it may be tapped, and handles the tap.
Rectangle {
    id: chip
    property string label
    // The formatted date; empty when none is set.
    property string dateText
    property color accentColor: Theme.accent
    property bool active: true
    signal tapped()

    readonly property bool hasDate: dateText !== ""
    // Three looks: not usable (grey, whatever its date), usable with a date (the accent), usable
    // and empty (quiet greys).
    readonly property color foreground: !active ? Theme.disabledForeground : (hasDate ? accentColor : Theme.text.quiet)

    implicitHeight: 54
    implicitWidth: 180
    radius: 12
    color: !active ? Theme.disabledSurface : (hasDate ? Qt.rgba(accentColor.r, accentColor.g, accentColor.b, 0.07) : Theme.surface)
    border.color: !active ? Theme.disabledEdge : (hasDate ? accentColor : Theme.emptyEdge)
    border.width: active && hasDate ? 1.5 : 1
    Behavior on color { ColorAnimation { duration: 150 } }
    Behavior on border.color { ColorAnimation { duration: 150 } }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: 14
        width: parent.width - 28
        spacing: 8
        Icon {
            id: icon
            objectName: "chipIcon"
            anchors.verticalCenter: parent.verticalCenter
            name: "calendar"
            size: 22
            color: !chip.active ? Theme.disabledForeground : (chip.hasDate ? chip.accentColor : Theme.emptyIcon)
        }
        Text {
            objectName: "chipText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - icon.width - 8
            text: chip.hasDate ? chip.dateText : chip.label
            elide: Text.ElideRight
            maximumLineCount: 1
            color: chip.foreground
            font.pixelSize: Theme.fontChip
            font.weight: chip.active && chip.hasDate ? Font.DemiBold : Font.Medium
        }
    }
    MouseArea {
        Accessible.role: Accessible.Button
        Accessible.name: chip.hasDate ? chip.dateText : chip.label
        Accessible.onPressAction: if (chip.active) chip.tapped()
        anchors.fill: parent
        onClicked: if (chip.active) chip.tapped()
    }
}
