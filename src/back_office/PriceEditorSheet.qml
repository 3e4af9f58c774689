import QtQuick
import QtQuick.Controls
import Kelvo

// "Edit Kiosk Price": the seven price fields of one item, the sheet's own keypad, Cancel and Save.
// A tap outside, the cross or Cancel close it; all rules live in PriceEditorState.
Item {
    id: sheet
    property int requestId
    required property PriceEditorState screenState
    readonly property color brand: screenState ? screenState.brandColor : Theme.accent

    Rectangle {
        anchors.fill: parent
        color: "#8A000000"
        MouseArea { anchors.fill: parent; onClicked: Presenter.answer(sheet.requestId, -1) }
    }

    Rectangle {
        id: panel
        objectName: "priceEditorPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: column.implicitHeight
        radius: 24
        color: "white"
        clip: true
        MouseArea { anchors.fill: parent }

        Column {
            id: column
            width: parent.width

            Rectangle {
                width: parent.width
                height: 84
                radius: 24
                color: sheet.brand
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 24; color: sheet.brand }
                Icon { id: pencil; x: 20; anchors.verticalCenter: parent.verticalCenter; name: "edit"; color: "white"; size: 26 }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: pencil.right
                    anchors.leftMargin: 12
                    width: parent.width - 150
                    Text {
                        text: "Edit Kiosk Price"
                        color: "white"
                        font.weight: Font.Bold
                        font.pixelSize: 20
                    }
                    Text {
                        width: parent.width
                        elide: Text.ElideRight
                        text: sheet.screenState ? sheet.screenState.itemName : ""
                        color: "white"
                        font.pixelSize: 15
                    }
                }
                Rectangle {
                    objectName: "priceEditorClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40; height: 40; radius: 20
                    color: Qt.rgba(1, 1, 1, 0.2)
                    Icon { anchors.centerIn: parent; name: "close"; color: "white"; size: 20 }
                    MouseArea { anchors.fill: parent; onClicked: sheet.screenState.cancel() }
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
                        color: isActive ? Qt.rgba(sheet.brand.r, sheet.brand.g, sheet.brand.b, 0.07) : "#F7F7F7"
                        border.color: isActive ? sheet.brand : "#D0D0D0"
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
                                color: cell.isActive ? sheet.brand : "#888888"
                                font.pixelSize: 13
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
                                    font.pixelSize: cell.modelData.text !== "" ? 18 : 14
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
                        MouseArea { anchors.fill: parent; onClicked: sheet.screenState.activeField = cell.index }
                    }
                }
            }

            Row {
                x: 16
                width: parent.width - 32
                spacing: 10
                bottomPadding: 12
                topPadding: 4
                Rectangle {
                    objectName: "priceCancel"
                    width: (parent.width - 10) / 2
                    height: 52
                    radius: 12
                    color: Theme.text.primary
                    Text { anchors.centerIn: parent; text: "Cancel"; color: "white"; font.family: Theme.fontFamily; font.weight: Font.Bold; font.pixelSize: 17 }
                    MouseArea { anchors.fill: parent; onClicked: sheet.screenState.cancel() }
                }
                Rectangle {
                    objectName: "priceSave"
                    readonly property bool saving: sheet.screenState ? sheet.screenState.isSaving : false
                    width: (parent.width - 10) / 2
                    height: 52
                    radius: 12
                    color: sheet.brand
                    opacity: saving ? 0.5 : 1
                    Text { anchors.centerIn: parent; visible: !parent.saving; text: "Save"; color: "white"; font.family: Theme.fontFamily; font.weight: Font.Bold; font.pixelSize: 17 }
                    BusyIndicator { anchors.centerIn: parent; width: 28; height: 28; visible: parent.saving; running: visible }
                    MouseArea { anchors.fill: parent; enabled: !parent.saving; onClicked: sheet.screenState.save() }
                }
            }

            Rectangle {
                width: parent.width
                height: keypad.implicitHeight + 24
                color: "#26272B"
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
                                delegate: Rectangle {
                                    required property string modelData
                                    objectName: modelData === "" ? "" : "priceKey_" + modelData
                                    width: (keypad.width - 16) / 3
                                    height: 52
                                    radius: 10
                                    color: modelData === "" ? "#26272B" : "#535459"
                                    Text {
                                        anchors.centerIn: parent
                                        visible: modelData !== "BACKSPACE"
                                        text: modelData
                                        color: "white"
                                        font.pixelSize: 22
                                    }
                                    Icon { anchors.centerIn: parent; visible: modelData === "BACKSPACE"; name: "backspace"; color: "white"; size: 24 }
                                    MouseArea {
                                        anchors.fill: parent
                                        enabled: modelData !== ""
                                        onClicked: sheet.screenState.press(modelData)
                                    }
                                }
                            }
                        }
                    }
                    Rectangle {
                        objectName: "priceKey_."
                        width: keypad.width
                        height: 48
                        radius: 10
                        color: "#535459"
                        Text { anchors.centerIn: parent; text: ".  (decimal)"; color: "white"; font.family: Theme.fontFamily; font.pixelSize: 18 }
                        MouseArea { anchors.fill: parent; onClicked: sheet.screenState.press(".") }
                    }
                }
            }
        }
    }
}
