import QtQuick
import Kelvo

// The Teya terminal list of one store: the terminal in use in a green banner and a green frame;
// a tap chooses a terminal.
Rectangle {
    id: page
    required property TeyaTerminalListPageState screenState
    readonly property bool wide: width >= 600

    color: Theme.surface

    TeyaPageHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        accentColor: page.screenState.brandColor
        title: "Teya — Select a Terminal"
        subtitle: page.screenState.storeName
    }

    TeyaListBody {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        loading: page.screenState.isLoading
        failed: page.screenState.hasError
        empty: page.screenState.rows.length === 0
        loadingText: "Loading terminals..."
        failedTitle: "Could not load terminals"
        errorText: page.screenState.errorMessage
        emptyTitle: "No terminals found"
        emptyText: "No terminals are associated with this store."
        emptyIcon: "pos_terminal"
        accentColor: page.screenState.brandColor
        onRetry: page.screenState.fetchTerminals()

        Column {
            anchors.fill: parent
            anchors.margins: Theme.spacing
            spacing: Theme.spacingSmall
            Rectangle {
                objectName: "teyaActiveBanner"
                visible: page.screenState.activeTerminalText !== ""
                width: parent.width
                height: 44
                radius: Theme.radiusSmall
                color: Theme.successSoft
                border.color: Theme.successBorder
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: Theme.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.spacingSmall
                    Icon {
                        objectName: "teyaActiveBannerIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        name: "check_circle"
                        color: Theme.successBright
                        size: 20
                    }
                    Text {
                        objectName: "teyaActiveBannerText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.screenState.activeTerminalText
                        color: Theme.successInk
                        font: Theme.type.detail
                    }
                }
            }
            Text {
                objectName: "teyaTerminalCount"
                text: page.screenState.countText
                color: Theme.text.secondary
                font: Theme.type.detail
            }
            ListView {
                objectName: "teyaTerminalList"
                width: parent.width
                height: parent.height - y
                clip: true
                spacing: 12
                model: page.screenState.rows
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    required property int index
                    objectName: "teyaTerminalCard"
                    width: ListView.view.width
                    height: Math.max(90, rows.implicitHeight + 2 * Theme.spacing)
                    radius: Theme.radius
                    color: Theme.background
                    border.width: card.modelData.selected ? 2 : 1
                    border.color: card.modelData.selected ? Theme.successBright : Theme.border
                    Behavior on border.width { NumberAnimation { duration: 150 } }
                    Behavior on border.color { ColorAnimation { duration: 150 } }
                    // A faint grey shadow, or a wider green glow around the terminal in use.
                    PaymentCardShadow {
                        objectName: "teyaTerminalShadow"
                        anchors.fill: parent
                        z: -1
                        radius: card.radius
                        color: card.modelData.selected ? Theme.shadowGreen : Theme.shadowFaint
                        spread: card.modelData.selected ? 12 : 6
                        offsetY: card.modelData.selected ? 0 : 2
                        Behavior on color { ColorAnimation { duration: 150 } }
                        Behavior on spread { NumberAnimation { duration: 150 } }
                    }
                    Row {
                        anchors.fill: parent
                        anchors.margins: page.wide ? 0 : Theme.spacing
                        spacing: Theme.spacing
                        Rectangle {
                            visible: page.wide
                            width: 90
                            height: 90
                            anchors.verticalCenter: parent.verticalCenter
                            radius: Theme.radius
                            color: Theme.infoSoft
                            Text {
                                anchors.centerIn: parent
                                text: "teya"
                                color: Theme.info
                                font.weight: Font.Black
                                font.letterSpacing: -0.5
                                font.pixelSize: 22 // Teya's word-mark, drawn at the size of its badge
                            }
                        }
                        Rectangle {
                            visible: page.wide
                            width: 1
                            height: 90
                            anchors.verticalCenter: parent.verticalCenter
                            color: Theme.border
                        }
                        Column {
                            id: rows
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - (page.wide ? 90 + 1 + 2 * Theme.spacing : 0)
                            spacing: 8
                            TeyaInfoRow {
                                width: parent.width
                                objectName: "teyaNameRow"
                                icon: "monitor"
                                badgeColor: Theme.infoSoft
                                symbolColor: Theme.info
                                label: "Name:"
                                value: card.modelData.name
                            }
                            TeyaInfoRow {
                                width: parent.width
                                objectName: "teyaIdRow"
                                badgeText: "#"
                                badgeColor: Theme.surface
                                symbolColor: Theme.text.body
                                label: "Terminal ID:"
                                value: card.modelData.terminalId
                            }
                            TeyaInfoRow {
                                width: parent.width
                                objectName: "teyaSerialRow"
                                icon: "qr_scanner"
                                badgeColor: Theme.focusSoft
                                symbolColor: Theme.focus
                                label: "Serial No:"
                                value: card.modelData.serial
                            }
                            TeyaInfoRow {
                                width: parent.width
                                objectName: "teyaStatusRow"
                                visible: card.modelData.status !== ""
                                dot: true
                                badgeColor: card.modelData.statusActive ? Theme.successSoft : Theme.surface
                                symbolColor: card.modelData.statusActive ? Theme.successBright : Theme.text.muted
                                label: "Status:"
                                value: card.modelData.status
                                valueColor: card.modelData.statusActive ? Theme.successBright : Theme.text.muted
                            }
                            TeyaInfoRow {
                                width: parent.width
                                visible: card.modelData.lastUpdated !== ""
                                objectName: "teyaUpdatedRow"
                                icon: "calendar"
                                badgeColor: Theme.infoSoft
                                symbolColor: Theme.text.body
                                label: "Last Updated:"
                                value: card.modelData.lastUpdated
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !page.screenState.isSelecting
                        Accessible.role: Accessible.Button
                        Accessible.name: card.modelData.name
                        Accessible.onPressAction: if (enabled) page.screenState.selectTerminal(card.index)
                        onClicked: page.screenState.selectTerminal(card.index)
                    }
                }
            }
        }
    }
}
