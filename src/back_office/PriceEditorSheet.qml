import QtQuick
import QtQuick.Controls
import Kelvo

// "Edit Kiosk Price": the seven price fields of one item, the sheet's own keypad, Cancel and Save.
// A tap outside, the cross or Cancel close it; all rules live in PriceEditorState.
SheetFrame {
    id: sheet
    required property PriceEditorState screenState
    readonly property color brand: screenState ? screenState.brandColor : Theme.accent

    cornerRadius: Theme.sheetRadius
    showHandle: false
    padding: 0
    contentTopMargin: 0
    bottomPadding: 0
    spacing: 0
    // The sheet's own keypad takes the input: no on-screen keyboard to keep clear of.
    avoidKeyboard: false

    Rectangle {
        width: parent.width
        height: 84
        radius: Theme.sheetRadius
        color: sheet.brand
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: Theme.sheetRadius; color: sheet.brand }
        Icon { id: pencil; x: 20; anchors.verticalCenter: parent.verticalCenter; name: "edit"; color: Theme.text.onBrand; size: 26 }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: pencil.right
            anchors.leftMargin: 12
            width: parent.width - 150
            Text {
                text: "Edit Kiosk Price"
                color: Theme.text.onBrand
                font: Theme.type.heading
            }
            Text {
                width: parent.width
                elide: Text.ElideRight
                text: sheet.screenState ? sheet.screenState.itemName : ""
                color: Theme.text.onBrand
                font.pixelSize: 15 // the item's name under the heading, a step above the small size
            }
        }
        Rectangle {
            objectName: "priceEditorClose"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40; radius: 20
            color: Theme.onBrandSoft
            Icon { anchors.centerIn: parent; name: "close"; color: Theme.text.onBrand; size: 20 }
            // A round icon-only control: KioskButton has no icon-only form.
            MouseArea {
                anchors.fill: parent
                Accessible.role: Accessible.Button
                Accessible.name: "Close"
                Accessible.onPressAction: sheet.screenState.cancel()
                onClicked: sheet.screenState.cancel()
            }
        }
    }

    Grid {
        id: grid
        x: 16
        width: parent.width - 32
        topPadding: 14
        bottomPadding: 8
        columns: 2
        columnSpacing: 10
        rowSpacing: 10
        Repeater {
            model: sheet.screenState ? sheet.screenState.fields : []
            delegate: Rectangle {
                id: cell
                required property var modelData
                required property int index
                readonly property bool isActive: sheet.screenState && sheet.screenState.activeField === index
                objectName: "priceField_" + index
                width: (grid.width - grid.columnSpacing) / 2
                height: 64
                radius: 10
                color: isActive ? Qt.rgba(sheet.brand.r, sheet.brand.g, sheet.brand.b, 0.07) : Theme.surface
                border.color: isActive ? sheet.brand : Theme.divider
                border.width: isActive ? 2 : 1
                Column {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 20
                    spacing: 4
                    Text {
                        width: parent.width
                        elide: Text.ElideRight
                        text: cell.modelData.label
                        color: cell.isActive ? sheet.brand : Theme.text.secondary
                        font: Theme.type.detail
                    }
                    Row {
                        spacing: 4
                        height: 22
                        Text {
                            objectName: "priceText_" + cell.index
                            anchors.verticalCenter: parent.verticalCenter
                            text: cell.modelData.text !== "" ? cell.modelData.text : (cell.isActive ? "" : "Tap to enter")
                            color: cell.modelData.text !== "" ? Theme.text.primary : Theme.text.faint
                            font.weight: cell.modelData.text !== "" ? Font.DemiBold : Font.Normal
                            font.pixelSize: cell.modelData.text !== "" ? Theme.fontLead : Theme.fontSmall
                        }
                        Rectangle {
                            id: caret
                            anchors.verticalCenter: parent.verticalCenter
                            visible: cell.isActive
                            width: 2
                            height: 16
                            color: sheet.brand
                            opacity: 0
                            SequentialAnimation on opacity {
                                running: cell.isActive
                                loops: Animation.Infinite
                                PauseAnimation { duration: 250 }
                                PropertyAction { value: 1 }
                                PauseAnimation { duration: 500 }
                                PropertyAction { value: 0 }
                                PauseAnimation { duration: 250 }
                            }
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    Accessible.role: Accessible.Button
                    Accessible.name: cell.modelData.label
                    Accessible.onPressAction: sheet.screenState.activeField = cell.index
                    onClicked: sheet.screenState.activeField = cell.index
                }
            }
        }
    }

    Row {
        x: 16
        width: parent.width - 32
        spacing: 10
        bottomPadding: 12
        topPadding: 4
        KioskButton {
            objectName: "priceCancel"
            width: (parent.width - 10) / 2
            height: 52
            radius: Theme.radius
            tint: Theme.controlDark
            fontSize: 17 // the sheet's two actions, between the lead and body sizes
            text: "Cancel"
            onClicked: sheet.screenState.cancel()
        }
        KioskButton {
            objectName: "priceSave"
            readonly property bool saving: sheet.screenState ? sheet.screenState.isSaving : false
            width: (parent.width - 10) / 2
            height: 52
            radius: Theme.radius
            enabled: !saving
            tint: sheet.brand
            fontSize: 17 // the sheet's two actions, between the lead and body sizes
            text: saving ? "" : "Save"
            accessibleName: "Save"
            onClicked: sheet.screenState.save()
            BusyIndicator { anchors.centerIn: parent; width: 28; height: 28; visible: parent.saving; running: visible }
        }
    }

    Rectangle {
        width: parent.width
        height: keypad.implicitHeight + 24
        color: Theme.keyboardBackground
        Column {
            id: keypad
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            Repeater {
                model: [["7", "8", "9"], ["4", "5", "6"], ["1", "2", "3"], ["", "0", "BACKSPACE"]]
                delegate: Row {
                    id: keyRow
                    required property var modelData
                    spacing: 8
                    Repeater {
                        model: keyRow.modelData
                        delegate: KioskButton {
                            required property string modelData
                            objectName: modelData === "" ? "" : "priceKey_" + modelData
                            width: (keypad.width - 16) / 3
                            height: 52
                            radius: 10
                            // The blank slot keeps its place in the row without showing.
                            enabled: modelData !== ""
                            opacity: modelData === "" ? 0 : pressed ? 0.75 : 1
                            Accessible.ignored: modelData === ""
                            tint: Theme.keyboardKey
                            fontSize: 22 // the keypad's digits, sized like the on-screen keyboard's keys
                            fontWeight: Font.Normal
                            text: modelData === "BACKSPACE" ? "" : modelData
                            icon: modelData === "BACKSPACE" ? "backspace" : ""
                            iconSize: 24
                            accessibleName: modelData === "BACKSPACE" ? "Backspace" : modelData
                            onClicked: sheet.screenState.press(modelData)
                        }
                    }
                }
            }
            KioskButton {
                objectName: "priceKey_."
                width: keypad.width
                height: 48
                radius: 10
                tint: Theme.keyboardKey
                fontSize: Theme.fontLead
                fontWeight: Font.Normal
                text: ".  (decimal)"
                accessibleName: "Decimal point"
                onClicked: sheet.screenState.press(".")
            }
        }
    }
}
