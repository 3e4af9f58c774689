import QtQuick
import Kelvo

// The orange strip across the bottom of the step area while the kiosk is offline.
Rectangle {
    id: strip
    required property string text
    required property paymentDialogLayout layout
    property real textSize: layout.bodySize

    height: row.implicitHeight + 2 * Theme.spacing
    color: Theme.warning

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.spacingSmall
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "wifi_off"
            color: Theme.text.onBrand
            size: 24
        }
        Text {
            objectName: "paymentOfflineText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, strip.width - 80)
            wrapMode: Text.Wrap
            text: strip.text
            color: Theme.text.onBrand
            font.bold: true
            font.pixelSize: strip.textSize
        }
    }
}
