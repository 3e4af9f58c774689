import QtQuick
import Kelvo

// The on-screen keyboard: a letter page with shift and a symbol page, or a numeric pad. It edits
// the TextController given as `controller` (owned by the screen that shows the keyboard), holds
// no focus and never shows or hides itself. The return key emits returnPressed; the numeric pad
// has no return key.
Rectangle {
    id: keyboard
    property TextController controller
    property bool numericOnly: false
    // The height the key sizes follow; the window's by default.
    property real screenHeight: Window.height > 0 ? Window.height : 960
    signal returnPressed()

    readonly property alias logic: logic
    readonly property real keyHeight: logic.keyHeight
    readonly property real fontSize: logic.fontSize
    readonly property real gap: 10
    readonly property real keyGap: 6

    color: Theme.keyboardBackground
    implicitHeight: column.implicitHeight + 2 * gap
    implicitWidth: 540

    VirtualKeyboardController {
        id: logic
        controller: keyboard.controller
        numericOnly: keyboard.numericOnly
        screenHeight: keyboard.screenHeight
        onReturnPressed: keyboard.returnPressed()
    }

    Column {
        id: column
        x: keyboard.gap
        y: keyboard.gap
        width: keyboard.width - 2 * keyboard.gap
        spacing: keyboard.gap

        Repeater {
            model: logic.layout
            delegate: Row {
                id: row
                required property var modelData
                readonly property real totalWeight: modelData.reduce((s, k) => s + k.weight, 0)
                width: column.width
                spacing: keyboard.keyGap

                Repeater {
                    model: row.modelData
                    delegate: Rectangle {
                        id: key
                        required property var modelData
                        readonly property bool numeric: keyboard.numericOnly
                        readonly property bool isChar: modelData.kind === "char"
                        readonly property bool shiftLit: modelData.kind === "shiftOn"
                        objectName: "key_" + modelData.key
                        width: (row.width - keyboard.keyGap * (row.modelData.length - 1)) * modelData.weight / row.totalWeight
                        height: numeric ? keyboard.keyHeight * 1.2 : keyboard.keyHeight
                        radius: 6
                        // Spacers keep their share of the row (a Row skips invisible items).
                        readonly property bool spacer: modelData.kind === "spacer"
                        color: spacer ? "transparent"
                             : shiftLit ? Theme.text.onDark
                             : (isChar || modelData.kind === "space") ? Theme.keyboardKey : Theme.keyboardActionKey
                        opacity: area.pressed ? 0.7 : 1
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.label !== "" ? modelData.label : modelData.key
                        Accessible.ignored: spacer
                        Accessible.onPressAction: if (!spacer) logic.pressKey(modelData.key)

                        Text {
                            anchors.centerIn: parent
                            visible: key.modelData.icon === ""
                            text: key.modelData.label
                            color: Theme.text.onDark
                            font.pixelSize: key.isChar
                                ? keyboard.fontSize * (key.numeric ? 1.2 : 1)
                                : keyboard.fontSize * 0.75
                        }
                        Icon {
                            anchors.centerIn: parent
                            visible: key.modelData.icon !== ""
                            name: key.modelData.icon
                            size: keyboard.fontSize * 0.9
                            color: key.shiftLit ? Theme.keyboardBackground : Theme.text.onDark
                        }
                        MouseArea {
                            id: area
                            anchors.fill: parent
                            enabled: !key.spacer
                            onClicked: logic.pressKey(key.modelData.key)
                        }
                    }
                }
            }
        }
    }
}
