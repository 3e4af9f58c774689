import QtQuick
import Kelvo

// A full-width button of the ordering sheets: filled (fill colour, white text) or outlined.
Rectangle {
    id: button
    property string text
    property color fill: Theme.brand
    property bool outlined: false
    property color textColor: outlined ? fill : Theme.brandText
    property int fontSize: Theme.fontLarge
    property string icon: ""
    signal clicked()

    implicitHeight: 58
    radius: 14
    color: outlined ? Theme.background : fill
    border.width: outlined ? 1.5 : 0
    border.color: fill
    opacity: area.pressed ? 0.75 : 1

    Row {
        anchors.centerIn: parent
        spacing: 8
        Icon {
            visible: button.icon !== ""
            name: button.icon
            color: button.textColor
            size: 22
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.textColor
            font.family: Theme.fontFamily
            font.pixelSize: button.fontSize
            font.bold: true
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
