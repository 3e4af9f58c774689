import QtQuick

// One icon from the module's SVG set (components/icons/<name>.svg), drawn in `color`: the SVGs
// paint with "currentColor", which the icon provider replaces.
Image {
    id: root
    required property string name
    property color color: "black"
    property real size: 24

    width: size
    height: size
    source: name.length > 0 ? "image://icons/" + name + "/" + color.toString().substring(1) : ""
    sourceSize.width: Math.ceil(width)
    sourceSize.height: Math.ceil(height)
    fillMode: Image.PreserveAspectFit
    cache: false
    smooth: true
}
