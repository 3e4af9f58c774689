import QtQuick
import Kelvo

// A drawn payment card: an orange gradient, a chip and the word "VISA".
Rectangle {
    id: card
    radius: height * 0.1
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.drawing.cardFrom }
        GradientStop { position: 1; color: Theme.drawing.cardTo }
    }

    Rectangle {
        x: parent.width * 0.1
        y: parent.height * 0.32
        width: parent.width * 0.18
        height: parent.height * 0.24
        radius: 4
        color: Theme.drawing.cardChip
    }
    Text {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: parent.height * 0.1
        text: "VISA"
        color: Theme.text.onBrand
        font.bold: true
        font.italic: true
        font.pixelSize: parent.height * 0.2
    }
}
