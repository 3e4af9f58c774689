import QtQuick
import Kelvo

// The outcome of a staff action that went to a gateway: a white sheet with a drag handle, a large
// sign (a green check mark in a circle for success, a red error sign otherwise), the title, the
// message and a full-width "OK" pill, in the accent colour for success and near-black otherwise.
// "OK" answers 0; a tap outside or a downward drag closes it without an answer.
SheetFrame {
    id: sheet
    property string title
    property string message
    property bool success: false
    property color accent: Theme.brand

    panelColor: Theme.background
    cornerRadius: Theme.sheetRadiusLarge
    handleColor: Theme.divider
    handleTopMargin: 32
    padding: 36
    contentTopMargin: 28
    bottomPadding: 36
    spacing: 0

    Icon {
        objectName: "resultIcon"
        anchors.horizontalCenter: parent.horizontalCenter
        name: sheet.success ? "check_circle" : "error"
        color: sheet.success ? Theme.successStrong : Theme.danger
        size: 64
    }
    Item { width: 1; height: 16 }
    Text {
        objectName: "resultTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.title
        color: Theme.text.strong
        font.weight: Font.Bold
        font.pixelSize: Theme.fontSubtitle
    }
    Item { width: 1; height: 12 }
    Text {
        objectName: "resultMessage"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: text !== ""
        text: sheet.message
        color: Theme.text.body
        lineHeight: 1.5
        font.pixelSize: Theme.fontBody
    }
    Item { width: 1; height: 28 }
    PillButton {
        objectName: "resultOk"
        width: parent.width
        height: Theme.buttonHeight
        text: "OK"
        fill: sheet.success ? sheet.accent : Theme.controlDark
        textColor: Theme.text.onBrand
        onClicked: sheet.close(0)
    }
}
