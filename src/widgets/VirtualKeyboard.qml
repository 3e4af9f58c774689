import QtQuick
import Kelvo

// The on-screen keyboard: a letter page with shift and a symbol page, or a numeric pad. It edits
// the TextController given as `controller` (owned by the screen that shows the keyboard), holds
// no focus and never shows or hides itself. The return key emits returnPressed; the numeric pad
// has no return key.
Rectangle {
    id: keyboard
    property var controller
    property bool numericOnly: false
    // The height the key sizes follow; the window's by default.
    property real screenHeight: Window.height > 0 ? Window.height : 960
    signal returnPressed()

    readonly property alias logic: logic
    readonly property real keyHeight: logic.keyHeight
    readonly property real fontSize: logic.fontSize
    readonly property real gap: 10
    readonly property real keyGap: 6

    color: "#26272B"
    implicitHeight: column.implicitHeight + 2 * gap
    implicitWidth: 540

    VirtualKeyboardController {
        id: logic
        controller: keyboard.controller
        numericOnly: keyboard.numericOnly
        screenHeight: keyboard.screenHeight
        onReturnPressed: keyboard.returnPressed()
    }

    // One row as a list of {key, label, weight, kind}; kind is "char", "action", "space",
    // "shift" or "spacer".
    function pageRows() {
        const r = logic.rows
        if (logic.numericOnly) {
            return r.map(row => row.map(k => k === "BACKSPACE"
                ? { key: k, label: "\u232B", weight: 1, kind: "action" }
                : { key: k, label: k, weight: 1, kind: "char" }))
        }
        const chars = row => row.map(k => ({ key: k, label: logic.keyLabel(k), weight: 10, kind: "char" }))
        const spacer = { key: "", label: "", weight: 5, kind: "spacer" }
        const third = logic.symbolsMode
            ? { key: "MORE_SYMBOLS", label: "#+=", weight: 15, kind: "action" }
            : { key: "SHIFT", label: logic.shiftOn ? "\u21EA" : "\u21E7", weight: 15, kind: "shift" }
        return [
            chars(r[0]),
            [spacer].concat(chars(r[1])).concat([spacer]),
            [third].concat(chars(r[2])).concat([{ key: "BACKSPACE", label: "\u232B", weight: 15, kind: "action" }]),
            [
                { key: "SWITCH_PAGE", label: logic.symbolsMode ? "ABC" : "123", weight: 20, kind: "action" },
                { key: "GLOBE", label: "\u{1F310}", weight: 15, kind: "action" },
                { key: "SPACE", label: "space", weight: 45, kind: "space" },
                { key: "RETURN", label: "return", weight: 20, kind: "action" }
            ]
        ]
    }

    Column {
        id: column
        x: keyboard.gap
        y: keyboard.gap
        width: keyboard.width - 2 * keyboard.gap
        spacing: keyboard.gap

        Repeater {
            model: keyboard.pageRows()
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
                        readonly property bool shiftLit: modelData.kind === "shift" && logic.shiftOn
                        objectName: "key_" + modelData.key
                        width: (row.width - keyboard.keyGap * (row.modelData.length - 1)) * modelData.weight / row.totalWeight
                        height: numeric ? keyboard.keyHeight * 1.2 : keyboard.keyHeight
                        radius: 6
                        visible: modelData.kind !== "spacer"
                        color: shiftLit ? "white"
                             : (isChar || modelData.kind === "space") ? "#535459" : "#45464B"
                        opacity: area.pressed ? 0.7 : 1

                        Text {
                            anchors.centerIn: parent
                            text: key.modelData.label
                            color: key.shiftLit ? "black" : "white"
                            font.family: "Montserrat"
                            font.pixelSize: key.isChar
                                ? keyboard.fontSize * (key.numeric ? 1.2 : 1)
                                : (key.modelData.key === "BACKSPACE" || key.modelData.kind === "shift"
                                   || key.modelData.key === "GLOBE")
                                  ? keyboard.fontSize * 0.9 : keyboard.fontSize * 0.75
                        }
                        MouseArea {
                            id: area
                            anchors.fill: parent
                            enabled: key.visible
                            onClicked: logic.pressKey(key.modelData.key)
                        }
                    }
                }
            }
        }
    }
}
