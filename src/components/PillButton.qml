import QtQuick
import Kelvo

// A filled button with fully rounded ends and a bold white label.
Rectangle {
    id: button
    property string text
    property color fill: Theme.brand
    property color textColor: Theme.brandText
    property int fontSize: Theme.fontLarge
    signal clicked()

    implicitHeight: Theme.buttonHeight
    implicitWidth: label.implicitWidth + Theme.spacingLarge * 2
    radius: height / 2
    color: fill
    opacity: area.pressed ? 0.75 : 1

    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, button.width - Theme.spacing)
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: button.text
        color: button.textColor
        font.family: Theme.fontFamily
        font.pixelSize: button.fontSize
        font.bold: true
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
