import QtQuick
import Kelvo

Rectangle {
    id: button
    property string text
    property bool primary: true
    property color accent: Theme.brand
    signal clicked()

    implicitHeight: 64
    implicitWidth: label.implicitWidth + 48
    radius: 14
    color: primary ? accent : "transparent"
    border.color: primary ? "transparent" : Theme.buttonBorder
    opacity: area.pressed ? 0.7 : 1

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        color: "white"
        font.family: Theme.fontFamily
        font.pixelSize: 20
        font.bold: true
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
