import QtQuick
import Kelvo

// The sheets and dialogs of checkout, as the cart asks for them through the Presenter: a title,
// an optional message, an optional error box, and full-width buttons one above the other. Each
// button is {"label", "color", "icon" (optional), "chevron" (bool)} and answers its index; the
// close disc (showClose) answers -1. "centered" draws a rounded card in the middle of the screen
// instead of a bottom sheet.
Item {
    id: sheet
    property int requestId
    property string title
    property string message
    property string errorText
    property string titleIcon
    property var buttons: []
    property bool showClose: false
    property bool centered: false
    property bool dismissible: true

    function answer(index) { Presenter.answer(sheet.requestId, index) }

    Rectangle {
        anchors.fill: parent
        color: Theme.modalScrim
        MouseArea {
            anchors.fill: parent
            onClicked: if (sheet.dismissible) sheet.answer(-1)
        }
    }

    Rectangle {
        id: panel
        objectName: "checkoutPanel"
        x: sheet.centered ? 32 : 0
        width: sheet.width - (sheet.centered ? 64 : 0)
        y: sheet.centered ? (sheet.height - height) / 2 : sheet.height - height
        height: content.implicitHeight + 56
        radius: 24
        color: "white"

        Rectangle {
            visible: !sheet.centered
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        MouseArea {
            anchors.fill: parent
            drag.target: sheet.dismissible && !sheet.centered ? panel : null
            drag.axis: Drag.YAxis
            drag.minimumY: sheet.height - panel.height
            onReleased: {
                if (sheet.centered)
                    return
                if (panel.y > sheet.height - panel.height * 0.6)
                    sheet.answer(-1)
                else
                    panel.y = Qt.binding(() => sheet.height - panel.height)
            }
        }

        Column {
            id: content
            x: 28
            y: 28
            width: parent.width - 56
            spacing: 18

            Rectangle {
                visible: !sheet.centered
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48; height: 5; radius: 3
                color: Theme.divider
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                Icon { visible: sheet.titleIcon !== ""; name: sheet.titleIcon; color: Theme.danger; size: 30 }
                Text {
                    width: Math.min(implicitWidth, content.width - 40)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: sheet.title
                    color: Theme.textStrong
                    font.family: Theme.fontFamily
                    font.weight: Font.ExtraBold
                    font.pixelSize: 28
                }
            }
            Text {
                visible: sheet.message !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.message
                color: Theme.textBody
                font.family: Theme.fontFamily
                font.pixelSize: 18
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
                    font.family: Theme.fontFamily
                    font.pixelSize: 17
                }
            }
            Repeater {
                model: sheet.buttons
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "checkoutButton" + index
                    width: content.width
                    height: 64
                    radius: modelData.chevron ? 16 : height / 2
                    color: modelData.color
                    opacity: area.pressed ? 0.8 : 1
                    Row {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 20
                        anchors.rightMargin: 20
                        spacing: 14
                        Icon { visible: !!modelData.icon; name: modelData.icon || ""; color: "white"; size: 26 }
                        Text {
                            width: parent.width - (modelData.icon ? 40 : 0) - (modelData.chevron ? 40 : 0)
                            horizontalAlignment: modelData.chevron ? Text.AlignLeft : Text.AlignHCenter
                            text: modelData.label
                            color: "white"
                            font.family: Theme.fontFamily
                            font.bold: true
                            font.pixelSize: 20
                        }
                        Icon { visible: !!modelData.chevron; name: "chevron_right"; color: "white"; size: 26 }
                    }
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        onClicked: sheet.answer(index)
                    }
                }
            }
        }

        // The close disc straddles the top edge.
        Rectangle {
            visible: sheet.showClose
            objectName: "checkoutClose"
            anchors.horizontalCenter: parent.horizontalCenter
            y: -height / 2
            width: 56; height: 56; radius: 28
            color: "#E53935"
            Icon { anchors.centerIn: parent; name: "close"; color: "white"; size: 28 }
            MouseArea { anchors.fill: parent; onClicked: sheet.answer(-1) }
        }
    }
}
