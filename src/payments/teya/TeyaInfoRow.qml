import QtQuick
import Kelvo

// One row of a store or terminal card: a round badge, a bold label and the value on one line.
Row {
    id: row
    property string icon: ""
    property string badgeText: ""
    property bool dot: false
    property color badgeColor: Theme.surface
    property color symbolColor: Theme.text.primary
    property string label: ""
    property string value: ""
    property color valueColor: Theme.text.body

    spacing: 10
    Rectangle {
        width: 24
        height: 24
        radius: 12
        color: row.badgeColor
        anchors.verticalCenter: parent.verticalCenter
        Icon {
            anchors.centerIn: parent
            visible: row.icon !== ""
            name: row.icon
            color: row.symbolColor
            size: 14
        }
        Text {
            anchors.centerIn: parent
            visible: row.badgeText !== ""
            text: row.badgeText
            color: row.symbolColor
            font.bold: true
            font.pixelSize: Theme.fontCaption
        }
        Rectangle {
            anchors.centerIn: parent
            visible: row.dot
            width: 8
            height: 8
            radius: 4
            color: row.symbolColor
        }
    }
    Text {
        id: labelText
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        color: Theme.text.primary
        font: Theme.type.detailBold
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, row.width - 24 - labelText.implicitWidth - 2 * row.spacing)
        text: row.value
        elide: Text.ElideRight
        color: row.valueColor
        font: Theme.type.detailMedium
    }
}
