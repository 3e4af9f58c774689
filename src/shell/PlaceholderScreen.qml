import QtQuick
import Kelvo

// Stands for a screen that is not built yet: it shows its route name.
Rectangle {
    property string title
    color: Theme.placeholderBackground

    Text {
        anchors.centerIn: parent
        text: parent.title
        color: Theme.text.onBrand
        font: Theme.type.headline
    }
}
