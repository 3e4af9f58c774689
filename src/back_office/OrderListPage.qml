import QtQuick
import QtQuick.Controls
import Kelvo

// "Orders" and "Order Logs": date chips, kiosk filter, order-number search on the numeric
// keyboard, and the paged list of order cards. All rules live in OrderListState.
Rectangle {
    id: page
    required property OrderListState screenState
    readonly property color brand: screenState ? screenState.brandColor : Theme.accent
    readonly property bool wide: width >= 600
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
        id: filters
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: filterColumn.implicitHeight + 32
        color: Theme.background
        z: 1
        MouseArea { anchors.fill: parent; onClicked: if (page.screenState) page.screenState.hideKeyboard() }

        Column {
            id: filterColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12

            Text {
                text: page.screenState ? page.screenState.title : ""
                color: Theme.text.primary
                font.weight: Font.Bold
                font.pixelSize: Math.max(Theme.fontTitle, Math.min(36, page.width * 0.04)) // grows with the screen up to the order total's size
            }
            Row {
                width: parent.width
                spacing: 10
                readonly property real chipWidth: (width - spacing * (clearButton.visible ? 2 : 1) - (clearButton.visible ? clearButton.width : 0)) / 2
                DateFilterChip {
                    objectName: "fromChip"
                    width: parent.chipWidth
                    label: "From Date"
                    dateText: page.screenState ? page.screenState.fromText : ""
                    accentColor: page.brand
                    active: true
                    onTapped: page.screenState.pickDate(true)
                }
                DateFilterChip {
                    objectName: "toChip"
                    width: parent.chipWidth
                    label: "To Date"
                    dateText: page.screenState ? page.screenState.toText : ""
                    accentColor: page.brand
                    active: page.screenState ? page.screenState.toEnabled : false
                    onTapped: page.screenState.pickDate(false)
                }
                KioskButton {
                    id: clearButton
                    objectName: "clearFilters"
                    visible: page.screenState ? page.screenState.hasFilters : false
                    width: 84
                    height: 54
                    radius: Theme.radius
                    variant: "text"
                    color: Theme.dangerSoft
                    tint: Theme.danger
                    fontSize: Theme.fontBody
                    fontWeight: Font.DemiBold
                    text: "Clear"
                    onClicked: page.screenState.clearFilters()
                }
            }
            Row {
                width: parent.width
                height: 54
                spacing: 10
                ComboBox {
                    id: kioskBox
                    objectName: "kioskFilter"
                    visible: page.screenState ? page.screenState.kioskOptions.length > 0 : false
                    width: visible ? Math.min(200, parent.width * 0.3) : 0
                    height: 54
                    model: page.screenState ? page.screenState.kioskOptions : []
                    textRole: "label"
                    currentIndex: page.screenState ? page.screenState.selectedKioskIndex : 0
                    onActivated: (index) => page.screenState.chooseKiosk(index)
                }
                Rectangle {
                    id: searchBox
                    objectName: "searchBox"
                    readonly property bool applied: page.screenState ? page.screenState.orderNumber !== "" : false
                    readonly property string typed: page.screenState ? page.screenState.searchText.text : ""
                    width: parent.width - (kioskBox.visible ? kioskBox.width + 10 : 0) - searchButton.width - 10
                    height: 54
                    radius: 12
                    color: Theme.surface
                    border.color: applied ? page.brand : Theme.divider
                    border.width: applied ? 1.5 : 1
                    MouseArea { Accessible.role: Accessible.Button; Accessible.name: searchBox.typed !== "" ? searchBox.typed : "Search by Order Number"; anchors.fill: parent; Accessible.onPressAction: page.screenState.openKeyboard(); onClicked: page.screenState.openKeyboard() }
                    Icon {
                        id: searchIcon
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        name: "search"
                        color: Theme.text.muted
                        size: 22
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: searchIcon.right
                        anchors.leftMargin: 8
                        anchors.right: clearSearch.visible ? clearSearch.left : parent.right
                        anchors.rightMargin: 8
                        elide: Text.ElideRight
                        text: searchBox.typed !== "" ? searchBox.typed : "Search by Order Number"
                        color: searchBox.typed !== "" ? Theme.text.primary : Theme.text.muted
                        font: Theme.type.body
                    }
                    Item {
                        id: clearSearch
                        objectName: "clearSearch"
                        visible: searchBox.typed !== ""
                        anchors.right: parent.right
                        width: 44
                        height: parent.height
                        Icon { anchors.centerIn: parent; name: "close"; color: Theme.text.secondary; size: 20 }
                        MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Close"; anchors.fill: parent; Accessible.onPressAction: page.screenState.clearSearch(); onClicked: page.screenState.clearSearch() }
                    }
                }
                KioskButton {
                    id: searchButton
                    objectName: "searchButton"
                    width: 110
                    height: 54
                    radius: Theme.radius
                    tint: page.brand
                    fontSize: Theme.fontLead
                    text: "Search"
                    onClicked: page.screenState.search()
                }
            }
        }
    }

    Item {
        id: content
        anchors.top: filters.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: keyboard.visible ? keyboard.top : parent.bottom
        MouseArea { anchors.fill: parent; onClicked: if (page.screenState) page.screenState.hideKeyboard() }

        BusyIndicator {
            objectName: "listSpinner"
            anchors.centerIn: parent
            visible: page.screenState ? page.screenState.isLoading : false
            running: visible
            palette.dark: page.brand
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
        Column {
            objectName: "emptyState"
            anchors.centerIn: parent
            spacing: 12
            visible: page.screenState ? (!page.screenState.isLoading && page.screenState.loadError === ""
                                         && page.screenState.rows.count === 0) : false
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "receipt"; color: Theme.divider; size: 64 }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "No orders found"
                color: Theme.text.secondary
                font: Theme.type.lead
            }
            Text {
                objectName: "clearFiltersLink"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: page.screenState ? page.screenState.hasFilters : false
                text: "Clear filters"
                color: page.brand
                font: Theme.type.bodyStrong
                MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Clear filters"; anchors.fill: parent; Accessible.onPressAction: page.screenState.clearFilters(); onClicked: page.screenState.clearFilters() }
            }
        }

        ListView {
            id: list
            objectName: "orderList"
            anchors.fill: parent
            anchors.margins: 12
            clip: true
            spacing: 12
            visible: page.screenState ? (!page.screenState.isLoading && page.screenState.loadError === ""
                                         && page.screenState.rows.count > 0) : false
            model: page.screenState ? page.screenState.rows : null
            onMovementStarted: page.screenState.hideKeyboard()
            onContentYChanged: if (page.screenState && visible) page.screenState.scrolled(contentY - originY, contentHeight, height)

            delegate: Rectangle {
                id: card
                required property var row
                required property int index
                readonly property var info: page.screenState ? page.screenState.card(row) : ({})
                objectName: "orderCard"
                width: list.width
                height: cardRow.implicitHeight + 28
                radius: 16
                color: Theme.background
                border.color: Theme.border

                Row {
                    id: cardRow
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 12
                    Rectangle {
                        visible: page.wide
                        width: page.wide ? 52 : 0
                        height: 52
                        radius: 26
                        color: Qt.rgba(page.brand.r, page.brand.g, page.brand.b, 0.12)
                        Icon { anchors.centerIn: parent; name: "receipt"; color: page.brand; size: 26 }
                    }
                    Rectangle { visible: page.wide; width: 1; height: rows.implicitHeight; color: Theme.border }
                    Column {
                        id: rows
                        width: cardRow.width - (page.wide ? 52 + 1 + 24 : 0) - buttons.width - 12
                        spacing: 6
                        Repeater {
                            model: [
                                { icon: "receipt", label: "Order No:", value: card.info.title, color: Theme.accent },
                                { icon: "dinner_dining", label: "Order Type:", value: card.info.type, color: Theme.text.body },
                                { icon: "tag", label: "Total:", value: card.info.total, color: Theme.successStrong },
                                { icon: "person", label: "Customer:", value: card.info.customer, color: Theme.text.body },
                                { icon: "clock", label: "Date:", value: card.info.date, color: Theme.text.body },
                                { icon: "credit_card", label: "Payment Method:", value: card.info.paymentMethod, color: Theme.text.body },
                                { icon: "card", label: "Payment Status:", value: card.info.paymentStatus,
                                  color: card.info.paymentOk ? Theme.successStrong : Theme.danger },
                                { icon: "shopping_bag", label: "Order Status:", value: card.info.orderStatus, color: Theme.accent }
                            ]
                            delegate: Row {
                                required property var modelData
                                width: rows.width
                                spacing: 8
                                Rectangle {
                                    visible: page.wide
                                    width: page.wide ? 26 : 0
                                    height: 26
                                    radius: 13
                                    color: Qt.rgba(page.brand.r, page.brand.g, page.brand.b, 0.12)
                                    Icon { anchors.centerIn: parent; name: modelData.icon; color: page.brand; size: 15 }
                                }
                                Text {
                                    id: rowLabel
                                    text: modelData.label
                                    color: Theme.text.primary
                                    font: Theme.type.label
                                }
                                Text {
                                    width: parent.width - rowLabel.width - (page.wide ? 34 : 0) - 8
                                    text: modelData.value || ""
                                    color: modelData.color
                                    maximumLineCount: 2
                                    wrapMode: Text.Wrap
                                    elide: Text.ElideRight
                                    font: Theme.type.small
                                }
                            }
                        }
                    }
                    Column {
                        id: buttons
                        spacing: 10
                        Repeater {
                            model: [ { label: "View", icon: "arrow_outward", color: page.brand, print: false },
                                     { label: "Print", icon: "printer", color: Theme.successBright, print: true } ]
                            delegate: KioskButton {
                                required property var modelData
                                objectName: (modelData.print ? "printButton_" : "viewButton_") + card.index
                                width: 100
                                height: 44
                                radius: 10
                                variant: "outlined"
                                tint: modelData.color
                                color: Qt.rgba(modelData.color.r, modelData.color.g, modelData.color.b, 0.05)
                                borderColor: Qt.rgba(modelData.color.r, modelData.color.g, modelData.color.b, 0.6)
                                icon: modelData.icon
                                iconSize: 18
                                fontSize: Theme.fontBody
                                text: modelData.label
                                onClicked: {
                                    page.screenState.hideKeyboard()
                                    if (modelData.print) page.screenState.print(card.index)
                                    else page.screenState.view(card.index)
                                }
                            }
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
                        width: parent.width - 24
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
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
        objectName: "numericKeyboard"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.screenState ? page.screenState.showKeyboard : false
        height: visible ? implicitHeight : 0
        numericOnly: true
        controller: page.screenState ? page.screenState.searchText : null
    }
}
