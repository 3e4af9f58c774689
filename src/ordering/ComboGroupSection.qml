import QtQuick
import Kelvo

// One combo group: a header that opens and closes it (name, Min/Max badge, chosen parts, chevron)
// and, while open, a tile per part with its price and, once chosen, a stepper.
Rectangle {
    id: box
    property var section
    property int groupIndex
    property ProductSheetState sheetState

    implicitHeight: column.implicitHeight + 24
    radius: Theme.radius
    color: Theme.background
    border.width: 2
    border.color: section.satisfied ? Theme.successStrong : Theme.danger

    Column {
        id: column
        x: 12
        y: 12
        width: box.width - 24
        spacing: 12

        Item {
            objectName: "comboHeader_" + box.groupIndex
            width: parent.width
            height: header.implicitHeight
            Column {
                id: header
                anchors.left: parent.left
                anchors.right: chevron.left
                spacing: 6
                Row {
                    spacing: 10
                    Text {
                        text: box.section.name
                        color: Theme.text.primary
                        font: Theme.type.heading
                    }
                    Rectangle {
                        visible: box.section.badge !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        width: badge.implicitWidth + 16
                        height: badge.implicitHeight + 8
                        radius: height / 2
                        color: box.section.satisfied ? Theme.successSoft : Theme.dangerSoft
                        Text {
                            id: badge
                            anchors.centerIn: parent
                            text: box.section.badge
                            color: Theme.text.primary
                            font: Theme.type.caption
                        }
                    }
                }
                Text {
                    visible: text !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: box.section.partsText
                    color: Theme.successDeep
                    font: Theme.type.small
                }
            }
            Icon {
                id: chevron
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_down"
                color: Theme.text.secondary
                rotation: box.section.open ? 180 : 0
            }
            MouseArea { Accessible.role: Accessible.Button; Accessible.name: box.section.name; anchors.fill: parent; Accessible.onPressAction: box.sheetState.toggleComboGroup(box.groupIndex); onClicked: box.sheetState.toggleComboGroup(box.groupIndex) }
        }

        Column {
            width: parent.width
            spacing: 10
            visible: opacity > 0
            opacity: box.section.open ? 1 : 0
            height: box.section.open ? implicitHeight : 0
            Behavior on opacity { NumberAnimation { duration: 300 } }

            Repeater {
                model: box.section.items
                delegate: Rectangle {
                    id: part
                    required property var modelData
                    required property int index
                    objectName: "comboPart_" + box.groupIndex + "_" + index
                    width: parent.width
                    height: 84
                    radius: Theme.radius
                    color: modelData.chosen ? Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.04) : Theme.background
                    border.width: modelData.chosen ? 2 : 1
                    border.color: modelData.chosen ? Theme.brand : Theme.border

                    MouseArea { Accessible.role: Accessible.Button; Accessible.name: part.modelData.name; anchors.fill: parent; Accessible.onPressAction: box.sheetState.tapComboPart(box.groupIndex, part.index); onClicked: box.sheetState.tapComboPart(box.groupIndex, part.index) }

                    Rectangle {
                        id: thumb
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 64
                        height: 64
                        radius: Theme.radiusSmall
                        color: Theme.surface
                        clip: true
                        NetworkImage {
                            anchors.fill: parent
                            url: part.modelData.image
                            fillMode: Image.PreserveAspectCrop
                            placeholder: Component {
                                Item { Icon { anchors.centerIn: parent; name: "restaurant"; color: Theme.text.muted; size: 28 } }
                            }
                        }
                    }
                    Column {
                        anchors.left: thumb.right
                        anchors.leftMargin: 12
                        anchors.right: partStepper.visible ? partStepper.left : price.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            width: parent.width
                            elide: Text.ElideRight
                            text: part.modelData.name
                            color: part.modelData.chosen ? Theme.brand : Theme.text.primary
                            font: Theme.type.bodyBold
                        }
                        Row {
                            spacing: 4
                            width: parent.width
                            visible: part.modelData.chosen && (part.modelData.summary !== "" || part.modelData.customisable)
                            Text {
                                width: Math.min(implicitWidth, parent.width - 24)
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                text: part.modelData.summary !== "" ? part.modelData.summary : "Tap to customise"
                                color: part.modelData.summary !== "" ? Theme.text.secondary : Theme.brand
                                font: Theme.type.caption
                            }
                            Icon {
                                visible: part.modelData.customisable
                                name: "edit"
                                color: Theme.brand
                                size: 16
                            }
                        }
                        Text {
                            id: partPrice
                            visible: text !== ""
                            text: part.modelData.priceText
                            color: part.modelData.chosen ? Theme.brand : Theme.text.secondary
                            font: Theme.type.small
                        }
                    }
                    Item { id: price; anchors.right: parent.right; width: 8; height: 1 }
                    SheetStepper {
                        id: partStepper
                        visible: part.modelData.chosen
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        name: "comboPart_" + box.groupIndex + "_" + part.index
                        buttonSize: 34
                        count: part.modelData.quantity
                        plusEnabled: part.modelData.plusEnabled
                        onMinus: box.sheetState.comboMinus(box.groupIndex, part.index)
                        onPlus: box.sheetState.comboPlus(box.groupIndex, part.index)
                    }
                }
            }
        }
    }
}
