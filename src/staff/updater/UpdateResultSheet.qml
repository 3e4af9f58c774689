import QtQuick
import Kelvo

// The answer of the update check: "Update Available" (with "Later" and "Update" when there is a
// package), "Up to Date", or "Could not check for updates" and why. Button indexes are the
// answers; a tap outside or a downward drag closes it.
Item {
    id: sheet
    property int requestId
    property string title
    property string message
    property var buttons: ["OK"]
    property color accent: Theme.brand

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Close"; anchors.fill: parent; onClicked: Presenter.answer(sheet.requestId, -1) }
    }

    Rectangle {
        id: panel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: content.implicitHeight + 32 + 36
        radius: 28
        color: Theme.background
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 28; color: Theme.background }
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            x: 36
            y: 32
            width: parent.width - 72
            Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 48; height: 5; radius: 3; color: Theme.divider }
            Item { width: 1; height: 36 }
            Text {
                objectName: "updateTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.title
                color: Theme.text.strong
                font.weight: Font.ExtraBold
                font.pixelSize: Theme.fontPageTitle
            }
            Item { width: 1; height: 16 }
            Text {
                objectName: "updateMessage"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.message
                lineHeight: 1.5
                color: Theme.text.strong
                font.weight: Font.Medium
                font.pixelSize: Theme.fontLead
            }
            Item { width: 1; height: 44 }
            Row {
                width: parent.width
                spacing: 16
                Repeater {
                    model: sheet.buttons
                    KioskButton {
                        required property int index
                        required property string modelData
                        objectName: "updateButton_" + modelData
                        width: (content.width - 16 * (sheet.buttons.length - 1)) / sheet.buttons.length
                        height: 66
                        pill: true
                        tint: sheet.buttons.length > 1 && index === 0 ? Theme.controlDark : sheet.accent
                        text: modelData
                        onClicked: Presenter.answer(sheet.requestId, index)
                    }
                }
            }
        }
    }
}
