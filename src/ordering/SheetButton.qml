import QtQuick
import Kelvo

// A full-width button of the ordering sheets: the kiosk button, filled (fill colour, white text)
// or outlined, a little taller than the standard height.
KioskButton {
    id: button
    property alias fill: button.tint
    property bool outlined: false

    variant: outlined ? "outlined" : "filled"
    color: outlined ? Theme.background : tint
    implicitHeight: 58
}
