import QtQuick
import Kelvo

// The product sheet. Everything it decides (prices, labels, which taps count) lives in
// ProductSheetState; the view shows its lists and hands taps back.
Item {
    id: sheet
    property int requestId
    required property ProductSheetState screenState
    readonly property ProductSheetState s: screenState
    readonly property productSheetLayout layout: s.layoutFor(width)
    readonly property real margin: layout.margin

    Connections {
        target: sheet.s
        function onScrollToComboGroup(group, durationMs) {
            // The sections were just rebuilt: place them before measuring.
            content.forceLayout()
            const section = sheet.findSection("comboSection_" + group)
            if (!section)
                return
            scroll.duration = durationMs
            scroll.to = Math.max(0, Math.min(section.mapToItem(content, 0, 0).y,
                                             flick.contentHeight - flick.height))
            scroll.restart()
        }
    }

    function findSection(name) {
        for (let i = 0; i < comboRepeater.count; ++i) {
            const item = comboRepeater.itemAt(i)
            if (item && item.objectName === name)
                return item
        }
        return null
    }

    OrderingSheetFrame {
        anchors.fill: parent
        requestId: sheet.requestId
        heightFraction: sheet.s.heightFraction

        Flickable {
            id: flick
            objectName: "productScroll"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: bottomBar.top
            contentHeight: content.implicitHeight + 24
            clip: true
            NumberAnimation { id: scroll; target: flick; property: "contentY"; easing.type: Easing.InOutQuad }

            Column {
                id: content
                x: sheet.margin
                width: flick.width - 2 * sheet.margin
                spacing: 16

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: sheet.s.imageSide(sheet.width, sheet.height)
                    height: width
                    radius: Theme.radiusLarge
                    color: Theme.surface
                    border.color: Theme.border
                    clip: true
                    NetworkImage {
                        anchors.fill: parent
                        anchors.margins: 1
                        url: sheet.s.imageUrl
                        fillMode: Image.PreserveAspectCrop
                        placeholder: Component {
                            Item { Icon { anchors.centerIn: parent; name: "restaurant"; color: Theme.text.muted; size: 64 } }
                        }
                    }
                }
                Text {
                    objectName: "productTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: sheet.s.title
                    color: Theme.text.primary
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.ExtraBold
                }
                Text {
                    width: parent.width
                    visible: text !== ""
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: sheet.s.description
                    color: Theme.text.secondary
                    font.pixelSize: Theme.fontBody
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 12
                    Text {
                        text: sheet.s.basePriceText
                        color: Theme.brand
                        font.pixelSize: Theme.fontLarge
                        font.bold: true
                    }
                    Text {
                        visible: text !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.s.strikePriceText
                        color: Theme.text.muted
                        font.pixelSize: Theme.fontBody
                        font.strikeout: true
                    }
                }

                // Sizes
                SheetSection {
                    visible: sheet.s.sizes.length > 0
                    width: parent.width
                    title: "Select Size"
                    boxed: true
                    Flow {
                        id: sizeFlow
                        width: parent.width
                        spacing: 10
                        readonly property int perRow: sheet.s.sizeTilesPerRow(sheet.s.sizes.length)
                        Repeater {
                            model: sheet.s.sizes
                            delegate: SheetOptionTile {
                                required property var modelData
                                required property int index
                                objectName: "size_" + index
                                width: (sizeFlow.width - (sizeFlow.perRow - 1) * 10) / sizeFlow.perRow
                                height: Math.max(110, Math.min(150, sizeFlow.width * 0.32))
                                name: modelData.name
                                image: modelData.image
                                priceText: modelData.priceText
                                chosen: modelData.chosen
                                onTapped: sheet.s.selectSize(index)
                            }
                        }
                    }
                }

                // Spice levels and crust options: one block per group
                Repeater {
                    model: sheet.s.spicyGroups
                    delegate: SheetSection {
                        id: spicy
                        required property var modelData
                        required property int index
                        width: content.width
                        title: modelData.title
                        Flow {
                            id: spicyFlow
                            width: parent.width
                            spacing: 10
                            readonly property int perRow: sheet.s.optionTilesPerRow(spicy.modelData.tiles.length, width)
                            Repeater {
                                model: spicy.modelData.tiles
                                delegate: SheetOptionTile {
                                    required property var modelData
                                    required property int index
                                    objectName: "spicy_" + spicy.index + "_" + index
                                    width: (spicyFlow.width - (spicyFlow.perRow - 1) * 10) / spicyFlow.perRow - 1
                                    name: modelData.name
                                    image: modelData.image
                                    chosen: modelData.chosen
                                    placeholderIcon: "flame"
                                    onTapped: sheet.s.selectSpicyLevel(spicy.index, index)
                                }
                            }
                        }
                    }
                }
                Repeater {
                    model: sheet.s.crustGroups
                    delegate: SheetSection {
                        id: crust
                        required property var modelData
                        required property int index
                        width: content.width
                        title: modelData.title
                        Flow {
                            id: crustFlow
                            width: parent.width
                            spacing: 12
                            readonly property int perRow: sheet.s.optionTilesPerRow(crust.modelData.tiles.length, width)
                            Repeater {
                                model: crust.modelData.tiles
                                delegate: SheetOptionTile {
                                    required property var modelData
                                    required property int index
                                    objectName: "crust_" + crust.index + "_" + index
                                    width: (crustFlow.width - (crustFlow.perRow - 1) * 12) / crustFlow.perRow - 1
                                    name: modelData.name
                                    image: modelData.image
                                    priceText: modelData.priceText
                                    chosen: modelData.chosen
                                    placeholderText: "\u{1F355}"
                                    placeholderPicture: "qrc:/kelvo/emoji/pizza.svg"
                                    onTapped: sheet.s.tapCrust(crust.index, index)
                                }
                            }
                        }
                    }
                }

                // Ingredients: Regular / Extra / Remove
                Repeater {
                    model: sheet.s.customizeGroups
                    delegate: SheetSection {
                        id: custom
                        required property var modelData
                        width: content.width
                        title: modelData.title
                        boxed: true
                        Column {
                            width: parent.width
                            spacing: 10
                            Repeater {
                                model: custom.modelData.rows
                                delegate: Item {
                                    id: ingredient
                                    required property var modelData
                                    required property int index
                                    readonly property bool hasExtra: modelData.hasExtra
                                    objectName: "ingredientRow_" + custom.modelData.group + "_" + index
                                    width: parent.width
                                    height: sheet.layout.narrow
                                            ? ingredientName.height + sheet.layout.gap + buttons.height
                                            : Math.max(ingredientName.height, buttons.height)
                                    Text {
                                        id: ingredientName
                                        objectName: "ingredientName_" + custom.modelData.group + "_" + ingredient.index
                                        y: sheet.layout.narrow ? 0 : (ingredient.height - height) / 2
                                        width: sheet.layout.ingredientNameWidth(ingredient.width, ingredient.hasExtra)
                                        text: ingredient.modelData.name
                                        color: Theme.text.primary
                                        font.pixelSize: Theme.fontBody
                                        font.bold: true
                                        wrapMode: Text.Wrap
                                    }
                                    Row {
                                        id: buttons
                                        x: sheet.layout.narrow ? 0 : ingredient.width - width
                                        y: sheet.layout.narrow ? ingredientName.height + sheet.layout.gap
                                                               : (ingredient.height - height) / 2
                                        spacing: sheet.layout.gap
                                        Repeater {
                                            model: ingredient.modelData.buttons
                                            delegate: Rectangle {
                                                required property var modelData
                                                objectName: "ingredient_" + custom.modelData.group + "_" + ingredient.index + "_" + modelData.value
                                                width: sheet.layout.ingredientButtonWidth(ingredient.width, ingredient.hasExtra)
                                                height: Math.max(40, label.implicitHeight + 12)
                                                radius: Theme.radiusSmall
                                                color: Theme.background
                                                border.width: modelData.chosen ? 1.5 : 1
                                                border.color: modelData.chosen ? Theme.brand : Theme.border
                                                Accessible.role: Accessible.RadioButton
                                                Accessible.name: ingredient.modelData.name + ": " + modelData.label
                                                Accessible.checked: modelData.chosen
                                                Accessible.onPressAction: sheet.s.setIngredient(custom.modelData.group, ingredient.index, modelData.value)
                                                Text {
                                                    id: label
                                                    anchors.centerIn: parent
                                                    width: parent.width - 12
                                                    horizontalAlignment: Text.AlignHCenter
                                                    wrapMode: Text.Wrap
                                                    text: parent.modelData.label
                                                    color: parent.modelData.chosen ? Theme.brand : Theme.text.secondary
                                                    font.pixelSize: Theme.fontSmall
                                                    font.bold: parent.modelData.chosen
                                                }
                                                MouseArea {
                                                    anchors.fill: parent
                                                    onClicked: sheet.s.setIngredient(custom.modelData.group, ingredient.index, parent.modelData.value)
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // Additional ingredients
                SheetSection {
                    visible: sheet.s.extras.length > 0
                    width: parent.width
                    title: "Additional Ingredients"
                    boxed: true
                    Column {
                        width: parent.width
                        spacing: 10
                        Repeater {
                            model: sheet.s.extras
                            delegate: Item {
                                id: extra
                                required property var modelData
                                required property int index
                                objectName: "extraRow_" + index
                                width: parent.width
                                height: sheet.layout.narrow
                                        ? extraText.height + sheet.layout.gap + extraStepper.height
                                        : Math.max(extraStepper.height, extraText.height)
                                // The name, and its price at the right end of the same line.
                                Item {
                                    id: extraText
                                    y: sheet.layout.narrow ? 0 : (extra.height - height) / 2
                                    width: sheet.layout.narrow ? extra.width : extra.width - extraStepper.width - 2 * sheet.layout.gap
                                    height: Math.max(extraName.height, extraPrice.height)
                                    Text {
                                        id: extraName
                                        objectName: "extraName_" + extra.index
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - extraPrice.width - sheet.layout.gap
                                        text: extra.modelData.name
                                        color: Theme.text.primary
                                        font.pixelSize: Theme.fontBody
                                        font.bold: true
                                        wrapMode: Text.Wrap
                                    }
                                    Text {
                                        id: extraPrice
                                        objectName: "extraPrice_" + extra.index
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: extra.modelData.priceText
                                        color: Theme.text.secondary
                                        font.pixelSize: Theme.fontSmall
                                    }
                                }
                                SheetStepper {
                                    id: extraStepper
                                    objectName: "extraStepper_" + extra.index
                                    x: sheet.layout.narrow ? 0 : extra.width - width
                                    y: sheet.layout.narrow ? extraText.height + sheet.layout.gap
                                                           : (extra.height - height) / 2
                                    name: "extra_" + extra.index
                                    count: extra.modelData.units
                                    plusEnabled: !extra.modelData.atLimit
                                    onMinus: sheet.s.extraMinus(extra.index)
                                    onPlus: sheet.s.extraPlus(extra.index)
                                }
                            }
                        }
                    }
                }

                // Combo parts
                Repeater {
                    id: comboRepeater
                    model: sheet.s.comboSections
                    delegate: ComboGroupSection {
                        required property var modelData
                        required property int index
                        objectName: "comboSection_" + index
                        width: content.width
                        section: modelData
                        groupIndex: index
                        sheetState: sheet.s
                    }
                }
            }
        }

        // The thin scroll bar beside the scrolling area: where the view stands in the content, and
        // a drag on it scrolls.
        Item {
            id: scrollTrack
            objectName: "productScrollBar"
            anchors.top: flick.top
            anchors.bottom: flick.bottom
            anchors.right: flick.right
            anchors.topMargin: 2
            anchors.bottomMargin: 2
            width: Theme.scrollBarWidth + 4
            visible: flick.contentHeight > flick.height
            Rectangle {
                id: scrollThumb
                objectName: "productScrollThumb"
                x: 2
                width: Theme.scrollBarWidth
                radius: width / 2
                color: Theme.scrollBar
                readonly property real travel: scrollTrack.height - height
                readonly property real range: flick.contentHeight - flick.height
                y: range > 0 ? Math.max(0, Math.min(travel, flick.contentY / range * travel)) : 0
                height: Math.max(24, flick.visibleArea.heightRatio * scrollTrack.height)
            }
            MouseArea {
                anchors.fill: parent
                preventStealing: true
                property real grabY: 0
                property real grabContentY: 0
                onPressed: (mouse) => { grabY = mouse.y; grabContentY = flick.contentY }
                onPositionChanged: (mouse) => {
                    const range = scrollThumb.range
                    const travel = Math.max(1, scrollThumb.travel)
                    flick.contentY = Math.max(0, Math.min(range, grabContentY + (mouse.y - grabY) * range / travel))
                }
            }
        }

        // Quantity and total, then Cancel and the primary button.
        Rectangle {
            id: bottomBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: barColumn.implicitHeight + 24
            color: Theme.background
            Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: Theme.border }
            Column {
                id: barColumn
                x: sheet.margin
                y: 12
                width: parent.width - 2 * sheet.margin
                spacing: 12
                Item {
                    width: parent.width
                    height: quantity.height
                    SheetStepper {
                        id: quantity
                        name: "productQuantity"
                        count: sheet.s.quantity
                        minusEnabled: sheet.s.quantity > 1
                        plusEnabled: sheet.s.canIncrease
                        buttonSize: sheet.layout.stepperButton
                        onMinus: sheet.s.decrease()
                        onPlus: sheet.s.increase()
                    }
                    Text {
                        objectName: "productTotal"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.s.displayTotalText
                        color: Theme.brand
                        font.pixelSize: Theme.fontTitle
                        font.bold: true
                    }
                }
                Row {
                    width: parent.width
                    spacing: 12
                    SheetButton {
                        objectName: "productCancel"
                        width: (parent.width - parent.spacing) / 2
                        text: "Cancel"
                        fill: Theme.control
                        onClicked: sheet.s.cancel()
                    }
                    SheetButton {
                        objectName: "productPrimary"
                        width: (parent.width - parent.spacing) / 2
                        text: sheet.s.primaryLabel
                        onClicked: sheet.s.primary()
                    }
                }
            }
        }
    }
}
