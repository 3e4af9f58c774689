import QtQuick
import QtQuick.Controls
import Kelvo

// Item management: search (letter keyboard), status filter, and the paged item cards with their
// on/off switch and Edit (the price editor). All rules live in ItemManagementState.
Rectangle {
    id: page
    required property ItemManagementState screenState
    readonly property color brand: screenState ? screenState.brandColor : Theme.accent
    readonly property bool wide: width >= 600
    readonly property real bodySize: Math.max(Theme.fontDetail, Math.min(Theme.fontBody, width * 0.022))
    color: Theme.surface

    ControlPanelSharedHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: implicitHeight
        z: 2
        accentColor: page.brand
        backLabel: "BACK"
    }

    Rectangle {
        id: top
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: topColumn.implicitHeight + 32
        color: Theme.background
        z: 1
        Column {
            id: topColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10
            Text {
                text: "Item Management"
                color: Theme.text.primary
                font.weight: Font.Bold
                font.pixelSize: Math.max(Theme.fontLarge, Math.min(Theme.fontTitleLarge, page.width * 0.034))
            }
            Text {
                visible: page.screenState ? page.screenState.branchName !== "" : false
                text: "Branch: " + (page.screenState ? page.screenState.branchName : "")
                color: Theme.text.secondary
                font.pixelSize: page.bodySize - 1
            }
            Row {
                width: parent.width
                height: 54
                spacing: 10
                readonly property real free: width - searchButton.width - 20
                Rectangle {
                    id: searchBox
                    objectName: "itemSearchBox"
                    readonly property string typed: page.screenState ? page.screenState.searchText.text : ""
                    width: parent.free * 3 / 5
                    height: 54
                    radius: 12
                    color: Theme.surface
                    border.color: page.screenState && page.screenState.showKeyboard ? page.brand : Theme.divider
                    MouseArea { Accessible.role: Accessible.Button; Accessible.name: searchBox.typed !== "" ? searchBox.typed : "Search by item name"; anchors.fill: parent; Accessible.onPressAction: page.screenState.openKeyboard(); onClicked: page.screenState.openKeyboard() }
                    Icon { id: sIcon; x: 12; anchors.verticalCenter: parent.verticalCenter; name: "search"; color: Theme.text.muted; size: 22 }
                    Text {
                        id: typedText
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: sIcon.right
                        anchors.leftMargin: 8
                        width: Math.min(implicitWidth, parent.width - 100)
                        elide: Text.ElideLeft
                        text: searchBox.typed !== "" ? searchBox.typed : "Search by item name"
                        color: searchBox.typed !== "" ? Theme.text.primary : Theme.text.muted
                        font.pixelSize: page.bodySize
                    }
                    Rectangle {
                        visible: page.screenState ? page.screenState.showKeyboard : false
                        anchors.left: typedText.right
                        anchors.leftMargin: searchBox.typed !== "" ? 2 : 0
                        anchors.verticalCenter: parent.verticalCenter
                        width: 2
                        height: 20
                        color: page.brand
                    }
                    Item {
                        objectName: "itemClearSearch"
                        visible: searchBox.typed !== ""
                        anchors.right: parent.right
                        width: 44
                        height: parent.height
                        Icon { anchors.centerIn: parent; name: "close"; color: Theme.text.secondary; size: 20 }
                        MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Close"; anchors.fill: parent; Accessible.onPressAction: page.screenState.clearSearch(); onClicked: page.screenState.clearSearch() }
                    }
                }
                ComboBox {
                    objectName: "statusFilter"
                    width: parent.free * 2 / 5
                    height: 54
                    model: ["All Status", "Active", "Inactive"]
                    currentIndex: page.screenState ? page.screenState.statusIndex : 0
                    onActivated: (index) => page.screenState.chooseStatus(index)
                    delegate: ItemDelegate {
                        required property int index
                        required property string modelData
                        width: parent ? parent.width : 0
                        contentItem: Text {
                            text: modelData
                            color: index === 1 ? Theme.successStrong : index === 2 ? Theme.danger : Theme.text.primary
                            font.pixelSize: page.bodySize
                        }
                    }
                }
                KioskButton {
                    id: searchButton
                    objectName: "itemSearchButton"
                    width: 100
                    height: 54
                    radius: Theme.radius
                    tint: page.brand
                    fontSize: Theme.fontBody
                    text: "Search"
                    onClicked: page.screenState.submitSearch()
                }
            }
        }
    }

    Item {
        id: content
        anchors.top: top.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: keyboard.visible ? keyboard.top : parent.bottom
        MouseArea { anchors.fill: parent; onClicked: if (page.screenState) page.screenState.dismissKeyboard() }

        BusyIndicator {
            anchors.centerIn: parent
            visible: page.screenState ? page.screenState.isLoading : false
            running: visible
        }
        LoadFailedView {
            objectName: "loadFailed"
            anchors.centerIn: parent
            width: parent.width - 64
            visible: page.screenState ? (!page.screenState.isLoading && page.screenState.loadError !== "") : false
            reason: page.screenState ? page.screenState.loadError : ""
            accentColor: page.brand
            onRetry: page.screenState.load()
        }
        Text {
            objectName: "emptyState"
            anchors.centerIn: parent
            visible: page.screenState ? (!page.screenState.isLoading && page.screenState.loadError === ""
                                         && page.screenState.rows.count === 0) : false
            text: "No items found"
            color: Theme.text.secondary
            font: Theme.type.lead
        }

        ListView {
            id: list
            objectName: "itemList"
            anchors.fill: parent
            anchors.margins: 12
            clip: true
            spacing: 10
            visible: page.screenState ? (!page.screenState.isLoading && page.screenState.loadError === ""
                                         && page.screenState.rows.count > 0) : false
            model: page.screenState ? page.screenState.rows : null
            onMovementStarted: page.screenState.dismissKeyboard()
            onContentYChanged: if (page.screenState && visible) page.screenState.scrolled(contentY - originY, contentHeight, height)

            delegate: Rectangle {
                id: card
                required property var row
                required property int index
                readonly property var info: page.screenState ? page.screenState.card(row) : ({})
                readonly property bool toggling: page.screenState ? page.screenState.togglingIds.indexOf(info.idText) >= 0 : false
                objectName: "itemCard"
                width: list.width
                height: Math.max(info_.implicitHeight, side.implicitHeight, page.wide ? 80 : 0) + 24
                radius: 14
                color: Theme.background
                border.color: Theme.border
                Row {
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 12
                    Item {
                        visible: page.wide
                        width: page.wide ? 80 : 0
                        height: 80
                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            color: Qt.rgba(page.brand.r, page.brand.g, page.brand.b, 0.1)
                            visible: picture.status !== Image.Ready
                            Icon { anchors.centerIn: parent; name: "restaurant_menu"; color: page.brand; size: 32 }
                        }
                        Image {
                            id: picture
                            anchors.fill: parent
                            fillMode: Image.PreserveAspectCrop
                            source: page.wide ? (card.info.imageUrl || "") : ""
                            asynchronous: true
                        }
                    }
                    Column {
                        id: info_
                        width: parent.width - (page.wide ? 92 : 0) - side.width - 12
                        spacing: 4
                        Text {
                            width: parent.width
                            text: card.info.name || ""
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            color: Theme.text.primary
                            font.weight: Font.Bold
                            font.pixelSize: page.bodySize + 2
                        }
                        Text {
                            visible: (card.info.category || "") !== ""
                            width: parent.width
                            elide: Text.ElideRight
                            text: card.info.category || ""
                            color: Theme.text.secondary
                            font.pixelSize: page.bodySize
                        }
                        Text {
                            objectName: "priceLine"
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: card.info.priceLine || ""
                            color: page.brand
                            font.weight: Font.DemiBold
                            font.pixelSize: page.bodySize
                        }
                    }
                    Column {
                        id: side
                        width: 96
                        spacing: 6
                        Text {
                            objectName: "statusWord"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: card.info.active ? "Active" : "Inactive"
                            color: card.info.active ? Theme.successStrong : Theme.danger
                            font.weight: Font.DemiBold
                            font.pixelSize: page.bodySize - 1
                        }
                        Item {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 64
                            height: 40
                            ToggleSwitch {
                                objectName: "itemSwitch_" + card.index
                                onColor: page.brand
                                anchors.centerIn: parent
                                visible: !card.toggling
                                Accessible.name: (card.info.name || "") + ": Active"
                                checked: card.info.active || false
                                onToggled: {
                                    checked = Qt.binding(() => card.info.active || false)
                                    page.screenState.toggleStatus(card.index)
                                }
                            }
                            BusyIndicator {
                                anchors.centerIn: parent
                                width: 28
                                height: 28
                                visible: card.toggling
                                running: visible
                            }
                        }
                        KioskButton {
                            objectName: "editButton_" + card.index
                            width: 96
                            height: 36
                            radius: 10
                            variant: "outlined"
                            borderWidth: 1
                            tint: page.brand
                            icon: "edit"
                            iconSize: 16
                            fontSize: page.bodySize - 1
                            fontWeight: Font.DemiBold
                            text: "Edit"
                            onClicked: page.screenState.editPrice(card.index)
                        }
                    }
                }
            }

            footer: Item {
                width: list.width
                height: page.screenState && (page.screenState.isLoadingMore || page.screenState.moreError !== "") ? 72 : 0
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    visible: page.screenState ? page.screenState.isLoadingMore : false
                    running: visible
                }
                Rectangle {
                    objectName: "retryMoreRow"
                    anchors.centerIn: parent
                    visible: page.screenState ? page.screenState.moreError !== "" : false
                    width: parent.width - 24
                    height: 56
                    radius: 12
                    color: Theme.dangerSoft
                    Text {
                        anchors.centerIn: parent
                        text: "Could not load more. Tap to retry."
                        color: Theme.danger
                        font: Theme.type.body
                    }
                    MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Could not load more. Tap to retry."; anchors.fill: parent; Accessible.onPressAction: page.screenState.retryMore(); onClicked: page.screenState.retryMore() }
                }
            }
        }
    }

    VirtualKeyboard {
        id: keyboard
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.screenState ? page.screenState.showKeyboard : false
        height: visible ? implicitHeight : 0
        numericOnly: false
        controller: page.screenState ? page.screenState.searchText : null
        onReturnPressed: page.screenState.submitSearch()
    }
}
