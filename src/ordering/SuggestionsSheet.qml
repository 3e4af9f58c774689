import QtQuick
import Kelvo

// "Recommended for you": the added product's suggestions in a 3-column grid under a banner that
// confirms the addition, and "Skip".
Item {
    id: sheet
    property int requestId
    required property SuggestionsSheetState screenState
    readonly property SuggestionsSheetState s: screenState
    readonly property real bannerHeight: 56

    Component.onCompleted: Qt.callLater(() => { if (sheet.s) sheet.s.triggerBanner() })

    OrderingSheetFrame {
        anchors.fill: parent
        requestId: sheet.requestId
        heightFraction: 0.88
        // The banner sits above the drag handle, at the panel's top edge, and pushes the handle and
        // everything under it down while it is part of the sheet.
        handleTopMargin: 10 + bannerSlot.height
        panelOverlay: Item {
            id: bannerSlot
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: sheet.s.bannerShown ? sheet.bannerHeight : 0
            clip: true
            Rectangle {
                id: banner
                objectName: "suggestionsBanner"
                width: parent.width
                // Rounded like the panel at the top; the clip hides its lower corners.
                height: sheet.bannerHeight + radius
                radius: Theme.sheetRadius
                y: sheet.s.bannerInPlace ? 0 : -sheet.bannerHeight
                color: Theme.successEmphasis
                Behavior on y { NumberAnimation { duration: sheet.s.bannerSlideMs; easing.type: Easing.OutCubic } }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: (sheet.bannerHeight - height) / 2
                    spacing: 10
                    Icon { objectName: "suggestionsBannerIcon"; name: "check"; color: Theme.text.onBrand; size: 22; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        objectName: "suggestionsBannerText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.s.bannerText
                        color: Theme.text.onBrand
                        font: Theme.type.bodyBold
                    }
                }
            }
        }

        Text {
            id: title
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            text: sheet.s.title
            color: Theme.text.primary
            font: Theme.type.titleHeavy
        }

        GridView {
            id: grid
            anchors.top: title.bottom
            anchors.topMargin: 12
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: skip.top
            anchors.margins: 16
            clip: true
            cellWidth: width / 3
            cellHeight: cellWidth / 0.72
            model: sheet.s.tiles
            delegate: Item {
                id: tile
                required property var modelData
                required property int index
                objectName: "suggestion_" + index
                width: grid.cellWidth
                height: grid.cellHeight
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 6
                    radius: Theme.radius
                    color: Theme.background
                    border.color: Theme.border
                    Column {
                        x: 8
                        y: 8
                        width: parent.width - 16
                        spacing: 4
                        Item {
                            width: parent.width
                            height: width / 1.4
                            NetworkImage {
                                anchors.fill: parent
                                url: tile.modelData.image
                                placeholder: Component {
                                    Item {
                                        Text { anchors.centerIn: parent; text: sheet.s.imageFallback; font.pixelSize: Theme.fontEmoji }
                                    }
                                }
                            }
                        }
                        Text {
                            width: parent.width
                            text: tile.modelData.name
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            color: Theme.text.primary
                            font: Theme.type.smallBold
                        }
                        Text {
                            width: parent.width
                            text: tile.modelData.description
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            color: Theme.text.secondary
                            font: Theme.type.caption
                        }
                        Text {
                            text: tile.modelData.priceText
                            color: Theme.brand
                            font: Theme.type.bodyBold
                        }
                        Text {
                            visible: text !== ""
                            text: tile.modelData.strikePriceText
                            color: Theme.text.muted
                            font.pixelSize: Theme.fontCaption
                            font.strikeout: true
                        }
                    }
                }
                MouseArea { Accessible.role: Accessible.Button; Accessible.name: tile.modelData.name; anchors.fill: parent; Accessible.onPressAction: sheet.s.select(tile.index); onClicked: sheet.s.select(tile.index) }
            }
        }

        SheetButton {
            id: skip
            objectName: "suggestionsSkip"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            text: "Skip"
            icon: "double_arrow"
            onClicked: sheet.s.skip()
        }
    }
}
