import QtQuick
import Kelvo

// "Payment Method Required": shown by the control panel's back rule while card payment is on and
// no payment method is set up. Closed by "Got it", a tap outside or a downward drag.
Item {
    id: sheet
    property int requestId
    property string title: "Payment Method Required"
    property string message
    property color accent: Theme.brand

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        MouseArea {
            anchors.fill: parent
            onClicked: Presenter.answer(sheet.requestId, -1)
        }
    }

    Rectangle {
        id: panel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: content.implicitHeight + 32 + 36
        radius: 28
        color: "white"
        // Square lower corners.
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 28; color: "white" }

        MouseArea {
            anchors.fill: parent
            drag.target: panel
            drag.axis: Drag.YAxis
            drag.minimumY: sheet.height - panel.height
            onReleased: {
                if (panel.y > sheet.height - panel.height * 0.6)
                    Presenter.answer(sheet.requestId, -1)
                else
                    panel.y = Qt.binding(() => sheet.height - panel.height)
            }
        }

        Column {
            id: content
            x: 36
            y: 32
            width: parent.width - 72
            spacing: 16
            Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 48; height: 5; radius: 3; color: Theme.divider }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 72; height: 72; radius: 36
                color: Theme.accentSoft
                Icon { anchors.centerIn: parent; name: "card"; color: Theme.accent; size: 38 }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.title
                color: "black"
                font.family: Theme.fontFamily
                font.weight: Font.ExtraBold
                font.pixelSize: 22
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.message
                lineHeight: 1.55
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.weight: Font.Medium
                font.pixelSize: 15
            }
            Rectangle {
                objectName: "gotItButton"
                width: parent.width
                height: 56
                radius: 28
                color: sheet.accent
                Text {
                    anchors.centerIn: parent
                    text: "Got it"
                    color: "white"
                    font.family: Theme.fontFamily
                    font.weight: Font.Bold
                    font.pixelSize: 18
                }
                MouseArea { anchors.fill: parent; onClicked: Presenter.answer(sheet.requestId, 0) }
            }
        }
    }
}
