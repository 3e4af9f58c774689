import QtQuick
import Kelvo

// A soft shadow under a rectangular item, drawn as a few translucent rounded layers that spread
// out to `blur` (no shader effect is needed). Give it `z: -1` inside the item it shades, so that
// it is drawn beneath the item's own fill; `offsetY` moves it down.
Item {
    id: shadow
    property color color: Theme.shadow
    property real blur: 10
    property real offsetY: 3
    property real radius: 0
    readonly property int layers: 6

    anchors.fill: parent

    Repeater {
        model: shadow.layers
        Rectangle {
            required property int index
            readonly property real spread: shadow.blur * (index + 1) / shadow.layers - shadow.blur / 2
            x: -spread
            y: -spread + shadow.offsetY
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: Math.max(0, shadow.radius + spread)
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a / shadow.layers * 1.6)
        }
    }
}
