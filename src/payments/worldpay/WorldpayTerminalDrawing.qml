import QtQuick
import Kelvo

// The card terminal of "present your card": a Worldpay-blue body with a soft shadow holding, from
// the top, a dark card slot, a light blue screen, a green, an orange and a red function key, and
// a keypad of twelve blue keys. Where each part sits is the shape's (WorldpayTerminalShape).
Item {
    id: terminal
    required property worldpayTerminalShape shape

    implicitWidth: shape.width
    implicitHeight: shape.height

    Rectangle {
        x: terminal.width * 0.03
        y: terminal.width * 0.04
        width: terminal.width
        height: terminal.height
        radius: terminal.shape.radius
        color: Theme.worldpayShadow
    }

    Rectangle {
        objectName: "worldpayTerminalBody"
        anchors.fill: parent
        radius: terminal.shape.radius
        color: Theme.worldpayBlue

        Rectangle {
            objectName: "worldpayTerminalSlot"
            x: terminal.shape.slot.x
            y: terminal.shape.slot.y
            width: terminal.shape.slot.width
            height: terminal.shape.slot.height
            radius: height * 0.3
            color: Theme.worldpayTerminalSlot
        }
        Rectangle {
            objectName: "worldpayTerminalScreen"
            x: terminal.shape.screen.x
            y: terminal.shape.screen.y
            width: terminal.shape.screen.width
            height: terminal.shape.screen.height
            radius: terminal.shape.keyRadius * 2
            color: Theme.worldpayTerminalScreen
        }
        Row {
            objectName: "worldpayFunctionKeys"
            x: terminal.shape.functionKeys.x
            y: terminal.shape.functionKeys.y
            spacing: terminal.shape.keyColumnGap
            Repeater {
                model: [Theme.worldpayKeyGreen, Theme.worldpayKeyOrange, Theme.worldpayKeyRed]
                Rectangle {
                    required property color modelData
                    width: terminal.shape.key
                    height: terminal.shape.keyHeight
                    radius: terminal.shape.keyRadius
                    color: modelData
                }
            }
        }
        Grid {
            objectName: "worldpayKeypad"
            x: terminal.shape.keypad.x
            y: terminal.shape.keypad.y
            columns: 3
            columnSpacing: terminal.shape.keyColumnGap
            rowSpacing: terminal.shape.keyRowGap
            Repeater {
                model: 12
                Rectangle {
                    width: terminal.shape.key
                    height: terminal.shape.keyHeight
                    radius: terminal.shape.keyRadius
                    color: Theme.worldpayKey
                }
            }
        }
    }
}
