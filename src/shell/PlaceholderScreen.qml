import QtQuick
import Kelvo

// Stands for a screen that is not built yet: it shows its route name.
Rectangle {
    property var screenState
    property string title
    color: "#101010"

    Text {
        anchors.centerIn: parent
        text: parent.title
        color: "white"
        font.family: "Montserrat"
        font.pixelSize: 32
    }
}
