import QtQuick
import Kelvo

// One order in full, read only: amount band, facts, items with their options, totals and the
// transaction history. Everything shown comes from OrderDetailState.
Rectangle {
    id: page
    required property OrderDetailState screenState
    readonly property color brand: screenState ? screenState.brandColor : Theme.accent
    color: Theme.surface

    ControlPanelSharedHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: implicitHeight
        z: 1
        accentColor: page.brand
        backLabel: "BACK"
    }

    Flickable {
        id: scroller
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: body.implicitHeight + 40
        clip: true

        Column {
            id: body
            x: 16
            y: 16
            width: scroller.width - 32
            spacing: 16

            Text {
                text: "Order Details"
                color: Theme.text.primary
                font: Theme.type.titleLargeBold
            }

            // The order card.
            Rectangle {
                width: parent.width
                height: orderColumn.implicitHeight
                radius: 16
                color: Theme.background
                clip: true
                Column {
                    id: orderColumn
                    width: parent.width
                    Rectangle {
                        width: parent.width
                        height: 92
                        color: Theme.successDisc
                        Text {
                            objectName: "totalBand"
                            anchors.centerIn: parent
                            text: page.screenState ? page.screenState.totalText : ""
                            color: Theme.successDeep
                            font.weight: Font.ExtraBold
                            font.pixelSize: 36 // the order total band: the page's one figure
                        }
                    }
                    Repeater {
                        model: page.screenState ? page.screenState.facts : []
                        delegate: Column {
                            required property var modelData
                            required property int index
                            width: orderColumn.width
                            Rectangle { visible: index > 0; width: parent.width; height: 1; color: Theme.border }
                            Item {
                                width: parent.width
                                height: 52
                                Icon { id: factIcon; x: 16; anchors.verticalCenter: parent.verticalCenter; name: modelData.icon; color: page.brand; size: 22 }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.left: factIcon.right
                                    anchors.leftMargin: 12
                                    text: modelData.label
                                    color: Theme.text.secondary
                                    font: Theme.type.body
                                }
                                Text {
                                    objectName: "fact_" + modelData.label
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.right: parent.right
                                    anchors.rightMargin: 16
                                    width: Math.min(implicitWidth, parent.width * 0.55)
                                    horizontalAlignment: Text.AlignRight
                                    elide: Text.ElideRight
                                    text: modelData.value
                                    color: Theme.text.primary
                                    font: Theme.type.bodyBold
                                }
                            }
                        }
                    }
                }
            }

            // Items and totals.
            Rectangle {
                width: parent.width
                height: itemsColumn.implicitHeight + 32
                radius: 16
                color: Theme.background
                Column {
                    id: itemsColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 10
                    Row {
                        spacing: 8
                        Icon { name: "cart"; color: Theme.successStrong; size: 22 }
                        Text {
                            text: "Order Items"
                            color: Theme.successStrong
                            font: Theme.type.leadBold
                        }
                    }
                    Text {
                        objectName: "noItems"
                        visible: page.screenState ? page.screenState.items.length === 0 : true
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "No items found"
                        color: Theme.text.secondary
                        font: Theme.type.body
                    }
                    Repeater {
                        model: page.screenState ? page.screenState.items : []
                        delegate: Column {
                            required property var modelData
                            width: itemsColumn.width
                            spacing: 8
                            Item {
                                width: parent.width
                                height: Math.max(itemText.implicitHeight, 24)
                                Column {
                                    id: itemText
                                    width: parent.width * 0.6
                                    Text {
                                        objectName: "itemName"
                                        width: parent.width
                                        wrapMode: Text.Wrap
                                        text: modelData.name
                                        color: Theme.text.primary
                                        font: Theme.type.bodyStrong
                                    }
                                    Repeater {
                                        model: modelData.lines
                                        delegate: Text {
                                            required property string modelData
                                            objectName: "optionLine"
                                            width: itemText.width
                                            wrapMode: Text.Wrap
                                            text: "  · " + modelData
                                            color: Theme.text.secondary
                                            font.pixelSize: Theme.fontSmall
                                        }
                                    }
                                }
                                Text {
                                    x: parent.width * 0.64
                                    text: modelData.quantity
                                    color: Theme.text.secondary
                                    font: Theme.type.body
                                }
                                Text {
                                    anchors.right: parent.right
                                    text: modelData.price
                                    color: Theme.text.primary
                                    font: Theme.type.bodyStrong
                                }
                            }
                            Rectangle { width: parent.width; height: 1; color: Theme.border }
                        }
                    }
                    Repeater {
                        model: page.screenState ? page.screenState.summary : []
                        delegate: Item {
                            required property var modelData
                            width: itemsColumn.width
                            height: 30
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.label
                                color: Theme.text.primary
                                font.weight: modelData.bold ? Font.Bold : Font.Normal
                                font.pixelSize: modelData.bold ? Theme.fontLead : 15 // the sums sit a step above the small size
                            }
                            Text {
                                objectName: "summary_" + modelData.label
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.right: parent.right
                                text: modelData.value
                                color: modelData.green ? Theme.successStrong : Theme.text.primary
                                font.weight: modelData.bold ? Font.ExtraBold : Font.DemiBold
                                font.pixelSize: modelData.bold ? 19 : 15 // the total's figure a step above its label
                            }
                        }
                    }
                }
            }

            // Transaction history.
            Rectangle {
                objectName: "historyCard"
                visible: page.screenState ? page.screenState.history.length > 0 : false
                width: parent.width
                height: visible ? historyColumn.implicitHeight + 32 : 0
                radius: 16
                color: Theme.background
                Column {
                    id: historyColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 12
                    Row {
                        spacing: 8
                        Icon { name: "history"; color: page.brand; size: 22 }
                        Text {
                            text: "Transaction History"
                            color: page.brand
                            font: Theme.type.leadBold
                        }
                    }
                    Repeater {
                        model: page.screenState ? page.screenState.history : []
                        delegate: Row {
                            required property var modelData
                            width: historyColumn.width
                            spacing: 10
                            Rectangle { y: 7; width: 8; height: 8; radius: 4; color: page.brand }
                            Column {
                                width: parent.width - 18
                                spacing: 2
                                Text {
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: modelData.title
                                    color: Theme.text.primary
                                    font: Theme.type.bodyStrong
                                }
                                Text {
                                    visible: modelData.detail !== ""
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: modelData.detail
                                    color: Theme.text.secondary
                                    font: Theme.type.small
                                }
                                Text {
                                    text: modelData.time
                                    color: Theme.text.muted
                                    font: Theme.type.caption
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
