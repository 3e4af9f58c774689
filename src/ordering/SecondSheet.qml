import QtQuick
import Kelvo

// The second sheet: choice groups, sides and drinks as sections, the quantity and total, and the
// add. Rules live in SecondSheetState; the view shows its sections and hands taps back.
Item {
    id: sheet
    property int requestId
    required property SecondSheetState screenState
    readonly property SecondSheetState s: screenState
    readonly property real margin: width >= 600 ? 24 : 16

    Connections {
        target: sheet.s
        function onScrollToSection(key, durationMs) {
            // The sections were just rebuilt: place them before measuring.
            content.forceLayout()
            for (let i = 0; i < sections.count; ++i) {
                const item = sections.itemAt(i)
                if (item && item.objectName === "section_" + key) {
                    scroll.duration = durationMs
                    scroll.to = Math.max(0, Math.min(item.mapToItem(content, 0, 0).y,
                                                     flick.contentHeight - flick.height))
                    scroll.restart()
                    return
                }
            }
        }
    }

    OrderingSheetFrame {
        anchors.fill: parent
        requestId: sheet.requestId
        heightFraction: 0.85

        Flickable {
            id: flick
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
                    width: Math.min(Math.max(240, Math.min(420, sheet.width * 0.58)), sheet.height * 0.44)
                    height: width
                    radius: Theme.radiusLarge
                    color: Theme.surface
                    clip: true
                    NetworkImage {
                        anchors.fill: parent
                        url: sheet.s.imageUrl
                        fillMode: Image.PreserveAspectCrop
                        placeholder: Component {
                            Item { Icon { anchors.centerIn: parent; name: "restaurant"; color: Theme.text.muted; size: 64 } }
                        }
                    }
                }
                Text {
                    objectName: "secondTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: sheet.s.title
                    color: Theme.text.primary
                    font: Theme.type.titleHeavy
                }
                Text {
                    width: parent.width
                    visible: text !== ""
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: sheet.s.description
                    color: Theme.text.secondary
                    font: Theme.type.body
                }
                Item {
                    width: parent.width
                    height: Math.max(priceRow.height, customize.height)
                    Row {
                        id: priceRow
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Text {
                            text: sheet.s.basePriceText
                            color: Theme.brand
                            font: Theme.type.heading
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
                    SheetButton {
                        id: customize
                        objectName: "secondCustomize"
                        anchors.right: parent.right
                        width: 170
                        implicitHeight: 44
                        fontSize: Theme.fontBody
                        icon: "sliders"
                        text: "Customize"
                        onClicked: sheet.s.customize()
                    }
                }

                // Included by Default
                Rectangle {
                    visible: sheet.s.includedByDefault.length > 0
                    width: parent.width
                    height: visible ? included.implicitHeight + 24 : 0
                    radius: Theme.radius
                    color: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.08)
                    Column {
                        id: included
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8
                        Text {
                            text: "Included by Default"
                            color: Theme.text.primary
                            font: Theme.type.bodyBold
                        }
                        Flow {
                            width: parent.width
                            spacing: 6
                            Repeater {
                                model: sheet.s.includedByDefault
                                delegate: SheetChip {
                                    required property string modelData
                                    text: modelData
                                }
                            }
                        }
                    }
                }

                Repeater {
                    id: sections
                    model: sheet.s.sections
                    delegate: SecondSheetSection {
                        required property var modelData
                        objectName: "section_" + modelData.key
                        width: content.width
                        section: modelData
                        sheetState: sheet.s
                        wide: sheet.width >= 600
                    }
                }
            }
        }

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
                Row {
                    anchors.right: parent.right
                    spacing: 20
                    SheetStepper {
                        name: "secondQuantity"
                        count: sheet.s.quantity
                        minusEnabled: sheet.s.quantity > 1
                        plusEnabled: sheet.s.canIncrease
                        buttonSize: sheet.width < 600 ? 40 : 48
                        onMinus: sheet.s.decrease()
                        onPlus: sheet.s.increase()
                    }
                    Text {
                        objectName: "secondTotal"
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.s.totalText
                        color: Theme.brand
                        font: Theme.type.title
                    }
                }
                Row {
                    width: parent.width
                    spacing: 12
                    SheetButton {
                        objectName: "secondCancel"
                        width: (parent.width - parent.spacing) / 2
                        text: "Cancel"
                        fill: Theme.control
                        onClicked: sheet.s.cancel()
                    }
                    SheetButton {
                        objectName: "secondPrimary"
                        width: (parent.width - parent.spacing) / 2
                        text: sheet.s.primaryLabel
                        onClicked: sheet.s.addToCart()
                    }
                }
            }
        }
    }
}
