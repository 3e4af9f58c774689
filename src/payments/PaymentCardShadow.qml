import QtQuick
import Kelvo

// The soft shadow under a rounded card of the payment set-up pages. Quick in Qt 6.4 has no blur
// effect, so a few rounded rings of the colour, each reaching further out and as faint as the
// colour divided among them, make a shade that is darkest at the card's edge and fades outwards.
// Fill the card with it at z: -1 so that it lies beneath the card.
Item {
    id: shadow
    property color color: Theme.shadowFaint
    property real spread: 6      // how far beyond the card the shade reaches
    property real offsetY: 2
    property real radius: 0
    readonly property int rings: 4

    Repeater {
        model: shadow.rings
        Rectangle {
            required property int index
            readonly property real grow: shadow.spread * (index + 1) / shadow.rings
            x: -grow
            y: -grow + shadow.offsetY
            width: shadow.width + 2 * grow
            height: shadow.height + 2 * grow
            radius: shadow.radius + grow
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a / shadow.rings)
        }
    }
}
