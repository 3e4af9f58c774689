import QtQuick
import Kelvo

// The sheets and dialogs of checkout, as the cart asks for them through the Presenter: a title,
// an optional message, an optional error box, and full-width buttons one above the other. Each
// button is {"label", "color", "icon" (optional), "chevron" (bool)} and answers its index; the
// close disc (showClose) answers -1. "centered" draws a rounded card in the middle of the screen
// instead of a bottom sheet.
SheetFrame {
    id: sheet
    property string title
    property string message
    property string errorText
    property string titleIcon
    property var buttons: []
    property bool showClose: false

    function answer(index) { sheet.close(index) }

    cornerRadius: 24
    padding: 28
    handleTopMargin: 28
    contentTopMargin: centered ? 28 : 18
    bottomPadding: 28
    spacing: 18

    panelOverlay: [
        // The close disc straddles the top edge.
        Rectangle {
            visible: sheet.showClose
            objectName: "checkoutClose"
            anchors.horizontalCenter: parent.horizontalCenter
            y: -height / 2
            width: 56; height: 56; radius: 28
            color: Theme.dangerVivid
            Accessible.role: Accessible.Button
            Accessible.name: "Close"
            Accessible.onPressAction: sheet.answer(-1)
            Icon { anchors.centerIn: parent; name: "close"; color: Theme.text.onBrand; size: 28 }
            MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Close"; anchors.fill: parent; onClicked: sheet.answer(-1) }
        }
    ]

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10
        Icon { visible: sheet.titleIcon !== ""; name: sheet.titleIcon; color: Theme.danger; size: 30 }
        Text {
            width: Math.min(implicitWidth, sheet.body.width - 40)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: sheet.title
            color: Theme.text.primary
            font: Theme.type.titleLarge
        }
    }
    Text {
        visible: sheet.message !== ""
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.message
        color: Theme.text.body
        font: Theme.type.lead
    }
    Rectangle {
        visible: sheet.errorText !== ""
        width: parent.width
        height: errorLabel.implicitHeight + 32
        radius: 12
        color: Theme.dangerSoft
        border.color: Theme.dangerBorder
        Text {
            id: errorLabel
            anchors.centerIn: parent
            width: parent.width - 32
            wrapMode: Text.Wrap
            text: sheet.errorText
            color: Theme.dangerDeep
            font: Theme.type.lead
        }
    }
    Repeater {
        model: sheet.buttons
        delegate: Rectangle {
            required property var modelData
            required property int index
            objectName: "checkoutButton" + index
            width: sheet.body.width
            height: 64
            radius: modelData.chevron ? 16 : height / 2
            color: modelData.color
            opacity: area.pressed ? 0.8 : 1
            Accessible.role: Accessible.Button
            Accessible.name: modelData.label
            Accessible.onPressAction: sheet.answer(index)
            Row {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                spacing: 14
                Icon { visible: !!modelData.icon; name: modelData.icon || ""; color: Theme.text.onBrand; size: 26 }
                Text {
                    width: parent.width - (modelData.icon ? 40 : 0) - (modelData.chevron ? 40 : 0)
                    horizontalAlignment: modelData.chevron ? Text.AlignLeft : Text.AlignHCenter
                    text: modelData.label
                    color: Theme.text.onBrand
                    font: Theme.type.heading
                }
                Icon { visible: !!modelData.chevron; name: "chevron_right"; color: Theme.text.onBrand; size: 26 }
            }
            MouseArea {
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                id: area
                anchors.fill: parent
                onClicked: sheet.answer(index)
            }
        }
    }
}
