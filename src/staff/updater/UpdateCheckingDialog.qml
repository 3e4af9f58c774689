import QtQuick
import Kelvo

// "Checking...": shown while the update check runs; a tap outside does not close it.
Item {
    id: dialog
    property int requestId
    property color accent: Theme.brand

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        MouseArea { anchors.fill: parent }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 120
        height: 120
        radius: 16
        color: Theme.background
        Column {
            anchors.centerIn: parent
            spacing: 14
            ProgressRing {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 36
                color: dialog.accent
                lineWidth: 2.5
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Checking..."
                color: Theme.text.quiet
                font: Theme.type.caption
            }
        }
    }
}
