import QtQuick
import QtQuick.Layouts
import Kelvo

// The standard sheet: drag handle, icon, title, message and full-width buttons. Dragging it down
// or tapping outside closes it when it is dismissible.
Item {
    id: sheet
    property int requestId
    property string title
    property string message
    property string icon
    property color accent: Theme.brand
    property var buttons: []
    property bool dismissible: true

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        MouseArea {
            anchors.fill: parent
            onClicked: if (sheet.dismissible) Presenter.answer(sheet.requestId, -1)
        }
    }

    Rectangle {
        id: panel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: content.implicitHeight + 48
        radius: 24
        color: Theme.sheetBackground

        MouseArea {
            anchors.fill: parent
            drag.target: sheet.dismissible ? panel : null
            drag.axis: Drag.YAxis
            drag.minimumY: sheet.height - panel.height
            onReleased: {
                if (panel.y > sheet.height - panel.height * 0.6)
                    Presenter.answer(sheet.requestId, -1)
                else
                    panel.y = Qt.binding(() => sheet.height - panel.height)
            }
        }

        ColumnLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            spacing: 16

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 48; height: 5; radius: 3
                color: Theme.sheetHandle
            }
            Icon {
                Layout.alignment: Qt.AlignHCenter
                visible: sheet.icon !== ""
                name: sheet.icon
                color: sheet.accent
                size: 56
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.title
                color: "white"
                font.family: Theme.fontFamily
                font.pixelSize: 26
                font.bold: true
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: text !== ""
                text: sheet.message
                color: Theme.textOnDarkMuted
                font.family: Theme.fontFamily
                font.pixelSize: 18
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Repeater {
                    model: sheet.buttons
                    delegate: KioskButton {
                        required property int index
                        required property string modelData
                        Layout.fillWidth: true
                        text: modelData
                        primary: index === sheet.buttons.length - 1
                        accent: sheet.accent
                        onClicked: Presenter.answer(sheet.requestId, index)
                    }
                }
            }
        }
    }
}
