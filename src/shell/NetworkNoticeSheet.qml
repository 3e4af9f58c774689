import QtQuick

// The white bottom sheet of the two network notices: icon, title and a coloured box with the
// message. It takes every touch that lands on it, so nothing under it reacts.
Rectangle {
    id: root
    property color iconColor: Theme.danger
    property bool crossed: true
    property string title
    property string message
    property color boxColor: Theme.dangerSoft
    property color boxBorderColor: Theme.dangerBorder
    property color textColor: Theme.dangerDeep

    readonly property real padding: Math.min(Math.max(width * 0.06, 20), 40)

    color: Theme.background
    radius: 24
    implicitHeight: column.implicitHeight + padding * 2 + radius

    // Square off the bottom corners: only the top ones are rounded.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: root.radius
        color: root.color
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: root.padding
        spacing: root.padding * 0.6

        Icon {
            objectName: "noticeIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            size: Math.min(Math.max(root.width * 0.12, 44), 72)
            color: root.iconColor
            name: root.crossed ? "wifi_off" : "wifi"
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            objectName: "noticeTitle"
            text: root.title
            color: Theme.text.strong
            font.weight: Font.ExtraBold
            font.pixelSize: Math.min(Math.max(root.width * 0.055, 20), 34)
        }

        Rectangle {
            objectName: "noticeBox"
            width: parent.width
            height: messageText.implicitHeight + root.padding
            radius: 12
            color: root.boxColor
            border.color: root.boxBorderColor
            border.width: 1

            Text {
                id: messageText
                objectName: "noticeMessage"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: root.padding / 2
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: root.message
                color: root.textColor
                font.weight: Font.DemiBold
                font.pixelSize: Math.min(Math.max(root.width * 0.038, 15), 24)
            }
        }
    }
}
