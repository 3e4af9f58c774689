import QtQuick
import Kelvo

// A floating snack bar: the request's message, after its icon when it carries one. A request's
// "look" names the notice it is ("staffNotice", "printNotice"), each drawn with its own text size
// and corners; without one it is a plain snack bar.
Item {
    id: bar
    property int requestId
    property string message
    property string icon
    property string look
    property color background: Theme.surfaceDark

    readonly property int textSize: look === "staffNotice" ? Theme.fontSnackStaff
                                  : look === "printNotice" ? Theme.fontSnackPrint
                                  : Theme.fontLead
    readonly property int cornerRadius: look === "" ? Theme.snackRadius : Theme.snackRadiusNotice

    Rectangle {
        objectName: "snackBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.snackMargin
        height: Math.max(text.implicitHeight, icon.visible ? icon.height : 0) + 2 * Theme.spacing
        radius: bar.cornerRadius
        color: bar.background
        Icon {
            id: icon
            objectName: "snackBarIcon"
            visible: bar.icon !== ""
            name: bar.icon
            color: Theme.text.onBrand
            size: Theme.snackIconSize
            x: Theme.spacing
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: text
            objectName: "snackBarText"
            anchors.left: icon.visible ? icon.right : parent.left
            anchors.leftMargin: icon.visible ? Theme.spacingSmall + 4 : Theme.spacing
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacing
            anchors.verticalCenter: parent.verticalCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            text: bar.message
            color: Theme.text.onBrand
            font.pixelSize: bar.textSize
        }
    }
}
