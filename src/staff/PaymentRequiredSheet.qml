import QtQuick
import Kelvo

// "Payment Method Required": shown by the control panel's back rule while card payment is on and
// no payment method is set up. Closed by "Got it", a tap outside or a downward drag.
SheetFrame {
    id: sheet
    property string title: "Payment Method Required"
    property string message
    property color accent: Theme.brand

    cornerRadius: 28
    padding: 36
    handleTopMargin: 32
    contentTopMargin: 16
    bottomPadding: 36
    avoidKeyboard: false

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 72; height: 72; radius: 36
        color: Theme.accentSoft
        Icon { anchors.centerIn: parent; name: "card"; color: Theme.accent; size: 38 }
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.title
        color: Theme.text.primary
        font: Theme.type.dialogTitle
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.message
        lineHeight: 1.55
        color: Theme.text.secondary
        font.weight: Font.Medium
        font.pixelSize: Theme.fontBody
    }
    PillButton {
        objectName: "gotItButton"
        width: parent.width
        fill: sheet.accent
        text: "Got it"
        fontSize: Theme.fontLead
        onClicked: sheet.close(0)
    }
}
