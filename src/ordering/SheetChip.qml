import QtQuick
import Kelvo

// A small brand-tinted label.
Rectangle {
    property alias text: label.text
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    width: label.implicitWidth + 20
    height: label.implicitHeight + 10
    radius: height / 2
    color: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.12)
    Text {
        id: label
        anchors.centerIn: parent
        color: Theme.brand
        font.pixelSize: Theme.fontCaption
        font.bold: true
    }
}
