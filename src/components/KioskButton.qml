import QtQuick
import Kelvo

// The one button of the kiosk. variant: "filled" (a fill with a light label), "outlined" (an edge
// and a label in the colour) or "text" (only the label). size: "small", "medium" or "large" sets
// the height and the label's size from the Theme. `tint` is the button's colour: the fill of a
// filled button, the edge and label of the others. It tells assistive technology it is a button
// named by its label (or accessibleName).
Rectangle {
    id: button
    property string text
    property string variant: "filled"
    property string size: "medium"
    property color tint: Theme.brand
    property color textColor: variant === "filled" ? Theme.text.onBrand : tint
    property color borderColor: tint
    property real borderWidth: 1.5
    property int fontSize: size === "small" ? Theme.fontBody : Theme.fontLarge
    property int fontWeight: Font.Bold
    property string icon: ""
    property int iconSize: size === "small" ? 18 : 22
    property bool pill: false
    property string accessibleName: text
    readonly property bool pressed: area.pressed
    signal clicked()

    implicitHeight: size === "small" ? Theme.buttonHeightSmall
                  : size === "large" ? Theme.buttonHeightLarge : Theme.buttonHeight
    implicitWidth: label.implicitWidth + (icon !== "" ? iconSize + row.spacing : 0) + Theme.spacingLarge * 2
    radius: pill ? height / 2 : 14
    color: variant === "filled" ? tint : "transparent"
    border.width: variant === "outlined" ? borderWidth : 0
    border.color: borderColor
    opacity: !enabled ? 0.5 : area.pressed ? 0.75 : 1

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    // Only as a tap could: a hidden or disabled button stays out of reach of assistive technology.
    Accessible.onPressAction: if (button.enabled && button.visible) button.clicked()

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.spacingSmall
        Icon {
            visible: button.icon !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: button.icon
            color: button.textColor
            size: button.iconSize
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, button.width - Theme.spacing
                            - (button.icon !== "" ? button.iconSize + row.spacing : 0))
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: button.text
            color: button.textColor
            font.pixelSize: button.fontSize
            font.weight: button.fontWeight
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: button.enabled
        onClicked: button.clicked()
    }
}
