import QtQuick
import Kelvo

// One row of a store or terminal card: a round badge, 10 px, a bold label, 6 px and the value on
// one line; the label keeps its width and the value takes what is left.
Row {
    id: row
    property string icon: ""
    property string badgeText: ""
    property bool dot: false
    property color badgeColor: Theme.surface
    property color symbolColor: Theme.text.body
    property string label: ""
    property string value: ""
    property color valueColor: Theme.text.body

    spacing: 0
    Rectangle {
        objectName: "teyaInfoBadge"
        width: 24
        height: 24
        radius: 12
        color: row.badgeColor
        anchors.verticalCenter: parent.verticalCenter
        Icon {
            objectName: "teyaInfoIcon"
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
    Item { width: 10; height: 1 }
    Text {
        id: labelText
        objectName: "teyaInfoLabel"
        anchors.verticalCenter: parent.verticalCenter
        // The 6 px before the value sit at the label's end.
        width: implicitWidth + 6
        text: row.label
        color: Theme.text.label
        font: Theme.type.detailBold
    }
    Text {
        objectName: "teyaInfoValue"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, row.width - 24 - 10 - labelText.width)
        text: row.value
        elide: Text.ElideRight
        color: row.valueColor
        font: Theme.type.detailMedium
    }
}
