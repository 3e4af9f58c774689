import QtQuick
import Kelvo

// The Worldpay set-up's progress: a small white box with a spinner in the brand colour above the
// step's text. Modal: a tap outside does nothing; the set-up closes it when the step is done.
Item {
    id: dialog
    property int requestId
    property string message
    property color accent: Theme.brand

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        MouseArea { anchors.fill: parent }
    }
    Rectangle {
        objectName: "worldpayProgressBox"
        anchors.centerIn: parent
        width: 130
        height: 130
        radius: Theme.radius
        color: Theme.background
        Column {
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.spacingSmall
            spacing: Theme.spacingSmall
            ProgressRing {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 40
                color: dialog.accent
                lineWidth: 4
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: dialog.message
                color: Theme.text.secondary
                font: Theme.type.caption
            }
        }
    }
}
