import QtQuick
import Kelvo

// "Processing your order...": blocks the screen while an order is placed and printed. No tap
// closes it; the placement does.
Item {
    id: dialog
    property int requestId
    property string message

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        MouseArea { anchors.fill: parent }
    }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 420)
        height: column.implicitHeight + 56
        radius: 20
        color: Theme.background
        Column {
            id: column
            anchors.centerIn: parent
            spacing: 20
            ProgressRing {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56; height: 56
                color: Theme.brand
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: dialog.message
                color: Theme.text.primary
                font: Theme.type.heading
            }
        }
    }
}
