import QtQuick
import Kelvo

// A yes/no question (ConfirmSheet in sheet_requests.h): "No" answers 0, "Yes" answers 1.
SheetFrame {
    id: sheet
    property string title
    property string message
    readonly property real buttonHeight: Math.max(52, Math.min(68, width * 0.09))
    // "Yes" keeps the brand colour the sheet was opened with: a configuration change while the
    // question is up does not repaint the answer under the customer's finger.
    property color yesColor: Theme.brand
    Component.onCompleted: yesColor = Qt.rgba(yesColor.r, yesColor.g, yesColor.b, yesColor.a)

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.title
        color: Theme.text.primary
        font.bold: true
        font.pixelSize: Math.max(Theme.fontLarge, Math.min(30, sheet.width * 0.045))
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.message
        color: Theme.text.secondary
        font.pixelSize: Math.max(Theme.fontSmall + 1, Math.min(Theme.fontLarge, sheet.width * 0.03))
    }
    Item { width: 1; height: Theme.spacingSmall }
    Row {
        id: buttons
        width: parent.width
        spacing: Theme.spacing
        readonly property real buttonWidth: (width - spacing) / 2
        PillButton {
            objectName: "confirmNo"
            width: buttons.buttonWidth
            height: sheet.buttonHeight
            text: "No"
            fill: Theme.controlDark
            onClicked: sheet.close(0)
        }
        PillButton {
            objectName: "confirmYes"
            width: buttons.buttonWidth
            height: sheet.buttonHeight
            text: "Yes"
            fill: sheet.yesColor
            onClicked: sheet.close(1)
        }
    }
}
