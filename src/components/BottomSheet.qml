import QtQuick
import QtQuick.Layouts
import Kelvo

// The standard sheet: drag handle, icon, title, message and full-width buttons, dark. Dragging it
// down or tapping outside closes it when it is dismissible.
SheetFrame {
    id: sheet
    property string title
    property string message
    property string icon
    property color accent: Theme.brand
    property var buttons: []

    panelColor: Theme.surfaceDark
    cornerRadius: Theme.sheetRadius
    handleColor: Theme.handleOnDark
    handleTopMargin: Theme.spacingLarge
    padding: Theme.spacingLarge
    contentTopMargin: Theme.spacing
    bottomPadding: Theme.spacingLarge
    avoidKeyboard: false

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: sheet.icon !== ""
        name: sheet.icon
        color: sheet.accent
        size: 56
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.title
        color: Theme.text.onDark
        font.pixelSize: Theme.fontTitleLarge
        font.bold: true
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: text !== ""
        text: sheet.message
        color: Theme.text.onDarkMuted
        font.pixelSize: Theme.fontLead
    }
    RowLayout {
        width: parent.width
        spacing: 12
        Repeater {
            model: sheet.buttons
            delegate: KioskButton {
                required property int index
                required property string modelData
                readonly property bool primary: index === sheet.buttons.length - 1
                Layout.fillWidth: true
                text: modelData
                size: "large"
                variant: primary ? "filled" : "outlined"
                tint: sheet.accent
                borderColor: Theme.borderStrong
                borderWidth: 1
                textColor: Theme.text.onDark
                onClicked: sheet.close(index)
            }
        }
    }
}
