import QtQuick
import Kelvo

// A yes/no question (ConfirmSheet in sheet_requests.h): "No" answers 0, "Yes" answers 1.
// look "customer": the cart's question, "Yes" in the brand colour, sizes following the width.
// look "staff": a staff question that changes or removes something: a white sheet with a black
// title and message, "No" near-black and "Yes" red, fixed sizes. look "deactivation": the staff
// look with its type and buttons sized from the screen.
SheetFrame {
    id: sheet
    property string title
    property string message
    property string look: "customer"

    readonly property bool staff: look !== "customer"
    readonly property bool scaled: look === "deactivation"
    function clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)) }
    readonly property real screenHeight: height > 0 ? height : 960
    readonly property int titleSize: Math.round(scaled ? clamp(width * 0.04, 20, 32)
                                     : staff ? Theme.fontSubtitle
                                     : clamp(width * 0.045, Theme.fontLarge, 30))
    readonly property int messageSize: Math.round(scaled ? clamp(width * 0.025, 14, 20)
                                       : staff ? Theme.fontBody
                                       : clamp(width * 0.03, Theme.fontSmall + 1, Theme.fontLarge))
    readonly property real buttonHeight: scaled ? clamp(screenHeight * 0.07, 50, 70)
                                        : staff ? Theme.buttonHeight
                                        : clamp(width * 0.09, 52, 68)
    readonly property int labelSize: Math.round(scaled ? clamp(width * 0.03, 16, 24) : Theme.fontLarge)

    panelColor: Theme.background
    cornerRadius: staff ? Theme.sheetRadiusLarge : Theme.radiusLarge
    handleColor: Theme.divider
    handleTopMargin: staff ? 32 : Theme.spacingSmall + 4
    padding: staff ? 36 : Math.max(20, Math.min(40, width * 0.05))
    contentTopMargin: staff ? 36 : padding
    bottomPadding: staff ? 36 : padding
    spacing: staff ? 0 : Theme.spacing
    // "Yes" keeps the brand colour the sheet was opened with: a configuration change while the
    // question is up does not repaint the answer under the customer's finger.
    property color yesColor: Theme.brand
    Component.onCompleted: yesColor = Qt.rgba(yesColor.r, yesColor.g, yesColor.b, yesColor.a)

    Text {
        objectName: "confirmTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.title
        color: sheet.staff ? Theme.text.strong : Theme.text.primary
        font.weight: sheet.staff ? Font.ExtraBold : Font.Bold
        font.pixelSize: sheet.titleSize
    }
    Item { visible: sheet.staff; width: 1; height: 16 }
    Text {
        objectName: "confirmMessage"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.message
        color: sheet.staff ? Theme.text.strong : Theme.text.secondary
        lineHeight: sheet.staff ? 1.5 : 1
        font.weight: sheet.scaled ? Font.Medium : Font.Normal
        font.pixelSize: sheet.messageSize
    }
    Item { width: 1; height: sheet.scaled ? 44 : sheet.staff ? 32 : Theme.spacingSmall }
    Row {
        id: buttons
        width: parent.width
        spacing: 16
        readonly property real buttonWidth: (width - spacing) / 2
        PillButton {
            objectName: "confirmNo"
            width: buttons.buttonWidth
            height: sheet.buttonHeight
            text: "No"
            fill: Theme.controlDark
            textColor: Theme.text.onBrand
            fontSize: sheet.labelSize
            onClicked: sheet.close(0)
        }
        PillButton {
            objectName: "confirmYes"
            width: buttons.buttonWidth
            height: sheet.buttonHeight
            text: "Yes"
            fill: sheet.staff ? Theme.danger : sheet.yesColor
            textColor: Theme.text.onBrand
            fontSize: sheet.labelSize
            onClicked: sheet.close(1)
        }
    }
}
