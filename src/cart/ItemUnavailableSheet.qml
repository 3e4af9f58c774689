import QtQuick
import Kelvo

// Lines of the cart that can no longer be ordered. It cannot be closed by a tap outside or a
// drag: "OK" (answer 0) is the only way on, and the cart then removes the lines.
SheetFrame {
    id: sheet
    property string title
    property string message
    property var names: []
    dismissible: false

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.title
        color: Theme.text.primary
        font: Theme.type.title
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.message
        color: Theme.text.secondary
        font: Theme.type.body
    }
    Flickable {
        width: parent.width
        height: Math.min(contentHeight, sheet.height * 0.4)
        contentHeight: boxes.implicitHeight
        clip: true
        interactive: contentHeight > height
        Column {
            id: boxes
            width: parent.width
            spacing: Theme.spacingSmall
            Repeater {
                model: sheet.names
                delegate: Rectangle {
                    required property string modelData
                    width: boxes.width
                    height: Math.max(Theme.touchTarget, name.implicitHeight + Theme.spacing)
                    radius: Theme.radius
                    color: Theme.dangerSoft
                    Icon {
                        id: mark
                        anchors.left: parent.left
                        anchors.leftMargin: Theme.spacing
                        anchors.verticalCenter: parent.verticalCenter
                        name: "remove_circle"
                        color: Theme.danger
                        size: 22
                    }
                    Text {
                        id: name
                        anchors.left: mark.right
                        anchors.leftMargin: Theme.spacingSmall + 4
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.spacing
                        anchors.verticalCenter: parent.verticalCenter
                        wrapMode: Text.Wrap
                        text: modelData
                        color: Theme.dangerDeep
                        font: Theme.type.bodyBold
                    }
                }
            }
        }
    }
    PillButton {
        objectName: "unavailableOk"
        width: parent.width
        text: "OK"
        onClicked: sheet.close(0)
    }
}
