import QtQuick
import QtQuick.Controls
import Kelvo

// The daily sales reports: date chips and kiosk filter, the summary boxes, the chart of the
// loaded days and the paged record cards with Print. All rules live in ReportsState.
Rectangle {
    id: page
    required property ReportsState screenState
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
        id: titleBar
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: titleColumn.implicitHeight + 32
        color: Theme.background
        z: 1
        Column {
            id: titleColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12
            Text {
                text: "Reports"
                color: Theme.text.primary
                font.weight: Font.Bold
                font.pixelSize: Math.max(Theme.fontTitle, Math.min(36, page.width * 0.04)) // grows with the screen, as the order lists' title
            }
            Row {
                width: parent.width
                spacing: 10
                readonly property real chipWidth: (width - spacing * (clear.visible ? 2 : 1) - (clear.visible ? clear.width : 0)) / 2
                DateFilterChip {
                    objectName: "fromChip"
                    width: parent.chipWidth
                    label: "From Date"
                    dateText: page.screenState ? page.screenState.fromText : ""
                    accentColor: page.brand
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
                    id: clear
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
            ComboBox {
                objectName: "kioskFilter"
                visible: page.screenState ? page.screenState.kioskOptions.length > 0 : false
                width: parent.width
                height: visible ? 54 : 0
                model: page.screenState ? page.screenState.kioskOptions : []
                textRole: "label"
                currentIndex: page.screenState ? page.screenState.selectedKioskIndex : 0
                palette.buttonText: currentIndex > 0 ? page.brand : Theme.text.primary
                onActivated: (index) => page.screenState.chooseKiosk(index)
            }
        }
    }

    // The totals of the filtered range, fixed above the rows whenever a summary is known (also
    // over the empty state), as long as nothing is loading.
    Row {
        id: summaryBoxes
        objectName: "summaryBoxes"
        anchors.top: titleBar.bottom
        anchors.topMargin: visible ? 12 : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        visible: page.screenState ? page.screenState.hasSummary : false
        height: visible ? 86 : 0
        spacing: 10
        Repeater {
            model: page.screenState ? [
                { label: "Cash", value: page.screenState.summaryTexts.cash, color: Theme.accent },
                { label: "Card", value: page.screenState.summaryTexts.card, color: Theme.info },
                { label: "Total", value: page.screenState.summaryTexts.total, color: Theme.successStrong } ] : []
            delegate: Rectangle {
                required property var modelData
                objectName: "summaryBox_" + modelData.label
                width: (summaryBoxes.width - 20) / 3
                height: 86
                radius: 14
                color: Theme.background
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 16
                    Text {
                        objectName: "summaryValue"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData.value
                        color: modelData.color
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: Theme.fontCaption
                        font: Theme.type.titleHeavy
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData.label
                        color: Theme.text.secondary
                        font: Theme.type.small
                    }
                }
            }
        }
    }

    Item {
        id: body
        anchors.top: summaryBoxes.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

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
        Column {
            objectName: "emptyState"
            anchors.centerIn: parent
            spacing: 12
            visible: page.screenState ? (!page.screenState.isLoading && page.screenState.loadError === ""
                                         && page.screenState.rows.count === 0) : false
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "bar_chart"; color: Theme.text.faint; size: 72 }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "No report data found"
                color: Theme.text.secondary
                font: Theme.type.lead
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: page.screenState ? page.screenState.hasFilters : false
                text: "Clear filters"
                color: page.brand
                font: Theme.type.bodyStrong
                MouseArea {
                    anchors.fill: parent
                    Accessible.role: Accessible.Button
                    Accessible.name: "Clear filters"
                    Accessible.onPressAction: page.screenState.clearFilters()
                    onClicked: page.screenState.clearFilters()
                }
            }
        }

        ListView {
            id: list
            objectName: "reportList"
            anchors.fill: parent
            anchors.margins: 12
            clip: true
            spacing: 12
            visible: page.screenState ? (!page.screenState.isLoading && page.screenState.loadError === ""
                                         && page.screenState.rows.count > 0) : false
            model: page.screenState ? page.screenState.rows : null
            onContentYChanged: if (page.screenState && visible) page.screenState.scrolled(contentY - originY, contentHeight, height)

            header: Column {
                width: list.width
                spacing: 12
                bottomPadding: 12
                SalesChart {
                    objectName: "salesChart"
                    width: parent.width
                    model: page.screenState ? page.screenState.chart : null
                }
            }

            delegate: Rectangle {
                id: card
                required property var row
                required property int index
                readonly property var info: page.screenState ? page.screenState.card(row) : ({})
                objectName: "reportCard"
                width: list.width
                height: cardColumn.implicitHeight + 28
                radius: 16
                color: Theme.background
                border.color: Theme.border
                Row {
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
                        Icon { anchors.centerIn: parent; name: "bar_chart"; color: page.brand; size: 26 }
                    }
                    Rectangle { visible: page.wide; width: 1; height: cardColumn.implicitHeight; color: Theme.border }
                    Column {
                        id: cardColumn
                        width: parent.width - (page.wide ? 52 + 1 + 24 : 0)
                        spacing: 10
                        Item {
                            width: parent.width
                            height: Math.max(dateColumn.implicitHeight, badge.height)
                            Column {
                                id: dateColumn
                                width: parent.width - badge.width - 8
                                Text {
                                    objectName: "reportDate"
                                    text: card.info.date || ""
                                    color: Theme.text.primary
                                    font.weight: Font.Bold
                                    font.pixelSize: 17 // a record's date and figures, between the lead and body sizes
                                }
                                Text {
                                    visible: (card.info.subtitle || "") !== ""
                                    width: parent.width
                                    elide: Text.ElideRight
                                    text: card.info.subtitle || ""
                                    color: Theme.text.secondary
                                    font: Theme.type.detail
                                }
                            }
                            Rectangle {
                                id: badge
                                anchors.right: parent.right
                                width: badgeText.implicitWidth + 20
                                height: 30
                                radius: 15
                                color: page.brand
                                Text {
                                    id: badgeText
                                    objectName: "ordersBadge"
                                    anchors.centerIn: parent
                                    text: card.info.badge || ""
                                    color: Theme.text.onBrand
                                    font.weight: Font.DemiBold
                                    font.pixelSize: Theme.fontDetail
                                }
                            }
                        }
                        Rectangle { width: parent.width; height: 1; color: Theme.border }
                        Row {
                            width: parent.width
                            Repeater {
                                model: [ { label: "Cash", value: card.info.cash, color: Theme.accent },
                                         { label: "Card", value: card.info.card, color: Theme.info },
                                         { label: "Total", value: card.info.total, color: Theme.successStrong } ]
                                delegate: Item {
                                    required property var modelData
                                    required property int index
                                    width: cardColumn.width / 3
                                    height: 50
                                    Rectangle { visible: index > 0; width: 1; height: parent.height; color: Theme.border }
                                    Column {
                                        anchors.centerIn: parent
                                        width: parent.width - 12
                                        Text {
                                            width: parent.width
                                            horizontalAlignment: Text.AlignHCenter
                                            text: modelData.value || ""
                                            color: modelData.color
                                            fontSizeMode: Text.HorizontalFit
                                            minimumPixelSize: 10 // a long figure shrinks to fit its third of the card
                                            font.weight: Font.Bold
                                            font.pixelSize: 17 // as the record's date above them
                                        }
                                        Text {
                                            width: parent.width
                                            horizontalAlignment: Text.AlignHCenter
                                            elide: Text.ElideRight
                                            text: modelData.label
                                            color: Theme.text.secondary
                                            font: Theme.type.detail
                                        }
                                    }
                                }
                            }
                        }
                        Rectangle { width: parent.width; height: 1; color: Theme.border }
                        Item {
                            width: parent.width
                            height: 40
                            KioskButton {
                                objectName: "reportPrint_" + card.index
                                anchors.right: parent.right
                                width: 110
                                height: 40
                                radius: 10
                                variant: "outlined"
                                borderWidth: 1
                                tint: page.brand
                                icon: "printer"
                                iconSize: 18
                                fontSize: 15 // as the row text below, a step above the small size
                                text: "Print"
                                onClicked: page.screenState.print(card.index)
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
                        text: "Could not load more. Tap to retry."
                        color: Theme.danger
                        font.pixelSize: 15 // the reports' row text, a step above the small size
                    }
                    MouseArea {
                        anchors.fill: parent
                        Accessible.role: Accessible.Button
                        Accessible.name: "Could not load more. Tap to retry."
                        Accessible.onPressAction: page.screenState.retryMore()
                        onClicked: page.screenState.retryMore()
                    }
                }
            }
        }
    }
}
