import QtQuick
import Kelvo

// One section of the second sheet (a choice group, the sides or the drinks): header with title,
// limits, chips and arrow; rows with a marker, picture, name, price and quantity control. The
// border is green when the section is complete and carries no error mark, red otherwise.
Rectangle {
    id: box
    objectName: "section_" + section.key
    property var section
    property SecondSheetState sheetState
    property bool wide: true
    readonly property bool isChoice: section.kind === "choose"
    readonly property bool marked: section.error || !section.complete

    implicitHeight: column.implicitHeight + 24 + (isChoice && section.error ? 16 : 0)
    radius: Theme.radius
    color: isChoice ? Theme.background : Theme.surface
    border.width: 2
    border.color: marked ? Theme.sectionIncomplete : Theme.sectionComplete

    function tapRow(index) {
        if (box.isChoice) box.sheetState.tapOption(box.section.group, index)
        else if (box.section.kind === "sides") box.sheetState.tapSide(index)
        else box.sheetState.tapDrink(index)
    }
    function plus(index) {
        if (box.isChoice) box.sheetState.optionPlus(box.section.group, index)
        else if (box.section.kind === "sides") box.sheetState.sidePlus(index)
        else box.sheetState.drinkPlus(index)
    }
    function minus(index) {
        if (box.isChoice) box.sheetState.optionMinus(box.section.group, index)
        else if (box.section.kind === "sides") box.sheetState.sideMinus(index)
        else box.sheetState.drinkMinus(index)
    }

    Column {
        id: column
        x: 12 + (box.isChoice && box.section.error ? 8 : 0)
        y: 12 + (box.isChoice && box.section.error ? 8 : 0)
        width: box.width - 2 * x
        spacing: 10

        Item {
            objectName: "header_" + box.section.key
            width: parent.width
            height: header.implicitHeight
            Column {
                id: header
                anchors.left: parent.left
                anchors.right: arrow.left
                anchors.rightMargin: 8
                spacing: 4
                Item {
                    width: parent.width
                    height: title.implicitHeight
                    Text {
                        id: title
                        anchors.left: parent.left
                        width: box.wide ? parent.width - limitsWide.implicitWidth - 8 : parent.width
                        wrapMode: Text.Wrap
                        text: box.section.title
                        color: Theme.text.primary
                        font: Theme.type.heading
                    }
                    Text {
                        id: limitsWide
                        visible: box.wide && text !== ""
                        anchors.right: parent.right
                        anchors.verticalCenter: title.verticalCenter
                        text: box.section.limitsText
                        color: Theme.text.secondary
                        font: Theme.type.small
                    }
                }
                Text {
                    visible: !box.wide && text !== ""
                    text: box.section.limitsText
                    color: Theme.text.muted
                    font: Theme.type.small
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    visible: box.section.chips.length > 0
                    Repeater {
                        model: box.section.chips
                        delegate: SheetChip {
                            required property string modelData
                            text: modelData
                        }
                    }
                }
            }
            Icon {
                id: arrow
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_down"
                color: Theme.text.secondary
                rotation: box.section.open ? 180 : 0
            }
            MouseArea { Accessible.role: Accessible.Button; Accessible.name: box.section.title; anchors.fill: parent; Accessible.onPressAction: box.sheetState.toggleSection(box.section.key); onClicked: box.sheetState.toggleSection(box.section.key) }
        }

        Column {
            width: parent.width
            spacing: 8
            visible: opacity > 0
            opacity: box.section.open ? 1 : 0
            height: box.section.open ? implicitHeight : 0
            Behavior on opacity { NumberAnimation { duration: 250 } }

            Repeater {
                model: box.section.rows
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "row_" + box.section.key + "_" + index
                    width: parent.width
                    height: Math.max(60, rowContent.implicitHeight + 16)
                    radius: Theme.radiusSmall
                    color: Theme.background
                    border.width: modelData.chosen ? 1.5 : 1
                    border.color: modelData.chosen ? Theme.brand : Theme.border
                    Behavior on border.color { ColorAnimation { duration: 150 } }

                    MouseArea { Accessible.role: Accessible.Button; Accessible.name: row.modelData.name; anchors.fill: parent; Accessible.onPressAction: box.tapRow(row.index); onClicked: box.tapRow(row.index) }

                    Row {
                        id: rowContent
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 20 - (rowStepper.visible ? rowStepper.width + 8 : 0)
                        spacing: 10
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 24
                            height: 24
                            radius: 12
                            color: row.modelData.chosen ? Theme.brand : "transparent"
                            border.width: row.modelData.chosen ? 0 : 2
                            border.color: Theme.divider
                            Icon { anchors.centerIn: parent; visible: row.modelData.chosen; name: "check"; color: Theme.text.onBrand; size: 16 }
                        }
                        Rectangle {
                            visible: !box.isChoice
                            anchors.verticalCenter: parent.verticalCenter
                            width: 44
                            height: 44
                            radius: Theme.radiusSmall
                            color: Theme.surface
                            clip: true
                            NetworkImage {
                                anchors.fill: parent
                                url: row.modelData.image
                                fillMode: Image.PreserveAspectCrop
                                placeholder: Component {
                                    Item {
                                        Icon {
                                            anchors.centerIn: parent
                                            name: box.section.kind === "drinks" ? "drink" : "food"
                                            color: Theme.text.muted
                                            size: 24
                                        }
                                    }
                                }
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: rowContent.width - 40 - (box.isChoice ? 0 : 54) - priceText.implicitWidth
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            text: row.modelData.name
                            color: Theme.text.primary
                            font: Theme.type.body
                        }
                        Text {
                            id: priceText
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData.priceText
                            color: Theme.text.secondary
                            font: Theme.type.small
                        }
                    }
                    SheetStepper {
                        id: rowStepper
                        visible: row.modelData.showStepper
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.objectName
                        buttonSize: 32
                        count: row.modelData.count
                        minusEnabled: row.modelData.minusEnabled
                        plusEnabled: row.modelData.plusEnabled
                        plusColor: row.modelData.plusHighlighted ? Theme.brand : Theme.disabledFill
                        onMinus: box.minus(row.index)
                        onPlus: box.plus(row.index)
                    }
                }
            }
        }
    }
}
