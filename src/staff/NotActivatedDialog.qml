import QtQuick
import Kelvo

// "Kiosk Not Activated": the staff door's answer on a kiosk without enrolment. Button 0 is
// "Cancel", 1 "Activate"; a tap outside counts as Cancel.
Item {
    id: dialog
    property int requestId
    property string title: "Kiosk Not Activated"
    property string message
    property var buttons: ["Cancel", "Activate"]
    property color accent: Theme.brand

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Close"; anchors.fill: parent; Accessible.onPressAction: Presenter.answer(dialog.requestId, -1); onClicked: Presenter.answer(dialog.requestId, -1) }
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        height: content.implicitHeight + 48
        radius: 20
        color: Theme.background
        MouseArea { anchors.fill: parent } // taps on the card do not close it

        Column {
            id: content
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 14
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "lock"
                color: dialog.accent
                size: 48
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: dialog.title
                color: Theme.text.primary
                font.bold: true
                font.pixelSize: Theme.fontSubtitle
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: dialog.message
                color: Theme.text.body
                font: Theme.type.body
            }
            Row {
                width: parent.width
                spacing: 12
                Repeater {
                    model: dialog.buttons
                    delegate: KioskButton {
                        required property int index
                        required property string modelData
                        objectName: "dialogButton" + index
                        width: (parent.width - 12) / 2
                        height: 52
                        radius: Theme.radius
                        tint: index === 1 ? dialog.accent : Theme.border
                        textColor: index === 1 ? Theme.text.onBrand : Theme.text.primary
                        fontSize: Theme.fontLead
                        text: modelData
                        onClicked: Presenter.answer(dialog.requestId, index)
                    }
                }
            }
        }
    }
}
