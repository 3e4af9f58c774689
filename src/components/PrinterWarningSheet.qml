import QtQuick
import Kelvo

// That a print failed (PrinterWarning in sheet_requests.h). No button: it closes itself, or by a
// tap outside or a drag down.
SheetFrame {
    id: sheet
    property string heading
    property string message
    property bool errorStyle: false
    readonly property color styleColor: errorStyle ? Theme.danger : Theme.accent

    Rectangle {
        objectName: "printerWarningDisc"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 56
        height: 56
        radius: 28
        color: Qt.rgba(sheet.styleColor.r, sheet.styleColor.g, sheet.styleColor.b, 0.1)
        Icon {
            objectName: "printerWarningIcon"
            anchors.centerIn: parent
            name: "printer_off"
            size: 28
            color: sheet.styleColor
        }
    }
    Text {
        objectName: "printerWarningHeading"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.heading
        color: sheet.errorStyle ? Theme.dangerHeading : Theme.text.strong
        font.bold: true
        font.pixelSize: Math.max(Theme.fontLarge, Math.min(28, sheet.width * 0.042))
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.message
        color: Theme.text.secondary
        font.pixelSize: Math.max(Theme.fontSmall, Math.min(Theme.fontLarge, sheet.width * 0.028))
    }
}
